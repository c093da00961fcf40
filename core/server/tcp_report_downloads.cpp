#include "core/server/tcp_report_downloads.h"

namespace kvl {

void TTCPReportDownloads::Start(const TDownloadRequest &request, TDownloadDone done)
{
    TTCPDownload::Create(request.Host, request.Port, request.TargetFile, request.Data, request.Index, m_settings,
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
                             outcome.LocalWriteError = sender->LocalWriteError();
                             outcome.WebReports = sender->WebReports();
                             done(outcome);
                         });
}

} // namespace kvl
