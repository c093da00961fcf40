#pragma once
// A box for an error whose text can be long, such as a parser's message that quotes a
// damaged report line of many kilobytes: the box shows the lead and a short excerpt, and
// the whole text in its details part, which scrolls, so the box stays the size of a box.
#include <QString>

class QMessageBox;
class QWidget;

namespace kvl {

inline constexpr int kErrorExcerptChars = 160;

// The text's first `maxChars` characters with line breaks as blanks, "..." where it was cut.
QString ErrorExcerpt(const QString &text, int maxChars = kErrorExcerptChars);

// The box, not shown yet (owned by the caller); the details part only when the excerpt
// is not the whole text.
QMessageBox *MakeLongErrorBox(QWidget *parent, const QString &title, const QString &lead, const QString &text);
// Shows that box modally.
void ShowLongError(QWidget *parent, const QString &title, const QString &lead, const QString &text);

} // namespace kvl
