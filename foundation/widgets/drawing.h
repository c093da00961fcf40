#pragma once
// Colour helpers of the console's pictures: Windows colour values, the temperature colour
// ramp, colour steps and gradient fills. Rectangles are given as the system stores them:
// left, top, right, bottom in pixels; a fill walks the columns or rows from the first to
// the last inclusive and draws each line up to, not including, its end point.
#include <QColor>
#include <QImage>
#include <QPainter>

namespace kvl {

struct TCanvasRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

// Windows colour values keep red in the low byte (0x00BBGGRR).
QColor ColorFromWinRGB(quint32 value);
quint32 WinRGBFromColor(const QColor &color);

// The colour of a temperature against its alert threshold: white below 1 degree; green
// from 40 degrees below the threshold through yellow (15 below) to red from 10 above.
QColor TemperatureColor(int temperature, int threshold);

// Each of red, green and blue plus its signed step, kept within 0..255.
QColor AdjustColor(const QColor &color, int redStep, int greenStep, int blueStep);

// Left-to-right gradient: one vertical line per column from Left to Right, its colour moved
// linearly from start to end. Nothing when Left equals Right.
void GradientFillVertical(QPainter &painter, const TCanvasRect &rect, const QColor &start, const QColor &end);
void GradientFillVertical(QImage &image, const TCanvasRect &rect, const QColor &start, const QColor &end);

// Top-to-bottom gradient: one horizontal line per row from Top to Bottom. With `rounded`
// the first and last rows are indented by 4 pixels at both ends, the second and next-to-
// last by 2, the third, fourth and the two rows before the next-to-last by 1, so the fill
// looks like a rounded box. Nothing when Top equals Bottom.
void GradientFillHorizontal(QPainter &painter, const TCanvasRect &rect, const QColor &start, bool rounded,
                            const QColor &end);
void GradientFillHorizontal(QImage &image, const TCanvasRect &rect, const QColor &start, bool rounded,
                            const QColor &end);

} // namespace kvl
