#pragma once
// Alert channels that only record what they were handed, in order.
#include "core/alerts/alert_delivery.h"

#include <QString>
#include <QStringList>

namespace kvl::test {

class TRecordingAlertDelivery : public IAlertDelivery {
public:
    void ShowBalloon(const QString &title, const QString &text, int timeoutSeconds, TAlertIcon icon) override;
    void StartAlertSound(bool repeat) override;
    void ShowPopup(const QString &title, const QString &text, bool critical, const QString &timeText) override;
    void SendNetworkMessage(const QString &recipients, const QString &text) override;
    void QueueMail(const QString &alertText) override;

    // One entry per call: the channel, then its arguments, joined by " | ".
    QStringList Calls;
    // Calls of one channel ("balloon", "sound", "popup", "netsend", "mail").
    QStringList Of(const QString &channel) const;
};

} // namespace kvl::test
