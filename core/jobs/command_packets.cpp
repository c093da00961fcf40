/*
 * Builds the command lines and packets the server sends to an agent, and handles the files it
 * exchanges with it. The line builders turn a disk number and a parameter into one command in hex.
 * DescribePacket maps a packet to the job operation, event code and log text it is sent and logged
 * with. The file functions read and write agent text in the agent's code page with CRLF line ends.
 * BuildConfigurationPacket joins these: it reads the configuration and actions files, refuses
 * lines that would break the packet's framing, and frames them between the set-configuration
 * command and the end-of-data line.
 */
#include "core/jobs/command_packets.h"

#include "core/alerts/event_log_lines.h"
#include "core/jobs/host_process.h"
#include "core/transport/agent_protocol.h"
#include "foundation/fields.h"
#include "foundation/ini_file.h"
#include "foundation/lang_text.h"
#include "foundation/scramble.h"
#include "foundation/save_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace kvl {

namespace {

// Ids of the language texts DescribePacket logs; kTextCannotRead heads the error for an unreadable
// file.
constexpr int kTextShortSelfTest = 200029;
constexpr int kTextExtendedSelfTest = 200030;
constexpr int kTextAcoustic = 152;
constexpr int kTextStartProject = 200186;
constexpr int kTextSendConfiguration = 200205;
constexpr int kTextClearAlerts = 200227;
constexpr int kTextClearProjectLog = 200225;
constexpr int kTextMessage = 200226;
constexpr int kTextCannotRead = 100600;

// True when the field holds a blank, a control character, a quote or a comma; an empty field stays
// bare.
bool NeedsCommaQuotes(const QString &field)
{
    if (field.isEmpty())
        return false;
    for (const QChar c : field)
        if (c <= QLatin1Char(' ') || c == QLatin1Char('"') || c == QLatin1Char(','))
            return true;
    return false;
}

QString FileProblem(const char *text, const QString &path)
{
    return QLatin1String(text) + QLatin1Char(' ') + path;
}

// Lines the agent would read as the end of a packet or a section, or could not take.
Status CheckPacketFileLines(const QStringList &lines, const QString &path)
{
    // The first unfit line decides the error; a line is also too long once it exceeds
    // kCommandLineLimit characters.
    for (const QString &line : lines) {
        if (line == QLatin1String(kEndOfData) || line == QLatin1String(kSectionEndLine)
            || line == QLatin1String(kActionsMarker))
            return Status::Fail(FileProblem(kProtocolLineText, path));
        if (line.size() > kCommandLineLimit)
            return Status::Fail(FileProblem(kLineTooLongInFileText, path));
    }
    return Status::Ok();
}

} // namespace

QString HexAtLeast2(int value)
{
    // Goes through quint32, so a negative value comes out as eight digits: 5 gives "05", 300 gives
    // "12C" and -1 gives "FFFFFFFF".
    return QString::number(quint32(value), 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

QString StartProjectLine(const QString &projectName, const QByteArray &codePage)
{
    // The project name travels scrambled in the code page; DescribePacket unscrambles it for the
    // log.
    return QLatin1String(kStartProjectCommand) + ScrambleText(projectName, codePage);
}

QString MessageLine(const QString &text)
{
    return QLatin1String(kMessageCommand) + text;
}

TPacketKind PerDriveKind(int param)
{
    // Only the low byte of the parameter picks the kind; PerDriveLine chooses the same way.
    switch (param & 0xFF) {
    case ParamAcoustic:
        return TPacketKind::Acoustic;
    case ParamClearAlerts:
        return TPacketKind::ClearAlerts;
    case ParamUpdate:
        return TPacketKind::Update;
    default:
        return TPacketKind::DiskTest;
    }
}

QString PerDriveLine(int diskNumber, int param)
{
    switch (param & 0xFF) {
    case ParamAcoustic:
        // The acoustic level rides in bits 8 to 15: disk 3 with level 0x80 gives the command
        // followed by "03" and "80".
        return QLatin1String(kAcousticCommand) + HexAtLeast2(diskNumber) + HexAtLeast2((param >> 8) & 0xFF);
    case ParamClearAlerts:
        return QLatin1String(kClearAlertsCommand) + HexAtLeast2(diskNumber);
    case ParamUpdate:
        // An update has no per-drive line, so the caller gets an empty text.
        return QString();
    default:
        // A disk test sends the whole parameter in hex, e.g. disk 10 and test 2 give "0A02" after
        // the command.
        return QLatin1String(kDiskTestCommand) + HexAtLeast2(diskNumber) + HexAtLeast2(param);
    }
}

QString PacketCommaText(const QStringList &lines)
{
    QStringList fields;
    fields.reserve(lines.size());
    for (const QString &line : lines)
        fields.append(NeedsCommaQuotes(line) ? QuoteField(line) : line);
    // The fields are joined by commas and the ends are trimmed; DescribePacket uses the result as
    // the default log text.
    return fields.join(QLatin1Char(',')).trimmed();
}

TPacketKindInfo DescribePacket(const TPacket &packet, const QByteArray &codePage)
{
    // Defaults that fit a command packet; each kind below replaces only what differs.
    TPacketKindInfo info{OpSendPacket, EventCommandPacket, PacketCommaText(packet.Lines)};
    switch (packet.Kind) {
    case TPacketKind::Command:
        break;
    case TPacketKind::DiskTest:
        info.Op = OpSendPacketPerLine;
        // Short and extended self-tests log a language text; any other test keeps the comma text,
        // with EventDiskTest.
        if (packet.TestType == ParamShortSelfTest)
            info = {OpSendPacketPerLine, EventShortSelfTest, LangText(kTextShortSelfTest)};
        else if (packet.TestType == ParamExtendedSelfTest)
            info = {OpSendPacketPerLine, EventExtendedSelfTest, LangText(kTextExtendedSelfTest)};
        else
            info.EventCode = EventDiskTest;
        break;
    case TPacketKind::Acoustic:
        info = {OpSendPacketPerLine, EventAcousticLevel, LangText(kTextAcoustic)};
        break;
    case TPacketKind::ProjectStart: {
        // Skipping the command's length leaves the scrambled name that StartProjectLine appended,
        // so the log shows the plain name.
        const QString text = packet.Lines.join(QLatin1String("\r\n"));
        const qsizetype nameStart = qsizetype(qstrlen(kStartProjectCommand));
        info.EventCode = EventProjectStart;
        info.LogText = LangText(kTextStartProject) + QLatin1String(" - ")
            + UnscrambleText(text.mid(nameStart), codePage).trimmed();
        break;
    }
    case TPacketKind::ConfigBack:
        info.EventCode = EventConfigSent;
        info.LogText = LangText(kTextSendConfiguration);
        break;
    case TPacketKind::ClearAlerts:
        info.EventCode = EventClearAlerts;
        info.LogText = LangText(kTextClearAlerts);
        break;
    case TPacketKind::ClearProjectLog:
        info.EventCode = EventClearProjectLog;
        info.LogText = LangText(kTextClearProjectLog);
        break;
    case TPacketKind::Message:
        info.EventCode = EventTextMessage;
        info.LogText = LangText(kTextMessage);
        break;
    case TPacketKind::Update:
        info = {OpSendPacketChecked, EventAgentUpdate, QLatin1String(kUpdateLogText)};
        break;
    }
    return info;
}

Result<QStringList> ReadAgentTextLines(const QString &path, const QByteArray &codePage, bool missingOk)
{
    QFile file(path);
    // A missing file gives an empty list only when missingOk; otherwise it gives an error naming
    // the path.
    if (!file.exists()) {
        if (missingOk)
            return Result<QStringList>::Ok({});
        return Result<QStringList>::Fail(FileProblem(kConfigMissingText, path));
    }
    const QString unreadable = LangText(kTextCannotRead) + QLatin1Char(' ') + path;
    // Files above kMaxIniFileBytes are refused before any read.
    if (QFileInfo(path).size() > kMaxIniFileBytes || !file.open(QIODevice::ReadOnly))
        return Result<QStringList>::Fail(unreadable);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Result<QStringList>::Fail(unreadable);
    // An unknown code page is reported as an unreadable file.
    QStringDecoder decoder(codePage.constData());
    if (!decoder.isValid())
        return Result<QStringList>::Fail(unreadable);
    QString text = decoder.decode(bytes);
    // CRLF, CR and LF all end a line: e.g. "a\r\nb\rc\n" gives a, b and c, and an empty file gives
    // no lines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line break ends the last line; it does not begin another.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return Result<QStringList>::Ok(lines);
}

Status SaveAgentTextLines(const QString &path, const QStringList &lines, const QByteArray &codePage)
{
    QStringEncoder encoder(codePage.constData());
    // An unknown code page fails before the file is touched.
    if (!encoder.isValid())
        return Status::Fail(QStringLiteral("Unknown code page: ") + QString::fromLatin1(codePage));
    QString text;
    // Every line, the last one included, ends with CRLF.
    for (const QString &line : lines)
        text += line + QLatin1String("\r\n");
    const QByteArray bytes = encoder.encode(text);
    // A character the code page cannot hold fails the save before the file is opened.
    if (encoder.hasError())
        return Status::Fail(QStringLiteral("A character cannot be written in the agent code page: ") + path);
    // The agent's configuration holds its passwords; the other files it exchanges may
    // quote them.
    QSaveFile file(path);
    if (!OpenOwnerOnly(file) || file.write(bytes) != bytes.size())
        return Status::Fail(QStringLiteral("Cannot write ") + path + QLatin1String(": ") + file.errorString());
    return CommitWhole(file);
}

Result<TPacket> BuildConfigurationPacket(const QString &configFile, const QString &actionsFile,
                                         const QString &command, const QByteArray &codePage)
{
    // The configuration must exist, while the actions file may be missing.
    const Result<QStringList> config = ReadAgentTextLines(configFile, codePage, false);
    if (!config)
        return Result<TPacket>::Fail(config.Error());
    // An empty configuration would leave the agent without one.
    bool hasText = false;
    for (const QString &line : config.Value())
        hasText = hasText || !line.trimmed().isEmpty();
    if (!hasText)
        return Result<TPacket>::Fail(FileProblem(kConfigMissingText, configFile));
    const Result<QStringList> actions = ReadAgentTextLines(actionsFile, codePage, true);
    if (!actions)
        return Result<TPacket>::Fail(actions.Error());
    // Both files are checked, the configuration first, before anything is framed.
    for (const auto &[lines, path] : {std::pair{&config.Value(), &configFile}, {&actions.Value(), &actionsFile}})
        if (const Status checked = CheckPacketFileLines(*lines, *path); !checked)
            return Result<TPacket>::Fail(checked.Error());

    TPacket packet;
    packet.Kind = TPacketKind::ConfigBack;
    packet.CustomCommand = command;
    // Layout: the set-configuration command, the configuration lines, an optional custom command
    // line, an optional actions marker with its lines, and the end-of-data line.
    packet.Lines.append(QLatin1String(kSetConfigCommand));
    packet.Lines.append(config.Value());
    // An empty command adds no line.
    if (!command.isEmpty())
        packet.Lines.append(QLatin1String(kCustomCommandMarker) + command);
    if (!actions.Value().isEmpty()) {
        packet.Lines.append(QLatin1String(kActionsMarker));
        packet.Lines.append(actions.Value());
    }
    packet.Lines.append(QLatin1String(kEndOfData));
    return Result<TPacket>::Ok(packet);
}

} // namespace kvl
