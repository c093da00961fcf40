#pragma once
// Alt letters of menus: every entry of one menu level gets a letter of its own, so the
// keyboard reaches each command whatever the language file marked.
#include <QString>
#include <QStringList>

class QMenuBar;
class QMenu;
class QWidget;

namespace kvl {

// The captions of one menu level with unique mnemonics: a caption keeps the letter its
// text marks ("&File") unless an earlier one has it; a caption without a letter of its own
// gets the first free initial of a word, else the first free letter or digit. Empty
// captions (separators) stay empty.
QStringList AssignMnemonics(const QStringList &captions);

// The caption as a list or box shows it: the mnemonic's "&" removed, "&&" as "&".
QString WithoutMnemonic(const QString &caption);

// AssignMnemonics on the entries of the bar or menu and, level by level, on every sub-menu.
void AssignMenuMnemonics(QWidget *menuBarOrMenu);

// AssignMnemonics on the push buttons of a window (those of windows inside it excepted),
// shown or not: a button another mode of the window shows still takes its letter.
void AssignButtonMnemonics(QWidget *window);

} // namespace kvl
