#pragma once
// How monitoring starts report downloads and learns their outcome. The real starter runs
// each download as a worker thread; tests hand in one that finishes downloads on demand.
#include "core/model/report_loader.h"
#include "core/transport/push_spool.h"
#include "core/transport/web_service_report.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace kvl {

// The data a scheduled poll carries to the report loader: "P:" and the start flag.
inline constexpr QLatin1String PollDataPrefix("P:");

struct TDownloadRequest {
    QString Host;
    int Port = -1;
    QString TargetFile;
    QString Data;
    int Index = -1;          // poll-list position, -1 when not from the poll list
    // A pushed report waiting in its spool file, in place of Data.
    PPushedReportFile PushedFile = {};
};

struct TDownloadOutcome {
    TDownloadRequest Request;
    qint32 ConnectTime = 0;  // ms
    qint32 CompleteTime = 0; // ms, 0 when the exchange did not complete
    bool Success = false;    // the target file holds the received report
    // Cancelled because the program stops: its result is dropped like that of a download
    // whose mark a stop took away.
    bool Cancelled = false;
    // The report written to the target file, when the download kept it: the completion
    // tests and loads it without reading the file back.
    TStoredReport Report;
    // Why a received report could not be stored here; the host itself answered.
    QString LocalWriteError;
    // A web-service entry's fetch: the reports of the provider's clients.
    QList<TWebServiceReport> WebReports;
    // Why the download failed (empty after success, and where the starter does not say).
    QString ErrorText;
};

using TDownloadDone = std::function<void(const TDownloadOutcome &outcome)>;

class IReportDownloads {
public:
    virtual ~IReportDownloads() = default;
    // Starts one download. `done` runs exactly once, in the main thread, after the
    // download ended, and never before Start has returned.
    virtual void Start(const TDownloadRequest &request, TDownloadDone done) = 0;
};

} // namespace kvl
