#pragma once
// Report downloads as worker threads: each request becomes a TTCPDownload whose outcome
// reaches the completion in the main thread. At most a budget of them is in flight (the
// open-file limit's share, see PeerBudget); the others wait in the order they came.
#include "core/server/report_downloads.h"
#include "core/transport/tcp_download.h"

#include <QObject>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>

namespace kvl {

class TServerSettings;

// What the program's settings give a download: the agents' code page, and the package key
// as that code page writes it.
void ApplyServerSettings(const TServerSettings &server, TTCPDownloadSettings &download);

class TTCPReportDownloads : public QObject, public IReportDownloads {
    Q_OBJECT
public:
    explicit TTCPReportDownloads(TTCPDownloadSettings settings = DefaultDownloadSettings(), QObject *parent = nullptr);

    // Read again at every start, so that a changed setting reaches the next download; must
    // outlive this object. Without it every download takes the settings given above.
    void SetServerSettings(const TServerSettings *server) { m_server = server; }

    void Start(const TDownloadRequest &request, TDownloadDone done) override;
    // The web service's base address, known once the customisation file was read.
    void SetWebServiceServer(const QString &server) { m_settings.WebServiceServer = server; }

    // Downloads in flight at once; PeerBudget().Downloads unless set (at least 1).
    void SetMaxRunning(int count) { m_maxRunning = std::max(1, count); }
    int MaxRunning() const { return m_maxRunning; }
    int Running() const { return m_running; }
    int Waiting() const { return int(m_waiting.size()); }

    // The program stops: every download in flight ends within moments and every waiting
    // one that would reach out to a peer ends unstarted, each failed and marked cancelled
    // (their completions run from the event loop). Pushed reports still waiting are
    // stored. Downloads started afterwards run as usual.
    void CancelAll();

private:
    struct TWaiting {
        TDownloadRequest Request;
        TDownloadDone Done;
    };
    void Launch(const TDownloadRequest &request, TDownloadDone done);
    void StartWaiting();

    TTCPDownloadSettings m_settings;
    const TServerSettings *m_server = nullptr;
    int m_maxRunning;
    int m_running = 0;
    std::deque<TWaiting> m_waiting;
    std::shared_ptr<std::atomic_bool> m_cancel;
};

} // namespace kvl
