#pragma once
// Command packets for agents: the lines of each packet kind, and what a packet's kind
// means for its job (operation, event code, log text). The kind travels with the packet
// from its builder, so that nothing a packet carries (a configuration file, a message
// text) changes how it is sent or logged.
#include "foundation/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kvl {

inline constexpr char kStartProjectCommand[] = "CMSTART ";
inline constexpr char kClearProjectLogCommand[] = "CMCLEARPROJECTLOG";
inline constexpr char kMessageCommand[] = "CMMSG ";
inline constexpr char kDiskTestCommand[] = "CMDISKTEST";
inline constexpr char kAcousticCommand[] = "CMACOUSTIC";
inline constexpr char kClearAlertsCommand[] = "CMDISKCLEARALERTS";
inline constexpr char kSetConfigCommand[] = "CMSETCFG";
// Separates the configuration from the actions file, in both directions.
inline constexpr char kActionsMarker[] = "**ACT**";
inline constexpr char kSectionEndLine[] = ":ES:";
inline constexpr char kUpdateLogText[] = "Update";
inline constexpr char kConfigMissingText[] = "The configuration file is missing or empty:";
inline constexpr char kProtocolLineText[] = "The file holds a line the agent would take for a command:";
inline constexpr char kLineTooLongInFileText[] = "The file holds a line over 16384 characters:";

enum class TPacketKind {
    Command,         // any other command
    DiskTest,
    Acoustic,
    ProjectStart,
    ConfigBack,
    ClearAlerts,
    ClearProjectLog,
    Message,
    Update,
};

// The per-drive packets, by the low byte of their parameter.
enum TPerDriveParam : int {
    ParamShortSelfTest = 1,
    ParamExtendedSelfTest = 2,
    ParamAcoustic = 9,   // the level in bits 8 to 15
    ParamClearAlerts = 10,
    ParamUpdate = 11,
};

struct TPacket {
    TPacketKind Kind = TPacketKind::Command;
    QStringList Lines;
    int TestType = 0;       // of a disk test: 1 short, 2 extended
    QString CustomCommand{}; // of a configuration packet for one host; empty otherwise
};

struct TPacketKindInfo {
    int Op = 0;          // the host job's operation
    int EventCode = 0;
    QString LogText;
};

// Upper-case hexadecimal of at least two digits; a negative value as its 32-bit form.
QString HexAtLeast2(int value);

QString StartProjectLine(const QString &projectName, const QByteArray &codePage);
QString MessageLine(const QString &text);
// The line of a per-drive packet: self-test (any parameter but 9, 10 and 11), acoustic
// level or clear alerts. Empty for the update, which has a builder of its own.
QString PerDriveLine(int diskNumber, int param);
TPacketKind PerDriveKind(int param);

// Operation, event code and log text of a packet of its kind.
TPacketKindInfo DescribePacket(const TPacket &packet, const QByteArray &codePage);

// A packet's lines as one comma list, quoted where a field needs it, trimmed.
QString PacketCommaText(const QStringList &lines);

// A text file as the agent keeps it: lines of the agent code page, LF or CR LF. A missing
// file is an empty list when `missingOk`.
Result<QStringList> ReadAgentTextLines(const QString &path, const QByteArray &codePage, bool missingOk);
// Written whole (CR LF after every line) or not at all.
Status SaveAgentTextLines(const QString &path, const QStringList &lines, const QByteArray &codePage);

// "CMSETCFG", the configuration, the command line when a command is given, "**ACT**" and
// the actions when the actions file has lines, ":EOD:". Refused, naming the file, when
// the configuration is missing or empty, a file cannot be read, or a line would end the
// packet early or is over the agent's line limit.
Result<TPacket> BuildConfigurationPacket(const QString &configFile, const QString &actionsFile,
                                         const QString &command, const QByteArray &codePage);

} // namespace kvl
