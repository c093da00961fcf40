#pragma once
// Download completions run in the main thread, in the order they arrive. Downloads that
// end together (a tick's polls of a large fleet, the first reports of new hosts) arrive as
// a burst of posted events that the event loop would run back to back, timers and painting
// waiting for the last. The queue runs them in turns instead: once the completions of one
// turn have taken their slice of time, the rest wait for the next pass of the event loop.
#include "foundation/clock.h"

#include <QObject>
#include <deque>
#include <functional>

namespace kvl {

class TCompletionQueue : public QObject {
public:
    // The time the completions of one turn may take before the event loop gets its turn.
    static constexpr qint64 SliceMs = 20;

    explicit TCompletionQueue(const IClock &clock, QObject *parent = nullptr);

    // Runs the completion now when this turn's slice is not used up and none waits before
    // it; otherwise it waits for a later turn.
    void Deliver(std::function<void()> completion);
    int Waiting() const { return int(m_waiting.size()); }

private:
    void Run();
    void OpenTurn();
    void EndTurn();

    const IClock &m_clock;
    std::deque<std::function<void()>> m_waiting;
    qint64 m_spentMs = 0; // what the completions of this turn took
    bool m_turnOpen = false; // and its end posted
    bool m_running = false;
};

} // namespace kvl
