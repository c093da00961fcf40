#pragma once
// Context help: each control may carry a help context (a number); F1 opens the help file
// of the current language at the anchor of the context that applies to the focused
// control. Installed once for the whole application, so every window and dialog gets it.
#include <QString>

class QApplication;
class QWidget;

namespace kvl {

// Contexts at or below this one belong to no topic of their own.
inline constexpr int kMinHelpContext = 1001;

void SetHelpContext(QWidget *widget, int context);
// The widget's own context; 0 when it has none.
int HelpContextOf(const QWidget *widget);
// The context that applies to a control: its own; when that is 0, the nearest parent's
// above 1000, or the topmost parent's when none is; at least kMinHelpContext.
int FindHelpContext(const QWidget *control);

enum class THelpResult { Opened, OpenedContents, NoHelpFile, NotOpened };

// Opens the help file of the language (FindHelpFile) at the control's context; at its
// beginning when that fails or there is no control. NotOpened when the desktop took
// neither (no viewer for the file).
THelpResult ShowContextHelp(const QWidget *control, const QString &languageCode, const QString &folder = QString());

// ShowContextHelp, and when the help could not be shown a message box over `parent` says
// so: that there is no help file, or which file the desktop could not open. A control of
// nullptr opens the help at its beginning.
THelpResult ShowContextHelpOrSay(QWidget *parent, const QWidget *control, const QString &languageCode,
                                 const QString &folder = QString());

// F1 anywhere in the application opens context help for the focused control (the active
// window when nothing has the focus). Without a help file a message says so. The help
// files are looked for in `folder` (the program's folder when empty); a second call only
// changes the folder.
void InstallContextHelpKey(QApplication *application, const QString &folder = QString());

} // namespace kvl
