// The configuration dialog's Webhooks page, offscreen and through its widgets: a target
// typed in is tested with the values as typed against a loopback receiver, and applying
// keeps it in the settings with its authorization scrambled in the file.
#include "console/configuration_webhook_page.h"
#include "console/form_configuration.h"

#include "core/alerts/webhook_test_support.h"
#include "foundation/scramble.h"
#include "foundation/system_info.h"
#include "support/temp_data_folder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Drives the real configuration form's Webhooks page offscreen through its widgets. The fixture
// discards messages and saves into a temporary data folder. It then clicks the last row of the
// page list, so page holds the Webhooks page. Child finds a named widget and fails the test when
// none exists, though it still returns null then. Type replaces a line edit's text by simulated
// key clicks. ClickTestAndWait presses the test button and waits up to a minute for TestFinished.
// Tests read results from the page's test box and from the settings the form applies into.
template <typename T>
T *Child(QWidget *parent, const char *name)
{
    T *child = parent->findChild<T *>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

class WebhookPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Messages are discarded, so no message box opens during a test.
        form.ShowMessage = [](QMessageBox::Icon, const QString &, const QString &) {};
        // Saving writes the applied settings to an ini file in the temporary folder, which a test
        // later reads back.
        form.Hooks.SaveSettings = [this](const TServerSettings &applied) { return applied.SaveToFile(data.File("korvanel-server.ini")); };
        form.Init(true);
        form.show();
        auto *list = Child<QListWidget>(&form, "ListView1");
        // The page is reached by clicking the list's last row, the same way a user would reach it.
        const QRect row = list->visualItemRect(list->item(list->count() - 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        page = form.WebhookPage();
    }
    void Type(const char *name, const QString &text)
    {
        auto *edit = Child<QLineEdit>(page, name);
        edit->clear();
        // The text is typed key by key, so the widget receives it as typed input rather than
        // having it set directly.
        QTest::keyClicks(edit, text);
    }
    QString Result() const { return Child<QPlainTextEdit>(page, "MemoWebhookTest")->toPlainText(); }
    bool ClickTestAndWait()
    {
        // The spy exists before the click, so a signal emitted right away is still caught. wait
        // returns false if 60 seconds pass without the signal.
        QSignalSpy finished(page, &TWebhookPage::TestFinished);
        QTest::mouseClick(Child<QPushButton>(page, "XiButtonWebhookTest"), Qt::LeftButton);
        return finished.wait(60000);
    }

    test::TTempDataFolder data;
    TServerSettings settings;
    // The form works on settings, and only applying changes them.
    TFormConfiguration form{settings};
    TWebhookPage *page = nullptr;
};

TEST_F(WebhookPage, TheLastRowOfThePageListShowsTheWebhooksPage)
{
    EXPECT_EQ(form.CurrentPage(), kWebhookPage);
    EXPECT_EQ(Child<QStackedWidget>(&form, "PageControl2")->currentWidget(), page);
    EXPECT_TRUE(page->isVisible());
}

TEST_F(WebhookPage, TestSendsTheTypedTargetAndApplyKeepsIt)
{
    // Nothing set: the box says what to set, and nothing runs.
    QTest::mouseClick(Child<QPushButton>(page, "XiButtonWebhookTest"), Qt::LeftButton);
    // With no URL and no program set, no test starts and the box says what to set.
    EXPECT_FALSE(page->TestRunning());
    EXPECT_EQ(Result(), "Set a webhook's URL or a program to test.");

    // A loopback receiver records the path and headers of each request it gets. Port 0 would mean
    // it found no port to listen on.
    test::TWebhookReceiver receiver;
    ASSERT_NE(receiver.Port(), 0);
    QTest::mouseClick(Child<QPushButton>(page, "XiButtonAddWebhook"), Qt::LeftButton);
    Type("EditWebhookURL", receiver.URL("/disk-alerts"));
    auto *form2 = Child<QComboBox>(page, "ComboBoxWebhookForm");
    form2->setCurrentIndex(form2->findText("ntfy"));
    Type("EditWebhookEvents", "RedTemp, HostOffline");
    Type("EditWebhookAuthorization", "Bearer tk_typed");
    Type("EditWebhookHeaders", "X-Team: storage");
    // The test sends the values as typed, before anything is applied.
    ASSERT_TRUE(ClickTestAndWait());

    ASSERT_EQ(receiver.Requests().size(), 1);
    const QJsonObject request = receiver.Requests()[0];
    EXPECT_EQ(request.value("path").toString(), "/disk-alerts");
    const QJsonObject headers = request.value("headers").toObject();
    // The typed authorization and the extra header arrive unchanged, and the receiver reports
    // header names in lowercase.
    EXPECT_EQ(headers.value("authorization").toString(), "Bearer tk_typed");
    EXPECT_EQ(headers.value("x-team").toString(), "storage");
    // The chosen form sends a title header that names this computer.
    EXPECT_EQ(headers.value("title").toString(), "Korvanel: test alert from " + GetComputerNameText());
    EXPECT_EQ(Result(), QStringLiteral("webhook 1 (%1): taken: HTTP 200 ok").arg(receiver.URL("/disk-alerts")));
    // Tried, not applied.
    EXPECT_TRUE(settings.Hooks.Webhooks.isEmpty());

    // A typed kind that is none is named, and left out.
    Type("EditWebhookEvents", "RedTemp, Smoke");
    // Apply stores the target, drops the unknown kind, and names it in the box.
    QTest::mouseClick(Child<QPushButton>(&form, "XiButtonApply"), Qt::LeftButton);
    ASSERT_EQ(settings.Hooks.Webhooks.size(), 1);
    const TWebhookTarget &applied = settings.Hooks.Webhooks[0];
    EXPECT_EQ(applied.URL, receiver.URL("/disk-alerts"));
    EXPECT_EQ(applied.Form, TWebhookForm::Ntfy);
    EXPECT_EQ(EventKindsText(applied.Events), "RedTemp");
    EXPECT_TRUE(Result().contains("'Smoke' is no event kind")) << Result().toStdString();

    // The file holds the authorization only in scrambled form, while the headers are written as
    // typed.
    const IniFile ini = OpenSettingsFile(data.File("korvanel-server.ini"));
    EXPECT_EQ(UnscrambleText(ini.ReadString("Webhook", "Authorization1")), "Bearer tk_typed");
    EXPECT_FALSE(ini.ReadString("Webhook", "Authorization1").contains("tk_typed"));
    EXPECT_EQ(ini.ReadString("Webhook", "Headers1"), "X-Team: storage");

    // The dialog opened again shows what was applied.
    form.Init(true);
    // After Init again, the form shows the applied target and lists it once.
    EXPECT_EQ(Child<QLineEdit>(page, "EditWebhookURL")->text(), receiver.URL("/disk-alerts"));
    EXPECT_EQ(Child<QListWidget>(page, "ListWebhooks")->count(), 1);
}

// A program that is set is tested with the page: its exit code shows in the box.
TEST_F(WebhookPage, TestRunsTheTypedProgram)
{
    // The command runs through the shell. Its output and exit code 4 show in the box, and a
    // nonzero exit counts as not taken.
    Type("EditProgramCommand", "/bin/sh -c \"echo tried; exit 4\"");
    ASSERT_TRUE(ClickTestAndWait());
    EXPECT_EQ(Result(), "program /bin/sh: NOT taken: exit code 4: tried");
}

} // namespace
