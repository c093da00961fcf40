#pragma once
// The alert channels of the running server: the alert decision's hand-over wired to the
// tray balloon, the alert sound, the pop-up window, network messages and the mail queue.
// What has no place in the current mode (the service has no desktop) is left unset and
// that channel only logs.
#include "core/alerts/alert_delivery.h"

#include <functional>

namespace kvl {

class TAlertSound;
class TMailQueue;
class TWebhookQueue;
class TAlertProgram;
struct TAlertHookSettings;
class IBalloonNotifier;

// The pop-up window of the console implements this.
class IAlertPopup {
public:
    virtual ~IAlertPopup() = default;
    virtual void AddAlert(const QString &title, const QString &text, bool critical, const QString &timeText) = 0;
};

class TAlertChannels : public IAlertDelivery {
public:
    // Sends a network message; returns 0 on success (the routine of the network module by
    // default, replaceable for tests).
    using TNetSend = std::function<int(const QString &recipients, const QString &text)>;

    TAlertChannels(TMailQueue &mailQueue, TAlertSound &sound);

    void SetBalloonNotifier(IBalloonNotifier *notifier) { m_balloons = notifier; }
    void SetPopup(IAlertPopup *popup) { m_popup = popup; }
    void SetNetSend(TNetSend send) { m_netSend = std::move(send); }
    // The webhooks and the alert program, with the settings that say which kinds they take.
    void SetEventHooks(const TAlertHookSettings *settings, TWebhookQueue *webhooks, TAlertProgram *program)
    {
        m_hookSettings = settings;
        m_webhooks = webhooks;
        m_program = program;
    }

    void ShowBalloon(const QString &title, const QString &text, int timeoutSeconds, TAlertIcon icon) override;
    void StartAlertSound(bool repeat) override;
    void ShowPopup(const QString &title, const QString &text, bool critical, const QString &timeText) override;
    void SendNetworkMessage(const QString &recipients, const QString &text) override;
    void QueueMail(const QString &alertText) override;
    bool WantsEvent(int code) const override;
    void DeliverEvent(const TAlertEvent &event) override;

private:
    TMailQueue &m_mailQueue;
    TAlertSound &m_sound;
    IBalloonNotifier *m_balloons = nullptr;
    IAlertPopup *m_popup = nullptr;
    TNetSend m_netSend;
    const TAlertHookSettings *m_hookSettings = nullptr;
    TWebhookQueue *m_webhooks = nullptr;
    TAlertProgram *m_program = nullptr;
    // Why the default sender's last message did not go, in words.
    QString m_netReason;
};

} // namespace kvl
