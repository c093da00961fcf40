#pragma once
// Runs downloads as the server does (workers on their own threads, completion handed to
// this thread's event loop) and keeps what each completion handler saw.
#include "core/transport/tcp_download.h"
#include "foundation/clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

// Readable texts in test failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.left(200).toStdString() << (bytes.size() > 200 ? "...\"" : "\"");
}

namespace kvl::test {

// A clock that moves one millisecond each time it is read, so every measured time that
// is taken at all is above 0.
class TSteppingClock : public IClock {
public:
    QDateTime Now() const override { return QDateTime(QDate(2026, 1, 15), QTime(10, 0)); }
    qint64 MonotonicMs() const override { return ++m_ms; }

private:
    mutable std::atomic<qint64> m_ms{1000};
};

struct TRequest {
    QString Host;
    int Port = 0;
    QString TargetFile;
    QString Data;
    int Index = 0;
};

struct TOutcome {
    bool Done = false;
    bool Success = false;
    int ConnectTime = 0;
    int CompleteTime = 0;
    QString ErrorText;
    QString ResultText;
    QString LocalWriteError;
    QByteArray Report;
    QList<TWebServiceReport> WebReports;
    bool InCreatorThread = false;
    int Order = -1; // place among the completions
};

inline std::vector<TOutcome> RunDownloads(const std::vector<TRequest> &requests, const TTCPDownloadSettings &settings,
                                          int waitMs = 60000)
{
    std::vector<TOutcome> outcomes(requests.size());
    std::vector<QPointer<TTCPDownload>> workers;
    QObject context;
    QEventLoop loop;
    int done = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        const TRequest &r = requests[i];
        workers.emplace_back(TTCPDownload::Create(
            r.Host, r.Port, r.TargetFile, r.Data, r.Index, settings, &context,
            [&, i](TTCPDownload *sender) {
                TOutcome &o = outcomes[i];
                o.Done = true;
                o.Success = sender->Success();
                o.ConnectTime = sender->ConnectTime();
                o.CompleteTime = sender->CompleteTime();
                o.ErrorText = sender->ErrorText();
                o.ResultText = sender->ResultText();
                o.LocalWriteError = sender->LocalWriteError();
                o.Report = sender->Report().Raw;
                o.WebReports = sender->WebReports();
                o.InCreatorThread = QThread::currentThread() == context.thread();
                o.Order = done;
                if (++done == int(requests.size()))
                    loop.quit();
            }));
    }
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    if (done < int(requests.size()))
        loop.exec();
    // A download is freed when its handler returns, with no event left to run for it.
    for (size_t i = 0; i < workers.size(); ++i) {
        EXPECT_TRUE(outcomes[i].Done) << "download " << i << " did not end";
        EXPECT_TRUE(outcomes[i].InCreatorThread) << "download " << i;
        if (outcomes[i].Done) {
            EXPECT_TRUE(workers[i].isNull()) << "download " << i << " was not freed";
        }
    }
    return outcomes;
}

inline TOutcome RunDownload(const TRequest &request, const TTCPDownloadSettings &settings)
{
    return RunDownloads({request}, settings).front();
}

} // namespace kvl::test
