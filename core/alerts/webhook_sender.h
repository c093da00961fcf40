#pragma once
// One HTTP POST of a webhook delivery over libcurl, bounded by deadlines, and what its
// answer means for the queue. Blocking: it runs on a delivery's own worker thread.
#include "core/alerts/webhook_forms.h"

#include <QString>
#include <atomic>

namespace kvl {

struct TWebhookDeadlines {
    int ConnectTimeoutMs = 10000;
    // Bound of the whole request, answer included: a receiver that takes the connection
    // and never answers holds only its own target up, and only this long.
    int TotalTimeoutMs = 30000;
};

enum class TWebhookOutcome {
    Delivered, // a 2xx answer
    Retry,     // no answer, a 5xx, 408, 425 or 429: the receiver may take it later
    Refused,   // any other answer: sending the same again will never succeed
};

struct TWebhookAnswer {
    int Status = 0; // the HTTP status; 0 when none came
    // The first line of the answer's body, or why no answer came.
    QString Text;
    TWebhookOutcome Outcome = TWebhookOutcome::Retry;

    // "HTTP 200 ok" or "no answer: Couldn't connect to server".
    QString Summary() const;
};

// What an HTTP status means for a delivery.
TWebhookOutcome OutcomeOfStatus(int status);

// Posts the request. The CA file, when given, is trusted instead of the system's store;
// the host name is checked either way. Redirects are not followed: a POST that is sent
// on elsewhere may land where nobody meant it to. `cancel` breaks the request off.
TWebhookAnswer PostWebhook(const TWebhookRequest &request, const QString &caFile, const TWebhookDeadlines &deadlines,
                           const std::atomic<bool> *cancel = nullptr);

} // namespace kvl
