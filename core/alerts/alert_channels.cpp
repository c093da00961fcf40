/*
 * Carries out each delivery call by handing it to the object set for that channel, or by writing a
 * log line where a channel has nothing set or a send fails. The mail queue and the sound are
 * always present; balloons, pop-up, webhooks and the alert program are pointers that stay null
 * until set.
 */
#include "core/alerts/alert_channels.h"

#include "core/alerts/alert_sound.h"
#include "core/alerts/mail_queue.h"
#include "core/alerts/program_alert.h"
#include "core/alerts/webhook_queue.h"
#include "core/alerts/smtp_sender.h"
#include "foundation/log.h"
#include "foundation/network.h"

namespace kvl {

TAlertChannels::TAlertChannels(TMailQueue &mailQueue, TAlertSound &sound)
    : m_mailQueue(mailQueue), m_sound(sound),
      m_netSend([this](const QString &recipients, const QString &text) {
          // The default sender puts its failure reason into m_netReason, which SendNetworkMessage
          // clears before each call and reads after it.
          return NetSendToList(QString(), recipients, text, QString(), &m_netReason);
      })
{
}

void TAlertChannels::ShowBalloon(const QString &title, const QString &text, int timeoutSeconds, TAlertIcon icon)
{
    if (m_balloons)
        m_balloons->ShowBalloon(title, text, timeoutSeconds, static_cast<TBalloonKind>(static_cast<int>(icon)));
}

void TAlertChannels::StartAlertSound(bool repeat)
{
    if (repeat)
        m_sound.SetSoundRepeating(true);
    m_sound.PlaySoundAlert(false, false);
}

void TAlertChannels::ShowPopup(const QString &title, const QString &text, bool critical, const QString &timeText)
{
    if (m_popup)
        m_popup->AddAlert(title, text, critical, timeText);
    else
        WriteLog(QStringLiteral("Alert: ") + title + QStringLiteral(" - ") + text);
}

void TAlertChannels::SendNetworkMessage(const QString &recipients, const QString &text)
{
    m_netReason.clear();
    // With no sender set the status is -1 and is logged as a failure.
    const int status = m_netSend ? m_netSend(recipients, text) : -1;
    if (status == 0)
        return;
    // The reason says what the status number would only encode.
    const QString line = m_netReason.isEmpty()
        ? QStringLiteral("Network message to %1 failed with code %2").arg(recipients).arg(status)
        : QStringLiteral("Network message to %1 failed: %2")
              .arg(recipients, QString(m_netReason).replace(QLatin1Char('\n'), QLatin1String("; ")));
    WriteLog(line);
}

void TAlertChannels::QueueMail(const QString &alertText)
{
    m_mailQueue.AddMailQueue(alertText);
}

bool TAlertChannels::WantsEvent(int code) const
{
    // Without hook settings no event is wanted.
    return m_hookSettings && m_hookSettings->Wants(code);
}

void TAlertChannels::DeliverEvent(const TAlertEvent &event)
{
    if (m_webhooks)
        m_webhooks->Enqueue(event);
    if (m_program)
        m_program->Enqueue(event);
}

} // namespace kvl
