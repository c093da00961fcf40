// The push as it leaves the agent: a real HTTP exchange on loopback with a stand-in endpoint
// that answers what the test says, and the failures a push meets on its way (nobody
// listening, a refusal, a server that answers nothing), each logged and the next report
// pushed in its turn.
#include "agent/agent_log.h"
#include "agent/push_client.h"
#include "support/closed_port.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace kvl::agent;

namespace {

constexpr int kWaitMs = 20000;

// Takes whole requests and answers each with the next canned answer; an empty answer
// closes without a byte, kSilent leaves the request unanswered and the connection open.
const QByteArray kSilent = "(silent)";

class TEndpoint : public QObject {
public:
    explicit TEndpoint(QList<QByteArray> answers) : m_answers(std::move(answers))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Take(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    int Port() const { return m_server.serverPort(); }
    QList<QByteArray> Requests;

private:
    void Take(QTcpSocket *socket)
    {
        QByteArray &request = m_pending[socket];
        request += socket->readAll();
        const qsizetype headEnd = request.indexOf("\r\n\r\n");
        const qsizetype lengthAt = request.indexOf("Content-Length: ");
        if (headEnd < 0 || lengthAt < 0)
            return;
        const qint64 length = request.mid(lengthAt + 16, request.indexOf("\r\n", lengthAt) - lengthAt - 16).toLongLong();
        if (request.size() < headEnd + 4 + length)
            return;
        Requests.append(std::exchange(request, QByteArray()));
        const QByteArray answer = m_answers.isEmpty() ? kSilent : m_answers.takeFirst();
        if (answer == kSilent)
            return;
        socket->write(answer);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QList<QByteArray> m_answers;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

QByteArray Answer(const QByteArray &status, const QByteArray &text)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(text.size())
           + "\r\n\r\n" + text;
}

class PushClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetAgentLogFile(m_dir.filePath(QStringLiteral("agent.log")));
    }
    void TearDown() override { SetAgentLogFile(QString()); }

    // Pushes and waits for the outcome: ok and the detail.
    std::pair<bool, QString> PushOnce(TPushClient &client, const QByteArray &report)
    {
        QSignalSpy finished(&client, &TPushClient::Finished);
        client.Push(report);
        EXPECT_TRUE(finished.wait(kWaitMs));
        if (finished.isEmpty())
            return {false, QStringLiteral("(no outcome)")};
        return {finished.first().at(0).toBool(), finished.first().at(1).toString()};
    }

    QByteArray Log() const
    {
        QFile file(m_dir.filePath(QStringLiteral("agent.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(PushClient, PostsTheReportFormEncodedBelowTheEndpointsPath)
{
    TEndpoint endpoint({Answer("200 OK", "OK"), Answer("200 OK", "OK - Ignored")});
    // By name, as an administrator writes it: looked up without holding the agent's thread.
    TPushClient client(QStringLiteral("http://localhost:%1/kvl").arg(endpoint.Port()), QStringLiteral("7c3e-42"));
    const QByteArray report = "<?xml version=\"1.0\"?>\r\n<Report a=\"1&2\">+ %</Report>\r\n";
    const auto [ok, detail] = PushOnce(client, report);
    ASSERT_TRUE(ok) << detail.toStdString() << Log().constData();
    EXPECT_EQ(detail, QStringLiteral("OK"));

    ASSERT_EQ(endpoint.Requests.size(), 1);
    const QByteArray &request = endpoint.Requests.first();
    EXPECT_TRUE(request.startsWith("POST /kvl/-SENDDATA HTTP/1.1\r\n")) << request.left(200).constData();
    EXPECT_TRUE(request.contains("\r\nHost: localhost:" + QByteArray::number(endpoint.Port()) + "\r\n"));
    EXPECT_TRUE(request.contains("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
    const QUrlQuery form(QString::fromLatin1(request.mid(request.indexOf("\r\n\r\n") + 4)));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("client"), QUrl::FullyDecoded), QStringLiteral("7c3e-42"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded).toUtf8(), report);

    // Taken but set aside by the server: the push worked, and the log says why nothing shows.
    const auto [ignored, ignoredDetail] = PushOnce(client, report);
    EXPECT_TRUE(ignored);
    EXPECT_TRUE(Log().contains("push accepted but ignored by the server (OK - Ignored)")) << Log().constData();
    EXPECT_EQ(client.Succeeded(), 2);
}

struct TFailedPush {
    const char *Name;
    QList<QByteArray> Answers; // the stand-in's; none at all: nobody listens
    const char *Detail;
};

class PushClientFailure : public PushClient, public ::testing::WithParamInterface<TFailedPush> {};

TEST_P(PushClientFailure, IsLoggedAndTheNextReportIsPushed)
{
    std::unique_ptr<TEndpoint> endpoint;
    const kvl::test::TClosedPort closed;
    int port = closed.Port();
    if (!GetParam().Answers.isEmpty()) {
        endpoint = std::make_unique<TEndpoint>(GetParam().Answers);
        port = endpoint->Port();
    }
    TPushClient client(QStringLiteral("http://127.0.0.1:%1/").arg(port), QStringLiteral("7c3e-42"));
    client.TimeoutMs = 1000;
    const auto [ok, detail] = PushOnce(client, "<Report/>");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(detail.contains(QLatin1String(GetParam().Detail))) << detail.toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("push to http://127.0.0.1:%1/ failed (%2); the next interval's report is pushed again")
                                   .arg(port)
                                   .arg(detail)
                                   .toUtf8()))
        << Log().constData();
    EXPECT_EQ(client.Failed(), 1);

    // The client is free again: the next interval's report goes out.
    if (endpoint) {
        const auto [next, nextDetail] = PushOnce(client, "<Report/>");
        EXPECT_EQ(endpoint->Requests.size(), 2);
        EXPECT_TRUE(next) << nextDetail.toStdString();
        // Said once when it works again, not at every push after.
        const QByteArray again = "push to http://127.0.0.1:" + QByteArray::number(port) + "/ works again (after 1 failed push)";
        EXPECT_EQ(Log().count(again), 1) << Log().constData();
        PushOnce(client, "<Report/>");
        EXPECT_EQ(Log().count("works again"), 1) << Log().constData();
    } else {
        PushOnce(client, "<Report/>");
        EXPECT_EQ(client.Failed(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PushClientFailure,
    ::testing::Values(TFailedPush{"NobodyListens", {}, "refused"},
                      TFailedPush{"Refused",
                                  {Answer("503 Service Unavailable", ""), Answer("200 OK", "OK"), Answer("200 OK", "OK")},
                                  "HTTP status 503"},
                      TFailedPush{"ClosedWithoutAnswer", {QByteArray(), Answer("200 OK", "OK"), Answer("200 OK", "OK")}, "without an answer"},
                      TFailedPush{"NotHttp", {"SSH-2.0-OpenSSH\r\n", Answer("200 OK", "OK"), Answer("200 OK", "OK")}, "not an HTTP answer"},
                      TFailedPush{"Silent", {kSilent, Answer("200 OK", "OK"), Answer("200 OK", "OK")}, "no answer within"}),
    [](const ::testing::TestParamInfo<TFailedPush> &info) { return std::string(info.param.Name); });

// A server that trickles its answer a byte at a time makes progress all along: the push's
// own deadline cuts it.
TEST_F(PushClient, ATricklingServerIsCutAtTheDeadline)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTimer trickle;
    QList<QTcpSocket *> peers;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
            peers.append(socket);
        }
    });
    QObject::connect(&trickle, &QTimer::timeout, &server, [&] {
        for (QTcpSocket *socket : std::as_const(peers))
            socket->write("O");
    });
    trickle.start(100);
    TPushClient client(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()), QStringLiteral("7c3e-42"));
    client.TimeoutMs = 1000;
    client.DeadlineMs = 1500;
    const auto [ok, detail] = PushOnce(client, "<Report/>");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(detail.contains(QLatin1String("not done within 1.5 s"))) << detail.toStdString();
}

// The server's words reach the log and the journal without its control characters and
// escape sequences, and on one line.
TEST_F(PushClient, TheServersReplyIsMadeSafeBeforeTheLog)
{
    TEndpoint endpoint({Answer("200 OK", "OK - Ignored \x1b]0;owned\x07\x1b[2J\r\nInjected: line\x1b[31m")});
    TPushClient client(QStringLiteral("http://127.0.0.1:%1/").arg(endpoint.Port()), QStringLiteral("7c3e-42"));
    const auto [ok, detail] = PushOnce(client, "<Report/>");
    EXPECT_TRUE(ok);
    EXPECT_EQ(detail, QStringLiteral("OK - Ignored Injected: line"));
    const QByteArray log = Log();
    EXPECT_FALSE(log.contains('\x1b'));
    EXPECT_FALSE(log.contains('\x07'));
    EXPECT_EQ(log.count('\n'), 1) << log.constData();
}

// The client id is the agent's own file: a link planted in its place is never followed,
// neither read nor written through.
TEST_F(PushClient, ClientIdIsNeverReadOrWrittenThroughALink)
{
    const QString target = m_dir.filePath(QStringLiteral("elsewhere"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("0123-abcd\n");
    }
    const QString link = m_dir.filePath(QStringLiteral("client-id"));
    ASSERT_TRUE(QFile::link(target, link));
    QString error;
    EXPECT_TRUE(LoadOrMakeClientId(link, &error).isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("symbolic link"))) << error.toStdString();

    // A fresh id goes to a file of its own, owner-only.
    const QString fresh = m_dir.filePath(QStringLiteral("state/client-id"));
    const QString id = LoadOrMakeClientId(fresh, &error);
    ASSERT_FALSE(id.isEmpty()) << error.toStdString();
    EXPECT_EQ(LoadOrMakeClientId(fresh, &error), id);
    EXPECT_EQ(QFile::permissions(fresh) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("0123-abcd\n"));
}
