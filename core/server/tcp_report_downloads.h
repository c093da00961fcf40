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
    // Taken by the downloads started from now on.
    TTCPDownloadSettings &Settings() { return m_settings; }

private:
    TTCPDownloadSettings m_settings;
};

} // namespace kvl
