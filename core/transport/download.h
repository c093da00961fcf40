#pragma once
// Web download of a text into a string list, and the test whether the internet can be
// reached. Both block the calling thread.
#include <QString>
#include <QStringList>

#include <atomic>

namespace kvl {

struct TDownloadOptions {
    int ConnectTimeoutMs = 10000;
    // A transfer that receives nothing for this long is broken off and tried again.
    int StallSeconds = 5;
    // Bound of one attempt as a whole, so that a peer that trickles bytes cannot hold it.
    int TransferTimeoutMs = 120000;
    // Stalled or timed-out attempts are repeated up to this count in all; then false.
    int MaxAttempts = 3;
    qint64 MaxBodyBytes = 64 * 1024 * 1024;
    // When set and true, the download ends at once as a failure (the program stops).
    const std::atomic_bool *Cancel = nullptr;
};

// HTTP(S) GET of the address. True only for a status of 200 to 299: then the list holds
// the whole body as one item (line breaks stay inside it), decoded by the charset the
// server names (UTF-8 otherwise) and cut at a NUL byte. On failure the list is empty and
// `error`, when given, says why ("HTTP status 404", "Couldn't connect to server"...).
bool DownloadURL(const QString &address, QStringList &list, const TDownloadOptions &options = TDownloadOptions(),
                 QString *error = nullptr);

// Default of the reachability host setting: empty, so nothing outside is contacted.
inline constexpr char kDefaultReachabilityHost[] = "";

// True when the reachability host answers a ping within timeoutMs. An empty host means
// the internet counts as available; a host that does not resolve gives false.
bool InternetAvailable(const QString &reachabilityHost, int timeoutMs = 3000);

} // namespace kvl
