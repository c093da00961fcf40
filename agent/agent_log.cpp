#include "agent/agent_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvl::agent {

namespace {

QMutex g_mutex;
QString g_file;
qint64 g_limitBytes = qint64(kAgentLogLimitKB) * 1024;
bool g_fileFailed = false;

bool AppendToFile(const QString &path, const QByteArray &line, QString *error)
{
    int fd = OpenOwnFileForAppend(path, error);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0 && info.st_size + line.size() > g_limitBytes) {
        // Set aside whole: the older half stays readable as .1, and no line is rewritten.
        ::close(fd);
        const QByteArray from = QFile::encodeName(path);
        const QByteArray to = QFile::encodeName(path + QStringLiteral(".1"));
        if (::rename(from.constData(), to.constData()) != 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        fd = OpenOwnFileForAppend(path, error);
        if (fd < 0)
            return false;
    }
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    if (!written)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return written;
}

} // namespace

int OpenOwnFileForAppend(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0640);
    if (fd < 0) {
        *error = errno == ELOOP ? QStringLiteral("it is a symbolic link") : QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    struct stat info {};
    // A second name (a hard link planted by someone else) would carry the lines elsewhere.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
        ::close(fd);
        *error = QStringLiteral("not a plain file of one name");
        return -1;
    }
    return fd;
}

void SetAgentLogFile(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    g_file = path;
    g_fileFailed = false;
    if (!path.isEmpty())
        QDir().mkpath(QFileInfo(path).absolutePath());
}

void SetAgentLogLimitBytes(qint64 bytes)
{
    QMutexLocker lock(&g_mutex);
    g_limitBytes = bytes > 0 ? bytes : qint64(kAgentLogLimitKB) * 1024;
}

void AgentLog(const QString &text)
{
    const QByteArray line = text.toUtf8();
    std::fprintf(stderr, "korvanel-agent: %s\n", line.constData());
    std::fflush(stderr);
    QMutexLocker lock(&g_mutex);
    if (g_file.isEmpty())
        return;
    // ISO 8601 with the zone's offset: sortable, and read the same in every locale.
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray stamped =
        now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate).toLatin1() + "  " + line + '\n';
    QString error;
    // Said once: a log file that cannot be written must not fill the journal with the same complaint.
    if (!AppendToFile(g_file, stamped, &error)) {
        if (!g_fileFailed)
            std::fprintf(stderr, "korvanel-agent: cannot write the log file %s: %s\n", g_file.toUtf8().constData(),
                         error.toUtf8().constData());
        g_fileFailed = true;
    } else {
        g_fileFailed = false;
    }
}

} // namespace kvl::agent
