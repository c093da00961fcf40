#pragma once
// Injectable clock: wall time for what is written and shown, a monotonic count for
// durations (a change of daylight-saving time must not make hosts look silent).
#include <QDateTime>
#include <QElapsedTimer>

namespace kvl {

class IClock {
public:
    virtual ~IClock() = default;
    virtual QDateTime Now() const = 0;          // local wall time
    virtual qint64 MonotonicMs() const = 0;     // milliseconds on a clock that never jumps
    // The wall time as milliseconds since the epoch: for a caller that turns it into local
    // time itself, the system clock reads it without looking up the time zone.
    virtual qint64 WallMs() const { return Now().toMSecsSinceEpoch(); }
};

// The real clock of the process.
IClock &SystemClock();

// A clock that tests set and advance by hand.
class TManualClock : public IClock {
public:
    explicit TManualClock(QDateTime now = QDateTime(QDate(2026, 1, 15), QTime(10, 0, 0)))
        : m_now(std::move(now)) {}
    QDateTime Now() const override { return m_now; }
    qint64 MonotonicMs() const override { return m_mono; }
    void SetNow(const QDateTime &now) { m_now = now; }
    void AdvanceMs(qint64 ms) { m_mono += ms; m_now = m_now.addMSecs(ms); }

private:
    QDateTime m_now;
    qint64 m_mono = 1000000;
};

} // namespace kvl
