/*
 * Routes help files to a viewer through one replaceable opener held in a function-local static,
 * falling back to QDesktopServices while that opener is empty.
 */
#include "foundation/widgets/show_help.h"

#include "foundation/help_files.h"

#include <QDesktopServices>
#include <QUrl>

namespace kvl {

namespace {

THelpOpener &Opener()
{
    static THelpOpener opener;
    return opener;
}

} // namespace

void SetHelpOpener(THelpOpener opener)
{
    Opener() = std::move(opener);
}

bool OpenHelpUrl(const QUrl &url)
{
    return Opener() ? Opener()(url) : QDesktopServices::openUrl(url);
}

bool ShowHelp(const QString &languageCode, const QString &folder)
{
    const QString path = FindHelpFile(languageCode, folder);
    // An empty path means no help file was found, so nothing is opened.
    if (path.isEmpty())
        return false;
    return OpenHelpUrl(QUrl::fromLocalFile(path));
}

} // namespace kvl
