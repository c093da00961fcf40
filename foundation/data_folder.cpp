#include "foundation/data_folder.h"

#include "foundation/dir_entries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

namespace kvl {
namespace {

QMutex g_mutex;
QString g_folder;

QString WithSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

bool IsWritableFolder(const QString &folder)
{
    QFileInfo info(folder);
    if (!info.isDir())
        return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".kvl-write-probe-XXXXXX")));
    return probe.open();
}

QString DefaultFolder(bool service)
{
    const QString program = GetProgramFolder();
    // A portable installation keeps its data beside the program.
    if (!program.isEmpty() && IsWritableFolder(program))
        return program;
    if (service)
        return QStringLiteral("/var/lib/korvanel/");
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return WithSlash(base) + QStringLiteral("korvanel/");
}

} // namespace

QString InitDataFolder(const QStringList &arguments, bool service)
{
    QString chosen;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (arg == QLatin1String("--data") && i + 1 < arguments.size()) {
            chosen = arguments[i + 1];
            break;
        }
        if (arg.startsWith(QLatin1String("--data="))) {
            chosen = arg.mid(7);
            break;
        }
    }
    if (chosen.isEmpty())
        chosen = DefaultFolder(service);
    chosen = WithSlash(QDir(chosen).absolutePath());
    QDir().mkpath(chosen);
    SetDataFolder(chosen);
    return chosen;
}

Status CheckDataFolder(const QString &folder)
{
    // When mkpath gave up, a last mkdir tells why.
    const QString path = QDir::cleanPath(folder);
    if (!QFileInfo::exists(path) && ::mkdir(QFile::encodeName(path).constData(), 0755) != 0)
        return Status::Fail(QStringLiteral("cannot create the data folder %1: %2")
                                .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    const QFileInfo info(path);
    if (!info.isDir())
        return Status::Fail(QStringLiteral("the data folder %1 is not a folder").arg(folder));
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".kvl-write-probe-XXXXXX")));
    if (!probe.open())
        return Status::Fail(QStringLiteral("cannot write into the data folder %1: %2").arg(folder, probe.errorString()));
    return Status::Ok();
}

void SetDataFolder(const QString &folder)
{
    QMutexLocker lock(&g_mutex);
    g_folder = WithSlash(folder);
}

QString GetDataFolder()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_folder.isEmpty())
            return g_folder;
    }
    return DefaultFolder(false);
}

QString GetProgramFolder()
{
    if (!QCoreApplication::instance())
        return QString();
    return WithSlash(QCoreApplication::applicationDirPath());
}

QString FindFileNoCase(const QString &folder, const QString &name)
{
    if (name.isEmpty())
        return QString();
    QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name)))
        return dir.filePath(name);
    // The entries as the file system holds them, unsorted and without a file information
    // each: the host data folder holds one folder per host, thousands of them, and every
    // host not polled before is looked up here. Plain ASCII names, the usual ones, are
    // compared as bytes, whatever the C library's locale takes for a letter's case; any
    // other pair as text, ignoring case.
    const QByteArray encoded = QFile::encodeName(name);
    const bool asciiName = IsAsciiBytes(encoded);
    const int entries = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (entries < 0)
        return QString();
    QString found;
    ReadDirectory(entries, [&](const char *entryName, unsigned char) {
        const size_t length = std::strlen(entryName);
        QString match;
        if (asciiName && IsAsciiBytes(QByteArrayView(entryName, qsizetype(length)))) {
            if (length == size_t(encoded.size()) && qstrnicmp(entryName, encoded.constData(), length) == 0)
                match = QFile::decodeName(entryName);
        } else if (const QString decoded = QFile::decodeName(entryName);
                   decoded.compare(name, Qt::CaseInsensitive) == 0) {
            match = decoded;
        }
        // Of several spellings the first in name order, whatever order the folder lists.
        if (!match.isEmpty() && (found.isEmpty() || match < found))
            found = match;
    });
    ::close(entries);
    return found.isEmpty() ? QString() : dir.filePath(found);
}

QString ResolveFileNoCase(const QString &folder, const QString &name)
{
    const QString found = FindFileNoCase(folder, name);
    return found.isEmpty() ? QDir(folder).filePath(name) : found;
}

} // namespace kvl
