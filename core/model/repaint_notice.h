#pragma once
// The notice that tells the console program to repaint its copy of the drive list:
// "##REPAINT" and the number of drive records. The sender never blocks the main thread:
// at most one notice is on its way; notices posted meanwhile are merged into one, which
// carries the latest text and leaves when the one on its way is done.
#include <QString>
#include <functional>

namespace kvl {

inline constexpr char kRepaintNoticePrefix[] = "##REPAINT";

QString RepaintNoticeText(int driveCount);

// Where the notice goes (the console program's pipe). SendRepaintNotice must return at
// once and call done exactly once, later or before it returns, when the notice has left
// or could not be sent.
class IRepaintNotifier {
public:
    virtual ~IRepaintNotifier() = default;
    virtual void SendRepaintNotice(const QString &text, std::function<void()> done) = 0;
};

// No console program to tell.
class TNullRepaintNotifier : public IRepaintNotifier {
public:
    void SendRepaintNotice(const QString &, std::function<void()> done) override { done(); }
};

class TRepaintNoticeSender {
public:
    explicit TRepaintNoticeSender(IRepaintNotifier *notifier = nullptr) { SetNotifier(notifier); }
    // Null: the notices go nowhere.
    void SetNotifier(IRepaintNotifier *notifier);
    void Post(const QString &text);
    bool InFlight() const { return m_inFlight; }

private:
    void SendNext();

    TNullRepaintNotifier m_null;
    IRepaintNotifier *m_notifier = &m_null;
    bool m_inFlight = false;
    bool m_pending = false;
    QString m_pendingText;
    // Guards the done callbacks of a notifier that outlives a change of notifier.
    quint64 m_sequence = 0;
};

} // namespace kvl
