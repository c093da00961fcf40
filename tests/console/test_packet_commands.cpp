// The drive list's commands to agents, headless: selected drives of simulated agents on
// loopback, the boxes answered by a recording stand-in, and what the agents received; the
// acoustic level dialog as those commands open it.
#include "console/packet_commands.h"
#include "console/packet_prompt_boxes.h"
#include "console/small_dialogs.h"
#include "hostconfig/form_host_config.h"

#include "core/jobs/packet_run_world.h"
#include "core/model/host_ini.h"
#include "core/model/qt_print.h"
#include "core/server/window_state.h"
#include "foundation/lang_text.h"
#include "foundation/scramble.h"
#include "support/agent_sim_process.h"
#include "support/file_bytes.h"
#include "support/modal_answer.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace kvl;
using namespace kvl::test;

namespace {

// The simulated agents all listen on this address, each on its own port taken from s_sim->Ports.
const QString kLoopback = QStringLiteral("127.0.0.1");
// Agents are indexed 0 to 6, and SetUp gives each one a host and one drive, so m_drives[i] always
// belongs to agent i.
constexpr int kAgents = 7;
constexpr int kEmptyAgent = 5; // answers every fetch with ":EOD:" alone
// Started with the "down" fault. The project log test expects the viewer to get no file and the
// host's event log to gain an entry.
constexpr int kDownAgent = 6;

// Stands in for the prompt boxes. Each call appends one line of the form "kind title | text" to
// Calls and returns whatever answer field the test has set, so the tests can compare Calls with
// exact strings.
class TRecordingPrompts : public IPacketPrompts {
public:
    bool AskYesNo(const QString &title, const QString &text) override
    {
        Calls << "yesno " + title + " | " + text;
        return YesNo;
    }
    // Answers with SendBack, which is Yes unless a test sets it. ShortConfigurationReply sets No,
    // so nothing goes back after the edit.
    TAnswer AskYesNoCancel(const QString &title, const QString &text) override
    {
        Calls << "yesnocancel " + title + " | " + text;
        return SendBack;
    }
    // Input is empty by default, which the message test uses as a cancelled input box.
    std::optional<QString> InputText(const QString &title, const QString &prompt, const QString &value) override
    {
        Calls << "input " + title + " | " + prompt + " | " + value;
        return Input;
    }
    void ShowError(const QString &title, const QString &text) override { Calls << "error " + title + " | " + text; }
    // Level is empty by default. The acoustic test sets 200 before clicking.
    std::optional<int> AskAcousticLevel(int current, int recommended) override
    {
        Calls << QStringLiteral("acoustic %1 %2").arg(current).arg(recommended);
        return Level;
    }
    // The config file is read at the moment the editor would open, so EditedConfig holds what the
    // fetch wrote. WhileEditing then runs, as if the user acted in the main window. The commands
    // get back EditorResult, which is 1 unless a test changes it.
    int OpenConfigEditor(const QList<PDriveRecord> &hostDrives, const THostExchangeFiles &files) override
    {
        Calls << QStringLiteral("editor %1 drives").arg(hostDrives.size());
        EditedConfig = ReadBytes(files.ConfigFile);
        if (WhileEditing)
            WhileEditing();
        return EditorResult;
    }
    void ViewProjectLog(const QString &title, const QString &file) override
    {
        Calls << "viewer " + title;
        ViewedLog = file.isEmpty() ? QByteArray("<none>") : ReadBytes(file);
    }

    QStringList Calls;
    bool YesNo = true;
    TAnswer SendBack = Yes;
    std::optional<QString> Input;
    std::optional<int> Level;
    int EditorResult = 1;
    QByteArray EditedConfig;
    QByteArray ViewedLog;
    // What the user does in the main window while the editor is open.
    std::function<void()> WhileEditing;
};

// One simulator process serves the whole suite. Each test gets a fresh world, window state,
// prompts and commands object, built in SetUp.
class PacketCommandsTest : public ::testing::Test {
protected:
    // Each fault is passed as the pair "--fault" "index=kind", marking the empty and the down
    // agent.
    static void SetUpTestSuite()
    {
        s_sim = std::make_unique<TAgentSimProcess>();
        ASSERT_TRUE(s_sim->Start(kAgents, {"--fault", QStringLiteral("%1=empty").arg(kEmptyAgent), "--fault",
                                           QStringLiteral("%1=down").arg(kDownAgent)}));
    }
    static void TearDownTestSuite() { s_sim.reset(); }

    // Each agent's config and actions are reset, and Received(i) is called with its result
    // dropped. Received hands back only packets not collected before, so this keeps earlier tests'
    // packets out of this test's checks.
    void SetUp() override
    {
        for (int i = 0; i < kAgents; ++i) {
            Set(i, {{"config", kConfig}, {"actions", kActions}});
            Received(i);
            // Hosts are named "Desk i". RestoreArchivedHosts expects that name in the host line it
            // gets back.
            m_drives.append(AddDrive(W.AddHost(kLoopback, Port(i), QStringLiteral("Desk %1").arg(i)), 0));
        }
        // The selection is a callback that reads m_selected each time it is called, so a test can
        // change the selection between clicks and while the editor is open.
        m_commands = std::make_unique<TPacketCommands>(*W.Run, W.Model, m_state, "windows-1252",
                                                       [this] { return m_selected; }, m_prompts);
        // Both signals are logged as "started text" and "ended reply", and connected with the run
        // as context object. Events from every run of a test pile up in m_events_.
        QObject::connect(m_commands.get(), &TPacketCommands::RunStarted, W.Run.get(),
                         [this](const QString &text) { m_events_ << "started " + text; });
        QObject::connect(m_commands.get(), &TPacketCommands::RunEnded, W.Run.get(),
                         [this](const QString &reply) { m_events_ << "ended " + reply; });
    }

    static int Port(int agent) { return s_sim->Ports[agent]; }
    static void Set(int agent, const QJsonObject &fields) { ASSERT_TRUE(s_sim->Set(agent, fields)); }
    static QByteArrayList Received(int agent) { return s_sim->Received(agent); }

    // Each drive starts at acoustic level 128 with 254 recommended, which the acoustic test
    // expects to see as "acoustic 128 254". Append returns the position that At then reads.
    PDriveRecord AddDrive(PHostData host, int disk)
    {
        auto drive = std::make_unique<TDriveRecord>();
        drive->Host = host;
        drive->DiskNumber = disk;
        drive->AcousticLevel = 128;
        drive->RecommendedAcousticLevel = 254;
        return W.Model.DriveList.At(W.Model.DriveList.Append(host->HostKey, std::move(drive)));
    }

    void WaitFor(const std::function<bool()> &done) { ASSERT_TRUE(W.WaitFor(done)); }
    // A run counts as ended when the last event is an "ended" one. Tests with several runs wait
    // for an event count instead, since an earlier "ended" may be the last event for a moment.
    void WaitForRunEnd()
    {
        WaitFor([this] { return !m_events_.isEmpty() && m_events_.last().startsWith("ended"); });
    }

    // Built with fromLatin1, so each byte becomes one character and toLatin1 gives the same bytes
    // back. The bytes above 0x7F check that the fetch and the send-back carry them unchanged,
    // which the byte comparisons with the received packets rely on.
    static inline const QString kConfig =
        QString::fromLatin1("[KVL]\r\nDisplay=No\r\n[Email]\r\nSubject=\xE9t\xE9 \x80\r\nTo=a@b\r\n");
    static inline const QString kActions = QStringLiteral("[Projects]\r\nCount=0\r\n");
    static inline std::unique_ptr<TAgentSimProcess> s_sim;

    TPacketRunWorld W;
    TWindowState m_state;
    TRecordingPrompts m_prompts;
    std::unique_ptr<TPacketCommands> m_commands;
    QList<PDriveRecord> m_drives;
    QList<PDriveRecord> m_selected;
    QStringList m_events_;
};

// The selection holds drive 0 twice plus disk 10 of the same host. Host 0 gets one packet holding
// one line per distinct disk, with the disk number as two hex digits: 10 becomes "0A", giving
// "CMDISKTEST0A02". Host 1 gets its own packet, and agent 2, not selected, gets nothing.
TEST_F(PacketCommandsTest, SelfTestOnEveryHostOfTheSelection)
{
    m_selected = {m_drives[0], AddDrive(m_drives[0]->Host, 10), m_drives[1], m_drives[0]};
    m_commands->StartExtendedSelfTest1Click();
    WaitForRunEnd();
    EXPECT_EQ(m_events_, (QStringList{"started " + LangText(200036), "ended "}));
    EXPECT_EQ(Received(0), QByteArrayList{"CMDISKTEST0002\r\nCMDISKTEST0A02\r\n"});
    EXPECT_EQ(Received(1), QByteArrayList{"CMDISKTEST0002\r\n"});
    EXPECT_TRUE(Received(2).isEmpty());
}

// Of the three commands given with an empty selection, the prompts record exactly one error box,
// and no run starts.
TEST_F(PacketCommandsTest, NothingSelected)
{
    m_commands->clearalerts1Click();
    m_commands->Configure1Click();
    m_commands->AcousticManagement1Click();
    EXPECT_EQ(m_prompts.Calls, QStringList{"error " + LangText(1) + " | " + LangText(200037)});
    EXPECT_TRUE(m_events_.isEmpty());
}

// After a message is sent, the second click offers the same text as the input's value. Cancelling
// that input leaves LastUserMessageSentToClient at the text sent earlier.
TEST_F(PacketCommandsTest, MessageIsOfferedAgain)
{
    m_selected = {m_drives[2]};
    m_prompts.Input = QStringLiteral("Backup at noon");
    m_commands->sendmessage1Click();
    WaitForRunEnd();
    EXPECT_EQ(Received(2), QByteArrayList{"CMMSG Backup at noon\r\n"});
    m_prompts.Input.reset();
    m_commands->sendmessage1Click();
    EXPECT_EQ(m_prompts.Calls.last(), LangText(643).prepend("input ") + " | " + LangText(200226) + " | Backup at noon");
    EXPECT_EQ(m_state.LastUserMessageSentToClient, QStringLiteral("Backup at noon"));
}

TEST_F(PacketCommandsTest, AcousticLevelAndProjectStart)
{
    // Both drives of host 3 are chosen. The dialog is asked with the first drive's current and
    // recommended levels. Level 200 is 0xC8, so each disk line ends in "C8" after its two-digit
    // disk number, and both lines go in one packet.
    m_selected = {m_drives[3], AddDrive(m_drives[3]->Host, 1)};
    m_prompts.Level = 200;
    m_commands->AcousticManagement1Click();
    WaitForRunEnd();
    EXPECT_EQ(m_prompts.Calls.first(), QStringLiteral("acoustic 128 254"));
    EXPECT_EQ(Received(3), QByteArrayList{"CMACOUSTIC00C8\r\nCMACOUSTIC01C8\r\n"});

    // Projects hold "name=value" entries and StartProject1Click takes a 0-based index. Index 2 is
    // past both entries and starts no run, so the four events awaited are the acoustic run's two
    // and Weekly's two. The yes/no question ends with the name, and the packet carries the
    // scrambled name as Latin-1.
    m_drives[3]->Host->Projects = {QStringLiteral("Nightly=1"), QStringLiteral("Weekly=2")};
    m_commands->StartProject1Click(2); // beyond the list: nothing
    m_commands->StartProject1Click(1);
    WaitFor([this] { return m_events_.size() == 4; });
    EXPECT_EQ(m_prompts.Calls.last(), "yesno " + LangText(100526) + " | " + LangText(100525) + "\n\nWeekly");
    EXPECT_EQ(Received(3), QByteArrayList{"CMSTART " + ScrambleText(QStringLiteral("Weekly")).toLatin1() + "\r\n"});
}

// The marker is hidden below 128 and moves linearly from Left 20 at level 128 to 266 at 254. That
// is 246 pixels over 126 levels, so 191, which is 63 levels in, lands at 20 + 123 = 143.
TEST(PacketCommands, AcousticMarker)
{
    EXPECT_FALSE(AcousticMarker(127).Visible);
    EXPECT_EQ(AcousticMarker(128).Left, 20);
    EXPECT_EQ(AcousticMarker(254).Left, 266);
    EXPECT_EQ(AcousticMarker(191).Left, 143);
}

// Fetched for the editor and sent back after OK: the agent holds the same bytes again.
TEST_F(PacketCommandsTest, ConfigureFetchEditAndSendBack)
{
    // The order checked is: fetch with CMGETCFG, open the editor on the fetched bytes, ask the
    // send-back question (answered Yes), then send CMSETCFG. The CMSETCFG packet holds the config,
    // a "**ACT**" line, the actions and the ":EOD:" end line.
    m_selected = {m_drives[4]};
    m_commands->Configure1Click();
    WaitForRunEnd();
    EXPECT_EQ(m_prompts.EditedConfig, kConfig.toLatin1());
    EXPECT_EQ(m_prompts.Calls, (QStringList{"editor 1 drives", "yesnocancel " + LangText(200209) + " | "
                                                                   + LangText(200218)}));
    // The fetched files hold the agent's passwords.
    const Result<THostExchangeFiles> files = HostExchangeFiles(kLoopback, Port(4));
    // The exchange files are found by host address and port, the same way the commands store a
    // fetch.
    ASSERT_TRUE(files);
    EXPECT_TRUE(test::IsOwnerOnly(files.Value().ConfigFile));
    EXPECT_TRUE(test::IsOwnerOnly(files.Value().ActionsFile));
    EXPECT_EQ(Received(4), (QByteArrayList{"CMGETCFG\r\n", "CMSETCFG\r\n" + kConfig.toLatin1() + "**ACT**\r\n"
                                                                + kActions.toLatin1() + ":EOD:\r\n"}));
}

// The main window stays usable during the fetch and the edit: another selection by then
// must not receive the configuration.
TEST_F(PacketCommandsTest, ConfigurationGoesBackToTheHostItCameFrom)
{
    // The selection changes right after the click, and again while the editor is open. Only agent
    // 4, selected at the click, may receive anything.
    m_selected = {m_drives[4]};
    m_commands->Configure1Click();
    m_selected = {m_drives[2]};
    m_prompts.WhileEditing = [this] { m_selected = {m_drives[3], m_drives[2]}; };
    WaitForRunEnd();
    EXPECT_EQ(m_prompts.Calls.first(), QStringLiteral("editor 1 drives"));
    EXPECT_EQ(Received(4), (QByteArrayList{"CMGETCFG\r\n", "CMSETCFG\r\n" + kConfig.toLatin1() + "**ACT**\r\n"
                                                                + kActions.toLatin1() + ":EOD:\r\n"}));
    EXPECT_TRUE(Received(2).isEmpty());
    EXPECT_TRUE(Received(3).isEmpty());
}

// A reply too short to be a configuration: asked; yes edits the files of the last fetch.
TEST_F(PacketCommandsTest, ShortConfigurationReply)
{
    // The empty agent's reply is only ":EOD:". The file written first stands for an earlier fetch,
    // which the editor must open if the user says yes.
    const Result<THostExchangeFiles> files = HostExchangeFiles(kLoopback, Port(kEmptyAgent));
    ASSERT_TRUE(files);
    WriteBytes(files.Value().ConfigFile, "[KVL]\r\nEarlier=1\r\n");
    m_selected = {m_drives[kEmptyAgent]};
    m_prompts.SendBack = IPacketPrompts::No;
    m_commands->Configure1Click();
    // Three calls are awaited: the yes/no question, the editor and the send-back question. The No
    // answer to the last one means no CMSETCFG follows.
    WaitFor([this] { return m_prompts.Calls.size() == 3; });
    EXPECT_TRUE(m_prompts.Calls[0].startsWith("yesno Host Not Available | " + LangText(200206) + " 127.0.0.1 ("
                                                + QString::number(Port(kEmptyAgent)) + ")\r"));
    EXPECT_EQ(m_prompts.EditedConfig, QByteArray("[KVL]\r\nEarlier=1\r\n"));
    // The first 16 characters of the newest event log entry are skipped, and the rest must be code
    // 82 with its text.
    EXPECT_EQ(m_drives[kEmptyAgent]->Host->EventLog.last().mid(16), "82 " + LangText(200203));

    m_prompts.Calls.clear();
    // Answering No to the first question opens no editor. processEvents lets anything still
    // pending run before the count is checked.
    m_prompts.YesNo = false;
    m_commands->Configure1Click();
    WaitFor([this] { return m_prompts.Calls.size() == 1; });
    QCoreApplication::processEvents();
    EXPECT_EQ(m_prompts.Calls.size(), 1); // no editor
}

TEST_F(PacketCommandsTest, ProjectLogFetchedAndShown)
{
    // The simulator's project_log field is what the agent sends for a log fetch. The bytes must
    // reach the viewer unchanged, through a file only its owner may read.
    Set(0, {{"project_log", "[46000]\r\nNightly,1=0,10:00:00,0\r\n"}});
    m_selected = {m_drives[0]};
    m_commands->ViewProjectLog1Click();
    WaitFor([this] { return !m_prompts.ViewedLog.isEmpty(); });
    EXPECT_EQ(m_prompts.ViewedLog, QByteArray("[46000]\r\nNightly,1=0,10:00:00,0\r\n"));
    EXPECT_TRUE(test::IsOwnerOnly(HostExchangeFiles(kLoopback, Port(0)).Value().ProjectLogFile));

    m_prompts.ViewedLog.clear();
    m_selected = {m_drives[kDownAgent]};
    m_commands->ViewProjectLog1Click();
    WaitFor([this] { return !m_prompts.ViewedLog.isEmpty(); });
    EXPECT_EQ(m_prompts.ViewedLog, QByteArray("<none>"));
    EXPECT_EQ(m_drives[kDownAgent]->Host->EventLog.last().mid(16), "82 " + LangText(200203));
}

// The editor's test button: one packet with the command line; the reply names it.
TEST_F(PacketCommandsTest, SingleHostConfigurationWithCommand)
{
    // The actions file is removed, so the packet holds no "**ACT**" part. The command goes in as a
    // "!!Custom=" line before ":EOD:", and RunEnded reports the command's name as its reply.
    const Result<THostExchangeFiles> files = HostExchangeFiles(kLoopback, Port(1));
    ASSERT_TRUE(files);
    WriteBytes(files.Value().ConfigFile, kConfig.toLatin1());
    QFile::remove(files.Value().ActionsFile);
    IConfigSender &sender = *m_commands;
    ASSERT_TRUE(sender.SendConfigurationBackToSingleHost(kLoopback, Port(1), files.Value().ConfigFile,
                                                         files.Value().ActionsFile, CmCfgTestSound));
    WaitForRunEnd();
    EXPECT_EQ(m_events_, (QStringList{"started Sending configuration information to client...",
                                      "ended CmCfgTestSound"}));
    EXPECT_EQ(Received(1), QByteArrayList{"CMSETCFG\r\n" + kConfig.toLatin1() + "!!Custom=CmCfgTestSound\r\n:EOD:\r\n"});

    // An empty configuration never goes out.
    WriteBytes(files.Value().ConfigFile, "");
    EXPECT_FALSE(sender.SendConfigurationBackToSingleHost(kLoopback, Port(1), files.Value().ConfigFile,
                                                          files.Value().ActionsFile, CmCfgTestSound));
    EXPECT_EQ(m_prompts.Calls.last(),
              "error " + LangText(1) + " | The configuration file is missing or empty: " + files.Value().ConfigFile);
    EXPECT_TRUE(Received(1).isEmpty());
}

// The window stays usable while a run goes on: a configuration sent back from a second
// editor and a self-test given meanwhile wait for the run under way (its agent hangs until
// the job's time-out) and go out after it, in order; each run's count starts at 0 of its
// own hosts.
TEST_F(PacketCommandsTest, CommandsGivenDuringARunWaitForItsEnd)
{
    // Agent 0 is told to hang. TUnhang's destructor sets it back to "ok" even when an ASSERT
    // leaves the test early, so later tests in the suite find it answering.
    constexpr int kHangAgent = 0;
    Set(kHangAgent, {{"fault", "hang"}});
    struct TUnhang {
        ~TUnhang() { Set(kHangAgent, {{"fault", "ok"}}); }
    } restore;
    QStringList counts;
    // Each Progress signal gives a "done / total" string. The list collects them across all three
    // runs.
    QObject::connect(W.Run.get(), &TPacketRun::Progress, W.Run.get(),
                     [&](const QString &count, int) { counts << count; });
    const Result<THostExchangeFiles> files = HostExchangeFiles(kLoopback, Port(2));
    ASSERT_TRUE(files);
    WriteBytes(files.Value().ConfigFile, kConfig.toLatin1());
    QFile::remove(files.Value().ActionsFile);

    // The short self-test (code 01) starts a run against the hanging agent and agent 1. Both the
    // send-back to agent 2 and the extended self-test to agent 3 are given while that run is busy,
    // so only one "started" is logged by then.
    m_selected = {m_drives[kHangAgent], m_drives[1]};
    m_commands->StartShortSelfTest1Click();
    ASSERT_TRUE(W.Run->IsBusy());
    EXPECT_TRUE(m_commands->SendConfigurationBack(kLoopback, Port(2), files.Value().ConfigFile,
                                                  files.Value().ActionsFile));
    m_selected = {m_drives[3]};
    m_commands->StartExtendedSelfTest1Click();
    EXPECT_EQ(m_events_, QStringList{"started " + LangText(200036)});

    WaitFor([this] { return m_events_.size() == 6; });
    EXPECT_EQ(m_events_, (QStringList{"started " + LangText(200036), "ended ", "started " + LangText(200036),
                                      "ended ", "started " + LangText(200036), "ended "}));
    // The first run counts 0, 1, 2 of its 2 hosts. The config send-back and the second self-test
    // each count 0 and then 1 of 1.
    EXPECT_EQ(counts, (QStringList{"0 / 2", "1 / 2", "2 / 2", "0 / 1", "1 / 1", "0 / 1", "1 / 1"}));
    EXPECT_EQ(Received(kHangAgent), QByteArrayList{"CMDISKTEST0001\r\n"});
    EXPECT_EQ(Received(1), QByteArrayList{"CMDISKTEST0001\r\n"});
    EXPECT_EQ(Received(2), QByteArrayList{"CMSETCFG\r\n" + kConfig.toLatin1() + ":EOD:\r\n"});
    EXPECT_EQ(Received(3), QByteArrayList{"CMDISKTEST0002\r\n"});
    EXPECT_TRUE(m_prompts.Calls.isEmpty());
}

// An agent's files with a character 0 inside a comma list (the free-space thresholds of
// the configuration, the suspended days of the actions file), fetched, opened in the
// editor, and sent back after OK: the editor opens, and the entries go back as they came.
TEST_F(PacketCommandsTest, CharacterZeroInCommaListsOfFetchedFiles)
{
    // Unlike the fixture's tests, this one uses the real prompt boxes, with the commands set as
    // their config sender. The modal answerer clicks XiButton1 in the host editor and Yes in any
    // message box, and counts how often the editor opens.
    constexpr int kAgent = 4;
    const QString config = QStringLiteral("[KVL]\r\nDisplay=No\r\n[LowSpace]\r\nThresholds=GLOBAL=1,C:")
        + QChar(0) + QStringLiteral("=5\r\n");
    const QString actions = QStringLiteral("[Projects]\r\nCount=0\r\n[Suspend]\r\nDays=") + QChar(0)
        + QStringLiteral("99999,99998\r\n");
    Set(kAgent, {{"config", config}, {"actions", actions}});
    TPacketPromptBoxes boxes(nullptr, m_state, "windows-1252");
    TPacketCommands commands(*W.Run, W.Model, m_state, "windows-1252", [this] { return m_selected; }, boxes);
    boxes.SetConfigSender(&commands);
    int editors = 0;
    test::TModalAnswerer answer([&](QWidget *window) {
        if (auto *editor = qobject_cast<TFormHostConfig *>(window)) {
            ++editors;
            editor->XiButton1Click();
        } else if (auto *box = qobject_cast<QMessageBox *>(window)) {
            box->button(QMessageBox::Yes)->click();
        }
    });
    m_selected = {m_drives[kAgent]};
    commands.Configure1Click();
    WaitFor([this] { return !m_events_.isEmpty() && m_events_.last().startsWith("ended"); });
    EXPECT_EQ(editors, 1);
    const QByteArrayList received = Received(kAgent);
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[0], "CMGETCFG\r\n");
    // The explicit length 29 is needed because the literal holds a character 0, which would
    // otherwise end the byte array at that point.
    EXPECT_TRUE(received[1].contains(QByteArray("\r\nThresholds=GLOBAL=1,C:\0=5\r\n", 29)))
        << received[1].toStdString();
    // The literal is split after "\0" so the escape stays apart from the digits that follow. The
    // length 21 covers the whole line, including the character 0.
    EXPECT_TRUE(received[1].contains(QByteArray("\r\nDays=99998,\0" "99999\r\n", 21))) << received[1].toStdString();
}

// OpenHostList gets one line per restored host, formatted as quoted address, port and quoted name.
// Archived is cleared both in memory and in the host ini. StartMonitoring runs only once no host
// remains archived: after host 0 is restored, host 1 still is. Of the second selection only host 1
// is archived, so one line comes back.
TEST_F(PacketCommandsTest, RestoreArchivedHosts)
{
    QStringList restored;
    int starts = 0;
    m_commands->OpenHostList = [&](const QStringList &list) { restored = list; };
    m_commands->StartMonitoring = [&] { ++starts; };
    for (const int i : {0, 1}) {
        m_drives[i]->Host->Archived = true;
        ASSERT_TRUE(WriteHostArchived(kLoopback, QString::number(Port(i)), true));
    }
    m_selected = {m_drives[0]};
    m_commands->Restorearchivedhost1Click();
    EXPECT_EQ(restored, QStringList{QStringLiteral("\"127.0.0.1\",%1,\"Desk 0\"").arg(Port(0))});
    EXPECT_FALSE(m_drives[0]->Host->Archived);
    EXPECT_FALSE(ReadHostIni(kLoopback, QString::number(Port(0))).Archived);
    EXPECT_EQ(starts, 0); // another host is still archived
    m_selected = {m_drives[1], m_drives[2]};
    m_commands->Restorearchivedhost1Click();
    EXPECT_EQ(restored.size(), 1);
    EXPECT_EQ(starts, 1);
}

} // namespace

// Opened as the drive command opens it, on a drive at the lowest level: the dialog has room
// for the longest level text before it is shown, so every level the user steps to reads whole
// without the window having to grow under the mouse (a window manager may keep a shown
// dialog's size); the markers of the current and the recommended level stand under the
// places of their levels on the bar, one below the other's level.
TEST(AcousticDialog, OpenedForADriveShowsEveryLevelWholeAndMarksItsLevels)
{
    // For each case the answerer runs inside the modal dialog. It measures the markers, steps the
    // bar with the keys, records the dialog width and any cut level text after each step, and then
    // rejects, so AskAcousticLevel returns nothing.
    TWindowState state;
    TPacketPromptBoxes prompts(nullptr, state, "windows-1252");
    const struct {
        int Current, Recommended;
    } cases[] = {{128, 254}, {254, 192}, {0, 160}};
    for (const auto &c : cases) {
        QStringList cut;
        QList<int> widths;
        bool markerShown[2] = {};
        int markerOffset[2] = {};
        test::TModalAnswerer answer([&](QWidget *window) {
            auto *dialog = qobject_cast<TFormAcousticConfig *>(window);
            if (!dialog)
                return;
            QSlider *bar = dialog->TrackBar();
            // Where the handle's middle stands at a level, in the dialog.
            const auto handleAt = [&](int level) {
                QStyleOptionSlider option;
                option.initFrom(bar);
                option.orientation = bar->orientation();
                option.minimum = bar->minimum();
                option.maximum = bar->maximum();
                option.sliderPosition = option.sliderValue = level;
                option.tickPosition = bar->tickPosition();
                const QRect handle = bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar);
                return bar->mapTo(dialog, handle.center()).x();
            };
            const char *names[] = {"Image1", "Image2"};
            // Image1 is the current level's marker and Image2 the recommended one, matching the
            // order of levels.
            const int levels[] = {c.Current, c.Recommended};
            for (int i = 0; i < 2; ++i) {
                auto *marker = dialog->findChild<QLabel *>(QLatin1String(names[i]));
                markerShown[i] = marker->isVisible();
                markerOffset[i] = marker->geometry().center().x() - handleAt(levels[i]);
            }
            auto *label = dialog->findChild<QLabel *>(QStringLiteral("Label7"));
            // Home goes to the lowest level, eight single steps follow, and End goes to the
            // highest, so the label shows texts from both ends of the range.
            const Qt::Key keys[] = {Qt::Key_Home, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right,
                                    Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_End};
            for (const Qt::Key key : keys) {
                QTest::keyClick(bar, key);
                QApplication::processEvents();
                widths << dialog->width();
                if (label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
                    cut << label->text();
            }
            dialog->reject();
        });
        EXPECT_EQ(prompts.AskAcousticLevel(c.Current, c.Recommended), std::nullopt);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('|')).toStdString();
        ASSERT_FALSE(widths.isEmpty());
        // Every recorded width must equal the first, so the dialog never resized while the level
        // changed.
        EXPECT_EQ(widths.count(widths.first()), widths.size()) << c.Current;
        const int levels[] = {c.Current, c.Recommended};
        for (int i = 0; i < 2; ++i) {
            // A marker is shown exactly when its level is at least 128, as in AcousticMarker. In
            // the {0, 160} case only the recommended marker shows, and a shown marker's middle
            // must be within one pixel of the handle's middle at its level.
            EXPECT_EQ(markerShown[i], levels[i] >= 128) << levels[i];
            if (markerShown[i]) {
                EXPECT_LE(std::abs(markerOffset[i]), 1) << levels[i];
            }
        }
    }
}
