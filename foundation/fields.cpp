#include "foundation/fields.h"

namespace kvl {

namespace {

const QChar kQuote = QLatin1Char('"');

// Start and length of field n under the quote rule, or false when there are fewer
// fields. A pair of adjacent quotes switches the state twice, so it never moves a
// boundary; one scan therefore serves both the raw and the unquoted read.
bool FindFieldSpan(const QString &text, int n, QChar separator, qsizetype &start, qsizetype &length)
{
    if (text.isEmpty() || n < 1)
        return false;
    bool inQuotes = false;
    int field = 1;
    qsizetype fieldStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == kQuote) {
            inQuotes = !inQuotes;
        } else if (c == separator && !inQuotes) {
            if (field == n) {
                start = fieldStart;
                length = i - fieldStart;
                return true;
            }
            ++field;
            fieldStart = i + 1;
        }
    }
    if (field != n)
        return false;
    start = fieldStart;
    length = text.size() - fieldStart;
    return true;
}

// Calls visit(fieldNumber, value) for every field in order until it returns true;
// gives the number of the field that stopped the walk, or 0.
template <typename Visit>
int WalkFields(const QString &text, QChar separator, Visit visit)
{
    if (text.isEmpty())
        return 0;
    bool inQuotes = false;
    int field = 1;
    qsizetype fieldStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool atEnd = i == text.size();
        const QChar c = atEnd ? QChar() : text.at(i);
        if (!atEnd && c == kQuote) {
            inQuotes = !inQuotes;
        } else if (atEnd || (c == separator && !inQuotes)) {
            if (visit(UnquoteField(text.mid(fieldStart, i - fieldStart))))
                return field;
            ++field;
            fieldStart = i + 1;
        }
    }
    return 0;
}

bool IsOnlyQuotes(const QString &text)
{
    for (const QChar c : text) {
        if (c != kQuote)
            return false;
    }
    return true;
}

qsizetype PairSeparator(const QString &text)
{
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    return equals >= 0 ? equals : text.indexOf(QLatin1Char(':'));
}

} // namespace

int CountFields(const QString &text, QChar separator)
{
    if (text.isEmpty())
        return 0;
    bool inQuotes = false;
    int count = 1;
    for (const QChar c : text) {
        if (c == kQuote)
            inQuotes = !inQuotes;
        else if (c == separator && !inQuotes)
            ++count;
    }
    return count;
}

QString GetField(const QString &text, int n, QChar separator)
{
    qsizetype start = 0;
    qsizetype length = 0;
    if (!FindFieldSpan(text, n, separator, start, length))
        return QString();
    return UnquoteField(text.mid(start, length));
}

QString UnquoteField(const QString &field)
{
    const QString trimmed = TrimTrailingBlanks(field);
    // A value made of double quotes only is quoted as 2k+2 quotes; pairing them from
    // the left would give one quote too many, because the enclosing quotes run into
    // the doubled ones.
    if (trimmed.size() >= 2 && IsOnlyQuotes(trimmed))
        return QString((trimmed.size() - 2) / 2, kQuote);
    QString result;
    result.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c != kQuote) {
            result.append(c);
        } else if (i + 1 < field.size() && field.at(i + 1) == kQuote) {
            result.append(kQuote);
            ++i;
        }
    }
    return TrimTrailingBlanks(result);
}

QString TrimTrailingBlanks(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end);
}

QString QuoteField(const QString &value)
{
    if (value.isEmpty())
        return QString();
    QString doubled = value;
    doubled.replace(kQuote, QStringLiteral("\"\""));
    return kQuote + doubled + kQuote;
}

QString QuoteFieldIfNeeded(const QString &value)
{
    return QuoteFieldIfNeeded(value, QLatin1Char(','));
}

QString QuoteFieldIfNeeded(const QString &value, QChar separator)
{
    if (value.contains(kQuote) || value.contains(QLatin1Char(',')) || value.contains(separator))
        return QuoteField(value);
    return value;
}

QString GetFieldRaw(const QString &text, int n, QChar separator)
{
    qsizetype start = 0;
    qsizetype length = 0;
    if (!FindFieldSpan(text, n, separator, start, length))
        return QString();
    return text.mid(start, length);
}

QString SetField(const QString &list, const QString &value, int n, QChar separator)
{
    const int count = CountFields(list, separator);
    if (n < 1 || n > count)
        return list;
    qsizetype start = 0;
    qsizetype length = 0;
    FindFieldSpan(list, n, separator, start, length);
    // The other fields stay exactly as they stand, quoting included.
    QString result = list;
    result.replace(start, length, QuoteFieldIfNeeded(value, separator));
    return result;
}

int FindField(const QString &list, const QString &value, bool caseSensitive, QChar separator)
{
    const QString wanted = caseSensitive ? value : value.toUpper();
    return WalkFields(list, separator, [&](const QString &field) {
        return (caseSensitive ? field : field.toUpper()) == wanted;
    });
}

int FieldIndex(const QString &list, const QString &value, QChar separator)
{
    const int found = FindField(list, value, true, separator);
    return found > 0 ? found : -1;
}

QString GetListValue(const QString &key, const QString &commaList, const QString &fallback)
{
    const QString wanted = key.trimmed().toUpper();
    QString found;
    const int field = WalkFields(commaList, QLatin1Char(','), [&](const QString &value) {
        if (!value.startsWith(wanted, Qt::CaseInsensitive))
            return false;
        // The key is followed by one character (":" or "=") before the value.
        found = value.mid(wanted.size() + 1);
        return true;
    });
    return field > 0 ? found : fallback;
}

QString NameOfPair(const QString &text)
{
    const qsizetype at = PairSeparator(text);
    return at >= 0 ? text.left(at) : text;
}

QString ValueOfPair(const QString &text)
{
    const qsizetype at = PairSeparator(text);
    return at >= 0 ? text.mid(at + 1) : text;
}

QString ValueAfterEquals(const QString &text)
{
    const qsizetype at = text.indexOf(QLatin1Char('='));
    return at >= 0 ? text.mid(at + 1) : text;
}

} // namespace kvl
