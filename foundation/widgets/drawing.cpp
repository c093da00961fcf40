/*
 * Converts colours to and from a packed integer with red in the low byte, maps temperatures onto a
 * green-yellow-red scale, and fills gradients one pixel line at a time. Both fills go through
 * FillLines, which colours each line by StepColor; the horizontal fill can indent edge rows by
 * RowIndent to round the corners.
 */
#include "foundation/widgets/drawing.h"

#include <algorithm>
#include <cmath>

namespace kvl {

namespace {

// Half-way values round to the even neighbour, as the stored pictures were drawn.
int RoundEven(double value)
{
    // nearbyint follows the current rounding mode, which is half-to-even by default: 2.5 gives 2,
    // 3.5 gives 4.
    return int(std::nearbyint(value));
}

QColor StepColor(const QColor &start, const QColor &end, int index, int span)
{
    // Red from 0 to 255 at index 1 of span 2 gives 127.5, rounded to 128; when first > last, index
    // and span are both negative, so the ratio stays between 0 and 1.
    const auto part = [&](int from, int to) { return RoundEven(from + double(to - from) * index / span); };
    return QColor(part(start.red(), end.red()), part(start.green(), end.green()), part(start.blue(), end.blue()));
}

int RowIndent(int y, const TCanvasRect &rect)
{
    const int fromTop = y - rect.Top;
    const int fromBottom = rect.Bottom - y;
    // With Top 0 and Bottom 10 the indents by row are 4, 2, 1, 1, 0, 0, 0, 1, 1, 2, 4.
    if (fromTop == 0 || fromBottom == 0)
        return 4;
    if (fromTop == 1 || fromBottom == 1)
        return 2;
    if (fromTop == 2 || fromTop == 3 || fromBottom == 2 || fromBottom == 3)
        return 1;
    return 0;
}

// One line per position from `first` to `last` inclusive, its colour stepped from start to
// end; `lineAt` gives the line's rectangle (empty for nothing to draw).
template <typename LineAt>
void FillLines(QPainter &painter, int first, int last, const QColor &start, const QColor &end, LineAt lineAt)
{
    // span must not be 0, and the callers return early when the ends meet; both ends are drawn.
    const int span = last - first;
    const int step = span > 0 ? 1 : -1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int at = first;; at += step) {
        const QRect line = lineAt(at);
        if (!line.isEmpty())
            painter.fillRect(line, StepColor(start, end, at - first, span));
        if (at == last)
            break;
    }
    painter.restore();
}

} // namespace

QColor ColorFromWinRGB(quint32 value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

quint32 WinRGBFromColor(const QColor &color)
{
    return quint32(color.red()) | (quint32(color.green()) << 8) | (quint32(color.blue()) << 16);
}

QColor TemperatureColor(int temperature, int threshold)
{
    if (temperature < 1)
        return QColor(255, 255, 255);
    // d runs from 0 to 50: up to 25, red climbs to 250 at full green, then green falls to 10 at
    // full red. Threshold 50 and temperature 40 give d = 30, colour (255, 210, 0).
    const int d = std::clamp(temperature + 60 - threshold, 20, 70) - 20;
    if (d <= 25)
        return QColor(d * 10, 255, 0);
    return QColor(255, (51 - d) * 10, 0);
}

QColor AdjustColor(const QColor &color, int redStep, int greenStep, int blueStep)
{
    return QColor(std::clamp(color.red() + redStep, 0, 255), std::clamp(color.green() + greenStep, 0, 255),
                  std::clamp(color.blue() + blueStep, 0, 255));
}

void GradientFillVertical(QPainter &painter, const TCanvasRect &rect, const QColor &start, const QColor &end)
{
    if (rect.Left == rect.Right)
        return;
    const int top = std::min(rect.Top, rect.Bottom);
    // Columns run from Left to Right inclusive, rows from top to top+height-1; a zero height gives
    // empty rectangles, so nothing is drawn.
    const int height = std::abs(rect.Bottom - rect.Top);
    FillLines(painter, rect.Left, rect.Right, start, end, [&](int x) {
        return QRect(QPoint(x, top), QSize(height > 0 ? 1 : 0, height));
    });
}

void GradientFillHorizontal(QPainter &painter, const TCanvasRect &rect, const QColor &start, bool rounded,
                            const QColor &end)
{
    if (rect.Top == rect.Bottom)
        return;
    FillLines(painter, rect.Top, rect.Bottom, start, end, [&](int y) {
        const int indent = rounded ? RowIndent(y, rect) : 0;
        // Clamped at 0, so a rectangle narrower than both indents gives an empty, skipped line.
        return QRect(QPoint(rect.Left + indent, y), QSize(std::max(0, rect.Right - rect.Left - 2 * indent), 1));
    });
}

void GradientFillVertical(QImage &image, const TCanvasRect &rect, const QColor &start, const QColor &end)
{
    QPainter painter(&image);
    GradientFillVertical(painter, rect, start, end);
}

void GradientFillHorizontal(QImage &image, const TCanvasRect &rect, const QColor &start, bool rounded,
                            const QColor &end)
{
    QPainter painter(&image);
    GradientFillHorizontal(painter, rect, start, rounded, end);
}

} // namespace kvl
