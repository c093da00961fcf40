#pragma once
// Report downloads as worker threads: each request becomes a TTCPDownload whose outcome
// reaches the completion in the main thread.
#include "core/server/report_downloads.h"
#include "core/transport/tcp_download.h"

#include <QObject>

namespace kvl {

class TTCPReportDownloads : public QObject, public IReportDownloads {
    Q_OBJECT
public:
    explicit TTCPReportDownloads(TTCPDownloadSettings settings = DefaultDownloadSettings(), QObject *parent = nullptr)
        : QObject(parent), m_settings(std::move(settings)) {}

    void Start(const TDownloadRequest &request, TDownloadDone done) override;
    // The web service's base address, known once the customisation file was read.
    void SetWebServiceServer(const QString &server) { m_settings.WebServiceServer = server; }

private:
    TTCPDownloadSettings m_settings;
};

} // namespace kvl
