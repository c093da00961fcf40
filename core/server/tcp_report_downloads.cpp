#include "core/server/tcp_report_downloads.h"

#include "core/server/settings.h"

namespace kvl {

void ApplyServerSettings(const TServerSettings &server, TTCPDownloadSettings &download)
{
    download.PackageKey = EncodeAgentText(server.PackageKey, server.AgentCodePageName());
    // Reports are written in the agents' code page, as pushed reports are read in it.
    download.CodePage = server.AgentCodePageName();
}

void TTCPReportDownloads::Start(const TDownloadRequest &request, TDownloadDone done)
{
    TTCPDownloadSettings settings = m_settings;
    if (m_server)
        ApplyServerSettings(*m_server, settings);
    TTCPDownload::Create(request.Host, request.Port, request.TargetFile, request.Data, request.Index, settings,
                         this, [done = std::move(done)](TTCPDownload *sender) {
                             TDownloadOutcome outcome;
                             outcome.Request.Host = sender->Host();
                             outcome.Request.Port = sender->Port();
                             outcome.Request.TargetFile = sender->TargetFile();
                             outcome.Request.Data = sender->Data();
                             outcome.Request.Index = sender->Index();
                             outcome.ConnectTime = sender->ConnectTime();
                             outcome.CompleteTime = sender->CompleteTime();
                             outcome.Success = sender->Success();
                             if (outcome.Success)
                                 outcome.Report = sender->Report();
                             outcome.LocalWriteError = sender->LocalWriteError();
                             outcome.WebReports = sender->WebReports();
                             done(outcome);
                         },
                         request.PushedFile);
}

} // namespace kvl
