/*
 * Turns the text of one pushed report into report-file bytes, holds them in memory or in a spool
 * file, and counts them against shared byte budgets. Write cuts the text into pieces of at most
 * kWriteBuffer bytes and passes them to Put, which maps each byte through the code-page table and
 * ends every line with CR LF. Put keeps the result in m_buffer or hands it to FlushBuffer, which
 * opens the spool file on first use. Finish must run before TakeBytes or TakeFile. A
 * TPushedReportFile then owns the result and gives its budget bytes back when it is destroyed.
 */
#include "core/transport/push_spool.h"

#include "core/transport/agent_protocol.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kvl {
namespace {

// Small, as every connection that sends a push holds one.
constexpr qsizetype kWriteBuffer = 16 * 1024;
// At most this many raw bytes of the text, before any mapping, are kept in m_first.
constexpr qsizetype kFirstBytes = 32;
constexpr char kSpoolPrefix[] = "push-";
constexpr char kSpoolSuffix[] = ".part";

// Shared by every writer in the process; together with the process id it makes each Open ask for a
// new name.
std::atomic<quint64> g_spoolSequence{0};

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// When compare_exchange_weak fails it reloads `used`, so the limit is checked again against the
// current total. Concurrent takers therefore cannot pass the limit together. Example: with limit
// 100 and 90 used, Take(20) returns false and 90 stays used.
bool TPushBodyBudget::Take(qint64 bytes)
{
    qint64 used = m_used.load();
    do {
        if (used + bytes > m_limit)
            return false;
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    return true;
}

TPushedReportFile::TPushedReportFile(QString path, qint64 budgetBytes, std::shared_ptr<TPushBodyBudget> budget)
    : m_path(std::move(path)), m_budgetBytes(budgetBytes), m_budget(std::move(budget))
{
}

TPushedReportFile::TPushedReportFile(QByteArray bytes, qint64 budgetBytes, std::shared_ptr<TPushBodyBudget> budget,
                                     qint64 memoryBytes, std::shared_ptr<TPushBodyBudget> memoryBudget)
    : m_bytes(std::move(bytes)), m_budgetBytes(budgetBytes), m_budget(std::move(budget)), m_memoryBytes(memoryBytes),
      m_memoryBudget(std::move(memoryBudget))
{
}

TPushedReportFile::~TPushedReportFile()
{
    // Gone already when it was moved into place; otherwise nobody stores it any more.
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
    // Budget bytes are given back whether the report was stored or dropped.
    if (m_budget)
        m_budget->Give(m_budgetBytes);
    if (m_memoryBudget)
        m_memoryBudget->Give(m_memoryBytes);
}

qint64 TPushedReportFile::Size() const
{
    return InMemory() ? m_bytes.size() : QFileInfo(m_path).size();
}

Result<QByteArray> TPushedReportFile::MoveTo(const QString &target) const
{
    const QByteArray from = QFile::encodeName(m_path);
    const QByteArray to = QFile::encodeName(target);
    // A failed rename is retried as a copy only on EXDEV. The target is removed first because
    // QFile::copy does not overwrite an existing file. After a copy the spool file stays until the
    // destructor unlinks it.
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        if (error != EXDEV)
            return Result<QByteArray>::Fail(ErrnoText(error));
        QFile::remove(target);
        if (!QFile::copy(m_path, target))
            return Result<QByteArray>::Fail(QStringLiteral("The pushed report could not be copied into place"));
    }
    // The bytes returned are read back from the target, so the caller gets what now lies in place.
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QByteArray>::Fail(file.errorString());
    return Result<QByteArray>::Ok(file.readAll());
}

TPushReportWriter::TPushReportWriter(QString spoolFolder, const QByteArray &codePage, qint64 maxFileBytes,
                                     qint64 keepInMemory)
    : m_folder(std::move(spoolFolder)), m_maxFileBytes(maxFileBytes), m_keepInMemory(keepInMemory)
{
    // Without a single-byte code page m_map stays empty and bytes pass through unchanged.
    if (const std::optional<TSingleByteText> text = SingleByteText(codePage)) {
        m_map.emplace();
        std::memcpy(m_map->data(), text->Byte, 256);
    }
}

TPushReportWriter::~TPushReportWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
}

bool TPushReportWriter::Open()
{
    // Names have the form push-<pid>-<sequence>.part, which RemoveStaleSpoolFiles relies on.
    const QString name = QStringLiteral("%1%2-%3%4")
                             .arg(QLatin1String(kSpoolPrefix))
                             .arg(::getpid())
                             .arg(++g_spoolSequence)
                             .arg(QLatin1String(kSpoolSuffix));
    m_path = m_folder + QLatin1Char('/') + name;
    // O_EXCL makes the open fail instead of reusing an existing file, and mode 0600 keeps the file
    // private. After a failure m_error is set, so later FlushBuffer calls return at once.
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        return true;
    m_error = ErrnoText(errno);
    m_path.clear();
    return false;
}

void TPushReportWriter::FlushBuffer()
{
    if (m_buffer.isEmpty() || !m_error.isEmpty())
        return;
    if (m_fd < 0 && !Open())
        return;
    // Short writes continue from where they stopped, EINTR is retried, and a write of 0 bytes is
    // taken as EIO.
    for (qsizetype written = 0; written < m_buffer.size();) {
        const ssize_t done = ::write(m_fd, m_buffer.constData() + written, size_t(m_buffer.size() - written));
        if (done > 0) {
            written += done;
        } else if (done < 0 && errno == EINTR) {
            continue;
        } else {
            m_error = ErrnoText(done == 0 ? EIO : errno);
            break;
        }
    }
    // The capacity stays for the next piece, unless it held a report kept in memory so far.
    if (m_buffer.capacity() > 4 * kWriteBuffer)
        m_buffer = QByteArray();
    else
        m_buffer.resize(0);
}

void TPushReportWriter::Put(const char *data, qsizetype size)
{
    const qsizetype start = m_buffer.size();
    // Room for the worst case, since a lone CR or LF becomes two bytes; for example "a\rb" (3
    // bytes) becomes "a\r\nb" (4 bytes).
    m_buffer.resize(start + 2 * size); // every byte a line end at most
    char *const first = m_buffer.data() + start;
    char *out = first;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = m_map ? (*m_map)[uchar(data[i])] : data[i];
        // CR LF, a lone CR and a lone LF all end one line.
        if (c == '\n' && m_lastWasCR) {
            m_lastWasCR = false;
            continue;
        }
        m_lastWasCR = c == '\r';
        if (c == '\r' || c == '\n') {
            *out++ = '\r';
            *out++ = '\n';
        } else {
            *out++ = c;
        }
    }
    if (size > 0)
        m_lastByte = m_map ? (*m_map)[uchar(data[size - 1])] : data[size - 1];
    m_buffer.resize(start + (out - first));
    m_fileBytes += out - first;
    // Once past the limit the buffer is dropped and m_over stops Write's loop. Any part already
    // written stays in the file until the destructor unlinks it.
    if (m_fileBytes > m_maxFileBytes) {
        m_over = true;
        m_buffer.resize(0);
        return;
    }
    // Kept while it fits in memory; from the first byte beyond, written as it comes.
    if (m_fd < 0 && m_fileBytes <= m_keepInMemory)
        return;
    if (m_buffer.size() >= kWriteBuffer || m_fd < 0)
        FlushBuffer();
}

void TPushReportWriter::Write(const char *data, qsizetype size)
{
    m_textBytes += size;
    // Counted and recorded even after the writer went over or failed.
    if (m_first.size() < kFirstBytes)
        m_first.append(data, std::min(size, kFirstBytes - m_first.size()));
    if (m_over || !m_error.isEmpty())
        return;
    // Pieces are small enough that the buffer is flushed before it grows far.
    while (size > 0 && !m_over) {
        const qsizetype piece = std::min(size, kWriteBuffer);
        Put(data, piece);
        data += piece;
        size -= piece;
    }
}

bool TPushReportWriter::Finish()
{
    // Adds the missing final line end only for non-empty text; it counts toward the limit like any
    // other byte.
    if (m_textBytes > 0 && m_lastByte != '\r' && m_lastByte != '\n' && !m_over) {
        m_buffer.append("\r\n", 2);
        m_fileBytes += 2;
        m_over = m_fileBytes > m_maxFileBytes;
    }
    if (m_over)
        return false;
    // No file was ever opened, so InMemory holds and TakeBytes hands the bytes on.
    if (m_fd < 0 && m_error.isEmpty() && m_fileBytes <= m_keepInMemory)
        return true;
    FlushBuffer();
    // Opens an empty file when nothing was flushed, so the writer still ends with a file.
    if (m_fd < 0 && m_error.isEmpty())
        Open();
    // An EINTR from close is not counted as a failure, and the descriptor is forgotten either way.
    if (m_fd >= 0 && ::close(m_fd) != 0 && errno != EINTR && m_error.isEmpty())
        m_error = ErrnoText(errno);
    m_fd = -1;
    return m_error.isEmpty();
}

QByteArray TPushReportWriter::TakeBytes()
{
    // Line ends were given room as they came; what was not filled is handed back.
    if (m_buffer.capacity() - m_buffer.size() > kWriteBuffer)
        m_buffer.squeeze();
    return std::exchange(m_buffer, QByteArray());
}

QString TPushReportWriter::TakeFile()
{
    // Clearing m_path stops the destructor from unlinking the file; the caller owns it from now
    // on.
    return std::exchange(m_path, QString());
}

void RemoveStaleSpoolFiles(const QString &spoolFolder)
{
    // Files whose names start with this process's "push-<pid>-" are spared. Every other matching
    // file, hidden ones included, is removed.
    const QString own = QStringLiteral("%1%2-").arg(QLatin1String(kSpoolPrefix)).arg(::getpid());
    const QStringList names = QDir(spoolFolder).entryList(
        {QLatin1String(kSpoolPrefix) + QLatin1Char('*') + QLatin1String(kSpoolSuffix)}, QDir::Files | QDir::Hidden);
    for (const QString &name : names)
        if (!name.startsWith(own))
            QFile::remove(spoolFolder + QLatin1Char('/') + name);
}

} // namespace kvl
