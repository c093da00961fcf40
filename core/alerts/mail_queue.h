#pragma once
// The queue of alert e-mails: one line per alert, kept in a file so that no alert is lost
// across a restart, and sent as one mail at a fixed pace. The queue is changed only in the
// thread that owns it; the send itself runs on the sender's worker thread.
#include "core/alerts/queue_file.h"

#include <QDateTime>
#include <QLatin1String>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kvl {

class IClock;
class TMailSender;
class TServerSettings;

inline constexpr QLatin1String MailQueueFileName("MessageQueue.dat");

// A time as queue lines carry it: the locale's short date and long time.
QString FormatQueueTime(const QDateTime &time);

// " - " and the label of an alert line (the text after the first " - ", cut at its first
// "." and then at its first ","), when that label has 3 to 49 characters; else empty.
QString MailSubjectSuffix(const QString &line);

// The balloon text of a send: the first line, the second, and "..." for more.
QString MailBalloonText(const QStringList &queue);

// How the unsent-mail tool button looks after one tick of its timer.
struct TUnsentButtonState {
    bool Enabled = false;
    int ImageIndex = 5;
    QString Hint;
};

class TMailQueue : public QObject {
    Q_OBJECT
public:
    // Seconds to wait after the last change of the queue before sending it.
    static constexpr int SendWaitSeconds = 10;
    static constexpr int SendWaitAfterFailureSeconds = 60;
    // Seconds the oldest line waits at most for the queue to fall quiet: it goes out at the
    // first try after that (tries come every TicksPerTry ticks), busy queue or not. After a
    // failed send SendWaitAfterFailureSeconds more, and as long since the failure.
    static constexpr int MaxHoldSeconds = 60;
    // Timer ticks between two sends.
    static constexpr int TicksPerTry = 30;
    static constexpr int TimerIntervalMs = 1000;
    // Alerts the queue holds at most: while mail cannot go out, a fleet's alerts would fill
    // memory and the mail would grow past what a server accepts. Beyond it the oldest
    // DroppedAtOnce lines leave, logged.
    static constexpr int MaxQueuedLines = 10000;
    static constexpr int DroppedAtOnce = 1000;

    TMailQueue(TMailSender &sender, const TServerSettings &settings, const IClock &clock, QObject *parent = nullptr);

    // Sets the queue file (the data folder's MailQueueFileName when empty) and loads it.
    void InitMailQueue(const QString &file = QString());
    // Replaces the queue with the file when the file exists (an unreadable file leaves the
    // queue as it is).
    void LoadMailQueue();
    // Writes the whole queue at once: a crash leaves the old or the new file, never a part.
    bool SaveMailQueue();
    // Appends the alert's line to the file; the file is written whole only when lines
    // leave the queue, so that an alert costs the same however long the queue is.
    void AddMailQueue(const QString &alertText);
    // Removes one line (the unsent-mail window) and saves the queue.
    void RemoveMailQueueLine(int index);
    // Removes the lines of these indexes (out-of-range ones ignored) with one save and one
    // QueueChanged; false when none was removed.
    bool RemoveMailQueueLines(const QList<int> &indexes);

    const QStringList &MailQueue() const { return m_queue; }
    QString MailQueueFile() const { return m_file; }

    // Sends the whole queue as one mail when its time has come (at once with force).
    // True when a send was started: it runs in the background and its outcome arrives
    // through SendFinished. False when nothing was started (empty queue, a send under way,
    // sending stopped after one mail, too early, or incomplete mail settings).
    bool ProcessMailQueue(bool force);

    // A send of this queue or another mail of the sender is under way.
    bool SendRunning() const;
    TMailSender &Sender() const { return m_sender; }

    bool MailSentFlag() const { return m_mailSentFlag; }
    void ClearMailSentFlag() { m_mailSentFlag = false; }
    bool LastSendFailed() const { return m_lastSendFailed; }
    // Invalid until a send failed; reset when a line is added.
    QDateTime LastFailureTime() const { return m_lastFailureTime; }
    // When a send was last tried; invalid before the first try.
    QDateTime LastSendTime() const { return m_lastSendTime; }

    // One tick of the unsent-mail timer (every TimerIntervalMs): the button's state, and
    // every TicksPerTry ticks with mail and monitoring running a send without force.
    TUnsentButtonState TimerSendUnsentMessagesTimer(bool monitoringRunning);
    // The button's state after the last tick.
    const TUnsentButtonState &UnsentButton() const { return m_button; }
    // The unsent-mail tool button: re-arms sending (false) when the queue is empty and one
    // mail per alert burst is set; otherwise true: show the unsent-mail window.
    bool ToolButtonUnsentMessagesClick();

signals:
    // The queue's lines changed (the unsent-mail window refreshes on it).
    void QueueChanged();
    void SendFinished(bool ok);

private:
    void Touch();
    qint64 SecondsSinceChange() const;
    // Whether a send without force is due: the queue is quiet, or its oldest line has
    // waited long enough.
    bool SendDue() const;
    // Removes the lines sent, which normally lead the queue.
    void RemoveSent(const QStringList &sent);
    void SendDone(const QStringList &sent, bool ok);

    TMailSender &m_sender;
    const TServerSettings &m_settings;
    const IClock &m_clock;
    QString m_file;
    QStringList m_queue;
    TQueueFile m_store{QStringLiteral("Mail queue")};
    qint64 m_lastChangeMs = 0;
    // When the oldest line still queued came in (monotonic); -1 with an empty queue.
    qint64 m_oldestLineMs = -1;
    qint64 m_sendStartMs = 0;
    qint64 m_failedAtMs = 0;
    bool m_lastSendFailed = false;
    QDateTime m_lastFailureTime;
    QDateTime m_lastSendTime;
    bool m_mailSentFlag = false;
    int m_ticks = 0;
    bool m_blink = false;
    TUnsentButtonState m_button;
};

} // namespace kvl
