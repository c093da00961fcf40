#include "console/main_form_status_line.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace kvl {

TStatusLine::TStatusLine(QWidget *parent) : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TStatusLine::SetStatus(const QString &text)
{
    setText(text);
    Fit();
    update();
}

QSize TStatusLine::sizeHint() const
{
    return {0, HeightOfLines()};
}

QSize TStatusLine::minimumSizeHint() const
{
    return {0, HeightOfLines()};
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
    int top = room.top() + std::max(0, (room.height() - int(lines.size()) * spacing) / 2);
    for (const QString &line : lines) {
        painter.drawText(QRect(room.left(), top, room.width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        top += spacing;
    }
}

QStringList TStatusLine::Lines(int width) const
{
    QString whole = text();
    whole.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics metrics = fontMetrics();
    if (width <= 0 || metrics.horizontalAdvance(whole) <= width)
        return {whole};
    QTextLayout layout(whole, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    const int cut = first.textLength();
    layout.endLayout();
    return {whole.left(cut).trimmed(), metrics.elidedText(whole.mid(cut).trimmed(), Qt::ElideRight, width)};
}

void TStatusLine::Fit()
{
    const QStringList lines = Lines(contentsRect().width());
    if (lines.size() != m_lineCount) {
        m_lineCount = int(lines.size());
        updateGeometry();
    }
    const bool cut = lines.join(QLatin1Char(' ')) != text().simplified();
    setToolTip(cut ? text() : QString());
}

int TStatusLine::HeightOfLines() const
{
    const QMargins margins = contentsMargins();
    return m_lineCount * fontMetrics().lineSpacing() + margins.top() + margins.bottom() + 2 * margin();
}

} // namespace kvl
