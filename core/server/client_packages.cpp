/*
 * Reads the client package list kept in the client folder under the program folder. The first line
 * is the client version. Each following line names a file and its size; the file is found by name,
 * without regard to case, first in the client folder and then in the folder above the program
 * folder. Listed files that are not found are left out, and a size that is not a number becomes 0.
 */
#include "core/server/client_packages.h"

#include "foundation/data_folder.h"
#include "foundation/fields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kvl {

namespace {

// Only the file-name part of a listed path counts: the list cannot point anywhere else.
QString ListedFileName(const QString &field)
{
    // Both separators count, so "..\x\setup.exe" and "../x/setup.exe" both reduce to "setup.exe".
    // A bare "." or "..", or an empty name, is rejected.
    QString path = field;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1).trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

QString FindPackageFile(const QString &folder, const QString &name)
{
    const QString found = FindFileNoCase(folder, name);
    // A match that is a folder is not a package.
    return !found.isEmpty() && QFileInfo(found).isFile() ? found : QString();
}

} // namespace

TClientPackages GetClientVersion(const QString &programFolder)
{
    TClientPackages packages;
    const QString clientFolder = FindFileNoCase(programFolder, QString::fromLatin1(kClientFolderName));
    if (clientFolder.isEmpty())
        return packages;
    QFile file(FindFileNoCase(clientFolder, QString::fromLatin1(kClientFileListName)));
    // An unresolved list gives an empty file name, and that case also returns no packages.
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return packages;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    packages.ClientVersion = lines.value(0).trimmed();
    // Cleaning the path drops any trailing separator, so absolutePath yields the program folder's
    // parent.
    const QString parentFolder = QFileInfo(QDir::cleanPath(programFolder)).absolutePath();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const QString name = ListedFileName(GetField(line, 1));
        if (name.isEmpty())
            continue;
        bool number = false;
        const qint32 size = GetField(line, 2).trimmed().toInt(&number);
        QString path = FindPackageFile(clientFolder, name);
        if (path.isEmpty())
            path = FindPackageFile(parentFolder, name);
        if (!path.isEmpty())
            packages.ClientFileList.append({path, number ? size : 0});
    }
    return packages;
}

} // namespace kvl
