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

} // namespace

QString FindHelpFile(const QString &languageCode, const QString &folder)
{
    const QString where = folder.isEmpty() ? GetProgramFolder() : folder;
    if (where.isEmpty())
        return QString();
    if (IsLanguageCode(languageCode)) {
        const QString own = FindHelpFileOf(where, languageCode);
        if (!own.isEmpty())
            return own;
    }
    return FindHelpFileOf(where, QLatin1String(kEnglishHelpCode));
}

QStringList HelpFilesLookedFor(const QString &languageCode, const QString &folder)
{
    const QString where = folder.isEmpty() ? GetProgramFolder() : folder;
    if (where.isEmpty())
        return {};
    const QString english = QLatin1String(kEnglishHelpCode);
    QStringList files;
    if (IsLanguageCode(languageCode) && languageCode.compare(english, Qt::CaseInsensitive) != 0)
        files << QDir(where).filePath(languageCode.toLower() + QLatin1String(kHelpFileExtension));
    files << QDir(where).filePath(english + QLatin1String(kHelpFileExtension));
    return files;
}

} // namespace kvl
