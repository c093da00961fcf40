#pragma once
// Help files: one HTML file per language beside the program, or in share/korvanel-server
// of an installed program's prefix, named by the language code ("de.html"), with the
// English one as the fallback.
#include <QString>
#include <QStringList>

namespace kvl {

inline constexpr char kHelpFileExtension[] = ".html";
inline constexpr char kEnglishHelpCode[] = "en";

// The help file of the language in `folder` (the program's folder when empty), found
// without regard to case; else the English one; empty when neither exists. A code that
// could name anything but a file in that folder counts as no language.
QString FindHelpFile(const QString &languageCode, const QString &folder = QString());

// The files FindHelpFile looks for, in its order, in each of the two folders: the
// language's, unless it is English or no language code, then the English one. Empty when there is no folder to look in.
QStringList HelpFilesLookedFor(const QString &languageCode, const QString &folder = QString());

} // namespace kvl
