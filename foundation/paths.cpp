/*
 * Builds file paths by putting a name into a folder with exactly one "/" between them, taking "\"
 * as a separator wherever a separator is looked for. It also gives the temporary folder and web
 * addresses a trailing "/".
 */
#include "foundation/paths.h"

#include <QDir>

namespace kvl {

namespace {

bool IsSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

} // namespace

QString IncludePath(const QString &folder, const QString &name)
{
    // Only one leading separator is dropped: folder "f" with name "//a" gives "f//a".
    const QString tail = (!name.isEmpty() && IsSeparator(name.front())) ? name.mid(1) : name;
    if (folder.isEmpty())
        return tail;
    if (IsSeparator(folder.back()))
        return folder + tail;
    return folder + QLatin1Char('/') + tail;
}

QString JoinPath(const QString &folder, const QString &name, const QString &secondName)
{
    const QString path = IncludePath(folder, name);
    return secondName.isEmpty() ? path : IncludePath(path, secondName);
}

QString GetTempFolder()
{
    QString folder = QDir::tempPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder.append(QLatin1Char('/'));
    return folder;
}

QString NormaliseURL(const QString &address)
{
    QString url = address.trimmed();
    if (!url.startsWith(QLatin1String("HTTP"), Qt::CaseInsensitive))
        url.prepend(QLatin1String("http://"));
    if (!url.endsWith(QLatin1Char('/')))
        url.append(QLatin1Char('/'));
    return url;
}

} // namespace kvl
