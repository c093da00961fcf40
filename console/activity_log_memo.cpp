#include "console/activity_log_memo.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QStringList>

namespace kvl {

TActivityLogMemo::TActivityLogMemo(QPlainTextEdit &memo, int limit) : QObject(&memo), m_memo(memo), m_kept(limit + 1)
{
    // The oldest lines go while more than the limit are kept, before the new one comes.
    m_memo.setMaximumBlockCount(m_kept);
    m_memo.installEventFilter(this);
}

void TActivityLogMemo::Append(const QString &line)
{
    if (m_memo.isVisible()) {
        Flush();
        m_memo.appendPlainText(line);
        return;
    }
    // Lines older than the memo would keep need not wait.
    m_pending.push_back(line);
    if (int(m_pending.size()) > m_kept)
        m_pending.pop_front();
}

QPlainTextEdit &TActivityLogMemo::Memo()
{
    Flush();
    return m_memo;
}

void TActivityLogMemo::Flush()
{
    if (m_pending.empty())
        return;
    QStringList lines;
    lines.reserve(qsizetype(m_pending.size()));
    for (QString &line : m_pending)
        lines.append(std::move(line));
    m_pending.clear();
    // One edit for them all: each line becomes a block of its own, as if appended singly.
    m_memo.appendPlainText(lines.join(QLatin1Char('\n')));
}

bool TActivityLogMemo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_memo && event->type() == QEvent::Show)
        Flush();
    return QObject::eventFilter(watched, event);
}

} // namespace kvl
