#pragma once
// Opens the help file of a language in the desktop's viewer.
#include <QString>

namespace kvl {

// Opens FindHelpFile(languageCode, folder); does nothing and returns false when there is
// no help file or the desktop could not open it.
bool ShowHelp(const QString &languageCode, const QString &folder = QString());

} // namespace kvl
