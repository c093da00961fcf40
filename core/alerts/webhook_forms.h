#pragma once
// The request one delivery to a webhook target makes: its method, headers and body in
// the form the target takes. Several events that came together go as one request where
// the form can list them, so that a fleet-wide event is not a request per host.
#include "core/alerts/alert_event.h"
#include "core/alerts/webhook_settings.h"

#include <QByteArray>
#include <QList>
#include <QPair>

namespace kvl {

struct TWebhookRequest {
    QByteArray URL;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
};

// Events one request carries at most. The message forms list the first events and count
// the rest; the json form carries every event whole.
int MaxEventsPerDelivery(TWebhookForm form);
// Lines a message form lists before it counts the rest.
inline constexpr int MaxListedEvents = 40;
// Bytes of the text a message form sends at most: ntfy turns a longer message into an
// attachment, and chat services cut or refuse long texts.
inline constexpr int MaxMessageBytes = 3800;

// The request for these events (at least one) to this target. Header values are made
// safe for the wire: no line breaks, non-ASCII text of a title in RFC 2047 form.
TWebhookRequest BuildWebhookRequest(const TWebhookTarget &target, const QList<TAlertEvent> &events);

// The one line of an event in a listing: severity, kind, computer and the log text.
QString AlertEventLine(const TAlertEvent &event);
// The title of a message: "Korvanel: RedTemp on PC-01" or "Korvanel: 12 events (3 critical)".
QString AlertMessageTitle(const QList<TAlertEvent> &events);
// The highest severity among the events.
QString HighestSeverity(const QList<TAlertEvent> &events);

} // namespace kvl
