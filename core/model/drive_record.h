#pragma once
// The record of one physical disk of a monitored host. Unknown numbers are -1.
#include <QString>
#include <QtGlobal>

namespace kvl {

class THostData;

struct TDriveRecord {
    qint32 Reserved = 0;
    qint32 DiskNumber = 0;            // -1 when the report has none
    QString Interface;
    QString Model;
    QString Firmware;
    QString Serial;
    QString DescriptionText;          // at most 4000 characters
    QString Tip;
    qint32 Health = -1;
    qint32 Performance = -1;
    qint32 Temperature = -1;          // degrees Celsius
    double DailyAverageTemp = -1.0;   // degrees Celsius
    qint32 DailyMaximumTemp = -1;
    qint32 PrevHealth = -1;
    qint32 PrevPerformance = -1;
    qint32 PrevTemperature = -1;
    QString ActiveUDMAMode;
    QString MaximumUDMAMode;
    qint32 CRCErrorCount = -1;
    QString Spare1;
    QString PowerOnTime;
    QString RemainingLifetime;
    QString SelfTestStatus;
    QString LastShortSelfTestResult;
    QString LastShortSelfTestDuration;
    QString LastShortSelfTestDate;
    QString LastExtendedSelfTestResult;
    QString LastExtendedSelfTestDuration;
    QString LastExtendedSelfTestDate;
    QString DiskFamily;
    QString FormFactor;
    qint64 TotalSize = 0;             // MB; -1 unknown
    // The owning host; set before the record joins DriveList and never changed after,
    // since DriveList indexes its drives by host.
    THostData *Host = nullptr;
    bool FilterMatch = true;
    bool Online = false;
    double OnlineSince = -1.0;        // day serial; -1.0 none
    double LastUpdate = -2.0;         // day serial; -1.0 time unreadable, -2.0 never
    quint8 AcousticLevel = 0;
    quint8 RecommendedAcousticLevel = 0;
    qint64 StartStopCount = -1;
    qint64 LifetimeWrites = -1;       // MB
    qint32 BadSectorCount = -1;
    qint32 PendingSectorCount = -1;

    // The dummy drive stands for a known host without disk data, so that every host
    // has a row in the console.
    bool IsDummy() const { return Model.isEmpty() && Serial.isEmpty(); }
    // Drives of one host are told apart by this exact, case-sensitive triple.
    bool SameDisk(const TDriveRecord &other) const { return SameDisk(other.Model, other.Firmware, other.Serial); }
    bool SameDisk(const QString &model, const QString &firmware, const QString &serial) const
    {
        return Model == model && Firmware == firmware && Serial == serial;
    }
};

using PDriveRecord = TDriveRecord *;

// Every field back to its initial value; Host is left to the caller. Null: nothing.
void InitDriveRecord(TDriveRecord *drive);

} // namespace kvl
