// Command packet runs against the agent simulator on loopback: the job limit and the
// progress, failures in the logs, per-drive packets, the configuration round trip in the
// agent code page, and the files a packet refuses to carry.
#include "core/jobs/packet_run.h"

#include "core/jobs/config_exchange.h"
#include "core/model/qt_print.h"
#include "foundation/lang_text.h"
#include "foundation/scramble.h"
#include "packet_run_world.h"
#include "support/agent_sim_process.h"
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kvl;
using namespace kvl::test;

namespace {

// Every agent of the simulator listens on this address.
const QString kLoopback = QStringLiteral("127.0.0.1");
// Seven answering agents are indexed 0 to 6; index 7 is the down one.
constexpr int kFleet = 7;
constexpr int kDown = kFleet;     // an agent whose port refuses connections
constexpr int kAgents = kFleet + 1;

QByteArray Bytes(const QString &latin1)
{
    return latin1.toLatin1();
}

// The suite shares one simulator. SetUp resets the answering agents and builds a fresh world whose
// hosts follow the agent indexes.
class PacketRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_sim = std::make_unique<TAgentSimProcess>();
        // Only the last agent gets a fault, "7=down".
        ASSERT_TRUE(s_sim->Start(kAgents, {QStringLiteral("--fault"), QStringLiteral("%1=down").arg(kDown)}));
    }
    static void TearDownTestSuite() { s_sim.reset(); }

    void SetUp() override
    {
        ASSERT_EQ(s_sim->Ports.size(), kAgents);
        // The down agent is skipped, since its state is never changed or read.
        for (int i = 0; i < kFleet; ++i) {
            Set(i, {{"config", kConfig}, {"actions", kActions}, {"fault", "ok"}, {"refuse_section", QJsonValue::Null}});
            Received(i);
        }
        // Every agent, the down one included, becomes a host of the world, so m_hosts[i] is agent
        // i's host.
        for (int i = 0; i < kAgents; ++i)
            m_hosts.append(W.AddHost(kLoopback, Port(i)));
        // The run belongs to the world; this is only a pointer to it.
        m_run = W.Run.get();
        // Each progress signal is recorded as "<count> <percent>", for example "1 / 7 14".
        QObject::connect(m_run, &TPacketRun::Progress, m_run,
                         [this](const QString &count, int percent) { m_progress << count + " " + QString::number(percent); });
        QObject::connect(m_run, &TPacketRun::LogLine, m_run, [this](const QString &line) { m_lines << line; });
        // Ended carries the custom command reply, kept for the tests that check it.
        QObject::connect(m_run, &TPacketRun::Ended, m_run, [this](const QString &reply) {
            ++m_ended;
            m_customReply = reply;
        });
    }

    static int Port(int agent) { return s_sim->Ports[agent]; }

    static void Set(int agent, const QJsonObject &fields) { ASSERT_TRUE(s_sim->Set(agent, fields)); }

    static QJsonObject State(int agent) { return s_sim->State(agent); }
    static QByteArrayList Received(int agent) { return s_sim->Received(agent); }

    QStringList HostLog(int agent) const { return TPacketRunWorld::HostLog(*m_hosts[agent]); }

    // FindOrAdd returns the entry for this host, port and kind, and the given lines replace that
    // entry's packet.
    void Add(int agent, TPacketKind kind, const QStringList &lines)
    {
        const int entry = m_run->FindOrAdd(kLoopback, Port(agent), kind);
        m_run->PacketOf(entry).Lines = lines;
    }

    // Starts the run and waits for its end and for every job it started.
    void RunToEnd()
    {
        ASSERT_TRUE(m_run->Start());
        ASSERT_TRUE(W.WaitFor([this] { return m_ended > 0; }));
        // A run must end exactly once; PerDrivePacketsOfOneHost resets m_ended before each run for
        // this.
        ASSERT_EQ(m_ended, 1);
    }

    // Fetches outside a packet run and waits for the callback to deliver the outcome.
    TPacketRun::TFetchOutcome FetchToEnd(int agent, int op)
    {
        TPacketRun::TFetchOutcome got;
        bool done = false;
        m_run->Fetch(kLoopback, Port(agent), op, [&](const TPacketRun::TFetchOutcome &outcome) {
            got = outcome;
            done = true;
        });
        // EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning
        // void.
        EXPECT_TRUE(W.WaitFor([&] { return done; }));
        return got;
    }

    // Windows-1252: é is E9, € is 80 (one character per byte in the control port's JSON).
    static inline const QString kConfig =
        QString::fromLatin1("[KVL]\r\nDisplay=No\r\n\r\n[Email]\r\nSubject=\xE9t\xE9 \x80\r\n");
    static inline const QString kActions = QStringLiteral("[Projects]\r\nCount=0\r\n");
    static inline std::unique_ptr<TAgentSimProcess> s_sim;

    // It holds the data folder, the model with the global log, the run, and the job count it
    // watches.
    TPacketRunWorld W;
    TPacketRun *m_run = nullptr;
    QList<PHostData> m_hosts;
    QStringList m_progress;
    QStringList m_lines;
    int m_ended = 0;
    QString m_customReply;
};

TEST_F(PacketRunTest, SevenHostsFiveAtATime)
{
    for (int i = 0; i < kFleet; ++i)
        Add(i, TPacketKind::Message, {MessageLine(QStringLiteral("Backup at noon"))});
    RunToEnd();
    // Seven hosts, but no more than five jobs ever ran together.
    EXPECT_EQ(W.MostAtOnce, 5);
    // "0 / 7 0" comes at the start. Percent is count*100/7 rounded to nearest: 2/7 is 28.57,
    // giving 29, and 6/7 is 85.71, giving 86.
    EXPECT_EQ(m_progress, (QStringList{"0 / 7 0", "1 / 7 14", "2 / 7 29", "3 / 7 43", "4 / 7 57", "5 / 7 71",
                                       "6 / 7 86", "7 / 7 100"}));
    EXPECT_EQ(m_run->RunningJobs(), 0);
    EXPECT_FALSE(m_run->IsRunning());
    for (int i = 0; i < kFleet; ++i) {
        SCOPED_TRACE(i);
        // A message line is "CMMSG", the text and CRLF.
        EXPECT_EQ(Received(i), QByteArrayList{"CMMSG Backup at noon\r\n"});
        // Each host log has two lines: the request, opening with the kind's event code in hex
        // (0x30 for a message, as in KindTable), and the end line opening with 80.
        EXPECT_EQ(HostLog(i), (QStringList{"30 " + LangText(200036) + " : " + LangText(200226),
                                           "80 " + LangText(200199)}));
    }
    // Both lines of every host in the global log, each naming its host.
    EXPECT_EQ(W.Model.GlobalLog.size(), 2 * kFleet);
    // Each global log line ends by naming its host and port.
    EXPECT_TRUE(W.Model.GlobalLog.first().endsWith(QStringLiteral(" // 127.0.0.1 (%1)").arg(Port(0))));
    // Entries are served in the order they were added.
    EXPECT_TRUE(W.Model.GlobalLog.first().contains(QStringLiteral("(%1)").arg(Port(0))));
}

TEST_F(PacketRunTest, ClosedPortIsLoggedAndTheRunGoesOn)
{
    // The down host is added first; its failure must not stop the host after it.
    Add(kDown, TPacketKind::ClearProjectLog, {kClearProjectLogCommand});
    Add(0, TPacketKind::ClearProjectLog, {kClearProjectLogCommand});
    RunToEnd();
    // The request line opens with 2E, the kind's code; the failure line opens with 82.
    EXPECT_EQ(HostLog(kDown), (QStringList{"2E " + LangText(200036) + " : " + LangText(200225),
                                           "82 " + LangText(200203)}));
    EXPECT_EQ(HostLog(0).value(1), "80 " + LangText(200199));
    EXPECT_TRUE(m_lines.contains(QStringLiteral(" -> Error (801) Connect error @ 127.0.0.1 [%1]").arg(Port(kDown))));
    // Failed hosts count toward progress as well, so the run still reaches 100.
    EXPECT_EQ(m_progress.last(), QStringLiteral("2 / 2 100"));
}

// A refused reply is the agent's answer, not a transfer error: 81 with the code.
TEST_F(PacketRunTest, RefusedSectionLogsTheCode)
{
    // Section 0 is the first one, so the agent refuses at once and "FILE:b" is never sent.
    Set(1, {{"refuse_section", 0}});
    Add(1, TPacketKind::Update, {"CMUPDATE", "FILE:a", ":ES:", "FILE:b", ":EOD:"});
    RunToEnd();
    EXPECT_EQ(HostLog(1), (QStringList{"31 " + LangText(200036) + " : Update", "81 " + LangText(1) + " : 804"}));
    EXPECT_EQ(Received(1), QByteArrayList{"CMUPDATE\r\nFILE:a\r\n:ES:\r\n"});
}

// Two drives of one host make one packet of sorted lines; a drive chosen twice one line.
TEST_F(PacketRunTest, PerDrivePacketsOfOneHost)
{
    struct TDrive {
        int Agent;
        int Disk;
    };
    // Agent 2 is chosen for disk 10 twice and for disk 0 once; agent 3 for disk 0. This gives two
    // entries, and the duplicate adds no line.
    const TDrive chosen[] = {{2, 10}, {2, 0}, {2, 10}, {3, 0}};
    for (const int param : {ParamShortSelfTest, ParamExtendedSelfTest}) {
        SCOPED_TRACE(param);
        // Empties the entries so that each test type builds its own packets.
        m_run->Clear();
        for (const TDrive &d : chosen) {
            const int entry = m_run->FindOrAdd(kLoopback, Port(d.Agent), PerDriveKind(param));
            m_run->PacketOf(entry).TestType = param;
            // Disk numbers are hex in the line, so disk 0 ("00") sorts before disk 10 ("0A").
            m_run->AddSortedLine(entry, PerDriveLine(d.Disk, param));
        }
        ASSERT_EQ(m_run->Count(), 2);
        // The short self test gives the suffix "01" and the extended one "02", as PerDriveLines
        // shows.
        const QString type = param == 1 ? "01" : "02";
        EXPECT_EQ(m_run->Entries()[0].Packet.Lines, (QStringList{"CMDISKTEST00" + type, "CMDISKTEST0A" + type}));
        // RunToEnd expects exactly one end per run.
        m_ended = 0;
        RunToEnd();
        EXPECT_EQ(Received(2), QByteArrayList{Bytes("CMDISKTEST00" + type + "\r\nCMDISKTEST0A" + type + "\r\n")});
        // Each run adds two lines to the host log, so the last line but one is this run's request
        // line.
        EXPECT_EQ(HostLog(2).last(2).first(),
                  (param == 1 ? "22 " : "23 ") + LangText(200036) + " : " + LangText(param == 1 ? 200029 : 200030));
        EXPECT_EQ(HostLog(3).last(), "80 " + LangText(200199));
    }
}

TEST(CommandPackets, PerDriveLines)
{
    struct TCase {
        int Disk;
        int Param;
        const char *Line;
    };
    // The disk is written in upper-case hex with at least two digits: 10 is "0A", 300 is "12C",
    // and -1 is "FFFFFFFF". For acoustic lines the level sits in the upper byte: 200 gives "C8"
    // and 128 gives "80". An update makes no per-drive line.
    const TCase cases[] = {
        {0, ParamShortSelfTest, "CMDISKTEST0001"},
        {10, ParamExtendedSelfTest, "CMDISKTEST0A02"},
        {-1, ParamShortSelfTest, "CMDISKTESTFFFFFFFF01"},
        {300, 3, "CMDISKTEST12C03"},
        {1, (200 << 8) | ParamAcoustic, "CMACOUSTIC01C8"},
        {1, (128 << 8) | ParamAcoustic, "CMACOUSTIC0180"},
        {11, ParamClearAlerts, "CMDISKCLEARALERTS0B"},
        {1, ParamUpdate, ""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(PerDriveLine(c.Disk, c.Param), QLatin1String(c.Line)) << c.Disk << " " << c.Param;
}

// The kind comes from the builder: what a packet carries never changes how it is sent.
TEST(CommandPackets, KindTable)
{
    // The code page is only used to encode the project name of the start line.
    const QByteArray codePage = "windows-1252";
    struct TCase {
        TPacket Packet;
        int Op;
        int Code;
        QString Text;
    };
    // Disk tests and acoustic packets go out line by line, updates section by section with checks,
    // and the rest as one packet. A disk test's code and text follow its TestType, falling back to
    // code 0x29 and the line itself for other types. A command's text joins its lines with commas,
    // quoting the ones that hold a space.
    const TCase cases[] = {
        {{TPacketKind::Command, {"CMFOO a", "B"}}, OpSendPacket, 0x1F, "\"CMFOO a\",B"},
        {{TPacketKind::DiskTest, {"CMDISKTEST0001"}, 1}, OpSendPacketPerLine, 0x22, LangText(200029)},
        {{TPacketKind::DiskTest, {"CMDISKTESTFFFFFFFF02"}, 2}, OpSendPacketPerLine, 0x23, LangText(200030)},
        {{TPacketKind::DiskTest, {"CMDISKTEST0003"}, 3}, OpSendPacketPerLine, 0x29, "CMDISKTEST0003"},
        {{TPacketKind::Acoustic, {"CMACOUSTIC0080"}}, OpSendPacketPerLine, 0x2A, LangText(152)},
        {{TPacketKind::ProjectStart, {StartProjectLine(QString::fromUtf8("Nightly \u00e9"), codePage)}}, OpSendPacket,
         0x2B, LangText(200186) + " - " + QString::fromUtf8("Nightly \u00e9")},
        {{TPacketKind::ConfigBack, {"CMSETCFG", "Test=CMDISKTEST0001", "Run=CMUPDATE", ":EOD:"}}, OpSendPacket, 0x2C,
         LangText(200205)},
        {{TPacketKind::ClearAlerts, {"CMDISKCLEARALERTS00", "CMDISKCLEARALERTS01"}}, OpSendPacket, 0x2D,
         LangText(200227)},
        {{TPacketKind::ClearProjectLog, {"CMCLEARPROJECTLOG"}}, OpSendPacket, 0x2E, LangText(200225)},
        {{TPacketKind::Message, {"CMMSG please run CMUPDATE and CMDISKTEST"}}, OpSendPacket, 0x30, LangText(200226)},
        {{TPacketKind::Update, {"CMUPDATE", ":EOD:"}}, OpSendPacketChecked, 0x31, "Update"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Packet.Lines.join('|').toStdString());
        const TPacketKindInfo info = DescribePacket(c.Packet, codePage);
        EXPECT_EQ(info.Op, c.Op);
        EXPECT_EQ(info.EventCode, c.Code);
        EXPECT_EQ(info.LogText, c.Text);
    }
}

// Fetched, split into the host folder's files byte for byte, sent back with a test
// command: the agent holds the same bytes and got the command.
TEST_F(PacketRunTest, ConfigurationRoundTrip)
{
    // Agent 4 still holds kConfig and kActions from SetUp.
    const TPacketRun::TFetchOutcome fetched = FetchToEnd(4, OpGetConfig);
    ASSERT_EQ(fetched.Result, 0);
    // The fetch logs its request with code 20, then the end line.
    EXPECT_EQ(HostLog(4), (QStringList{"20 " + LangText(200036) + " : " + LangTextPlain(24), "80 " + LangText(200199)}));
    // Paths of this host's own configuration and actions files.
    const Result<THostExchangeFiles> files = HostExchangeFiles(kLoopback, Port(4));
    ASSERT_TRUE(files) << files.Error().toStdString();
    ASSERT_TRUE(SaveConfigReply(fetched.Lines, files.Value(), "windows-1252"));
    // The blank line inside kConfig survives, and é and € are written back as E9 and 80.
    EXPECT_EQ(ReadBytes(files.Value().ConfigFile), Bytes(kConfig));
    EXPECT_EQ(ReadBytes(files.Value().ActionsFile), Bytes(kActions));
    EXPECT_TRUE(files.Value().ConfigFile.endsWith(QStringLiteral("/Korvanel.ini")));

    // The builder puts the custom line between the configuration and the "**ACT**" marker.
    const Result<TPacket> packet = BuildConfigurationPacket(files.Value().ConfigFile, files.Value().ActionsFile,
                                                            QStringLiteral("CmCfgTestEmail"), "windows-1252");
    ASSERT_TRUE(packet) << packet.Error().toStdString();
    Received(4);
    m_run->PacketOf(m_run->FindOrAdd(kLoopback, Port(4), TPacketKind::ConfigBack)) = packet.Value();
    RunToEnd();
    // One packet: both files' bytes with CRLF line ends, the custom line, the marker, and ":EOD:".
    EXPECT_EQ(Received(4), QByteArrayList{"CMSETCFG\r\n" + Bytes(kConfig) + "!!Custom=CmCfgTestEmail\r\n**ACT**\r\n"
                                          + Bytes(kActions) + ":EOD:\r\n"});
    const QJsonObject agent = State(4);
    EXPECT_EQ(Bytes(agent.value(QStringLiteral("config")).toString()), Bytes(kConfig));
    EXPECT_EQ(Bytes(agent.value(QStringLiteral("actions")).toString()), Bytes(kActions));
    // The run reports back the command that the builder placed.
    EXPECT_EQ(m_customReply, QStringLiteral("CmCfgTestEmail"));
    // The two lines after the fetch's two are this send's request and end.
    EXPECT_EQ(HostLog(4).mid(2), (QStringList{"2C " + LangText(200036) + " : " + LangText(200205),
                                              "80 " + LangText(200199)}));
}

// A reply without the actions part leaves the actions file alone; a reply cut short
// writes nothing the agent did not send.
TEST_F(PacketRunTest, ReplyWithoutActionsRewritesOnlyTheConfiguration)
{
    // An empty actions string makes the agent reply without an actions part.
    Set(5, {{"actions", ""}});
    const Result<THostExchangeFiles> files = HostExchangeFiles(kLoopback, Port(5));
    ASSERT_TRUE(files);
    WriteBytes(files.Value().ConfigFile, "old config\r\n");
    WriteBytes(files.Value().ActionsFile, "[Projects]\r\nCount=3\r\n");
    const TPacketRun::TFetchOutcome fetched = FetchToEnd(5, OpGetConfig);
    ASSERT_EQ(fetched.Result, 0);
    ASSERT_TRUE(SaveConfigReply(fetched.Lines, files.Value(), "windows-1252"));
    EXPECT_EQ(ReadBytes(files.Value().ConfigFile), Bytes(kConfig));
    // With no actions part in the reply, the old actions file keeps its bytes.
    EXPECT_EQ(ReadBytes(files.Value().ActionsFile), QByteArray("[Projects]\r\nCount=3\r\n"));

    // Splitting stops at ":EOD:", so anything after it is dropped.
    const TConfigReply split = SplitConfigReply({"[KVL]", "**ACT**", "[P]", ":EOD:", "after"});
    EXPECT_EQ(split.Config, QStringList{"[KVL]"});
    EXPECT_EQ(split.Actions, QStringList{"[P]"});
}

TEST_F(PacketRunTest, ProjectLogFetch)
{
    Set(6, {{"project_log", "[46000]\r\nNightly,1=0,10:00:00,0\r\n"}});
    const TPacketRun::TFetchOutcome fetched = FetchToEnd(6, OpGetProjectLog);
    ASSERT_EQ(fetched.Result, 0);
    EXPECT_EQ(fetched.Lines, (QStringList{"[46000]", "Nightly,1=0,10:00:00,0"}));
    EXPECT_EQ(HostLog(6).first(), "21 " + LangText(200036) + " : " + LangTextPlain(200187));
    // The down agent's fetch fails without a result.
    const TPacketRun::TFetchOutcome failed = FetchToEnd(kDown, OpGetProjectLog);
    EXPECT_EQ(failed.Result, kJobNoResult);
    EXPECT_EQ(HostLog(kDown).size(), 1); // the request only; the caller reports the failure
}

// A test command is taken only from the line the builder placed for one host: a file's
// own line that looks like one is carried but never reported back.
TEST_F(PacketRunTest, CustomCommandOnlyFromTheBuilder)
{
    const QString config = W.Data.File(QStringLiteral("cfg.ini"));
    WriteBytes(config, "[KVL]\r\n!!Custom=CmCfgTestSound\r\n");
    // No command is passed and the actions file does not exist; the packet then has no "**ACT**"
    // part.
    const Result<TPacket> packet = BuildConfigurationPacket(config, W.Data.File("none.ini"), QString(), "windows-1252");
    ASSERT_TRUE(packet);
    // The file's own custom-looking line is carried unchanged.
    EXPECT_EQ(packet.Value().Lines, (QStringList{"CMSETCFG", "[KVL]", "!!Custom=CmCfgTestSound", ":EOD:"}));
    m_run->PacketOf(m_run->FindOrAdd(kLoopback, Port(0), TPacketKind::ConfigBack)) = packet.Value();
    RunToEnd();
    // Only a command placed by the builder is reported back, and none was placed here.
    EXPECT_TRUE(m_customReply.isEmpty());
}

// Nothing goes out that would leave an agent without its configuration or that it would
// read as the end of the packet.
TEST_F(PacketRunTest, ConfigurationFilesRefused)
{
    const QString config = W.Data.File(QStringLiteral("Korvanel.ini"));
    const QString actions = W.Data.File(QStringLiteral("KVLActions.ini"));
    struct TCase {
        const char *Name;
        QByteArray Config; // empty: no file
        QByteArray Actions;
        QString Error;
    };
    // Each case rewrites both files, and an empty byte array means the file is removed. The
    // over-long case is "X=" plus 16383 characters, which is 16385 and one over the limit.
    const TCase cases[] = {
        {"missing configuration", {}, "[Projects]\r\n", "The configuration file is missing or empty: " + config},
        {"empty configuration", "\r\n  \r\n", "", "The configuration file is missing or empty: " + config},
        {"end of data in the configuration", "[KVL]\r\n:EOD:\r\nMore=1\r\n", "",
         "The file holds a line the agent would take for a command: " + config},
        {"section end in the actions", "[KVL]\r\n", "[P]\r\n:ES:\r\n",
         "The file holds a line the agent would take for a command: " + actions},
        {"marker in the actions", "[KVL]\r\n", "**ACT**\r\n",
         "The file holds a line the agent would take for a command: " + actions},
        {"over-long line", "[KVL]\r\nX=" + QByteArray(16383, 'x') + "\r\n", "",
         "The file holds a line over 16384 characters: " + config},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(config);
        QFile::remove(actions);
        if (!c.Config.isEmpty())
            WriteBytes(config, c.Config);
        if (!c.Actions.isEmpty())
            WriteBytes(actions, c.Actions);
        const Result<TPacket> packet = BuildConfigurationPacket(config, actions, QString(), "windows-1252");
        ASSERT_FALSE(packet);
        EXPECT_EQ(packet.Error(), c.Error);
    }
    // The limit itself still goes; lines that only contain the markers too.
    WriteBytes(config, "[KVL]\r\nX=" + QByteArray(16382, 'x') + "\r\nY= :EOD: **ACT**\r\n");
    QFile::remove(actions);
    const Result<TPacket> packet = BuildConfigurationPacket(config, actions, QString(), "windows-1252");
    ASSERT_TRUE(packet) << packet.Error().toStdString();
    EXPECT_EQ(packet.Value().Lines.size(), 5);
}

TEST(ConfigExchange, PortsOfEntries)
{
    TPollList list;
    list.SetNames({"\"alpha\",7000,", "\"beta\",x,", "\"gamma\",-5,"});
    struct TCase {
        const char *Entry;
        const char *Host;
        int Port;
    };
    // A port is taken after the last colon, so "::1:40000" gives host "::1". 0, 1023, 65536 and
    // non-numbers fall back to the default 61230. With no port, the poll list's entry is matched
    // despite case and blanks (" Alpha " finds 7000), while the host text is kept as given. The
    // list's invalid ports, "x" and -5, fall back as well.
    const TCase cases[] = {
        {"srv1:61231", "srv1", 61231}, {"srv1:0", "srv1", 61230},      {"srv1:1023", "srv1", 61230},
        {"srv1:65536", "srv1", 61230}, {"srv1:abc", "srv1", 61230},    {"::1:40000", "::1", 40000},
        {" Alpha ", " Alpha ", 7000},  {"beta", "beta", 61230},        {"gamma", "gamma", 61230},
        {"delta", "delta", 61230},
    };
    for (const TCase &c : cases) {
        const auto [host, port] = SplitHostPort(QLatin1String(c.Entry), list, 61230);
        EXPECT_EQ(host, QLatin1String(c.Host)) << c.Entry;
        EXPECT_EQ(port, c.Port) << c.Entry;
    }
}

} // namespace
