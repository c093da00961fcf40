// The agent simulator is the peer of every download test; these checks keep it honest about
// the reply framing the server relies on.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {

// Every wait on the simulator or its sockets gives up after this many milliseconds, so a simulator
// that is gone fails a test instead of hanging it.
constexpr int kWaitMs = 15000;

// Connected tells a connection that never opened apart from one that opened and sent nothing; Data
// holds the bytes read until the agent closed.
struct TReply {
    bool Connected = false;
    QByteArray Data;
};

TReply Fetch(quint16 port, const QByteArray &command)
{
    TReply reply;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    reply.Connected = socket.waitForConnected(kWaitMs);
    if (!reply.Connected)
        return reply;
    socket.write(command + "\r\n");
    socket.waitForBytesWritten(kWaitMs);
    // The agent closes the connection after its reply.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kWaitMs))
        reply.Data += socket.readAll();
    // The read loop ends on the state change, and bytes that came with the close can still be
    // buffered, so they are read once more.
    reply.Data += socket.readAll();
    return reply;
}

class AgentSimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Only stderr is forwarded, which leaves stdout for the JSON ready line read below.
        s_sim = new QProcess;
        s_sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Port 0 for the agents and for the control port lets the simulator pick free ports
        // itself; the fault 1=cutoff applies to the second agent, which is why the cutoff test
        // uses s_ports[1].
        s_sim->start(QStringLiteral(KVL_PYTHON),
                     {QStringLiteral(KVL_TOOLS_DIR "/agent_sim/agent_sim.py"),
                      QStringLiteral("--count"), QStringLiteral("2"),
                      QStringLiteral("--base-port"), QStringLiteral("0"),
                      QStringLiteral("--control-port"), QStringLiteral("0"),
                      QStringLiteral("--fault"), QStringLiteral("1=cutoff")});
        // Waits for the first whole line on stdout. If it never comes, the port list stays empty,
        // and each test's size check stops that test.
        while (!s_sim->canReadLine() && s_sim->waitForReadyRead(kWaitMs)) {
        }
        const QJsonObject ready = QJsonDocument::fromJson(s_sim->readLine()).object();
        // The tests read this list in agent order, with s_ports[0] as agent 0.
        for (const QJsonValue &port : ready.value(QStringLiteral("ports")).toArray())
            s_ports.append(quint16(port.toInt()));
        s_controlPort = quint16(ready.value(QStringLiteral("control_port")).toInt());
    }

    static void TearDownTestSuite()
    {
        s_sim->kill();
        s_sim->waitForFinished(kWaitMs);
        delete s_sim;
        s_sim = nullptr;
    }

    // Sends one compact JSON request line and parses the first reply line. A failed connection
    // gives an empty object, whose ok reads false.
    static QJsonObject Control(const QJsonObject &request)
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), s_controlPort);
        if (!socket.waitForConnected(kWaitMs))
            return {};
        socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n");
        while (!socket.canReadLine() && socket.waitForReadyRead(kWaitMs)) {
        }
        return QJsonDocument::fromJson(socket.readLine()).object();
    }

    // One simulator serves the whole suite, so a test that changes an agent's fault sets it back
    // before it ends.
    static inline QProcess *s_sim = nullptr;
    static inline QList<quint16> s_ports;
    static inline quint16 s_controlPort = 0;
};

TEST_F(AgentSimTest, ReportEndsWithEndOfData)
{
    ASSERT_EQ(s_ports.size(), 2);
    const TReply reply = Fetch(s_ports[0], "CMXML");
    ASSERT_TRUE(reply.Connected);
    EXPECT_TRUE(reply.Data.endsWith("</Korvanel>\r\n:EOD:\r\n"));
    EXPECT_TRUE(reply.Data.startsWith("<?xml"));
    EXPECT_TRUE(reply.Data.contains("<Computer_Name>SIM-00000</Computer_Name>"));
}

TEST_F(AgentSimTest, CutOffAgentClosesBeforeEndOfData)
{
    ASSERT_EQ(s_ports.size(), 2);
    const TReply reply = Fetch(s_ports[1], "CMXML");
    ASSERT_TRUE(reply.Connected);
    EXPECT_FALSE(reply.Data.isEmpty());
    EXPECT_FALSE(reply.Data.contains(":EOD:"));
}

TEST_F(AgentSimTest, ControlChangesTheNextReport)
{
    ASSERT_EQ(s_ports.size(), 2);
    // Sets disk 0 of agent 0 to 61 degrees. The next report must show it with a trailing C.
    EXPECT_TRUE(Control({{"cmd", "disk"}, {"agent", 0}, {"disk", 0}, {"temperature", 61}})
                    .value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(Fetch(s_ports[0], "CMXML").Data.contains("<Current_Temperature>61 C<"));

    EXPECT_TRUE(Control({{"cmd", "set"}, {"agent", 0}, {"fault", "down"}})
                    .value(QStringLiteral("ok")).toBool());
    // With the down fault no connection to the agent is made. The later set back to ok is checked
    // by a full reply that ends in the end-of-data marker.
    EXPECT_FALSE(Fetch(s_ports[0], "CMXML").Connected);
    EXPECT_TRUE(Control({{"cmd", "set"}, {"agent", 0}, {"fault", "ok"}})
                    .value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(Fetch(s_ports[0], "CMXML").Data.endsWith(":EOD:\r\n"));
}

} // namespace
