/*
 * Checks the helpers for separated field lists: reading, counting, quoting, replacing and finding
 * fields, and reading name and value pairs. Fields are numbered from 1. Double quotes keep
 * separators inside a field as text, and a doubled quote inside stands for one quote character.
 */
#include "foundation/fields.h"

#include <gtest/gtest.h>

using namespace kvl;

namespace {

// One lookup: the list, its separator, the 1-based field number, and what GetField and GetFieldRaw
// must return.
struct FieldCase {
    const char *text;
    char separator;
    int n;
    const char *field; // GetField
    const char *raw;   // GetFieldRaw
};

class FieldRead : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldRead, GivesUnquotedAndRawField)
{
    const FieldCase &c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(GetField(text, c.n, QLatin1Char(c.separator)), QString::fromUtf8(c.field));
    EXPECT_EQ(GetFieldRaw(text, c.n, QLatin1Char(c.separator)), QString::fromUtf8(c.raw));
}

// A number of 0 or past the end gives an empty string. GetField drops quotes and trailing spaces,
// while GetFieldRaw keeps the field exactly as written, so "  lead  " gives "  lead" and "  lead
// ".
INSTANTIATE_TEST_SUITE_P(Fields, FieldRead, ::testing::Values(
    FieldCase{"a,b,c", ',', 1, "a", "a"},
    FieldCase{"a,b,c", ',', 3, "c", "c"},
    FieldCase{"a,b,c", ',', 4, "", ""},
    FieldCase{"a,b,c", ',', 0, "", ""},
    FieldCase{"", ',', 1, "", ""},
    FieldCase{"a,", ',', 2, "", ""},
    FieldCase{"x,\"b,c\",d", ',', 2, "b,c", "\"b,c\""},
    FieldCase{"x,\"b,c\",d", ',', 3, "d", "d"},
    FieldCase{"\"say \"\"hi\"\"\",z", ',', 1, "say \"hi\"", "\"say \"\"hi\"\"\""},
    FieldCase{"  lead  ,x", ',', 1, "  lead", "  lead  "},
    FieldCase{"a;\"b;c\";d", ';', 2, "b;c", "\"b;c\""},
    FieldCase{"a\tb", '\t', 2, "b", "b"},
    // quotes are dropped wherever they stand
    FieldCase{"ab\"c\"d,e", ',', 1, "abcd", "ab\"c\"d"},
    FieldCase{"\"\",x", ',', 1, "", "\"\""},
    // a value made of double quotes only
    FieldCase{"\"\"\"\",x", ',', 1, "\"", "\"\"\"\""},
    FieldCase{"\"\"\"\"\"\",x", ',', 1, "\"\"", "\"\"\"\"\"\""}));

TEST(Fields, CountFollowsTheQuoteState)
{
    // The count is one more than the separators outside quotes, so a trailing separator adds an
    // empty field and an empty text has none. An unclosed quote hides every later separator.
    const struct { const char *text; char separator; int count; } cases[] = {
        {"", ',', 0},
        {"abc", ',', 1},
        {"a,b", ',', 2},
        {"a,b,", ',', 3},
        {",", ',', 2},
        {"\"a,b\",c", ',', 2},
        {"a;b,c", ';', 2},
        {"\"unclosed,a,b", ',', 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CountFields(QString::fromUtf8(c.text), QLatin1Char(c.separator)), c.count) << c.text;
}

TEST(Fields, UnquoteAndTrim)
{
    EXPECT_EQ(UnquoteField(QString()), QString());
    EXPECT_EQ(UnquoteField(QStringLiteral("\"\"")), QString());
    // Trailing blanks go before the quotes are taken off, and the doubled quote becomes one.
    EXPECT_EQ(UnquoteField(QStringLiteral("\"a\"\"b\"  ")), QStringLiteral("a\"b"));
    // Only trailing spaces are removed: leading ones and the tab before them stay.
    EXPECT_EQ(TrimTrailingBlanks(QStringLiteral(" a\t  ")), QStringLiteral(" a\t"));
    EXPECT_EQ(TrimTrailingBlanks(QStringLiteral("   ")), QString());
}

TEST(Fields, Quoting)
{
    // QuoteField wraps the value and doubles its quotes, except that an empty value stays empty.
    // QuoteFieldIfNeeded quotes only when the value holds the given separator, a comma by default.
    EXPECT_EQ(QuoteField(QString()), QString());
    EXPECT_EQ(QuoteField(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
    EXPECT_EQ(QuoteFieldIfNeeded(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(QuoteFieldIfNeeded(QStringLiteral("a,b")), QStringLiteral("\"a,b\""));
    EXPECT_EQ(QuoteFieldIfNeeded(QStringLiteral("a;b")), QStringLiteral("a;b"));
    EXPECT_EQ(QuoteFieldIfNeeded(QStringLiteral("a,b"), QLatin1Char(';')), QStringLiteral("\"a,b\""));
    EXPECT_EQ(QuoteFieldIfNeeded(QStringLiteral("a;b"), QLatin1Char(';')), QStringLiteral("\"a;b\""));
}

TEST(Fields, SetFieldKeepsOtherFieldsAndReadsBack)
{
    const QString list = QStringLiteral("\"x,1\", two ,\"q\"\"\",last");
    const QString values[] = {QStringLiteral("a,b"), QStringLiteral("say \"hi\""), QStringLiteral(" lead"),
                              QStringLiteral("\""), QString(), QStringLiteral("plain")};
    // Each value, including quotes, blanks, an embedded comma and an empty one, is put at each
    // position of a four-field list. The list must keep four fields, give the value back and leave
    // the other fields unchanged as written.
    for (const QString &value : values) {
        for (int n = 1; n <= 4; ++n) {
            const QString changed = SetField(list, value, n);
            ASSERT_EQ(CountFields(changed), 4) << value.toStdString() << n;
            EXPECT_EQ(GetField(changed, n), value) << value.toStdString() << n;
            for (int other = 1; other <= 4; ++other) {
                if (other != n) {
                    EXPECT_EQ(GetFieldRaw(changed, other), GetFieldRaw(list, other));
                }
            }
        }
    }
    EXPECT_EQ(SetField(QStringLiteral("a,b"), QStringLiteral("c,d"), 2), QStringLiteral("a,\"c,d\""));
    // A position past the end changes nothing, and an empty list stays empty.
    EXPECT_EQ(SetField(QStringLiteral("a,b"), QStringLiteral("z"), 3), QStringLiteral("a,b"));
    EXPECT_EQ(SetField(QString(), QStringLiteral("z"), 1), QString());
    // A value that holds the list's own separator is quoted, so the list keeps its fields.
    const QString semi = SetField(QStringLiteral("a;b;c"), QStringLiteral("x;y"), 2, QLatin1Char(';'));
    EXPECT_EQ(semi, QStringLiteral("a;\"x;y\";c"));
    EXPECT_EQ(CountFields(semi, QLatin1Char(';')), 3);
}

TEST(Fields, FindFieldAndFieldIndex)
{
    const QString list = QStringLiteral("Alpha,\"be,ta\",gamma ,alpha");
    // With true the match is exact, so only the last "alpha" at 4 fits. With false case is ignored
    // and the first match, at 1, is returned.
    EXPECT_EQ(FindField(list, QStringLiteral("alpha"), true), 4);
    EXPECT_EQ(FindField(list, QStringLiteral("ALPHA"), false), 1);
    EXPECT_EQ(FindField(list, QStringLiteral("be,ta"), true), 2);
    // Trailing blanks are ignored, so "gamma " matches, and a quoted field matches its unquoted
    // text.
    EXPECT_EQ(FindField(list, QStringLiteral("gamma"), true), 3);
    EXPECT_EQ(FindField(list, QStringLiteral("delta"), false), 0);
    EXPECT_EQ(FindField(QString(), QString(), false), 0);
    // FieldIndex matches case exactly and gives -1, not 0, when nothing matches.
    EXPECT_EQ(FieldIndex(list, QStringLiteral("alpha")), 4);
    EXPECT_EQ(FieldIndex(list, QStringLiteral("ALPHA")), -1);
    EXPECT_EQ(FieldIndex(QStringLiteral("a|b"), QStringLiteral("b"), QLatin1Char('|')), 2);
}

TEST(Fields, ListValuesAndPairs)
{
    const QString list = QStringLiteral("TEMP:45,Mode=fast,\"NOTE:a,b\"");
    // The name is trimmed and matched regardless of case, and either a colon or an equals sign may
    // follow it. A missing name gives the default.
    EXPECT_EQ(GetListValue(QStringLiteral(" temp "), list, QStringLiteral("x")), QStringLiteral("45"));
    EXPECT_EQ(GetListValue(QStringLiteral("mode"), list, QStringLiteral("x")), QStringLiteral("fast"));
    EXPECT_EQ(GetListValue(QStringLiteral("note"), list, QStringLiteral("x")), QStringLiteral("a,b"));
    EXPECT_EQ(GetListValue(QStringLiteral("size"), list, QStringLiteral("x")), QStringLiteral("x"));

    const struct { const char *text, *name, *value, *afterEquals; } pairs[] = {
        {"a=b:c", "a", "b:c", "b:c"},
        {"a:b=c", "a:b", "c", "c"},
        {"a:b", "a", "b", "a:b"},
        {"plain", "plain", "plain", "plain"},
    };
    // An equals sign splits the pair even when a colon comes before it, so "a:b=c" has the name
    // "a:b". Without either sign the whole text is both name and value. ValueAfterEquals gives the
    // whole text unless there is an equals sign.
    for (const auto &p : pairs) {
        const QString text = QString::fromUtf8(p.text);
        EXPECT_EQ(NameOfPair(text), QString::fromUtf8(p.name)) << p.text;
        EXPECT_EQ(ValueOfPair(text), QString::fromUtf8(p.value)) << p.text;
        EXPECT_EQ(ValueAfterEquals(text), QString::fromUtf8(p.afterEquals)) << p.text;
    }
}

} // namespace
