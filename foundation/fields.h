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
QString QuoteFieldIfNeeded(const QString &value);
// Field n as it stands, quotes included.
QString GetFieldRaw(const QString &text, int n, QChar separator = QLatin1Char(','));
// The list with field n replaced; unchanged when n is beyond the count.
QString SetField(const QString &list, const QString &value, int n, QChar separator = QLatin1Char(','));
// 1-based number of the first field equal to the value; 0 when none.
int FindField(const QString &list, const QString &value, bool caseSensitive, QChar separator = QLatin1Char(','));
// Same search, always case-sensitive; -1 when none.
int FieldIndex(const QString &list, const QString &value, QChar separator = QLatin1Char(','));
QString GetListValue(const QString &key, const QString &commaList, const QString &fallback);
QString NameOfPair(const QString &text);
QString ValueOfPair(const QString &text);
QString ValueAfterEquals(const QString &text);

} // namespace kvl
