#pragma once
// What the benchmarks share: a sink that drops drive events, CPU time, peak memory, an
// event loop that runs until a condition holds, and the figures held to their targets.
#include "core/alerts/drive_event_sink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <QTextStream>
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

// The figures a benchmark is held to, each printed with its target beside it and, when
// it misses, "missed" after it, so that a failed run names the figure that failed.
class TTargets {
public:
    explicit TTargets(QTextStream &out) : m_out(out) {}

    bool AtMost(const char *name, double value, double target, int decimals = 2)
    {
        return Check(name, value, target, decimals, value <= target, "<=");
    }
    bool Below(const char *name, double value, double target, int decimals = 2)
    {
        return Check(name, value, target, decimals, value < target, "<");
    }
    bool AtLeast(const char *name, double value, double target, int decimals = 2)
    {
        return Check(name, value, target, decimals, value >= target, ">=");
    }
    bool Equal(const char *name, qint64 value, qint64 target)
    {
        const bool met = value == target;
        m_out << name << ' ' << value << " (target " << target << ')' << (met ? "" : " missed") << '\n';
        return Note(name, met);
    }
    // A condition without a figure of its own (no failed request, no crash).
    bool Holds(const char *name, bool met)
    {
        if (!met)
            m_out << name << " missed\n";
        return Note(name, met);
    }

    // The exit code of the benchmark: 1 when a figure missed its target.
    int Finish()
    {
        if (!m_missed.isEmpty())
            m_out << "target missed: " << m_missed.join(QLatin1String(", ")) << '\n';
        m_out.flush();
        return m_missed.isEmpty() ? 0 : 1;
    }

private:
    bool Check(const char *name, double value, double target, int decimals, bool met, const char *relation)
    {
        m_out << name << ' ' << QString::number(value, 'f', decimals) << " (target " << relation << ' '
              << QString::number(target, 'f', decimals) << ')' << (met ? "" : " missed") << '\n';
        return Note(name, met);
    }
    bool Note(const char *name, bool met)
    {
        if (!met)
            m_missed.append(QLatin1String(name));
        return met;
    }

    QTextStream &m_out;
    QStringList m_missed;
};

} // namespace kvl::bench
