/*
 * Fetches one address over HTTP(S) with libcurl. DownloadURL initialises the library once per
 * process, then calls DownloadOnce up to MaxAttempts times, repeating only after a timeout and
 * stopping at any other failure or when the cancel flag is set. Each attempt builds its own easy
 * handle and collects the body through AppendBody into a capped buffer, polling the cancel flag
 * through CheckCancel. On a 2xx status it decodes the body with DecodeBody. The error text of the
 * last attempt is what the caller receives.
 */
#include "core/transport/download.h"

#include "foundation/network.h"

#include <QByteArray>
#include <QStringDecoder>

#include <curl/curl.h>
#include <mutex>

namespace kvl {

namespace {

constexpr char kUserAgent[] = "Mozilla 4.0 (compatible; MSIE 5.01; Windows NT 5.0)";
constexpr long kMaxRedirects = 5;

void InitCurlOnce()
{
    static std::once_flag once;
    // call_once lets concurrent first downloads share a single curl_global_init, which must not
    // run twice at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TBody {
    QByteArray bytes;
    // Byte limit for the whole body, across every piece curl delivers.
    qint64 cap = 0;
};

size_t AppendBody(char *data, size_t size, size_t count, void *user)
{
    auto *body = static_cast<TBody *>(user);
    const size_t length = size * count;
    // A piece that would pass the cap is refused whole: with a cap of 10 and 8 bytes held, a
    // 4-byte piece is not cut to 2.
    if (body->bytes.size() + qint64(length) > body->cap)
        return 0; // makes curl fail the transfer
    body->bytes.append(data, qsizetype(length));
    return length;
}

QString DecodeBody(QByteArray bytes, const char *contentType)
{
    // Everything from the first NUL byte on is dropped before decoding.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    QByteArray charset = "UTF-8";
    if (contentType) {
        const QByteArray type = QByteArray(contentType).toLower();
        const qsizetype at = type.indexOf("charset=");
        // For text/html; charset="ISO-8859-1"; x this gives iso-8859-1: the text after the 8
        // characters of charset=, up to the next semicolon, trimmed and unquoted.
        if (at >= 0)
            charset = type.mid(at + 8).split(';').first().trimmed().replace('"', "");
    }
    QStringDecoder decoder(charset.constData());
    // A charset the decoder does not know falls back to UTF-8 instead of failing.
    if (!decoder.isValid())
        return QString::fromUtf8(bytes);
    return decoder.decode(bytes);
}

int CheckCancel(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *cancel = static_cast<const std::atomic_bool *>(user);
    // A nonzero return aborts the transfer with an error that is not a timeout, so DownloadURL
    // makes no further attempt.
    return cancel->load() ? 1 : 0;
}

enum class TAttempt { Done, Failed, Retry };

// Runs one GET; text is set only on Done, error on every other outcome.
TAttempt DownloadOnce(const QByteArray &url, const TDownloadOptions &options, QString &text, QString &error)
{
    CURL *curl = curl_easy_init();
    if (!curl) {
        error = QStringLiteral("the HTTP client could not be started");
        return TAttempt::Failed;
    }
    TBody body;
    body.cap = options.MaxBodyBytes;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // Outside addresses may name only web resources, never local files or other protocols.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    // Keeps curl from using signals for its timeouts, which several threads downloading at once
    // require.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(options.ConnectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(options.TransferTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Together these cut an attempt that stays below 1 byte per second for StallSeconds; curl
    // reports that as a timeout, so it is retried.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(options.StallSeconds));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (options.Cancel) {
        // The transfer-info callback runs only with progress switched on.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckCancel);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, options.Cancel);
    }

    // The server must not answer from a cache either.
    curl_slist *headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode code = curl_easy_perform(curl);
    // Failed is the default, so every curl error other than a timeout ends the retries.
    TAttempt outcome = TAttempt::Failed;
    if (code == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // An error page is never taken for the document.
        if (status >= 200 && status <= 299) {
            const char *contentType = nullptr;
            curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
            text = DecodeBody(body.bytes, contentType);
            outcome = TAttempt::Done;
        } else {
            error = QStringLiteral("HTTP status %1").arg(status);
        }
    } else {
        // Only the body's cap refuses what curl hands over.
        error = code == CURLE_WRITE_ERROR ? QStringLiteral("answer larger than %1 bytes").arg(body.cap)
            : QString::fromUtf8(curl_easy_strerror(code));
        if (code == CURLE_OPERATION_TIMEDOUT)
            outcome = TAttempt::Retry;
    }
    // Both the header list and the handle are released on every outcome.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return outcome;
}

} // namespace

bool DownloadURL(const QString &address, QStringList &list, const TDownloadOptions &options, QString *error)
{
    list.clear();
    InitCurlOnce();
    const QByteArray url = address.trimmed().toUtf8();
    // Keeps this text only if cancellation or a MaxAttempts of zero or less stops the loop before
    // any attempt; otherwise it holds the last attempt's error.
    QString reason = QStringLiteral("cancelled");
    for (int attempt = 0; attempt < options.MaxAttempts; ++attempt) {
        if (options.Cancel && options.Cancel->load())
            break;
        QString text;
        const TAttempt outcome = DownloadOnce(url, options, text, reason);
        if (outcome == TAttempt::Done) {
            list << text;
            return true;
        }
        if (outcome == TAttempt::Failed)
            break;
    }
    if (error)
        *error = reason;
    return false;
}

bool InternetAvailable(const QString &reachabilityHost, int timeoutMs)
{
    // A blank host skips the ping and counts as reachable.
    if (reachabilityHost.trimmed().isEmpty())
        return true;
    return PingHost(reachabilityHost.trimmed(), timeoutMs);
}

} // namespace kvl
