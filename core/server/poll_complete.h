#pragma once
// What follows a finished report download: a received report becomes the host's report
// of the day (with its hourly history copy) and is loaded into the records; a failed one
// takes the host's drives offline and may exclude a host that has long been silent. Also
// the check that notices pushed hosts which stopped pushing. Runs in the main thread.
#include "core/server/poll_schedule.h"
#include "foundation/clock.h"

#include <QHash>
#include <QObject>
#include <QSet>

namespace kvl {

class IDriveEventSink;
class TReportLoader;
class TServerSettings;
struct TDataModel;

// Download times seen so far (ms), for the debug page.
struct TDownloadStatistics {
    qint32 MaxCompleteTime = 0;
    QString MaxCompleteAt;       // "mm.dd hh:nn:ss" of the maximum
    double AvgCompleteTime = 0;
    qint64 CompleteCount = 0;
    qint32 MaxConnectTime = 0;
    QString MaxConnectAt;
    double AvgConnectTime = 0;
    qint64 ConnectCount = 0;
};

class TReportCompletion : public QObject, public IDownloadCompletion {
    Q_OBJECT
public:
    // Every download of the schedule ends here once this is constructed.
    TReportCompletion(TDataModel &model, const TServerSettings &settings, TReportLoader &loader,
                      IDriveEventSink &events, TPollSchedule &schedule, const IClock &clock = SystemClock(),
                      QObject *parent = nullptr);
    ~TReportCompletion() override;

    // Copies of every received file beside it (the "/DEBUG" switch); on when the program
    // was started with it.
    void SetDebugCopies(bool on) { m_debugCopies = on; }

    void PollComplete(const TDownloadOutcome &outcome, bool dropped) override;
    // Pushed hosts silent for more than twice their report interval and a minute go
    // offline (through a download that fails at once, like every other offline path).
    void CheckPushedHostsSilence();

    const TDownloadStatistics &Statistics() const { return m_statistics; }

signals:
    void ActivityLog(const QString &text);
    // Records changed and DriveIndexList was rebuilt: the display is due for a refresh.
    void DisplayChanged();
    void StatisticsChanged();

private:
    void UpdateStatistics(const TDownloadOutcome &outcome);
    void StoreAndLoad(const TDownloadOutcome &outcome, int startFlag);
    void StartWebServiceClients(const TDownloadOutcome &outcome);
    void WebServiceFailed(const TDownloadOutcome &outcome);
    // The failures of the web service are logged once per episode: at the first failure
    // of an entry or a client, and when it answers again.
    void NoteWebFailure(const QString &key, const QString &what, const QString &reason);
    void NoteWebAnswer(const QString &key, const QString &what);
    void HandleFailure(const TDownloadOutcome &outcome);
    void ExcludeLongOfflineHost(const TDownloadOutcome &outcome);
    void MarkOffline(const TDownloadOutcome &outcome);
    void NoteNeverAnswered(const TDownloadOutcome &outcome);
    void MarkOffline(const QString &host, int port);

    TDataModel &m_model;
    const TServerSettings &m_settings;
    TReportLoader &m_loader;
    IDriveEventSink &m_events;
    TPollSchedule &m_schedule;
    const IClock &m_clock;
    bool m_debugCopies = false;
    TDownloadStatistics m_statistics;
    // Monotonic moment of each host's last report, by host key: silences are measured
    // on it, so a change of the wall clock never makes hosts look silent.
    QHash<QString, qint64> m_lastContactMs;
    // Host folders whose old reports were trimmed in this run: after that the count of
    // reports grows only with a new day's report.
    QSet<QString> m_trimmedFolders;
    // Host folders and their hour's history copy, known to be there.
    QHash<QString, QString> m_historyCopies;
    // Host keys whose first failure was looked at in this run, and those among them that
    // had never answered (no stored report): a mistyped name is logged once, and once
    // more when it first answers.
    QSet<QString> m_firstFailureSeen;
    QSet<QString> m_neverAnswered;
    // The client keys each web-service entry listed last, and the entries and clients
    // whose failure was logged and has not ended yet.
    QHash<QString, QStringList> m_webClients;
    QSet<QString> m_webFailing;
};

} // namespace kvl
