#pragma once
// Numbered user-interface texts from the language files.
#include <QString>

namespace kvl {

// The text of a number; empty when the number lies beyond its list.
QString LangText(int id);
// LangText made fit for a label (trimmed, one trailing ":" and "%" removed, "&" removed).
QString LangTextPlain(int id);
// The current language's translation of an English text; the text itself when there is none.
QString TranslateText(const QString &text);

} // namespace kvl
