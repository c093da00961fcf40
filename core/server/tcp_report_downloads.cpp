/*
 * Starts report downloads up to m_maxRunning at once and queues the rest in the order they came.
 * Start either launches a request or queues it. Each Launch copies the base settings, applies the
 * current server settings when they are set, attaches the current cancel flag and counts the
 * download as running. The completion copies the TTCPDownload's results into a TDownloadOutcome,
 * lowers the count, calls the caller's completion and then fills free slots from the queue with
 * StartWaiting. CancelAll sets the flag the running downloads share and puts a fresh one in its
 * place.
 */
#include "core/server/tcp_report_downloads.h"

#include "core/server/settings.h"
#include "foundation/worker_pool.h"

namespace kvl {

void ApplyServerSettings(const TServerSettings &server, TTCPDownloadSettings &download)
{
    download.PackageKey = EncodeAgentText(server.PackageKey, server.AgentCodePageName());
    // Reports are written in the agents' code page, as pushed reports are read in it.
    download.CodePage = server.AgentCodePageName();
}

TTCPReportDownloads::TTCPReportDownloads(TTCPDownloadSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_maxRunning(PeerBudget().Downloads),
      m_cancel(std::make_shared<std::atomic_bool>(false))
{
}

void TTCPReportDownloads::Start(const TDownloadRequest &request, TDownloadDone done)
{
    // A queued request keeps its completion and is launched later by StartWaiting, first in first
    // out.
    if (m_running >= m_maxRunning) {
        m_waiting.push_back({request, std::move(done)});
        return;
    }
    Launch(request, std::move(done));
}

void TTCPReportDownloads::Launch(const TDownloadRequest &request, TDownloadDone done)
{
    // Each download gets its own copy, so the server settings and cancel flag applied here leave
    // m_settings and the downloads in flight unchanged.
    TTCPDownloadSettings settings = m_settings;
    if (m_server)
        ApplyServerSettings(*m_server, settings);
    settings.Cancel = m_cancel;
    ++m_running;
    TTCPDownload::Create(request.Host, request.Port, request.TargetFile, request.Data, request.Index, settings,
                         this, [this, done = std::move(done)](TTCPDownload *sender) {
                             TDownloadOutcome outcome;
                             outcome.Request.Host = sender->Host();
                             outcome.Request.Port = sender->Port();
                             outcome.Request.TargetFile = sender->TargetFile();
                             outcome.Request.Data = sender->Data();
                             outcome.Request.Index = sender->Index();
                             outcome.ConnectTime = sender->ConnectTime();
                             outcome.CompleteTime = sender->CompleteTime();
                             outcome.Success = sender->Success();
                             outcome.Cancelled = sender->Cancelled();
                             if (outcome.Success)
                                 outcome.Report = sender->Report();
                             outcome.LocalWriteError = sender->LocalWriteError();
                             outcome.WebReports = sender->WebReports();
                             if (!outcome.Success)
                                 outcome.ErrorText = sender->ErrorText();
                             // The count drops before done runs, so StartWaiting afterwards finds
                             // the freed slot and launches the next waiting request.
                             --m_running;
                             done(outcome);
                             StartWaiting();
                         },
                         request.PushedFile);
}

void TTCPReportDownloads::StartWaiting()
{
    while (m_running < m_maxRunning && !m_waiting.empty()) {
        TWaiting next = std::move(m_waiting.front());
        m_waiting.pop_front();
        Launch(next.Request, std::move(next.Done));
    }
}

void TTCPReportDownloads::CancelAll()
{
    // Downloads in flight hold the old flag and see it set; the fresh flag keeps downloads
    // launched afterwards from being cancelled.
    m_cancel->store(true);
    m_cancel = std::make_shared<std::atomic_bool>(false);
    std::deque<TWaiting> kept;
    for (TWaiting &waiting : m_waiting) {
        // Pushed reports stay waiting and still run; every other waiting request gets a cancelled
        // outcome, delivered through the event loop and not from inside this call.
        if (ChooseDownloadSource(waiting.Request.Host, waiting.Request.Index, m_settings.TestMode)
            == TDownloadSource::Pushed) {
            kept.push_back(std::move(waiting));
            continue;
        }
        TDownloadOutcome outcome;
        outcome.Request = waiting.Request;
        outcome.Cancelled = true;
        QMetaObject::invokeMethod(
            this, [done = std::move(waiting.Done), outcome] { done(outcome); }, Qt::QueuedConnection);
    }
    m_waiting.swap(kept);
}

} // namespace kvl
