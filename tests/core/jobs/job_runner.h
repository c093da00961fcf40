/*
 * RunJobs creates one THostProcess per request, all sharing a local context object. Each job's
 * completion callback copies the job's results into that job's outcome, and its log callback
 * appends lines to the same outcome. A local event loop runs until every job has completed or the
 * wait has expired. Deferred deletions are then processed, and each job is checked to have ended,
 * to have completed on the creator's thread, and to have been freed. RunJob wraps a single
 * request, and LogTexts strips each log line's prefix.
 */
#pragma once
// Runs host jobs as the server does (each on its own thread, log lines and completion
// handed to this thread's event loop) and keeps what the creator saw of each.
#include "core/jobs/host_process.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace kvl::test {

struct TJobRequest {
    QString Host;
    int Port = 0;
    int Op = 0;
    QStringList Lines{};
    int Tag = 0;
    int Extra = 0;
};

struct TJobOutcome {
    bool Done = false;
    bool InCreatorThread = false;
    // Result stays -2 when the completion callback never ran for a job.
    int Result = -2;
    int Tag = 0;
    int Extra = 0;
    QStringList Lines;
    QString LogText;
    QString LastLine;
    QString StatusText;
    QString AgentVersion;
    bool IsService = false;
    QString Uptime;
    QString CustomCommand;
    QString ErrorText;
    QStringList LogLines; // as they reached this thread, before the completion
};

inline std::vector<TJobOutcome> RunJobs(const std::vector<TJobRequest> &requests, const THostProcessSettings &settings,
                                        int waitMs = 60000)
{
    // The outcomes vector is sized once before any job starts and never grows, so the callbacks'
    // captured indexes and references stay valid.
    std::vector<TJobOutcome> outcomes(requests.size());
    // A QPointer becomes null when its job object is deleted, which lets the checks below tell
    // whether each finished job was freed.
    std::vector<QPointer<THostProcess>> jobs;
    QObject context;
    QEventLoop loop;
    int done = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        const TJobRequest &r = requests[i];
        jobs.emplace_back(THostProcess::Create(
            r.Tag, r.Host, r.Port, r.Op, r.Lines, r.Extra, settings, &context,
            [&, i](THostProcess *job) {
                TJobOutcome &o = outcomes[i];
                o.Done = true;
                // The context object lives on the calling thread, so comparing against its thread
                // shows whether the completion was delivered to the creator rather than run on the
                // job's own thread.
                o.InCreatorThread = QThread::currentThread() == context.thread();
                o.Result = job->Result();
                o.Tag = job->Tag();
                o.Extra = job->Extra();
                o.Lines = job->Lines();
                o.LogText = job->LogText();
                o.LastLine = job->LastLine();
                o.StatusText = job->StatusText();
                o.AgentVersion = job->AgentVersion();
                o.IsService = job->IsService();
                o.Uptime = job->Uptime();
                o.CustomCommand = job->CustomCommand();
                o.ErrorText = job->ErrorText();
                // The done count is raised only inside completions delivered on this thread, and
                // the loop stops when the last one arrives.
                if (++done == int(requests.size()))
                    loop.quit();
            },
            [&, i](const QString &line) {
                // Every log line must reach this thread before its job's completion does.
                EXPECT_FALSE(outcomes[i].Done) << "log line after the completion: " << line.toStdString();
                outcomes[i].LogLines.append(line);
            }));
    }
    // The timer bounds the wait at waitMs; jobs that are still running then are reported below as
    // not ended.
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    if (done < int(requests.size()))
        loop.exec();
    // Jobs that scheduled their own deletion are destroyed here, before their QPointers are
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_TRUE(outcomes[i].Done) << "job " << i << " did not end";
        EXPECT_TRUE(outcomes[i].InCreatorThread) << "job " << i;
        if (outcomes[i].Done) {
            EXPECT_TRUE(jobs[i].isNull()) << "job " << i << " was not freed";
        }
    }
    return outcomes;
}

inline TJobOutcome RunJob(const TJobRequest &request, const THostProcessSettings &settings)
{
    return RunJobs({request}, settings).front();
}

// The texts of log lines without their moment and host.
inline QStringList LogTexts(const QStringList &lines)
{
    QStringList texts;
    for (const QString &line : lines)
        texts.append(line.mid(line.indexOf(QLatin1String("]: ")) + 3));
    return texts;
}

} // namespace kvl::test
