#pragma once
// Events of monitored hosts: the host event logs ("log.txt" in each host folder), the
// global event log ("hostlog.txt" in the data folder) and the hand-over to the alert
// decision. The global log file is found in the data folder when the processor is made.
//
// Locking: DriveEvent runs inside a report load, so its caller holds HostDataLock. Every
// other operation that changes a log takes the lock itself and must be called without
// it. The signals tell views to repaint; they may come while the lock is held.
#include "core/alerts/alert_event.h"
#include "core/alerts/drive_event_sink.h"
#include "core/alerts/events_alerts.h"
#include "foundation/result.h"

#include <QDateTime>
#include <QObject>
#include <functional>

namespace kvl {

class TServerSettings;
class IAlertDelivery;
class IClock;
struct TDataModel;

// The limit a condition event's details show for a drive (null for a host event): the
// warning or critical health limit in percent for 6 and 7, the temperature limit in the
// display unit for 8 and 9. By default the drive's own thresholds, as report loading
// judges it.
using TEventLimitSource = std::function<int(int code, const TDriveRecord *drive)>;

class TEventProcessor : public QObject, public IDriveEventSink {
    Q_OBJECT
public:
    TEventProcessor(TDataModel &model, const TServerSettings &settings, IAlertDelivery &delivery,
                    const IClock &clock, QObject *parent = nullptr);

    // The number of poll-list entries, which sizes the global log. None: 0.
    void SetPollListCountSource(std::function<int()> source) { m_pollListCount = std::move(source); }
    // Replaces the drive's own thresholds in the details; an empty source restores them.
    void SetLimitSource(TEventLimitSource source) { m_limitSource = std::move(source); }
    TAlertDecision &Alerts() { return m_alerts; }

    QString GlobalLogFile() const { return m_globalLogFile; }
    // Loads the global log from its file when the file exists.
    Status LoadGlobalLog();

    // An event of a host (a drive's event when drive is given). Logged to the host's and
    // the global log when its type's log flag is on (a condition once a day per text),
    // alerted by its type's alert mask. Without a host record it only goes to
    // "driveevent.log".
    void DriveEvent(THostData *host, TDriveRecord *drive, const QString &text, int code, bool logAlways,
                    const QString &stamp) override;
    void HostlessEvent(const QString &hostName, const QString &text, int code) override;

    // One line of the global log: code -1 adds no code, otherwise two hexadecimal digits
    // and a blank before the text; withTime puts the current time and a blank first.
    void AddEntryToGlobalLog(const QString &text, int code, bool withTime);
    // A command sent to a host or its outcome: the time, the code text and the text to the
    // host's log, and the same with the host label to the global log. Nothing without a host.
    void AddEntryToHostAndGlobalLog(THostData *host, const QString &codeText, const QString &text,
                                    const QDateTime &time);

    // Log deletion. A log is emptied only when its file existed and could be deleted.
    bool DeleteGlobalLog();
    // False without a host too.
    bool DeleteHostLog(THostData *host);
    // Empties every host's log, deletes every "log.txt" below the host data folder and
    // the global log.
    void DeleteAllLogs();

signals:
    void HostLogChanged(const kvl::THostData *host);
    void GlobalLogChanged();
    void AllLogsDeleted();

private:
    QString EventDetails(int code, const TDriveRecord *drive) const;
    TAlertEvent WholeEvent(const THostData &host, const TDriveRecord *drive, const QString &time,
                           const QString &logText, int code) const;
    int LimitFor(int code, const TDriveRecord *drive) const;
    int GlobalLimit() const;
    bool LogFlagOn(int code) const;
    void AppendHostLine(THostData &host, const QString &line);
    void AppendGlobalLine(const QString &line);
    void ReportWriteFailure(const Status &status) const;

    TDataModel &m_model;
    const TServerSettings &m_settings;
    const IClock &m_clock;
    TAlertDecision m_alerts;
    QString m_globalLogFile;
    std::function<int()> m_pollListCount;
    TEventLimitSource m_limitSource;
};

} // namespace kvl
