#pragma once
// Opens the help file of a language in the desktop's viewer.
#include <QString>

#include <functional>

class QUrl;

namespace kvl {

// What hands a file address to the desktop's viewer; true when it took it. The desktop's
// own (QDesktopServices) unless replaced, as tests do to stand for a desktop without one.
using THelpOpener = std::function<bool(const QUrl &)>;
// An empty opener puts the desktop's back.
void SetHelpOpener(THelpOpener opener);
bool OpenHelpUrl(const QUrl &url);

// Opens FindHelpFile(languageCode, folder); does nothing and returns false when there is
// no help file or the desktop could not open it.
bool ShowHelp(const QString &languageCode, const QString &folder = QString());

} // namespace kvl
