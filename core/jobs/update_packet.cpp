#include "core/jobs/update_packet.h"

#include "core/transport/agent_protocol.h"
#include "foundation/crc32.h"
#include "foundation/data_folder.h"
#include "foundation/log.h"
#include "foundation/text_routines.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace kvl {

namespace {

constexpr char kLineBreak[] = "\r\n";

QString FolderOf(const TUpdatePacketOptions &options)
{
    return options.Folder.isEmpty() ? GetProgramFolder() + QLatin1String(kUpdateFilesFolder) : options.Folder;
}

// Why the name cannot travel in a "FILE:" line; empty when it can.
QString NameProblem(const QString &name, const QByteArray &codePage)
{
    if (name.contains(QLatin1Char('*')))
        return QStringLiteral("its name holds \"*\"");
    for (const QChar c : name) {
        if (c.unicode() < 32)
            return QStringLiteral("its name holds a control character");
    }
    if (DecodeAgentText(EncodeAgentText(name, codePage), codePage) != name)
        return QStringLiteral("its name holds a character outside the agent code page");
    return QString();
}

// The "FILE:" line and the data lines of one file, read once; an error names the reason.
Result<QStringList> FileSection(const QString &path, const QString &name, qint64 &textBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QStringList>::Fail(file.errorString());
    QStringList lines{QString()};
    QByteArray block(kUpdateBlockSize, Qt::Uninitialized);
    quint32 crc = 0xFFFFFFFFu;
    qint64 size = 0;
    for (;;) {
        // Blocks are whole 4096 bytes until the end, however the file system hands them.
        qint64 filled = 0;
        while (filled < kUpdateBlockSize) {
            const qint64 got = file.read(block.data() + filled, kUpdateBlockSize - filled);
            if (got < 0)
                return Result<QStringList>::Fail(file.errorString());
            if (got == 0)
                break;
            filled += got;
        }
        if (filled == 0)
            break;
        const QByteArray bytes = QByteArray::fromRawData(block.constData(), filled);
        crc = UpdateCRC32(crc, bytes.constData(), filled);
        size += filled;
        lines.append(Base64WithChecksum(bytes));
        textBytes += lines.last().size() + 2;
        if (filled < kUpdateBlockSize)
            break;
    }
    lines.append(QLatin1String(kEndOfSection));
    lines[0] = QLatin1String(kUpdateFileLinePrefix) + name + QLatin1Char('*') + QString::number(size)
        + QLatin1Char('*') + QStringLiteral("%1").arg(~crc, 8, 16, QLatin1Char('0')).toUpper()
        + QLatin1String("*1");
    textBytes += lines.first().size() + 2 + 6;
    return Result<QStringList>::Ok(lines);
}

} // namespace

Result<TUpdatePacket> BuildUpdatePacketLines(const TUpdatePacketOptions &options)
{
    const QDir folder(FolderOf(options));
    if (!folder.exists())
        return Result<TUpdatePacket>::Fail(QStringLiteral("The update folder does not exist: ") + folder.path());
    QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::sort(names.begin(), names.end());

    TUpdatePacket packet;
    packet.Lines.append(QLatin1String(kUpdateCommand));
    qint64 textBytes = packet.Lines.first().size() + 2;
    for (const QString &name : std::as_const(names)) {
        if (const QString problem = NameProblem(name, options.CodePage); !problem.isEmpty()) {
            packet.Skipped.append(name + QLatin1String(": ") + problem);
            continue;
        }
        Result<QStringList> section = FileSection(folder.filePath(name), name, textBytes);
        if (!section) {
            packet.Skipped.append(name + QLatin1String(": ") + section.Error());
            continue;
        }
        if (textBytes > options.MaxBytes)
            return Result<TUpdatePacket>::Fail(QStringLiteral("The update packet would be larger than %1 MiB")
                                                   .arg(options.MaxBytes / (1024 * 1024)));
        packet.Lines.append(std::move(section.Value()));
    }
    packet.Lines.append(QLatin1String(kEndOfData));
    return Result<TUpdatePacket>::Ok(std::move(packet));
}

bool BuildUpdatePacket(QStringList *packet, QString *error, const TUpdatePacketOptions &options)
{
    auto failed = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!packet)
        return failed(QStringLiteral("No packet to fill"));
    Result<TUpdatePacket> built = BuildUpdatePacketLines(options);
    if (!built)
        return failed(built.Error());
    for (const QString &skipped : std::as_const(built.Value().Skipped))
        WriteLog(QLatin1String("Update packet: file left out: ") + skipped);

    const QString copyFolder = options.CopyFolder.isEmpty() ? GetDataFolder() : options.CopyFolder;
    QSaveFile copy(QDir(copyFolder).filePath(QLatin1String(kUpdatePacketCopyName)));
    if (!copy.open(QIODevice::WriteOnly))
        return failed(copy.errorString());
    for (const QString &line : std::as_const(built.Value().Lines))
        copy.write(EncodeAgentText(line, options.CodePage) + kLineBreak);
    if (!copy.commit())
        return failed(copy.errorString());
    packet->append(std::move(built.Value().Lines));
    return true;
}

} // namespace kvl
