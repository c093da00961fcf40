#pragma once
// The exchanges of host jobs with one agent: the status probe, a command with a text
// reply, and a packet of lines in its three reply styles. Each opens its own connection,
// blocks its caller (a job's thread) for at most its time-outs and deadline, and reports
// failure by its result, never by throwing.
#include "core/transport/agent_protocol.h"
#include "foundation/result.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace kvl {

inline constexpr char kStatusCommand[] = "CMSTATUS";
inline constexpr char kGetConfigCommand[] = "CMGETCFG";
inline constexpr char kProjectLogCommand[] = "CMPROJECTLOG";
// The first line of a status reply from one of our agents.
inline constexpr char kAgentProductName[] = "Korvanel";
// Part of the third status line of an agent that runs as a service.
inline constexpr char kServiceRunMode[] = "SERVICE";
// A section answer that lets the packet go on begins with this.
inline constexpr char kSectionAccepted[] = "OK";
// Begins the line of a configuration packet that asks the agent to act on it at once.
inline constexpr char kCustomCommandMarker[] = "!!Custom=";

// Result codes of the packet exchanges (and of the jobs that run them).
inline constexpr int kPacketDone = 0;
inline constexpr int kPacketTransferFailed = 801;
inline constexpr int kPacketReplyFailed = 803;
// The agent answered a section with something other than "OK": the rest stayed unsent.
inline constexpr int kPacketSectionRefused = 804;

struct TStatusReply {
    QStringList Lines;       // every line before ":EOD:", blank ones too
    bool Recognised = false; // one of our agents: three lines or more, the first our product
    QString AgentVersion;
    bool IsService = false;
    QString Uptime;          // seconds as the agent wrote them; empty when it wrote none
};

// What a status reply says; a foreign or short reply is an answer that sets nothing.
TStatusReply ParseStatusReply(const QStringList &lines);

// "CMSTATUS" up to ":EOD:"; any failure of the exchange (refused, timed out, closed
// early, a line over the limit) is a failure.
Result<TStatusReply> GetStatus(const QString &host, int port, const TAgentLinkOptions &options);

// A command whose reply is text lines up to ":EOD:" ("CMGETCFG", "CMPROJECTLOG"); the
// options should ask for the first character of each line within a short time. The
// reply is only what a complete exchange gave: a cut one is a failure.
Result<QStringList> SendCommandGetReply(const QString &host, int port, const QString &command,
                                        const TAgentLinkOptions &options);

enum class TPacketReplies {
    AtEnd,      // one reply line after the last line
    PerLine,    // one reply line after every line
    PerSection, // one after every ":ES:" or ":EOD:" line; one not beginning "OK" stops the packet
};

struct TPacketOutcome {
    int Code = kPacketDone;
    QStringList Replies;  // every reply line received, also when the exchange failed
    QString ErrorText;    // why it failed; empty when Code is 0
};

// Every reply line is handed to `logReply` as it arrives.
using TReplyLog = std::function<void(const QString &reply)>;

// Sends the packet's lines and collects the agent's replies in the given style. A line
// longer than the options' line limit fails the packet before anything is sent.
TPacketOutcome SendPacketLines(const QString &host, int port, const QStringList &lines, TPacketReplies style,
                               const TAgentLinkOptions &options, const TReplyLog &logReply = {});

inline TPacketOutcome SendPacket(const QString &host, int port, const QStringList &lines, bool replyPerLine,
                                 const TAgentLinkOptions &options, const TReplyLog &logReply = {})
{
    return SendPacketLines(host, port, lines, replyPerLine ? TPacketReplies::PerLine : TPacketReplies::AtEnd,
                           options, logReply);
}

inline TPacketOutcome SendPacketChecked(const QString &host, int port, const QStringList &lines,
                                        const TAgentLinkOptions &options, const TReplyLog &logReply = {})
{
    return SendPacketLines(host, port, lines, TPacketReplies::PerSection, options, logReply);
}

// How many reply lines a packet waits for in the given style.
int AwaitedReplies(const QStringList &lines, TPacketReplies style);

// Seconds as ": d days, h hours, m minutes, s seconds"; empty unless the digits of the
// text (a leading minus kept) give a number above 0.
QString FormatUptime(const QString &text);

// The rest of the first line that begins with "!!Custom="; empty when no line does.
QString ExtractCustomCommand(const QStringList &lines);

} // namespace kvl
