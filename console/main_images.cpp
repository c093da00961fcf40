#include "console/main_images.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kvl {

namespace {

constexpr int kSize = 16;

template <typename Draw>
QIcon Drawn(Draw draw)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return QIcon(pixmap);
}

QIcon Make(int index)
{
    switch (index) {
    case ImageDone:
    case ImageFinished:
        return Drawn([index](QPainter &p) {
            p.setPen(QPen(index == ImageDone ? QColor(0x20, 0x90, 0x30) : QColor(0x20, 0x60, 0xC0), 2.5));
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
            p.drawLine(QPointF(8, 8), QPointF(8, 4));
            p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
        });
    default:
        return QIcon();
    }
}

} // namespace

QIcon MainImage(int index)
{
    static QHash<int, QIcon> cache;
    auto it = cache.find(index);
    if (it == cache.end())
        it = cache.insert(index, Make(index));
    return *it;
}

} // namespace kvl
