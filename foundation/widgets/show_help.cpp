#include "foundation/widgets/show_help.h"

#include "foundation/help_files.h"

#include <QDesktopServices>
#include <QUrl>

namespace kvl {

bool ShowHelp(const QString &languageCode, const QString &folder)
{
    const QString path = FindHelpFile(languageCode, folder);
    if (path.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace kvl
