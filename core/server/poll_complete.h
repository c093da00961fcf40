#pragma once
// What follows a finished report download: a received report becomes the host's report
// of the day (with its hourly history copy) and is loaded into the records; a failed one
// takes the host's drives offline and may exclude a host that has long been silent. Also
// the check that notices pushed hosts which stopped pushing. Runs in the main thread.
#include "core/server/poll_schedule.h"
#include "core/server/web_service_clients.h"
#include "foundation/clock.h"

#include <QHash>
#include <QObject>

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
    // What the completion keeps of one host between its downloads.
    struct THostState {
        // Monotonic moment of the last report of this run, -1 before one: silences are
        // measured on it, so a change of the wall clock never makes hosts look silent.
        qint64 LastContactMs = -1;
        // The hour's history copy, known to be there: asking the disk at every report
        // would cost a call for a copy made at the hour's first report.
        QString HistoryCopy;
        // Old reports trimmed in this run: after that the count grows only with a new
        // day's report.
        bool Trimmed = false;
        // Its first failure was looked at, and it had never answered (no stored report):
        // a mistyped name is logged once, and once more when it first answers.
        bool FailureSeen = false;
        bool NeverAnswered = false;
        // Its reports are being turned away (incomplete, or not XML even after the
        // repair): logged at the first, and once more at the next good one.
        bool Refused = false;
    };

    void UpdateStatistics(const TDownloadOutcome &outcome);
    void StoreAndLoad(const TDownloadOutcome &outcome, int startFlag);
    // False, with the report kept as the download's error file and the episode logged,
    // when the received report may not replace the stored one.
    bool AcceptReport(const TDownloadRequest &request, const TStoredReport &report, THostState &state);
    void StartWebServiceClients(const TDownloadOutcome &outcome);
    void WebServiceFailed(const TDownloadOutcome &outcome);
    void HandleFailure(const TDownloadOutcome &outcome);
    void ExcludeLongOfflineHost(const TDownloadOutcome &outcome);
    void NoteNeverAnswered(const TDownloadOutcome &outcome);
    void MarkOffline(const QString &host, int port);
    // The host as the window names it: address and port, a pushed host's client id, a
    // web-service client's id and provider.
    QString ShownName(const TDownloadRequest &request) const;

    TDataModel &m_model;
    const TServerSettings &m_settings;
    TReportLoader &m_loader;
    IDriveEventSink &m_events;
    TPollSchedule &m_schedule;
    const IClock &m_clock;
    bool m_debugCopies = false;
    TDownloadStatistics m_statistics;
    QHash<QString, THostState> m_hosts; // by host key
    TWebServiceClients m_webService;
};

} // namespace kvl
