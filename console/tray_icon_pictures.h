#pragma once
// Pictures drawn in code: the number icons of the notification area and the four
// dashboard lights; and the notification area of the main window over QSystemTrayIcon.
#include "core/server/tray_number_icons.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <array>
#include <functional>

class QSystemTrayIcon;

namespace kvl {

inline constexpr int TrayIconSize = 16;
// The sizes drawn for a number icon.
inline constexpr int TrayIconSizes[] = {16, 22};
// The colour of the rounded lower corners, which is the picture's transparent colour.
inline constexpr quint32 TrayIconTransparent = 0xFFFEFE;

// The number icon of size x size pixels: the number above its unit with a clear row
// between them (or the text alone without a blank), each as large as fits, on the
// background, lower corners rounded off.
QImage CreateImageForIcon(const QString &text, quint32 background, quint32 textColor, int size = TrayIconSize);

// Dashboard light 0 empty, 1 green, 2 yellow, 3 red: a traffic light of 129 x 329.
inline constexpr int DashboardPictureWidth = 129;
inline constexpr int DashboardPictureHeight = 329;
QPixmap DashboardLightPicture(int image);

// The three icons of the main window: status (1), temperature (2), health (3). A call
// fails when the desktop has no notification area.
class TQtTrayArea : public ITrayIconArea {
public:
    using TIcons = std::array<QSystemTrayIcon *, 3>;
    TQtTrayArea(std::function<TIcons()> icons, std::function<QIcon()> statusIcon);

    bool AddIcon(int id, const TTrayIconPicture &picture, const QString &tip) override;
    bool ModifyIcon(int id, const TTrayIconPicture &picture, const QString &tip) override;
    bool DeleteIcon(int id) override;
    int LastError() const override { return m_lastError; }

private:
    QSystemTrayIcon *Icon(int id) const;
    bool Set(int id, const TTrayIconPicture &picture, const QString &tip, bool show);

    std::function<TIcons()> m_icons;
    std::function<QIcon()> m_statusIcon;
    int m_lastError = 0;
};

} // namespace kvl
