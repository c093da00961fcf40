/*
 * Checks the text helpers: hexadecimal and radix-64 encodings, several kinds of case change,
 * filters for digits and names, right-to-left replacement, fixed-width fitting, wrapping,
 * temperatures, bounded little-endian writes, the tone hook and log-line escaping. Each test is a
 * table of inputs with expected outputs. Several tests compare a helper against the Qt call it
 * must agree with, such as toUpper or toLongLong. The tone output is a process-wide hook, so its
 * test removes the hook again before ending.
 */
#include "foundation/text_routines.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

QString U(const char *utf8) { return QString::fromUtf8(utf8); }

TEST(TextRoutines, HexAndRadix64)
{
    // Hexadecimal is upper case and fixed width, zero-padded to two digits per byte and four per
    // word.
    EXPECT_EQ(ByteToHex(0x0A), U("0A"));
    EXPECT_EQ(ByteToHex(0xFF), U("FF"));
    EXPECT_EQ(WordToHex(0x1A2B), U("1A2B"));
    EXPECT_EQ(WordToHex(0), U("0000"));

    // No padding is added: one byte gives two characters, two bytes give three, and three give
    // four.
    const struct { QByteArray bytes; const char *encoded; } cases[] = {
        {QByteArray(), ""},
        {QByteArray("M"), "JG"},
        {QByteArray("Ma"), "JM4"},
        {QByteArray("Man"), "JM5k"},
        {QByteArray(3, '\xFF'), "////"},
        {QByteArray("\xFB\xFF", 2), "+/y"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Radix64Encode(c.bytes), U(c.encoded)) << c.encoded;

    // The bytes of "Man" sum to 77 + 97 + 110 = 284 = 0x011C, written as four hexadecimal digits
    // before the encoded text.
    EXPECT_EQ(Base64WithChecksum(QByteArray("Man")), U("011CJM5k"));
    // The byte sum wraps at 65536: 300 x 255 = 76500 = 65536 + 0x2AD4.
    EXPECT_TRUE(Base64WithChecksum(QByteArray(300, '\xFF')).startsWith(U("2AD4")));
}

TEST(TextRoutines, ProperCase)
{
    // The first letter of each run without spaces is upper-cased when it is ASCII, so "123abc"
    // becomes "123Abc" but the s inside "file(s)" stays. With the flag false the rest of the run
    // is lowered, and with it true the rest is kept. Only ASCII letters change: Ö and Á stay as
    // they are, and a word starting with ś keeps it lower case.
    const struct { const char *text; bool keep; const char *expected; } cases[] = {
        {"hello world", false, "Hello World"},
        {"  123abc DEF", false, "  123Abc Def"},
        {"file(s) (note)", false, "File(s) (Note)"},
        {"mcDonald SMITH", false, "Mcdonald Smith"},
        {"mcDonald SMITH", true, "McDonald SMITH"},
        {"\xC3\x96REG h\xC3\x81Z", false, "\xC3\x96reg H\xC3\x81z"},   // ÖREG hÁZ: only ASCII changes
        {"\xC5\x9Bmiech", false, "\xC5\x9Bmiech"},                     // śmiech keeps its first letter
        {"123", false, "123"},
        {"", false, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProperCase(U(c.text), c.keep), U(c.expected)) << c.text;
}

// Host keys and names are upper-cased (and indexed without white space at the ends); the
// quick way for ASCII gives what Qt gives.
TEST(TextRoutines, UpperCasingAgreesWithQt)
{
    // The cases cover null and empty strings, the ASCII neighbours of a to z, white space at the
    // ends including a no-break space, and letters whose upper case differs in length or form,
    // such as ß becoming SS.
    const QString cases[] = {
        QString(), QStringLiteral(""), QStringLiteral("ws-00001_61230"), QStringLiteral("WS-00001_61230"),
        QStringLiteral(" Server7 "), QStringLiteral("\tlab\n"), QStringLiteral("a"), QStringLiteral("z{`@["),
        QStringLiteral(".guid-abc"), QStringLiteral("mixed Case 9"), QString::fromUtf8("stra\xc3\x9f" "e"),
        QString::fromUtf8("\xc3\xa4rger"), QString::fromUtf8("x\xc2\xa0"), QString::fromUtf8("\xc2\xa0x"),
        QString::fromUtf8("\xc4\xb1stanbul"), QString::fromUtf8("\xc2\xb5s"), QStringLiteral("   "),
    };
    for (const QString &text : cases) {
        const QString expected = text.trimmed().toUpper();
        const QString upper = TrimmedUpper(text);
        EXPECT_EQ(upper, expected) << qPrintable(text);
        // Null-ness is compared too, so a null input must give a null result and an empty input an
        // empty result.
        EXPECT_EQ(upper.isNull(), expected.isNull()) << qPrintable(text);
        EXPECT_EQ(UpperText(text), text.toUpper()) << qPrintable(text);
        EXPECT_EQ(UpperText(text).isNull(), text.toUpper().isNull()) << qPrintable(text);
    }
}

TEST(TextRoutines, AccentedCase)
{
    const QString lower = U("árvíztűrő tükörfúrógép");
    const QString upper = U("ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP");
    EXPECT_EQ(UpperCaseAccented(lower), upper);
    EXPECT_EQ(LowerCaseAccented(upper), lower);
    // Only a fixed set of accented letters changes: č stays while x becomes X.
    EXPECT_EQ(UpperCaseAccented(U("čx")), U("čX"));
    EXPECT_EQ(ProperCaseAccented(lower, false), U("Árvíztűrő Tükörfúrógép"));
    EXPECT_EQ(ProperCaseAccented(U("ÉVA (ádám)"), false), U("Éva (Ádám)"));
    // With the flag true, only the first letter of each word changes and the rest keep their case,
    // as with ProperCase.
    EXPECT_EQ(ProperCaseAccented(U("ÉVA (ádám)"), true), U("ÉVA (Ádám)"));

    // With both flags false the result is lower case, spaces become underscores and hyphens are
    // removed. With both true, case and spaces are kept, but the hyphen is still removed.
    EXPECT_EQ(StripAccents(U("Árvíztűrő Tükör-fúró.txt"), false, false), U("arvizturo_tukorfuro.txt"));
    EXPECT_EQ(StripAccents(U("Árvíztűrő Tükör-fúró.txt"), true, true), U("Arvizturo Tukorfuro.txt"));
    // The text is trimmed, its first letter upper-cased and the rest lowered.
    EXPECT_EQ(CapitalizeFirst(U("  hELLO wORLD ")), U("Hello world"));
}

TEST(TextRoutines, Filters)
{
    EXPECT_EQ(FilterAlphaNum(U(" ab-1 c "), false), U("ab1c"));
    EXPECT_EQ(FilterAlphaNum(U(" ab-1 c "), true), U("AB1C"));
    // A minus is kept only before the first digit, so 1-2 gives 12.
    EXPECT_EQ(DigitsOnly(U(" -12a3 ")), U("-123"));
    EXPECT_EQ(DigitsOnly(U("1-2")), U("12"));
    EXPECT_EQ(RemoveChar(U("a-b-c"), QLatin1Char('-')), U("abc"));

    // A leading separator gets a 0 in front of it, and a trailing one is dropped. Comma and dot
    // both count as separators; only the first is kept and later ones are dropped, so 1.2.3
    // becomes 1,23.
    const struct { const char *text, *separator, *expected; } numbers[] = {
        {",5", ".", "0.5"},
        {",5", ",", "0,5"},
        {" 12, ", ".", "12"},
        {"3,14", ".", "3.14"},
        {"1.2.3", ",", "1,23"},
        {"-7", ".", "-7"},
        {"", ".", ""},
    };
    for (const auto &c : numbers) {
        EXPECT_EQ(NormaliseNumberText(U(c.text), U(c.separator)), U(c.expected)) << c.text;
        // The buffer form must give the same characters as the string form for every row.
        QVarLengthArray<char16_t, 64> buffer;
        NormaliseNumberText(U(c.text), U(c.separator).at(0), buffer);
        EXPECT_EQ(QStringView(buffer.constData(), buffer.size()), U(c.expected)) << c.text;
    }
    // Without a separator argument, the locale's decimal point is used.
    EXPECT_EQ(NormaliseNumberText(U(",5")), U("0") + QLocale().decimalPoint() + U("5"));
    // A separator of several characters goes in whole, and out whole at the end.
    EXPECT_EQ(NormaliseNumberText(U(",5,"), U("<>")), U("0<>5"));

    // The value of the digits as DigitsOnly and toLongLong read it, without the text.
    for (const char *text : {" -12a3 ", "1-2", "", "-", "abc", " 9223372036854775807 ", "-9223372036854775808",
                             "9223372036854775808", "-9223372036854775809", "99999999999999999999", "0x1F"}) {
        bool ok = false;
        // The expected value comes from DigitsOnly and toLongLong, so DigitsOnlyValue must agree
        // with them on overflow at both ends of qint64, on a bare minus, and on 0x1F, whose digits
        // are 01.
        const qint64 expected = DigitsOnly(U(text)).toLongLong(&ok);
        qint64 value = 0;
        EXPECT_EQ(DigitsOnlyValue(U(text), value), ok) << text;
        // The value is compared only when parsing succeeds, since the test makes no claim about it
        // after a failure.
        if (ok) {
            EXPECT_EQ(value, expected) << text;
        }
    }
}

TEST(TextRoutines, ReplaceTextFromTheRight)
{
    // Matches are found from the right, and the result is not searched again. "aaa" with "aa"
    // replaced by "b" becomes "ab", since the match is at index 1, and "aa" with each "a" made
    // "aa" gives "aaaa" with a count of two. A replacement equal to the match and an empty search
    // text both give a count of 0.
    const struct { const char *text, *oldText, *newText; bool caseSensitive; const char *expected; int count; } cases[] = {
        {"aaa", "aa", "b", true, "ab", 1},
        {"aa", "a", "aa", true, "aaaa", 2},
        {"aaaa", "aa", "b", true, "bb", 2},
        {"aaa", "aa", "ab", true, "aab", 1},
        {"Hello hello", "HELLO", "x", false, "x x", 2},
        {"Hello hello", "HELLO", "x", true, "Hello hello", 0},
        {"abc", "b", "b", true, "abc", 0},
        {"abc", "", "x", true, "abc", 0},
        {"a.b.c", ".", "", true, "abc", 2},
    };
    for (const auto &c : cases) {
        QString text = U(c.text);
        EXPECT_EQ(ReplaceText(text, U(c.oldText), U(c.newText), c.caseSensitive), c.count) << c.text << " " << c.oldText;
        EXPECT_EQ(text, U(c.expected)) << c.text << " " << c.oldText;
    }
}

TEST(TextRoutines, Positions)
{
    // Positions are 1-based, with 0 for not found: "LO" in "hello" without regard to case is at 4,
    // and an empty search text gives 0.
    EXPECT_EQ(PosCase(U("LO"), U("hello"), false), 4);
    EXPECT_EQ(PosCase(U("LO"), U("hello"), true), 0);
    EXPECT_EQ(PosCase(QString(), U("hello"), true), 0);
    EXPECT_EQ(LastPos(U("l"), U("hello")), 4);
    EXPECT_EQ(LastPos(U("x"), U("hello")), 0);
}

TEST(TextRoutines, FitAndRepeat)
{
    // The width includes one trailing space. A text that is too long is cut and ends in "..", so
    // "abcdef" in 6 gives "abc.. ", while a text of width minus one fits unchanged. With the
    // leader flag the gap is filled with ". ", and the dots fall on the same columns whatever the
    // text length: "ab" and "abc" both get a dot at index 4.
    const struct { const char *text; int width; bool leader; const char *expected; } cases[] = {
        {"abcdefghij", 6, false, "abc.. "},
        {"abcdef", 6, false, "abc.. "},
        {"abcde", 6, false, "abcde "},
        {"-abcdefgh", 6, false, "-abcd "},
        {"ab", 6, true, "ab. . "},
        {"abc", 6, true, "abc . "},
        {"ab", 5, false, "ab   "},
        {"abcdef", 2, false, ".. "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FitText(U(c.text), c.width, c.leader), U(c.expected)) << c.text << " " << c.width;
    EXPECT_EQ(RepeatText(U("ab"), 3), U("ababab"));
    // A count of zero or below gives an empty string.
    EXPECT_EQ(RepeatText(U("ab"), 0), QString());
    EXPECT_EQ(RepeatText(U("ab"), -2), QString());
}

TEST(TextRoutines, WrapAndCountLines)
{
    // Line breaks are inserted as CR at spaces, and a text that already holds a line feed comes
    // back unchanged.
    EXPECT_EQ(WrapText(U("aaaa bbbb cccc dddd eeee"), 5), U("aaaa\rbbbb\rcccc\rdddd\reeee"));
    // A word longer than the width stays whole on a line of its own.
    EXPECT_EQ(WrapText(U("aaaaaa bbb ccc dddddd"), 5), U("aaaaaa\rbbb ccc\rdddddd"));
    EXPECT_EQ(WrapText(U("aaaa bbbb\ncccc dddd eeee"), 5), U("aaaa bbbb\ncccc dddd eeee"));
    EXPECT_EQ(WrapText(U("aaaa bbbb cccc"), 5), U("aaaa bbbb cccc"));

    const struct { const char *text; int lines; } cases[] = {
        {"", 1}, {"a", 1}, {"a\r", 1}, {"a\r\nb", 3}, {"a\nb\n", 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CountLines(U(c.text)), c.lines) << c.text;
}

TEST(TextRoutines, NamesAndBrackets)
{
    // Each run of characters not allowed in a name becomes one underscore, and underscores at the
    // ends are dropped. A leading digit gets XN_ in front, and a text with nothing left gives
    // Data.
    const struct { const char *text, *expected; } names[] = {
        {"Disk Temp (C)", "Disk_Temp_C"},
        {"1st.value", "XN_1st.value"},
        {"a--b", "a_b"},
        {"!!!", "Data"},
        {"", "Data"},
    };
    for (const auto &c : names)
        EXPECT_EQ(MakeXMLName(U(c.text)), U(c.expected)) << c.text;

    // One bracket is removed from each end when both ends hold a bracket, even of unmatched kinds
    // such as ( and ]. A lone opening bracket is left as it is.
    const struct { const char *text, *expected; } brackets[] = {
        {"(x]", "x"}, {"[abc}", "abc"}, {"(abc", "(abc"}, {"()", ""}, {"(", "("}, {"", ""},
    };
    for (const auto &c : brackets)
        EXPECT_EQ(StripBrackets(U(c.text)), U(c.expected)) << c.text;
}

TEST(TextRoutines, SortUniqueAndRandom)
{
    QStringList list{U("b"), U("A"), U("a"), U("C"), U("B")};
    // Sorting ignores case and keeps the first of each group of equal strings: A comes before a,
    // and b before B, in the input, so A, b and C remain.
    SortUniqueStrings(list);
    EXPECT_EQ(list, (QStringList{U("A"), U("b"), U("C")}));

    // A length of 64 gives a fair sample of the allowed digits and lower-case letters.
    const QString name = RandomName(64);
    ASSERT_EQ(name.size(), 64);
    for (const QChar c : name)
        EXPECT_TRUE((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))) << int(c.unicode());
    EXPECT_EQ(RandomName(0), QString());

    EXPECT_EQ(BoolToYesNo(true), U("Yes"));
    EXPECT_EQ(BoolToYesNo(false), U("No"));
    EXPECT_EQ(BoolToChar(true), QLatin1Char('1'));
    EXPECT_EQ(BoolToChar(false), QLatin1Char('0'));
}

TEST(TextRoutines, Temperatures)
{
    // Results are rounded to the nearest degree: 37 °C is 98.6 °F, giving 99, and -1 °C is 30.2
    // °F, giving 30.
    const struct { int celsius, fahrenheit; } toF[] = {{0, 32}, {100, 212}, {37, 99}, {-40, -40}, {-1, 30}};
    for (const auto &c : toF)
        EXPECT_EQ(CelsiusToFahrenheit(c.celsius), c.fahrenheit) << c.celsius;
    // 100 °F is 37.8 °C, giving 38, and 0 °F is -17.8 °C, giving -18.
    const struct { int fahrenheit, celsius; } toC[] = {{212, 100}, {100, 38}, {-40, -40}, {0, -18}};
    for (const auto &c : toC)
        EXPECT_EQ(FahrenheitToCelsius(c.fahrenheit), c.celsius) << c.fahrenheit;
}

TEST(TextRoutines, LittleEndianWritesStayInsideTheBuffer)
{
    // A guard byte after the buffer's declared length catches a write past it.
    QByteArray buffer(7, '\0');
    // The declared length is 6, and a word at offset 4 fills bytes 4 and 5 exactly.
    EXPECT_TRUE(PutWordLE(buffer.data(), 6, 0, 0x1234));
    EXPECT_TRUE(PutWordLE(buffer.data(), 6, 4, 0xABCD));
    // Offset 5 would need byte 6, which lies past the length, so nothing is written and false is
    // returned; a negative offset is refused too.
    EXPECT_FALSE(PutWordLE(buffer.data(), 6, 5, 0xFFFF));
    EXPECT_FALSE(PutWordLE(buffer.data(), 6, -1, 0xFFFF));
    // Bytes are written low byte first, so 0x1234 becomes 34 12.
    EXPECT_EQ(buffer, QByteArray("\x34\x12\0\0\xCD\xAB\0", 7));

    buffer.fill('\0');
    EXPECT_TRUE(PutDWordLE(buffer.data(), 6, 2, 0x11223344));
    // A double word at offset 3 would reach byte 6, so only offset 2 fits.
    EXPECT_FALSE(PutDWordLE(buffer.data(), 6, 3, 0xFFFFFFFF));
    EXPECT_EQ(buffer, QByteArray("\0\0\x44\x33\x22\x11\0", 7));
}

TEST(TextRoutines, BeepGoesToTheInstalledToneOutput)
{
    BeepEx(440, 100); // nothing installed: no effect
    int frequency = 0;
    int duration = 0;
    SetToneOutput([&](int f, int d) { frequency = f; duration = d; });
    BeepEx(880, 250);
    // Removing the hook keeps the lambda, which refers to local variables, from being called after
    // this test ends.
    SetToneOutput(nullptr);
    EXPECT_EQ(frequency, 880);
    EXPECT_EQ(duration, 250);
    EXPECT_TRUE(IsWindowsNT());
}

// A value from outside cannot break a log line, nor hide or turn round what follows it;
// letters beyond the first plane stay letters, a broken half of one is named.
TEST(TextRoutines, TextForLogLineNamesEveryInvisibleCharacter)
{
    const struct {
        QString Text;
        QString Logged;
    } cases[] = {
        {QStringLiteral("pc1"), QStringLiteral("pc1")},
        {QStringLiteral("a\r\nb\tc"), QStringLiteral("a\\x0D\\x0Ab\\x09c")},
        {QString::fromUtf16(u"x\u202Eexe.txt\u2028\u0085"), QStringLiteral("x\\u202Eexe.txt\\u2028\\x85")},
        {QString::fromUtf16(u"caf\u00E9 \U0001F4BE"), QString::fromUtf16(u"caf\u00E9 \U0001F4BE")},
        {QString(QChar(0xD83D)) + QLatin1Char('z'), QStringLiteral("\\uD83Dz")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextForLogLine(c.Text), c.Logged) << qPrintable(c.Logged);
}

} // namespace
