/*
 * Collects text helpers used across the system. They cover hex and radix-64 encodings with a
 * 16-bit byte sum, case changes that know ASCII and the accented vowels, character filters, number
 * normalisation, search and replace with 1-based positions, fixed-width layout, small converters,
 * little-endian buffer writes and a replaceable tone output guarded by a mutex. Most functions
 * return a new string. ReplaceText, SortUniqueStrings, the QVarLengthArray form of
 * NormaliseNumberText and the buffer writers change what they are given. Accented case changes go
 * through kAccentedVowels, so any letter outside ASCII and that table keeps its case.
 */
#include "foundation/text_routines.h"

#include <QLocale>
#include <QMutex>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kvl {

namespace {

// Upper- and lower-case forms of the Hungarian accented vowels, and the plain letter
// each one loses its accent to.
struct AccentedVowel {
    char16_t upper;
    char16_t lower;
    char plain;
};
// Several vowels share a plain letter (o, u), but each code point appears only once, so a lookup
// that stops at the first match finds the right row.
constexpr AccentedVowel kAccentedVowels[] = {
    {u'\u00C1', u'\u00E1', 'a'}, // Á á
    {u'\u00C9', u'\u00E9', 'e'}, // É é
    {u'\u00CD', u'\u00ED', 'i'}, // Í í
    {u'\u00D3', u'\u00F3', 'o'}, // Ó ó
    {u'\u00D6', u'\u00F6', 'o'}, // Ö ö
    {u'\u0150', u'\u0151', 'o'}, // Ő ő
    {u'\u00DA', u'\u00FA', 'u'}, // Ú ú
    {u'\u00DC', u'\u00FC', 'u'}, // Ü ü
    {u'\u0170', u'\u0171', 'u'}, // Ű ű
};

// The agents decode update files with this order.
const char kRadix64Alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+/";

const QChar kBlank = QLatin1Char(' ');
const QChar kCR = QLatin1Char('\r');
const QChar kLF = QLatin1Char('\n');

// ASCII only: unlike QChar::isLetter, these do not treat accented letters as letters.
bool IsAsciiUpper(QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); }
bool IsAsciiLower(QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); }
bool IsAsciiLetter(QChar c) { return IsAsciiUpper(c) || IsAsciiLower(c); }
bool IsAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool IsAsciiAlnum(QChar c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

QChar AsciiUpper(QChar c) { return IsAsciiLower(c) ? QChar(c.unicode() - 32) : c; }
QChar AsciiLower(QChar c) { return IsAsciiUpper(c) ? QChar(c.unicode() + 32) : c; }

// ASCII letters and the accented vowels in the wanted case; other characters unchanged.
QChar AccentedCase(QChar c, bool upper)
{
    if (IsAsciiLetter(c))
        return upper ? AsciiUpper(c) : AsciiLower(c);
    for (const AccentedVowel &v : kAccentedVowels) {
        // Upper-casing looks for the lower form and lower-casing for the upper form; a character
        // already in the wanted case falls through unchanged.
        if (c.unicode() == (upper ? v.lower : v.upper))
            return QChar(upper ? v.upper : v.lower);
    }
    return c;
}

QChar AccentedUpper(QChar c) { return AccentedCase(c, true); }
QChar AccentedLower(QChar c) { return AccentedCase(c, false); }

// The plain letter in the same case, or the character itself.
QChar WithoutAccent(QChar c)
{
    // The plain letter keeps the case of the accented one: "ő" gives "o" and "Ő" gives "O".
    for (const AccentedVowel &v : kAccentedVowels) {
        if (c.unicode() == v.lower)
            return QLatin1Char(v.plain);
        if (c.unicode() == v.upper)
            return AsciiUpper(QLatin1Char(v.plain));
    }
    return c;
}

template <typename Map>
QString MapChars(const QString &text, Map map)
{
    // Each QChar is mapped on its own; surrogate halves are outside both tables and pass through
    // unchanged.
    QString result = text;
    for (QChar &c : result)
        c = map(c);
    return result;
}

TToneOutput &ToneOutput()
{
    // Empty until SetToneOutput sets it, so BeepEx does nothing until then.
    static TToneOutput output;
    return output;
}

QMutex &ToneMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

// --- hexadecimal, radix-64, check sum ---

QString ByteToHex(quint8 value)
{
    // Field width 2 with "0" fill, then upper-cased: 10 gives "0A".
    return QStringLiteral("%1").arg(uint(value), 2, 16, QLatin1Char('0')).toUpper();
}

QString WordToHex(quint16 value)
{
    // High byte first: 0x1234 gives "1234".
    return ByteToHex(quint8(value >> 8)) + ByteToHex(quint8(value & 0xFF));
}

quint16 ByteSum16(const QByteArray &bytes)
{
    quint16 sum = 0;
    for (const char b : bytes)
        sum = quint16(sum + quint8(b));
    return sum;
}

QString Radix64Encode(const QByteArray &bytes)
{
    QString result;
    // Each byte adds 8 bits and each digit takes 6, so n bytes give ceil(8n / 6) digits with no
    // padding: 1 byte gives 2 digits, 2 bytes give 3.
    result.reserve((bytes.size() * 4 + 2) / 3);
    quint32 bits = 0;
    int bitCount = 0;
    for (const char b : bytes) {
        // bitCount is at most 14 here and is brought below 6 before the next byte arrives, so the
        // high bits that fall out of the 32-bit value are never read.
        bits = (bits << 8) | quint8(b);
        bitCount += 8;
        while (bitCount >= 6) {
            bitCount -= 6;
            result.append(QLatin1Char(kRadix64Alphabet[(bits >> bitCount) & 0x3F]));
        }
    }
    // The 2 or 4 leftover bits go to the top of a last digit, with zeros below them.
    if (bitCount > 0)
        result.append(QLatin1Char(kRadix64Alphabet[(bits << (6 - bitCount)) & 0x3F]));
    return result;
}

QString Base64WithChecksum(const QByteArray &bytes)
{
    // The alphabet puts digits first, and no "=" padding is added.
    return WordToHex(ByteSum16(bytes)) + Radix64Encode(bytes);
}

// --- case and accents ---

QString ProperCase(const QString &text, bool keepCapitals)
{
    // A text starting with one of these letters is processed from index 0. AsciiUpper leaves such
    // a letter as it is.
    static const QString kLeadingLetters = QStringLiteral("\u015A\u015B\u00D6"); // Ś ś Ö
    qsizetype first = 0;
    if (text.isEmpty() || !kLeadingLetters.contains(text.at(0))) {
        // Characters before the first ASCII letter are copied unchanged; a text with no ASCII
        // letter is returned as it is.
        first = std::find_if(text.begin(), text.end(), IsAsciiLetter) - text.begin();
        if (first == text.size())
            return text;
    }
    QString result = text;
    result[first] = AsciiUpper(text.at(first));
    for (qsizetype i = first + 1; i < text.size(); ++i) {
        const QChar previous = text.at(i - 1);
        // A letter after "(" is capitalised only when the next character is not ")", so "(X)"
        // becomes "(x)" and "(abc)" becomes "(Abc)". Other letters are lowered unless keepCapitals
        // keeps ASCII capitals.
        const bool closesNext = i + 1 < text.size() && text.at(i + 1) == QLatin1Char(')');
        if (previous == kBlank || (previous == QLatin1Char('(') && !closesNext))
            result[i] = AsciiUpper(text.at(i));
        else if (!(keepCapitals && IsAsciiUpper(text.at(i))))
            result[i] = AsciiLower(text.at(i));
    }
    return result;
}

QString ProperCaseAccented(const QString &text, bool keepCapitals)
{
    QString result = text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Unlike ProperCase, index 0 is always a word start, ")" is not looked at, and accented
        // vowels change case too.
        if (i == 0 || text.at(i - 1) == kBlank || text.at(i - 1) == QLatin1Char('('))
            result[i] = AccentedUpper(c);
        else if (!(keepCapitals && AccentedLower(c) != c))
            result[i] = AccentedLower(c);
    }
    return result;
}

QString UpperCaseAccented(const QString &text)
{
    return MapChars(text, AccentedUpper);
}

QString UpperText(const QString &text)
{
    const qsizetype size = text.size();
    const QChar *chars = text.constData();
    qsizetype firstLower = -1;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = chars[i].unicode();
        // Any non-ASCII character hands the whole text to full Unicode upper-casing.
        if (c >= 0x80)
            return text.toUpper();
        if (firstLower < 0 && c >= u'a' && c <= u'z')
            firstLower = i;
    }
    // Nothing to change: the input string is returned.
    if (firstLower < 0)
        return text;
    // Only characters from the first lower-case letter on can change.
    QString upper = text;
    QChar *out = upper.data();
    for (qsizetype i = firstLower; i < size; ++i) {
        const char16_t c = out[i].unicode();
        if (c >= u'a' && c <= u'z')
            out[i] = QChar(char16_t(c - (u'a' - u'A')));
    }
    return upper;
}

QString TrimmedUpper(const QString &text)
{
    const qsizetype size = text.size();
    // Trims only when an end is whitespace; otherwise UpperText's ASCII fast path is used.
    if (size > 0 && (text.front().isSpace() || text.back().isSpace()))
        return text.trimmed().toUpper();
    return UpperText(text);
}

QString LowerCaseAccented(const QString &text)
{
    return MapChars(text, AccentedLower);
}

QString StripAccents(const QString &text, bool keepCase, bool keepBlanks)
{
    const QString source = keepCase ? text : LowerCaseAccented(text);
    QString result;
    result.reserve(source.size());
    for (QChar c : source) {
        // A blank becomes "_" unless kept, then loses any accent; only ASCII letters and digits,
        // "_", blanks and "." remain. For example, "Ő fa!" gives "o_fa" when neither case nor
        // blanks are kept.
        if (c == kBlank && !keepBlanks)
            c = QLatin1Char('_');
        c = WithoutAccent(c);
        if (IsAsciiAlnum(c) || c == QLatin1Char('_') || c == kBlank || c == QLatin1Char('.'))
            result.append(c);
    }
    return result;
}

QString CapitalizeFirst(const QString &text)
{
    // The first character is upper-cased by Unicode rules, not only ASCII.
    QString result = text.toLower().trimmed();
    if (!result.isEmpty())
        result[0] = result.at(0).toUpper();
    return result;
}

// --- filters ---

QString FilterAlphaNum(const QString &text, bool upperAndTrim)
{
    // Upper-casing uses full Unicode rules, but only ASCII letters and digits survive the filter.
    const QString source = upperAndTrim ? text.toUpper().trimmed() : text;
    QString result;
    for (const QChar c : source) {
        if (IsAsciiAlnum(c))
            result.append(c);
    }
    return result;
}

QString DigitsOnly(const QString &text)
{
    const QString source = text.trimmed();
    QString result;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        // "-" is kept only as the first character after trimming: "-12-3" gives "-123" and "a-1"
        // gives "1".
        if (IsAsciiDigit(c) || (i == 0 && c == QLatin1Char('-')))
            result.append(c);
    }
    return result;
}

bool DigitsOnlyValue(QStringView text, qint64 &value)
{
    const QStringView source = text.trimmed();
    // As in DigitsOnly, digits are collected from anywhere and other characters skipped; a minus
    // sign counts only at the front.
    const bool negative = !source.isEmpty() && source.front() == QLatin1Char('-');
    constexpr quint64 kLimit = quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    bool digits = false;
    for (const QChar c : source) {
        if (!IsAsciiDigit(c))
            continue;
        const quint64 digit = quint64(c.unicode() - '0');
        // magnitude * 10 + digit > kLimit + 1, without a division for every digit.
        constexpr quint64 kTenth = (kLimit + 1) / 10;
        // Stops as soon as the magnitude would pass 2^63, with kTenth = 922337203685477580 and
        // last digit 8. On any false return the value is left untouched.
        if (magnitude > kTenth || (magnitude == kTenth && digit > (kLimit + 1) % 10))
            return false;
        magnitude = magnitude * 10 + digit;
        digits = true;
    }
    // 2^63 is allowed only with a minus sign: "-9223372036854775808" gives the qint64 minimum, and
    // the same digits without "-" fail.
    if (!digits || magnitude > kLimit + (negative ? 1 : 0))
        return false;
    // The negation is done in unsigned arithmetic, so 2^63 does not overflow a signed value.
    value = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

QString NormaliseNumberText(const QString &text)
{
    // Uses the default QLocale's decimal point.
    return NormaliseNumberText(text, QLocale().decimalPoint());
}

namespace {

// The characters of the normalised number, the separator marked by a NUL: a separator
// of several characters is put in by the caller.
void NormalisedNumberChars(QStringView text, QVarLengthArray<char16_t, 64> &result)
{
    const QStringView source = text.trimmed();
    result.clear();
    bool separatorPlaced = false;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source.at(i);
        // Keeps digits and a leading "-". The first other character becomes the separator mark,
        // and later non-digits are dropped. "1,234.5" gives 1, mark, 2345.
        if (IsAsciiDigit(c) || (i == 0 && c == QLatin1Char('-'))) {
            result.append(c.unicode());
        } else if (!separatorPlaced) {
            result.append(u'\0');
            separatorPlaced = true;
        }
    }
    // A leading separator gets a "0" before it, so ",5" becomes "0.5"; a trailing one is dropped,
    // so "12." becomes "12" and "." alone becomes "0".
    if (separatorPlaced && result.front() == u'\0')
        result.insert(result.begin(), u'0');
    if (separatorPlaced && result.back() == u'\0')
        result.removeLast();
}

} // namespace

QString NormaliseNumberText(const QString &text, const QString &decimalSeparator)
{
    QVarLengthArray<char16_t, 64> chars;
    NormalisedNumberChars(text, chars);
    QString result;
    for (const char16_t c : chars) {
        // The separator may be several characters long, so it is put in while the result is
        // assembled.
        if (c == u'\0')
            result += decimalSeparator;
        else
            result += QChar(c);
    }
    return result;
}

void NormaliseNumberText(QStringView text, QChar decimalSeparator, QVarLengthArray<char16_t, 64> &result)
{
    NormalisedNumberChars(text, result);
    // A single-character separator replaces the mark in place.
    std::replace(result.begin(), result.end(), u'\0', char16_t(decimalSeparator.unicode()));
}

QString RemoveChar(const QString &text, QChar character)
{
    QString result = text;
    result.remove(character);
    return result;
}

// --- search and replace ---

int ReplaceText(QString &text, const QString &oldText, const QString &newText, bool caseSensitive)
{
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // Returns 0 and changes nothing when oldText is empty, equals newText, or does not occur.
    if (oldText.isEmpty() || oldText == newText || !text.contains(oldText, cs))
        return 0;
    int count = 0;
    // Everything from scanEnd on is already replaced text; an occurrence must end before it.
    qsizetype scanEnd = text.size();
    while (scanEnd >= oldText.size()) {
        // Searching from scanEnd - oldText.size() backwards finds only matches that end before
        // replaced text, so a newText containing oldText is never matched again. Matching runs
        // right to left: "aaa" with "aa" replaced gives one replacement, at index 1.
        const qsizetype at = text.lastIndexOf(oldText, scanEnd - oldText.size(), cs);
        if (at < 0)
            break;
        text.replace(at, oldText.size(), newText);
        ++count;
        scanEnd = at;
    }
    return count;
}

int PosCase(const QString &part, const QString &text, bool caseSensitive)
{
    if (part.isEmpty())
        return 0;
    // A 1-based position, or 0 when the part is not found or is empty.
    return int(text.indexOf(part, 0, caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) + 1);
}

int LastPos(const QString &part, const QString &text)
{
    if (part.isEmpty())
        return 0;
    // The last occurrence, case-sensitive, 1-based; 0 when the part is not found or is empty.
    return int(text.lastIndexOf(part) + 1);
}

// --- layout ---

QString FitText(const QString &text, int width, bool leader)
{
    QString result = text;
    // A text longer than width - 1 is cut so a blank can follow it. One starting with "-" keeps
    // width - 1 characters plus a blank; any other keeps width - 3 plus ".. ". "Temperature" at
    // width 8 gives "Tempe.. ".
    if (result.size() > width - 1) {
        if (result.startsWith(QLatin1Char('-')))
            result = result.left(std::max(width - 1, 0)) + kBlank;
        else
            result = result.left(std::max(width - 3, 0)) + QStringLiteral(".. ");
    }
    // With a width below 3 the cut text is longer than the width and is returned as it is.
    const qsizetype room = width - result.size();
    if (room <= 0)
        return result;
    if (leader) {
        // An odd gap takes one blank first, then ". " pairs: "CPU" at width 8 gives "CPU . . ".
        if (room % 2 == 1)
            result.append(kBlank);
        result.append(QStringLiteral(". ").repeated(room / 2));
    } else {
        result.append(QString(room, kBlank));
    }
    return result;
}

QString RepeatText(const QString &text, int count)
{
    return count < 1 ? QString() : text.repeated(count);
}

QString WrapText(const QString &text, int column)
{
    // Left unchanged when the column is below 1, the text already has line breaks, or it is at
    // most 10 characters longer than the column.
    if (column < 1 || text.contains(kCR) || text.contains(kLF) || text.size() <= column + 10)
        return text;
    QString result = text;
    qsizetype i = column - 1;
    while (i < result.size()) {
        // The first blank at or after index column - 1 becomes a CR, and the scan then jumps a
        // full column past it.
        if (result.at(i) == kBlank) {
            result[i] = kCR;
            i += column;
        } else {
            ++i;
        }
    }
    return result;
}

int CountLines(const QString &text)
{
    // CR and LF are counted separately, so "a\r\nb" counts 3 lines. A final CR adds no line, and
    // the empty text counts 1.
    const int ends = int(text.count(kCR) + text.count(kLF));
    return text.endsWith(kCR) ? ends : ends + 1;
}

QString MakeXMLName(const QString &text)
{
    // A text with no ASCII letter or digit, the empty one included, gives "Data"; this also makes
    // text.at(0) below safe.
    if (std::none_of(text.begin(), text.end(), IsAsciiAlnum))
        return QStringLiteral("Data");
    QString result;
    result.reserve(text.size() + 3);
    if (IsAsciiDigit(text.at(0)))
        result = QStringLiteral("XN_");
    for (const QChar c : text) {
        // Runs of other characters collapse to one "_", "." is kept, and trailing "_" are removed;
        // leading ones stay. "1 a--b_" gives "XN_1_a_b".
        const QChar kept = (IsAsciiAlnum(c) || c == QLatin1Char('.')) ? c : QLatin1Char('_');
        if (kept == QLatin1Char('_') && result.endsWith(kept))
            continue;
        result.append(kept);
    }
    while (result.endsWith(QLatin1Char('_')))
        result.chop(1);
    return result;
}

QString StripBrackets(const QString &text)
{
    static const QString kOpening = QStringLiteral("([{");
    static const QString kClosing = QStringLiteral(")]}");
    // The brackets need not match: "(x]" loses both ends too. Only one layer is removed.
    if (text.size() >= 2 && kOpening.contains(text.front()) && kClosing.contains(text.back()))
        return text.mid(1, text.size() - 2);
    return text;
}

void SortUniqueStrings(QStringList &list)
{
    // The sort is stable, so the unique pass keeps, from each group equal without regard to case,
    // the entry that came first in the original list.
    std::stable_sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    list.erase(std::unique(list.begin(), list.end(), [](const QString &a, const QString &b) {
                   return a.compare(b, Qt::CaseInsensitive) == 0;
               }),
               list.end());
}

QString RandomName(int length)
{
    static const char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString result;
    for (int i = 0; i < length; ++i)
        result.append(QLatin1Char(kChars[QRandomGenerator::global()->bounded(36)]));
    return result;
}

QString BoolToYesNo(bool value)
{
    return value ? QStringLiteral("Yes") : QStringLiteral("No");
}

QChar BoolToChar(bool value)
{
    return value ? QLatin1Char('1') : QLatin1Char('0');
}

// --- temperatures ---

int CelsiusToFahrenheit(int celsius)
{
    // Rounds before adding 32: 37 gives 66.6, rounded to 67, then 99.
    return int(std::lround(celsius * 9.0 / 5.0)) + 32;
}

int FahrenheitToCelsius(int fahrenheit)
{
    // 100 gives 68 * 5 / 9 = 37.78, rounded to 38.
    return int(std::lround((fahrenheit - 32) * 5.0 / 9.0));
}

// --- byte buffers, speaker, platform ---

bool PutWordLE(char *buffer, qsizetype length, qsizetype position, quint16 value)
{
    // The position must leave room for both bytes (0..length - 2); a null buffer or a position out
    // of range writes nothing.
    if (!buffer || position < 0 || position > length - 2)
        return false;
    buffer[position] = char(value & 0xFF);
    buffer[position + 1] = char(value >> 8);
    return true;
}

bool PutDWordLE(char *buffer, qsizetype length, qsizetype position, quint32 value)
{
    if (!buffer || position < 0 || position > length - 4)
        return false;
    // The range was checked once above, so both halves fit: the low word goes at position and the
    // high word at position + 2, giving four little-endian bytes.
    PutWordLE(buffer, length, position + 2, quint16(value >> 16));
    PutWordLE(buffer, length, position, quint16(value & 0xFFFF));
    return true;
}

void SetToneOutput(TToneOutput output)
{
    QMutexLocker lock(&ToneMutex());
    ToneOutput() = std::move(output);
}

void BeepEx(int frequencyHz, int durationMs)
{
    TToneOutput output;
    {
        QMutexLocker lock(&ToneMutex());
        // The output is copied under the lock and called outside it, so a long tone does not hold
        // the mutex, and a SetToneOutput during the tone does not change the call already made.
        output = ToneOutput();
    }
    if (output)
        output(frequencyHz, durationMs);
}

bool IsWindowsNT()
{
    return true;
}

QStringList SplitTextLines(const QString &text)
{
    // CR, LF and CRLF each end one line. A final line end adds no empty line, the empty text gives
    // an empty list, and "a\n\nb" gives "a", "" and "b".
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar ch = text.at(i);
        if (ch != QLatin1Char('\r') && ch != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        if (ch == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

QString TextForLogLine(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid surrogate pair is kept whole; a lone surrogate falls to Other_Surrogate below
        // and is escaped.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            shown += c;
            shown += text.at(++i);
            continue;
        }
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            shown += c.unicode() < 0x100 ? QString::asprintf("\\x%02X", c.unicode())
                                         : QString::asprintf("\\u%04X", c.unicode());
            break;
        default:
            shown += c;
        }
    }
    return shown;
}

} // namespace kvl
