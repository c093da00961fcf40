#include "foundation/fields.h"

namespace kvl {

namespace {

const QChar kQuote = QLatin1Char('"');

// Calls visit(start, length) for every field in order, boundaries found under the quote
// rule, until it returns true; gives the number of the field that stopped the walk, or 0.
// A pair of adjacent quotes switches the state twice, so it never moves a boundary; one
// scan therefore serves both the raw and the unquoted read.
template <typename Visit>
int WalkFieldSpans(const QString &text, QChar separator, Visit visit)
{
    if (text.isEmpty())
        return 0;
    bool inQuotes = false;
    int field = 1;
    qsizetype fieldStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool atEnd = i == text.size();
        if (!atEnd && text.at(i) == kQuote) {
            inQuotes = !inQuotes;
        } else if (atEnd || (text.at(i) == separator && !inQuotes)) {
            if (visit(fieldStart, i - fieldStart))
                return field;
            ++field;
            fieldStart = i + 1;
        }
    }
    return 0;
}

// Start and length of field n, or false when there are fewer fields.
bool FindFieldSpan(const QString &text, int n, QChar separator, qsizetype &start, qsizetype &length)
{
    int field = 0;
    return n >= 1 && WalkFieldSpans(text, separator, [&](qsizetype at, qsizetype size) {
        start = at;
        length = size;
        return ++field == n;
    }) > 0;
}

// As WalkFieldSpans, with each field's unquoted value.
template <typename Visit>
int WalkFields(const QString &text, QChar separator, Visit visit)
{
    return WalkFieldSpans(text, separator, [&](qsizetype at, qsizetype size) {
        return visit(UnquoteField(text.mid(at, size)));
    });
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
    int count = 0;
    WalkFieldSpans(text, separator, [&](qsizetype, qsizetype) {
        ++count;
        return false;
    });
    return count;
}

QString GetField(const QString &text, int n, QChar separator)
{
    return UnquoteField(GetFieldRaw(text, n, separator));
}

QString UnquoteField(const QString &field)
{
    const QString trimmed = TrimTrailingBlanks(field);
    // A value made of k double quotes is quoted as 2k+2 quotes; pairing them from the
    // left would give one quote too many, because the enclosing quotes run into the
    // doubled ones.
    if (trimmed.size() >= 2 && trimmed.size() % 2 == 0 && IsOnlyQuotes(trimmed))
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
    qsizetype start = 0;
    qsizetype length = 0;
    if (!FindFieldSpan(list, n, separator, start, length))
        return list;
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
