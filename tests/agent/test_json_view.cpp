// The agent's own JSON reader against Qt's: every document both accept must give the same
// values (kinds, numbers, text after escapes), and every document Qt refuses this one
// refuses too, so that smartctl's output reads as JSON's own grammar has it.
#include "agent/json_view.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kvl::agent;

namespace {

// Empty when they agree; else the path where they part.
QString Difference(const QJsonValue &qt, const TJsonValue &own, const QString &path = QStringLiteral("$"))
{
    switch (qt.type()) {
    case QJsonValue::Object: {
        const QJsonObject object = qt.toObject();
        if (!own.IsObject())
            return path + QStringLiteral(": not an object");
        int members = 0;
        for (auto it = own.begin(); it != own.end(); ++it)
            ++members;
        // Qt keeps one member of a name; the reader finds the same one.
        if (members < object.size())
            return path + QStringLiteral(": %1 members, not %2").arg(members).arg(object.size());
        // The side-by-side index of the members finds the same ones.
        const TJsonMembers indexed(own);
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QByteArray key = it.key().toLatin1();
            if (it.key() != QString::fromLatin1(key))
                continue; // a name outside Latin-1 is never looked up by the agent
            const QString inner = Difference(it.value(), own.Value(QLatin1StringView(key)), path + QLatin1Char('.') + it.key());
            if (!inner.isEmpty())
                return inner;
            const QString byIndex = Difference(it.value(), indexed.Value(QLatin1StringView(key)), path + QLatin1Char('.') + it.key());
            if (!byIndex.isEmpty())
                return QStringLiteral("indexed ") + byIndex;
        }
        return {};
    }
    case QJsonValue::Array: {
        const QJsonArray array = qt.toArray();
        if (!own.IsArray())
            return path + QStringLiteral(": not an array");
        qsizetype i = 0;
        for (const TJsonValue &item : own) {
            if (i >= array.size())
                return path + QStringLiteral(": more items");
            const QString inner = Difference(array.at(i), item, path + QStringLiteral("[%1]").arg(i));
            if (!inner.isEmpty())
                return inner;
            ++i;
        }
        return i == array.size() ? QString() : path + QStringLiteral(": fewer items");
    }
    case QJsonValue::String:
        return own.IsString() && own.ToString() == qt.toString() ? QString() : path + QStringLiteral(": text ") + own.ToString();
    case QJsonValue::Double:
        // Qt keeps an integer that fits 64 bits as one: the reader's exact path must agree,
        // and must be there above 2^53, where the double has lost the low digits ("1E2" is
        // an integer to Qt, not an exact count to the agent).
        if (qt.toVariant().typeId() == QMetaType::LongLong && qt.toInteger() >= 0
            && (own.ToUnsigned() ? *own.ToUnsigned() != quint64(qt.toInteger()) : qt.toInteger() > (qint64(1) << 53)))
            return path + QStringLiteral(": integer %1").arg(own.ToUnsigned().value_or(0));
        return own.IsNumber() && own.ToNumber() == qt.toDouble() ? QString()
                                                                 : path + QStringLiteral(": number %1").arg(own.ToNumber());
    case QJsonValue::Bool:
        return own.IsBool() && own.ToBool() == qt.toBool() ? QString() : path + QStringLiteral(": bool");
    case QJsonValue::Null:
        return !own.IsNone() && !own.IsObject() && !own.IsArray() && !own.IsString() && !own.IsNumber() && !own.IsBool()
                   ? QString()
                   : path + QStringLiteral(": not null");
    default:
        return path + QStringLiteral(": undefined");
    }
}

void ExpectSameAsQt(const QByteArray &text, const std::string &name)
{
    QJsonParseError qtError;
    const QJsonDocument qt = QJsonDocument::fromJson(text, &qtError);
    TJsonDocument own;
    QString error;
    const bool parsed = own.Parse(text, &error);
    const bool qtParsed = qtError.error == QJsonParseError::NoError;
    ASSERT_EQ(parsed, qtParsed) << name << ": " << error.toStdString() << " / " << qtError.errorString().toStdString();
    if (!parsed)
        return;
    const QJsonValue root = qt.isObject() ? QJsonValue(qt.object()) : QJsonValue(qt.array());
    EXPECT_EQ(Difference(root, own.Root()), QString()) << name;
}

} // namespace

TEST(JsonView, ReadsEverySmartctlFixtureAsQtDoes)
{
    const QDir fixtures(QStringLiteral(KVL_TESTS_DIR "/fixtures/smartctl"));
    QStringList files = fixtures.entryList({QStringLiteral("*.json")}, QDir::Files);
    // The real recordings too: their raw counters reach 2^56.
    for (const QString &name : QDir(fixtures.filePath(QStringLiteral("real"))).entryList({QStringLiteral("*.json")}, QDir::Files))
        files << QStringLiteral("real/") + name;
    ASSERT_GT(files.size(), 40);
    for (const QString &name : files) {
        QFile file(fixtures.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        ExpectSameAsQt(file.readAll(), name.toStdString());
    }
}

TEST(JsonView, AgreesWithQtOnTheCornersOfTheGrammar)
{
    const struct {
        const char *Name;
        QByteArray Text;
    } cases[] = {
        {"Escapes", R"({"a": "q\" b\\ s\/ \b\f\n\r\t u\u00e9\u20AC", "k\u0065y": 1})"},
        {"SurrogatePair", R"({"smile": "\ud83d\ude00", "raw": "ünïcödé €"})"},
        {"Numbers", R"([0, -0, 1.5, -2.25e3, 1E2, 1e-2, 9007199254740993, 18446744073709551615, 123456789012345678901234])"},
        {"Literals", R"({"t": true, "f": false, "n": null, "e": {}, "a": []})"},
        {"Nested", R"({"a": [{"b": [[1], {"c": "d"}]}], "z": 0})"},
        {"RepeatedName", R"({"a": 1, "b": {"a": 2}, "a": 3})"},
        {"Blanks", " \r\n\t{ \"a\" : [ 1 , 2 ] }\r\n "},
        {"TopLevelArray", "[1, \"x\"]"},
        {"Empty", ""},
        {"Truncated", R"({"a": [1, 2)"},
        {"TrailingComma", R"({"a": 1,})"},
        {"TrailingText", R"({"a": 1} x)"},
        {"SingleQuotes", "{'a': 1}"},
        {"LeadingZero", "[01]"},
        {"BarePoint", "[1.]"},
        {"PlusSign", "[+1]"},
        {"BadEscape", R"(["\x41"])"},
        {"ShortUnicodeEscape", R"(["\u12"])"},
        {"RawControlCharacter", QByteArray("[\"a\x01z\"]")},
        {"UnquotedName", "{a: 1}"},
        {"MissingColon", R"({"a" 1})"},
        {"WordNotLiteral", "[tru]"},
        {"NulByteAfter", QByteArray("{}\0", 3)},
    };
    for (const auto &c : cases)
        ExpectSameAsQt(c.Text, c.Name);
}

// A count is read exactly when it is written as one (as the common readers read "7." and
// "-0", it is one); anything else is no exact count.
TEST(JsonView, IntegersAreReadExactlyWhenWrittenAsDigits)
{
    const struct {
        const char *Text;
        std::optional<quint64> Expected;
    } cases[] = {
        {"0", 0},
        {"9007199254740993", 9007199254740993ull},     // 2^53 + 1: a double reads 2^53
        {"9103526781257015", 9103526781257015ull},     // a real 56-bit power-on counter
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},        // beyond 64 bits
        {"-1", std::nullopt},
        {"-0", 0},
        {"7.", 7},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"\"12\"", std::nullopt},
    };
    for (const auto &c : cases) {
        TJsonDocument doc;
        ASSERT_TRUE(doc.Parse(QByteArray("[") + c.Text + "]")) << c.Text;
        const TJsonValue value = *doc.Root().begin();
        EXPECT_EQ(value.ToUnsigned(), c.Expected) << c.Text;
        // In an object and after compaction alike.
        TJsonDocument compact;
        ASSERT_TRUE(compact.Parse(CompactJson(QByteArray("{ \"raw\" : { \"value\" : ") + c.Text + " } }")));
        EXPECT_EQ(compact.Root().Value(QLatin1StringView("raw")).Value(QLatin1StringView("value")).ToUnsigned(), c.Expected) << c.Text;
    }
}

// Without its blanks a document reads the same, texts with their blanks and escapes intact.
TEST(JsonView, CompactTextReadsAsTheIndentedOne)
{
    std::vector<std::pair<std::string, QByteArray>> documents{
        {"TextsWithBlanksAndEscapes", "{ \"a b\" : [ \"  two  \\t\" , \"q \\\" } \" ,\r\n \"ends \\\\\" ] ,\n \"c\" :\t{ } }"},
    };
    const QDir fixtures(QStringLiteral(KVL_TESTS_DIR "/fixtures/smartctl"));
    for (const QString &name : fixtures.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(fixtures.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        documents.emplace_back(name.toStdString(), file.readAll());
    }
    for (const auto &[name, text] : documents) {
        const QByteArray compact = CompactJson(text);
        const QJsonDocument qt = QJsonDocument::fromJson(text);
        if (qt.isNull())
            continue; // the truncated fixture: only outputs that read are kept
        TJsonDocument own;
        ASSERT_TRUE(own.Parse(compact)) << name;
        EXPECT_EQ(Difference(qt.isObject() ? QJsonValue(qt.object()) : QJsonValue(qt.array()), own.Root()), QString()) << name;
        EXPECT_FALSE(compact.contains("\n")) << name;
        EXPECT_EQ(CompactJson(compact), compact) << name;
    }
}

TEST(JsonView, RefusesNestingBeyondItsDepthAndRunawaySizes)
{
    const QByteArray deep = QByteArray(TJsonDocument::kMaxDepth + 2, '[') + QByteArray(TJsonDocument::kMaxDepth + 2, ']');
    TJsonDocument doc;
    QString error;
    qsizetype offset = -1;
    EXPECT_FALSE(doc.Parse(deep, &error, &offset));
    EXPECT_EQ(offset, TJsonDocument::kMaxDepth + 1) << error.toStdString();
    EXPECT_TRUE(doc.Root().IsNone());
    EXPECT_TRUE(doc.Root().Value(QLatin1StringView("a")).Value(QLatin1StringView("b")).IsNone());

    const QByteArray shallow = QByteArray(TJsonDocument::kMaxDepth, '[') + QByteArray(TJsonDocument::kMaxDepth, ']');
    EXPECT_TRUE(doc.Parse(shallow, &error)) << error.toStdString();

    // A runaway output of tiny values is refused before it takes its weight in memory.
    QByteArray many = "[0";
    many += QByteArray(TJsonDocument::kMaxValues, ',').replace(",", ",0");
    many += ']';
    EXPECT_FALSE(doc.Parse(many, &error));
    EXPECT_EQ(error, QStringLiteral("too many values"));
}
