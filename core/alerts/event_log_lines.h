#pragma once
// The event log line and what the two log views read from it.
//
// Line form: "yyyymmdd hhnnss", a blank, the code as two upper-case hexadecimal digits, a
// blank, the text. A global log line goes on with " // " and the host label.
#include "core/model/event_log_file.h"
#include "core/model/event_log_list.h"

#include <QDateTime>
#include <QLatin1String>
#include <QString>
#include <QStringList>

namespace kvl {

class THostData;
struct TDriveRecord;

inline constexpr QLatin1String GlobalEventLogFileName("hostlog.txt");
inline constexpr QLatin1String DriveEventLogFileName("driveevent.log");

// Codes written to the logs beside the monitoring events 1 to 9 and 255 (TEventCode):
// what is sent to agents and its outcome, and the server's own starts and stops.
enum TLogEventCode : int {
    EventCommandPacket = 0x1F,       // a command packet of another kind
    EventConfigRequested = 0x20,     // agent configuration requested for editing
    EventProjectLogRequested = 0x21,
    EventShortSelfTest = 0x22,
    EventExtendedSelfTest = 0x23,
    EventDiskTest = 0x29,            // another disk test command
    EventAcousticLevel = 0x2A,
    EventProjectStart = 0x2B,
    EventConfigSent = 0x2C,          // the edited agent configuration sent back
    EventClearAlerts = 0x2D,
    EventClearProjectLog = 0x2E,
    EventTextMessage = 0x30,
    EventAgentUpdate = 0x31,
    EventCommandDone = 0x80,
    EventCommandFailed = 0x81,       // with the agent's result code
    EventTransferError = 0x82,       // agent unreachable or no usable reply
    EventMonitoringStarted = 0xF0,   // global log only
    EventMonitoringStopped = 0xF1,
    EventServerStarted = 0xF2,
    EventServerStopped = 0xF3,
};

// "yyyymmdd hhnnss".
QString FormatEventTime(const QDateTime &time);
// The time of an event: the agent's 14-character stamp yyyymmddhhnnss with a blank after
// the date when it has exactly 14 characters, else `now`.
QString EventTimeText(const QString &stamp, const QDateTime &now);
// Two upper-case hexadecimal digits.
QString EventCodeText(int code);

// ". Drive #<DiskNumber> <Model>, S/N: <Serial>" (the word from the language file).
QString DrivePart(const TDriveRecord &drive);

// The log view image of a code; 0 for codes without one.
int EventCodeToImageIndex(int code);
// A date and time as the user's locale shows them: short date and long time.
QString DisplayDateTimeText(const QDateTime &time);
QString DisplayDateTimeText(QDate date, QTime time);
// The first 15 characters of a line ("yyyymmdd hhnnss") as DisplayDateTimeText; the text
// itself when it is no such time.
QString StampToDisplayText(const QString &stamp);

// Line limits. An EventCount below 2 counts as 2: a host log holds at most EventCount - 1
// lines after an event, and fewer than one line would leave no room for the event itself.
int EffectiveEventCount(int eventCount);
int HostLogLimit(int eventCount);
// Poll-list entries times EventCount, minus 1; 99999 when that is 0 or less or above it.
int GlobalLogLimit(int pollListCount, int eventCount);

// True when the log already holds the text as a line of the time's date. Walks back from
// the newest line; a line of an earlier date ends the walk, except drive added and
// removed lines (their agent stamps can be older than the lines around them).
bool IsLoggedOnDate(const TEventLogList &lines, const QString &time, const QString &logText);

// One row of a log view; row 0 is the newest line.
struct TEventLogRow {
    QString Caption;
    int ImageIndex = 0;
    QString TimeText;
    QString HostLabel; // global log only
};
// Without withTime the row's TimeText stays empty: the time is the dear part of a row.
TEventLogRow HostLogRow(const TEventLogList &lines, int row, bool withTime = true);
TEventLogRow GlobalLogRow(const TEventLogList &lines, int row, bool withTime = true);
// The single row of the host log view while it shows no host.
TEventLogRow NoHostLogRow();

} // namespace kvl
