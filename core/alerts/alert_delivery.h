#pragma once
// The channels through which a raised alert reaches people. The alert decision builds
// every text; a channel only delivers what it is handed. Each channel handles and logs
// its own failures, so that one broken channel never keeps an alert from the others.
#include <QString>

#include "core/alerts/alert_event.h"

namespace kvl {

// Numbered like the tray balloon's icon kinds, so that the tray side maps them by value.
enum class TAlertIcon { Info = 1, Warning = 2, Error = 3 };

class IAlertDelivery {
public:
    virtual ~IAlertDelivery() = default;
    // Mask bit 1: a balloon on the tray icon that is visible.
    virtual void ShowBalloon(const QString &title, const QString &text, int timeoutSeconds, TAlertIcon icon) = 0;
    // Mask bit 2: plays the alert sound unless one is playing; with repeat it comes again
    // until the user acknowledges it.
    virtual void StartAlertSound(bool repeat) = 0;
    // Mask bit 4: one alert added to the pop-up window. timeText is the event's time as
    // the user's locale shows it.
    virtual void ShowPopup(const QString &title, const QString &text, bool critical, const QString &timeText) = 0;
    // Mask bit 8: the text to every comma-separated recipient, sent from this computer.
    virtual void SendNetworkMessage(const QString &recipients, const QString &text) = 0;
    // Mask bit 16: one line for the alert mail queue.
    virtual void QueueMail(const QString &alertText) = 0;
    // The channels that take whole events (webhooks, the alert program) choose their
    // event kinds themselves, apart from the alert masks.
    virtual bool WantsEvent(int code) const
    {
        Q_UNUSED(code);
        return false;
    }
    virtual void DeliverEvent(const TAlertEvent &event) { Q_UNUSED(event); }
};

} // namespace kvl
