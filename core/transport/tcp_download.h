#pragma once
// The worker that obtains one host's report and writes it to a target file: from the
// agent ("CMXML", or the report package of "CMXML2" in test mode), from a report pushed to
// the server, or from the web service. It runs on a thread of its own, keeps its results
// in its own fields and hands itself to the creator's completion handler in the creator's
// thread; it frees itself after the handler has returned.
#include "core/model/report_loader.h"
#include "core/transport/agent_protocol.h"
#include "core/transport/download.h"
#include "core/transport/push_spool.h"
#include "core/transport/vx_streams.h"
#include "core/transport/web_service_report.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace kvl {

class IClock;

inline constexpr char kReportCommand[] = "CMXML";
inline constexpr char kPackageCommand[] = "CMXML2";
// Data of a pushed host that fell silent.
inline constexpr char kDisconnectData[] = "**DISCONNECT**";
// Poll-list names of web-service entries: the prefix, then the provider id.
inline constexpr char kWebServicePrefix[] = "CLOUD:";
inline constexpr char kGetClientsPage[] = "se-getclients.php?provider=p_";
inline constexpr char kGetClientDataPage[] = "se-getclientdata.php?provider=p_";
inline constexpr char kClientParameter[] = "&client=c_";
// A provider's clients fetched in one poll of its entry, and their reports together.
inline constexpr int kMaxWebServiceClients = 10000;
inline constexpr qint64 kMaxWebServiceBytes = 256 * 1024 * 1024;

// A report an agent sends, pushes or packs larger than this fails its download.
inline constexpr qint64 kMaxReceivedReportBytes = 16 * 1024 * 1024;

// Error texts of the download itself (the transport's are in agent_protocol.h).
inline constexpr char kPackageErrorPrefix[] = "CMXML2 Error: ";
inline constexpr char kBadPackageLengthText[] = "Package length out of range";
inline constexpr char kNoReportEntryText[] = "Package holds no report";
inline constexpr char kNoEndOfDataText[] = "Reply did not end with the end-of-data line";
inline constexpr char kEmptyReplyText[] = "Agent sent no report";
inline constexpr char kHostSilentText[] = "Pushed host fell silent";
inline constexpr char kNoWebServiceText[] = "No web-service address";
inline constexpr char kWebServiceFailedText[] = "Web-service fetch failed";
inline constexpr char kUnexpectedErrorText[] = "Unexpected error in the download";
inline constexpr char kNoTargetText[] = "No file to store the report in";

enum class TDownloadSource {
    Pushed,     // text pushed to the server, or the notice that a pushed host fell silent
    WebService, // "CLOUD:" entries of the poll list
    Package,    // "CMXML2" in test mode
    Report,     // "CMXML"
};

// The source a download takes, tested in this order: a pushed host's key outside the poll
// list (index -1), a name beginning "CLOUD:", test mode, otherwise the agent's report.
TDownloadSource ChooseDownloadSource(const QString &host, int index, bool testMode);

// The web-service address for a provider (and a client when given), below the server's
// base address after NormaliseURL. Ids are percent-encoded: they come from the poll list.
QString WebServiceAddress(const QString &server, const QString &providerId, const QString &clientId);

// Whether a web service's answer is an HTML page (an error or maintenance page answered
// with status 200) rather than a client list or a report.
bool IsHtmlPage(const QString &text);
// Whether a poll-list name is a web-service entry ("CLOUD:" and a provider id).
bool IsWebServiceEntry(const QString &host);
// The client ids of a provider's client list (one per line): trimmed, blank lines and
// ids that cannot name a host folder left out, each once, at most kMaxWebServiceClients.
QStringList ParseWebServiceClients(const QStringList &lines);
// The host key a web-service client is kept under: the key of a pushed host, as the
// client id is the one its agent pushes with.
QString WebServiceClientHostKey(const QString &clientId);

// What a download needs from the settings, handed in so that workers read nothing shared.
struct TTCPDownloadSettings {
    bool TestMode = false;                        // the program was started with "/TESTMODE"
    QByteArray PackageKey = kBuiltInPackageKey;   // key of the report package
    QString WebServiceServer;                     // value Server of section Remote, as stored
    QByteArray CodePage = kAgentTextCodePage;     // of the agent's lines and of the target file
    TAgentTimeouts Timeouts = kReportTimeouts;
    int DeadlineMs = kExchangeDeadlineMs;         // the whole download; 0 or less: none
    qint64 MaxReportBytes = kMaxReceivedReportBytes;
    qint64 MaxPackageBytes = kMaxPackageSize;
    TDownloadOptions WebOptions;                  // bounded further by DeadlineMs and MaxReportBytes
    // Measures ConnectTime and CompleteTime (nullptr: the system clock); must outlive the
    // workers. Time-outs bound real waits on the socket and are measured on the system clock.
    const IClock *Clock = nullptr;
    // Set when the program stops: the download ends at once, failed and marked cancelled,
    // and leaves no error file.
    std::shared_ptr<const std::atomic_bool> Cancel;
};

// The defaults, with TestMode taken from the program's switches.
TTCPDownloadSettings DefaultDownloadSettings();

class TTCPDownload : public QObject {
    Q_OBJECT

public:
    // Called in the creator's thread once the download has ended; the download is deleted
    // as soon as it returns, so the handler must neither keep the pointer nor delete it.
    using THandler = std::function<void(TTCPDownload *sender)>;

    // Stores the arguments, attaches the handler (context: a receiver living in the
    // creator's thread) and only then starts the work, so that no download ends unseen.
    // A pushed report that came as a spool file (`pushed`) is moved into place; `data`
    // is then not read.
    static TTCPDownload *Create(const QString &host, int port, const QString &targetFile, const QString &data,
                                int index, const TTCPDownloadSettings &settings, QObject *context,
                                THandler onComplete, PPushedReportFile pushed = nullptr);

    const QString &Host() const { return m_host; }
    int Port() const { return m_port; }
    const QString &TargetFile() const { return m_targetFile; }
    int Index() const { return m_index; }
    const QString &Data() const { return m_data; }
    int ConnectTime() const { return m_connectTime; }
    int CompleteTime() const { return m_completeTime; }
    const QString &ResultText() const { return m_resultText; }
    bool Success() const { return m_success; }
    // The bytes written to the target file (Raw empty when none were); after a success
    // also their text and whether the report is complete.
    const TStoredReport &Report() const { return m_report; }
    // Why the download failed, for the completion handler's log; empty after success.
    const QString &ErrorText() const { return m_errorText; }
    // Why a report that arrived could not be stored (a local failure, not the host's).
    const QString &LocalWriteError() const { return m_localWriteError; }
    // The clients' reports of a web-service fetch.
    const QList<TWebServiceReport> &WebReports() const { return m_webReports; }
    TDownloadSource Source() const { return m_source; }
    // The download failed because it was cancelled.
    bool Cancelled() const { return m_cancelled; }

signals:
    void Completed(kvl::TTCPDownload *sender);

private:
    TTCPDownload(const QString &host, int port, const QString &targetFile, const QString &data, int index,
                 const TTCPDownloadSettings &settings, PPushedReportFile pushed);

    // On the pool's thread; ends by queueing Finish into the creator's thread.
    void Run();
    void Finish();
    void Execute();
    void StorePushed();
    void FetchWebService();
    TDownloadOptions WebServiceOptions() const;
    void DownloadPackage();
    void DownloadReport();
    TAgentLinkOptions LinkOptions() const;
    QByteArray EncodeLines(const QStringList &lines) const;
    // Lines of the agent's reply up to the end-of-data line, blank ones left out, as the
    // bytes of the target file; what came before a failure stays in `text`.
    Status ReceiveReport(TAgentLink &link, QByteArray &text) const;
    // False, with the reason in ErrorText, when the target file could not be written.
    bool WriteTarget(const QStringList &lines);
    int ElapsedMs() const;
    // A pushed report is no wait on a peer: it is stored even while the program stops.
    bool CancelRequested() const
    {
        return m_source != TDownloadSource::Pushed && m_settings.Cancel && m_settings.Cancel->load();
    }

    QString m_host;
    int m_port = 0;
    QString m_targetFile;
    int m_index = -1;
    QString m_data;
    PPushedReportFile m_pushed;
    int m_connectTime = 0;
    int m_completeTime = 0;
    QString m_resultText;
    bool m_success = false;
    TStoredReport m_report;
    QString m_errorText;
    QString m_localWriteError;
    QList<TWebServiceReport> m_webReports;
    TDownloadSource m_source = TDownloadSource::Report;
    bool m_cancelled = false;
    TTCPDownloadSettings m_settings;
    qint64 m_startMs = 0;
};

} // namespace kvl
