#include "foundation/help_files.h"

#include "foundation/data_folder.h"

#include <QDir>
#include <QFileInfo>

namespace kvl {

namespace {

// Language codes are short runs of letters ("DE", "PTBR"); anything else would let a
// setting reach outside the help folder.
bool IsLanguageCode(const QString &code)
{
    if (code.isEmpty() || code.size() > 8)
        return false;
    for (QChar c : code)
        if (!(c.isLetter() && c.unicode() < 128))
            return false;
    return true;
}

QString FindHelpFileOf(const QString &folder, const QString &code)
{
    const QString path = FindFileNoCase(folder, code + QLatin1String(kHelpFileExtension));
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

// The help lies beside a program run from its build or a portable folder; an installed
// program (the packages': /usr/bin) finds it in the share folder of its prefix.
QStringList HelpFolders(const QString &programFolder)
{
    return {programFolder, QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral("../share/korvanel-server")))};
}

} // namespace

QString FindHelpFile(const QString &languageCode, const QString &folder)
{
    const QString where = folder.isEmpty() ? GetProgramFolder() : folder;
    if (where.isEmpty())
        return QString();
    for (const QString &folder : HelpFolders(where)) {
        if (IsLanguageCode(languageCode)) {
            const QString own = FindHelpFileOf(folder, languageCode);
            if (!own.isEmpty())
                return own;
        }
        const QString english = FindHelpFileOf(folder, QLatin1String(kEnglishHelpCode));
        if (!english.isEmpty())
            return english;
    }
    return QString();
}

QStringList HelpFilesLookedFor(const QString &languageCode, const QString &folder)
{
    const QString where = folder.isEmpty() ? GetProgramFolder() : folder;
    if (where.isEmpty())
        return {};
    const QString english = QLatin1String(kEnglishHelpCode);
    QStringList files;
    for (const QString &folder : HelpFolders(where)) {
        if (IsLanguageCode(languageCode) && languageCode.compare(english, Qt::CaseInsensitive) != 0)
            files << QDir(folder).filePath(languageCode.toLower() + QLatin1String(kHelpFileExtension));
        files << QDir(folder).filePath(english + QLatin1String(kHelpFileExtension));
    }
    return files;
}

} // namespace kvl
