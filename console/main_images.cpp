/*
 * Draws every picture of the TMainImage set as a 16 by 16 icon at run time and keeps each one once
 * drawn. MainImage looks an index up in a hash that lives for the whole process. On the first
 * request for an index it calls Make, which picks a drawing lambda by index and passes it to
 * Drawn. Drawn supplies a transparent, antialiased pixmap, runs the lambda on it and wraps the
 * pixmap in a QIcon. An index with no case gives a null QIcon, which is cached like any other
 * result.
 */
#include "console/main_images.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kvl {

namespace {

// Edge of every pixmap in pixels; all the coordinates in Make assume this 16 by 16 area.
constexpr int kSize = 16;

template <typename Draw>
QIcon Drawn(Draw draw)
{
    QPixmap pixmap(kSize, kSize);
    // A new QPixmap has undefined contents, so it is cleared to transparent first; any pixel the
    // lambda leaves untouched then stays see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // With antialiasing on, a 1-pixel stroke at a half-pixel coordinate such as 1.5 lies on the
    // pixel centres and covers one crisp row, which is why most shapes below start at .5.
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return QIcon(pixmap);
}

QIcon Make(int index)
{
    switch (index) {
    // Done and Finished share the tick shape; the lambda captures index only to pick green for
    // Done or blue for Finished.
    case ImageDone:
    case ImageFinished:
        return Drawn([index](QPainter &p) {
            p.setPen(QPen(index == ImageDone ? QColor(0x20, 0x90, 0x30) : QColor(0x20, 0x60, 0xC0), 2.5));
            // The tick runs from the left down to the lower middle and then up to the top right.
            p.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
        });
    case ImageFailed:
        return Drawn([](QPainter &p) {
            p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 2.5));
            p.drawLine(QPointF(4, 4), QPointF(12, 12));
            p.drawLine(QPointF(12, 4), QPointF(4, 12));
        });
    case ImageWarning:
        return Drawn([](QPainter &p) {
            // A triangle with its apex at the top centre and its base near the bottom edge,
            // outlined dark and filled yellow, with a black exclamation stroke and dot drawn over
            // it.
            QPainterPath path;
            path.moveTo(8, 1.5);
            path.lineTo(15, 14.5);
            path.lineTo(1, 14.5);
            path.closeSubpath();
            p.setPen(QColor(0x80, 0x60, 0x00));
            p.setBrush(QColor(0xF8, 0xC8, 0x20));
            p.drawPath(path);
            p.setPen(QPen(Qt::black, 1.5));
            p.drawLine(QPointF(8, 6), QPointF(8, 10));
            p.drawPoint(QPointF(8, 12.5));
        });
    case ImageRunning:
        return Drawn([](QPainter &p) {
            p.setPen(QColor(0x30, 0x30, 0x30));
            p.setBrush(QColor(0x60, 0xB0, 0xF0));
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            p.setPen(QPen(Qt::white, 1.5));
            // Two hands from the centre of the disc: one straight up and one towards the lower
            // right.
            p.drawLine(QPointF(8, 8), QPointF(8, 4));
            p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
        });
    case ImageHost:
        return Drawn([](QPainter &p) {
            // A screen on its stand.
            p.setPen(QColor(0x30, 0x30, 0x40));
            p.setBrush(QColor(0x50, 0x90, 0xD8));
            p.drawRoundedRect(QRectF(1.5, 2.5, 13, 9), 1, 1);
            p.setBrush(QColor(0x80, 0x80, 0x88));
            p.drawRect(QRectF(6.5, 11.5, 3, 2));
            p.drawRect(QRectF(3.5, 13.5, 9, 1.5));
        });
    case ImageThresholds:
        return Drawn([](QPainter &p) {
            // A thermometer beside two limit marks.
            p.setPen(QColor(0x40, 0x40, 0x40));
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(5.5, 1.5, 4, 10), 2, 2);
            // The red bulb is drawn over the bottom of the white tube; the pen-less column after
            // it fills the tube red without drawing a second outline.
            p.setBrush(QColor(0xD0, 0x20, 0x20));
            p.drawEllipse(QRectF(4.5, 9.5, 6, 6));
            p.setPen(Qt::NoPen);
            p.drawRect(QRectF(6.5, 5, 2, 6));
            // The amber mark at y 7 sits below the red mark at y 4, so the warning limit shows
            // lower than the critical one.
            p.setPen(QPen(QColor(0xE0, 0xA0, 0x00), 1.5));
            p.drawLine(QPointF(11, 7), QPointF(15, 7));
            p.setPen(QPen(QColor(0xD0, 0x20, 0x20), 1.5));
            p.drawLine(QPointF(11, 4), QPointF(15, 4));
        });
    case ImageEventLog:
        return Drawn([](QPainter &p) {
            // A page of lines.
            p.setPen(QColor(0x50, 0x50, 0x50));
            p.setBrush(QColor(0xFF, 0xFF, 0xF0));
            p.drawRect(QRectF(2.5, 1.5, 11, 13));
            p.setPen(QPen(QColor(0x40, 0x60, 0xA0), 1));
            for (const double y : {4.5, 7.0, 9.5, 12.0})
                p.drawLine(QPointF(4.5, y), QPointF(11.5, y));
        });
    case ImageMail:
        return Drawn([](QPainter &p) {
            // An envelope.
            p.setPen(QColor(0x60, 0x50, 0x30));
            p.setBrush(QColor(0xF8, 0xE8, 0xB0));
            p.drawRect(QRectF(1.5, 3.5, 13, 9));
            // The flap goes from both top corners down to a point in the middle of the envelope.
            p.drawPolyline(QPolygonF({QPointF(1.5, 3.5), QPointF(8, 9), QPointF(14.5, 3.5)}));
        });
    case ImageCritical:
        return Drawn([](QPainter &p) {
            // A red disc with an exclamation mark.
            p.setPen(QColor(0x80, 0x10, 0x10));
            p.setBrush(QColor(0xE0, 0x30, 0x30));
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            p.setPen(QPen(Qt::white, 2));
            p.drawLine(QPointF(8, 4.5), QPointF(8, 9));
            p.drawPoint(QPointF(8, 11.5));
        });
    case ImageDisk:
        return Drawn([](QPainter &p) {
            // A hard disk: its case, the platter, the head.
            p.setPen(QColor(0x40, 0x40, 0x48));
            p.setBrush(QColor(0xB8, 0xBC, 0xC4));
            p.drawRoundedRect(QRectF(2.5, 1.5, 11, 13), 1.5, 1.5);
            p.setBrush(QColor(0xE8, 0xEC, 0xF0));
            p.drawEllipse(QRectF(4, 3, 8, 8));
            p.setBrush(QColor(0x40, 0x40, 0x48));
            p.drawEllipse(QRectF(7, 6, 2, 2));
            p.setPen(QPen(QColor(0x20, 0x90, 0x30), 1.5));
            p.drawLine(QPointF(5, 12.5), QPointF(7, 12.5));
        });
    case ImageTrayIcon:
        return Drawn([](QPainter &p) {
            // The notification area: a bar with a number icon on it.
            p.setPen(QColor(0x30, 0x30, 0x30));
            p.setBrush(QColor(0x40, 0x48, 0x58));
            p.drawRect(QRectF(0.5, 9.5, 15, 5));
            p.setBrush(QColor(0x20, 0xA0, 0x40));
            p.drawRect(QRectF(8.5, 2.5, 6, 7));
            p.setPen(QPen(Qt::white, 1));
            p.drawLine(QPointF(11.5, 4), QPointF(11.5, 8));
        });
    case ImageDatabase:
        return Drawn([](QPainter &p) {
            // A cylinder of records.
            p.setPen(QColor(0x30, 0x40, 0x60));
            p.setBrush(QColor(0x90, 0xB0, 0xE0));
            p.drawRect(QRectF(2.5, 4, 11, 9));
            // The bottom ellipse gives the rounded base; the pen-less rectangle after it paints
            // over that ellipse's upper arc inside the body, so only the lower curve stays
            // visible.
            p.drawEllipse(QRectF(2.5, 10, 11, 4.5));
            p.setPen(Qt::NoPen);
            p.drawRect(QRectF(3, 9, 10, 3));
            p.setPen(QColor(0x30, 0x40, 0x60));
            p.setBrush(QColor(0xC0, 0xD8, 0xF8));
            // The top ellipse is drawn last, in a lighter fill, so that it caps the body.
            p.drawEllipse(QRectF(2.5, 1.5, 11, 4.5));
        });
    default:
        // Any index without a case, known or not, yields a null icon.
        return QIcon();
    }
}

} // namespace

QIcon MainImage(int index)
{
    // Function-local static: each index is drawn once, and every later call copies the cached
    // icon.
    static QHash<int, QIcon> cache;
    auto it = cache.find(index);
    if (it == cache.end())
        it = cache.insert(index, Make(index));
    return *it;
}

} // namespace kvl
