/*
 * Supplies one real clock for the whole process; it is built on the first SystemClock call, so its
 * monotonic count starts there.
 */
#include "foundation/clock.h"

namespace kvl {
namespace {
class TSystemClock : public IClock {
public:
    TSystemClock() { m_timer.start(); }
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
    // Milliseconds since the timer was started at construction, so it begins near 0.
    qint64 MonotonicMs() const override { return m_timer.elapsed(); }
    qint64 WallMs() const override { return QDateTime::currentMSecsSinceEpoch(); }

private:
    QElapsedTimer m_timer;
};
} // namespace

IClock &SystemClock()
{
    static TSystemClock clock;
    return clock;
}

} // namespace kvl
