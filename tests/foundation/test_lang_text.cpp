/*
 * Tests the language layer. InitLanguage picks a UI language from a saved code, a /LANG switch or
 * the locale, reads that language's file and its ACT and SRV edition files in the language's code
 * page, and writes the built-in English file into the language folder. LangText maps a number to a
 * line: numbers below 100000 use the main list, those from 100000 the ACT list and those from
 * 200000 the SRV list, with English filling missing lines. TranslateText looks up the key=value
 * pairs that follow the numbered lines. The fixture clears the global folder and saved code around
 * each test and, afterwards, initialises again with the C locale.
 */
#include "foundation/lang_text.h"

#include "support/temp_data_folder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Writes a language file as translators do: CR LF lines in the given code page.
void WriteLanguageFile(const QString &path, const QStringList &lines, const char *codePage = "windows-1252")
{
    // A code-page name that QStringEncoder does not know, or a character the page lacks, fails the
    // test instead of writing a wrong file.
    QStringEncoder encoder(codePage);
    ASSERT_TRUE(encoder.isValid()) << codePage;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The lines are joined with CR LF, and the last one gets CR LF too.
    QByteArray data = encoder.encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    ASSERT_FALSE(encoder.hasError());
    f.write(data);
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const TLocaleInfo kCLocale; // no language identifier: the rules give English

class LangTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both are cleared before each test so that a code or folder left by an earlier test
        // cannot pick the language.
        SetLanguageFolder(QString());
        SetUILanguageCode(QString());
    }
    void TearDown() override
    {
        SetUILanguageCode(QString());
        SetLanguageFolder(QString());
        // Initialising again with no arguments leaves the global texts in built-in English for
        // whatever runs next.
        InitLanguage({}, kCLocale);
    }
    TLanguageInitResult Init(const QStringList &arguments = {}, const TLocaleInfo &locale = kCLocale)
    {
        return InitLanguage(arguments, locale);
    }
    QString File(const char *name) const { return m_dir.File(QString::fromLatin1(name)); }

    test::TTempDataFolder m_dir;
};

} // namespace

TEST_F(LangTextTest, BuiltInEnglishFileIsWrittenOutAndServesEveryRange)
{
    ASSERT_TRUE(Init().IsOk());
    EXPECT_EQ(UILanguageCode(), QStringLiteral("EN"));
    QBuffer builtIn;
    builtIn.open(QIODevice::ReadWrite);
    // LoadResourceToStream must leave the stream rewound after filling it, since pos() is expected
    // to be 0.
    ASSERT_TRUE(LoadResourceToStream(QStringLiteral("en.lng"), builtIn));
    EXPECT_EQ(builtIn.pos(), 0);
    // With no language files present, Init writes the built-in English file as EN.LNG, byte for
    // byte.
    EXPECT_EQ(ReadAll(File("EN.LNG")), builtIn.data());
    // The numbered part ends with number 885; the pairs begin on the next line.
    const QList<QByteArray> lines = builtIn.data().split('\n');
    EXPECT_EQ(lines.value(886), QByteArray("DMA=DMA\r"));

    EXPECT_EQ(LangText(3), QStringLiteral("Failure Predicted"));
    EXPECT_EQ(LangText(100500), QStringLiteral("Action Projects"));
    EXPECT_EQ(LangText(200006), QStringLiteral("Host online"));
    EXPECT_EQ(TranslateText(QStringLiteral("SETCO")), QStringLiteral("completed"));
    // A key with no pair comes back unchanged.
    EXPECT_EQ(TranslateText(QStringLiteral("Not a known text")), QStringLiteral("Not a known text"));
}

TEST_F(LangTextTest, NumbersMapToTheirListsAndLines)
{
    // A literal backslash followed by n in a line is expected to come back as CR LF.
    WriteLanguageFile(File("EN.LNG"), {QStringLiteral("zero"), QStringLiteral("one\\ntwo")});
    WriteLanguageFile(File("ENACT.LNG"), {QStringLiteral("act 0"), QStringLiteral("act 1")});
    WriteLanguageFile(File("ENSRV.LNG"), {QStringLiteral("srv 0"), QStringLiteral("srv 1")});
    ASSERT_TRUE(Init().IsOk());
    // Numbers 100500 and 100501 read the same ACT lines as 100000 and 100001. -1, 99999 and 300000
    // fall in no list and give empty text.
    const struct {
        int Id;
        QString Text;
    } cases[] = {
        {0, QStringLiteral("zero")},
        {1, QStringLiteral("one\r\ntwo")},
        {-1, QString()},
        {99999, QString()},
        {100000, QStringLiteral("act 0")},
        {100001, QStringLiteral("act 1")},
        {100500, QStringLiteral("act 0")},
        {100501, QStringLiteral("act 1")},
        {200000, QStringLiteral("srv 0")},
        {200001, QStringLiteral("srv 1")},
        {300000, QString()},
        // Lines beyond a shorter English file on disk come from the built-in copy.
        {3, QStringLiteral("Failure Predicted")},
        {200006, QStringLiteral("Host online")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LangText(c.Id), c.Text) << c.Id;
}

TEST_F(LangTextTest, TranslationFallsBackToEnglishLineByLine)
{
    QStringList hu(20);
    hu[3] = QStringLiteral("Meghibásodás várható");
    hu[17] = QString(); // missing translation
    hu[19] = QStringLiteral("&Bezárás:");
    hu << QStringLiteral("DMA=DMA") << QStringLiteral("Capacity=Kapacitás") << QStringLiteral("Error=Hiba\\nújra");
    WriteLanguageFile(File("HU.LNG"), hu, "windows-1250");
    WriteLanguageFile(File("HUSRV.LNG"), {QStringLiteral("Erőforrás"), QString()}, "windows-1250");
    SetUILanguageCode(QStringLiteral("hu"));
    ASSERT_TRUE(Init().IsOk());
    EXPECT_EQ(UILanguageCode(), QStringLiteral("HU"));

    EXPECT_EQ(LangText(3), QStringLiteral("Meghibásodás várható"));
    EXPECT_EQ(LangText(17), QStringLiteral("Transparency:"));                 // empty line
    EXPECT_EQ(LangText(115), QStringLiteral("Health:"));                      // beyond the file's end
    // LangTextPlain drops the & and the trailing colon from the Hungarian label.
    EXPECT_EQ(LangTextPlain(19), QStringLiteral("Bezárás"));
    EXPECT_EQ(TranslateText(QStringLiteral("capacity")), QStringLiteral("Kapacitás"));
    EXPECT_EQ(TranslateText(QStringLiteral("Error")), QStringLiteral("Hiba\r\núj"  "ra"));
    EXPECT_EQ(TranslateText(QStringLiteral("SETCO")), QStringLiteral("completed")); // English pair added
    // Edition lists: the language's lines, empty ones stay empty, English after the end.
    EXPECT_EQ(LangText(200000), QStringLiteral("Erőforrás"));
    EXPECT_EQ(LangText(200001), QString());
    EXPECT_EQ(LangText(200006), QStringLiteral("Host online"));
    // There is no HU ACT file, so English answers for this number.
    EXPECT_EQ(LangText(100500), QStringLiteral("Action Projects"));
}

TEST_F(LangTextTest, FilesAreReadInTheirLanguagesCodePage)
{
    const struct {
        const char *Code;
        const char *CodePage;
        QString Text;
    } cases[] = {
        {"JP", "Shift_JIS", QStringLiteral("故障予測")},
        {"CN", "GBK", QStringLiteral("预测故障")},
        {"TW", "Big5", QStringLiteral("預測故障")},
        {"KO", "windows-949", QStringLiteral("고장 예측")},
        {"RU", "windows-1251", QStringLiteral("Прогноз отказа")},
        {"GR", "windows-1253", QStringLiteral("Πρόβλεψη βλάβης")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Code);
        const QString code = QString::fromLatin1(c.Code);
        // Three empty lines put the text at number 3; the file name has a lower-case extension,
        // which the lookup must still find.
        WriteLanguageFile(m_dir.File(code + QStringLiteral(".lng")), {QString(), QString(), QString(), c.Text},
                          c.CodePage);
        SetUILanguageCode(code);
        ASSERT_TRUE(Init().IsOk());
        EXPECT_EQ(LangText(3), c.Text);
        // IsJapaneseUI is true only while JP is the chosen code.
        EXPECT_EQ(IsJapaneseUI(), code == QLatin1String("JP"));
    }
}

TEST_F(LangTextTest, MissingLanguageFileFallsBackToEnglish)
{
    SetUILanguageCode(QStringLiteral("DE"));
    ASSERT_TRUE(Init().IsOk());
    // With no DE.LNG the choice falls back to EN, and the English file is written out.
    EXPECT_EQ(UILanguageCode(), QStringLiteral("EN"));
    EXPECT_EQ(LangText(12), QStringLiteral("Temperature"));
    EXPECT_TRUE(QFile::exists(File("EN.LNG")));
}

TEST_F(LangTextTest, LangSwitchAndLocaleChooseTheLanguage)
{
    // DE, HU (in lower case) and FR have language files; IT has none.
    for (const char *name : {"DE.LNG", "hu.lng", "FR.LNG"})
        WriteLanguageFile(File(name), {QStringLiteral("x")});
    TLocaleInfo hungarian;
    hungarian.NativeName = QStringLiteral("magyar");
    hungarian.LangId = 0x040E;
    // By these rows, the code follows /LANG directly or after = or :, and the last switch wins. A
    // code without a file falls to the locale, and a code longer than two letters is ignored. A
    // plain argument that only contains lang/de is no switch. A saved code wins over both the
    // switch and the locale.
    const struct {
        QStringList Arguments;
        TLocaleInfo Locale;
        QString Saved;
        QString Code;
    } cases[] = {
        {{QStringLiteral("/LANGDE")}, kCLocale, QString(), QStringLiteral("DE")},
        {{QStringLiteral("/lang=hu")}, kCLocale, QString(), QStringLiteral("HU")},
        {{QStringLiteral("/LANG=DE"), QStringLiteral("/LANG:FR")}, kCLocale, QString(), QStringLiteral("FR")},
        {{QStringLiteral("/LANG=IT")}, hungarian, QString(), QStringLiteral("HU")}, // no IT.LNG
        {{QStringLiteral("/LANGPTBR")}, kCLocale, QString(), QStringLiteral("EN")}, // two letters only
        {{QStringLiteral("--data"), QStringLiteral("/srv/lang/de")}, kCLocale, QString(), QStringLiteral("EN")},
        {{QStringLiteral("/LANGDE")}, hungarian, QStringLiteral("FR"), QStringLiteral("FR")}, // saved choice
        {{}, hungarian, QString(), QStringLiteral("HU")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Arguments.join(QLatin1Char(' ')).toStdString());
        SetUILanguageCode(c.Saved);
        ASSERT_TRUE(Init(c.Arguments, c.Locale).IsOk());
        EXPECT_EQ(UILanguageCode(), c.Code);
    }
}

TEST(LangChoice, LocaleRules)
{
    auto info = [](quint16 langId, const char *native, const char *idName = "") {
        TLocaleInfo i;
        i.LangId = langId;
        i.NativeName = QString::fromUtf8(native);
        i.IdName = QString::fromUtf8(idName);
        return i;
    };
    // In the rows that give an identifier name, that name decides over the language number and the
    // native name: Chinese (English) gives EN and Deutsch (Schweiz) gives DE.
    const struct {
        TLocaleInfo Info;
        const char *Code;
    } cases[] = {
        {info(0x0404, "中文"), "TW"},
        {info(0x0804, "中文"), "CN"},
        {info(0x0804, "中文", "Chinese (English)"), "EN"},
        {info(0x100C, "français", "Deutsch (Schweiz)"), "DE"},
        {info(0x100C, "français"), "FR"},
        {info(0x0C07, "Deutsch"), "DE"},
        {info(0x000E, "magyar"), "HU"},     // sublanguage 0: only the name counts
        {info(0x000C, "français"), "EN"},
        {info(0x0C10, "italiano"), "EN"},   // sublanguage beyond Italian's limit
        {info(0x0411, "日本語"), "JP"},
        {info(0x0409, "English"), "EN"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ChooseLanguageFromLocale(c.Info), QLatin1String(c.Code)) << c.Info.LangId;

    // LocaleInfoOf fills the record from a QLocale; the C locale gives EN.
    EXPECT_EQ(ChooseLanguageFromLocale(LocaleInfoOf(QLocale(QStringLiteral("zh_TW")))), QStringLiteral("TW"));
    EXPECT_EQ(ChooseLanguageFromLocale(LocaleInfoOf(QLocale(QStringLiteral("hu_HU")))), QStringLiteral("HU"));
    EXPECT_EQ(ChooseLanguageFromLocale(LocaleInfoOf(QLocale(QStringLiteral("fr_CH")))), QStringLiteral("FR"));
    EXPECT_EQ(ChooseLanguageFromLocale(LocaleInfoOf(QLocale::c())), QStringLiteral("EN"));
}

TEST(LangChoice, LanguageIndexes)
{
    const struct {
        int Index;
        const char *Code;
    } cases[] = {{0, "EN"}, {1, "HU"}, {10, "PTBR"}, {26, "JP"}, {27, "KO"}, {28, "EN"}, {-1, "EN"}};
    for (const auto &c : cases)
        EXPECT_EQ(LanguageCode(c.Index), QLatin1String(c.Code)) << c.Index;
}

TEST_F(LangTextTest, LabelTexts)
{
    ASSERT_TRUE(Init().IsOk());
    // By these rows, LangTextPlain removes & and, for a text ending in ":" or "%", drops that
    // character and trims; a text with neither keeps its blanks.
    const struct {
        int Id;
        QString Plain;
    } cases[] = {
        {115, QStringLiteral("Health")},                  // "Health:"
        {19, QStringLiteral("Close")},                    // "&Close"
        {14, QStringLiteral(" Preferences ")},            // neither ":" nor "%": untrimmed
        {200070, QStringLiteral("Free")},                 // "Free %"
        {244, QStringLiteral("Advanced Options")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LangTextPlain(c.Id), c.Plain) << c.Id;
}

TEST_F(LangTextTest, FatalWhenEnglishCannotBeWrittenOrALanguageFileRead)
{
    // A folder named HU.LNG is found but cannot be read, so init fails with kExitNoLanguageFile
    // and the message names the full path.
    QDir(m_dir.Path()).mkdir(QStringLiteral("HU.LNG")); // found, but not readable as a file
    SetUILanguageCode(QStringLiteral("HU"));
    TLanguageInitResult result = Init();
    EXPECT_EQ(result.ExitCode, kExitNoLanguageFile);
    EXPECT_EQ(result.Message, QStringLiteral("Cannot load language file: \n") + File("HU.LNG"));

    // A language folder that does not exist keeps the English file from being written, which gives
    // kExitNoDefaultLanguage.
    SetLanguageFolder(File("missing/folder"));
    result = Init();
    EXPECT_EQ(result.ExitCode, kExitNoDefaultLanguage);
    EXPECT_EQ(result.Message, QStringLiteral("Cannot save default language file: EN.LNG"));
}

TEST(LangResources, MissingResourceNamesTheFile)
{
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    const Status status = LoadResourceToStream(QStringLiteral("manual.htm"), buffer);
    EXPECT_FALSE(status.IsOk());
    // The error text names the resource only, without a folder.
    EXPECT_EQ(status.Error(), QStringLiteral("Can't load resource: manual.htm"));
}
