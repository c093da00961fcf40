#pragma once
// The entry point through which report loading, download completion and the silence
// check hand monitoring events to the event logs and the alert decision.
#include <QString>

namespace kvl {

class THostData;
struct TDriveRecord;

// Monitoring event types; the number is the code written to the event logs.
enum TEventCode : int {
    HostOnline = 1,
    HostOffline = 2,
    NewDrive = 3,
    RemoveDrive = 4,
    FailPred = 5,
    YelHealth = 6,
    RedHealth = 7,
    YelTemp = 8,
    RedTemp = 9,
    ReportNotFinished = 255,
};

class IDriveEventSink {
public:
    virtual ~IDriveEventSink() = default;
    // One event of a host. The host is the record the event belongs to (never looked up
    // again by computer name, so two pushed hosts with one name stay apart); drive is
    // null for host events. logAlways is true for 1 to 4 and 255, false for the condition
    // events 5 to 9 (logged once per day and text). stamp is empty or the agent's
    // 14-character time yyyymmddhhnnss.
    virtual void DriveEvent(THostData *host, TDriveRecord *drive, const QString &text, int code,
                            bool logAlways, const QString &stamp) = 0;
    // A host event with no host record to go with it: it is neither logged to an event
    // log nor alerted, only noted in "driveevent.log" under the host's name.
    virtual void HostlessEvent(const QString &hostName, const QString &text, int code) = 0;
};

} // namespace kvl
