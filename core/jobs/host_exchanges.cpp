/*
 * Implements the exchanges with one agent over TAgentLink. Each public exchange builds a link from
 * the options it is given, connects, sends, and reads either up to end of data or one line per
 * awaited reply. Link failures become a failed Result or a packet outcome carrying a code.
 * SendPacketLines groups the lines between reply points into single writes, and AwaitsReply
 * decides where those points fall. AwaitedReplies counts the same points, so callers can size a
 * deadline that matches the exchange.
 */
#include "core/jobs/host_exchanges.h"

#include "foundation/text_routines.h"

#include <algorithm>

namespace kvl {

namespace {

bool IsSectionEnd(const QString &line)
{
    return line == QLatin1String(kEndOfSection) || line == QLatin1String(kEndOfData);
}

// In AtEnd only the last index waits, so a five-line packet reads its one reply after index 4.
// PerLine waits after every line. PerSection waits after each end-of-section or end-of-data line.
bool AwaitsReply(const QString &line, qsizetype index, qsizetype count, TPacketReplies style)
{
    switch (style) {
    case TPacketReplies::AtEnd:
        return index == count - 1;
    case TPacketReplies::PerLine:
        return true;
    case TPacketReplies::PerSection:
        return IsSectionEnd(line);
    }
    return false;
}

} // namespace

TStatusReply ParseStatusReply(const QStringList &lines)
{
    TStatusReply reply;
    reply.Lines = lines;
    // A foreign or short reply still keeps its Lines, with Recognised false, so the caller can
    // show what actually answered.
    if (lines.size() < 3 || lines.at(0) != QLatin1String(kAgentProductName))
        return reply;
    reply.Recognised = true;
    reply.AgentVersion = lines.at(1);
    reply.IsService = lines.at(2).contains(QLatin1String(kServiceRunMode));
    // The fourth line is optional: a three-line reply leaves Uptime empty.
    reply.Uptime = lines.size() > 3 ? lines.at(3) : QString();
    return reply;
}

Result<TStatusReply> GetStatus(const QString &host, int port, const TAgentLinkOptions &options)
{
    TAgentLink link(options);
    Status status = link.Connect(host, port);
    if (status)
        status = link.SendLine(QLatin1String(kStatusCommand));
    // A failed connect skips the send, and whichever step failed supplies the error.
    if (!status)
        return Result<TStatusReply>::Fail(status.Error());
    const Result<QStringList> lines = link.ReadUntilEndOfData();
    link.Close();
    if (!lines)
        return Result<TStatusReply>::Fail(lines.Error());
    return Result<TStatusReply>::Ok(ParseStatusReply(lines.Value()));
}

Result<QStringList> SendCommandGetReply(const QString &host, int port, const QString &command,
                                        const TAgentLinkOptions &options)
{
    TAgentLink link(options);
    Status status = link.Connect(host, port);
    if (status)
        status = link.SendLine(command);
    if (!status)
        return Result<QStringList>::Fail(status.Error());
    const Result<QStringList> reply = link.ReadUntilEndOfData();
    link.Close();
    return reply;
}

TPacketOutcome SendPacketLines(const QString &host, int port, const QStringList &lines, TPacketReplies style,
                               const TAgentLinkOptions &options, const TReplyLog &logReply)
{
    TPacketOutcome outcome;
    auto fail = [&outcome](int code, const QString &error) {
        outcome.Code = code;
        outcome.ErrorText = error;
        return outcome;
    };
    // Checked before connecting, so that the agent never gets half a packet of this kind.
    for (const QString &line : lines) {
        // The limit is compared with the QString length in characters. One long line anywhere
        // fails the packet before the connection opens.
        if (line.size() > options.MaxLineLength)
            return fail(kPacketTransferFailed, QLatin1String(kLineTooLongText));
    }

    TAgentLink link(options);
    if (const Status connected = link.Connect(host, port); !connected)
        return fail(kPacketTransferFailed, connected.Error());
    const qsizetype count = lines.size();
    qsizetype sent = 0;
    // For PerSection with lines A, ":ES:", B, ":EOD:", index 1 writes A and ":ES:" together and
    // reads one reply. Index 3 then writes B and ":EOD:" and reads again. `sent` always marks the
    // first unsent line.
    for (qsizetype i = 0; i < count; ++i) {
        if (!AwaitsReply(lines.at(i), i, count, style))
            continue;
        // Everything up to the line that awaits the reply goes out in one write.
        if (const Status status = link.SendLines(lines.mid(sent, i + 1 - sent)); !status)
            return fail(kPacketTransferFailed, status.Error());
        sent = i + 1;
        const Result<QString> reply = link.ReadLine();
        if (!reply)
            return fail(kPacketTransferFailed, reply.Error());
        outcome.Replies.append(reply.Value());
        if (logReply)
            logReply(reply.Value());
        // A refused section stops the packet with its remaining lines unsent. The refusing reply
        // stays in Replies and also becomes ErrorText.
        if (style == TPacketReplies::PerSection && !reply.Value().startsWith(QLatin1String(kSectionAccepted)))
            return fail(kPacketSectionRefused, reply.Value());
    }
    // Only PerSection can leave lines after its last reply point, such as lines after the final
    // ":ES:". These are written without waiting for any reply.
    if (sent < count) {
        if (const Status status = link.SendLines(lines.mid(sent)); !status)
            return fail(kPacketTransferFailed, status.Error());
    }
    link.Close();
    return outcome;
}

int AwaitedReplies(const QStringList &lines, TPacketReplies style)
{
    switch (style) {
    case TPacketReplies::AtEnd:
        return lines.isEmpty() ? 0 : 1;
    case TPacketReplies::PerLine:
        return int(lines.size());
    case TPacketReplies::PerSection:
        // This uses the same predicate as AwaitsReply, so the count matches the reads
        // SendPacketLines makes.
        return int(std::count_if(lines.cbegin(), lines.cend(), IsSectionEnd));
    }
    return 0;
}

QString FormatUptime(const QString &text)
{
    bool ok = false;
    const qint64 seconds = DigitsOnly(text).toLongLong(&ok);
    // No digits, zero or a negative value give an empty text. For example, "90061" gives 1 days, 1
    // hours, 1 minutes, 1 seconds.
    if (!ok || seconds <= 0)
        return QString();
    return QStringLiteral(": %1 days, %2 hours, %3 minutes, %4 seconds")
        .arg(seconds / 86400)
        .arg(seconds % 86400 / 3600)
        .arg(seconds % 3600 / 60)
        .arg(seconds % 60);
}

QString ExtractCustomCommand(const QStringList &lines)
{
    const QLatin1String marker(kCustomCommandMarker);
    for (const QString &line : lines)
        if (line.startsWith(marker))
            return line.mid(marker.size());
    return QString();
}

} // namespace kvl
