#pragma once
// The activity log of the debug page. A line comes with every poll and every report, and
// laying a line out in the page costs more than the rest of a report's work in the window:
// while the page is not on screen its newest lines wait here and go into it when it
// shows (or when someone reads it), so the page holds the same lines either way.
#include <QObject>
#include <QString>
#include <deque>

class QPlainTextEdit;

namespace kvl {

class TActivityLogMemo : public QObject {
    Q_OBJECT
public:
    // The memo keeps the newest `limit` + 1 lines.
    TActivityLogMemo(QPlainTextEdit &memo, int limit);

    void Append(const QString &line);
    // The memo with every line appended so far.
    QPlainTextEdit &Memo();
    // Lines not yet in the memo.
    int PendingLines() const { return int(m_pending.size()); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Flush();

    QPlainTextEdit &m_memo;
    int m_kept;
    std::deque<QString> m_pending;
};

} // namespace kvl
