#include "core/alerts/webhook_forms.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kvl {

namespace {

constexpr int kJsonEventsPerDelivery = 500;
const QByteArray kContentType("Content-Type");
const QByteArray kJsonType("application/json");
const QByteArray kTextType("text/plain; charset=utf-8");
const QString kTitlePrefix = QStringLiteral("Korvanel: ");

int SeverityRank(const QString &severity)
{
    if (severity == QLatin1String("critical"))
        return 2;
    return severity == QLatin1String("warning") ? 1 : 0;
}

// RFC 2047 "B" encoding for a header value that is not plain ASCII; ntfy decodes it
// (its publish documentation, "Message title" and the UTF-8 notes).
QByteArray HeaderText(const QString &text)
{
    QString flat = text;
    for (QChar &c : flat)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    const QByteArray utf8 = flat.toUtf8();
    for (const char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80)
            return "=?UTF-8?B?" + utf8.toBase64() + "?=";
    return utf8;
}

// The events as listed lines, the first MaxListedEvents and no more than MaxMessageBytes,
// then a line that counts the rest: nothing is left out without a word.
QString ListedText(const QList<TAlertEvent> &events)
{
    QString text;
    int listed = 0;
    for (const TAlertEvent &event : events) {
        const QString line = AlertEventLine(event);
        if (listed >= MaxListedEvents || (listed > 0 && (text + line).toUtf8().size() > MaxMessageBytes - 80))
            break;
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += line;
        ++listed;
    }
    if (listed < events.size())
        text += QStringLiteral("\n... and %1 more events: see the server's event log").arg(events.size() - listed);
    return text;
}

// ntfy priorities 1 to 5 (publish documentation, "Message priority"): urgent for a
// critical event, high for a warning.
QByteArray NtfyPriority(const QString &severity)
{
    switch (SeverityRank(severity)) {
    case 2: return "5";
    case 1: return "4";
    default: return "3";
    }
}

// ntfy tags: a name that is an emoji short code shows as the emoji (publish
// documentation, "Tags & emojis"); the others show as text.
QByteArray NtfyTags(const QList<TAlertEvent> &events, const QString &severity)
{
    QByteArray tags = SeverityRank(severity) == 2 ? "rotating_light" : SeverityRank(severity) == 1 ? "warning" : "information_source";
    QStringList kinds;
    for (const TAlertEvent &event : events) {
        const QString kind = AlertKindName(event.Code);
        if (!kinds.contains(kind))
            kinds.append(kind);
    }
    for (const QString &kind : kinds)
        tags += ',' + kind.toLatin1();
    return tags;
}

// Gotify priorities 0 to 10; its clients notify loudly from 8 and quietly below 4.
int GotifyPriority(const QString &severity)
{
    switch (SeverityRank(severity)) {
    case 2: return 8;
    case 1: return 5;
    default: return 2;
    }
}

} // namespace

int MaxEventsPerDelivery(TWebhookForm form)
{
    // A message form lists a few and counts the rest, so any number fits one message.
    return form == TWebhookForm::Json ? kJsonEventsPerDelivery : std::numeric_limits<int>::max();
}

QString AlertEventLine(const TAlertEvent &event)
{
    QString line = QStringLiteral("[%1] %2 %3").arg(EventSeverity(event.Code).toUpper(), AlertKindName(event.Code), event.Computer);
    if (!event.Text.isEmpty())
        line += QStringLiteral(": ") + event.Text;
    return line;
}

QString HighestSeverity(const QList<TAlertEvent> &events)
{
    QString highest = QStringLiteral("info");
    for (const TAlertEvent &event : events)
        if (SeverityRank(EventSeverity(event.Code)) > SeverityRank(highest))
            highest = EventSeverity(event.Code);
    return highest;
}

QString AlertMessageTitle(const QList<TAlertEvent> &events)
{
    if (events.size() == 1) {
        const TAlertEvent &event = events.first();
        return kTitlePrefix + (event.Test ? QStringLiteral("test alert from ") : AlertKindName(event.Code) + QStringLiteral(" on "))
               + event.Computer;
    }
    int critical = 0;
    for (const TAlertEvent &event : events)
        critical += SeverityRank(EventSeverity(event.Code)) == 2 ? 1 : 0;
    QString title = kTitlePrefix + QStringLiteral("%1 events").arg(events.size());
    if (critical > 0)
        title += QStringLiteral(" (%1 critical)").arg(critical);
    return title;
}

TWebhookRequest BuildWebhookRequest(const TWebhookTarget &target, const QList<TAlertEvent> &events)
{
    TWebhookRequest request;
    request.URL = target.URL.trimmed().toUtf8();
    const QString severity = HighestSeverity(events);
    switch (target.Form) {
    case TWebhookForm::Json: {
        // This program's own form: every event whole, as the README shows it.
        QJsonArray list;
        for (const TAlertEvent &event : events)
            list.append(AlertEventToJson(event));
        request.Headers.append({kContentType, kJsonType});
        request.Body = QJsonDocument(QJsonObject{{QStringLiteral("source"), QStringLiteral("korvanel-server")},
                                                 {QStringLiteral("events"), list}})
                           .toJson(QJsonDocument::Compact);
        break;
    }
    case TWebhookForm::Ntfy:
        // ntfy's publish API (docs.ntfy.sh/publish): POST or PUT to the topic's URL, the
        // message as the plain-text body, and Title, Priority and Tags as headers.
        request.Headers.append({kContentType, kTextType});
        request.Headers.append({"Title", HeaderText(AlertMessageTitle(events))});
        request.Headers.append({"Priority", NtfyPriority(severity)});
        request.Headers.append({"Tags", NtfyTags(events, severity)});
        request.Body = ListedText(events).toUtf8();
        break;
    case TWebhookForm::Gotify:
        // Gotify's message API (gotify.net/docs/pushmsg, "POST /message"): a JSON object
        // with title, message and priority; the application token goes in the URL's
        // ?token=, or as X-Gotify-Key or "Authorization: Bearer" header.
        request.Headers.append({kContentType, kJsonType});
        request.Body = QJsonDocument(QJsonObject{{QStringLiteral("title"), AlertMessageTitle(events)},
                                                 {QStringLiteral("message"), ListedText(events)},
                                                 {QStringLiteral("priority"), GotifyPriority(severity)}})
                           .toJson(QJsonDocument::Compact);
        break;
    case TWebhookForm::Slack:
        // Slack's incoming webhooks (api.slack.com/messaging/webhooks): a JSON object with
        // "text"; Mattermost, Rocket.Chat and Discord's /slack endpoint take the same.
        request.Headers.append({kContentType, kJsonType});
        request.Body = QJsonDocument(QJsonObject{{QStringLiteral("text"), QStringLiteral("*%1*\n%2")
                                                                              .arg(AlertMessageTitle(events), ListedText(events))}})
                           .toJson(QJsonDocument::Compact);
        break;
    }
    if (!target.Authorization.isEmpty())
        request.Headers.append({"Authorization", HeaderText(target.Authorization)});
    for (const auto &header : target.Headers)
        request.Headers.append({header.first.toLatin1(), HeaderText(header.second)});
    return request;
}

} // namespace kvl
