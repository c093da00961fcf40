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

#include <QStringDecoder>

#include <array>
#include <memory>
#include <optional>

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

// What a request asks for, by its upper-cased path, tested in this order.
enum class TPushRoute { TestForm, Connect, SendData, NotFound };
TPushRoute RoutePushPath(const QString &path);

// What the decision needs of the report text (the "data" parameter), so that a text that
// streams past need not be held: gathered by TPushContentMatcher and IsStorablePushText
// as it arrives, or from a text at hand by PushDataFactsOf.
struct TPushDataFacts {
    bool Storable = false;      // longer than one character and not the silence notice
    bool FilterOutHit = false;  // holds a FilterOutValues field, letter case ignored
    bool FilterOnlyHit = false; // holds a FilterOnlyValues field, letter case ignored
};
TPushDataFacts PushDataFactsOf(const QString &data, const TPushFilterSnapshot &filters);
// From the first bytes of a text (at least its first 32) and its whole length in bytes.
bool IsStorablePushText(const QByteArray &firstBytes, qint64 textBytes, const QByteArray &codePage);

// The content filters applied to a text of the code page fed in pieces of any size.
class TPushContentMatcher {
public:
    TPushContentMatcher(const TPushFilterSnapshot &filters, const QByteArray &codePage);
    void Feed(const char *data, qsizetype size);
    bool FilterOutHit() const { return m_outHit; }
    bool FilterOnlyHit() const { return m_onlyHit; }

private:
    void Match(const QString &upperText);

    QStringList m_out;
    QStringList m_only;
    bool m_active = false;
    std::optional<std::array<char16_t, 256>> m_map;
    QStringDecoder m_decoder;
    qsizetype m_keep = 0; // characters kept from a piece for a match across pieces
    QString m_tail;
    bool m_outHit = false;
    bool m_onlyHit = false;
};

// The client id names a folder inside HostData and a field of the comma list GUIDs, so it
// must pass the host-folder rules and hold no comma or double quote.
bool IsValidPushClientId(const QString &client);

TPushDecision DecidePushRequest(const TPushRequest &request, const TPushFilterSnapshot &filters);
// The same with the report text known only by its facts; the request's "data" is not read.
TPushDecision DecidePushRequest(const TPushRequest &request, const TPushFilterSnapshot &filters,
                                const TPushDataFacts &data);

// The page a browser gets for "/TESTFORM".
QByteArray PushTestFormPage();

// Who may push: IPv4 networks, an address being a network of 32 bits.
struct TPushAllowList {
    struct TNetwork {
        quint32 Address = 0; // host order, the bits below the mask cleared
        quint32 Mask = 0;
    };
    bool Everyone = true;
    QList<TNetwork> Networks;
    // Entries that did not read as an address or a network, as written.
    QStringList Unreadable;
    bool Allows(quint32 address) const;
    // The list as a log line shows it ("every address", or the networks).
    QString Text() const;
};
// Reads "PushAllowed": addresses and networks ("192.0.2.7", "10.1.0.0/16"), comma-
// separated; an empty value allows every address. An entry that does not read allows
// nothing; when none reads, only this computer's own (loopback) addresses may push, so
// that a mistyped list never opens the endpoint to everyone.
TPushAllowList ParsePushAllowList(const QString &text);

} // namespace kvl
