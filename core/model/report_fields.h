#pragma once
// What a report gives to the host record and to the drive record of each disk. These
// readers change only the record they are handed; matching, events and the containers
// are the loader's. Texts come back cut to the room their record field has.
#include "core/model/drive_record.h"
#include "core/model/host_data.h"
#include "core/model/report_readers.h"

#include <QString>
#include <QStringList>

namespace kvl {

class TReportDocument;

// The host fields a report carries (the identity from the folder name, "host.ini" and
// the times of contact excepted). agentCodePage decodes the scrambled project texts.
void ReadHostReportFields(TReportDocument &doc, THostData &host, const QByteArray &agentCodePage);

// The volumes of the report with their free-space limits, at most MaxPartitions; the
// limits come from the agent's FreeSpace text ("GLOBAL=0" switches on the per-volume
// entries such as "C:=5M"; "DEFAULT=15" is the limit of the others).
void ReadVolumes(TReportDocument &doc, THostData &host);

// The disks of one report read one after the other, the root's children listed once for
// all of them.
class TReportDisks {
public:
    explicit TReportDisks(TReportDocument &doc);
    TReportDisks(const TReportDisks &) = delete;
    TReportDisks &operator=(const TReportDisks &) = delete;
    // Model, firmware and serial of disk n: the triple drives are matched by.
    void ReadDiskIdentity(int n, TDriveRecord &drive) const;
    // The same with health, performance and current temperature (degrees Celsius): what an
    // older report gives to the drive that is the same disk.
    void ReadDiskIdentityAndCondition(int n, TDriveRecord &drive) const;
    // Every drive field a report gives, identity and condition included. The sector counts
    // keep their value when the report leaves their attributes out.
    void ReadDriveReportFields(int n, TDriveRecord &drive) const;

    // The elements of a disk that its values are read from.
    struct TDisk {
        int Number = -1;
        TReportElement Element; // with the proper-case retry, as the path readers go
        TChildIndex Children;   // of Element
        TChildIndex Summary;
        TReportElement SMART;   // below the exact disk element only, as the attribute readers go
    };

private:
    const TDisk &Find(int n) const;

    TChildIndex m_root;
    // The disk read last: a load reads a disk's identity, then its other fields.
    mutable TDisk m_last;
};

// One change the agent saw itself (DriveEvents / IDn).
struct TAgentDriveEvent {
    QString Stamp;        // yyyymmddhhnnss
    QChar Kind;           // '+' or ' ' added, '-' removed, anything else ignored
    QString Description;
};
// The agent's drive-change list, in order; empty when the report has none.
QList<TAgentDriveEvent> ReadAgentDriveEvents(TReportDocument &doc);

} // namespace kvl
