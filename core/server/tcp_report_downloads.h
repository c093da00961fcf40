#pragma once
// Report downloads as worker threads: each request becomes a TTCPDownload whose outcome
// reaches the completion in the main thread.
#include "core/server/report_downloads.h"
#include "core/transport/tcp_download.h"

#include <QObject>

namespace kvl {

class TServerSettings;

// What the program's settings give a download: the agents' code page, and the package key
// as that code page writes it.
void ApplyServerSettings(const TServerSettings &server, TTCPDownloadSettings &download);

class TTCPReportDownloads : public QObject, public IReportDownloads {
    Q_OBJECT
public:
    explicit TTCPReportDownloads(TTCPDownloadSettings settings = DefaultDownloadSettings(), QObject *parent = nullptr)
        : QObject(parent), m_settings(std::move(settings)) {}

    // Read again at every start, so that a changed setting reaches the next download; must
    // outlive this object. Without it every download takes the settings given above.
    void SetServerSettings(const TServerSettings *server) { m_server = server; }

    void Start(const TDownloadRequest &request, TDownloadDone done) override;
    // The web service's base address, known once the customisation file was read.
    void SetWebServiceServer(const QString &server) { m_settings.WebServiceServer = server; }

private:
    TTCPDownloadSettings m_settings;
    const TServerSettings *m_server = nullptr;
};

} // namespace kvl
