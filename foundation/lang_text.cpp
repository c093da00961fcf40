// Placeholder until the language files are read: every number gives the empty text.
#include "foundation/lang_text.h"

namespace kvl {

QString LangText(int) { return QString(); }
QString LangTextPlain(int id) { return LangText(id).remove(QLatin1Char('&')); }
QString TranslateText(const QString &text) { return text; }

} // namespace kvl
