/*
 * Turns every file of the update folder into the update packet's lines and, for BuildUpdatePacket,
 * saves a copy of those lines as well. BuildLines lists the folder in name order, fails the whole
 * packet on a name that would climb out of the agent's folder, and skips files whose names cannot
 * travel or that cannot be read. Each remaining file becomes one section from FileSection, while a
 * running count of text bytes is held against MaxBytes. BuildUpdatePacket hands each finished part
 * to a TCopyWriter, which writes it on its own thread into a QSaveFile; the packet is only
 * returned once that copy is committed.
 */
#include "core/jobs/update_packet.h"

#include "core/transport/agent_protocol.h"
#include "foundation/crc32.h"
#include "foundation/data_folder.h"
#include "foundation/log.h"
#include "foundation/text_routines.h"
#include "foundation/save_file.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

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
    // Round-tripping through the agent code page catches any character the agent could not decode
    // back to the same name.
    if (DecodeAgentText(EncodeAgentText(name, codePage), codePage) != name)
        return QStringLiteral("its name holds a character outside the agent code page");
    return QString();
}

// The agent writes each file under its name into its own folder: a name that climbs
// out ("..", a drive letter, a root) would overwrite files elsewhere on the host.
bool LeavesAgentFolder(const QString &name)
{
    // Unlike a name problem, this fails the whole packet instead of skipping the file.
    return name.contains(QLatin1String("..")) || name.contains(QLatin1Char(':'))
        || name.startsWith(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/'));
}

// The "FILE:" line and the data lines of one file, read once; an error names the reason.
Result<QStringList> FileSection(const QString &path, const QString &name, qint64 &textBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QStringList>::Fail(file.errorString());
    // Placeholder for the "FILE:" line, which needs the size and CRC that are only known once
    // every block has been read.
    QStringList lines{QString()};
    QByteArray block(kUpdateBlockSize, Qt::Uninitialized);
    // CRC-32 starts from all ones and is inverted when written out below.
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
        // A file whose size is an exact multiple of 4096 ends here on an empty read; an empty file
        // gives no data lines and size 0.
        if (filled == 0)
            break;
        const QByteArray bytes = QByteArray::fromRawData(block.constData(), filled);
        crc = UpdateCRC32(crc, bytes.constData(), filled);
        size += filled;
        lines.append(Base64WithChecksum(bytes));
        // Each line is counted with its two-byte line break.
        textBytes += lines.last().size() + 2;
        // A short block is the last one: a 10000-byte file gives blocks of 4096, 4096 and 1808, so
        // three data lines.
        if (filled < kUpdateBlockSize)
            break;
    }
    lines.append(QLatin1String(kEndOfSection));
    lines[0] = QLatin1String(kUpdateFileLinePrefix) + name + QLatin1Char('*') + QString::number(size)
        + QLatin1Char('*') + QStringLiteral("%1").arg(~crc, 8, 16, QLatin1Char('0')).toUpper()
        + QLatin1String("*1");
    // Adds the "FILE:" line with its break, plus 6 for the end-of-section line and its break.
    textBytes += lines.first().size() + 2 + 6;
    return Result<QStringList>::Ok(lines);
}

} // namespace

namespace {

using TSectionSink = std::function<void(const QStringList &lines)>;

// The packet's lines, each part also handed to `sink` as soon as it is complete.
Result<TUpdatePacket> BuildLines(const TUpdatePacketOptions &options, const TSectionSink &sink)
{
    const QDir folder(FolderOf(options));
    if (!folder.exists())
        return Result<TUpdatePacket>::Fail(QStringLiteral("The update folder does not exist: ") + folder.path());
    QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Directory order is unspecified, so names are sorted to give the packet a fixed file order.
    std::sort(names.begin(), names.end());

    TUpdatePacket packet;
    packet.Lines.append(QLatin1String(kUpdateCommand));
    // The sink sees the command line first, so the copy keeps the packet's order.
    if (sink)
        sink(packet.Lines);
    qint64 textBytes = packet.Lines.first().size() + 2;
    for (const QString &name : std::as_const(names)) {
        if (LeavesAgentFolder(name))
            return Result<TUpdatePacket>::Fail(
                QStringLiteral("The update file \"%1\" would be written outside the agent's folder").arg(name));
        if (const QString problem = NameProblem(name, options.CodePage); !problem.isEmpty()) {
            packet.Skipped.append(name + QLatin1String(": ") + problem);
            continue;
        }
        Result<QStringList> section = FileSection(folder.filePath(name), name, textBytes);
        if (!section) {
            packet.Skipped.append(name + QLatin1String(": ") + section.Error());
            continue;
        }
        // The limit is checked before the section reaches the sink, so the copy never holds a
        // section the packet refuses.
        if (textBytes > options.MaxBytes)
            return Result<TUpdatePacket>::Fail(QStringLiteral("The update packet would be larger than %1 MiB")
                                                   .arg(options.MaxBytes / (1024 * 1024)));
        if (sink)
            sink(section.Value());
        packet.Lines.append(std::move(section.Value()));
    }
    packet.Lines.append(QLatin1String(kEndOfData));
    if (sink)
        sink({packet.Lines.last()});
    return Result<TUpdatePacket>::Ok(std::move(packet));
}

// Writes the copy on a thread of its own while the packet is still being built, so the
// copy costs little more than the packet itself.
class TCopyWriter {
public:
    TCopyWriter(QSaveFile &file, QByteArray codePage) : m_file(file), m_codePage(std::move(codePage))
    {
        // The thread starts at once and waits on m_ready for the first part.
        m_thread = std::thread([this] { Run(); });
    }
    // Joins the thread even when the writer is left early, so it never outlives the file it
    // writes.
    ~TCopyWriter() { Finish(); }

    void Add(const QStringList &lines)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(lines);
        }
        m_ready.notify_one();
    }
    // Waits until everything queued is written; false when a write failed.
    bool Finish()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ready.notify_one();
        // joinable makes a second Finish, such as the one from the destructor, a no-op.
        if (m_thread.joinable())
            m_thread.join();
        return !m_failed;
    }

private:
    void Run()
    {
        for (;;) {
            QStringList lines;
            {
                std::unique_lock lock(m_mutex);
                // The thread leaves only when Finish has been called and the queue is empty, so
                // every part queued before Finish gets written.
                m_ready.wait(lock, [this] { return m_done || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                lines = std::move(m_queue.front());
                m_queue.pop_front();
            }
            for (const QString &line : std::as_const(lines)) {
                // Only a "FILE:" line carries a name; every other line is radix-64 or a marker.
                const QByteArray bytes = line.startsWith(QLatin1String(kUpdateFileLinePrefix))
                    ? EncodeAgentText(line, m_codePage)
                    : line.toLatin1();
                // A failed write is only noted; the loop keeps draining the queue, and Finish
                // reports the failure.
                if (m_file.write(bytes) != bytes.size() || m_file.write(kLineBreak, 2) != 2)
                    m_failed = true;
            }
        }
    }

    QSaveFile &m_file;
    QByteArray m_codePage;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<QStringList> m_queue;
    bool m_done = false;
    // Read by Finish after the join.
    std::atomic<bool> m_failed{false};
};

} // namespace

Result<TUpdatePacket> BuildUpdatePacketLines(const TUpdatePacketOptions &options)
{
    return BuildLines(options, {});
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
    const QString copyFolder = options.CopyFolder.isEmpty() ? GetDataFolder() : options.CopyFolder;
    QSaveFile copy(QDir(copyFolder).filePath(QLatin1String(kUpdatePacketCopyName)));
    if (!copy.open(QIODevice::WriteOnly))
        return failed(copy.errorString());
    // Placeholder so the result can be assigned inside the writer's scope.
    Result<TUpdatePacket> built = Result<TUpdatePacket>::Fail(QString());
    bool written = false;
    {
        // The scope ends the writer before the save file is committed or cancelled.
        TCopyWriter writer(copy, options.CodePage);
        built = BuildLines(options, [&writer](const QStringList &lines) { writer.Add(lines); });
        written = writer.Finish();
    }
    if (!built) {
        // Cancelling leaves any earlier copy on disk untouched.
        copy.cancelWriting();
        return failed(built.Error());
    }
    // Left-out files are logged even when the copy then fails to save.
    for (const QString &skipped : std::as_const(built.Value().Skipped))
        WriteLog(QLatin1String("Update packet: file left out: ") + skipped);
    if (!written)
        return failed(copy.errorString());
    // The packet is appended to the caller's list only after the copy has been committed.
    if (const Status committed = CommitWhole(copy); !committed)
        return failed(committed.Error());
    packet->append(std::move(built.Value().Lines));
    return true;
}

} // namespace kvl
