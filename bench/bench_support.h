#pragma once
// What the benchmarks share: a sink that drops drive events, CPU time, peak memory and
// an event loop that runs until a condition holds.
#include "core/alerts/drive_event_sink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <sys/resource.h>

#include <functional>

namespace kvl::bench {

class TNoEvents : public IDriveEventSink {
public:
    void DriveEvent(THostData *, TDriveRecord *, const QString &, int, bool, const QString &) override {}
    void HostlessEvent(const QString &, const QString &, int) override {}
};

// User and system CPU seconds of this process, all threads (RUSAGE_THREAD: of the
// calling thread only).
inline double CpuSeconds(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The most memory the process has held so far.
inline double PeakMemoryMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

// Runs the event loop, sleeping between events, until `done` holds or the time is up.
// `done` changes only with events, so only the deadline needs a timer of its own: a
// frequent wake-up would be counted as the server's CPU time.
inline void RunUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace kvl::bench
