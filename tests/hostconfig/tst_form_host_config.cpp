// The configuration editor dialog on real agent files in a private folder, with boxes
// answered by the test and a sender that records what it is handed.
#include "core/model/drive_record.h"
#include "core/model/host_data.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/limit_spin_box.h"
#include "hostconfig/config_sender.h"
#include "hostconfig/form_host_config.h"
#include "hostconfig/form_host_config_free_space.h"
#include "hostconfig/page_action_projects.h"
#include "hostconfig/page_alerts.h"
#include "hostconfig/page_hard_disks.h"
#include "hostconfig/page_hot_keys.h"
#include "hostconfig/page_integration.h"
#include "hostconfig/page_messages.h"
#include "hostconfig/page_status_window.h"
#include "hostconfig/page_system.h"
#include "hostconfig/page_tray_icon.h"
#include "support/caption_fit.h"
#include "support/temp_data_folder.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QKeyEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QStyleOptionViewItem>
#include <QAbstractItemDelegate>
#include <optional>

using namespace kvl;

namespace {

// Decodes a UTF-8 literal into a QString, so literals such as "°C" and "管理" reach the form as the
// intended characters.
QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

// Reads the whole file. A file that cannot be opened yields an empty array, so it compares equal
// to an empty file.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns true only when the file opened and every byte was written. WriteOnly truncates any
// earlier content first.
bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The fixtures path comes from literal concatenation, so KVL_FIXTURES_DIR must expand to a string
// literal.
QString Fixture(const char *name)
{
    return QStringLiteral(KVL_FIXTURES_DIR "/agentfiles/") + Q(name);
}

// Stands in for every box the dialog shows. Each call records what was shown, then answers from
// values the test queued beforehand, so no real window ever blocks a test.
class TFakePrompts : public IConfigPrompts {
public:
    QList<TPromptAnswer> Answers;           // taken in order; none left: Cancel
    // The text of every Ask call, in order. Tests count it to learn whether the dialog asked
    // before acting.
    QStringList Questions;
    QList<std::optional<QString>> Inputs;   // nullopt: the user cancels
    QStringList InputTitles;
    // Every ShowError text. Tests compare its size before and after an action to count refusals.
    QStringList Errors;
    // The colour that ChooseColor hands back. When it is empty, the chooser reports a cancel and
    // the caller's colour stays untouched.
    std::optional<QColor> Color;

    // Records the question, then pops the next queued answer. An empty queue answers Cancel, so a
    // question the test did not plan for is refused.
    TPromptAnswer Ask(QWidget *, const QString &text, const QString &, bool) override
    {
        Questions << text;
        return Answers.isEmpty() ? TPromptAnswer::Cancel : Answers.takeFirst();
    }
    void ShowError(QWidget *, const QString &text, const QString &) override { Errors << text; }
    // Pops one entry per call. With Inputs {"a", nullopt}, the first call sets value to "a" and
    // returns true. The second drops the nullopt and returns false, leaving value unchanged. Any
    // further call also returns false.
    bool InputText(QWidget *, const QString &title, const QString &, QString &value, bool) override
    {
        InputTitles << title;
        // The inner check removes the entry only when one exists, so an empty queue is not
        // touched.
        if (Inputs.isEmpty() || !Inputs.first().has_value()) {
            if (!Inputs.isEmpty())
                Inputs.removeFirst();
            return false;
        }
        value = *Inputs.takeFirst();
        return true;
    }
    // Leaves the caller's colour as it was when no answer is queued.
    bool ChooseColor(QWidget *, QColor &color) override
    {
        if (!Color)
            return false;
        color = *Color;
        return true;
    }
    // Always declines, so no test here changes a font through the chooser.
    bool ChooseFont(QWidget *, QFont &) override { return false; }
};

// Records every send with all five arguments and reports success, without contacting any host.
class TRecordingSender : public IConfigSender {
public:
    struct TCall {
        QString Host;
        int Port = 0;
        QString Config, Actions, Command;
    };
    QList<TCall> Calls;
    bool SendConfigurationBackToSingleHost(const QString &host, int port, const QString &config, const QString &actions,
                                           const QString &command) override
    {
        Calls.append({host, port, config, actions, command});
        return true;
    }
};

// Builds the host data the form receives. It holds three drives numbered 0 to 2, and the name,
// port, description and agent version that the window title shows. The version argument lets a
// test pose an older system.
THostConfigSnapshot ThreeDiskSnapshot(const QString &version = Q("6.1"))
{
    THostConfigSnapshot s;
    // "6.1" is the value MakeHostConfigSnapshot derives in drivesRemovedWhileOpen, so both ways of
    // opening the editor feed the same expected files.
    s.Host.WindowsVersion = version;
    // Each drive's caption, tooltip and rows in the tests below come from these fields. For
    // example, the tooltip of row 1 is "ST2000DM001-1CH164 (1907729 MB)".
    s.Host.Drives = {
        {0, Q("WDC WD5000AAKS-00V1A0"), Q("WD-WCAWF1234567"), Q("05.01D05"), 38, 476940},
        {1, Q("ST2000DM001-1CH164"), Q("Z1E12345"), Q("CC27"), -1, 1907729},
        {2, Q("Samsung SSD 860 EVO 500GB"), Q("SERIAL1"), Q("DISK"), 35, 476940},
    };
    s.HostName = Q("PC1");
    s.HostPort = 61230;
    s.HostDescription = Q("Office");
    s.AgentVersion = Q("5.20");
    // Mixed case on purpose: the action projects page lists these drives as "D:" and "E:".
    s.OpticalDriveLetters = Q("dE");
    return s;
}

// A dialog open on private copies of fixture files, as the drive list opens it.
struct TEditor {
    // All writes go to copies in this private folder, never to the fixtures themselves.
    test::TTempDataFolder Data;
    // Both paths are built from Data in the initializer list. This works only because Data is
    // declared first and so is constructed first.
    QString ConfigPath, ActionsPath;
    // The bytes copied in at construction. FilesUnchanged compares against them.
    QByteArray ConfigBefore, ActionsBefore;
    TFakePrompts Prompts;
    TRecordingSender Sender;
    TManualClock Clock;  // 2026-01-15: the day the expected actions file was made on
    // Declared last, so it is destroyed first. The Sender, Prompts and Clock it was handed are
    // therefore still alive while the form is torn down.
    std::unique_ptr<TFormHostConfig> Form;

    // Copies the fixtures to the private files, builds the form on them, and runs its steps in
    // order: PrepareConfigWin, both loads, then Prepare2 and show.
    explicit TEditor(const char *config = "Korvanel-full.ini", THostConfigSnapshot snapshot = ThreeDiskSnapshot())
        : ConfigPath(Data.File(Q("Korvanel.ini"))), ActionsPath(Data.File(Q("KVLActions.ini")))
    {
        ConfigBefore = ReadAll(Fixture(config));
        ActionsBefore = ReadAll(Fixture("KVLActions-full.ini"));
        WriteAll(ConfigPath, ConfigBefore);
        WriteAll(ActionsPath, ActionsBefore);
        // The snapshot is moved in. Sender is passed by reference and Prompts by address, so later
        // calls on the form report into this TEditor's fakes.
        Form = std::make_unique<TFormHostConfig>(std::move(snapshot), Sender, &Prompts, nullptr, Clock);
        Form->PrepareConfigWin();
        // The && short-circuits: when the configuration fails to load, the actions file is not
        // loaded at all. A failure only warns, so the test goes on and fails at its own
        // comparisons.
        const bool loaded = Form->LoadINI(ConfigPath).IsOk() && Form->LoadKVLActions(ActionsPath).IsOk();
        if (!loaded)
            qWarning("the fixture files did not load");
        Form->Prepare2();
        // Showing the form is what lets the tests check isVisible and click child widgets with the
        // mouse.
        Form->show();
    }
    // Returns null when the page at that row is not of the requested type.
    template <class TPage>
    TPage *Page(int row)
    {
        return dynamic_cast<TPage *>(Form->Page(row));
    }
    // Looks up a child by object name anywhere in the form. The widget may sit on a page that is
    // not shown, and null means there is none.
    template <class TWidget>
    TWidget *Find(const char *name)
    {
        return Form->findChild<TWidget *>(Q(name));
    }
    // True only when both private files still hold exactly the bytes copied in.
    bool FilesUnchanged() const { return ReadAll(ConfigPath) == ConfigBefore && ReadAll(ActionsPath) == ActionsBefore; }
    // Both private files must match their expected fixtures byte for byte. The actions file is
    // compared against the same expected fixture whatever configuration was loaded.
    bool FilesAsExpected(const char *config = "Korvanel-full.ini.expected") const
    {
        return ReadAll(ConfigPath) == ReadAll(Fixture(config))
               && ReadAll(ActionsPath) == ReadAll(Fixture("KVLActions-full.ini.expected"));
    }
    // A click on a check box's mark, as a user switches it.
    static void ClickMark(QAbstractButton *box)
    {
        // The click goes through real mouse events, so the box's own clicked and toggled handling
        // runs. The point lies six pixels in from the left edge, at half height.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    // Types into a line edit as a user does (an edit, not a change by the program).
    static void Retype(QLineEdit *field, const QString &text)
    {
        // Selecting everything and deleting it with a key counts as a user edit. The field is then
        // empty even when text is empty, as in the tests that clear a field.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        // One key event per character, with the text a keyboard gives it (any letter).
        for (const QChar c : text) {
            // Key code 0 with the text attached lets the line edit insert characters that have no
            // key. sendEvent delivers at once, so the text is in place when Retype returns.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }
};

} // namespace

// Each test slot builds its own TEditor on fresh copies, so no file or form state carries between
// tests. Only the UI language, set once in initTestCase, is shared by all of them.
class TstFormHostConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The expected files were made with the console in German (Lang "-1" follows it).
        SetUILanguageCode(Q("DE"));
    }

    // The title joins description, host, port and agent version from ThreeDiskSnapshot: "Office -
    // PC1 (61230) [5.20]". The page list has one item per page, and choosing a row switches the
    // current page.
    void captionAndPageList()
    {
        TEditor e;
        QCOMPARE(e.Form->windowTitle(), Q("Configuration : Office - PC1 (61230)   [5.20]"));
        QListWidget *list = e.Form->PageList();
        QCOMPARE(list->count(), int(ConfigPageCount));
        QCOMPARE(list->item(PageHardDisks)->text(), Q(" Hard Disk Drives"));
        QCOMPARE(list->item(PageIntegration)->text(), Q(" Integration"));
        QCOMPARE(list->item(PageActions)->text(), Q(" Action Projects"));
        // The dialog opens on the hard disks page, and setting the list's row alone is enough to
        // change pages.
        QCOMPARE(e.Form->CurrentPage(), int(PageHardDisks));
        list->setCurrentRow(PageEmail);
        QCOMPARE(e.Form->CurrentPage(), int(PageEmail));
        // The header: navy at its left end, a white caption over the gradient.
        const QImage header = e.Form->PageHeader()->pixmap().toImage();
        // One pixel near the left end must be exactly navy. The rightmost column only needs a
        // lightness above 240 at the same height.
        QCOMPARE(QColor(header.pixel(35, 20)), QColor(0, 0, 128));
        QVERIFY(QColor(header.pixel(header.width() - 1, 20)).lightness() > 240);
    }

    // Each row names a configuration fixture whose expected output sits beside it with ".expected"
    // appended.
    void okWritesBothFilesAsExpected_data()
    {
        QTest::addColumn<QString>("config");
        QTest::newRow("full") << Q("Korvanel-full.ini");
        QTest::newRow("minimal") << Q("Korvanel-minimal.ini");
        QTest::newRow("odd") << Q("Korvanel-odd.ini");
    }
    // Loads each fixture, visits every page, and presses OK. Both files must then match the
    // expected output exactly, with no error shown and nothing sent.
    void okWritesBothFilesAsExpected()
    {
        QFETCH(QString, config);
        TEditor e(config.toUtf8().constData());
        // Visiting every page changes nothing by itself.
        for (int row = 0; row < ConfigPageCount; ++row)
            e.Form->SelectPage(row);
        // Pressing OK is done by calling XiButton1Click directly, and the result shows it accepted
        // the dialog.
        e.Form->XiButton1Click();
        QCOMPARE(e.Form->result(), int(QDialog::Accepted));
        QVERIFY(e.Prompts.Errors.isEmpty());
        // For example, "Korvanel-minimal.ini" is compared against "Korvanel-minimal.ini.expected".
        QVERIFY(e.FilesAsExpected((config + Q(".expected")).toUtf8().constData()));
        QVERIFY(e.Sender.Calls.isEmpty());
    }

    // Changes a check box on one page and a text field on another, both as a user would. Cancel
    // must leave the dialog Rejected with both files byte-identical to their copies.
    void cancelWritesNothing()
    {
        TEditor e;
        e.Form->SelectPage(PagePreferences);
        auto *load = e.Find<QCheckBox>("KVLLoad");
        const bool loadOn = load->isChecked();
        TEditor::ClickMark(load);
        QCOMPARE(load->isChecked(), !loadOn);
        TEditor::Retype(e.Find<QLineEdit>("EmailServer"), Q("other.example.test"));
        // Cancel is clicked through the dialog's button box, not called as a method.
        QTest::mouseClick(e.Form->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        QCOMPARE(e.Form->result(), int(QDialog::Rejected));
        QVERIFY(e.FilesUnchanged());
    }

    // One typed field must change exactly one line of the saved file. Everything else must equal
    // what an unedited OK writes.
    void editsReachTheFile()
    {
        TEditor e;
        e.Form->SelectPage(PageEmail);
        TEditor::Retype(e.Find<QLineEdit>("EmailServer"), Q("other.example.test"));
        e.Form->XiButton1Click();
        QCOMPARE(e.Form->result(), int(QDialog::Accepted));
        const QByteArray saved = ReadAll(e.ConfigPath);
        // The CRLF on both sides makes this match a whole line, not a prefix of a longer value.
        QVERIFY(saved.contains("\r\nServer=other.example.test\r\n"));
        // Everything else as an unedited save leaves it.
        QByteArray expected = ReadAll(Fixture("Korvanel-full.ini.expected"));
        // Swapping that one line in the expected output gives the whole file the edited save must
        // produce.
        expected.replace("\r\nServer=smtp.example.test\r\n", "\r\nServer=other.example.test\r\n");
        QCOMPARE(saved, expected);
    }

    // Each row gives the page, the object name of its test button, and the command string the
    // sender must receive.
    void testCommands_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("command");
        QTest::newRow("mail") << int(PageEmail) << Q("MailTest") << Q("CmCfgTestEmail");
        QTest::newRow("net send") << int(PageMessages) << Q("SendTest") << Q("CmCfgTestNetSend");
        QTest::newRow("sound") << int(PageAlerts) << Q("TestSound") << Q("CmCfgTestSound");
    }
    // Each test button asks first. No and Cancel must each ask exactly once and then do nothing.
    // Yes must send once, with the private file paths, and keep the dialog open.
    void testCommands()
    {
        QFETCH(int, page);
        QFETCH(QString, button);
        QFETCH(QString, command);
        TEditor e;
        e.Form->SelectPage(page);
        auto *test = e.Form->findChild<QPushButton *>(button);
        QVERIFY(test);

        // Questions is cleared after each refusal, so the count of one is per click.
        for (TPromptAnswer refusal : {TPromptAnswer::No, TPromptAnswer::Cancel}) {
            e.Prompts.Answers = {refusal};
            QTest::mouseClick(test, Qt::LeftButton);
            QCOMPARE(e.Prompts.Questions.size(), 1);
            e.Prompts.Questions.clear();
            QVERIFY(e.Sender.Calls.isEmpty());
            QVERIFY(e.FilesUnchanged());
        }

        // The sender receives the private copies' paths, not fixture paths, together with host and
        // port from the snapshot.
        e.Prompts.Answers = {TPromptAnswer::Yes};
        QTest::mouseClick(test, Qt::LeftButton);
        QCOMPARE(e.Sender.Calls.size(), 1);
        const TRecordingSender::TCall &call = e.Sender.Calls.first();
        QCOMPARE(call.Host, Q("PC1"));
        QCOMPARE(call.Port, 61230);
        QCOMPARE(call.Config, e.ConfigPath);
        QCOMPARE(call.Actions, e.ActionsPath);
        QCOMPARE(call.Command, command);
        // The files already hold what OK writes, so the dialog saved them before handing them to
        // the sender.
        QVERIFY(e.FilesAsExpected());
        QVERIFY(e.Form->isVisible());
        // A result of 0 with the dialog still visible shows it was not closed, since 0 is also
        // QDialog::Rejected's value.
        QCOMPARE(e.Form->result(), 0);
    }

    // A field holding only spaces counts as empty. With both server and sender missing, exactly
    // one error is shown, naming the server.
    void testPreconditions()
    {
        TEditor e;
        // A mail test without server and sender names the server, the last failing check.
        e.Form->SelectPage(PageEmail);
        TEditor::Retype(e.Find<QLineEdit>("EmailServer"), QString());
        TEditor::Retype(e.Find<QLineEdit>("EmailSender"), Q("  "));
        QTest::mouseClick(e.Find<QPushButton>("MailTest"), Qt::LeftButton);
        QCOMPARE(e.Prompts.Errors.size(), 1);
        QVERIFY(e.Prompts.Errors.first().endsWith(Q("\n\nSMTP server")));
        // A network message needs a computer to go to.
        e.Form->SelectPage(PageMessages);
        // The recipient is a single space, so the check fails before any question is asked.
        // Nothing is sent and no file is written.
        TEditor::Retype(e.Find<QLineEdit>("EmailNETSENDTo"), Q(" "));
        QTest::mouseClick(e.Find<QPushButton>("SendTest"), Qt::LeftButton);
        QVERIFY(e.Prompts.Questions.isEmpty());
        QVERIFY(e.Sender.Calls.isEmpty());
        QVERIFY(e.FilesUnchanged());
    }

    // A value the agent's file encoding cannot hold makes OK fail with one error, and the dialog
    // stays open. The mail test then fails too, even after Yes, adding a second error and sending
    // nothing.
    void failedSaveKeepsTheDialogOpenAndSendsNothing()
    {
        TEditor e;
        e.Form->SelectPage(PageEmail);
        // The agent's code page has no such letter: the save is refused as a whole.
        TEditor::Retype(e.Find<QLineEdit>("EmailSenderName"), Q("管理"));
        e.Form->XiButton1Click();
        QCOMPARE(e.Prompts.Errors.size(), 1);
        QCOMPARE(e.Form->result(), 0);
        QVERIFY(e.Form->isVisible());
        QVERIFY(e.FilesUnchanged());

        e.Prompts.Answers = {TPromptAnswer::Yes};
        QTest::mouseClick(e.Find<QPushButton>("MailTest"), Qt::LeftButton);
        // The second error comes from the test button's attempt to save before sending.
        QCOMPARE(e.Prompts.Errors.size(), 2);
        QVERIFY(e.Sender.Calls.isEmpty());
        QVERIFY(e.FilesUnchanged());
    }

    // Builds live host and drive records and derives the snapshot from them. It then frees them
    // while the dialog is open. Visiting pages and saving must keep working from the snapshot
    // alone.
    void drivesRemovedWhileOpen()
    {
        auto host = std::make_unique<THostData>();
        host->HostName = Q("PC1");
        host->Port = 61230;
        host->Description = Q("Office");
        host->InstalledVersion = Q("5.20");
        host->WindowsVersion = Q("Microsoft Windows 7 Professional");
        host->OpticalDrives = Q("d");
        // Two partitions, with a total space set only for the first. The snapshot therefore
        // reports letters "CE" with sizes {102400, -1}.
        host->PartitionCount = 2;
        host->Partitions[0].Drive = Q("C:#0");
        host->Partitions[1].Drive = Q("E:#1");
        host->Partitions[0].TotalSpace = 102400;
        std::vector<std::unique_ptr<TDriveRecord>> records;
        QList<TDriveRecord *> drives;
        // Each record copies one drive of ThreeDiskSnapshot field by field and points at the
        // single host. The derived snapshot thus matches the one TEditor normally gets.
        for (const TConfigDrive &d : ThreeDiskSnapshot().Host.Drives) {
            auto r = std::make_unique<TDriveRecord>();
            r->DiskNumber = d.DiskNumber;
            r->Model = d.Model;
            r->Serial = d.Serial;
            r->Firmware = d.Firmware;
            r->Temperature = d.Temperature;
            r->TotalSize = d.TotalSize;
            r->Host = host.get();
            drives << r.get();
            records.push_back(std::move(r));
        }
        THostConfigSnapshot snapshot = MakeHostConfigSnapshot(drives);
        // The version is derived from the host's text and must match the default snapshot, or the
        // expected fixtures would not hold.
        QCOMPARE(snapshot.Host.WindowsVersion, Q("6.1"));
        QCOMPARE(snapshot.VolumeLetters, Q("CE"));
        QCOMPARE(snapshot.VolumeTotalSpace, std::vector<qint64>({102400, -1}));
        QCOMPARE(snapshot.OpticalDriveLetters, Q("d"));
        TEditor e("Korvanel-full.ini", std::move(snapshot));
        // A poll removes the host's drives while the dialog is open.
        records.clear();
        host.reset();
        e.Form->SelectPage(PageActions);
        e.Form->SelectPage(PageHardDisks);
        // The hard disks page still shows all three drives after the records are gone.
        QCOMPARE(e.Page<TPageHardDisks>(PageHardDisks)->Model().rowCount(), 3);
        e.Form->XiButton1Click();
        QCOMPARE(e.Form->result(), int(QDialog::Accepted));
        QVERIFY(e.FilesAsExpected());
    }

    // The burn drive list comes from the snapshot's "dE", shown as "D:" and "E:". The test ticks
    // disk 1 for project 10 and picks D: for project 2. After leaving the page and returning, both
    // choices must still be there.
    void actionsPageKeepsItsChoicesAcrossVisits()
    {
        TEditor e;
        e.Form->SelectPage(PageActions);
        auto *page = e.Page<TPageActions>(PageActions);
        QCOMPARE(page->BurnDrive()->count(), 2);
        QCOMPARE(page->BurnDrive()->itemText(0), Q("D:"));
        QCOMPARE(page->BurnDrive()->itemText(1), Q("E:"));
        TCheckRowsModel &disks = page->SelfTestDisks();
        QCOMPARE(disks.Count(), 3);
        // The caption has the form "#<disk number> <model> (<size> MB)", here for disk 2.
        QCOMPARE(disks.Row(2).Caption, Q("#2 Samsung SSD 860 EVO 500GB (476940 MB)"));
        // The disk-test project keeps its disks; the burning project its drive.
        page->ProjectSelector()->setCurrentIndex(10);
        // Initial state from the fixture: disks 0 and 2 ticked, disk 1 not.
        QVERIFY(disks.Row(0).Checked && !disks.Row(1).Checked && disks.Row(2).Checked);
        QVERIFY(disks.setData(disks.index(1, 0), Qt::Checked, Qt::CheckStateRole));
        // Switching projects away and back, and switching pages, must not reset either project's
        // choice.
        page->ProjectSelector()->setCurrentIndex(2);
        page->BurnDrive()->setCurrentIndex(0);
        e.Form->SelectPage(PageHardDisks);
        e.Form->SelectPage(PageActions);
        page->ProjectSelector()->setCurrentIndex(10);
        QVERIFY(disks.Row(0).Checked && disks.Row(1).Checked && disks.Row(2).Checked);
        page->ProjectSelector()->setCurrentIndex(2);
        QCOMPARE(page->BurnDrive()->currentText(), Q("D:"));
    }

    // The model tester watches every change for index and signal consistency. Unticking every row
    // is refused at the last ticked one with a single error, and exactly one row stays ticked.
    void diskList()
    {
        TEditor e;
        auto *page = e.Page<TPageHardDisks>(PageHardDisks);
        TDiskListModel &model = page->Model();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Uncheck until one is left: that one stays.
        int checked = 0;
        for (int row = 0; row < model.rowCount(); ++row)
            checked += model.data(model.index(row, 0), Qt::CheckStateRole).toInt() == Qt::Checked;
        QVERIFY(checked >= 1);
        // setData is tried on every row. Only the attempt on the last ticked row is refused.
        for (int row = 0; row < model.rowCount(); ++row)
            model.setData(model.index(row, 0), Qt::Unchecked, Qt::CheckStateRole);
        QCOMPARE(e.Prompts.Errors.size(), 1);
        QCOMPARE(e.Prompts.Errors.first(), Q("At least one hard disk must be selected."));
        checked = 0;
        for (int row = 0; row < model.rowCount(); ++row)
            checked += model.data(model.index(row, 0), Qt::CheckStateRole).toInt() == Qt::Checked;
        QCOMPARE(checked, 1);
        // The activity column on a modern host: a click shows the icon, another hides it.
        const bool before = e.Form->Config().DiskRows[1].ActivityIcon;
        page->CellClicked(model.index(1, 4));
        QCOMPARE(e.Form->Config().DiskRows[1].ActivityIcon, !before);
        QCOMPARE(model.data(model.index(1, 4)).toString(), before ? Q("Supported") : Q("Visible"));
        QCOMPARE(model.data(model.index(1, 2)).toString(), Q("Not supported"));
        QCOMPARE(model.data(model.index(1, 1), Qt::ToolTipRole).toString(), Q("ST2000DM001-1CH164 (1907729 MB)"));
    }

    // With version "4.0", the activity cell is empty. A click shows exactly one error,
    // LangText(269), and leaves the flag off.
    void oldWindowsRefusesTheActivityColumn()
    {
        TEditor e("Korvanel-full.ini", ThreeDiskSnapshot(Q("4.0")));
        auto *page = e.Page<TPageHardDisks>(PageHardDisks);
        TDiskListModel &model = page->Model();
        QCOMPARE(model.data(model.index(0, 4)).toString(), QString());
        page->CellClicked(model.index(0, 4));
        QCOMPARE(e.Prompts.Errors, QStringList{LangText(269)});
        QVERIFY(!e.Form->Config().DiskRows[0].ActivityIcon);
        QCOMPARE(model.data(model.index(0, 4)).toString(), QString());
    }

    // The three values 1023, "port" and 65536 each leave the stored control port as it was. The
    // fourth input is the old value itself, so four clicks end unchanged. 1024 is then taken, and
    // both the configuration and the list row show it.
    void remoteConnections()
    {
        TEditor e;
        auto *page = e.Page<TPageIntegration>(PageIntegration);
        QAbstractItemModelTester tester(&page->RemoteList(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        TAgentConfig &config = e.Form->Config();
        const QString ctrl = config.Text(Q("Remote"), Q("CtrlPort"));
        e.Prompts.Inputs = {Q("1023"), Q("port"), Q("65536"), ctrl};
        for (int i = 0; i < 4; ++i)
            page->ValueClicked(TPageIntegration::RowCtrlPort);
        QCOMPARE(config.Text(Q("Remote"), Q("CtrlPort")), ctrl);
        e.Prompts.Inputs = {Q("1024")};
        page->ValueClicked(TPageIntegration::RowCtrlPort);
        QCOMPARE(config.Text(Q("Remote"), Q("CtrlPort")), Q("1024"));
        QCOMPARE(page->RemoteList().Row(TPageIntegration::RowCtrlPort).Value, Q("1024"));

        // The account questions: all three answered, or nothing changes.
        e.Prompts.Inputs = {Q("newuser"), std::nullopt};
        page->ValueClicked(TPageIntegration::RowDynDNS);
        QCOMPARE(e.Prompts.InputTitles.size(), 7);
        QCOMPARE(config.Text(Q("DDNS"), Q("DynDNSUser")), Q("dyn"));
        // Three answers set all three values.
        e.Prompts.Inputs = {Q("newuser"), Q("secret"), Q("me.dyn.test")};
        page->ValueClicked(TPageIntegration::RowDynDNS);
        QCOMPARE(config.Text(Q("DDNS"), Q("DynDNSUser")), Q("newuser"));
        QCOMPARE(config.Text(Q("DDNS"), Q("DynDNSPass")), Q("secret"));
        QCOMPARE(config.Text(Q("DDNS"), Q("DynDNSHost")), Q("me.dyn.test"));

        // A check-mark row switched by the user reaches the file.
        const bool web = config.Flag(Q("Remote"), Q("Web"));
        QVERIFY(page->RemoteList().Toggle(TPageIntegration::RowWeb));
        QCOMPARE(config.Flag(Q("Remote"), Q("Web")), !web);
        QVERIFY(!page->RemoteList().Toggle(TPageIntegration::RowWebPort));
        // OK writes the port and host chosen above into the private configuration file.
        e.Form->XiButton1Click();
        const QByteArray saved = ReadAll(e.ConfigPath);
        QVERIFY(saved.contains("\r\nCtrlPort=1024\r\n"));
        QVERIFY(saved.contains("\r\nDynDNSHost=me.dyn.test\r\n"));
    }

    // Choosing a background colour enables the colour button and disables the image button. The
    // preview fades downward from the chosen colour: red 200 becomes 197 at row 10 and 190 at row
    // 29. Green stops at 0, and the red channel is stored in StatusColorR.
    void statusWindowPage()
    {
        TEditor e;
        e.Form->SelectPage(PageStatusWindow);
        auto *page = e.Page<TPageStatusWindow>(PageStatusWindow);
        QAbstractItemModelTester info(&page->InformationList(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        TEditor::ClickMark(e.Find<QRadioButton>("BackgroundColor"));
        QVERIFY(e.Find<QPushButton>("SelectColor")->isEnabled());
        QVERIFY(!e.Find<QPushButton>("SelectImage")->isEnabled());
        e.Prompts.Color = QColor(200, 10, 0);
        QTest::mouseClick(e.Find<QPushButton>("SelectColor"), Qt::LeftButton);
        const QImage preview = page->ColorPreview()->pixmap().toImage();
        QCOMPARE(QColor(preview.pixel(5, 0)), QColor(200, 10, 0));
        QCOMPARE(QColor(preview.pixel(5, 10)), QColor(197, 7, 0));
        QCOMPARE(QColor(preview.pixel(5, 29)), QColor(190, 0, 0));
        QCOMPARE(e.Form->Config().StatusColorR, 200);
        // The heading row cannot be switched; an option row can.
        QVERIFY(!page->InformationList().Toggle(0));
        const bool model = e.Form->Config().InformationRows[1];
        QVERIFY(page->InformationList().setData(page->InformationList().index(2, 0), model ? Qt::Unchecked : Qt::Checked,
                                                Qt::CheckStateRole));
        QCOMPARE(e.Form->Config().InformationRows[1], !model);

        // The font colour has a button of its own; the font's name shows in it, and a save
        // stores it ("blue in the high byte").
        QVERIFY(e.Find<QPushButton>("SelectFontColor")->isVisible());
        // The chosen RGB 12,34,56 is stored as 0x563412: red in the low byte, blue in the high
        // byte. The label takes the colour as its text colour.
        e.Prompts.Color = QColor(0x12, 0x34, 0x56);
        QTest::mouseClick(e.Find<QPushButton>("SelectFontColor"), Qt::LeftButton);
        QCOMPARE(e.Form->Config().FontColor, qint64(0x563412));
        QCOMPARE(e.Find<QLabel>("FontName")->palette().color(QPalette::WindowText), QColor(0x12, 0x34, 0x56));
        // Saves through the configuration directly and reads the file back as windows-1252. The
        // number is written in decimal.
        QVERIFY(e.Form->Config().SaveINI(e.ConfigPath).IsOk());
        IniFile saved = AgentIniFile(e.ConfigPath, "windows-1252");
        QCOMPARE(saved.LoadChecked(), IniFile::LoadOutcome::Loaded);
        QCOMPARE(saved.ReadString(Q("Layout"), Q("FontColor")), QString::number(0x563412));
    }

    // Each gadget row is captioned by what it switches, and switches that character of
    // SidebarOptions alone: a row ticked or unticked with the Space key, then saved.
    void gadgetRowsSwitchTheirOwnCharacter()
    {
        // The search starts at row 1 because row 0 is a heading. From "101", "Display header"
        // flips the second character to give "111". "Enable gadget" flips the first, giving "011",
        // and "Display disk activity" flips the third, giving "010".
        TEditor e; // SidebarOptions=101
        e.Form->SelectPage(PageStatusWindow);
        // The window must be active so the Space key reaches the focused tree view.
        QApplication::setActiveWindow(e.Form.get());
        auto *view = e.Find<QTreeView>("GadgetList");
        QAbstractItemModel *rows = view->model();
        QCOMPARE(rows->rowCount(), 4);
        // Finds a row by its trimmed caption, makes it current and presses Space. When no row
        // matches, the test fails and lists every caption that was shown.
        const auto press = [&](const QString &caption) {
            for (int row = 1; row < rows->rowCount(); ++row)
                if (rows->index(row, 0).data().toString().trimmed() == caption) {
                    view->setFocus();
                    view->setCurrentIndex(rows->index(row, 0));
                    QTest::keyClick(view, Qt::Key_Space);
                    return;
                }
            QStringList shown;
            for (int row = 0; row < rows->rowCount(); ++row)
                shown << rows->index(row, 0).data().toString();
            QFAIL(qPrintable(Q("no row ") + caption + Q(" in ") + shown.join(Q(" | "))));
        };
        const struct {
            const char *caption;
            const char *after;
        } steps[] = {{"Display header", "111"}, {"Enable gadget", "011"}, {"Display disk activity", "010"}};
        for (const auto &step : steps) {
            press(Q(step.caption));
            QString shown;
            // The flags are joined into a string of 0s and 1s so each step compares against the
            // expected characters.
            for (bool on : e.Form->Config().GadgetRows)
                shown += on ? QLatin1Char('1') : QLatin1Char('0');
            QCOMPARE(shown, Q(step.after));
        }
        e.Form->XiButton1Click();
        QVERIFY(ReadAll(e.ConfigPath).contains("\r\nSidebarOptions=010\r\n"));
    }

    // processEvents lets the layout run before widths are measured. Five labels, found by their
    // texts, must show their full captions.
    void alertMatrixCaptionsShowWhole()
    {
        TEditor e;
        e.Form->SelectPage(PageAlerts);
        QApplication::processEvents();
        auto *page = e.Page<TPageAlerts>(PageAlerts);
        QList<QLabel *> titles;
        for (QLabel *label : page->findChildren<QLabel *>())
            for (const int id : {166, 261, 167, 329, 168})
                if (label->text() == LangText(id))
                    titles << label;
        QCOMPARE(titles.size(), 5);
        // CutCaptions lists any caption that does not fit, and that list becomes the failure
        // message.
        QVERIFY2(test::CutCaptions(titles).isEmpty(), qPrintable(test::CutCaptions(titles).join(Q("|"))));
        // The rows' own captions too, bold group rows and temperatures of three digits included.
        e.Form->SelectPage(PageTrayIcon);
        auto *tray = e.Page<TPageTrayIcon>(PageTrayIcon);
        // Values of 199 and 198 make the temperature rows' captions three digits long, the widest
        // they get.
        tray->SpinEdit1()->setValue(199);
        tray->SpinEdit7()->setValue(198);
        e.Form->SelectPage(PageAlerts);
        QApplication::processEvents();
        QTreeView *matrix = page->MatrixView();
        QStyleOptionViewItem option;
        // The option takes font and palette from the viewport, so size hints are measured as the
        // view draws them.
        option.initFrom(matrix->viewport());
        for (int row = 0; row < matrix->model()->rowCount(); ++row) {
            const QModelIndex index = matrix->model()->index(row, 0);
            // Every row, headings included, must fit column 0 in width, with its text shown on
            // failure.
            QVERIFY2(matrix->itemDelegate()->sizeHint(option, index).width() <= matrix->columnWidth(0),
                     qPrintable(index.data().toString()));
        }
        // The heading labels are as wide as the matrix's first column.
        QCOMPARE(titles.first()->width(), matrix->columnWidth(0));
    }

    void advancedAndHotKeyPages()
    {
        TEditor e;
        e.Form->SelectPage(PageAdvanced);
        // The label follows the slider, and the slider's value is stored unchanged as UpdFreq: 10
        // reads "2 hours", 9 reads "1 hour".
        auto *slider = e.Find<QSlider>("DetectionFrequency");
        slider->setValue(10);
        QCOMPARE(e.Find<QLabel>("FrequencyText")->text(), Q("2 hours"));
        QCOMPARE(e.Form->Config().Number(Q("KVL"), Q("UpdFreq")), 10);
        slider->setValue(9);
        QCOMPARE(e.Find<QLabel>("FrequencyText")->text(), Q("1 hour"));

        e.Form->SelectPage(PageHotKeys);
        auto *page = e.Page<TPageHotKeys>(PageHotKeys);
        const int key = e.Form->Config().HotKeyKeys[0];
        // The list's position is checked only when the stored key has a place in the list.
        if (HotKeyListPosition(key) >= 0)
            QCOMPARE(page->KeyList()->currentIndex(), HotKeyListPosition(key));
        // Shown as stored, never edited: the list takes no clicks.
        QVERIFY(page->KeyList()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The commands the agent's hot keys start, in their order.
        auto *commands = e.Find<QComboBox>("HotKeyCommand");
        // Seven commands, with items 0 to 3 and 5 checked by caption.
        QCOMPARE(commands->count(), 7);
        QCOMPARE(commands->itemText(0), Q("Hard Disk Drives"));
        QCOMPARE(commands->itemText(1), Q("Hard Disk Overview"));
        QCOMPARE(commands->itemText(2), Q("Partition Information"));
        QCOMPARE(commands->itemText(3), Q("Temperature History"));
        QCOMPARE(commands->itemText(5), Q("Show status window / Hide status window"));
    }

    // Switching to the second unit converts the stored thresholds as Fahrenheit: 50 becomes 122
    // and 40 becomes 104. Switching back restores 50 and 40 exactly.
    void temperatureUnitConvertsTheThresholds()
    {
        TEditor e("Korvanel-minimal.ini");
        TAgentConfig &config = e.Form->Config();
        QCOMPARE(config.RedThreshold, 50);
        QCOMPARE(config.BelowTemp, 40);
        e.Form->SelectPage(PagePreferences);
        e.Find<QComboBox>("TemperatureUnit")->setCurrentIndex(1);
        QCOMPARE(config.RedThreshold, 122);
        QCOMPARE(config.BelowTemp, 104);
        QCOMPARE(config.TemperatureUnit(), Q("°F"));
        e.Find<QComboBox>("TemperatureUnit")->setCurrentIndex(0);
        QCOMPARE(config.RedThreshold, 50);
        QCOMPARE(config.BelowTemp, 40);
    }

    // The sound file button is enabled only while the PC speaker is off. Two clicks restore the
    // initial state, and the chosen file and PCSpeaker=No are saved.
    void alertPageSoundFile()
    {
        TEditor e("Korvanel-minimal.ini");
        e.Form->SelectPage(PageAlerts);
        auto *select = e.Find<QPushButton>("SelectSoundFile");
        QVERIFY(select->isEnabled());
        TEditor::ClickMark(e.Find<QCheckBox>("SoundPCSpeaker"));
        QVERIFY(!select->isEnabled());
        TEditor::ClickMark(e.Find<QCheckBox>("SoundPCSpeaker"));
        // The file choice is answered through InputText, so the queued path becomes the sound
        // file.
        e.Prompts.Inputs = {Q("C:\\Sounds\\alarm.wav")};
        QTest::mouseClick(select, Qt::LeftButton);
        e.Form->XiButton1Click();
        QVERIFY(ReadAll(e.ConfigPath).contains("\r\nAlertFile=C:\\Sounds\\alarm.wav\r\n"));
        QVERIFY(ReadAll(e.ConfigPath).contains("\r\nPCSpeaker=No\r\n"));
    }

    // Clicks are placed from the view's geometry. Row r's centre is taken at FirstRowTop + r × row
    // height + 8, with the row height from the first two rows' gap. Only cells in non-heading rows
    // and inside a column switch anything.
    void alertMatrix()
    {
        TEditor e("Korvanel-minimal.ini");
        e.Form->SelectPage(PageAlerts);
        auto *page = e.Page<TPageAlerts>(PageAlerts);
        QAbstractItemModelTester tester(&page->Matrix(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        TAlertMatrixView *view = page->MatrixView();
        const TAlertMatrixGeometry g = view->Geometry();
        const int rowHeight = g.SecondRowTop - g.FirstRowTop;
        QVERIFY(rowHeight > 0);
        const auto cellCentre = [&](int row, int action) {
            return QPoint(g.ColumnLeft[size_t(action)] + g.ColumnWidth[size_t(action)] / 2,
                          g.FirstRowTop + row * rowHeight + 8);
        };
        const auto cellPicture = [&](int row, int action) {
            const QPoint c = cellCentre(row, action);
            // A 16×16 grab around the cell centre, compared before and after a click to see the
            // box redrawn.
            return view->viewport()->grab(QRect(c.x() - 8, c.y() - 8, 16, 16)).toImage();
        };
        TAgentConfig &config = e.Form->Config();
        QVERIFY(!config.Switch(Q("Sound"), Q("Alert")));
        const QImage unchecked = cellPicture(0, ActionSound);
        // Clicking the sound cell of row 0 switches Sound/Alert on.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCentre(0, ActionSound));
        QVERIFY(config.Switch(Q("Sound"), Q("Alert")));
        QVERIFY(cellPicture(0, ActionSound) != unchecked);
        // The message box of the temperature alert row has a key of its own.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCentre(6, ActionMessage));
        QVERIFY(config.Switch(Q("Email"), Q("Overtempsend")));
        QVERIFY(!config.Switch(Q("Email"), Q("Overtemp")));
        // Between two columns and on a heading nothing changes, and a heading shows no box.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          QPoint(g.ColumnLeft[ActionMessage] - 1, g.FirstRowTop + 2));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCentre(1, ActionSound));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCentre(4, ActionShutdown));
        // Every cell is checked. Only the two clicked cells may be on, which also shows the
        // minimal fixture starts with none on.
        for (int row = 0; row < AlertMatrixRowCount; ++row)
            for (int action = 0; action < AlertActionCount; ++action)
                QCOMPARE(page->Matrix().Checked(row, action), (row == 0 && action == ActionSound)
                                                                  || (row == 6 && action == ActionMessage));
        // A heading cell shows no box: its centre pixel equals its corner pixels.
        const QImage heading = cellPicture(1, ActionPanic);
        QCOMPARE(heading.pixel(8, 8), heading.pixel(0, 0));
        QCOMPARE(heading.pixel(8, 8), heading.pixel(15, 15));

        e.Form->XiButton1Click();
        // A fresh configuration reads the saved file, so the checks prove what was written rather
        // than what the form holds.
        TAgentConfig saved(ThreeDiskSnapshot().Host, TConfigEnvironment());
        QVERIFY(saved.LoadINI(e.ConfigPath).IsOk());
        QVERIFY(saved.Switch(Q("Sound"), Q("Alert")));
        QVERIFY(saved.Switch(Q("Email"), Q("Overtempsend")));
        QVERIFY(!saved.Switch(Q("Panic"), Q("Alert")));
    }

    // The daily mail is on with time 07:30 in the full fixture. Unticking it disables the time
    // field and clears Email/Daily.
    void alertPageDailyMail()
    {
        TEditor e;
        e.Form->SelectPage(PageAlerts);
        auto *daily = e.Find<QCheckBox>("EmailDaily");
        auto *time = e.Find<QLineEdit>("EmailDailyTime");
        QVERIFY(daily->isChecked());
        QVERIFY(time->isEnabled());
        QCOMPARE(time->text(), Q("07:30"));
        TEditor::ClickMark(daily);
        QVERIFY(!time->isEnabled());
        QVERIFY(!e.Form->Config().Switch(Q("Email"), Q("Daily")));
    }

    // Thresholds typed with keys: every digit stands; OK with one beyond its partner names
    // the allowed range, keeps the dialog open and writes nothing; agreed values are saved.
    void trayThresholdsTakeWhatIsTyped()
    {
        TEditor e("Korvanel-minimal.ini");
        e.Form->SelectPage(PageTrayIcon);
        QApplication::setActiveWindow(e.Form.get());
        QVERIFY(QTest::qWaitForWindowActive(e.Form.get()));
        auto *tray = e.Page<TPageTrayIcon>(PageTrayIcon);
        // Tab focus, Ctrl+A to select, the digits typed, then Tab to leave. The spin box takes the
        // value as a user commits it.
        const auto typeInto = [](TLimitSpinBox *box, const char *digits) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(box, QLatin1String(digits));
            QTest::keyClick(box, Qt::Key_Tab);
        };
        QCOMPARE(tray->SpinEdit1()->value(), 50);
        // 60 is above the red threshold of 50 and 250 is above any percent, yet both values stand
        // as typed.
        typeInto(tray->SpinEdit7(), "60");
        QCOMPARE(tray->SpinEdit7()->value(), 60);
        typeInto(tray->SpinEdit8(), "250");
        QCOMPARE(tray->SpinEdit8()->value(), 250);
        e.Form->SelectPage(PageAlerts);
        e.Form->XiButton1Click();
        QCOMPARE(e.Prompts.Errors.size(), 1);
        // The unit follows the range, not the word of the caption.
        QCOMPARE(e.Prompts.Errors[0], Q("\"Below\" must be a number from 0 to 49 °C."));
        // The refused OK returns to the tray page, though Alerts was shown.
        QCOMPARE(e.Form->CurrentPage(), int(PageTrayIcon));
        QVERIFY(e.Form->isVisible());
        QVERIFY(e.FilesUnchanged());

        // Red at 70 clears the temperature error. The next error is the percent pair, since the
        // low threshold of 25 puts the lower bound at 26.
        typeInto(tray->SpinEdit1(), "70");
        e.Form->XiButton1Click();
        QCOMPARE(e.Prompts.Errors.size(), 2);
        QCOMPARE(e.Prompts.Errors[1], Q("\"Excellent: Above\" must be a number from 26 to 100 %."));
        typeInto(tray->SpinEdit8(), "80");
        // With 80 every pair agrees, no error is added, and all three typed values are saved.
        e.Form->XiButton1Click();
        QCOMPARE(e.Prompts.Errors.size(), 2);
        QCOMPARE(e.Form->result(), int(QDialog::Accepted));
        const QByteArray saved = ReadAll(e.ConfigPath);
        QVERIFY(saved.contains("\r\nBelowTemp=60\r\n"));
        QVERIFY(saved.contains("\r\nRedThreshold=70\r\n"));
        QVERIFY(saved.contains("\r\nAboveCond=80\r\n"));
    }

    void trayPageThresholds()
    {
        TEditor e("Korvanel-minimal.ini");
        e.Form->SelectPage(PageTrayIcon);
        auto *tray = e.Page<TPageTrayIcon>(PageTrayIcon);
        QCOMPARE(tray->SpinEditLowCondThreshold()->value(), 25);
        // Setting 40 caps the low threshold at 39. A value of 45 stands but is marked as outside
        // its limits. Correcting it to 39 raises the partner's minimum to 40 and updates the
        // caption.
        tray->SpinEdit8()->setValue(40);
        QCOMPARE(tray->SpinEditLowCondThreshold()->LimitMaximum(), 39);
        // A value beyond its partner stands as set, marked, until it is corrected.
        tray->SpinEditLowCondThreshold()->setValue(45);
        QCOMPARE(tray->SpinEditLowCondThreshold()->value(), 45);
        QVERIFY(!tray->SpinEditLowCondThreshold()->WithinLimits());
        tray->SpinEditLowCondThreshold()->setValue(39);
        QCOMPARE(tray->SpinEdit8()->LimitMinimum(), 40);
        QCOMPARE(e.Find<QCheckBox>("TrayIconFlashIconBetw")->text(), Q("Fair: Between 39 % and 40 %"));
        QCOMPARE(e.Find<QCheckBox>("TrayIconFlashIconAbove")->text(), Q("Excellent: Above"));
        // Below at 45 with red at 50 gives red a minimum of 46 and Below a maximum of 49.
        tray->SpinEdit7()->setValue(45);
        QCOMPARE(tray->SpinEdit1()->LimitMinimum(), 46);
        QCOMPARE(tray->SpinEdit7()->LimitMaximum(), 49);
        QCOMPARE(e.Find<QLabel>("BetweenLabel")->text(), Q("Between 45 °C and 50 °C"));
        QCOMPARE(e.Find<QLabel>("BelowUnit")->text(), Q("°C"));

        e.Form->SelectPage(PageAlerts);
        auto *alerts = e.Page<TPageAlerts>(PageAlerts);
        // The matrix captions show the same thresholds as the tray page, with unit.
        const auto caption = [&](int row) { return alerts->Matrix().index(row, 0).data().toString(); };
        QCOMPARE(caption(MatrixRowYellowHealth), Q("Below 40 %"));
        QCOMPARE(caption(MatrixRowRedHealth), Q("Below 39 %"));
        QCOMPARE(caption(MatrixRowYellowTemp), Q("Above 45 °C"));
        QCOMPARE(caption(MatrixRowRedTemp), Q("Above 50 °C"));
        QCOMPARE(alerts->TemperatureIcons().DrawnCount(), 2);
        const QImage before = alerts->Matrix().index(MatrixRowRedTemp, 0).data(Qt::DecorationRole).value<QIcon>()
                                  .pixmap(16, 16).toImage();

        // Fahrenheit: the values follow the unit, and so do the captions, labels and icons.
        e.Form->SelectPage(PagePreferences);
        // In Fahrenheit, 45 and 50 become 113 and 122. Labels, captions and the red icon all
        // change, and BelowTemp is saved in the chosen unit as 113.
        e.Find<QComboBox>("TemperatureUnit")->setCurrentIndex(1);
        QCOMPARE(e.Find<QLabel>("BelowUnit")->text(), Q("°F"));
        QCOMPARE(e.Find<QLabel>("AboveUnit")->text(), Q("°F"));
        QCOMPARE(caption(MatrixRowYellowTemp), Q("Above 113 °F"));
        QCOMPARE(caption(MatrixRowRedTemp), Q("Above 122 °F"));
        QCOMPARE(e.Find<QLabel>("BetweenLabel")->text(), Q("Between 113 °F and 122 °F"));
        const QImage after = alerts->Matrix().index(MatrixRowRedTemp, 0).data(Qt::DecorationRole).value<QIcon>()
                                 .pixmap(16, 16).toImage();
        QVERIFY(!after.isNull());
        QVERIFY(after != before);

        e.Form->XiButton1Click();
        const QByteArray saved = ReadAll(e.ConfigPath);
        QVERIFY(saved.contains("\r\nAboveCond=40\r\n"));
        QVERIFY(saved.contains("\r\nCondThreshold=39\r\n"));
        QVERIFY(saved.contains("\r\nBelowTemp=113\r\n"));
    }

    void trayPageBandColours()
    {
        TEditor e("Korvanel-minimal.ini");
        e.Form->SelectPage(PageTrayIcon);
        auto *tray = e.Page<TPageTrayIcon>(PageTrayIcon);
        // The file names no colours: light green below, light yellow between, light red above.
        const auto sample = [&](int band) { return tray->BandSample(band)->pixmap().toImage(); };
        // With no colours in the file, the defaults are light green, yellow and red. The sample's
        // corner pixel is black.
        QCOMPARE(QColor(sample(0).pixel(1, 1)), QColor(0x80, 0xFF, 0x80));
        QCOMPARE(QColor(sample(1).pixel(1, 1)), QColor(0xFF, 0xFF, 0x80));
        QCOMPARE(QColor(sample(2).pixel(1, 1)), QColor(0xFF, 0x80, 0x80));
        QCOMPARE(QColor(sample(2).pixel(0, 0)), QColor(Qt::black));
        e.Prompts.Color = QColor(0, 0, 255);
        // Blue picked for band 2 is stored as 0xFF0000, blue in the high byte. A cancelled choice
        // leaves BelowFront at 0.
        QTest::mouseClick(e.Find<QPushButton>("XiButton29"), Qt::LeftButton);
        QCOMPARE(e.Form->Config().Number(Q("TrayIcon"), Q("AboveBack")), 0xFF0000);
        QCOMPARE(QColor(sample(2).pixel(1, 1)), QColor(0, 0, 255));
        e.Prompts.Color = std::nullopt;  // cancelled: kept
        QTest::mouseClick(e.Find<QPushButton>("XiButton25"), Qt::LeftButton);
        QCOMPARE(e.Form->Config().Number(Q("TrayIcon"), Q("BelowFront")), 0);
        // The alert matrix's sample of the red threshold takes the new colour.
        e.Form->SelectPage(PageAlerts);
        const QImage icon = e.Page<TPageAlerts>(PageAlerts)->Matrix().index(MatrixRowRedTemp, 0)
                                .data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
        // The red temperature icon's top-left pixel takes the new colour.
        QCOMPARE(QColor(icon.pixel(0, 0)), QColor(0, 0, 255));
    }

    void freeSpaceDialog()
    {
        // Letters pair by position with sizes, so E has -1 and C has 102400. GLOBAL=0 leaves the
        // global box off and the drive list enabled. The default entry shows 10 on a 0 to 100
        // slider with "%".
        TFormHostConfigFreeSpace form(Q("GLOBAL=0,DEFAULT=10,C:=2048M").split(QLatin1Char(',')), Q("EC"),
                                      {-1, 102400});
        QCOMPARE(form.ComboBox1()->count(), 3);
        QCOMPARE(form.ComboBox1()->itemText(1), Q("Logical Drive  C:"));
        QVERIFY(!form.CheckBox1()->isChecked());
        QVERIFY(form.ComboBox1()->isEnabled());
        QCOMPARE(form.TrackBar1()->maximum(), 100);
        QCOMPARE(form.TrackBar1()->value(), 10);
        QCOMPARE(form.Label7()->text(), Q("%"));
        QVERIFY(form.Label2()->text().isEmpty());

        // C:'s "2048M" selects megabytes, and the slider's maximum becomes C:'s size.
        form.ComboBox1()->setCurrentIndex(1);  // C:, 100 GB as the host reported it
        QVERIFY(form.CheckBox2()->isChecked());
        QCOMPARE(form.TrackBar1()->maximum(), 102400);
        QCOMPARE(form.SpinEdit1()->value(), 2048);
        QCOMPARE(form.Label7()->text(), Q("MB"));
        QCOMPARE(form.Label2()->text(), Q("102400 MB"));
        QCOMPARE(form.Label1()->text(), Q("Warning if free space is less than 2048 MB"));

        // E: has no entry, so it shows the default's 10 and no summary. An entry for E: appears
        // only once its value changes, here as "20".
        form.ComboBox1()->setCurrentIndex(2);  // E:, size unknown, no entry of its own
        QCOMPARE(form.TrackBar1()->value(), 10);
        QVERIFY(form.Label1()->text().isEmpty());
        QVERIFY(!NameValue(form.Thresholds().List(), Q("E:")).size());
        form.TrackBar1()->setValue(20);
        QCOMPARE(form.SpinEdit1()->value(), 20);
        QCOMPARE(NameValue(form.Thresholds().List(), Q("E:")), Q("20"));
        // Switching E: to megabytes with an unknown size caps the slider at UnknownSizeMegabytes,
        // and 20 becomes 20480, stored as "20480M".
        TEditor::ClickMark(form.CheckBox2());
        QCOMPARE(form.TrackBar1()->maximum(), UnknownSizeMegabytes);
        QCOMPARE(form.SpinEdit1()->value(), 20480);
        QCOMPARE(form.TrackBar1()->value(), 20480);
        QCOMPARE(NameValue(form.Thresholds().List(), Q("E:")), Q("20480M"));

        // Ticking the global box disables the drive list. The result keeps the existing entries in
        // order, with GLOBAL=1 and E: appended.
        TEditor::ClickMark(form.CheckBox1());
        QVERIFY(!form.ComboBox1()->isEnabled());
        QCOMPARE(form.Result(), Q("GLOBAL=1,DEFAULT=10,C:=2048M,E:=20480M").split(QLatin1Char(',')));
    }

    void freeSpaceFromTheAlertPage()
    {
        THostConfigSnapshot snapshot = ThreeDiskSnapshot();
        snapshot.VolumeLetters = Q("CD");
        snapshot.VolumeTotalSpace = {51200, 204800};
        // Drives C and D with sizes 51200 and 204800 feed the free space dialog that the alert
        // page opens.
        TEditor e("Korvanel-full.ini", snapshot);
        e.Form->SelectPage(PageAlerts);
        QStringList seen;
        // The zero timer fires inside the modal loop started by the button click, before
        // mouseClick returns. It drives the dialog found as the active modal widget, and ok is
        // copied in.
        const auto run = [&](bool ok) {
            QTimer::singleShot(0, [&, ok] {
                auto *form = qobject_cast<TFormHostConfigFreeSpace *>(QApplication::activeModalWidget());
                if (!form)
                    return;
                // "GLOBAL=5" is not exactly 1.
                seen << QString::number(form->CheckBox1()->isChecked());
                // Item 2 is D:, shown with its size.
                form->ComboBox1()->setCurrentIndex(2);
                seen << form->Label2()->text();
                TEditor::ClickMark(form->CheckBox1());
                ok ? form->accept() : form->reject();
            });
            QTest::mouseClick(e.Find<QPushButton>("SetFreeSpaceThreshold"), Qt::LeftButton);
        };
        // A rejected dialog leaves Thresholds as the file had them, so the second run again starts
        // from "GLOBAL=5" and records "0".
        run(false);
        QCOMPARE(e.Form->Config().Thresholds, Q("GLOBAL=5,DEFAULT=15,C:=20").split(QLatin1Char(',')));
        run(true);
        QCOMPARE(seen, QStringList({Q("0"), Q("204800 MB"), Q("0"), Q("204800 MB")}));
        // Only the accepted run's global tick reaches the thresholds and, after OK, the saved
        // line.
        QCOMPARE(e.Form->Config().Thresholds, Q("GLOBAL=1,DEFAULT=15,C:=20").split(QLatin1Char(',')));
        e.Form->XiButton1Click();
        QVERIFY(ReadAll(e.ConfigPath).contains("\r\nThresholds=GLOBAL=1,DEFAULT=15,C:=20\r\n"));
    }

    // Ticking the display box enables the custom box, and that enables the file button. The first
    // pick sets the file. The second is cancelled through a nullopt input and keeps it, in both
    // the label and the configuration.
    void messagePageEnabling()
    {
        TEditor e("Korvanel-minimal.ini");
        e.Form->SelectPage(PageMessages);
        auto *page = e.Page<TPageMessages>(PageMessages);
        QAbstractItemModelTester tester(&page->ReportComponents(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto *display = e.Find<QCheckBox>("EmailDisplay");
        auto *custom = e.Find<QCheckBox>("EmailDisplayCustom");
        QVERIFY(!display->isChecked());
        QVERIFY(!custom->isEnabled());
        TEditor::ClickMark(display);
        QVERIFY(display->isChecked());
        QVERIFY(custom->isEnabled());
        QVERIFY(!e.Find<QPushButton>("SelectCustomFile")->isEnabled());
        TEditor::ClickMark(custom);
        QVERIFY(e.Find<QPushButton>("SelectCustomFile")->isEnabled());
        e.Prompts.Inputs = {Q("D:\\note.txt"), std::nullopt};
        QTest::mouseClick(e.Find<QPushButton>("SelectCustomFile"), Qt::LeftButton);
        QTest::mouseClick(e.Find<QPushButton>("SelectCustomFile"), Qt::LeftButton);  // cancelled: kept
        QCOMPARE(e.Find<QLabel>("CustomFile")->text(), Q("D:\\note.txt"));
        QCOMPARE(e.Form->Config().Text(Q("Email"), Q("CustomFile")), Q("D:\\note.txt"));
        // Row 14 is off when the file does not name it, the rest on.
        QVERIFY(page->ReportComponents().Row(13).Checked);
        QVERIFY(!page->ReportComponents().Row(14).Checked);
        // Row 4's caption joins its two texts with " / ".
        QCOMPARE(page->ReportComponents().Row(4).Caption, Q("ATA Information / SCSI Information"));
    }
};

// Creates the application object the widgets need, then runs every slot of the test class.
QTEST_MAIN(TstFormHostConfig)
#include "tst_form_host_config.moc"
