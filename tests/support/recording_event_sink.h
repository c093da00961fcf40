#pragma once
// An event sink that keeps every event it is handed, for tests of what raises events.
#include "core/alerts/drive_event_sink.h"
#include "core/model/drive_record.h"

#include <QList>
#include <QString>
#include <functional>

namespace kvl::test {

struct TRecordedEvent {
    THostData *Host = nullptr;
    QString HostKey;       // the host's key when the event was raised
    int Code = 0;
    QString Text;
    bool LogAlways = false;
    QString Stamp;
    bool HasDrive = false;
    QString Serial;        // of the drive, when there is one
    QString HostName;      // of an event of a host without a record of its own
};

class TRecordingEventSink : public IDriveEventSink {
public:
    void DriveEvent(THostData *host, TDriveRecord *drive, const QString &text, int code, bool logAlways,
                    const QString &stamp) override;
    void HostlessEvent(const QString &hostName, const QString &text, int code) override;

    QList<TRecordedEvent> Events;
    // Codes in the order raised.
    QList<int> Codes() const;
    // "code:serial" per event ("code:" for host events), in order.
    QStringList Summary() const;
    void Clear() { Events.clear(); }
};

} // namespace kvl::test
