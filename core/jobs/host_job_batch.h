#pragma once
// A batch of host jobs run at most a number at a time: the queue is walked once with a
// cursor, so each finish starts the next queued job without searching from the top.
#include <QList>

#include <atomic>
#include <functional>

namespace kvl {

class THostJobBatch {
public:
    using TStart = std::function<void(int tag)>;

    THostJobBatch(int maxJobs, const std::atomic<bool> &cancel, TStart start)
        : m_maxJobs(maxJobs), m_cancel(cancel), m_start(std::move(start))
    {
    }

    // Queues the tags and starts the first jobs.
    void Begin(QList<int> tags)
    {
        m_queue = std::move(tags);
        m_cursor = 0;
        m_running = 0;
        m_finished = 0;
        Schedule();
    }
    // Adds tags to the queue of a running batch and starts what may start.
    void Append(const QList<int> &tags)
    {
        m_queue.append(tags);
        Schedule();
    }

    // Starts queued jobs while fewer than the limit run; nothing once cancelled. True when
    // nothing is left to start.
    bool Schedule()
    {
        while (!m_cancel && m_running < m_maxJobs && m_cursor < m_queue.size()) {
            ++m_running;
            m_start(m_queue[m_cursor++]);
        }
        return m_cursor >= m_queue.size() || m_cancel;
    }

    // A job ended: counts it and starts the next. True when the batch is over (nothing
    // queued that may start, nothing running).
    bool Finished()
    {
        ++m_finished;
        --m_running;
        const bool allStarted = Schedule();
        return allStarted && m_running == 0;
    }

    int Total() const { return int(m_queue.size()); }
    int Running() const { return m_running; }
    int FinishedCount() const { return m_finished; }
    bool IsBusy() const { return m_running > 0 || (m_cursor < m_queue.size() && !m_cancel); }
    // Percent for the progress bar; 100 without jobs.
    int Percent() const { return Total() < 1 ? 100 : int(double(m_finished) / Total() * 100 + 0.5); }

private:
    int m_maxJobs;
    const std::atomic<bool> &m_cancel;
    TStart m_start;
    QList<int> m_queue;
    qsizetype m_cursor = 0;
    int m_running = 0;
    int m_finished = 0;
};

} // namespace kvl
