// The action page of the configuration editor on real agent files: the settings run with
// stand-in action programs, the grids, the registry item dialog and a host with 40 disks.
#include "foundation/lang_text.h"
#include "hostconfig/config_sender.h"
#include "hostconfig/form_add_reg.h"
#include "hostconfig/form_host_config.h"
#include "hostconfig/page_action_projects.h"
#include "support/file_bytes.h"
#include "support/stand_in_program.h"
#include "support/caption_fit.h"
#include "support/temp_data_folder.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyleOptionViewItem>
#include <QAbstractItemDelegate>
#include <QTest>
#include <QTreeWidget>
#include <optional>

using namespace kvl;
using namespace kvl::test;

namespace {

// Builds a QString from a UTF-8 literal.
QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

// KVL_FIXTURES_DIR is a string literal glued to the subfolder at compile time, and the file name
// is appended to that path.
QString Fixture(const char *name)
{
    return QStringLiteral(KVL_FIXTURES_DIR "/agentfiles/") + Q(name);
}

// Records each question and error text. Ask hands out the queued Answers in order and answers No
// once the queue is empty. The text, colour and font dialogs always report a cancel, which
// noProjects relies on.
class TAnsweringPrompts : public IConfigPrompts {
public:
    QList<TPromptAnswer> Answers;
    QStringList Questions, Errors;
    TPromptAnswer Ask(QWidget *, const QString &text, const QString &, bool) override
    {
        Questions << text;
        return Answers.isEmpty() ? TPromptAnswer::No : Answers.takeFirst();
    }
    void ShowError(QWidget *, const QString &text, const QString &) override { Errors << text; }
    bool InputText(QWidget *, const QString &, const QString &, QString &, bool) override { return false; }
    bool ChooseColor(QWidget *, QColor &) override { return false; }
    bool ChooseFont(QWidget *, QFont &) override { return false; }
};

// Every send reports failure; none of these tests sends a configuration.
class TNoSender : public IConfigSender {
public:
    bool SendConfigurationBackToSingleHost(const QString &, int, const QString &, const QString &,
                                           const QString &) override
    {
        return false;
    }
};

// The host has the given number of disks, numbered from 0 and named DiskN, and uses the given path
// as its action program.
THostConfigSnapshot Snapshot(int disks, const QString &actionProgram)
{
    THostConfigSnapshot s;
    s.Host.WindowsVersion = Q("6.1");
    for (int disk = 0; disk < disks; ++disk)
        s.Host.Drives.push_back({disk, Q("Disk%1").arg(disk), Q("S%1").arg(disk), Q("F"), 30, 1000});
    s.HostName = Q("PC1");
    s.ActionProgram = actionProgram;
    return s;
}

// The editor open on copies of the fixture files, its action page shown, with the action
// program (if any) in a folder whose name holds a blank.
struct TActionEditor {
    // Each editor gets its own temporary folder, so the fixture copies and the action program
    // never touch the fixtures themselves.
    TTempDataFolder Data;
    QString ProgramFolder, Program, ActionsPath;
    TAnsweringPrompts Prompts;
    TNoSender Sender;
    TManualClock Clock;
    std::unique_ptr<TFormHostConfig> Form;
    TPageActions *Page = nullptr;

    // Steps, in order: copy the fixtures, build the form on the manual clock, prepare the window,
    // load the main ini and then the actions file, run Prepare2, show the form and open the action
    // page. An empty script writes no program file, which leaves the action program absent.
    explicit TActionEditor(const QByteArray &script = {}, int disks = 3,
                           const QByteArray &actions = ReadBytes(Fixture("KVLActions-full.ini")))
        : ProgramFolder(Data.File(Q("action program"))), Program(ProgramFolder + Q("/KVLAction.exe")),
          ActionsPath(Data.File(Q("KVLActions.ini")))
    {
        QDir().mkpath(ProgramFolder);
        if (!script.isEmpty())
            WriteStandInProgram(Program, script);
        WriteBytes(Data.File(Q("Korvanel.ini")), ReadBytes(Fixture("Korvanel-full.ini")));
        WriteBytes(ActionsPath, actions);
        Form = std::make_unique<TFormHostConfig>(Snapshot(disks, Program), Sender, &Prompts, nullptr, Clock);
        Form->PrepareConfigWin();
        // A load failure only warns here; the checks of the test then fail.
        if (!Form->LoadINI(Data.File(Q("Korvanel.ini"))).IsOk() || !Form->LoadKVLActions(ActionsPath).IsOk())
            qWarning("the fixture files did not load");
        Form->Prepare2();
        Form->show();
        Form->SelectPage(PageActions);
        // Page stays null if the page at PageActions is not a TPageActions.
        Page = dynamic_cast<TPageActions *>(Form->Page(PageActions));
    }
    // The temporary actions file beside the program, which the script edits. Every run must have
    // removed it by the time it ends.
    QString TempFile() const { return ProgramFolder + Q("/KVLActions.tmp"); }
    QDialogButtonBox *OkCancel() const { return Form->findChild<QDialogButtonBox *>(); }
    // Shows the folder-copy project and clicks its Settings button.
    void ClickSettings()
    {
        // Project index 1 is "Copy docs", as the logged /CONFIG argument shows. The flag is
        // cleared so the test sees only what the run sets.
        Page->ProjectSelector()->setCurrentIndex(1);
        Page->Editor().ProjectsModified = false;
        QTest::mouseClick(Page->SettingsButton(0), Qt::LeftButton);
    }
    // Column 1 of the first transfer folder. It is empty when the shown project has no folders.
    QString FirstTarget() const
    {
        const QTreeWidgetItem *item = Page->TransferFolders()->topLevelItem(0);
        return item ? item->text(1) : QString();
    }
};

// The stand-in edits the temporary file beside itself, logs its arguments and exits.
QByteArray Script(const char *edit, int exitCode)
{
    // The shell script writes each of its arguments on its own line into args.log beside itself,
    // runs the edit and exits with the given code.
    return QByteArray("#!/bin/sh\ndir=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$dir/args.log\"\n") + edit
           + "\nexit " + QByteArray::number(exitCode) + "\n";
}
// Swaps the mirror folder in the temporary file for E:\New. The backslashes are escaped once for C
// and once for sed.
const char kEdit[] = "sed -i 's/D:\\\\Mirror\\\\Docs/E:\\\\New/' \"$dir/KVLActions.tmp\"";

} // namespace

class TstActionPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // German is set before any editor is built; settingsRun expects the matching /LANG=DE
    // argument.
    void initTestCase() { SetUILanguageCode(Q("DE")); }

    // Only an edit followed by exit code 0 is taken. A non-zero exit, a missing temporary file, or
    // a program that cannot start all leave the project as it was.
    void settingsRun_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("taken");
        QTest::newRow("edits, exit 0") << Script(kEdit, 0) << true;
        QTest::newRow("edits, exit 3") << Script(kEdit, 3) << false;
        QTest::newRow("exit 0 without the file") << Script("rm -f \"$dir/KVLActions.tmp\"", 0) << false;
        QTest::newRow("cannot start") << QByteArray("#!/nonexistent/interpreter\n") << false;
    }
    // A program file exists in every row, so the Settings tooltip stays empty. Project 0 has no
    // folder, which is why FirstTarget starts empty.
    void settingsRun()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, taken);
        TActionEditor e(script);
        QVERIFY(e.Page->SettingsButton(0)->toolTip().isEmpty());
        QCOMPARE(e.FirstTarget(), QString());
        e.Page->ProjectSelector()->setCurrentIndex(1);
        QCOMPARE(e.FirstTarget(), Q("D:\\Mirror\\Docs"));
        // The spy is connected before the click, so a quick Finished is not missed.
        QSignalSpy finished(&e.Page->Runner(), &TProgramRunner::Finished);
        e.ClickSettings();
        QVERIFY(e.Page->Runner().Running());
        // While the program works, the page and OK / Cancel wait.
        QVERIFY(!e.Page->Tabs()->isEnabled());
        QVERIFY(!e.OkCancel()->isEnabled());
        QVERIFY(finished.wait(10000));
        QVERIFY(e.Page->Tabs()->isEnabled());
        QVERIFY(e.OkCancel()->isEnabled());
        // In all four rows the temporary file is gone afterwards. The project count and the
        // actions file name show that the run never swaps in another file.
        QVERIFY(!QFile::exists(e.TempFile()));
        QCOMPARE(e.Page->Editor().ProjectsModified, taken);
        QCOMPARE(e.FirstTarget(), taken ? Q("E:\\New") : Q("D:\\Mirror\\Docs"));
        QCOMPARE(e.Form->Actions().ProjectList.size(), 12);
        QCOMPARE(e.Form->Actions().ActionsFileName, e.ActionsPath);
        // Only the shell scripts can write args.log.
        if (script.startsWith("#!/bin/sh"))
            QCOMPARE(ReadFileLines(e.ProgramFolder + Q("/args.log")),
                     (QStringList{Q("/ENTCFG"), Q("/NOFILES"), Q("/LANG=DE"), Q("/CONFIG=Copy docs")}));
    }

    // Without a script no program file exists. The button carries the missing-program text as its
    // tooltip, and a click shows that text as an error instead of starting a run.
    void absentProgramBehavesAsNotStarted()
    {
        TActionEditor e;
        QCOMPARE(e.Page->SettingsButton(2)->toolTip(), Q(kActionProgramMissing));
        e.ClickSettings();
        QCOMPARE(e.Prompts.Errors, QStringList{Q(kActionProgramMissing)});
        QVERIFY(!e.Page->Runner().Running());
        QVERIFY(!e.Page->Editor().ProjectsModified);
        QCOMPARE(e.FirstTarget(), Q("D:\\Mirror\\Docs"));
    }

    // exec makes the sleep the process itself. Destroying the form must end the run well within
    // its 30 s and remove the temporary file. processEvents then delivers the deferred deletions.
    void dialogClosedDuringTheRun()
    {
        auto e = std::make_unique<TActionEditor>(Script("exec sleep 30", 0));
        e->ClickSettings();
        QVERIFY(e->Page->Runner().Running());
        e->Form->reject();
        QElapsedTimer timer;
        timer.start();
        e->Form.reset();
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(!QFile::exists(e->TempFile()));
        QCoreApplication::processEvents();
    }

    // Friday holds three entries plus the new-entry row, which makes four rows. The model tester
    // checks every model signal and index during the test.
    void scheduleGridRows()
    {
        TActionEditor e;
        e.Page->Tabs()->setCurrentIndex(TPageActions::TabSchedule);
        e.Page->DaySelector()->setCurrentIndex(4);  // Friday: Wake, Test after 1, Mail after 2
        TScheduleGridModel &model = e.Page->ScheduleModel();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 4);
        // The captions above the columns show whole, each as wide as its column.
        QApplication::processEvents();
        QList<QLabel *> captions;
        TScheduleGridView *grid = e.Page->ScheduleView();
        // The caption text of each column, looked up by its language text number.
        const int texts[TScheduleGridModel::ColumnCount] = {100522, 100512, 100516, 100517, 100518, 100519, 100531};
        for (QLabel *label : grid->parentWidget()->findChildren<QLabel *>())
            for (int column = 0; column < TScheduleGridModel::ColumnCount; ++column)
                if (label->text() == LangText(texts[column])) {
                    captions << label;
                    QCOMPARE(label->width(), grid->columnWidth(column));
                }
        // Each column's caption was found once, and CutCaptions lists any caption shown only in
        // part.
        QCOMPARE(captions.size(), int(TScheduleGridModel::ColumnCount));
        QVERIFY2(test::CutCaptions(captions).isEmpty(), qPrintable(test::CutCaptions(captions).join(Q("|"))));
        // Row 1 starts after an entry, so its time cell is blank.
        QCOMPARE(model.index(1, TScheduleGridModel::ColTime).data().toString(), QString());
        QCOMPARE(model.index(0, TScheduleGridModel::ColTime).data().toString(), Q("06:00"));
        // A click on the new-entry row adds a row; one on a delete icon asks.
        TScheduleGridView *view = e.Page->ScheduleView();
        // Row 3 is the new-entry row; a click on it inserts a row and marks the projects modified.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model.index(3, 1)).center());
        QCOMPARE(model.rowCount(), 5);
        QVERIFY(e.Page->Editor().ProjectsModified);
        e.Prompts.Answers = {TPromptAnswer::Yes};
        // Column 0 holds the delete icon. The queued Yes answers the one question, and the row
        // goes.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model.index(0, 0)).center());
        QCOMPARE(e.Prompts.Questions.size(), 1);
        QCOMPARE(model.rowCount(), 4);
        // Test followed Wake, which is gone: its reference is left; Mail follows Test.
        QVERIFY(model.setData(model.index(2, TScheduleGridModel::ColProject), Q("Backup run"), Qt::EditRole));
        e.Page->DaySelector()->setCurrentIndex(0);
        QCOMPARE(e.Form->Actions().ScheduleLists[4],
                 (QStringList{Q("Test,101,00:00,0,0,1"), Q("Mail,101,00:00,0,0,0"), Q("Backup run,0,00:00,0,0,1")}));
    }

    // The last entry of a day or a panic list deleted: the list stays empty, also in the file.
    void deletingTheOnlyEntrySticks()
    {
        // Two Yes answers: one for each deletion question.
        TActionEditor e;
        e.Prompts.Answers = {TPromptAnswer::Yes, TPromptAnswer::Yes};
        const auto deleteFirstRow = [](TScheduleGridView *view) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->Model().index(0, 0)).center());
        };
        e.Page->Tabs()->setCurrentIndex(TPageActions::TabSchedule);
        // Switching days stores Thursday's now empty list and reads it back.
        e.Page->DaySelector()->setCurrentIndex(3);  // Thursday: "Zip it" alone
        deleteFirstRow(e.Page->ScheduleView());
        e.Page->DaySelector()->setCurrentIndex(0);
        e.Page->DaySelector()->setCurrentIndex(3);
        QCOMPARE(e.Page->ScheduleModel().rowCount(), 1);  // the new-entry row only
        e.Page->Tabs()->setCurrentIndex(TPageActions::TabPanic);
        e.Page->PanicSelector()->setCurrentIndex(0);  // "Backup run" alone
        deleteFirstRow(e.Page->PanicView());
        e.Page->PanicSelector()->setCurrentIndex(1);
        e.Page->PanicSelector()->setCurrentIndex(0);
        QCOMPARE(e.Page->PanicModel().rowCount(), 1);
        QCOMPARE(e.Prompts.Questions.size(), 2);
        // After the save, lists left empty are still written to the file, as keys with nothing
        // after the '='.
        e.Page->XiButton17Click();
        const QByteArray saved = ReadBytes(e.ActionsPath);
        QVERIFY(saved.contains("\r\nD4=\r\n"));
        QVERIFY(saved.contains("\r\nT0=\r\n"));
    }

    // Typed into the time cell's editor as a user does; zeros are digits like any other.
    void scheduleTimeTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("07:30") << Q("0730") << Q("07:30");
        QTest::newRow("20:05") << Q("2005") << Q("20:05");
        QTest::newRow("00:00") << Q("0000") << Q("00:00");
        QTest::newRow("13:45") << Q("1345") << Q("13:45");
    }
    void scheduleTimeTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        TActionEditor e;
        e.Page->Tabs()->setCurrentIndex(TPageActions::TabSchedule);
        e.Page->DaySelector()->setCurrentIndex(0);  // Monday: "Backup run" at 22:00
        TScheduleGridView *view = e.Page->ScheduleView();
        const QModelIndex time = e.Page->ScheduleModel().index(0, TScheduleGridModel::ColTime);
        // A single click on the time cell opens its line editor inside the viewport.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(time).center());
        auto *editor = view->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Home);
        QTest::keyClicks(editor, typed);
        QTest::keyClick(editor, Qt::Key_Return);  // the view commits in its next event round
        QTRY_COMPARE(time.data().toString(), stored);
        // The day switch stores Monday. Only the time field of its first line changes.
        e.Page->DaySelector()->setCurrentIndex(1);
        QCOMPARE(e.Form->Actions().ScheduleLists[0].first(), Q("Backup run,0,") + stored + Q(",1,0,1"));
    }

    // Projects merely looked at are saved as the agent wrote them; a changed one keeps
    // the values its controls cannot show.
    void projectLinesKeptUnlessChanged()
    {
        const QByteArray burn = "P1=Burn=2,,SOURCE=C:\\Out,DRIVE=E:,SPEED=20,MEDIA=dvd,BURNPROOF=1,PARAM=,SILENT=0,"
                                "VERIFY=0,ALERTONERROR=0";
        const QByteArray test = "P2=Test=10,,\"DISKS=0,7\",TESTALL=0,TESTTYPE=1,REPORT=1,HIDE=0";
        const QByteArray off = "P3=Off=7,,TARGET=PC2,ACTION=9";
        // An empty script: no program is needed here. The actions file holds just these three
        // projects.
        TActionEditor e({}, 3, "[Projects]\r\n" + burn + "\r\n" + test + "\r\n" + off + "\r\n");
        for (const int project : {1, 2, 0, 2, 1})
            e.Page->ProjectSelector()->setCurrentIndex(project);
        e.Page->XiButton17Click();
        QByteArray saved = ReadBytes(e.ActionsPath);
        for (const QByteArray &line : {burn, test, off})
            QVERIFY2(saved.contains(line + "\r\n"), line.constData());

        e.Page->ProjectSelector()->setCurrentIndex(0);
        auto *comment = e.Form->findChild<QLineEdit *>(Q("Edit12"));
        comment->setFocus();
        QTest::keyClicks(comment, Q("new"));
        e.Page->ProjectSelector()->setCurrentIndex(1);
        // Disk 1 is inserted into "0,7". Disk 7, which this host lacks, stays in the list.
        QVERIFY(e.Page->SelfTestDisks().Toggle(1));  // disk 1 of the host's 0, 1 and 2
        e.Page->ProjectSelector()->setCurrentIndex(2);
        e.Page->XiButton17Click();
        saved = ReadBytes(e.ActionsPath);
        QVERIFY(saved.contains(QByteArray(burn).replace("2,,", "2,new,") + "\r\n"));
        QVERIFY(saved.contains(QByteArray(test).replace("0,7", "0,1,7") + "\r\n"));
        QVERIFY(saved.contains(off + "\r\n"));
    }

    // A peer-transfer project has no page of its own: while it is selected (on opening, or
    // chosen later) the pages are closed and empty, so nothing typed lands in the project
    // shown before; both lines are saved as they were.
    void peerProjectClosesThePages_data()
    {
        QTest::addColumn<bool>("peerFirst");
        QTest::newRow("selected later") << false;
        QTest::newRow("first on opening") << true;
    }
    // The run project's "note" must survive text typed while the peer project is shown.
    void peerProjectClosesThePages()
    {
        QFETCH(bool, peerFirst);
        const QByteArray run = "=Run=0,note,CMD=a.exe,0,ALERTONERROR=0";
        const QByteArray peer = "=Peer=11,,FOLDERS=1,SRCFILES=,SRCFOLDERS=C:\\Share,P2PSERVER=peer.test,P2PPORT=7000";
        const QByteArray lines = peerFirst ? "P1" + peer + "\r\nP2" + run : "P1" + run + "\r\nP2" + peer;
        TActionEditor e({}, 3, "[Projects]\r\n" + lines + "\r\n");
        const int peerIndex = peerFirst ? 0 : 1;
        auto *comment = e.Form->findChild<QLineEdit *>(Q("Edit12"));
        auto *command = e.Form->findChild<QLineEdit *>(Q("Edit11"));
        if (!peerFirst) {
            QCOMPARE(comment->text(), Q("note"));
            e.Page->ProjectSelector()->setCurrentIndex(peerIndex);
        }
        QCOMPARE(e.Page->ProjectSelector()->currentText(), Q("Peer"));
        QVERIFY(!e.Page->TypeSelector()->isEnabled());
        // With the peer project selected, no type is chosen (-1) and the type selector is
        // disabled.
        QCOMPARE(e.Page->TypeSelector()->currentIndex(), -1);
        QVERIFY(!e.Page->ParameterPages()->isEnabled());
        // The explanation shows whole, wrapped at the width of the pages.
        auto *why = e.Form->findChild<QLabel *>(Q("ForeignProjectText"));
        QVERIFY(why && why->isVisible());
        QCOMPARE(why->text(), Q("This type of project cannot be edited here"));
        // QTRY waits for the layout to settle. The label must be at least one word wide, and its
        // wrapped text must fit its height.
        QTRY_VERIFY(why->fontMetrics().horizontalAdvance(Q("cannot")) <= why->contentsRect().width());
        QTRY_VERIFY(why->fontMetrics().boundingRect(why->contentsRect(), Qt::TextWordWrap, why->text()).height()
                    <= why->contentsRect().height());
        QVERIFY(!comment->isEnabled());
        QCOMPARE(comment->text(), QString());
        // Typing into the disabled edits reaches neither project.
        QTest::keyClicks(comment, Q("typed"));
        QTest::keyClicks(command, Q("typed"));

        // 1 - peerIndex is the run project; its type, comment and command come back as they were
        // loaded.
        e.Page->ProjectSelector()->setCurrentIndex(1 - peerIndex);
        QVERIFY(e.Page->TypeSelector()->isEnabled());
        QVERIFY(e.Page->ParameterPages()->isEnabled());
        QCOMPARE(e.Page->TypeSelector()->currentIndex(), 0);
        QCOMPARE(comment->text(), Q("note"));
        QCOMPARE(command->text(), Q("a.exe"));
        e.Page->XiButton17Click();
        const QByteArray saved = ReadBytes(e.ActionsPath);
        QVERIFY2(saved.contains(run + "\r\n") && saved.contains(peer + "\r\n"), saved.constData());
    }

    // The clock is set after construction, before the schedule tab reads it.
    void suspendBoxOnTuesday()
    {
        TActionEditor e;
        e.Clock.SetNow(QDateTime(QDate(2026, 1, 13), QTime(9, 0)));  // a Tuesday
        e.Page->Tabs()->setCurrentIndex(TPageActions::TabSchedule);
        e.Page->DaySelector()->setCurrentIndex(1);
        QVERIFY(!e.Page->SuspendBox()->isChecked());
        const QStringList before = e.Form->Actions().SuspendDays;
        // Day index 1 is Tuesday, so the click adds next Tuesday's serial, 46042. It changes
        // SuspendDays without marking the projects modified.
        e.Page->SuspendBox()->click();
        QVERIFY(e.Form->Actions().SuspendDays.contains(Q("46042")));
        QVERIFY(!e.Page->Editor().ProjectsModified);
        // Switching away and back reads the box again from SuspendDays.
        e.Page->DaySelector()->setCurrentIndex(2);
        e.Page->DaySelector()->setCurrentIndex(1);
        QVERIFY(e.Page->SuspendBox()->isChecked());
        // A second click removes the serial again, restoring the list as before.
        e.Page->SuspendBox()->click();
        QCOMPARE(e.Form->Actions().SuspendDays, before);
    }

    // Project index 5 is the registry project with two items.
    void registryItemDialog()
    {
        TActionEditor e;
        e.Page->ProjectSelector()->setCurrentIndex(5);  // Reg
        QCOMPARE(e.Page->RegistryItems()->topLevelItemCount(), 2);
        // The root names show whole.
        for (int i = 0; i < 2; ++i) {
            QTreeWidget *list = e.Page->RegistryItems();
            const QString root = list->topLevelItem(i)->text(0);
            QVERIFY(root.startsWith(Q("HKEY_")));
            QVERIFY2(list->columnWidth(0) >= list->fontMetrics().horizontalAdvance(root), qPrintable(root));
            // With the margins the view puts around a cell's text and the indent of its first column.
            QStyleOptionViewItem option;
            option.initFrom(list->viewport());
            const int cell = list->itemDelegate()->sizeHint(option, list->model()->index(i, 0)).width();
            const int indent = list->rootIsDecorated() ? list->indentation() : 0;
            // The cell's size hint is taken from the delegate, plus the indent when roots are
            // decorated, so the column fits the whole root name.
            QVERIFY2(list->columnWidth(0) >= cell + indent, qPrintable(root));
        }
        QStringList seen;
        // Replaces the dialog's own run. It records the root and path shown, and checks that a
        // blank key is refused with an error while the dialog stays open. It then picks root index
        // 3 and a key, and reports whether the dialog accepted.
        e.Page->RunRegistryDialog = [&](TFormAddReg &dialog) {
            seen << dialog.Root() + Q("*") + dialog.Path();
            dialog.EditRegKey()->setText(Q("   "));
            dialog.accept();  // refused: the dialog stays open
            if (dialog.result() == QDialog::Accepted)
                return false;
            dialog.ComboBoxRN()->setCurrentIndex(3);
            dialog.EditRegKey()->setText(Q("S-1\\Soft"));
            dialog.accept();
            return dialog.result() == QDialog::Accepted;
        };
        e.Page->AddRegistryItem();
        e.Page->RegistryItems()->setCurrentItem(e.Page->RegistryItems()->topLevelItem(1));
        e.Page->EditRegistryItem();
        // Add opens on HKEY_LOCAL_MACHINE with no path, and Edit on item 1's values. Each of the
        // two runs gave one error.
        QCOMPARE(seen, (QStringList{Q("HKEY_LOCAL_MACHINE*"), Q("HKEY_CURRENT_USER*Software\\Café")}));
        QCOMPARE(e.Prompts.Errors.size(), 2);
        QCOMPARE(e.Page->RegistryItems()->topLevelItemCount(), 3);
        e.Page->RegistryItems()->setCurrentItem(e.Page->RegistryItems()->topLevelItem(0));
        e.Page->RemoveRegistryItem();
        e.Page->XiButton17Click();
        // Both the added and the edited item now read HKEY_USERS*S-1\Soft. After item 0 is
        // removed, the two are written as REG0 and REG1.
        QVERIFY(ReadBytes(e.ActionsPath).contains("P6=Reg=5,,TARGET=D:\\reg.reg,REG0=HKEY_USERS*S-1\\Soft,"
                                                  "REG1=HKEY_USERS*S-1\\Soft\r\n"));
    }

    // With No, the original comment is kept; it is quoted because it holds a comma. With a Yes to
    // the chain question, the dialog stays open on the chain.
    void okWithUnsavedProjectChanges_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("chainBroken");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QByteArray>("comment");
        QTest::newRow("yes") << Q("yes") << false << true << QByteArray("P1=Backup run=0,edited,");
        QTest::newRow("no") << Q("no") << false << true << QByteArray("P1=Backup run=0,\"Nightly, full\",");
        QTest::newRow("yes, look at the chain") << Q("yes") << true << false << QByteArray();
    }
    void okWithUnsavedProjectChanges()
    {
        QFETCH(QString, answer);
        QFETCH(bool, chainBroken);
        QFETCH(bool, accepted);
        QFETCH(QByteArray, comment);
        TActionEditor e;
        auto *edit = e.Form->findChild<QLineEdit *>(Q("Edit12"));
        edit->setFocus();
        edit->selectAll();
        // selectAll makes the typed text replace the whole comment.
        QTest::keyClicks(edit, Q("edited"));
        QVERIFY(e.Page->Editor().ProjectsModified);
        if (chainBroken) {  // Monday's first entry off: the second starts after it
            TScheduleGridModel &monday = e.Page->ScheduleModel();
            // Unchecking Monday's first entry leaves the second starting after a disabled entry.
            QVERIFY(monday.setData(monday.index(0, TScheduleGridModel::ColEnabled), Qt::Unchecked, Qt::CheckStateRole));
        }
        // The question, then (Yes) the chain and the 7-Zip path.
        e.Prompts.Answers = {answer == Q("yes") ? TPromptAnswer::Yes : TPromptAnswer::No,
                             chainBroken ? TPromptAnswer::Yes : TPromptAnswer::No, TPromptAnswer::No};
        // XiButton1Click is the OK path. It asks the questions in the queued order.
        e.Form->XiButton1Click();
        QCOMPARE(e.Form->result() == QDialog::Accepted, accepted);
        if (accepted) {
            QVERIFY(ReadBytes(e.ActionsPath).contains(comment));
        } else {
            // When it refuses, the editor shows the action page, the schedule tab and Monday.
            QCOMPARE(e.Form->CurrentPage(), int(PageActions));
            QCOMPARE(e.Page->Tabs()->currentIndex(), int(TPageActions::TabSchedule));
            QCOMPARE(e.Page->DaySelector()->currentIndex(), 0);
        }
    }

    // An empty Projects section leaves the selector empty and both the type selector and the
    // command field disabled.
    void noProjects()
    {
        TActionEditor e({}, 3, "[Projects]\r\n");
        QCOMPARE(e.Page->ProjectSelector()->count(), 0);
        QVERIFY(!e.Page->TypeSelector()->isEnabled());
        QCOMPARE(e.Page->TypeSelector()->currentIndex(), 0);
        QVERIFY(!e.Form->findChild<QLineEdit *>(Q("Edit11"))->isEnabled());
        e.Prompts.Answers.clear();
        // New: the input box is cancelled by these prompts, so the editor adds directly.
        QVERIFY(e.Page->Editor().NewProject(Q("First")).IsOk());
        // Leaving the action page and returning refreshes it to show the new project.
        e.Form->SelectPage(PageHardDisks);
        e.Form->SelectPage(PageActions);
        QCOMPARE(e.Page->ProjectSelector()->count(), 1);
        QVERIFY(e.Page->TypeSelector()->isEnabled());
        QVERIFY(e.Form->findChild<QLineEdit *>(Q("Edit11"))->isEnabled());
    }

    // With 40 disks, the panic selector holds PanicListCount items, and only disk numbers 0 to 31
    // are offered for self-test.
    void fortyDiskHost()
    {
        TActionEditor e({}, 40);
        QCOMPARE(e.Page->PanicSelector()->count(), PanicListCount);
        QCOMPARE(e.Page->SelfTestDisks().Count(), 32);  // disk numbers 0 to 31
        e.Page->Tabs()->setCurrentIndex(TPageActions::TabPanic);
        e.Page->PanicSelector()->setCurrentIndex(31);
        // Panic list 31 holds Mail only.
        QCOMPARE(e.Page->PanicModel().rowCount(), 2);  // Mail, then the new-entry row
        TScheduleGridView *view = e.Page->PanicView();
        const QRect newEntry = view->visualRect(e.Page->PanicModel().index(1, 0));
        const QImage image = view->viewport()->grab().toImage();
        // The new-entry row is painted with this light grey near its right edge.
        QCOMPARE(QColor(image.pixel(newEntry.right() - 2, newEntry.center().y())), QColor(245, 245, 245));
    }
};

// QTEST_MAIN creates the QApplication that the widgets need and runs every private slot in order.
QTEST_MAIN(TstActionPage)
#include "tst_action_page.moc"
