/*
 * Performs one blocking HTTP POST with libcurl and turns its result into a TWebhookAnswer.
 * PostWebhook builds the header list, sets deadlines, certificate checks and callbacks, runs the
 * transfer and maps the HTTP status through OutcomeOfStatus. KeepAnswer keeps the start of the
 * body, CheckCancel lets the caller's flag abort the transfer, and InitCurlOnce does libcurl's
 * global setup once per process.
 */
#include "core/alerts/webhook_sender.h"

#include "foundation/text_routines.h"

#include <curl/curl.h>
#include <mutex>

namespace kvl {

namespace {

// Bytes of the answer's body kept: its first line is all that is shown or logged.
constexpr qsizetype kKeptAnswerBytes = 4096;
// Characters of that first line kept for a log line.
constexpr int kShownAnswerChars = 200;

// call_once runs the global initialisation a single time even when several delivery threads start
// together.
void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Reports the whole chunk as taken, since libcurl treats a shorter return as an error; bytes past
// kKeptAnswerBytes are discarded.
size_t KeepAnswer(char *data, size_t size, size_t count, void *user)
{
    auto *answer = static_cast<QByteArray *>(user);
    const qsizetype room = kKeptAnswerBytes - answer->size();
    if (room > 0)
        answer->append(data, qMin(room, qsizetype(size * count)));
    return size * count;
}

// A non-zero return makes libcurl abort the transfer with an error; a null flag never cancels.
int CheckCancel(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *cancel = static_cast<const std::atomic<bool> *>(user);
    return cancel && cancel->load() ? 1 : 0;
}

// Example: a body of "\n  ok\nmore" yields "ok" before TextForLogLine.
QString FirstLine(const QByteArray &body)
{
    const QString text = QString::fromUtf8(body).trimmed();
    return TextForLogLine(text.section(QLatin1Char('\n'), 0, 0).trimmed().left(kShownAnswerChars));
}

} // namespace

QString TWebhookAnswer::Summary() const
{
    // Status 0 means no HTTP status came, and Text then holds the curl error.
    if (Status == 0)
        return QStringLiteral("no answer: ") + Text;
    return Text.isEmpty() ? QStringLiteral("HTTP %1").arg(Status) : QStringLiteral("HTTP %1 %2").arg(Status).arg(Text);
}

// Example: 204 is Delivered, 503 and 429 are Retry, 404 is Refused.
TWebhookOutcome OutcomeOfStatus(int status)
{
    if (status >= 200 && status <= 299)
        return TWebhookOutcome::Delivered;
    // Time-out, too early and too many requests say "later", not "never".
    if (status == 0 || status >= 500 || status == 408 || status == 425 || status == 429)
        return TWebhookOutcome::Retry;
    return TWebhookOutcome::Refused;
}

TWebhookAnswer PostWebhook(const TWebhookRequest &request, const QString &caFile, const TWebhookDeadlines &deadlines,
                           const std::atomic<bool> *cancel)
{
    InitCurlOnce();
    TWebhookAnswer answer;
    CURL *curl = curl_easy_init();
    // Status stays 0 and Outcome keeps its default of Retry, so a handle that could not be made is
    // tried again later.
    if (!curl) {
        answer.Text = QStringLiteral("the HTTP client could not be started");
        return answer;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray body;
    const QByteArray ca = caFile.toUtf8();
    curl_slist *headers = nullptr;
    for (const auto &header : request.Headers)
        headers = curl_slist_append(headers, (header.first + ": " + header.second).constData());
    // libcurl would otherwise ask for "100 Continue" on a larger body and wait for it.
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(curl, CURLOPT_URL, request.URL.constData());
    // Limits the URL to http and https, so no other libcurl protocol can be reached.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // Keeps libcurl's timeouts from using signals, as a multi-threaded process needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(deadlines.ConnectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(deadlines.TotalTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.Body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.Body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "korvanel-server");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // Progress must be switched on, or the transfer-info callback is never called.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckCancel);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, cancel);

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // The status is read before cleanup; after a failed transfer it can still be 0.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    // Without FAILONERROR, a 4xx or 5xx still gives CURLE_OK here, so the status alone decides the
    // outcome.
    if (code == CURLE_OK) {
        answer.Status = int(status);
        answer.Text = FirstLine(body);
    } else {
        // An answer cut off by the deadline still counts as none: the receiver may not
        // have taken the event.
        answer.Text = QString::fromUtf8(curl_easy_strerror(code));
        if (errorBuffer[0])
            answer.Text += QStringLiteral(": ") + QString::fromUtf8(errorBuffer).trimmed();
        answer.Text = TextForLogLine(answer.Text);
    }
    answer.Outcome = OutcomeOfStatus(answer.Status);
    return answer;
}

} // namespace kvl
