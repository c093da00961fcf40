#pragma once
// The balloon shown over the program's tray icon.
#include <QString>

class QSystemTrayIcon;

namespace kvl {

// Balloon icon kinds, numbered as the callers store them.
enum class TBalloonIcon { None = 0, Info = 1, Warning = 2, Error = 3, User = 4 };

inline constexpr int kMaxBalloonTitle = 63;
inline constexpr int kMaxBalloonText = 255;

// What a balloon shows, with title and text cut to their limits.
struct TBalloon {
    QString Title;
    QString Text;
    int TimeoutMs = 0;
    TBalloonIcon Icon = TBalloonIcon::None;
};

TBalloon MakeBalloon(const QString &title, const QString &text, int timeoutSeconds, TBalloonIcon icon);

// Shows the balloon on the icon, replacing one that is showing. The service has no
// desktop, so in service mode nothing is shown. False when nothing was shown.
bool ShowTrayBalloon(QSystemTrayIcon *trayIcon, const QString &title, const QString &text, int timeoutSeconds,
                     TBalloonIcon icon);

} // namespace kvl
