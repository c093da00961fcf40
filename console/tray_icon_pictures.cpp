#include "console/tray_icon_pictures.h"

#include "foundation/widgets/drawing.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QSystemTrayIcon>
#include <cmath>

namespace kvl {

namespace {

// The code the notification area gives when it is missing.
constexpr int kNoNotificationArea = 1168;

QFont PixelFont(const char *family, int pixels)
{
    QFont font{QString::fromLatin1(family)};
    font.setPixelSize(pixels);
    font.setWeight(QFont::Normal);
    return font;
}

// Halves to even, as the drawing rule asks.
int CentredLeft(int width) { return int(std::nearbyint((TrayIconSize - width) / 2.0)); }

constexpr QPoint kCorner[] = {{0, 12}, {0, 13}, {0, 14}, {1, 14}, {0, 15}, {1, 15}, {2, 15}, {3, 15}};

} // namespace

QImage CreateImageForIcon(const QString &text, quint32 background, quint32 textColor)
{
    QImage image(TrayIconSize, TrayIconSize, QImage::Format_ARGB32);
    image.fill(ColorFromWinRGB(background));
    {
        QPainter painter(&image);
        painter.setPen(ColorFromWinRGB(textColor));
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        const QString number = blank < 0 ? text : text.left(blank);
        const QString unit = blank < 0 ? QString() : text.mid(blank + 1);
        const QFont big = PixelFont("Tahoma", 12);
        painter.setFont(big);
        const QFontMetrics bigMetrics(big);
        if (!unit.isEmpty()) {
            painter.drawText(CentredLeft(bigMetrics.horizontalAdvance(number)), -2 + bigMetrics.ascent(), number);
            const QFont small = PixelFont("Arial", 8);
            painter.setFont(small);
            const QFontMetrics smallMetrics(small);
            painter.drawText(CentredLeft(smallMetrics.horizontalAdvance(unit)), 9 + smallMetrics.ascent(), unit);
        } else {
            const int top = (15 - bigMetrics.height()) / 2;
            painter.drawText(CentredLeft(bigMetrics.horizontalAdvance(number)), top + bigMetrics.ascent(), number);
        }
    }
    // Rounded lower corners in the transparent colour, which then becomes transparent.
    for (const QPoint &p : kCorner) {
        image.setPixelColor(p, ColorFromWinRGB(TrayIconTransparent));
        image.setPixelColor(TrayIconSize - 1 - p.x(), p.y(), ColorFromWinRGB(TrayIconTransparent));
    }
    const QRgb transparent = ColorFromWinRGB(TrayIconTransparent).rgb();
    for (int y = 0; y < TrayIconSize; ++y)
        for (int x = 0; x < TrayIconSize; ++x)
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
    icon->setIcon(picture.Image < 0 ? m_statusIcon()
                                    : QIcon(QPixmap::fromImage(
                                          CreateImageForIcon(picture.Text, picture.Background, picture.TextColor))));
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
