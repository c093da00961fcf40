// The wait, about, first-run and acoustic level windows offscreen, and the rules beside them.
#include "main_form_fixture.h"
#include "console/small_dialogs.h"

#include "foundation/lang_text.h"
#include "support/temp_data_folder.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStringEncoder>
#include <gtest/gtest.h>

using namespace kvl;

// WaitBarStep adds the step and caps the result at the maximum: 95 + 10 gives 100, and 100 + 1
// stays 100.
TEST(WaitWindow, BarStepsUpToFullAndStaysThere)
{
    const struct {
        int Position, Step, Expected;
    } cases[] = {{0, 1, 1}, {98, 1, 99}, {99, 1, 100}, {100, 1, 100}, {95, 10, 100}};
    for (const auto &c : cases)
        EXPECT_EQ(WaitBarStep(c.Position, c.Step, 100), c.Expected) << c.Position << "+" << c.Step;

    TFormWait wait;
    // Start shows the window, puts the text in Label1, starts the timer and leaves the bar at 0.
    wait.Start(QStringLiteral("Stopping ..."));
    EXPECT_TRUE(wait.isVisible());
    EXPECT_TRUE(wait.Timer().isActive());
    EXPECT_EQ(wait.findChild<QLabel *>(QStringLiteral("Label1"))->text(), QStringLiteral("Stopping ..."));
    EXPECT_EQ(wait.ProgressBar()->value(), 0);
    wait.ProgressBar()->setValue(99);
    // The tick is called directly instead of waiting for the timer: 99 becomes 100, and a further
    // tick keeps it at 100.
    wait.Timer1Timer();
    EXPECT_EQ(wait.ProgressBar()->value(), 100);
    wait.Timer1Timer();
    EXPECT_EQ(wait.ProgressBar()->value(), 100);
    wait.Stop();
}

TEST(WaitWindow, ShownWhileClosingStopsRunningMonitoring)
{
    test::TTempDataFolder data;
    // AutoStart=1 makes InitServer start monitoring, and ExitConfirm=0 lets CloseApplication go on
    // without any answer being given in the test.
    const auto owner = test::MakeMainForm(data, "[General]\r\nAutoStart=1\r\nExitConfirm=0\r\n");
    TFormKVLS &form = *owner;
    form.InitServer();
    ASSERT_TRUE(form.Core().MonitoringRunning());
    // With monitoring running, closing returns true and leaves the wait window up with its timer
    // running; the label joins texts 200039 and 200040, each followed by " ...".
    EXPECT_TRUE(form.CloseApplication());
    EXPECT_TRUE(form.FormWait().isVisible());
    EXPECT_EQ(form.FormWait().findChild<QLabel *>(QStringLiteral("Label1"))->text(),
              LangText(200039) + QStringLiteral(" ... ") + LangText(200040) + QStringLiteral(" ..."));
    EXPECT_TRUE(form.FormWait().Timer().isActive());
}

TEST(AboutWindow, TranslatorLineRules)
{
    const struct {
        const char *Name;
        bool Shown;
    } names[] = {{"", false}, {"   ", false}, {"_translator name_", false}, {"Anna Példa", true}, {" Anna", true}};
    for (const auto &c : names)
        EXPECT_EQ(HasTranslatorLine(QString::fromUtf8(c.Name)), c.Shown) << c.Name;

    // Centred over the picture, 10 pixels apart; an odd or negative rest rounds toward zero.
    EXPECT_EQ(TranslatorLefts(100, 60, 360), std::make_pair(95, 205));
    // With 101, the rest is 189 and halves to 94, and the second left stays at 94 + 101 + 10 =
    // 205.
    EXPECT_EQ(TranslatorLefts(101, 60, 360), std::make_pair(94, 205));
    // With 301 and 100, the rest is 360 - 411 = -51, which halves to -25, and the second left is
    // -25 + 301 + 10 = 286.
    EXPECT_EQ(TranslatorLefts(301, 100, 360), std::make_pair(-25, 286));

    const struct {
        const char *Text;
        const char *Url; // empty: not opened
    } addresses[] = {
        {"anna@example.test", "mailto:anna@example.test"},
        {"https://example.test/kvl", "https://example.test/kvl"},
        {"http://example.test", "http://example.test"},
        {"www.example.test", "http://www.example.test"},
        {"mailto:b@example.test", "mailto:b@example.test"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"smb://server/share", ""},
        {"", ""},
    };
    for (const auto &c : addresses) {
        const QUrl url = OpenableAddress(QLatin1String(c.Text));
        // An invalid URL is compared as an empty string, matching the cases that must not open.
        EXPECT_EQ(url.isValid() ? url.toString() : QString(), QLatin1String(c.Url)) << c.Text;
    }
}

namespace {

// A language whose file names its translator in texts 238 and 239.
class TranslatedAbout : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 240 empty lines, so every index written below exists; the other texts of the language
        // stay empty.
        QStringList lines(240);
        lines[237] = QStringLiteral("Fordította:");
        lines[238] = QStringLiteral("Példa Anna");
        lines[239] = QStringLiteral("anna@example.test");
        QFile file(data.File(QStringLiteral("HU.LNG")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The language file is written in Windows-1250 with CR LF line ends, so its accented
        // letters are stored in that code page.
        QStringEncoder encoder("windows-1250");
        file.write(encoder.encode(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
        file.close();
        // The code is chosen before InitLanguage, which then reads the texts of that language.
        SetUILanguageCode(QStringLiteral("HU"));
        ASSERT_TRUE(InitLanguage({}, TLocaleInfo()).IsOk());
    }
    void TearDown() override
    {
        // Going back to the default language keeps the texts chosen here out of later tests in the
        // same run.
        SetUILanguageCode(QString());
        InitLanguage({}, TLocaleInfo());
    }
    test::TTempDataFolder data;
};

} // namespace

TEST_F(TranslatedAbout, TranslatorLineOpensTheAddressAsMail)
{
    TFormAbout about(QStringLiteral("v1.47"), QStringLiteral("https://korvanel.example/"));
    QList<QUrl> opened;
    // A recorder stands in for opening URLs; the comma expression appends the URL and then returns
    // true.
    about.OpenUrl = [&](const QUrl &url) { return opened.append(url), true; };
    about.DisplayTranslator();
    auto *label7 = about.findChild<QLabel *>(QStringLiteral("Label7"));
    auto *label4 = about.findChild<QLabel *>(QStringLiteral("Label4"));
    EXPECT_EQ(label7->text(), QStringLiteral("Fordította:"));
    EXPECT_EQ(label4->text(), QStringLiteral("Példa Anna"));
    // The name follows the label's text width plus 10 pixels.
    EXPECT_EQ(label4->x(), label7->x() + label7->fontMetrics().horizontalAdvance(label7->text()) + 10);
    EXPECT_EQ(label4->cursor().shape(), Qt::PointingHandCursor);
    about.Label4Click();
    about.Label3Click();
    // The translator's mail address opens as mailto, then the program address opens as given, in
    // the order of the clicks.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("mailto:anna@example.test")),
                                   QUrl(QStringLiteral("https://korvanel.example/"))}));
}

TEST(AboutWindow, EnglishShowsNoTranslatorLineAndAClickOpensNothing)
{
    // A file URL as the program address gives an invalid URL in OpenableAddress, so the click
    // below opens nothing.
    TFormAbout about(QStringLiteral("v1.47"), QStringLiteral("file:///etc/passwd"));
    int opened = 0;
    about.OpenUrl = [&](const QUrl &) { return ++opened, true; };
    about.DisplayTranslator();
    EXPECT_TRUE(about.findChild<QLabel *>(QStringLiteral("Label7"))->text().isEmpty());
    EXPECT_TRUE(about.findChild<QLabel *>(QStringLiteral("Label4"))->text().isEmpty());
    about.Label4Click();
    about.Label3Click(); // an address the settings file made unsafe
    // English has no translator line, so neither click reaches OpenUrl.
    EXPECT_EQ(opened, 0);
    // Label1 shows the version text exactly as passed in.
    EXPECT_EQ(about.findChild<QLabel *>(QStringLiteral("Label1"))->text(), QStringLiteral("v1.47"));
}

TEST(AcousticDialog, LabelFollowsTheBar)
{
    const struct {
        int Position;
        int Text;
        const char *Hex;
    } cases[] = {{128, 159, "80"}, {129, 160, "81"}, {192, 160, "C0"}, {253, 160, "FD"}, {254, 158, "FE"}};
    for (const auto &c : cases)
        EXPECT_EQ(AcousticLevelText(c.Position), LangText(c.Text) + QStringLiteral(" (%1h)").arg(QLatin1String(c.Hex)))
            << c.Position;

    TFormAcousticConfig dialog;
    QSlider *bar = dialog.TrackBar();
    // The bar covers 128 to 254, moving 16 per step and 32 per page.
    EXPECT_EQ(bar->minimum(), 128);
    EXPECT_EQ(bar->maximum(), 254);
    EXPECT_EQ(bar->singleStep(), 16);
    EXPECT_EQ(bar->pageStep(), 32);
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("Label7"));
    // The level the dialog starts on still sets the label.
    dialog.SetLevel(128);
    EXPECT_EQ(label->text(), AcousticLevelText(128));
    dialog.SetLevel(254);
    EXPECT_EQ(label->text(), AcousticLevelText(254));
    dialog.SetLevel(192);
    EXPECT_EQ(label->text(), AcousticLevelText(192));
    // Level reads back the last value given to SetLevel.
    EXPECT_EQ(dialog.Level(), 192);
    dialog.show();
    dialog.findChild<QPushButton *>(QStringLiteral("XiButton2"))->click();
    // The dialog's second button ends it with the Set result.
    EXPECT_EQ(dialog.result(), TFormAcousticConfig::Set);
}

TEST(IntroWindow, ButtonsAndCloseBoxEndWithTheirResults)
{
    const struct {
        const char *Button; // empty: the close box
        int Result;
    } cases[] = {{"XiButtonHost", 6}, {"XiButtonCFG", 7}, {"XiButtonCancel", 2}, {"", 2}};
    for (const auto &c : cases) {
        // A new window for each case, since each one ends after a single answer.
        TFormIntro intro;
        intro.SetStandardTexts();
        intro.show();
        if (*c.Button)
            intro.findChild<QPushButton *>(QLatin1String(c.Button))->click();
        else
            intro.close();
        // Host gives 6, CFG gives 7, and Cancel or the close box give 2.
        EXPECT_EQ(intro.result(), c.Result) << c.Button;
        EXPECT_FALSE(intro.isVisible());
    }
    TFormIntro intro;
    intro.SetStandardTexts();
    EXPECT_EQ(intro.windowTitle(), LangText(200020));
    EXPECT_EQ(intro.findChild<QLabel *>(QStringLiteral("Label1"))->text(), LangText(200144));
    EXPECT_EQ(intro.findChild<QPushButton *>(QStringLiteral("XiButtonCFG"))->text(), LangTextPlain(24));
}

TEST(IntroWindow, FirstRunOfTheMainWindowOpensWhatWasChosen)
{
    test::TTempDataFolder data;
    const auto owner = test::MakeMainForm(data);
    TFormKVLS &form = *owner;
    int hostLists = 0, configurations = 0;
    // Counters stand in for both dialogs, so no real dialog opens; the configuration one reports
    // false.
    form.RunHostListDialog = [&] { ++hostLists; };
    form.RunConfigurationDialog = [&] { return ++configurations, false; };
    // The first action of this menu stays disabled while the first-run window is up.
    QAction *open = form.findChild<QMenu *>(QStringLiteral("PopupMenu2"))->actions().value(0);

    for (const char *button : {"XiButtonHost", "XiButtonCFG", "XiButtonCancel"}) {
        form.ShowIntro();
        auto *intro = form.findChild<TFormIntro *>();
        ASSERT_NE(intro, nullptr);
        EXPECT_TRUE(intro->isVisible());
        EXPECT_FALSE(open->isEnabled());
        intro->findChild<QPushButton *>(QLatin1String(button))->click();
        EXPECT_TRUE(open->isEnabled());
        // The window is removed with a deferred delete, and processing those events now means the
        // next findChild sees the new window and never the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(form.findChild<TFormIntro *>(), nullptr) << button;
    }
    // Host opened the host list once, CFG the configuration once, and Cancel neither of them.
    EXPECT_EQ(hostLists, 1);
    EXPECT_EQ(configurations, 1);
}
