/*
 * Paints the drive list's small pictures in code and keeps them in one list, built on first use
 * and shared after that. Each picture is a transparent square of DriveListImageSize pixels,
 * painted with antialiasing by one of a few shape helpers: a disk with a coloured light, a round
 * or square lamp, a trend arrow, a sort triangle and a question mark. MakeImages puts each picture
 * at its image index. DriveListImage looks one up by index and gives an empty pixmap for any index
 * outside the list.
 */
#include "console/drive_list_images.h"

#include "core/model/drive_cells.h"

#include <QPainter>
#include <QPainterPath>

namespace kvl {

namespace {

constexpr int S = DriveListImageSize;

QPixmap Blank()
{
    // The fill is transparent, so the row's background shows around the shape.
    QPixmap pixmap(S, S);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

template <typename Draw>
QPixmap Drawn(Draw draw)
{
    QPixmap pixmap = Blank();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return pixmap;
}

// A disk seen from the front: a box with a light in the colour of its condition.
QPixmap Disk(const QColor &light)
{
    // A grey rounded box for the disk, a slot on its left and a light in the given colour on its
    // right.
    return Drawn([&](QPainter &p) {
        p.setPen(QColor(0x50, 0x50, 0x50));
        p.setBrush(QColor(0xC8, 0xC8, 0xC8));
        p.drawRoundedRect(QRectF(1.5, 4.5, 13, 8), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.setBrush(light);
        p.drawEllipse(QRectF(10, 7, 3.5, 3.5));
        p.setBrush(QColor(0x80, 0x80, 0x80));
        p.drawRect(QRectF(3, 8, 5, 1.5));
    });
}

// A round light for the connection state.
QPixmap Lamp(const QColor &colour, bool pushed)
{
    return Drawn([&](QPainter &p) {
        p.setPen(QColor(0x40, 0x40, 0x40));
        p.setBrush(colour);
        // A pushed lamp is a rounded square with a white up arrow drawn over it; a plain lamp is a
        // circle.
        if (pushed)
            p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
        else
            p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        if (pushed) {
            p.setPen(QPen(Qt::white, 1.5));
            p.drawLine(QPointF(8, 11), QPointF(8, 5));
            p.drawLine(QPointF(5.5, 7.5), QPointF(8, 5));
            p.drawLine(QPointF(10.5, 7.5), QPointF(8, 5));
        }
    });
}

QPixmap Arrow(const QColor &colour, int direction) // -1 down, 0 level, +1 up
{
    return Drawn([&](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        QPainterPath path;
        // Level draws a right-pointing arrow, with a shaft from x 3 to 9 and a head reaching x 14.
        if (direction == 0) {
            path.moveTo(3, 6);
            path.lineTo(9, 6);
            path.lineTo(9, 3);
            path.lineTo(14, 8);
            path.lineTo(9, 13);
            path.lineTo(9, 10);
            path.lineTo(3, 10);
        } else {
            // Up puts the tip at y 2 and the shaft's end at y 14; down swaps them. The head's base
            // is at y 8 either way. Example: up gives a tip at (8, 2), a head from x 3 to 13 at y
            // 8, and a shaft from x 6 to 10 down to y 14.
            const double tip = direction > 0 ? 2 : 14, base = direction > 0 ? 8 : 8, end = direction > 0 ? 14 : 2;
            path.moveTo(8, tip);
            path.lineTo(13, base);
            path.lineTo(10, base);
            path.lineTo(10, end);
            path.lineTo(6, end);
            path.lineTo(6, base);
            path.lineTo(3, base);
        }
        path.closeSubpath();
        p.drawPath(path);
    });
}

QPixmap SortMark(bool ascending)
{
    return Drawn([&](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x60, 0x60, 0x60));
        QPainterPath path;
        // Ascending draws a triangle pointing up; descending draws one pointing down.
        if (ascending) {
            path.moveTo(8, 5);
            path.lineTo(12, 10);
            path.lineTo(4, 10);
        } else {
            path.moveTo(4, 6);
            path.lineTo(12, 6);
            path.lineTo(8, 11);
        }
        path.closeSubpath();
        p.drawPath(path);
    });
}

QPixmap Question()
{
    return Drawn([](QPainter &p) {
        p.setPen(QColor(0x70, 0x70, 0x70));
        QFont font = p.font();
        // A bold question mark, 12 pixels high, centred in the square.
        font.setPixelSize(12);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRect(0, 0, S, S), Qt::AlignCenter, QStringLiteral("?"));
    });
}

QList<QPixmap> MakeImages()
{
    // Every slot starts blank, so any index that gets no picture below stays transparent.
    QList<QPixmap> images(DriveListImageCount, Blank());
    const QColor green(0x2E, 0xB8, 0x2E), red(0xE0, 0x30, 0x30), yellow(0xF0, 0xC0, 0x20), grey(0x90, 0x90, 0x90);
    images[ImageTrendUnknown] = Question();
    images[ImageDiskCritical] = Disk(red);
    images[ImageTrendUp] = Arrow(QColor(0xD0, 0x50, 0x30), 1);
    images[ImageTrendDown] = Arrow(QColor(0x30, 0x70, 0xD0), -1);
    images[ImageTrendSame] = Arrow(grey, 0);
    images[ImageOnline] = Lamp(green, false);
    images[ImageSortAscending] = SortMark(true);
    images[ImageSortDescending] = SortMark(false);
    images[ImageDiskWarning] = Disk(yellow);
    images[ImageDiskGood] = Disk(green);
    images[ImageOffline] = Lamp(grey, false);
    images[ImageDiskHot] = Disk(QColor(0xFF, 0x70, 0x00));
    images[ImageDiskUnknown] = Disk(Qt::white);
    images[ImagePushedOnline] = Lamp(green, true);
    images[ImagePushedOffline] = Lamp(grey, true);
    return images;
}

} // namespace

const QList<QPixmap> &DriveListImages()
{
    // A function-local static is built once, on the first call, and C++ makes that first
    // initialisation thread-safe; later calls return the same list.
    static const QList<QPixmap> images = MakeImages();
    return images;
}

QPixmap DriveListImage(int index)
{
    const QList<QPixmap> &images = DriveListImages();
    // An index outside the list gives a null pixmap instead of reading past the end.
    return index >= 0 && index < images.size() ? images.at(index) : QPixmap();
}

} // namespace kvl
