#include "core/server/completion_queue.h"

namespace kvl {

TCompletionQueue::TCompletionQueue(const IClock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
}

void TCompletionQueue::Deliver(std::function<void()> completion)
{
    m_waiting.push_back(std::move(completion));
    Run();
}

void TCompletionQueue::Run()
{
    // A completion that delivers another (a download that fails at once) lets it wait
    // behind itself rather than run inside it.
    if (m_running)
        return;
    m_running = true;
    while (!m_waiting.empty()) {
        if (!m_turnOpen)
            OpenTurn();
        else if (m_spentMs >= SliceMs)
            break;
        const std::function<void()> completion = std::move(m_waiting.front());
        m_waiting.pop_front();
        // Only the completions' own time counts: a turn that runs nothing heavy never
        // makes one wait, however long the event loop took to come back.
        const qint64 started = m_clock.MonotonicMs();
        completion();
        m_spentMs += m_clock.MonotonicMs() - started;
    }
    m_running = false;
}

void TCompletionQueue::OpenTurn()
{
    m_turnOpen = true;
    m_spentMs = 0;
    // Posted now, it runs in the event loop's next pass, after the timers due by then.
    QMetaObject::invokeMethod(this, &TCompletionQueue::EndTurn, Qt::QueuedConnection);
}

void TCompletionQueue::EndTurn()
{
    m_turnOpen = false;
    if (!m_waiting.empty())
        Run();
}

} // namespace kvl
