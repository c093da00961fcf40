/*
 * Parses JSON text into one flat vector of nodes that point back into a kept copy of the text,
 * then reads values from it on demand. TJsonParser fills the vector by recursive descent: a
 * container's members are chained through First and Next indices, while strings, keys and numbers
 * keep offsets and lengths, so unescaping and exact integer reading happen only when TJsonValue
 * asks for them. On failure Parse clears the nodes and reports the first error and its byte
 * offset. TJsonMembers indexes one object's keys for repeated lookups, and CompactJson strips
 * blanks outside strings.
 */
#include "agent/json_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace kvl::agent {

// Recursive descent over the bytes; the nodes are indices into one vector, which grows
// while a container's members are read, so no reference into it is held across a member.
class TJsonParser {
public:
    // Holds raw pointers into text, which must stay unchanged while the parser runs.
    TJsonParser(const QByteArray &text, std::vector<TJsonDocument::TNode> &nodes)
        : m_begin(text.constData()), m_at(m_begin), m_end(m_begin + text.size()), m_nodes(nodes)
    {
    }

    bool Run()
    {
        SkipBlanks();
        if (ParseValue(0) < 0)
            return false;
        SkipBlanks();
        // The whole input must be exactly one value with only blanks around it; Fail records the
        // message and makes the result false.
        return m_at == m_end || Fail("more text after the value");
    }

    QString Error;
    qsizetype Offset = 0;

private:
    using TKind = TJsonDocument::TKind;

    bool Fail(const char *what)
    {
        // Only the first failure is kept, with the place where it occurred; later calls while
        // unwinding change nothing.
        if (Error.isEmpty()) {
            Error = QString::fromLatin1(what);
            Offset = m_at - m_begin;
        }
        return false;
    }

    void SkipBlanks()
    {
        // JSON's four blank characters only.
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    bool Literal(const char *word)
    {
        const size_t length = std::strlen(word);
        // The remaining length is checked before memcmp, so a truncated "tru" never reads past the
        // end.
        if (size_t(m_end - m_at) < length || std::memcmp(m_at, word, length) != 0)
            return Fail("not a JSON value");
        m_at += length;
        return true;
    }

    static bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    // At the opening quote; leaves the text's place and whether it holds escapes.
    bool ScanString(int *begin, int *length, bool *escaped)
    {
        ++m_at;
        const char *start = m_at;
        *escaped = false;
        while (m_at < m_end) {
            const unsigned char c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                *begin = int(start - m_begin);
                *length = int(m_at - start);
                ++m_at;
                return true;
            }
            // A raw control character or an escape the grammar does not list is taken as
            // the common readers take it (the character itself) rather than losing the
            // disk's whole output to it; the report blanks control characters anyway.
            if (c == '\\') {
                *escaped = true;
                // A backslash as the last byte breaks out and is reported as an unterminated
                // string.
                if (m_end - m_at < 2)
                    break;
                const char e = m_at[1];
                if (e == 'u') {
                    if (m_end - m_at < 6 || !IsHex(m_at[2]) || !IsHex(m_at[3]) || !IsHex(m_at[4]) || !IsHex(m_at[5]))
                        return Fail("a bad \\u escape");
                    m_at += 6;
                    continue;
                }
                // Any other escape skips two bytes, so \" does not end the string.
                m_at += 2;
                continue;
            }
            ++m_at;
        }
        return Fail("an unterminated string");
    }

    bool ScanNumber(double *value)
    {
        const char *start = m_at;
        const auto digits = [this] {
            const char *from = m_at;
            while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
                ++m_at;
            return m_at > from;
        };
        if (m_at < m_end && *m_at == '-')
            ++m_at;
        // A leading 0 takes no further digits: "012" stops after the 0, and the caller then fails
        // on the "12" that follows.
        if (m_at < m_end && *m_at == '0')
            ++m_at;
        else if (!digits())
            return Fail("not a JSON value");
        if (m_at < m_end && *m_at == '.') {
            ++m_at;
            digits(); // "1." reads as 1, as it does for the common readers
        }
        if (m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
            ++m_at;
            if (m_at < m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            if (!digits())
                return Fail("a bad number");
        }
        // from_chars reads the span just scanned; it may stop short of a trailing dot, the one
        // shortfall accepted below. "1e999" is out of range and becomes +infinity.
        const std::from_chars_result read = std::from_chars(start, m_at, *value);
        // Beyond a double's range: kept as infinite, which no reader takes for a count.
        if (read.ec == std::errc::result_out_of_range)
            *value = *start == '-' ? -HUGE_VAL : HUGE_VAL;
        else if (read.ec != std::errc() || (read.ptr != m_at && !(read.ptr == m_at - 1 && *read.ptr == '.')))
            return Fail("a bad number");
        return true;
    }

    // The value at m_at as a new node; its index, or -1.
    int ParseValue(int depth)
    {
        // Depth and node count are checked before anything is added, bounding both the recursion
        // and the vector.
        if (depth > TJsonDocument::kMaxDepth) {
            Fail("nested too deep");
            return -1;
        }
        if (m_at >= m_end) {
            Fail("the text ends where a value should be");
            return -1;
        }
        if (m_nodes.size() >= size_t(TJsonDocument::kMaxValues)) {
            Fail("too many values");
            return -1;
        }
        const int index = int(m_nodes.size());
        // The node is added before its children, so a container's index is lower than any of its
        // members'.
        m_nodes.emplace_back();
        switch (*m_at) {
        case '{':
        case '[':
            return ParseContainer(index, depth) ? index : -1;
        case '"': {
            int begin = 0, length = 0;
            bool escaped = false;
            if (!ScanString(&begin, &length, &escaped))
                return -1;
            // The reference is taken only after scanning; a reference taken before a container's
            // members are read could dangle once the vector grows.
            TJsonDocument::TNode &node = m_nodes[size_t(index)];
            node.Kind = TKind::String;
            node.Begin = begin;
            node.Length = length;
            node.Flag = escaped;
            return index;
        }
        case 't':
        case 'f':
            if (!Literal(*m_at == 't' ? "true" : "false"))
                return -1;
            m_nodes[size_t(index)].Kind = TKind::Bool;
            // "true" and "false" both end in 'e'; only "true" has 'u' before it.
            m_nodes[size_t(index)].Flag = m_at[-1] == 'e' && m_at[-2] == 'u';
            return index;
        case 'n':
            return Literal("null") ? index : -1;
        // Any other first character is tried as a number; a stray character fails as "not a JSON
        // value".
        default: {
            double value = 0;
            const char *start = m_at;
            if (!ScanNumber(&value))
                return -1;
            TJsonDocument::TNode &node = m_nodes[size_t(index)];
            node.Kind = TKind::Number;
            node.Number = value;
            // The text stays findable: a count above 2^53 is read from it exactly.
            node.Begin = int(start - m_begin);
            node.Length = int(m_at - start);
            return index;
        }
        }
    }

    bool ParseContainer(int index, int depth)
    {
        const bool isObject = *m_at == '{';
        const char close = isObject ? '}' : ']';
        m_nodes[size_t(index)].Kind = isObject ? TKind::Object : TKind::Array;
        ++m_at;
        SkipBlanks();
        // An empty container ends here with no member chained to it.
        if (m_at < m_end && *m_at == close) {
            ++m_at;
            return true;
        }
        int previous = -1;
        while (true) {
            int keyBegin = 0, keyLength = 0;
            bool keyEscaped = false;
            if (isObject) {
                if (m_at >= m_end || *m_at != '"')
                    return Fail("a member without a quoted name");
                if (!ScanString(&keyBegin, &keyLength, &keyEscaped))
                    return false;
                SkipBlanks();
                if (m_at >= m_end || *m_at != ':')
                    return Fail("a member name without \":\"");
                ++m_at;
                SkipBlanks();
            }
            // This call may grow m_nodes, so the member's node is looked up only afterwards.
            const int member = ParseValue(depth + 1);
            if (member < 0)
                return false;
            // Array members get the zero key fields set above.
            TJsonDocument::TNode &node = m_nodes[size_t(member)];
            node.KeyBegin = keyBegin;
            node.KeyLength = keyLength;
            node.KeyEscaped = keyEscaped;
            if (previous < 0)
                m_nodes[size_t(index)].First = member;
            else
                m_nodes[size_t(previous)].Next = member;
            previous = member;
            SkipBlanks();
            // After a comma a value must follow: in "[1,]" the ']' is taken as a number and fails.
            if (m_at < m_end && *m_at == ',') {
                ++m_at;
                SkipBlanks();
                continue;
            }
            if (m_at < m_end && *m_at == close) {
                ++m_at;
                return true;
            }
            return Fail(isObject ? "an object not closed by \"}\"" : "an array not closed by \"]\"");
        }
    }

    const char *m_begin;
    const char *m_at;
    const char *m_end;
    std::vector<TJsonDocument::TNode> &m_nodes;
};

bool TJsonDocument::Parse(const QByteArray &text, QString *error, qsizetype *offset)
{
    // The nodes' offsets point into m_text, which must not change while values are read.
    m_text = text;
    m_nodes.clear();
    // About one value per dozen bytes in smartctl's output.
    m_nodes.reserve(size_t(std::min<qsizetype>(text.size() / 12 + 8, kMaxValues)));
    TJsonParser parser(m_text, m_nodes);
    if (parser.Run())
        return true;
    // Cleared on failure so no half-built tree can be read.
    m_nodes.clear();
    if (error)
        *error = parser.Error;
    if (offset)
        *offset = parser.Offset;
    return false;
}

QString TJsonDocument::Unescape(const char *text, int length)
{
    QString out;
    out.reserve(length);
    const char *run = text;
    const char *end = text + length;
    for (const char *at = text; at < end;) {
        if (*at != '\\') {
            ++at;
            continue;
        }
        // Plain bytes are gathered into a run and decoded in one fromUtf8 call at each backslash
        // and at the end.
        out += QString::fromUtf8(run, at - run);
        const char e = at[1];
        if (e == 'u') {
            unsigned unit = 0;
            // A surrogate pair written as two escapes gives its two UTF-16 units in order, so
            // together they form one character.
            std::from_chars(at + 2, at + 6, unit, 16);
            out += QChar(char16_t(unit));
            at += 6;
        } else {
            const char *controls = "b\bf\fn\nr\rt\t";
            const char *control = std::strchr(controls, e);
            // The letters sit at even places and their control characters at odd ones; the even
            // check keeps a raw control character from matching, and e must not be 0, which strchr
            // would find as the terminator.
            if (control && e && (control - controls) % 2 == 0) {
                out += QLatin1Char(control[1]);
                at += 2;
            } else {
                // '"', '\\', '/' and any other character stand for themselves.
                at += 1;
                // The run restarts at the escaped character, which is stepped over so it is copied
                // as it stands: \" gives ".
                run = at;
                at += 1;
                continue;
            }
        }
        run = at;
    }
    out += QString::fromUtf8(run, end - run);
    return out;
}


QByteArray CompactJson(const QByteArray &text)
{
    const char *at = text.constData();
    const char *end = at + text.size();
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    // Text with no blank at all is returned as it is.
    if (std::none_of(at, end, blank))
        return text;
    // The output is never longer than the input, so one buffer of its size suffices before the
    // truncate.
    QByteArray out(text.size(), Qt::Uninitialized);
    char *to = out.data();
    bool quoted = false;
    for (; at < end; ++at) {
        const char c = *at;
        if (quoted) {
            *to++ = c;
            // Inside a string an escape is copied as a pair, so \" does not end it; blanks inside
            // strings are kept.
            if (c == '\\' && at + 1 < end)
                *to++ = *++at;
            else if (c == '"')
                quoted = false;
        } else if (!blank(c)) {
            *to++ = c;
            quoted = c == '"';
        }
    }
    out.truncate(to - out.constData());
    return out;
}

TJsonValue TJsonValue::Value(QLatin1StringView key) const
{
    if (!IsObject())
        return {};
    const auto &nodes = m_doc->m_nodes;
    const char *text = m_doc->m_text.constData();
    const char *wanted = key.data();
    const int length = int(key.size());
    int found = -1;
    // A report asks an object of some dozens of members for a few dozen of them: the
    // length and first byte turn most members away before any comparison of the text.
    for (int i = nodes[size_t(m_index)].First; i >= 0; i = nodes[size_t(i)].Next) {
        const TJsonDocument::TNode &node = nodes[size_t(i)];
        if (node.KeyEscaped) {
            // An escaped key is unescaped before the comparison, so it matches its plain spelling.
            if (TJsonDocument::Unescape(text + node.KeyBegin, node.KeyLength) == key)
                found = i;
        } else if (node.KeyLength == length
                   && (length == 0
                       || (text[node.KeyBegin] == wanted[0]
                           && std::memcmp(text + node.KeyBegin + 1, wanted + 1, size_t(length - 1)) == 0))) {
            found = i;
        }
    }
    return TJsonValue(m_doc, found);
}

QByteArrayView TJsonValue::RawText() const
{
    if (!IsString())
        return {};
    const TJsonDocument::TNode &node = m_doc->m_nodes[size_t(m_index)];
    return QByteArrayView(m_doc->m_text.constData() + node.Begin, node.Length);
}

bool TJsonValue::IsEmpty() const
{
    // A value that is not a container counts as empty too.
    return !(IsObject() || IsArray()) || m_doc->m_nodes[size_t(m_index)].First < 0;
}

QString TJsonValue::ToString() const
{
    if (!IsString())
        return {};
    const TJsonDocument::TNode &node = m_doc->m_nodes[size_t(m_index)];
    const char *text = m_doc->m_text.constData() + node.Begin;
    // For a string, Flag records whether it holds escapes; without any, the bytes are decoded
    // directly.
    return node.Flag ? TJsonDocument::Unescape(text, node.Length) : QString::fromUtf8(text, node.Length);
}

std::optional<quint64> TJsonValue::ToUnsigned() const
{
    if (!IsNumber())
        return std::nullopt;
    const TJsonDocument::TNode &node = m_doc->m_nodes[size_t(m_index)];
    const char *text = m_doc->m_text.constData() + node.Begin;
    const char *end = text + node.Length;
    // "1." is 1 and "-0" is 0 to the common readers too.
    if (end > text && end[-1] == '.')
        --end;
    const bool negative = text < end && *text == '-';
    quint64 value = 0;
    // The integer is read from the text, not from the double: 18446744073709551615 stays exact,
    // "1e3" and "-1" give nullopt, "-0" gives 0.
    const std::from_chars_result read = std::from_chars(text + (negative ? 1 : 0), end, value);
    // Only digits, all of them: a fraction, an exponent, a value below 0 or above 2^64 - 1
    // is no exact count.
    if (read.ec != std::errc() || read.ptr != end || (negative && value != 0))
        return std::nullopt;
    return value;
}

bool TJsonValue::ToBool(bool otherwise) const
{
    return IsBool() ? m_doc->m_nodes[size_t(m_index)].Flag : otherwise;
}

TJsonValue::TIterator &TJsonValue::TIterator::operator++()
{
    m_index = m_doc->m_nodes[size_t(m_index)].Next;
    return *this;
}

TJsonValue::TIterator TJsonValue::begin() const
{
    // A value that is not a container gives an empty range.
    if (!(IsObject() || IsArray()))
        return end();
    return TIterator(m_doc, m_doc->m_nodes[size_t(m_index)].First);
}

TJsonMembers::TJsonMembers(const TJsonValue &object) : m_object(object.Object())
{
    if (m_object.IsNone())
        return;
    const auto &nodes = m_object.m_doc->m_nodes;
    const char *text = m_object.m_doc->m_text.constData();
    for (int i = nodes[size_t(m_object.m_index)].First; i >= 0; i = nodes[size_t(i)].Next) {
        const TJsonDocument::TNode &node = nodes[size_t(i)];
        // A single escaped key sends every lookup back to the full scan of TJsonValue::Value.
        m_escapedKeys = m_escapedKeys || node.KeyEscaped;
        m_entries.append({text + node.KeyBegin, node.KeyLength, i});
    }
}

TJsonValue TJsonMembers::Value(QLatin1StringView key) const
{
    if (m_escapedKeys)
        return m_object.Value(key);
    const int length = int(key.size());
    // Scanned backwards so the last of duplicate keys wins, as in TJsonValue::Value.
    for (qsizetype i = m_entries.size() - 1; i >= 0; --i) {
        const TEntry &e = m_entries[i];
        if (e.Length == length && std::memcmp(e.Key, key.data(), size_t(length)) == 0)
            return TJsonValue(m_object.m_doc, e.Index);
    }
    return {};
}

} // namespace kvl::agent
