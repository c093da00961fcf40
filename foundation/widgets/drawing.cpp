#include "foundation/widgets/drawing.h"

#include <algorithm>
#include <cmath>

namespace kvl {

namespace {

// Half-way values round to the even neighbour, as the stored pictures were drawn.
int RoundEven(double value)
{
    return int(std::nearbyint(value));
}

QColor StepColor(const QColor &start, const QColor &end, int index, int span)
{
    const auto part = [&](int from, int to) { return RoundEven(from + double(to - from) * index / span); };
    return QColor(part(start.red(), end.red()), part(start.green(), end.green()), part(start.blue(), end.blue()));
}

int RowIndent(int y, const TCanvasRect &rect)
{
    const int fromTop = y - rect.Top;
    const int fromBottom = rect.Bottom - y;
    if (fromTop == 0 || fromBottom == 0)
        return 4;
    if (fromTop == 1 || fromBottom == 1)
        return 2;
    if (fromTop == 2 || fromTop == 3 || fromBottom == 2 || fromBottom == 3)
        return 1;
    return 0;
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
    const int span = rect.Right - rect.Left;
    const int step = span > 0 ? 1 : -1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int x = rect.Left;; x += step) {
        const QColor color = StepColor(start, end, x - rect.Left, span);
        if (rect.Bottom != rect.Top)
            painter.fillRect(QRect(QPoint(x, std::min(rect.Top, rect.Bottom)), QSize(1, std::abs(rect.Bottom - rect.Top))), color);
        if (x == rect.Right)
            break;
    }
    painter.restore();
}

void GradientFillHorizontal(QPainter &painter, const TCanvasRect &rect, const QColor &start, bool rounded,
                            const QColor &end)
{
    if (rect.Top == rect.Bottom)
        return;
    const int span = rect.Bottom - rect.Top;
    const int step = span > 0 ? 1 : -1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int y = rect.Top;; y += step) {
        const QColor color = StepColor(start, end, y - rect.Top, span);
        const int indent = rounded ? RowIndent(y, rect) : 0;
        const int from = rect.Left + indent;
        const int to = rect.Right - indent;
        if (to > from)
            painter.fillRect(QRect(QPoint(from, y), QSize(to - from, 1)), color);
        if (y == rect.Bottom)
            break;
    }
    painter.restore();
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
