#pragma once
// Report downloads that a test finishes by hand: every request is kept with its
// completion, which runs only when the test says so.
#include "core/server/report_downloads.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <functional>

namespace kvl::test {

class TFakeDownloads : public IReportDownloads {
public:
    struct TPending {
        TDownloadRequest Request;
        TDownloadDone Done;
    };

    void Start(const TDownloadRequest &request, TDownloadDone done) override
    {
        Requests.append(request);
        Pending.append({request, std::move(done)});
    }

    // Hosts in the order they were asked for.
    QStringList Hosts() const
    {
        QStringList hosts;
        for (const TDownloadRequest &request : Requests)
            hosts.append(request.Host);
        return hosts;
    }

    // Finishes the pending download at the position; a success writes `report` to its
    // target file first.
    void Finish(int position, bool success, const QByteArray &report = QByteArray())
    {
        TPending pending = Pending.takeAt(position);
        TDownloadOutcome outcome;
        outcome.Request = pending.Request;
        outcome.Success = success;
        outcome.ConnectTime = success ? 3 : -1;
        outcome.CompleteTime = success ? 7 : 0;
        if (success && !report.isEmpty())
            WriteFile(pending.Request.TargetFile, report);
        pending.Done(outcome);
    }
    // Finishes the pending download at the position as one whose report arrived but could
    // not be written here, for the reason given.
    void FailToStore(int position, const QString &reason)
    {
        TPending pending = Pending.takeAt(position);
        TDownloadOutcome outcome;
        outcome.Request = pending.Request;
        outcome.ConnectTime = 3;
        outcome.LocalWriteError = reason;
        pending.Done(outcome);
    }
    // Finishes the pending download at the position as the program's stop cancels it.
    void Cancel(int position)
    {
        TPending pending = Pending.takeAt(position);
        TDownloadOutcome outcome;
        outcome.Request = pending.Request;
        outcome.Cancelled = true;
        pending.Done(outcome);
    }
    void FinishAll(bool success)
    {
        while (!Pending.isEmpty())
            Finish(0, success);
    }
    // The download vanishes without an outcome (its worker is gone).
    void Lose(int position) { Pending.removeAt(position); }

    QList<TDownloadRequest> Requests;
    QList<TPending> Pending;

private:
    static void WriteFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
};

} // namespace kvl::test
