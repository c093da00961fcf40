/*
 * Provides the helpers every fuzz entry shares: the input cut to kMaxInput, the property check
 * that aborts the process, and file reads and writes. It also creates a process-wide temporary
 * folder that becomes the data folder and creates the QCoreApplication the first time it is used.
 */
#include "fuzz_support.h"

#include "foundation/data_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kvl::fuzz {

QByteArray Input(const uint8_t *data, size_t size)
{
    // Longer inputs are cut to kMaxInput bytes.
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(std::min(size, kMaxInput)));
}

void Require(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
}

TFuzzFolder::TFuzzFolder()
{
    // Creates an application only when none exists. The statics keep argc and argv alive for as
    // long as the application lives.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "kvl-fuzz";
        static char *argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    Require(m_dir.isValid(), "a temporary folder");
    // Points the data folder at the temporary folder; the trailing '/' is kept.
    SetDataFolder(m_dir.path() + QLatin1Char('/'));
}

void TFuzzFolder::Empty() const
{
    QDir dir(m_dir.path());
    // Removes every entry, hidden ones included, but keeps the folder itself, so the data folder
    // stays valid for the next input.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.isDir())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

TFuzzFolder &Folder()
{
    static TFuzzFolder folder;
    return folder;
}

void WriteBytes(const QString &path, const QByteArray &bytes)
{
    // Creates any missing parent folders so that the write can succeed.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    Require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), "the input written to a file");
}

QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace kvl::fuzz
