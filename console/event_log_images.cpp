/*
 * Draws the small pictures that the log pages need beyond the drive list's own, and hands out
 * every picture by index from a cache that fills on first use. Make paints each of the eight event
 * indexes with QPainter onto a transparent square of the drive-list picture size. Any other index
 * falls through to DriveListImage, so one index shows the same picture in both lists.
 * EventLogImage draws an index only the first time it is asked for and returns the stored pixmap
 * after that.
 */
#include "console/event_log_images.h"

#include "console/drive_list_images.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace kvl {

namespace {

// Runs the drawing function on a fresh transparent, antialiased square pixmap of
// DriveListImageSize on each side.
template <typename Draw>
QPixmap Drawn(Draw draw)
{
    QPixmap pixmap(DriveListImageSize, DriveListImageSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return pixmap;
}

// A screen with a mark: hosts coming and going.
QPixmap Host(const QColor &mark)
{
    return Drawn([&](QPainter &p) {
        p.setPen(QColor(0x40, 0x40, 0x40));
        p.setBrush(QColor(0xE0, 0xE8, 0xF0));
        p.drawRect(QRectF(1.5, 2.5, 11, 8));
        p.drawLine(QPointF(7, 10.5), QPointF(7, 13.5));
        p.drawLine(QPointF(4, 13.5), QPointF(10, 13.5));
        p.setPen(Qt::NoPen);
        p.setBrush(mark);
        p.drawEllipse(QRectF(9.5, 8.5, 6, 6));
    });
}

// A plus or minus sign over a disk: drives added and removed.
QPixmap DriveChange(bool added)
{
    return Drawn([added](QPainter &p) {
        // Starts from the drive list's picture 10 and strokes the sign across its top-right
        // corner: the horizontal stroke alone is the minus, and added also draws the vertical
        // stroke that makes it a plus.
        p.drawPixmap(0, 0, DriveListImage(10));
        p.setPen(QPen(added ? QColor(0x20, 0x90, 0x30) : QColor(0xD0, 0x20, 0x20), 2));
        p.drawLine(QPointF(9, 3), QPointF(15, 3));
        if (added)
            p.drawLine(QPointF(12, 0), QPointF(12, 6));
    });
}

QPixmap Make(int index)
{
    switch (index) {
    case ImageHostOnlineEvent:
        return Host(QColor(0x30, 0xC0, 0x40));
    case ImageHostOfflineEvent:
        return Host(QColor(0x90, 0x90, 0x90));
    case ImageDriveAddedEvent:
        return DriveChange(true);
    case ImageDriveRemovedEvent:
        return DriveChange(false);
    case ImageMonitoringStarted:
        return Drawn([](QPainter &p) {
            p.setPen(QColor(0x20, 0x70, 0x20));
            p.setBrush(QColor(0x40, 0xC0, 0x40));
            p.drawPolygon(QPolygonF({QPointF(4, 2.5), QPointF(13.5, 8), QPointF(4, 13.5)}));
        });
    case ImageMonitoringStopped:
        return Drawn([](QPainter &p) {
            p.setPen(QColor(0x70, 0x20, 0x20));
            p.setBrush(QColor(0xD0, 0x40, 0x40));
            p.drawRect(QRectF(3.5, 3.5, 9, 9));
        });
    case ImageSoundAlert:
        return Drawn([](QPainter &p) {
            p.setPen(QColor(0x30, 0x30, 0x30));
            p.setBrush(QColor(0xF8, 0xC8, 0x20));
            p.drawPolygon(QPolygonF({QPointF(2, 6), QPointF(5, 6), QPointF(9, 2.5), QPointF(9, 13.5),
                                     QPointF(5, 10), QPointF(2, 10)}));
            p.setBrush(Qt::NoBrush);
            // Qt arc angles are in sixteenths of a degree, so this draws a 120-degree arc from -60
            // to +60 degrees, centred on the right side.
            p.drawArc(QRectF(8, 4, 6, 8), -60 * 16, 120 * 16);
        });
    case ImageUnsentMail:
        return Drawn([](QPainter &p) {
            p.setPen(QColor(0x30, 0x30, 0x30));
            p.setBrush(QColor(0xF8, 0xF0, 0xC0));
            p.drawRect(QRectF(1.5, 3.5, 13, 9));
            p.drawPolyline(QPolygonF({QPointF(1.5, 3.5), QPointF(8, 9), QPointF(14.5, 3.5)}));
        });
    default:
        // Indexes with no picture of their own here take whatever the drive list draws for them,
        // including its result for unknown indexes.
        return DriveListImage(index);
    }
}

} // namespace

QPixmap EventLogImage(int index)
{
    // Lives for the whole program. Each index, known or not, is stored after its first lookup, so
    // Make runs at most once per index.
    static QHash<int, QPixmap> cache;
    auto it = cache.find(index);
    if (it == cache.end())
        it = cache.insert(index, Make(index));
    return *it;
}

} // namespace kvl
