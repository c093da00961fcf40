#include "console/tray_icon_pictures.h"

#include "foundation/widgets/drawing.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cmath>

namespace kvl {

namespace {

// The code the notification area gives when it is missing.
constexpr int kNoNotificationArea = 1168;

QFont PixelFont(const char *family, int pixels)
{
    QFont font{QString::fromLatin1(family)};
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setWeight(QFont::Normal);
    // Whole pixels: at 16 pixels a smoothed edge greys a digit away.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// Halves to even, as the drawing rule asks.
int CentredLeft(int room, int width) { return int(std::nearbyint((room - width) / 2.0)); }

constexpr QPoint kCorner[] = {{0, 12}, {0, 13}, {0, 14}, {1, 14}, {0, 15}, {1, 15}, {2, 15}, {3, 15}};

// The text drawn alone and cut to the pixels it inks: what the glyphs really cover, in
// whatever face stands in for the one asked for.
QImage InkOf(const QString &text, const QFont &font, const QColor &color)
{
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 4, metrics.height() + 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(2, 2 + metrics.ascent(), text);
    }
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return right < 0 ? QImage() : image.copy(left, top, right - left + 1, bottom - top + 1);
}

// The largest rendering of the text, from `pixels` down, whose ink fits the room: three
// digits come out smaller than two rather than cut or run together.
QImage FittedInk(const QString &text, const char *family, int pixels, QSize room, const QColor &color)
{
    constexpr int kSmallest = 5;
    QImage ink;
    for (int size = pixels; size >= kSmallest; --size) {
        ink = InkOf(text, PixelFont(family, size), color);
        if (ink.width() <= room.width() && ink.height() <= room.height())
            break;
    }
    return ink;
}

} // namespace

QImage CreateImageForIcon(const QString &text, quint32 background, quint32 textColor, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(ColorFromWinRGB(background));
    {
        QPainter painter(&image);
        const QColor color = ColorFromWinRGB(textColor);
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        const QString number = blank < 0 ? text : text.left(blank);
        const QString unit = blank < 0 ? QString() : text.mid(blank + 1);
        if (!unit.isEmpty()) {
            // The number in the upper nine sixteenths, the unit below it after at least one
            // clear row, kept off the rounded corners.
            const int numberRows = size * 9 / 16;
            const int unitTop = numberRows + std::max(1, size / 16);
            const int corner = size / 8;
            const QImage digits = FittedInk(number, "Tahoma", size, QSize(size, numberRows), color);
            const QImage sign = FittedInk(unit, "Arial", size * 3 / 4, QSize(size - 2 * corner, size - unitTop), color);
            painter.drawImage(CentredLeft(size, digits.width()), numberRows - digits.height(), digits);
            painter.drawImage(CentredLeft(size, sign.width()), unitTop, sign);
        } else {
            const QImage digits = FittedInk(number, "Tahoma", size, QSize(size, size - 2), color);
            painter.drawImage(CentredLeft(size, digits.width()), (size - 1 - digits.height()) / 2, digits);
        }
    }
    // Rounded lower corners in the transparent colour, which then becomes transparent.
    const QColor transparentColor = ColorFromWinRGB(TrayIconTransparent);
    const auto scaled = [size](int at) { return at * size / TrayIconSize; };
    for (const QPoint &p : kCorner)
        for (int y = scaled(p.y()); y < scaled(p.y() + 1); ++y)
            for (int x = scaled(p.x()); x < scaled(p.x() + 1); ++x) {
                image.setPixelColor(x, y, transparentColor);
                image.setPixelColor(size - 1 - x, y, transparentColor);
            }
    const QRgb transparent = transparentColor.rgb();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (image.pixel(x, y) == transparent)
                image.setPixel(x, y, qRgba(0, 0, 0, 0));
    return image;
}

QPixmap DashboardLightPicture(int image)
{
    QPixmap picture(DashboardPictureWidth, DashboardPictureHeight);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF housing(14, 4, DashboardPictureWidth - 28, DashboardPictureHeight - 8);
    painter.setPen(QPen(QColor(40, 40, 40), 2));
    painter.setBrush(QColor(64, 64, 64));
    painter.drawRoundedRect(housing, 18, 18);
    // Top red, middle yellow, bottom green; the lit lamp is the state's.
    const QColor lit[] = {QColor(230, 30, 30), QColor(250, 200, 20), QColor(40, 200, 60)};
    const int states[] = {3, 2, 1};
    const int diameter = 80;
    for (int lamp = 0; lamp < 3; ++lamp) {
        const QRectF circle((DashboardPictureWidth - diameter) / 2.0, 20 + lamp * 100, diameter, diameter);
        painter.setPen(QPen(QColor(20, 20, 20), 2));
        painter.setBrush(states[lamp] == image ? lit[lamp] : QColor(90, 90, 90));
        painter.drawEllipse(circle);
    }
    return picture;
}

TQtTrayArea::TQtTrayArea(std::function<TIcons()> icons, std::function<QIcon()> statusIcon)
    : m_icons(std::move(icons))
    , m_statusIcon(std::move(statusIcon))
{
}

QSystemTrayIcon *TQtTrayArea::Icon(int id) const
{
    const TIcons icons = m_icons();
    return id >= 1 && id <= 3 ? icons[size_t(id - 1)] : nullptr;
}

bool TQtTrayArea::Set(int id, const TTrayIconPicture &picture, const QString &tip, bool show)
{
    QSystemTrayIcon *icon = Icon(id);
    if (!icon || !QSystemTrayIcon::isSystemTrayAvailable()) {
        m_lastError = kNoNotificationArea;
        return false;
    }
    if (picture.Image < 0) {
        icon->setIcon(m_statusIcon());
    } else {
        // Drawn for each size a notification area commonly shows, not scaled from 16 pixels.
        QIcon number;
        for (const int size : TrayIconSizes)
            number.addPixmap(
                QPixmap::fromImage(CreateImageForIcon(picture.Text, picture.Background, picture.TextColor, size)));
        icon->setIcon(number);
    }
    QString lines = tip;
    icon->setToolTip(lines.replace(QLatin1Char('\r'), QLatin1Char('\n')));
    if (show)
        icon->show();
    m_lastError = 0;
    return true;
}

bool TQtTrayArea::AddIcon(int id, const TTrayIconPicture &picture, const QString &tip)
{
    return Set(id, picture, tip, true);
}

bool TQtTrayArea::ModifyIcon(int id, const TTrayIconPicture &picture, const QString &tip)
{
    return Set(id, picture, tip, false);
}

bool TQtTrayArea::DeleteIcon(int id)
{
    QSystemTrayIcon *icon = Icon(id);
    if (!icon) {
        m_lastError = kNoNotificationArea;
        return false;
    }
    icon->hide();
    m_lastError = 0;
    return true;
}

} // namespace kvl
