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
    bool WantsEvent(int code) const override { return (WantedKinds >> code) & 1; }
    void DeliverEvent(const TAlertEvent &event) override { Events.append(event); }

    // The event kinds the whole-event channels take (bit n for code n), and what they got.
    quint32 WantedKinds = 0;
    QList<TAlertEvent> Events;

    // One entry per call: the channel, then its arguments, joined by " | ".
    QStringList Calls;
    // Calls of one channel ("balloon", "sound", "popup", "netsend", "mail").
    QStringList Of(const QString &channel) const;
};

} // namespace kvl::test
