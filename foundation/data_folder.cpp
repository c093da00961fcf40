#include "foundation/data_folder.h"

#include "foundation/dir_entries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <optional>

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

QString ChooseDataFolder(const QStringList &arguments, bool service)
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
    return WithSlash(QDir(chosen).absolutePath());
}

QString InitDataFolder(const QStringList &arguments, bool service)
{
    const QString chosen = ChooseDataFolder(arguments, service);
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

namespace {

// The listing of a large folder is kept for the look-ups without regard to case: the host
// data folder holds one folder per host, thousands of them, and every host not polled
// before is looked up there, so reading the folder each time would make taking in a fleet
// cost more per host the larger the fleet. Small folders are read again each time.
constexpr qsizetype kKeptListingMinEntries = 256;
constexpr qsizetype kKeptListings = 4;

// What changes when an entry of a folder is added, removed or renamed: its time stamps
// and, for a folder added or removed, its count of links. The time stamps come from a
// clock that moves in steps of a few milliseconds, so a file added or an entry renamed
// by someone else in the same step as an earlier change can go unseen until the next
// change; a folder added or removed never does, and a folder is what a host has.
struct TFolderStamp {
    dev_t Device = 0;
    ino_t Inode = 0;
    nlink_t Links = 0;
    off_t Size = 0;
    qint64 ModifiedNs = 0;
    qint64 ChangedNs = 0;
    bool operator==(const TFolderStamp &) const = default;
};

std::optional<TFolderStamp> StampOf(const QByteArray &path)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return TFolderStamp{info.st_dev,
                        info.st_ino,
                        info.st_nlink,
                        info.st_size,
                        qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                        qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

QString FoldedName(const QString &name)
{
    return name.toCaseFolded();
}

// Of several spellings of one name, the first in name order, whatever order the folder
// lists them in.
void AddSpelling(QHash<QString, QString> &names, const QString &name)
{
    QString &kept = names[FoldedName(name)];
    if (kept.isEmpty() || name < kept)
        kept = name;
}

struct TFolderListing {
    QString Folder;
    TFolderStamp Stamp;
    QHash<QString, QString> Names; // folded name to the first spelling
};

QMutex g_listingMutex;
QList<TFolderListing> g_listings; // most recently used first

// The entries of a folder by folded name, as the file system holds them now.
std::optional<TFolderListing> ReadListing(const QString &folder, const QByteArray &path)
{
    const std::optional<TFolderStamp> stamp = StampOf(path);
    const int entries = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!stamp || entries < 0) {
        if (entries >= 0)
            ::close(entries);
        return std::nullopt;
    }
    TFolderListing listing;
    listing.Folder = folder;
    listing.Stamp = *stamp;
    ReadDirectory(entries, [&](const char *entryName, unsigned char) {
        AddSpelling(listing.Names, QFile::decodeName(entryName));
    });
    ::close(entries);
    return listing;
}

// The first spelling of `name` in `folder`; empty when there is none.
QString FindSpelling(const QString &folder, const QString &name)
{
    const QByteArray path = QFile::encodeName(folder);
    const QString folded = FoldedName(name);
    QMutexLocker lock(&g_listingMutex);
    const std::optional<TFolderStamp> stamp = StampOf(path);
    if (!stamp)
        return QString();
    for (qsizetype i = 0; i < g_listings.size(); ++i) {
        if (g_listings[i].Folder != folder)
            continue;
        if (g_listings[i].Stamp == *stamp) {
            g_listings.move(i, 0);
            return g_listings.first().Names.value(folded);
        }
        g_listings.removeAt(i);
        break;
    }
    std::optional<TFolderListing> listing = ReadListing(folder, path);
    if (!listing)
        return QString();
    const QString found = listing->Names.value(folded);
    if (listing->Names.size() >= kKeptListingMinEntries) {
        g_listings.prepend(std::move(*listing));
        if (g_listings.size() > kKeptListings)
            g_listings.removeLast();
    }
    return found;
}

} // namespace

QString FindFileNoCase(const QString &folder, const QString &name)
{
    if (name.isEmpty())
        return QString();
    QDir dir(folder);
    if (QFileInfo::exists(dir.filePath(name)))
        return dir.filePath(name);
    // Names are compared as text folded for case, the same whatever the C library's locale
    // takes for a letter's case.
    const QString clean = QDir::cleanPath(dir.path());
    QString found = FindSpelling(clean, name);
    // An entry the listing holds may have been renamed within the step of the time
    // stamps: read the folder again.
    if (!found.isEmpty() && !QFileInfo::exists(dir.filePath(found))) {
        ForgetFolderListing(clean);
        found = FindSpelling(clean, name);
    }
    return found.isEmpty() ? QString() : dir.filePath(found);
}

void ForgetFolderListing(const QString &folder)
{
    const QString path = QDir::cleanPath(folder);
    QMutexLocker lock(&g_listingMutex);
    g_listings.removeIf([&](const TFolderListing &listing) { return listing.Folder == path; });
}

bool MakeFolderPath(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(path));
    if (info.isDir())
        return true;
    const QString parent = info.path();
    const QByteArray parentPath = QFile::encodeName(parent);
    // Held throughout, so that no other folder made here slips between the two stamps.
    QMutexLocker lock(&g_listingMutex);
    const std::optional<TFolderStamp> before = StampOf(parentPath);
    if (!QDir().mkpath(info.filePath()))
        return false;
    // The new folder joins a kept listing of its parent when nothing else changed the
    // parent since the listing was read: the next new host needs no new reading.
    for (qsizetype i = 0; i < g_listings.size(); ++i) {
        TFolderListing &listing = g_listings[i];
        if (listing.Folder != parent)
            continue;
        const std::optional<TFolderStamp> after = StampOf(parentPath);
        if (before && listing.Stamp == *before && after) {
            AddSpelling(listing.Names, info.fileName());
            listing.Stamp = *after;
        } else {
            g_listings.removeAt(i);
        }
        break;
    }
    return true;
}

QString ResolveFileNoCase(const QString &folder, const QString &name)
{
    const QString found = FindFileNoCase(folder, name);
    return found.isEmpty() ? QDir(folder).filePath(name) : found;
}

} // namespace kvl
