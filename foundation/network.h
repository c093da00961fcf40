#pragma once
// Small blocking network routines: name resolution, ICMP echo, local addresses, network
// messages and the (absent) computer lists. Each runs on the caller's thread and keeps no
// state between calls.
#include "foundation/result.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

namespace kvl {

// An IPv4 address in network order: first octet first.
using TIPv4Address = std::array<quint8, 4>;

inline constexpr char kErrorGettingHostName[] = "Error getting HostName";
inline constexpr char kErrorGettingIPFromHostName[] = "Error getting IP from HostName";

// Resolves a name (or a dotted address) to its first IPv4 address. Fails with
// kErrorGettingHostName when the name does not resolve and kErrorGettingIPFromHostName
// when the answer holds no IPv4 address.
Result<TIPv4Address> HostToIPv4(const QString &hostName);

// Sends one ICMP echo request with an empty payload and waits up to timeoutMs for the
// reply. False when no reply came in time or no ICMP socket could be opened. A name that
// does not resolve also gives false, and then *resolveError (when given) receives the
// error of HostToIPv4; it is left empty otherwise, so callers can tell the two apart.
bool PingHost(const QString &hostName, int timeoutMs, QString *resolveError = nullptr);

// Whether this process may open an ICMP socket: a datagram ICMP socket needs the user's
// group inside net.ipv4.ping_group_range, a raw one needs root. The error names the reason.
Status CheckPingAvailable();

// True for digits and dots only with exactly four dot-separated parts; parts are not
// checked against 255 and may be empty.
bool IsIPv4Text(const QString &text);

// The IPv4 addresses of the local network interfaces that are up, loopback left out, as
// dotted texts joined by commas (no trailing comma); empty when there is none.
QString GetLocalIPAddresses();
// The same joining over a given address list.
QString JoinLocalIPv4Addresses(const QList<QHostAddress> &addresses);

// Network messages travel through the SMB client's message mode. Results: 0 on success,
// the client's exit code on its failure, or one of these:
inline constexpr int kNetMessageNotAvailable = -1; // no message client on this system
inline constexpr int kNetMessageNoAnswer = -2;     // the client crashed or did not finish in time

// The message client program, or an empty text when none is installed.
QString FindNetMessageProgram();

// Sends the text to one recipient. An empty sender sends without sender. Names are cut
// to 40 characters. program: the client to run; empty means FindNetMessageProgram().
// On failure `reason` (when given) says why in words: the client missing, the host not
// reached, the message refused, with the client's own last line.
int NetMessageSend(const QString &senderName, const QString &recipientName, const QString &text,
                   const QString &program = QString(), QString *reason = nullptr);

// Sends the text to every comma-separated recipient in order; the status of the last
// failed send, 0 when all succeeded. `reason` gets one line per failed recipient.
int NetSendToList(const QString &senderName, const QString &recipients, const QString &text,
                  const QString &program = QString(), QString *reason = nullptr);

// Network neighbourhood browsing does not exist on this system: the enumeration appends
// nothing, and the computer list is cleared and reported as not available (false), so
// callers fall back to the directory.
void EnumNetworkResources(const QString &path, QStringList &list);
bool ListNetworkComputers(const QString &domainName, QStringList &list);

// Dial-up connections do not exist on this system: always a failure saying so.
inline constexpr char kDialUpNotAvailable[] = "dial-up connections are not available on this system";
Status DialDefaultConnection();

} // namespace kvl
