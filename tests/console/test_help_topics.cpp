// The help file answers every window of the console: each is built here as its owner
// builds it, and every context F1 can reach in it (the window's and each control's) must be
// an anchor of the help file that the build puts beside the program. A window class of the
// console that this test does not build fails the test, so a new window cannot go without
// its topic. The configuration editor's windows have a test of their own.
#include "console/form_alarm_display.h"
#include "console/form_alert_config.h"
#include "console/form_configuration.h"
#include "console/form_host_companions.h"
#include "console/form_host_filter_guid.h"
#include "console/form_hosts.h"
#include "console/form_hosts_filter.h"
#include "console/form_model_thresholds.h"
#include "console/form_project_log.h"
#include "console/form_statistics.h"
#include "console/form_unsent_messages.h"
#include "console/form_xml_show.h"
#include "console/small_dialogs.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/computer_browse_dialog.h"
#include "foundation/widgets/input_query.h"
#include "foundation/widgets/show_help.h"
#include "main_form_fixture.h"
#include "stats_test_reports.h"
#include "support/help_topics_check.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

using namespace kvl;
using test::TUrlCatcher;

namespace {

// Every window of the console, built over one main window and its private data folder.
class TEveryWindow {
public:
    test::TTempDataFolder Data;
    std::unique_ptr<TFormKVLS> Main = test::MakeMainForm(Data);
    std::vector<std::unique_ptr<QWidget>> Windows;

    TEveryWindow()
    {
        TServerCore &core = Main->Core();
        const TStatisticsRequest statistics = test::MakeStatsRequest(Data.Path());
        Add(std::make_unique<TFormHosts>(THostProcessSettings()));
        Add(std::make_unique<TFormHostsFilter>(THostProcessSettings()));
        Add(std::make_unique<TFormSingleHost>());
        Add(std::make_unique<TFormIPRange>());
        Add(std::make_unique<TFormConfirmRemoveHost>());
        Add(std::make_unique<TFormHostProcessing>());
        Add(std::make_unique<TFormHostFilterGUID>());
        Add(std::make_unique<TFormConfiguration>(core.Settings()));
        Add(std::make_unique<TFormAlertConfig>());
        Add(std::make_unique<TFormModelSpecificThresholds>());
        Add(std::make_unique<TFormStatistics>(statistics, Data.File(QStringLiteral("korvanel-server.ini")), core.Clock()));
        Add(std::make_unique<TFormProjectLog>(core.WindowState(), core.Settings().AgentCodePageName()));
        Add(std::make_unique<TFormXMLShow>());
        Add(std::make_unique<TFormUnsentMessages>(core.Mail(), core.Settings()));
        Add(std::make_unique<TFormWait>());
        Add(std::make_unique<TFormAbout>(QStringLiteral("v1.47"), core.Settings().ProductAddress));
        Add(std::make_unique<TFormIntro>());
        Add(std::make_unique<TFormAcousticConfig>());
        // The browse for computers, with a lister that finds nothing to run.
        Add(std::make_unique<TComputerBrowseDialog>(QString(), Data.File(QStringLiteral("no-browser")), true));
        Add(std::make_unique<TInputQueryDialog>(QStringLiteral("Caption"), std::array<QString, 3>{},
                                                std::array<QString, 3>{}));
    }

    // The main window first; then the ones it made for itself and the ones built here.
    QList<QWidget *> All() const
    {
        QList<QWidget *> all{Main.get(), &Main->FormAlarmDisplay()};
        for (QWidget *child : Main->findChildren<QWidget *>())
            if (child->isWindow() && child->inherits("QDialog"))
                all << child;
        for (const auto &window : Windows)
            all << window.get();
        return all;
    }

    QWidget *Find(const QString &className) const
    {
        for (QWidget *window : All())
            if (test::ClassNameOf(window) == className)
                return window;
        return nullptr;
    }

private:
    void Add(std::unique_ptr<QWidget> window) { Windows.push_back(std::move(window)); }
};

} // namespace

TEST(HelpTopics, EveryContextOfEveryWindowIsATopicOfTheHelpFileBesideTheProgram)
{
    TEveryWindow windows;
    test::ExpectEveryWindowHasItsTopics(windows.All(), {QStringLiteral("console"), QStringLiteral("foundation/widgets")});
}

// F1 on a control of these windows opens the window's own topic, not the general one.
TEST(HelpTopics, F1InAWindowOpensItsTopic)
{
    TEveryWindow windows;
    // The help beside the program, not the main window's private program folder.
    InstallContextHelpKey(qobject_cast<QApplication *>(QCoreApplication::instance()), test::ProgramFolderOfBuild());
    const std::map<QString, int> expected = {
        {QStringLiteral("TFormKVLS"), 1001},
        {QStringLiteral("TFormHosts"), 1010},
        {QStringLiteral("TFormHostsFilter"), 1011},
        {QStringLiteral("TFormSingleHost"), 1012},
        {QStringLiteral("TFormIPRange"), 1013},
        {QStringLiteral("TFormConfirmRemoveHost"), 1014},
        {QStringLiteral("TFormStatistics"), 1015},
        {QStringLiteral("TFormHostProcessing"), 1016},
        {QStringLiteral("TFormAcousticConfig"), 1017},
        {QStringLiteral("TFormHostFilterGUID"), 1018},
        {QStringLiteral("TFormXMLShow"), 1019},
        {QStringLiteral("TFormProjectLog"), 1020},
        {QStringLiteral("TFormAlarmDisplay"), 1021},
        {QStringLiteral("TFormUnsentMessages"), 1022},
        {QStringLiteral("TFormAlertConfig"), 1104},
        {QStringLiteral("TFormModelSpecificThresholds"), 1108},
    };
    for (const auto &[className, context] : expected) {
        QWidget *window = windows.Find(className);
        ASSERT_NE(window, nullptr) << qPrintable(className);
        test::ExpectF1OpensTopic(window, context);
    }
}

// In the configuration, F1 on the page list opens the topic of the page it shows.
TEST(HelpTopics, F1OnTheConfigurationPageListOpensTheShownPagesTopic)
{
    TEveryWindow windows;
    InstallContextHelpKey(qobject_cast<QApplication *>(QCoreApplication::instance()), test::ProgramFolderOfBuild());
    auto *window = qobject_cast<TFormConfiguration *>(windows.Find(QStringLiteral("TFormConfiguration")));
    ASSERT_NE(window, nullptr);
    window->Init(true);
    auto *pageList = window->findChild<QListWidget *>(QStringLiteral("ListView1"));
    ASSERT_NE(pageList, nullptr);
    // The database page is listed only when its tool lies beside the program.
    ASSERT_GE(pageList->count(), 6);
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    pageList->setFocus();
    pageList->setCurrentRow(0);
    TUrlCatcher catcher;
    QStringList opened;
    for (int page = 0; page < pageList->count(); ++page) {
        if (page > 0)
            QTest::keyClick(pageList, Qt::Key_Down);
        QTest::keyClick(pageList, Qt::Key_F1);
    }
    for (const QUrl &url : catcher.opened)
        opened << url.fragment();
    // The Webhooks page, last, opens the topic of the alerts page.
    QStringList topics({"1101", "1102", "1103", "1104", "1105", "1106", "1107"});
    topics = topics.mid(0, pageList->count() - 1);
    topics << "1105";
    EXPECT_EQ(opened, topics);
}

// A desktop without a viewer for the help file: F1 and Help > Help say which file could not
// be opened, and a missing help file is said as such.
TEST(HelpTopics, F1AndTheHelpCommandSayWhenTheHelpCannotBeShown)
{
    test::TTempDataFolder data;
    QDir().mkpath(data.File(QStringLiteral("program")));
    const QString helpFile = data.File(QStringLiteral("program/en.html"));
    test::WriteFile(helpFile, "<html></html>");
    QList<QUrl> asked;
    SetHelpOpener([&asked](const QUrl &url) {
        asked << url;
        return false;
    });
    std::unique_ptr<TFormKVLS> form = test::MakeShownMainForm(data);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QApplication::setActiveWindow(form.get());
    QAction *helpCommand = form->findChild<QAction *>(QStringLiteral("Help2"));
    ASSERT_NE(helpCommand, nullptr);

    const auto takeMessage = [&form](const char *name) {
        QCoreApplication::processEvents();
        QString text;
        if (auto *box = form->findChild<QMessageBox *>(QLatin1String(name))) {
            EXPECT_TRUE(box->isVisible()) << name;
            text = box->text();
            delete box;
        }
        return text;
    };
    const std::function<void()> asks[] = {[&form] { QTest::keyClick(form.get(), Qt::Key_F1); },
                                          [helpCommand] { helpCommand->trigger(); }};
    for (const auto &ask : asks) {
        ask();
        EXPECT_TRUE(takeMessage("HelpNotOpenedMessage").contains(helpFile));
    }
    // The topic was tried first, then the file's beginning.
    EXPECT_FALSE(asked.isEmpty());
    QFile::remove(helpFile);
    for (const auto &ask : asks) {
        ask();
        const QString missing = takeMessage("HelpMissingMessage");
        EXPECT_TRUE(missing.startsWith(LangText(285))) << missing.toStdString();
        EXPECT_TRUE(missing.contains(helpFile)) << missing.toStdString();
    }
    SetHelpOpener({});
}

// "/LANGxx" with its language file: F1 opens the help of that language when it lies beside
// the program, else the English one.
TEST(HelpTopics, LanguageSwitchChoosesItsHelpFileElseTheEnglishOne)
{
    test::TTempDataFolder data;
    QFile::copy(QStringLiteral(KVL_TESTS_DIR "/../resources/lang/EN.LNG"), data.File(QStringLiteral("DE.LNG")));
    QDir().mkpath(data.File(QStringLiteral("program")));
    for (const char *name : {"program/de.html", "program/en.html"})
        test::WriteFile(data.File(QLatin1String(name)), "<html></html>");
    TUrlCatcher catcher;
    // The language is chosen once per process: the windows of the tests before chose theirs.
    SetUILanguageCode(QString());
    std::unique_ptr<TFormKVLS> form = test::MakeShownMainForm(data, {QStringLiteral("/LANGDE")});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QApplication::setActiveWindow(form.get());

    QTest::keyClick(form.get(), Qt::Key_F1);
    QFile::remove(data.File(QStringLiteral("program/de.html")));
    QTest::keyClick(form.get(), Qt::Key_F1);

    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[0], QUrl(QUrl::fromLocalFile(data.File(QStringLiteral("program/de.html"))).toString()
                                      + QStringLiteral("#1001")));
    EXPECT_EQ(catcher.opened[1], QUrl(QUrl::fromLocalFile(data.File(QStringLiteral("program/en.html"))).toString()
                                      + QStringLiteral("#1001")));
    SetUILanguageCode(QString());
}
