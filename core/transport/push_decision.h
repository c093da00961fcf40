#pragma once
// What the push endpoint answers to one request, decided without touching anything shared:
// the request's path and parameters and an immutable copy of the exclusion list and the
// content filters go in, the reply (and whether a report is to be stored) comes out. The
// connection threads call it; only the main thread makes new filter copies.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace kvl {

inline constexpr char kPushProductSuffix[] = " Fleetwise Server";
inline constexpr char kTestFormPath[] = "/TESTFORM";
inline constexpr char kConnectPath[] = "-CONNECT";
inline constexpr char kSendDataPath[] = "-SENDDATA";
inline constexpr char kPushClientParameter[] = "client";
inline constexpr char kPushDataParameter[] = "data";
inline constexpr char kPushGUIDPrefix[] = ".GUID-";
inline constexpr char kPushReplyOK[] = "OK";
inline constexpr char kPushReplyIgnored[] = "Ignored";
inline constexpr char kPushReplyOKIgnored[] = "OK - Ignored";

// Section FilterGUID as the connection threads see it: parsed once, upper-cased once.
struct TPushFilterSnapshot {
    QSet<QString> ExcludedKeys;  // upper-cased host keys
    bool FilterOut = false;
    QStringList FilterOutValues; // upper-cased, empty fields left out (they never match)
    bool FilterOnly = false;
    QStringList FilterOnlyValues;
};
using PPushFilterSnapshot = std::shared_ptr<const TPushFilterSnapshot>;

PPushFilterSnapshot MakePushFilterSnapshot(const QString &guids, bool filterOut, const QString &filterOutValues,
                                           bool filterOnly, const QString &filterOnlyValues);

struct TPushRequest {
    QString Path;                              // as requested, without the query
    QList<QPair<QString, QString>> Parameters; // decoded, in the order they take precedence
    QString Value(const char *name) const;     // the first parameter of that name, or empty
};

struct TPushDecision {
    int StatusCode = 200;
    QByteArray ContentType = "text/plain";
    QByteArray Body;
    // Set when the report is to be stored for the host of HostKey.
    bool Store = false;
    QString HostKey;
};

// The client id names a folder inside HostData and a field of the comma list GUIDs, so it
// must pass the host-folder rules and hold no comma or double quote.
bool IsValidPushClientId(const QString &client);

TPushDecision DecidePushRequest(const TPushRequest &request, const TPushFilterSnapshot &filters);

// The page a browser gets for "/TESTFORM".
QByteArray PushTestFormPage();

} // namespace kvl
