#pragma once
// Small text routines that every part of the system calls: case and accent handling,
// number and name clean-up, searching and replacing, layout helpers, hexadecimal and
// radix-64 forms with a byte-sum check, temperatures, little-endian buffer writes and
// the speaker tone. Accent handling covers the Hungarian accented vowels only.
#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>
#include <functional>

namespace kvl {

// --- hexadecimal, radix-64, check sum ---

QString ByteToHex(quint8 value);   // two upper-case digits
// The value of a hexadecimal digit in either case; -1 for any other character. Inline:
// the push endpoint decodes every escape of a report with it.
inline int HexDigitValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
QString WordToHex(quint16 value);  // four upper-case digits, high byte first
// 16-bit sum of the byte values (modulo 65536).
quint16 ByteSum16(const QByteArray &bytes);
// 6-bit groups, most significant bit first, the last group filled with zero bits; no
// padding characters. The alphabet order is the one the agents decode.
QString Radix64Encode(const QByteArray &bytes);
// WordToHex of the byte sum, then the radix-64 form.
QString Base64WithChecksum(const QByteArray &bytes);

// --- case and accents (only ASCII letters and the Hungarian accented vowels) ---

// First letter upper-cased, then a letter after a blank or "(" upper-cased (not when a
// ")" follows it), every other letter lower-cased unless keepCapitals and already upper.
// Only ASCII letters change case; a leading Ś, ś or Ö counts as the first letter.
QString ProperCase(const QString &text, bool keepCapitals);
// As above for every character, with the accented vowels changing case too.
QString ProperCaseAccented(const QString &text, bool keepCapitals);
QString UpperCaseAccented(const QString &text);
// text.toUpper(), and text.trimmed().toUpper() (the form host keys and names are indexed
// in); an ASCII text is converted without the general Unicode tables.
QString UpperText(const QString &text);
QString TrimmedUpper(const QString &text);
QString LowerCaseAccented(const QString &text);
// A text fit for a file name: accents removed, blanks to "_" unless keepBlanks, lower
// case unless keepCase; only ASCII letters, digits, "_", blank and "." are kept.
QString StripAccents(const QString &text, bool keepCase, bool keepBlanks);
QString CapitalizeFirst(const QString &text);

// --- filters ---

QString FilterAlphaNum(const QString &text, bool upperAndTrim);
// Trimmed; a leading "-" and the digits.
QString DigitsOnly(const QString &text);
// DigitsOnly(text).toLongLong() without making the text: false when there are no digits
// or the number does not fit.
bool DigitsOnlyValue(QStringView text, qint64 &value);
// Digits with at most one decimal separator (the first non-digit becomes it), a leading
// "-" kept, "0" before a leading separator, a trailing separator removed.
QString NormaliseNumberText(const QString &text);
QString NormaliseNumberText(const QString &text, const QString &decimalSeparator);
// The same into a buffer on the caller's stack, for readers of many numbers.
void NormaliseNumberText(QStringView text, QChar decimalSeparator, QVarLengthArray<char16_t, 64> &result);
QString RemoveChar(const QString &text, QChar character);

// --- search and replace ---

// Replaces the occurrences of oldText from the right, never rescanning replacement text;
// gives their number. 0 and no change when oldText is absent, empty or equal to newText.
int ReplaceText(QString &text, const QString &oldText, const QString &newText, bool caseSensitive);
// 1-based positions; 0 when absent.
int PosCase(const QString &part, const QString &text, bool caseSensitive);
int LastPos(const QString &part, const QString &text);

// --- layout ---

// Cut to fit a column of `width` characters ("..", or a blank for a text beginning with
// "-"), then padded with blanks, or with ". " leaders when leader is set.
QString FitText(const QString &text, int width, bool leader);
QString RepeatText(const QString &text, int count);
// Long single-line texts get a CR at the first blank from column on, then every column
// characters further.
QString WrapText(const QString &text, int column);
// The number of CR and LF characters after a CR is appended to a text that does not end
// with one (a CR LF pair counts twice).
int CountLines(const QString &text);
// A valid XML element name made from any text.
QString MakeXMLName(const QString &text);
// Removes an enclosing pair of brackets of any kind.
QString StripBrackets(const QString &text);
// Sorted without regard to case, duplicates (in any case) dropped; the first one kept.
void SortUniqueStrings(QStringList &list);
// Random digits and lower-case letters.
QString RandomName(int length);
QString BoolToYesNo(bool value);
QChar BoolToChar(bool value);

// --- temperatures (rounded to the nearest degree) ---

int CelsiusToFahrenheit(int celsius);
int FahrenheitToCelsius(int fahrenheit);

// --- byte buffers, speaker, platform ---

// Little-endian writes; nothing is written unless the whole value fits in the buffer.
bool PutWordLE(char *buffer, qsizetype length, qsizetype position, quint16 value);
bool PutDWordLE(char *buffer, qsizetype length, qsizetype position, quint32 value);

// A tone. There is no speaker to drive here: a layer that can make sound installs a
// tone output; without one the call does nothing.
using TToneOutput = std::function<void(int frequencyHz, int durationMs)>;
void SetToneOutput(TToneOutput output);
void BeepEx(int frequencyHz, int durationMs);

// The server counts as a modern Windows wherever a rule asks.
bool IsWindowsNT();

// Splits a text at CR LF, CR or LF; a break at the very end makes no extra line.
QStringList SplitTextLines(const QString &text);

// Text from outside (a file, a report, a peer) made fit for one log line: every control
// or format character, line or paragraph separator and unpaired surrogate becomes an
// escape that names it ("\x0A", "\u202E"), so a value can neither break the line nor
// hide or reorder what follows it; the rest stays as it is.
QString TextForLogLine(const QString &text);

} // namespace kvl
