// Host jobs against the agent simulator on loopback: every operation under every fault,
// the status probe's ping fallback through a fake pinger, packets refused on a section,
// and the bytes an agent receives.
#include "core/jobs/host_process.h"
#include "core/jobs/pinger.h"

#include "core/transport/scripted_agent.h"
#include "foundation/clock.h"
#include "foundation/lang_text.h"
#include "foundation/network.h"
#include "job_runner.h"
#include "support/agent_sim_process.h"
#include "support/temp_data_folder.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

using namespace kvl;
using namespace kvl::test;

// Lets gtest print QString values in failure messages; a text over 300 characters shows only its
// first 300 followed by "...", so a long configuration reply does not flood the output.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.left(300).toStdString() << (text.size() > 300 ? "...\"" : "\"");
}

namespace {

// Every simulator agent and scripted agent in these tests listens on this address.
const QString kLoopback = QStringLiteral("127.0.0.1");

// Agents of the simulator, by what they do.
enum TAgent { Answering, Down, Hang, CutOff, OverLongLine, Spare, AgentCount };

// Stands in for the ICMP probe. Each call counts itself and records the host and time-out it was
// given. If a resolve error was given, the call fails with that text; otherwise it returns the
// fixed answer.
class TFakePinger : public IPinger {
public:
    // An empty resolveError means every ping resolves and returns `answers`.
    explicit TFakePinger(bool answers, QString resolveError = QString())
        : m_answers(answers)
        , m_resolveError(std::move(resolveError))
    {
    }
    // Declared const by the interface, which is why the recorded fields below are mutable.
    kvl::Result<bool> Ping(const QString &host, int timeoutMs) const override
    {
        // Counted before taking the lock; the counter is atomic, so concurrent probes from RunJobs
        // still add up exactly.
        ++Calls;
        // RunJobs runs jobs at once, so several status probes can ping together; the lock keeps
        // LastHost and LastTimeoutMs from a single call.
        std::lock_guard lock(m_mutex);
        LastHost = host;
        LastTimeoutMs = timeoutMs;
        // A non-empty error turns every ping into a failed name lookup; StatusProbeWithoutAgent
        // expects this text as the last log line and a result of -1.
        if (!m_resolveError.isEmpty())
            return kvl::Result<bool>::Fail(m_resolveError);
        return kvl::Result<bool>::Ok(m_answers);
    }
    mutable std::atomic<int> Calls{0};
    mutable QString LastHost;
    mutable int LastTimeoutMs = 0;

private:
    bool m_answers;
    QString m_resolveError;
    mutable std::mutex m_mutex;
};

// Logs the host, the mode and " cancelled" when the cancel flag is set. It returns 0 for a service
// and kJobHostOnly for an application, and the table in JobsThatReachNoAgent expects the latter as
// 1.
class TFakeDeployer : public IAgentDeployer {
public:
    // The unnamed int, the port, is ignored.
    int Deploy(const QString &host, int, bool asService, const TLog &log, const std::atomic<bool> &cancel) override
    {
        log(host + (asService ? QStringLiteral(" service") : QStringLiteral(" application"))
            + (cancel ? QStringLiteral(" cancelled") : QString()));
        return asService ? 0 : kJobHostOnly;
    }
};

// Turns text ids into their LangText strings, so expected log texts follow the current language
// tables.
QStringList Texts(std::initializer_list<int> ids)
{
    QStringList texts;
    for (const int id : ids)
        texts.append(LangText(id));
    return texts;
}

// The configuration strings hold one character per Windows-1252 byte, so Latin-1 conversion gives
// back exactly the bytes the agent stores or receives.
QByteArray Bytes(const QString &latin1)
{
    return latin1.toLatin1();
}

// One simulator process serves the whole suite. Its agents are indexed by TAgent, so state a test
// changes on an agent stays for later tests unless SetUp resets it, as it does for Spare.
class HostProcessTest : public ::testing::Test {
protected:
    // Starts AgentCount agents. Each "--fault" pair binds an agent index to a fault: 1, 2, 3 and 4
    // match Down, Hang, CutOff and OverLongLine in enum order. Agents 0 (Answering) and 5 (Spare)
    // run without a fault.
    static void SetUpTestSuite()
    {
        s_sim = std::make_unique<TAgentSimProcess>();
        ASSERT_TRUE(s_sim->Start(AgentCount, {QStringLiteral("--fault"), QStringLiteral("1=down"),
                                              QStringLiteral("--fault"), QStringLiteral("2=hang"),
                                              QStringLiteral("--fault"), QStringLiteral("3=cutoff"),
                                              QStringLiteral("--fault"), QStringLiteral("4=longline")}));
    }
    static void TearDownTestSuite() { s_sim.reset(); }

    void SetUp() override
    {
        // If the simulator did not start all agents, every test stops here rather than indexing
        // Ports out of range in Port().
        ASSERT_EQ(s_sim->Ports.size(), AgentCount);
        // Short enough that the silent agent costs little, long enough for a busy machine.
        m_settings.StatusTimeouts = {5000, 1500, 0};
        m_settings.TextReplyTimeouts = {5000, 5000, 1500};
        m_settings.PacketTimeouts = {5000, 1500, 0};
        // A manual clock fixes the moment written into log lines, which
        // LogLineNamesMomentHostAndPort compares character for character.
        m_settings.Clock = &m_clock;
        // The default fake pinger answers, so a probe that reaches no agent still finds the host;
        // tests that need another answer point Pinger at their own.
        m_settings.Pinger = &m_pinger;
        // The spare agent starts each test as the simulator made it.
        Set(Spare, {{"fault", "ok"}, {"product", "Korvanel"}, {"version", "6.1.0"}, {"service", false},
                    {"uptime", 90061}, {"refuse_section", QJsonValue::Null}, {"config", kConfig},
                    {"actions", kActions}});
        // Reading the received record empties it, as later tests rely on. The Set call above also
        // restores every field a test may change, such as fault, product, service, uptime,
        // refuse_section, config and actions.
        Received(Spare);
    }

    // Indexes the simulator's port list by the enum value, so the enum order must match the fault
    // indexes given at start.
    static int Port(TAgent agent) { return s_sim->Ports[agent]; }

    // Setting fields on a running agent changes only the fields named; the others keep their
    // values.
    static void Set(TAgent agent, const QJsonObject &fields) { ASSERT_TRUE(s_sim->Set(agent, fields)); }

    static QJsonObject State(TAgent agent) { return s_sim->State(agent); }

    // Returns what the agent received since the last call and clears it.
    static QByteArrayList Received(TAgent agent) { return s_sim->Received(agent); }

    // Windows-1252: é is E9, € is 80; one character per byte in the control port's JSON.
    static inline const QString kConfig = QString::fromLatin1("[KVL]\r\nDisplay=No\r\n[Email]\r\nSubject=\xE9t\xE9 \x80\r\n");
    static inline const QString kActions = QStringLiteral("[Projects]\r\nCount=0\r\n");

    // Shared by all tests of the fixture; created in SetUpTestSuite and destroyed in
    // TearDownTestSuite.
    static inline std::unique_ptr<TAgentSimProcess> s_sim;
    // The fixed moment that appears as "26.01.15. 10:00:05" in log lines.
    TManualClock m_clock{QDateTime(QDate(2026, 1, 15), QTime(10, 0, 5))};
    TFakePinger m_pinger{true};
    THostProcessSettings m_settings;
};

// Non-ASCII text in a message packet; the table expects it to travel without a transfer error.
const QString kMessage = QString::fromUtf8("CMMSG Bonjour \u00e9t\u00e9");
// Two lines for the per-line operation; a good run gets one "OK" per line.
const QStringList kSelfTests{QStringLiteral("CMDISKTEST0001"), QStringLiteral("CMDISKTEST0101")};
// A packet in sections: ":ES:" ends the first section and ":EOD:" ends the packet. The checked
// send gets one reply per section, which is two "OK"s here.
const QStringList kUpdate{QStringLiteral("CMUPDATE"), QStringLiteral("FILE:a.bin,3,1"), QStringLiteral(":ES:"),
                          QStringLiteral("QUJD"), QStringLiteral(":EOD:")};

// One row of the fault table: the operation, the agent it runs against, and the result, reply
// lines and log texts expected.
struct TTableCase {
    const char *Name;
    TAgent Agent;
    int Op;
    QStringList Packet;
    int Result;
    // Reply lines expected when the operation is neither a successful fetch nor a successful
    // status probe; those are checked by their own branches.
    QStringList Lines;    // after the job
    QStringList LogTexts; // the log lines' texts
};

// Every operation under every fault, all run at once as a creator would run them.
TEST_F(HostProcessTest, OperationsUnderFaults)
{
    // 90061 seconds is 86400 (one day) plus 3661, which is 3600 (one hour) plus 61 (one minute and
    // one second).
    const QString uptime = QStringLiteral("90061: 1 days, 1 hours, 1 minutes, 1 seconds");
    const QStringList agentDown = Texts({200220, 200222, 200223});
    // A failed fetch adds no log line in the job itself.
    const QStringList failedFetch;
    // The reply lines carry "Error 801" while the log carries "Error : 801".
    const QStringList packetFailed{QStringLiteral("Error 801")};
    const QStringList packetFailedLog{QStringLiteral("Error : 801")};
    const QStringList ok{QStringLiteral("OK")};
    const QStringList okOk{QStringLiteral("OK"), QStringLiteral("OK")};

    std::vector<TTableCase> cases;
    // Every operation against each of the five agents gives 30 jobs.
    for (const TAgent agent : {Answering, Down, Hang, CutOff, OverLongLine}) {
        const bool answers = agent == Answering;
        // A probe that reaches no agent gives 1 here because the fixture's pinger answers. Failed
        // fetches give -1 and failed packets 801.
        cases.push_back({"status", agent, OpStatus, {}, answers ? 0 : 1, {},
                         answers ? QStringList{LangText(200220), LangText(200221) + " 6.1.0 (application)", uptime}
                                 : agentDown});
        cases.push_back({"configuration", agent, OpGetConfig, {}, answers ? 0 : -1, {}, failedFetch});
        cases.push_back({"project log", agent, OpGetProjectLog, {}, answers ? 0 : -1, {}, failedFetch});
        cases.push_back({"packet", agent, OpSendPacket, {kMessage}, answers ? 0 : 801, answers ? ok : packetFailed,
                         answers ? ok : packetFailedLog});
        cases.push_back({"packet per line", agent, OpSendPacketPerLine, kSelfTests, answers ? 0 : 801,
                         answers ? okOk : packetFailed, answers ? okOk : packetFailedLog});
        cases.push_back({"packet per section", agent, OpSendPacketChecked, kUpdate, answers ? 0 : 801,
                         answers ? okOk : packetFailed, answers ? okOk : packetFailedLog});
    }
    // Tag i and Extra i*10 must come back unchanged, so each outcome can be matched to its own
    // request even though the jobs run together.
    std::vector<TJobRequest> requests;
    for (size_t i = 0; i < cases.size(); ++i)
        requests.push_back({kLoopback, Port(cases[i].Agent), cases[i].Op, cases[i].Packet, int(i), int(i) * 10});
    const std::vector<TJobOutcome> outcomes = RunJobs(requests, m_settings);

    for (size_t i = 0; i < cases.size(); ++i) {
        const TTableCase &c = cases[i];
        const TJobOutcome &o = outcomes[i];
        SCOPED_TRACE(std::string(c.Name) + " against agent " + std::to_string(c.Agent));
        // The error text is printed only on failure, to show why a job failed.
        EXPECT_EQ(o.Result, c.Result) << o.ErrorText.toStdString();
        EXPECT_EQ(o.Tag, int(i));
        EXPECT_EQ(o.Extra, int(i) * 10);
        EXPECT_EQ(LogTexts(o.LogLines), c.LogTexts);
        // The log text is every log line preceded by CRLF. For example, the lines "a" and "b" give
        // "\r\na\r\nb"; no lines give an empty text.
        EXPECT_EQ(o.LogText, o.LogLines.isEmpty() ? QString() : "\r\n" + o.LogLines.join("\r\n"));
        EXPECT_EQ(o.LastLine, o.LogLines.isEmpty() ? QString() : o.LogLines.last());
        // An error text is present exactly when the result is not zero.
        EXPECT_EQ(o.Result == 0, o.ErrorText.isEmpty()) << o.ErrorText.toStdString();
        // Answering is not reset by SetUp, so its configuration is the simulator's default file
        // rather than kConfig.
        if (c.Op == OpGetConfig && c.Result == 0) {
            // The simulator's own file: its Windows-1252 letters arrive as the same characters.
            EXPECT_EQ(o.Lines.mid(0, 4), (QStringList{"[KVL]", "Display=No", "Load=Yes", "Lang=-1"}));
            // The Windows-1252 bytes E9 and 80 arrive decoded as é and €.
            EXPECT_TRUE(o.Lines.contains(QString::fromUtf8("Subject=Alerte disque \u00e9t\u00e9 \u20ac")));
            EXPECT_TRUE(o.Lines.contains(QStringLiteral("**ACT**")));
            // The end-of-data line ends the reply but is not kept among its lines.
            EXPECT_FALSE(o.Lines.contains(QStringLiteral(":EOD:")));
        } else if (c.Op == OpGetProjectLog && c.Result == 0) {
            EXPECT_EQ(o.Lines, (QStringList{"[46037]", "Sauvegarde,1=0,10:00:00,0", "Sauvegarde,MANUAL,2=1,10:05:00,0"}));
        } else {
            EXPECT_EQ(o.Lines, c.Lines);
        }
        if (c.Op == OpStatus && c.Result == 0) {
            EXPECT_EQ(o.AgentVersion, QStringLiteral("6.1.0"));
            EXPECT_FALSE(o.IsService);
            EXPECT_EQ(o.Uptime, QStringLiteral("90061"));
            // The status text keeps the agent's reply lines joined by CRLF, down to its PC and IP
            // lines.
            EXPECT_EQ(o.StatusText,
                      QStringLiteral("Korvanel\r\n6.1.0\r\nAPPLICATION\r\n90061\r\nPC=SIM-00000\r\nIP=127.0.0.1"));
        } else if (c.Op == OpStatus) {
            EXPECT_TRUE(o.AgentVersion.isEmpty());
            EXPECT_TRUE(o.StatusText.isEmpty());
        }
    }
    // Ping only for the four probes that did not reach their agent, with the probe's time-out.
    EXPECT_EQ(m_pinger.Calls.load(), 4);
    // The ping gets 1500 ms, the second value of StatusTimeouts set in SetUp.
    EXPECT_EQ(m_pinger.LastTimeoutMs, 1500);
}

TEST_F(HostProcessTest, LogLineNamesMomentHostAndPort)
{
    const TJobOutcome o = RunJob({kLoopback, Port(Answering), OpStatus}, m_settings);
    ASSERT_EQ(o.LogLines.size(), 3);
    // The prefix is the clock's moment as "yy.MM.dd. hh:mm:ss", two spaces, then the host after
    // two backslashes, then the port in brackets.
    EXPECT_EQ(o.LogLines[0], QStringLiteral("26.01.15. 10:00:05  \\\\127.0.0.1 [%1]: %2")
                                 .arg(Port(Answering))
                                 .arg(LangText(200220)));
}

TEST_F(HostProcessTest, StatusProbeWithoutAgent)
{
    struct TCase {
        const char *Name;
        bool PingAnswers;
        QString ResolveError;
        int Result;
        QStringList LogTexts;
    };
    // The same closed port with three ping answers: the host is there (1), nothing answers (99),
    // or the name does not resolve (-1, with the resolver's text as the last log line).
    const TCase cases[] = {
        {"ping answers", true, {}, 1, Texts({200220, 200222, 200223})},
        {"no answer at all", false, {}, 99, Texts({200220, 200222, 200224})},
        // A name that does not resolve leaves the probe without a result.
        {"unknown name", false, QStringLiteral("Error getting HostName"), -1,
         Texts({200220, 200222}) << QStringLiteral("Error getting HostName")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TFakePinger pinger(c.PingAnswers, c.ResolveError);
        // Each case puts its own pinger into the settings, so the Calls count of one case does not
        // carry into the next.
        m_settings.Pinger = &pinger;
        const TJobOutcome o = RunJob({kLoopback, Port(Down), OpStatus}, m_settings);
        EXPECT_EQ(o.Result, c.Result);
        EXPECT_EQ(LogTexts(o.LogLines), c.LogTexts);
        // The probe pings the host exactly as it was requested.
        EXPECT_EQ(pinger.LastHost, kLoopback);
    }
}

TEST_F(HostProcessTest, StatusReplies)
{
    struct TCase {
        const char *Name;
        QJsonObject Agent;
        QString Version;
        bool IsService;
        QString Uptime;
        QString LastLogText;
    };
    // The first case gives a service with no uptime, so the log holds no third line. The second
    // gives a foreign product, so the version stays empty and the second log line ends up with two
    // spaces before "(application)".
    const TCase cases[] = {
        {"service without uptime", {{"service", true}, {"uptime", QJsonValue::Null}, {"version", "7.0"}}, "7.0", true,
         "", ""},
        // Another product answers: the probe reached something, but learnt nothing of it.
        {"foreign product", {{"product", "Other Monitor"}}, "", false, "", ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Only the named fields change; SetUp has restored the rest to the simulator's defaults.
        Set(Spare, c.Agent);
        const TJobOutcome o = RunJob({kLoopback, Port(Spare), OpStatus}, m_settings);
        // Both agents answered the connection, so the probe succeeds even when the reply is not
        // understood.
        EXPECT_EQ(o.Result, 0);
        EXPECT_EQ(o.AgentVersion, c.Version);
        EXPECT_EQ(o.IsService, c.IsService);
        EXPECT_EQ(o.Uptime, c.Uptime);
        // QStringList::value returns an empty string past the end, so a missing line compares
        // equal to "".
        EXPECT_EQ(LogTexts(o.LogLines).value(1),
                  LangText(200221) + " " + c.Version + (c.IsService ? " (service)" : " (application)"));
        EXPECT_EQ(LogTexts(o.LogLines).value(2), c.LastLogText);
        EXPECT_FALSE(o.StatusText.isEmpty());
    }
    // A probe whose connection is answered never falls back on a ping.
    EXPECT_EQ(m_pinger.Calls.load(), 0);
}

// The echo itself, on loopback, where the kernel lets this user send one.
TEST_F(HostProcessTest, StatusProbeFallsBackOnIcmpEcho)
{
    // The test is skipped on machines where this user may not send an ICMP echo.
    if (const Status available = CheckPingAvailable(); !available)
        GTEST_SKIP() << available.Error().toStdString();
    // With no pinger set, the job uses its own ICMP echo, which this test runs for real on
    // loopback.
    m_settings.Pinger = nullptr;
    const std::vector<TJobOutcome> o = RunJobs(
        {{kLoopback, Port(Down), OpStatus}, {QStringLiteral("bad..name"), Port(Down), OpStatus}}, m_settings);
    EXPECT_EQ(o[0].Result, kJobHostOnly);
    EXPECT_EQ(LogTexts(o[0].LogLines).value(2), LangText(200223));
    EXPECT_EQ(o[1].Result, kJobNoResult);
    EXPECT_EQ(o[1].ErrorText, QLatin1String(kErrorGettingHostName));
}

// Without permission for ICMP echo (no root, the user's group outside ping_group_range),
// the agent's port answers for the host: a refused connection is a host that is there.
// The diagnostic log says once which probe is used.
TEST_F(HostProcessTest, StatusProbeWithoutIcmpKnocksAtTheAgentPort)
{
    test::TTempDataFolder data;
    // The failed status makes this pinger fall back on a TCP connection to the agent port. The
    // down agent's port refuses it, and a refusal counts as a host that is there.
    const TAgentHostPinger pinger(Status::Fail(QStringLiteral("no ICMP socket for this test")));
    m_settings.Pinger = &pinger;
    // The same host is probed twice, so the notice must still appear once after several fallbacks.
    const std::vector<TJobOutcome> o = RunJobs({{kLoopback, Port(Down), OpStatus},
                                                {kLoopback, Port(Down), OpStatus},
                                                {QStringLiteral("bad..name"), Port(Down), OpStatus}},
                                               m_settings);
    EXPECT_EQ(o[0].Result, kJobHostOnly);
    EXPECT_EQ(LogTexts(o[0].LogLines).value(2), LangText(200223));
    EXPECT_EQ(o[1].Result, kJobHostOnly);
    EXPECT_EQ(o[2].Result, kJobNoResult);
    EXPECT_EQ(o[2].ErrorText, QLatin1String(kErrorGettingHostName));
    QFile log(data.File(QStringLiteral("Log.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The notice appears exactly once, however many probes fall back.
    EXPECT_EQ(text.count(QStringLiteral("ICMP echo is not possible (no ICMP socket for this test); hosts that do not "
                                        "answer are probed with a TCP connection to their agent port")),
              1)
        << text.toStdString();
}

// A fetch that stops inside a line is no reply: a configuration cut short must never
// pass for the agent's whole file.
TEST_F(HostProcessTest, FetchCutInsideALineFails)
{
    // The reply stops inside "Lo" and the agent then holds the connection open, so no more data or
    // close ever comes.
    TScriptedAgent agent("[KVL]\r\nDisplay=No\r\nLo", TScriptedAgent::TAfterReply::Hold);
    // Only the middle value is lowered from SetUp's 5000, so the cut reply ends in a read time-out
    // after 500 instead.
    m_settings.TextReplyTimeouts = {5000, 500, 5000};
    const TJobOutcome o = RunJob({kLoopback, agent.Port(), OpGetConfig}, m_settings);
    EXPECT_EQ(o.Result, kJobNoResult);
    EXPECT_EQ(o.ErrorText, QLatin1String(kReadTimedOutText));
    // Lines received before the cut are dropped as well; none are returned.
    EXPECT_TRUE(o.Lines.isEmpty());
    // The agent saw just the request, ended by CRLF.
    EXPECT_EQ(agent.Command(), QByteArray("CMGETCFG\r\n"));
}

// A refused section stops the packet: nothing after it reaches the agent, and the job
// fails with a code of its own.
TEST_F(HostProcessTest, PacketStopsAtRefusedSection)
{
    // refuse_section counts from zero, so 1 is the section holding "FILE:b"; the first section is
    // answered "OK".
    Set(Spare, {{"refuse_section", 1}, {"refuse_reply", "ERR no room"}});
    const QStringList packet{"CMUPDATE", "FILE:a", ":ES:", "FILE:b", ":ES:", "FILE:c", ":EOD:"};
    const TJobOutcome o = RunJob({kLoopback, Port(Spare), OpSendPacketChecked, packet}, m_settings);
    EXPECT_EQ(o.Result, kJobSectionRefused);
    // One reply per section sent, then the job's own "Error 804".
    EXPECT_EQ(o.Lines, (QStringList{"OK", "ERR no room", "Error 804"}));
    EXPECT_EQ(LogTexts(o.LogLines), (QStringList{"OK", "ERR no room", "Error : 804"}));
    EXPECT_EQ(o.ErrorText, QStringLiteral("ERR no room"));
    // The refused section's own lines and ":ES:" were sent, but "FILE:c" and ":EOD:" never were.
    EXPECT_EQ(Received(Spare), QByteArrayList{"CMUPDATE\r\nFILE:a\r\n:ES:\r\nFILE:b\r\n:ES:\r\n"});
    EXPECT_EQ(HostJobResultText(o.Result), QStringLiteral("Refused by the agent"));
}

// The configuration comes back as the agent keeps it, and goes out again byte for byte.
TEST_F(HostProcessTest, ConfigurationRoundTripKeepsEveryByte)
{
    // Spare holds kConfig and kActions again, since SetUp restored them.
    const TJobOutcome fetched = RunJob({kLoopback, Port(Spare), OpGetConfig}, m_settings);
    ASSERT_EQ(fetched.Result, 0) << fetched.ErrorText.toStdString();
    // "**ACT**" parts the configuration from the actions, and ":EOD:" is not kept.
    const QStringList expected{"[KVL]", "Display=No", "[Email]", QString::fromUtf8("Subject=\u00e9t\u00e9 \u20ac"),
                               "**ACT**", "[Projects]", "Count=0"};
    EXPECT_EQ(fetched.Lines, expected);

    // The packet rebuilds the agent's file: the four configuration lines, the custom line, then
    // "**ACT**" and the actions, and finally ":EOD:".
    QStringList packet = QStringList{"CMSETCFG"} + fetched.Lines.mid(0, 4);
    packet << "!!Custom=CmCfgTestEmail" << fetched.Lines.mid(4) << ":EOD:";
    // This clears what the fetch sent, so only the sends below are checked.
    Received(Spare);
    // A creator that placed no command line gets none back.
    EXPECT_TRUE(RunJob({kLoopback, Port(Spare), OpSendPacket, packet}, m_settings).CustomCommand.isEmpty());
    Received(Spare);
    m_settings.TakeCustomCommand = true;
    const TJobOutcome sent = RunJob({kLoopback, Port(Spare), OpSendPacket, packet}, m_settings);
    EXPECT_EQ(sent.Result, 0) << sent.ErrorText.toStdString();
    EXPECT_EQ(sent.Lines, QStringList{"OK"});
    EXPECT_EQ(sent.CustomCommand, QStringLiteral("CmCfgTestEmail"));

    // Every line goes out with CRLF, and é and € leave as the single bytes E9 and 80 that
    // Bytes(kConfig) gives.
    const QByteArray bytes = "CMSETCFG\r\n" + Bytes(kConfig) + "!!Custom=CmCfgTestEmail\r\n**ACT**\r\n"
        + Bytes(kActions) + ":EOD:\r\n";
    EXPECT_EQ(Received(Spare), QByteArrayList{bytes});
    const QJsonObject agent = State(Spare);
    EXPECT_EQ(Bytes(agent.value(QStringLiteral("config")).toString()), Bytes(kConfig));
    EXPECT_EQ(Bytes(agent.value(QStringLiteral("actions")).toString()), Bytes(kActions));
    // The agent took the command from the custom line.
    EXPECT_EQ(agent.value(QStringLiteral("custom")).toString(), QStringLiteral("CmCfgTestEmail"));
}

TEST_F(HostProcessTest, OverLongPacketLineIsNeverSent)
{
    // A line of exactly kCommandLineLimit characters is allowed; the next line is one character
    // over.
    const QStringList packet{"CMSETCFG", QString(kCommandLineLimit, QLatin1Char('x')),
                             QString(kCommandLineLimit + 1, QLatin1Char('y')), ":EOD:"};
    const TJobOutcome o = RunJob({kLoopback, Port(Spare), OpSendPacket, packet}, m_settings);
    EXPECT_EQ(o.Result, kJobTransferFailed);
    EXPECT_EQ(o.ErrorText, QLatin1String(kLineTooLongText));
    EXPECT_EQ(o.Lines, QStringList{"Error 801"});
    // The whole packet is checked before anything is sent, so even its good first lines never
    // reached the agent.
    EXPECT_TRUE(Received(Spare).isEmpty());
}

// A packet waiting for many replies may take longer than one exchange's deadline.
TEST_F(HostProcessTest, DeadlineGrowsWithAwaitedReplies)
{
    // The slow fault delays each reply by 0.2, so four replies take far longer than 100 ms.
    Set(Spare, {{"fault", "slow"}, {"slow_delay", 0.2}});
    const QStringList packet{"CMDISKTEST0001", "CMDISKTEST0101", "CMDISKTEST0201", "CMDISKTEST0301"};
    m_settings.DeadlineMs = 100;
    // With nothing added per reply, the deadline stays at 100 ms and passes before the replies are
    // in.
    m_settings.DeadlinePerReplyMs = 0;
    const TJobOutcome fixed = RunJob({kLoopback, Port(Spare), OpSendPacketPerLine, packet}, m_settings);
    EXPECT_EQ(fixed.Result, kJobTransferFailed);
    EXPECT_EQ(fixed.ErrorText, QLatin1String(kDeadlinePassedText));

    // With time added for each awaited reply, the four replies now fit within the deadline.
    m_settings.DeadlinePerReplyMs = 1500;
    const TJobOutcome grown = RunJob({kLoopback, Port(Spare), OpSendPacketPerLine, packet}, m_settings);
    EXPECT_EQ(grown.Result, 0) << grown.ErrorText.toStdString();
    EXPECT_EQ(grown.Lines, (QStringList{"OK", "OK", "OK", "OK"}));
}

TEST_F(HostProcessTest, JobsThatReachNoAgent)
{
    // This clears Answering's record, so the final check sees only these jobs.
    Received(Answering);
    TFakeDeployer deployer;
    // The flag is set from the start, so the fake deployer's log lines end in " cancelled".
    std::atomic<bool> cancel{true};
    struct TCase {
        const char *Name;
        TJobRequest Request;
        bool WithDeployer;
        int Result;
        QStringList LogTexts;
    };
    // An empty host, deployment with and without a deployer, and operation 8, which no handler
    // takes. Only the cases with a deployer run it, and the unknown operation logs nothing.
    const TCase cases[] = {
        // No window from a job: the creator's handler reports it.
        {"empty host", {QString(), Port(Answering), OpGetConfig}, false, -1,
         {"Empty host name received for command: 3"}},
        {"deployment not available", {kLoopback, 1, OpDeployService}, false, -1, {kDeployNotAvailableText}},
        {"deployment as application", {kLoopback, 1, OpDeployApplication}, true, 1,
         {"127.0.0.1 application cancelled"}},
        {"deployment as service", {kLoopback, 1, OpDeployService}, true, 0, {"127.0.0.1 service cancelled"}},
        {"unknown operation", {kLoopback, Port(Answering), 8}, false, -1, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Without a deployer, both deployment operations give -1 and kDeployNotAvailableText.
        m_settings.Deployer = c.WithDeployer ? &deployer : nullptr;
        m_settings.CancelJobs = &cancel;
        const TJobOutcome o = RunJob(c.Request, m_settings);
        EXPECT_EQ(o.Result, c.Result);
        EXPECT_EQ(LogTexts(o.LogLines), c.LogTexts);
    }
    // None of these jobs opened a connection, not even those given Answering's port.
    EXPECT_TRUE(Received(Answering).isEmpty());
}

TEST(HostExchanges, FormatUptime)
{
    struct TCase {
        const char *Text;
        const char *Formatted;
    };
    // Leading blanks and any non-digits are skipped, so " 86400 s" is 86400 (exactly one day) and
    // "1x2" is 12. Zero, negative, empty, non-numeric and overflowing texts give an empty string.
    const TCase cases[] = {
        {"90061", ": 1 days, 1 hours, 1 minutes, 1 seconds"},
        {" 86400 s", ": 1 days, 0 hours, 0 minutes, 0 seconds"},
        {"59", ": 0 days, 0 hours, 0 minutes, 59 seconds"},
        {"1x2", ": 0 days, 0 hours, 0 minutes, 12 seconds"},
        {"0", ""},
        {"-5", ""},
        {"", ""},
        {"none", ""},
        {"99999999999999999999999", ""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(FormatUptime(QLatin1String(c.Text)), QLatin1String(c.Formatted)) << c.Text;
}

// Only a line that begins with the marker carries a command: a value in a file that
// merely holds the text never does.
TEST(HostExchanges, CustomCommandOfAPacket)
{
    struct TCase {
        QStringList Lines;
        const char *Command;
    };
    // The marker must begin the line and carry a value. An empty value, the marker inside another
    // line, and the single-"!" form all give nothing.
    const TCase cases[] = {
        {{"CMSETCFG", "[KVL]", "!!Custom=CmCfgTestEmail", ":EOD:"}, "CmCfgTestEmail"},
        {{"CMSETCFG", "!!Custom=", ":EOD:"}, ""},
        {{"CMSETCFG", "Subject=see !!Custom=CmCfgTestSound", "!Custom=old form", ":EOD:"}, ""},
        {{"CMSETCFG", "[KVL]", ":EOD:"}, ""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ExtractCustomCommand(c.Lines), QLatin1String(c.Command)) << c.Lines.join('|').toStdString();
}

TEST(HostExchanges, StatusReplyParsing)
{
    // "SERVICE" anywhere in the third line marks a service; the fourth line is the uptime.
    const TStatusReply full = ParseStatusReply({"Korvanel", "6.1", "running as SERVICE", "42", "PC=X"});
    EXPECT_TRUE(full.Recognised);
    EXPECT_EQ(full.AgentVersion, QStringLiteral("6.1"));
    EXPECT_TRUE(full.IsService);
    EXPECT_EQ(full.Uptime, QStringLiteral("42"));
    // A reply that has only name and version, a name in another case, or another product is not
    // recognised.
    for (const QStringList &lines : {QStringList{"Korvanel", "6.1"}, QStringList{"korvanel", "6.1", "SERVICE"},
                                     QStringList{"Other", "6.1", "SERVICE", "42"}}) {
        const TStatusReply reply = ParseStatusReply(lines);
        EXPECT_FALSE(reply.Recognised) << lines.join(',').toStdString();
        EXPECT_TRUE(reply.AgentVersion.isEmpty());
        EXPECT_FALSE(reply.IsService);
        // An unrecognised reply still keeps its raw lines.
        EXPECT_EQ(reply.Lines, lines);
    }
}

} // namespace
