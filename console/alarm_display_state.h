#pragma once
// What the alert pop-up shows and when, without the window: the alert log as a text
// document, the count in the caption, and the snooze on the monotonic clock.
#include <QString>
#include <deque>

class QTextDocument;

namespace kvl {

class IClock;

// Navy header and dark red critical text, as 0x00BBGGRR.
inline constexpr quint32 AlarmHeaderColor = 0x800000;
inline constexpr quint32 AlarmCriticalColor = 0x000080;
inline constexpr int AlarmSeparatorLength = 80;

// Appends one alert to the log: a dashed separator and an empty line when the log already
// holds more than two lines, the header (time, three blanks, title) in bold navy, the text
// in bold dark red when critical or else regular black, then an empty line. The texts carry
// agent data, so they go in as plain text, never as markup. Gives the number of lines
// (blocks) the alert added.
int AppendAlarmText(QTextDocument &document, const QString &title, const QString &text, bool critical,
                    const QString &timeText);

// The pop-up's log: the alerts since the window was last closed, the oldest dropped beyond
// MaxAlerts with a first line that tells how many went.
class TAlarmLog {
public:
    static constexpr int MaxAlerts = 1000;

    explicit TAlarmLog(QTextDocument &document) : m_document(document) {}
    void Append(const QString &title, const QString &text, bool critical, const QString &timeText);
    void Clear();
    int Kept() const { return int(m_blocks.size()); }
    int Dropped() const { return m_dropped; }

private:
    void DropOldest();

    QTextDocument &m_document;
    std::deque<int> m_blocks; // lines of each kept alert, oldest first
    int m_dropped = 0;
};

// The count and the snooze of the pop-up.
class TAlarmDisplayState {
public:
    enum class TShow { No, Now, Later };
    enum class TTick { Keep, Stop, StopAndShow };

    explicit TAlarmDisplayState(const IClock &clock) : m_clock(clock) {}

    // One alert added: shown at once when the window is hidden and no snooze holds, left
    // for the timer while one does, nothing more when the window is visible.
    TShow AddAlarm(bool visible);
    // The window closed: the count starts again; with the snooze box checked the window
    // stays away for that many minutes (0 minutes: no snooze).
    void Close(bool snooze, int minutes);
    // A tick of the show timer.
    TTick Tick();

    int AlertCount() const { return m_alertCount; }
    bool Snoozing() const;
    // "Alerts (n) - <program>" for the alerts added so far.
    QString Caption() const;

private:
    const IClock &m_clock;
    int m_alertCount = 0;
    qint64 m_snoozeUntilMs = 0; // 0: no snooze
};

} // namespace kvl
