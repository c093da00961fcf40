/*
 * Decides whether a monitored host's event becomes an alert and hands it to the delivery channels.
 * MakeAlertIfRequired checks the type's alert mask and whether the whole-event channels want the
 * code. It drops a condition event already raised for the same host and text on the same date and
 * holds back host-online events. It then calls Deliver for the masked channels and DeliverEvent
 * for the whole event. Remembered alerts are 64-bit digests grouped by date, and each channel call
 * runs through Guarded, so one throwing channel does not stop the rest.
 */
#include "core/alerts/events_alerts.h"

#include "core/alerts/alert_delivery.h"
#include "core/alerts/event_log_lines.h"
#include "core/model/host_data.h"
#include "core/model/host_label.h"
#include "core/server/settings.h"
#include "foundation/lang_text.h"
#include "foundation/log.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <exception>

namespace kvl {

namespace {

constexpr int kTextAlertTitle = 200069;
constexpr int kTextProgramName = 200020;
constexpr int kBalloonSeconds = 5;
// Dates whose alerts are remembered: today and the day before, for an agent stamp or a
// clock that lags a little behind.
constexpr int kRememberedDates = 2;

const QString kLineBreak = QStringLiteral("\r\n");

TAlertIcon BalloonIconOf(int code)
{
    switch (code) {
    case 5: case 7: case 9: return TAlertIcon::Error;
    case 6: case 8: return TAlertIcon::Warning;
    default: return TAlertIcon::Info;
    }
}

bool IsCritical(int code)
{
    return code == 5 || code == 6 || code == 7 || code == 9;
}

// A channel that fails must not keep the alert from the others.
template <typename Send>
void Guarded(const char *channel, Send send)
{
    // Anything a channel throws is only written to the program log, so the alert still reaches the
    // channels called after it.
    try {
        send();
    } catch (const std::exception &error) {
        WriteLog(QStringLiteral("Alert delivery (%1): %2").arg(QLatin1String(channel), QString::fromLocal8Bit(error.what())));
    } catch (...) {
        WriteLog(QStringLiteral("Alert delivery (%1) failed").arg(QLatin1String(channel)));
    }
}

QString HostIdentity(const THostData &host)
{
    // The key tells two hosts apart even when their labels are equal (pushed hosts with
    // one computer name).
    return host.HostKey.isEmpty() ? HostLabel(host) : host.HostKey;
}

} // namespace

// Strips the first three characters when they sort between "00 " and "FF " as strings, e.g. "0A
// Drive failed" gives "Drive failed"; a text without such a head comes back whole.
QString AlertTextOf(const QString &logText)
{
    const QString head = logText.left(3);
    if (head >= QLatin1String("00 ") && head <= QLatin1String("FF "))
        return logText.mid(3);
    return logText;
}

// Example: alert text "Disk hot" with empty details trims to "Disk hot", followed by ", ", the
// alert title text, " : " and the label.
QString BuildAlertText(const QString &alertText, const QString &details, const QString &alertLabel)
{
    return (alertText + QLatin1Char(' ') + details).trimmed() + QStringLiteral(", ") + LangText(kTextAlertTitle)
        + QStringLiteral(" : ") + alertLabel;
}

TAlertDecision::TAlertDecision(IAlertDelivery &delivery, const TServerSettings &settings)
    : m_delivery(delivery), m_settings(settings)
{
}

int TAlertDecision::GetAlertMaskForEventType(int code) const
{
    // Codes outside 1 to EventTypeCount return 0 without indexing the array, so entry 0 and
    // unknown codes never alert through the mask.
    return code >= 1 && code <= TServerSettings::EventTypeCount ? m_settings.AlertMasks[code] : 0;
}

bool TAlertDecision::MakeAlertIfRequired(const THostData &host, const QString &time, const QString &logText,
                                         const QString &details, int code, bool logAlways, const TAlertEvent *event)
{
    const int mask = GetAlertMaskForEventType(code);
    const bool whole = event && EventChannelsWant(code);
    if (mask == 0 && !whole)
        return false;
    // The first EventLineDateLength characters of the stamp are its date, which keys the
    // remembered alerts of that day.
    const QString date = time.left(EventLineDateLength);
    const QString key = HostIdentity(host) + QLatin1Char('\n') + logText;
    if (!logAlways && AlreadyRaised(date, key))
        return false;
    // Checked after the duplicate test and before Remember, so a held code-1 event leaves nothing
    // remembered.
    if (code == 1 && HostOnlineAlertsHeld())
        return false;
    // Only condition alerts are ever looked up again.
    if (!logAlways)
        Remember(date, key);
    // The masked channels and the whole-event channels are served independently: an event whose
    // mask is 0 can still reach DeliverEvent.
    if (mask != 0)
        Deliver(mask, code, time, AlertTextOf(logText), details, HostLabel(host));
    if (whole)
        Guarded("webhooks and program", [&] { m_delivery.DeliverEvent(*event); });
    return true;
}

bool TAlertDecision::EventChannelsWant(int code) const
{
    return m_delivery.WantsEvent(code);
}

quint64 TAlertDecision::KeyDigest(const QString &key)
{
    // A cryptographic digest: texts from agents cannot be made to hide another host's alert.
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char *>(key.utf16()),
                                                                      key.size() * qsizetype(sizeof(char16_t))),
                                                       QCryptographicHash::Sha256);
    // The first eight bytes of the SHA-256 digest of the UTF-16 text, read little-endian, are the
    // value remembered.
    return qFromLittleEndian<quint64>(digest.constData());
}

bool TAlertDecision::AlreadyRaised(const QString &date, const QString &key) const
{
    const auto day = m_raised.constFind(date);
    return day != m_raised.cend() && day->contains(KeyDigest(key));
}

void TAlertDecision::Remember(const QString &date, const QString &key)
{
    m_raised[date].insert(KeyDigest(key));
    // QMap keeps dates in string order, so begin() holds the oldest "yyyymmdd" date; once a third
    // date is added, the oldest is erased and two remain.
    while (m_raised.size() > kRememberedDates)
        m_raised.erase(m_raised.begin());
}

QString TAlertDecision::PopupText(const QString &alertText) const
{
    // Without an enabled custom message, or when its file fails to load or is empty, the pop-up
    // shows only the alert text.
    if (!m_settings.MessageEnableCustom || m_settings.MessageCustomFile.isEmpty())
        return alertText;
    const Result<QStringList> loaded = LoadEventLogFile(m_settings.MessageCustomFile);
    if (!loaded || loaded.Value().isEmpty())
        return alertText;
    QStringList lines = loaded.Value();
    // The user's text stands apart from the alert by an empty line.
    if (!lines.last().isEmpty())
        lines.append(QString());
    // Example: a file holding the single line "Call support" gives "Call support", CR LF, CR LF,
    // and then the alert text.
    return lines.join(kLineBreak) + kLineBreak + alertText;
}

void TAlertDecision::Deliver(int mask, int code, const QString &time, const QString &alertText,
                             const QString &details, const QString &label)
{
    const QString title = LangText(kTextAlertTitle) + QStringLiteral(" : ") + label;
    // The balloon, pop-up and network message use this untrimmed text; only the mail text goes
    // through BuildAlertText.
    const QString text = alertText + QLatin1Char(' ') + details;
    if (mask & TServerSettings::AlertBalloon)
        Guarded("balloon", [&] { m_delivery.ShowBalloon(title, text, kBalloonSeconds, BalloonIconOf(code)); });
    if (mask & TServerSettings::AlertSound)
        Guarded("sound", [&] { m_delivery.StartAlertSound(m_settings.SoundRepeat); });
    if (mask & TServerSettings::AlertPopup)
        Guarded("pop-up", [&] { m_delivery.ShowPopup(title, PopupText(text), IsCritical(code), StampToDisplayText(time)); });
    if (mask & TServerSettings::AlertNetMessage)
        Guarded("network message", [&] {
            m_delivery.SendNetworkMessage(m_settings.NetSendTarget,
                                          QStringLiteral("-- ") + text + QStringLiteral(" --\n\n") + title
                                              + QStringLiteral("\n\n-- ") + LangText(kTextProgramName)
                                              + QStringLiteral(" --"));
        });
    if (mask & TServerSettings::AlertMail)
        Guarded("e-mail", [&] { m_delivery.QueueMail(BuildAlertText(alertText, details, label)); });
}

} // namespace kvl
