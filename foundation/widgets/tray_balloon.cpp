/*
 * Turns stored balloon settings into a QSystemTrayIcon message: MakeBalloon cuts the title and
 * text and converts the timeout, and ShowTrayBalloon maps the icon kind and shows the balloon
 * unless there is no tray icon or service mode is on.
 */
#include "foundation/widgets/tray_balloon.h"

#include "foundation/platform/service_mode.h"

#include <QSystemTrayIcon>

namespace kvl {

namespace {

QSystemTrayIcon::MessageIcon TrayIconKind(TBalloonIcon icon)
{
    switch (icon) {
    case TBalloonIcon::Info:
        return QSystemTrayIcon::Information;
    case TBalloonIcon::Warning:
        return QSystemTrayIcon::Warning;
    case TBalloonIcon::Error:
        return QSystemTrayIcon::Critical;
    case TBalloonIcon::None:
    case TBalloonIcon::User:
        break;
    }
    // None gives NoIcon here, as does User, which ShowTrayBalloon never passes to this mapping.
    return QSystemTrayIcon::NoIcon;
}

} // namespace

TBalloon MakeBalloon(const QString &title, const QString &text, int timeoutSeconds, TBalloonIcon icon)
{
    // A negative timeout becomes 0, and 10 seconds gives 10000 ms; a 70-character title keeps its
    // first 63, while shorter strings stay whole.
    return {title.left(kMaxBalloonTitle), text.left(kMaxBalloonText), qMax(0, timeoutSeconds) * 1000, icon};
}

bool ShowTrayBalloon(QSystemTrayIcon *trayIcon, const QString &title, const QString &text, int timeoutSeconds,
                     TBalloonIcon icon)
{
    if (!trayIcon || IsServiceMode())
        return false;
    const TBalloon balloon = MakeBalloon(title, text, timeoutSeconds, icon);
    if (balloon.Icon == TBalloonIcon::User)
        trayIcon->showMessage(balloon.Title, balloon.Text, trayIcon->icon(), balloon.TimeoutMs);
    else
        trayIcon->showMessage(balloon.Title, balloon.Text, TrayIconKind(balloon.Icon), balloon.TimeoutMs);
    return true;
}

} // namespace kvl
