#pragma once
// The agent simulator as a child process on loopback: started with free ports, driven
// through its control port, ended with the object. Header-only, so that benchmarks use it
// as well as tests.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>

namespace kvl::test {

class TAgentSimProcess {
public:
    static constexpr int WaitMs = 20000;

    // Starts `count` agents; extra arguments go to the simulator as they stand. False
    // when it did not report itself ready.
    bool Start(int count, const QStringList &extra = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral(KVL_TOOLS_DIR "/agent_sim/agent_sim.py"),
                              QStringLiteral("--count"), QString::number(count),
                              QStringLiteral("--base-port"), QStringLiteral("0"),
                              QStringLiteral("--control-port"), QStringLiteral("0")};
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments + extra);
        while (!m_process.canReadLine() && m_process.waitForReadyRead(WaitMs)) {
        }
        const QJsonObject ready = QJsonDocument::fromJson(m_process.readLine()).object();
        for (const QJsonValue &port : ready.value(QStringLiteral("ports")).toArray())
            Ports.append(port.toInt());
        m_controlPort = ready.value(QStringLiteral("control_port")).toInt();
        Package = ready.value(QStringLiteral("package")).toBool();
        return ready.value(QStringLiteral("ready")).toBool() && Ports.size() == count;
    }

    ~TAgentSimProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(WaitMs);
    }

    // One request of the control port; an empty object when it did not answer.
    QJsonObject Control(const QJsonObject &request) const
    {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_controlPort));
        if (!socket.waitForConnected(WaitMs))
            return {};
        socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + "\n");
        while (!socket.canReadLine() && socket.waitForReadyRead(WaitMs)) {
        }
        return QJsonDocument::fromJson(socket.readLine()).object();
    }

    // Changes fields of one agent; false when the simulator refused.
    bool Set(int agent, QJsonObject fields) const
    {
        fields.insert(QStringLiteral("cmd"), QStringLiteral("set"));
        fields.insert(QStringLiteral("agent"), agent);
        return Control(fields).value(QStringLiteral("ok")).toBool();
    }

    // The agent's state as the control port tells it.
    QJsonObject State(int agent) const
    {
        return Control({{"cmd", "get"}, {"agent", agent}}).value(QStringLiteral("agent")).toObject();
    }

    // The bytes of each connection the agent had since the last call.
    QByteArrayList Received(int agent) const
    {
        QByteArrayList connections;
        const QJsonObject reply = Control({{"cmd", "received"}, {"agent", agent}, {"clear", true}});
        for (const QJsonValue &bytes : reply.value(QStringLiteral("connections")).toArray())
            connections.append(bytes.toString().toLatin1());
        return connections;
    }

    QList<int> Ports;
    bool Package = false; // the simulator can answer test-mode package requests

private:
    QProcess m_process;
    int m_controlPort = 0;
};

} // namespace kvl::test
