#pragma once
// Delimited field lists: the way the system keeps multi-value settings, poll-list lines,
// threshold lists and host lists in one text. Rules shared by every routine:
//  1. every double quote switches an inside-quotes state; a separator inside quotes does
//     not separate;
//  2. fields are numbered from 1;
//  3. the empty text holds no field, any other text one more than its separators;
//  4. quoting puts a double quote around the value and doubles the ones inside;
//  5. values read back are unquoted and lose trailing blanks.
#include <QChar>
#include <QString>

namespace kvl {

int CountFields(const QString &text, QChar separator = QLatin1Char(','));
QString GetField(const QString &text, int n, QChar separator = QLatin1Char(','));
QString UnquoteField(const QString &field);
QString TrimTrailingBlanks(const QString &text);
QString QuoteField(const QString &value);
// Quoted when the value holds a double quote or a comma (whatever separator the list uses).
QString QuoteFieldIfNeeded(const QString &value);
// Also quoted when it holds the list's own separator, so that writing it never adds a field.
QString QuoteFieldIfNeeded(const QString &value, QChar separator);
// Field n as it stands, quotes included.
QString GetFieldRaw(const QString &text, int n, QChar separator = QLatin1Char(','));
// The list with field n replaced (the value quoted when needed, see the overload above);
// unchanged when n is beyond the count. The other fields keep their text exactly.
QString SetField(const QString &list, const QString &value, int n, QChar separator = QLatin1Char(','));
// 1-based number of the first field equal to the value; 0 when none.
int FindField(const QString &list, const QString &value, bool caseSensitive, QChar separator = QLatin1Char(','));
// Same search, always case-sensitive; -1 when none.
int FieldIndex(const QString &list, const QString &value, QChar separator = QLatin1Char(','));
// In a comma list of "KEY:value" or "KEY=value" fields: the value of the first field that
// begins with the key (trimmed, any case); the fallback when none does.
QString GetListValue(const QString &key, const QString &commaList, const QString &fallback);
// Name and value split at the first "=", else at the first ":"; the whole text when it has
// neither.
QString NameOfPair(const QString &text);
QString ValueOfPair(const QString &text);
// The text after the first "="; the whole text when there is none.
QString ValueAfterEquals(const QString &text);

} // namespace kvl
