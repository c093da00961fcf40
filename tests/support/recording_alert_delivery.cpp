/*
 * Each channel call becomes one entry of Calls: the channel's name, then each argument as text,
 * joined by kSeparator. Booleans become words and the icon its number, so a test compares whole
 * calls as plain strings, and Of picks them back out by their leading name.
 */
#include "support/recording_alert_delivery.h"

namespace kvl::test {

namespace {

// Of matches the channel name followed by this separator, so one channel name that begins another
// never matches the other's calls.
const QString kSeparator = QStringLiteral(" | ");

} // namespace

void TRecordingAlertDelivery::ShowBalloon(const QString &title, const QString &text, int timeoutSeconds, TAlertIcon icon)
{
    // For example, a balloon with title "T", text "x", 5 seconds and an icon of value 2 records
    // "balloon | T | x | 5 | 2".
    Calls.append(QStringList{QStringLiteral("balloon"), title, text, QString::number(timeoutSeconds),
                             QString::number(int(icon))}.join(kSeparator));
}

void TRecordingAlertDelivery::StartAlertSound(bool repeat)
{
    // StartAlertSound(true) records "sound | repeat".
    Calls.append(QStringLiteral("sound") + kSeparator + (repeat ? QStringLiteral("repeat") : QStringLiteral("once")));
}

void TRecordingAlertDelivery::ShowPopup(const QString &title, const QString &text, bool critical, const QString &timeText)
{
    Calls.append(QStringList{QStringLiteral("popup"), title, text,
                             critical ? QStringLiteral("critical") : QStringLiteral("normal"), timeText}
                     .join(kSeparator));
}

void TRecordingAlertDelivery::SendNetworkMessage(const QString &recipients, const QString &text)
{
    Calls.append(QStringList{QStringLiteral("netsend"), recipients, text}.join(kSeparator));
}

void TRecordingAlertDelivery::QueueMail(const QString &alertText)
{
    Calls.append(QStringLiteral("mail") + kSeparator + alertText);
}

// The result keeps the recorded order. An unknown channel gives an empty list.
QStringList TRecordingAlertDelivery::Of(const QString &channel) const
{
    QStringList calls;
    for (const QString &call : Calls)
        if (call.startsWith(channel + kSeparator))
            calls.append(call);
    return calls;
}

} // namespace kvl::test
