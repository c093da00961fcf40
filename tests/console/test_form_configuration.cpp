// The configuration dialog offscreen: saving every setting back, the tests of the sound
// and mail settings as typed, the event list's alert kinds, the coupled limits, and the
// main window's way into the dialog.
#include "console/form_alert_config.h"
#include "console/form_configuration.h"
#include "console/form_model_thresholds.h"
#include "console/main_form.h"

#include "core/alerts/alert_sound.h"
#include "foundation/ini_file.h"
#include "core/alerts/mail_test_support.h"
#include "core/model/model_test_files.h"
#include "foundation/clock.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/check_list.h"
#include "foundation/widgets/limit_spin_box.h"
#include "main_form_fixture.h"
#include "support/stand_in_program.h"
#include "support/temp_data_folder.h"
#include "support/url_catcher.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kvl;
using test::TUrlCatcher;

namespace {

class TRecordingPlayer : public IAlertSoundPlayer {
public:
    Status PlayFile(const QString &path, TSoundInfoHandler onInfo) override
    {
        Calls << QStringLiteral("file ") + path;
        if (!FailWith.isEmpty())
            return Status::Fail(FailWith);
        Pending = std::move(onInfo);
        return Status::Ok();
    }
    void PlayTones(int, int, int, int count) override { Calls << QStringLiteral("tones %1").arg(count); }
    QStringList Calls;
    QString FailWith;          // the file is refused at once
    TSoundInfoHandler Pending; // what the player finds out after the start
};

template <typename T>
T *Child(QWidget *parent, const char *name)
{
    T *child = parent->findChild<T *>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Runs `act` on the first visible top-level window of type T once a modal loop runs.
template <typename T>
void WhenShown(std::function<void(T &)> act)
{
    QTimer::singleShot(0, [act] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<T *>(widget); window && window->isVisible())
                return act(*window);
        ADD_FAILURE() << "no window shown";
    });
}

class FormConfiguration : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.ShowMessage = [this](QMessageBox::Icon, const QString &title, const QString &text) {
            messages << title + QLatin1String(": ") + text;
        };
        form.Init(true);
    }
    TServerSettings settings;
    TFormConfiguration form{settings};
    QStringList messages;
};

} // namespace

TEST_F(FormConfiguration, ControlsShowTheSettingsAndCoupleTheLimits)
{
    // The desktop adds the program's name after the title.
    EXPECT_EQ(form.windowTitle(), LangTextPlain(24));
    auto *pages = Child<QListWidget>(&form, "ListView1");
    EXPECT_EQ(pages->count(), 7); // no database program beside this one; Webhooks last
    EXPECT_EQ(pages->item(0)->text(), LangTextPlain(14).trimmed());
    EXPECT_EQ(Child<QLabel>(&form, "Label30")->text(), "5 minutes");
    EXPECT_EQ(Child<QLineEdit>(&form, "EditIncomingPort")->text(), "61280");
    EXPECT_EQ(Child<QLabel>(&form, "LabelTU1")->text(), "\u00B0C");

    // Each limit's allowed range follows its partner; no value is moved by it.
    auto *hi = Child<TLimitSpinBox>(&form, "SpinEditHICond");
    auto *lo = Child<TLimitSpinBox>(&form, "SpinEditLOCond");
    EXPECT_EQ(lo->LimitMaximum(), 89);
    EXPECT_EQ(hi->LimitMinimum(), 51);
    lo->setValue(95);
    EXPECT_EQ(lo->value(), 95);
    EXPECT_FALSE(lo->WithinLimits());
    lo->setValue(70);
    EXPECT_TRUE(lo->WithinLimits());
    EXPECT_EQ(hi->LimitMinimum(), 71);
    EXPECT_EQ(Child<QLabel>(&form, "LabelYH")->text(), LangText(200095) + ": Between 70 % and 90 %");
    auto *red = Child<TLimitSpinBox>(&form, "SpinEditRedTemp");
    EXPECT_EQ(red->LimitMaximum(), 93);
    red->setValue(45);
    EXPECT_EQ(Child<TLimitSpinBox>(&form, "SpinEditYelTemp")->LimitMaximum(), 44);

    form.SelectPage(PageEmail);
    EXPECT_EQ(form.CurrentPage(), PageEmail);
    form.Init(true);
    EXPECT_EQ(form.CurrentPage(), PagePreferences);
}

// OK, Apply and Cancel stand under every page with Alt letters of their own, which no
// control of any page has; Alt with Apply's letter applies.
TEST_F(FormConfiguration, OkApplyAndCancelHaveAltLettersOfTheirOwn)
{
    QStringList others;
    for (QWidget *widget : form.findChildren<QWidget *>()) {
        QString text;
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        else if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *group = qobject_cast<QGroupBox *>(widget))
            text = group->title();
        if (!QStringList{"XiButtonOk", "XiButtonApply", "XiButtonCancel"}.contains(widget->objectName()))
            others << QKeySequence::mnemonic(text).toString();
    }
    QStringList letters;
    for (const char *name : {"XiButtonOk", "XiButtonApply", "XiButtonCancel"}) {
        const QString letter = QKeySequence::mnemonic(Child<QPushButton>(&form, name)->text()).toString();
        EXPECT_FALSE(letter.isEmpty()) << name;
        EXPECT_FALSE(others.contains(letter)) << name << " " << letter.toStdString();
        EXPECT_FALSE(letters.contains(letter)) << name;
        letters << letter;
    }
    for (int page : {PagePreferences, PageEmail}) {
        form.Init(true);
        form.SelectPage(page);
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        ASSERT_FALSE(form.AppliedSinceOpening());
        QTest::keySequence(&form, QKeySequence(letters[1]));
        // A letter presses its button as a click would, which shows the press for a moment.
        EXPECT_TRUE(QTest::qWaitFor([&] { return form.AppliedSinceOpening(); }, 5000)) << page;
        EXPECT_TRUE(form.isVisible());
    }
    form.hide();
}

// The mail page offers no dial-up, which this system lacks; the health band above the
// warning threshold is called good, not warning.
TEST_F(FormConfiguration, NoDialUpAndTheGoodBandIsNotCalledWarning)
{
    form.SelectPage(PageEmail);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_FALSE(Child<QCheckBox>(&form, "CheckBoxDialup")->isVisible());
    EXPECT_FALSE(Child<QCheckBox>(&form, "CheckBoxCloseDial")->isVisible());
    EXPECT_TRUE(Child<QCheckBox>(&form, "CheckBoxOneMail")->isVisible());
    const QString good = Child<QLabel>(&form, "LabelGH")->text();
    EXPECT_TRUE(good.startsWith(LangText(200091))) << good.toStdString();
    EXPECT_FALSE(good.contains(LangText(200095))) << good.toStdString();
    // The four band labels are written one way: "Good: Above", "Good: Below", ...
    for (const char *band : {"LabelGH", "LabelGL", "LabelRH", "LabelRL"}) {
        const QString text = Child<QLabel>(&form, band)->text();
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^\\S+: \\S")))) << band << " " << text.toStdString();
    }
    form.hide();
}

// The alert kinds window as it opens: every kind in sight, the last ("Send E-mail")
// included, with no scroll bar in the way.
TEST_F(FormConfiguration, AlertKindsWindowShowsEveryKindWithoutScrolling)
{
    form.show();
    form.SelectPage(PageEvents);
    int checkedRows = 0;
    form.RunAlertConfig = [&](TFormAlertConfig &window) {
        window.show();
        QApplication::processEvents();
        auto *list = window.findChild<QTreeView *>(QStringLiteral("ListView1"));
        ASSERT_NE(list, nullptr);
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(list->verticalScrollBar()->isVisible());
        const QRect viewport = list->viewport()->rect();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            const QRect rect = list->visualRect(index);
            EXPECT_TRUE(viewport.contains(rect)) << row << ": " << index.data().toString().toStdString();
            const int text = list->fontMetrics().horizontalAdvance(index.data().toString());
            EXPECT_LE(text + list->iconSize().width(), rect.width()) << row;
            ++checkedRows;
        }
        EXPECT_EQ(list->model()->index(4, 0).data().toString(), LangTextPlain(338));
        window.hide();
    };
    form.ShowAlertConfig(4, QPoint(10, 10));
    EXPECT_EQ(checkedRows, 5);
}

// Every page of the list has its picture, each its own.
TEST_F(FormConfiguration, EveryPageOfTheListShowsItsPicture)
{
    form.show();
    auto *list = form.findChild<QListWidget *>(QStringLiteral("ListView1"));
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->count(), 6);
    QList<QImage> pictures;
    for (int row = 0; row < list->count(); ++row) {
        const QImage picture = list->item(row)->icon().pixmap(16, 16).toImage();
        EXPECT_FALSE(picture.isNull()) << row;
        for (const QImage &other : std::as_const(pictures))
            EXPECT_NE(picture, other) << row;
        pictures << picture;
    }
}

TEST_F(FormConfiguration, EventListOpensTheAlertKindsAndKeepsTheMask)
{
    QAbstractItemModelTester tester(form.EventList()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    form.resize(900, 600);
    form.show();
    form.SelectPage(PageEvents);
    QRect placed;
    form.RunAlertConfig = [&](TFormAlertConfig &window) {
        placed = window.geometry();
        EXPECT_EQ(window.windowTitle(), EventTypeCaption(5));
        EXPECT_FALSE(window.IsChecked(4));
        window.Toggle(1);
        window.Toggle(4);
    };
    const QPoint farCorner(100000, 100000);
    form.ShowAlertConfig(4, farCorner);
    EXPECT_EQ(form.Model().Edited.AlertMasks[5], 18);
    EXPECT_TRUE(form.Model().AlertsChanged);
    // Placed inside the screen although asked for far outside it.
    EXPECT_LT(placed.right(), farCorner.x());
    const QModelIndex link = form.EventList()->model()->index(4, 1);
    EXPECT_EQ(link.data().toString(), LangText(261) + ", " + LangTextPlain(338));
    EXPECT_EQ(link.data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
    // "None" opens the alert kinds as well, and looks like the other alert texts.
    const QModelIndex none = form.EventList()->model()->index(0, 1);
    ASSERT_EQ(none.data().toString(), LangText(200143));
    EXPECT_EQ(none.data(Qt::ForegroundRole), link.data(Qt::ForegroundRole));
    EXPECT_EQ(none.data(Qt::FontRole), link.data(Qt::FontRole));

    // A click on the link text opens the window too; the log flag toggles with its box.
    int opened = 0;
    form.RunAlertConfig = [&](TFormAlertConfig &) { ++opened; };
    const QRect text = form.AlertTextRect(2);
    QTest::mouseMove(form.EventList()->viewport(), text.center());
    EXPECT_EQ(form.EventList()->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(form.EventList()->viewport(), QPoint(text.right() + 40, text.center().y()));
    EXPECT_EQ(form.EventList()->viewport()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(form.EventList()->viewport(), Qt::LeftButton, {}, text.center());
    EXPECT_EQ(opened, 1);
    QTest::mouseClick(form.EventList()->viewport(), Qt::LeftButton, {}, QPoint(text.right() + 40, text.center().y()));
    EXPECT_EQ(opened, 1);
    QTest::keyClick(form.EventList(), Qt::Key_Return);
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(form.Model().Edited.LogFlags[1]);
    emit form.EventList()->ToggleRequested(0);
    EXPECT_FALSE(form.Model().Edited.LogFlags[1]);
}

TEST_F(FormConfiguration, TrayExamplesShowTheChosenColours)
{
    form.ChooseColor = [](const QColor &) { return std::optional<QColor>(QColor(0x12, 0x34, 0x56)); };
    form.ChooseTrayColor(0); // background of the good state
    EXPECT_EQ(form.Model().Edited.GB, 0x563412);
    const QImage image = Child<QLabel>(&form, "ImageG")->pixmap().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(2, 2), QColor(0x12, 0x34, 0x56));
}

// The dialog's sound test on a sound file of a private data folder, heard by a recording player.
class FormConfigurationSound : public FormConfiguration {
protected:
    void SetUp() override
    {
        FormConfiguration::SetUp();
        form.Sound = &sound;
        test::WriteFile(file, "RIFF");
        Child<QLabel>(&form, "LabelSoundAlertFile")->setText(file);
    }
    TRecordingPlayer player;
    TManualClock clock;
    TAlertSound sound{player, settings, clock};
    test::TTempDataFolder data;
    const QString file = data.File(QStringLiteral("alarm.wav"));
};

TEST_F(FormConfigurationSound, SoundTestPlaysTheFileAndSpeakerShown)
{
    form.TestSound();
    Child<QCheckBox>(&form, "CheckBoxPCSpeaker")->setChecked(true);
    form.TestSound();
    EXPECT_EQ(player.Calls, QStringList({"file " + file, "tones 2"}));
}

// The player finds out only after the start that the file cannot be played, or refuses
// it at once: either way the test button tells the user.
TEST_F(FormConfigurationSound, SoundTestThatCannotPlaySaysSo)
{
    const QString failed = LangText(458) + ": " + LangText(1) + ": ";

    Child<QPushButton>(&form, "XiButtonTestSound")->click();
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_TRUE(player.Pending);
    std::exchange(player.Pending, nullptr)(0, QStringLiteral("Could not open file"));
    EXPECT_EQ(messages, QStringList{failed + "Could not open file"});

    player.FailWith = QStringLiteral("No audio output");
    Child<QPushButton>(&form, "XiButtonTestSound")->click();
    EXPECT_EQ(messages.last(), failed + "No audio output");
    EXPECT_FALSE(QFile::exists(data.File(QStringLiteral("Log.txt"))));  // the user was told
}

// The network message test names why the message did not go: the client program
// missing, the host not reached, the message refused; in the box and in Log.txt.
TEST_F(FormConfiguration, NetworkMessageTestNamesWhyItFailed)
{
    test::TTempDataFolder data;
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString client = bin.filePath(QStringLiteral("smbclient"));
    const struct {
        const char *script; // nullptr: no message client at all
        const char *reason;
    } cases[] = {
        {nullptr, "smbclient is not installed"},
        {"#!/bin/sh\necho 'Connection to PC1 failed (Error NT_STATUS_HOST_UNREACHABLE)'\nexit 1\n",
         "host PC1 not reached (Connection to PC1 failed (Error NT_STATUS_HOST_UNREACHABLE))"},
        {"#!/bin/sh\necho 'Connection to PC1 failed (Error NT_STATUS_CONNECTION_REFUSED)'\nexit 1\n",
         "host PC1 takes no messages: nothing listens on its message port"},
        {"#!/bin/sh\necho 'session setup failed: NT_STATUS_ACCESS_DENIED'\nexit 1\n", "PC1 refused the message"},
    };
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    int logged = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        QFile::remove(client);
        if (c.script) {
            ASSERT_TRUE(test::WriteStandInProgram(client, c.script));
        }
        messages.clear();
        Child<QLineEdit>(&form, "EditNetSendTarget")->setText(QStringLiteral("PC1"));
        Child<QPushButton>(&form, "XiButtonSendTest")->click();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.first().startsWith(LangText(448) + QLatin1String(": ") + LangText(450)));
        EXPECT_TRUE(messages.first().contains(QLatin1String(c.reason))) << messages.first().toStdString();
        const QStringList log = test::ReadFileLines(data.File(QStringLiteral("Log.txt")));
        ASSERT_EQ(log.size(), ++logged);
        EXPECT_TRUE(log.last().contains(QLatin1String(c.reason))) << log.last().toStdString();
    }
}

TEST_F(FormConfiguration, CancelDiscardsAConfirmedModelList)
{
    settings.ModelSpecificHealthThresholds = QStringLiteral("A*:80:40");
    form.Init(true);
    const auto addEntry = [](TFormModelSpecificThresholds &dialog) {
        dialog.QueryEntry = [](const QString &, const QStringList &, QString &mask, QString &, QString &) {
            mask = QStringLiteral("B*");
            return true;
        };
        dialog.NewClicked();
        Child<QPushButton>(&dialog, "XiButtonOk")->click();
    };
    WhenShown<TFormModelSpecificThresholds>(addEntry);
    form.EditModelList(TModelListKind::Health);
    form.CancelClicked();
    EXPECT_EQ(settings.ModelSpecificHealthThresholds, "A*:80:40");

    form.Init(true);
    WhenShown<TFormModelSpecificThresholds>(addEntry);
    form.EditModelList(TModelListKind::Health);
    form.Hooks.SaveSettings = [](const TServerSettings &) { return Status::Ok(); };
    EXPECT_TRUE(form.ApplyChanges());
    EXPECT_EQ(settings.ModelSpecificHealthThresholds, "A*:80:40,B*:90:50");
}

// The mail test sends with what the dialog shows, to a real SMTP server, while the
// applied settings stay as they were.
TEST_F(FormConfiguration, MailTestUsesTheTypedServerPlainAndStartTLS)
{
    for (const bool tls : {false, true}) {
        test::TSmtpTestServer server(tls ? test::TSmtpTestServer::TMode::StartTLS : test::TSmtpTestServer::TMode::Plain,
                                     tls ? QStringLiteral("bob") : QString(), QStringLiteral("s3cret"));
        ASSERT_NE(server.Port(), 0);
        test::TTempDataFolder data;
        test::TBalloonRecorder balloons;
        TManualClock clock;
        TMailSender sender(settings, &balloons, nullptr, clock);
        TSmtpConnection defaults;
        defaults.LocalName = QStringLiteral("kvl-test");
        defaults.CAFile = server.CAFile();
        sender.SetConnectionDefaults(defaults);
        form.Mailer = &sender;
        form.Init(true);

        // A missing field is named and nothing is sent.
        EXPECT_FALSE(form.MailTest());
        EXPECT_EQ(messages.value(0), LangTextPlain(130) + ": " + LangText(140) + "\n\nSMTP server");
        messages.clear();

        Child<QLineEdit>(&form, "EditSenderMail")->setText(QStringLiteral("watch@example.test"));
        Child<QLineEdit>(&form, "EditRcptMail")->setText(QStringLiteral("ops@example.test"));
        Child<QLineEdit>(&form, "EditSMTPServer")->setText(QStringLiteral("127.0.0.1"));
        Child<QLineEdit>(&form, "EditSMTPPort")->setText(QString::number(server.Port()));
        if (tls) {
            Child<QLineEdit>(&form, "EditSMTPUser")->setText(QStringLiteral("bob"));
            Child<QLineEdit>(&form, "EditSMTPPass")->setText(QStringLiteral("s3cret"));
            Child<QCheckBox>(&form, "CheckBoxUseTLS")->setChecked(true);
        }
        ASSERT_TRUE(form.MailTest());
        EXPECT_FALSE(form.MailTest()); // one at a time
        EXPECT_EQ(messages.value(0), LangText(314) + ": " + LangText(200167));
        ASSERT_TRUE(test::WaitForSend(sender));

        const QList<QJsonObject> mails = server.Mails();
        ASSERT_EQ(mails.size(), 1) << tls;
        EXPECT_EQ(mails[0]["subject"].toString(), LangText(314) + " - " + LangText(200020));
        EXPECT_EQ(mails[0]["tls"].toBool(), tls);
        EXPECT_EQ(mails[0]["auth_user"].toString(), tls ? "bob" : "");
        ASSERT_EQ(balloons.Balloons.size(), 1);
        EXPECT_EQ(balloons.Balloons[0].Text, LangText(314) + "\n\n" + LangText(316));
        EXPECT_TRUE(settings.MailSMTPServer.isEmpty());
        EXPECT_EQ(settings.MailSMTPPort, 25);
        messages.clear();
        form.Mailer = nullptr;
    }
}

// OK without a change writes every key back, keeps what other writers keep in the file,
// and leaves the file to its owner alone.
TEST(FormConfigurationFile, OkWithoutChangesWritesEveryKeyBack)
{
    test::TTempDataFolder data;
    const QByteArray original = "[General]\r\nFreq=3\r\nHICond=80\r\nAutoHostNameAsDescription=0\r\nOwnKey=kept\r\n"
                                "[AlertCfg]\r\nMailSMTPServer=mail.example.test\r\n"
                                "[Windows]\r\nStatsWidth=640\r\n[GUI]\r\nUDH=321\r\n";
    const auto main = test::MakeMainForm(data, original);
    TFormConfiguration &dialog = main->FormConfiguration();
    dialog.Init(true);
    dialog.OkClicked();
    EXPECT_EQ(dialog.result(), TFormConfiguration::ResultOk);

    const QString path = data.File(QStringLiteral("korvanel-server.ini"));
    EXPECT_EQ(QFile(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              QFile::ReadOwner | QFile::WriteOwner);
    IniFile ini(path);
    ASSERT_TRUE(ini.Load());
    EXPECT_EQ(ini.ReadString(QStringLiteral("General"), QStringLiteral("Freq")), "3");
    EXPECT_EQ(ini.ReadString(QStringLiteral("General"), QStringLiteral("HICond")), "80");
    EXPECT_EQ(ini.ReadString(QStringLiteral("General"), QStringLiteral("AutoHostNameAsDescription")), "0");
    EXPECT_EQ(ini.ReadString(QStringLiteral("General"), QStringLiteral("OwnKey")), "kept");
    EXPECT_EQ(ini.ReadString(QStringLiteral("AlertCfg"), QStringLiteral("MailSMTPServer")), "mail.example.test");
    EXPECT_EQ(ini.ReadString(QStringLiteral("Windows"), QStringLiteral("StatsWidth")), "640");
    EXPECT_EQ(ini.ReadString(QStringLiteral("GUI"), QStringLiteral("UDH")), "321");
    const std::pair<const char *, const char *> written[] = {
        {"General", "ConnectionPort"}, {"General", "StoreInDatabase"}, {"General", "ModelSpecificThresholdsC"},
        {"GUI", "Dashboard"},          {"GUI", "FlashDashboard"},      {"Log", "RedTemp"},
        {"Log", "EventCount"},         {"Alert", "HostOnline"},        {"AlertCfg", "MailUseTLS"},
        {"AlertCfg", "MailSMTPPass"},  {"TrayIcon", "RB"},             {"TrayIcon", "Health"},
        {"FilterGUID", "FilterOnlyValues"}};
    for (const auto &[section, key] : written)
        EXPECT_TRUE(ini.ValueExists(QLatin1String(section), QLatin1String(key))) << section << " " << key;
    // Read back, the file gives the settings that were applied.
    const TServerSettings again = TServerSettings::LoadFromFile(path);
    EXPECT_EQ(again.Freq, 3);
    EXPECT_EQ(again.HICond, 80);
    EXPECT_EQ(again.MailSMTPServer, "mail.example.test");
}

TEST(FormConfigurationFile, MainWindowAndFirstRunDialogOpenTheDialog)
{
    test::TTempDataFolder data;
    const auto main = test::MakeMainForm(data, "[General]\r\nAutoStart=1\r\n");
    main->InitServer();
    ASSERT_TRUE(main->Core().MonitoringRunning());
    int shown = 0;
    const auto cancelWhileStopped = [&](TFormConfiguration &dialog) {
        ++shown;
        EXPECT_FALSE(main->Core().MonitoringRunning());
        EXPECT_EQ(dialog.CurrentPage(), PagePreferences);
        dialog.CancelClicked();
    };
    WhenShown<TFormConfiguration>(cancelWhileStopped);
    main->Configuration1Click();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(main->Core().MonitoringRunning());

    // The first-run dialog's configuration button.
    main->RunIntroDialog = [] { return 7; };
    WhenShown<TFormConfiguration>(cancelWhileStopped);
    main->ShowIntro();
    EXPECT_EQ(shown, 2);
}

// F1 in the dialog opens the help at the topic of the page the focused control is on.
TEST(FormConfigurationFile, F1OpensTheHelpOfThePage)
{
    test::TTempDataFolder data;
    QDir().mkpath(data.File(QStringLiteral("program")));
    test::WriteFile(data.File(QStringLiteral("program/en.html")), "<html></html>");
    const auto main = test::MakeMainForm(data);
    TUrlCatcher catcher;
    TFormConfiguration &dialog = main->FormConfiguration();
    dialog.Init(true);
    dialog.SelectPage(PageThresholds);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    auto *spin = Child<QSpinBox>(&dialog, "SpinEditHICond");
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key_F1);
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].fragment(), QString::number(TFormConfiguration::HelpContext + 1 + PageThresholds));
    EXPECT_EQ(spin->value(), 90);
    dialog.hide();
}

// A port the file holds that is no port shows as written, and OK leaves it refused in the
// file rather than opening the endpoint on the default port; a port typed over it is saved.
TEST(FormConfigurationFile, ARefusedPortShowsAsWrittenAndStaysRefusedAtOk)
{
    test::TTempDataFolder data;
    const auto main = test::MakeMainForm(data, "[General]\r\nConnectionPort=-1\r\n");
    TFormConfiguration &dialog = main->FormConfiguration();
    dialog.ShowMessage = [](QMessageBox::Icon, const QString &, const QString &) {};
    dialog.Init(true);
    dialog.show();
    auto *port = Child<QLineEdit>(&dialog, "EditIncomingPort");
    EXPECT_EQ(port->text(), "-1");
    const QString path = data.File(QStringLiteral("korvanel-server.ini"));
    const auto saved = [&] {
        IniFile ini(path);
        return ini.Load() ? ini.ReadString(QStringLiteral("General"), QStringLiteral("ConnectionPort")) : QString();
    };
    Child<QPushButton>(&dialog, "XiButtonOk")->click();
    EXPECT_EQ(saved(), QStringLiteral("-1"));

    dialog.Init(true);
    dialog.show();
    port->setFocus();
    port->selectAll();
    QTest::keyClicks(port, QStringLiteral("8080"));
    Child<QPushButton>(&dialog, "XiButtonOk")->click();
    EXPECT_EQ(saved(), QStringLiteral("8080"));
    dialog.hide();
}

// A port typed that is no port is refused as Add IP Range refuses it, on whichever page
// the user pressed OK or Apply: its page is shown, the cursor is in it, the dialog stays
// open and the file keeps the ports it had.
TEST(FormConfigurationFile, ATypedPortThatIsNoPortIsRefusedAndTheDialogStaysOpen)
{
    test::TTempDataFolder data;
    const auto main = test::MakeMainForm(data, "[General]\r\nConnectionPort=61280\r\n[AlertCfg]\r\nMailSMTPPort=25\r\n");
    TFormConfiguration &dialog = main->FormConfiguration();
    QStringList messages;
    dialog.ShowMessage = [&](QMessageBox::Icon, const QString &, const QString &text) { messages << text; };
    const QString path = data.File(QStringLiteral("korvanel-server.ini"));
    const auto saved = [&](const char *section, const char *key) {
        IniFile ini(path);
        return ini.Load() ? ini.ReadString(QLatin1String(section), QLatin1String(key)) : QString();
    };
    const struct {
        const char *Edit;
        TConfigurationPage Page;
    } fields[] = {{"EditIncomingPort", PagePreferences}, {"EditSMTPPort", PageEmail}};
    for (const auto &field : fields) {
        for (const char *typed : {"-1", "0", "65536", "abc"}) {
            for (const char *button : {"XiButtonOk", "XiButtonApply"}) {
                SCOPED_TRACE(std::string(field.Edit) + " " + typed + " " + button);
                messages.clear();
                dialog.Init(true);
                dialog.SelectPage(field.Page);
                dialog.show();
                QApplication::setActiveWindow(&dialog);
                ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
                auto *edit = Child<QLineEdit>(&dialog, field.Edit);
                edit->setFocus();
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(edit, QLatin1String(typed));
                // Pressed from another page than the field's.
                dialog.SelectPage(PageThresholds);
                QTest::mouseClick(Child<QPushButton>(&dialog, button), Qt::LeftButton);
                ASSERT_EQ(messages, QStringList{QStringLiteral("The port must be a number from 1 to 65535.")});
                EXPECT_TRUE(dialog.isVisible());
                EXPECT_EQ(dialog.CurrentPage(), field.Page);
                EXPECT_EQ(QApplication::focusWidget(), edit);
                EXPECT_EQ(edit->text(), QLatin1String(typed));
                EXPECT_EQ(saved("General", "ConnectionPort"), QStringLiteral("61280"));
                EXPECT_EQ(saved("AlertCfg", "MailSMTPPort"), QStringLiteral("25"));
                EXPECT_EQ(main->Core().Settings().ConnectionPort, 61280);
                EXPECT_EQ(main->Core().Settings().MailSMTPPort, 25);
            }
        }
    }
    auto *edit = Child<QLineEdit>(&dialog, "EditSMTPPort");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("587"));
    QTest::mouseClick(Child<QPushButton>(&dialog, "XiButtonOk"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(saved("AlertCfg", "MailSMTPPort"), QStringLiteral("587"));
}

// Thresholds typed as a user types them: every digit stands, and OK with a value outside
// the range its partner leaves says that range and keeps the dialog open with nothing
// saved; once both values agree, OK saves what was typed.
TEST(FormConfigurationFile, TypedThresholdsStandOrAreRefusedWithTheirRange)
{
    test::TTempDataFolder data;
    const auto main = test::MakeMainForm(data, "[General]\r\nHICond=90\r\nLOCond=50\r\nYelTemp=40\r\nRedTemp=50\r\n");
    TFormConfiguration &dialog = main->FormConfiguration();
    QStringList messages;
    dialog.ShowMessage = [&](QMessageBox::Icon, const QString &, const QString &text) { messages << text; };
    dialog.Init(true);
    dialog.SelectPage(PageThresholds);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    const auto typeInto = [](const char *name, QWidget *window, const char *digits) {
        auto *box = Child<TLimitSpinBox>(window, name);
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QLatin1String(digits));
        QTest::keyClick(box, Qt::Key_Tab);
        return box;
    };
    const QString path = data.File(QStringLiteral("korvanel-server.ini"));
    const auto saved = [&](const char *key) {
        IniFile ini(path);
        return ini.Load() ? ini.ReadString(QStringLiteral("General"), QLatin1String(key)) : QString();
    };

    TLimitSpinBox *good = typeInto("SpinEditYelTemp", &dialog, "60");
    EXPECT_EQ(good->value(), 60);
    TLimitSpinBox *health = typeInto("SpinEditHICond", &dialog, "250");
    EXPECT_EQ(health->value(), 250);
    Child<QPushButton>(&dialog, "XiButtonOk")->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QLatin1String("from 51 to 100"))) << messages[0].toStdString();
    EXPECT_TRUE(QApplication::focusWidget() == health || health->isAncestorOf(QApplication::focusWidget()));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(saved("HICond"), QStringLiteral("90"));

    typeInto("SpinEditHICond", &dialog, "95");
    Child<QPushButton>(&dialog, "XiButtonOk")->click();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].contains(QLatin1String("from 1 to 49"))) << messages[1].toStdString();
    EXPECT_EQ(good->value(), 60);

    typeInto("SpinEditRedTemp", &dialog, "70");
    Child<QPushButton>(&dialog, "XiButtonOk")->click();
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(dialog.result(), TFormConfiguration::ResultOk);
    EXPECT_EQ(saved("HICond"), QStringLiteral("95"));
    EXPECT_EQ(saved("YelTemp"), QStringLiteral("60"));
    EXPECT_EQ(saved("RedTemp"), QStringLiteral("70"));
}
