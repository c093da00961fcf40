/*
 * Lays out the alert pop-up's log in a QTextDocument and keeps the pop-up's count and snooze.
 * AppendAlarmText writes one alert as a run of blocks and gives how many it added. TAlarmLog keeps
 * those counts oldest first, so DropOldest can cut exactly the oldest alert's blocks below the
 * notice in block 0. TAlarmDisplayState reads the monotonic clock to say whether a new alert shows
 * the window now, later or not at all, and Tick ends a snooze once it has run out.
 */
#include "console/alarm_display_state.h"

#include "foundation/clock.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/drawing.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace kvl {

namespace {

constexpr int kTextAlerts = 127;
constexpr int kTextProgram = 200020;
constexpr int kTextDropped = 200166;
constexpr qint64 kMsPerMinute = 60000;

// The log's lines as a rich edit counts them: none while it is empty.
int LineCount(const QTextDocument &document)
{
    return document.isEmpty() ? 0 : document.blockCount();
}

// CR LF pairs and lone CRs become single LFs, so every line break in agent text reaches insertText
// in one form.
QString PlainLines(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

int AppendAlarmText(QTextDocument &document, const QString &title, const QString &text, bool critical,
                    const QString &timeText)
{
    // Counted as LineCount does, because the empty log's own block is reused for the header and is
    // not new. Example: an empty log gets a header, the text and an empty line, so 3 blocks, and 3
    // - 0 = 3.
    const int before = document.isEmpty() ? 0 : document.blockCount();
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat plain;
    plain.setForeground(Qt::black);
    // Each line after the first starts a block of its own; an empty log has its first block.
    const auto newLine = [&] { cursor.insertBlock(QTextBlockFormat(), plain); };
    bool first = document.isEmpty();
    const auto startLine = [&] {
        if (!first)
            newLine();
        first = false;
    };
    // The first alert leaves 3 lines, so every later alert opens with a separator and the first
    // alert never does.
    if (LineCount(document) > 2) {
        startLine();
        cursor.insertText(QString(AlarmSeparatorLength, QLatin1Char('-')), plain);
        startLine();
    }
    QTextCharFormat header;
    header.setFontWeight(QFont::Bold);
    header.setForeground(ColorFromWinRGB(AlarmHeaderColor));
    startLine();
    cursor.insertText(PlainLines(timeText + QLatin1String("   ") + title), header);
    QTextCharFormat body = plain;
    if (critical) {
        body.setFontWeight(QFont::Bold);
        body.setForeground(ColorFromWinRGB(AlarmCriticalColor));
    }
    startLine();
    cursor.insertText(PlainLines(text), body);
    startLine();
    return document.blockCount() - before;
}

void TAlarmLog::Append(const QString &title, const QString &text, bool critical, const QString &timeText)
{
    m_blocks.push_back(AppendAlarmText(m_document, title, text, critical, timeText));
    if (int(m_blocks.size()) > MaxAlerts)
        DropOldest();
}

void TAlarmLog::DropOldest()
{
    // The notice takes the first line; below it the oldest alert's lines go and the next
    // alert keeps its separator.
    if (m_dropped == 0)
        QTextCursor(&m_document).insertBlock();
    ++m_dropped;
    // Example: the notice is in block 0, the oldest alert in blocks 1 to 3 (count 3) and the next
    // alert's separator in block 4. The text from block 1 up to the start of block 4 goes, and
    // that separator moves up to block 1.
    QTextCursor range(m_document.findBlockByNumber(1));
    range.setPosition(m_document.findBlockByNumber(1 + m_blocks.front()).position(), QTextCursor::KeepAnchor);
    range.removeSelectedText();
    m_blocks.pop_front();

    // The whole first block is selected, so the new count replaces the old notice instead of
    // adding to it.
    QTextCursor notice(m_document.firstBlock());
    notice.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setFontItalic(true);
    format.setForeground(Qt::darkGray);
    notice.insertText(LangText(kTextDropped).replace(QLatin1String("%1"), QString::number(m_dropped)), format);
}

void TAlarmLog::Clear()
{
    m_document.clear();
    m_blocks.clear();
    m_dropped = 0;
}

TAlarmDisplayState::TShow TAlarmDisplayState::AddAlarm(bool visible)
{
    ++m_alertCount;
    if (visible)
        return TShow::No;
    if (!Snoozing()) {
        // A snooze that has run out is cleared here, so the next Tick answers Stop.
        m_snoozeUntilMs = 0;
        return TShow::Now;
    }
    return TShow::Later;
}

void TAlarmDisplayState::Close(bool snooze, int minutes)
{
    m_alertCount = 0;
    // kMsPerMinute is 64-bit, so the product is too: with 5 minutes the snooze ends 300000 ms from
    // now.
    m_snoozeUntilMs = snooze && minutes > 0 ? m_clock.MonotonicMs() + minutes * kMsPerMinute : 0;
}

TAlarmDisplayState::TTick TAlarmDisplayState::Tick()
{
    if (m_snoozeUntilMs == 0)
        return TTick::Stop;
    if (Snoozing())
        return TTick::Keep;
    m_snoozeUntilMs = 0;
    return TTick::StopAndShow;
}

bool TAlarmDisplayState::Snoozing() const
{
    return m_snoozeUntilMs != 0 && m_clock.MonotonicMs() < m_snoozeUntilMs;
}

QString TAlarmDisplayState::Caption() const
{
    return QStringLiteral("%1 (%2) - %3").arg(LangTextPlain(kTextAlerts)).arg(m_alertCount).arg(LangText(kTextProgram));
}

} // namespace kvl
