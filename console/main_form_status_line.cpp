/*
 * Shows a status text in at most two painted lines, and side labels that shrink by cutting their
 * text. TStatusLine keeps the whole text in text() and paints its own lines. Joined prepares the
 * text, Lines breaks it at the present width, and Fit stores the line count that the size hints
 * read and sets the tooltip. TElidedLabel keeps its full text apart from text(). Elide rewrites
 * text() to the cut form after each resize or new text.
 */
#include "console/main_form_status_line.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace kvl {

namespace {

// Width of the minimum size hint, counted in average character widths.
constexpr int kMinimumChars = 16;
// Joins a slash to the character after it for the line breaker; drawn as nothing.
constexpr char16_t kWordJoiner = u'\u2060';

} // namespace

TStatusLine::TStatusLine(QWidget *parent) : QLabel(parent)
{
    // Ignored horizontally: the bar decides the width, and the text is broken or cut to fit it
    // instead of widening the bar.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TStatusLine::SetStatus(const QString &text)
{
    setText(text);
    // Fit runs before the repaint, so the line count, size hint and tooltip already match the new
    // text.
    Fit();
    update();
}

QStringList TStatusLine::ShownLines() const
{
    QStringList lines = Lines(contentsRect().width());
    // The joiners are invisible, so callers get only the characters actually shown.
    for (QString &line : lines)
        line.remove(QChar(kWordJoiner));
    return lines;
}

QSize TStatusLine::sizeHint() const
{
    return {0, HeightOfLines()};
}

QSize TStatusLine::minimumSizeHint() const
{
    // A few words stay in view however many labels stand beside it.
    return {fontMetrics().averageCharWidth() * kMinimumChars, HeightOfLines()};
}

void TStatusLine::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    Fit();
}

void TStatusLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect room = contentsRect();
    const QStringList lines = Lines(room.width());
    const int spacing = fontMetrics().lineSpacing();
    // The block of lines is centred vertically, and it starts at the top when it is taller than
    // the room. Example: a room 40 high holding two lines of spacing 16 starts 4 below the top.
    int top = room.top() + std::max(0, (room.height() - int(lines.size()) * spacing) / 2);
    for (const QString &line : lines) {
        painter.drawText(QRect(room.left(), top, room.width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        top += spacing;
    }
}

QString TStatusLine::Joined() const
{
    QString whole = text();
    whole.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Runs backwards so that inserting a joiner never shifts a character still to be checked. A
    // slash at the end or before a blank gets no joiner. Example: "a/b/c" becomes a, slash,
    // joiner, b, slash, joiner, c.
    for (qsizetype i = whole.size() - 2; i >= 0; --i)
        if (whole[i] == QLatin1Char('/') && !whole[i + 1].isSpace())
            whole.insert(i + 1, QChar(kWordJoiner));
    return whole;
}

QStringList TStatusLine::Lines(int width) const
{
    const QString whole = Joined();
    const QFontMetrics metrics = fontMetrics();
    // A width of zero or less, as before the label is laid out, or text that fits, gives a single
    // line.
    if (width <= 0 || metrics.horizontalAdvance(whole) <= width)
        return {whole};
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    // Number of characters on the first line, broken at a word where possible and anywhere
    // otherwise.
    const int cut = first.textLength();
    layout.endLayout();
    return {whole.left(cut).trimmed(), metrics.elidedText(whole.mid(cut).trimmed(), Qt::ElideRight, width)};
}

void TStatusLine::Fit()
{
    const QStringList lines = Lines(contentsRect().width());
    // Only a change in the line count asks the layout for a new height.
    if (lines.size() != m_lineCount) {
        m_lineCount = int(lines.size());
        updateGeometry();
    }
    // The painted lines, joined and stripped of joiners, are compared with the text with its white
    // space collapsed. Any difference means something was cut, so the tooltip carries the whole
    // text.
    const bool cut = lines.join(QLatin1Char(' ')).remove(QChar(kWordJoiner)) != text().simplified();
    setToolTip(cut ? text() : QString());
}

int TStatusLine::HeightOfLines() const
{
    const QMargins margins = contentsMargins();
    return m_lineCount * fontMetrics().lineSpacing() + margins.top() + margins.bottom() + 2 * margin();
}

TElidedLabel::TElidedLabel(int maxChars, QWidget *parent) : QLabel(parent), m_maxChars(maxChars)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TElidedLabel::SetFullText(const QString &text)
{
    m_full = text;
    // Both size hints read m_full, so the layout is told before the text is cut.
    updateGeometry();
    Elide();
}

QSize TElidedLabel::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    // Asks for the text's own width, capped at m_maxChars average characters.
    const int width = std::min(metrics.horizontalAdvance(m_full), metrics.averageCharWidth() * m_maxChars);
    return {width + margins.left() + margins.right() + 2 * margin(), Height()};
}

QSize TElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // Room for two wide letters and an ellipsis, or for the whole text if that is narrower.
    const int width = std::min(metrics.horizontalAdvance(m_full), metrics.horizontalAdvance(QStringLiteral("MM\u2026")));
    return {width + contentsMargins().left() + contentsMargins().right() + 2 * margin(), Height()};
}

int TElidedLabel::Height() const
{
    return fontMetrics().height() + contentsMargins().top() + contentsMargins().bottom() + 2 * margin();
}

void TElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    Elide();
}

void TElidedLabel::Elide()
{
    const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, contentsRect().width() - 2 * margin());
    // The text is set only when the cut form changed.
    if (shown != text())
        setText(shown);
    setToolTip(shown == m_full ? QString() : m_full);
}

} // namespace kvl
