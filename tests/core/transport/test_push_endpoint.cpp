// The push endpoint over real HTTP on loopback: replies, what is handed over for storing,
// the caps, and many pushes while the filters are replaced.
#include "core/alerts/net_log.h"
#include "core/transport/push_endpoint.h"
#include "support/http_client.h"
#include "support/temp_data_folder.h"

#include <QFile>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kvl {
namespace {

constexpr qint64 kSmallCap = 64 * 1024;

struct TStored {
    QString HostKey;
    QString Data;
};

class PushEndpointTest : public ::testing::Test {
protected:
    PushEndpointTest()
        : endpoint([this](const QString &key, const QString &data) {
              std::lock_guard lock(mutex);
              stored.append({key, data});
          })
    {
    }
    void SetUp() override
    {
        TPushEndpointOptions options;
        options.BindAddress = QStringLiteral("127.0.0.1");
        options.Port = 0;
        options.ServerSoftware = QStringLiteral("Korvanel Fleetwise Server");
        options.MaxBodyBytes = kSmallCap;
        options.CodePage = "windows-1252";
        const Status started = endpoint.Start(options);
        ASSERT_TRUE(started.IsOk()) << started.Error().toStdString();
    }
    std::string Url(const std::string &target) const
    {
        return "http://127.0.0.1:" + std::to_string(endpoint.BoundPort()) + target;
    }
    QList<TStored> Stored()
    {
        std::lock_guard lock(mutex);
        return stored;
    }

    test::TTempDataFolder folder;
    std::mutex mutex;
    QList<TStored> stored;
    TPushEndpoint endpoint;
};

struct TFilters {
    const char *GUIDs = "";
    bool FilterOut = false;
    const char *OutValues = "";
    bool FilterOnly = false;
    const char *OnlyValues = "";
};

struct TRequestCase {
    const char *Name;
    const char *Method;
    std::string Target;
    std::string Body;
    TFilters Filters;
    long Status;
    std::string Reply;       // the whole body, or with Contains a part of it
    bool Contains = false;
    const char *StoredKey = nullptr;
    const char *StoredData = nullptr;
};

class PushRequestTest : public PushEndpointTest, public ::testing::WithParamInterface<TRequestCase> {};

TEST_P(PushRequestTest, RepliesAndHandsOver)
{
    const TRequestCase &c = GetParam();
    endpoint.PublishFilters(MakePushFilterSnapshot(QString::fromLatin1(c.Filters.GUIDs), c.Filters.FilterOut,
                                                   QString::fromLatin1(c.Filters.OutValues), c.Filters.FilterOnly,
                                                   QString::fromLatin1(c.Filters.OnlyValues)));
    test::THttpClient client;
    const test::THttpReply reply = client.Send({c.Method, Url(c.Target), c.Body});
    ASSERT_TRUE(reply.Error.empty()) << reply.Error;
    EXPECT_EQ(reply.Status, c.Status);
    if (c.Contains)
        EXPECT_NE(reply.Body.find(c.Reply), std::string::npos) << reply.Body;
    else
        EXPECT_EQ(reply.Body, c.Reply);
    EXPECT_NE(reply.Headers.find("Server: Korvanel Fleetwise Server"), std::string::npos);
    const QList<TStored> handed = Stored();
    if (!c.StoredKey) {
        EXPECT_TRUE(handed.isEmpty());
    } else {
        ASSERT_EQ(handed.size(), 1);
        EXPECT_EQ(handed[0].HostKey, QString::fromLatin1(c.StoredKey));
        EXPECT_EQ(handed[0].Data, QString::fromUtf8(c.StoredData));
    }
}

const std::string kForm = "client=pc1&data=%3Creport%3E";

INSTANTIATE_TEST_SUITE_P(
    Push, PushRequestTest,
    ::testing::Values(
        TRequestCase{"TestFormInSmallLetters", "GET", "/x/testform", "", {}, 200, "<form name=\"korvanel\"", true},
        TRequestCase{"TestFormBeforeEverything", "GET", "/-SENDDATA/TestForm?client=a&data=xy", "", {}, 200,
                     "action=\"report\"", true},
        TRequestCase{"Connect", "GET", "/-CONNECT?client=pc1", "", {}, 200, "OK"},
        TRequestCase{"ConnectAndSendDataIsAConnect", "GET", "/-SENDDATA-CONNECT?client=pc1&data=xyz", "", {}, 200,
                     "OK"},
        TRequestCase{"ConnectExcludedInOtherCase", "GET", "/-connect?client=Pc1", "", {".guid-pc1"}, 200, "Ignored"},
        TRequestCase{"ConnectBadClient", "GET", "/-CONNECT?client=..%5Cx", "", {}, 200, "Ignored"},
        TRequestCase{"ConnectWithoutClient", "GET", "/-CONNECT", "", {}, 200, "Ignored"},
        TRequestCase{"HeadConnect", "HEAD", "/-CONNECT?client=pc1", "", {}, 200, ""},
        TRequestCase{"Push", "POST", "/-SENDDATA", kForm, {}, 200, "OK", false, ".GUID-PC1", "<report>"},
        TRequestCase{"PushByGet", "GET", "/agent-senddata?client=pc1&data=ab", "", {}, 200, "OK", false, ".GUID-PC1",
                     "ab"},
        TRequestCase{"PushExcludedInOtherCase", "POST", "/-SENDDATA", kForm, {"x,\".GUID-pC1\""}, 200,
                     "OK - Ignored"},
        TRequestCase{"FilterOnlyWithEmptyList", "POST", "/-SENDDATA", kForm, {"", false, "", true, ""}, 200,
                     "OK - Ignored"},
        TRequestCase{"FilterOnlyMatchesAnyCase", "POST", "/-SENDDATA", kForm, {"", false, "", true, "zz,REPORT"}, 200,
                     "OK", false, ".GUID-PC1", "<report>"},
        TRequestCase{"FilterOutMatchesAnyCase", "POST", "/-SENDDATA", kForm, {"", true, ",,Repo", false, ""}, 200,
                     "OK - Ignored"},
        TRequestCase{"FilterOutEmptyFieldsNeverMatch", "POST", "/-SENDDATA", kForm, {"", true, ",", false, ""}, 200,
                     "OK", false, ".GUID-PC1", "<report>"},
        TRequestCase{"FilterOutBeforeFilterOnly", "POST", "/-SENDDATA", kForm, {"", true, "rep", true, "rep"}, 200,
                     "OK - Ignored"},
        TRequestCase{"OneCharacterIsNotStored", "POST", "/-SENDDATA", "client=pc1&data=x", {}, 200, "OK"},
        TRequestCase{"SilenceNoticeIsNotStored", "POST", "/-SENDDATA", "client=pc1&data=**DISCONNECT**", {}, 200,
                     "OK"},
        TRequestCase{"DotDotBackslashClient", "POST", "/-SENDDATA", "client=..%5Cx&data=abc", {}, 200, "OK - Ignored"},
        TRequestCase{"CommaInClient", "POST", "/-SENDDATA", "client=a%2Cb&data=abc", {}, 200, "OK - Ignored"},
        TRequestCase{"QuoteInClient", "POST", "/-SENDDATA", "client=a%22b&data=abc", {}, 200, "OK - Ignored"},
        TRequestCase{"BlankAroundClient", "POST", "/-SENDDATA", "client=a+&data=abc", {}, 200, "OK - Ignored"},
        TRequestCase{"BodyBeforeQuery", "POST", "/-SENDDATA?client=q&data=fromquery", "client=b&data=frombody", {},
                     200, "OK", false, ".GUID-B", "frombody"},
        TRequestCase{"QueryFillsWhatTheBodyLacks", "POST", "/-SENDDATA?client=q", "data=frombody", {}, 200, "OK",
                     false, ".GUID-Q", "frombody"},
        TRequestCase{"PlusAndPercentDecoded", "POST", "/-SENDDATA", "client=pc1&data=a+b%2Bc%26d%3d%0D%0A", {}, 200,
                     "OK", false, ".GUID-PC1", "a b+c&d=\r\n"},
        TRequestCase{"CodePageBytes", "POST", "/-SENDDATA", "client=pc1&data=%E9%80", {}, 200, "OK", false,
                     ".GUID-PC1", "\xc3\xa9\xe2\x82\xac"},
        TRequestCase{"OtherPathEscaped", "GET", "/%3Cscript%3E?a=%3Cb%3E", "", {}, 404,
                     "<h1>Not Found</h1>/&lt;script&gt;<br><br>a=&lt;b&gt;", true},
        TRequestCase{"PostToOtherPath", "POST", "/report", kForm, {}, 404, "client=pc1", true}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST_F(PushEndpointTest, OtherPathPageHoldsNoMarkupFromTheRequest)
{
    test::THttpClient client;
    const test::THttpReply reply = client.Send({"GET", Url("/%3Cscript%3Ealert(1)?x=%3C/h1%3E"), ""});
    EXPECT_EQ(reply.Status, 404);
    EXPECT_EQ(reply.Body.find("<script>"), std::string::npos);
    EXPECT_EQ(reply.Body.find("</h1>", reply.Body.find("</h1>") + 1), std::string::npos);
}

TEST_F(PushEndpointTest, BodyOverTheCapIsRefusedAndLogged)
{
    const std::string over = "client=pc1&data=" + std::string(kSmallCap, 'a');
    for (const bool chunked : {false, true}) {
        test::THttpClient client;
        test::THttpRequest request{"POST", Url("/-SENDDATA"), over};
        request.Chunked = chunked;
        const test::THttpReply reply = client.Send(request);
        EXPECT_EQ(reply.Status, 413) << chunked << reply.Error;
    }
    EXPECT_TRUE(Stored().isEmpty());
    QFile log(folder.File(NetLogFileName));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("refused: body over"), 2);

    // A body at the cap is taken, and the endpoint still answers.
    const std::string at = "client=pc1&data=" + std::string(kSmallCap - 16, 'a');
    test::THttpClient client;
    EXPECT_EQ(client.Send({"POST", Url("/-SENDDATA"), at}).Body, "OK");
    EXPECT_EQ(Stored().size(), 1);
}

TEST_F(PushEndpointTest, BodyCutShortIsNoReport)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(endpoint.BoundPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const std::string request = "POST /-SENDDATA HTTP/1.1\r\nHost: x\r\n"
                                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1000\r\n\r\n"
                                "client=pc1&data=only+the+start";
    ASSERT_EQ(::send(sock, request.data(), request.size(), 0), ssize_t(request.size()));
    ::shutdown(sock, SHUT_WR);
    std::string reply;
    char buffer[512];
    for (ssize_t n; (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, size_t(n));
    ::close(sock);
    // The connection ends without an "OK" (the library may send no reply at all).
    EXPECT_EQ(reply.find(" 200 "), std::string::npos) << reply;
    EXPECT_TRUE(Stored().isEmpty());
}

TEST_F(PushEndpointTest, HalfAHeaderDoesNotHoldUpOthers)
{
    QTcpSocket slow;
    slow.connectToHost(QStringLiteral("127.0.0.1"), quint16(endpoint.BoundPort()));
    ASSERT_TRUE(slow.waitForConnected(5000));
    slow.write("POST /-SENDDATA HTTP/1.1\r\nHost: x\r\nContent-Le");
    ASSERT_TRUE(slow.waitForBytesWritten(5000));
    test::THttpClient client;
    test::THttpRequest request{"GET", Url("/-CONNECT?client=pc1"), ""};
    request.TimeoutMs = 5000; // well below the read time-out the slow one may hold
    EXPECT_EQ(client.Send(request).Body, "OK");
}

TEST_F(PushEndpointTest, StopEndsEveryConnectionAndFreesThePort)
{
    const int port = endpoint.BoundPort();
    QTcpSocket idle;
    idle.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    ASSERT_TRUE(idle.waitForConnected(5000));
    endpoint.Stop();
    EXPECT_FALSE(endpoint.IsActive());
    TPushEndpointOptions options;
    options.BindAddress = QStringLiteral("127.0.0.1");
    options.Port = port;
    EXPECT_TRUE(endpoint.Start(options).IsOk());
}

// Fifty agents push at once while the main thread keeps replacing the filters; every
// reply is one of the two of a push, and exactly the accepted pushes are handed over.
TEST_F(PushEndpointTest, ParallelPushesWhileFiltersChange)
{
    constexpr int kPushers = 50;
    constexpr int kRounds = 4;
    std::atomic<int> accepted{0};
    std::atomic<int> ignored{0};
    std::atomic<int> other{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> pushers;
    for (int i = 0; i < kPushers; ++i) {
        pushers.emplace_back([&, i] {
            test::THttpClient client;
            for (int round = 0; round < kRounds; ++round) {
                const std::string body = "client=host" + std::to_string(i) + "&data=report+" + std::to_string(round)
                    + (i % 2 ? "+ODD" : "+EVEN");
                const test::THttpReply reply = client.Send({"POST", Url("/-SENDDATA"), body});
                if (reply.Body == "OK")
                    ++accepted;
                else if (reply.Body == "OK - Ignored")
                    ++ignored;
                else
                    ++other;
            }
        });
    }
    std::thread publisher([&] {
        int n = 0;
        while (!done) {
            const bool odd = ++n % 2;
            endpoint.PublishFilters(MakePushFilterSnapshot(QStringLiteral(".GUID-HOST%1").arg(n % kPushers), odd,
                                                           QStringLiteral("odd"), !odd, QStringLiteral("report")));
            std::this_thread::yield();
        }
    });
    for (std::thread &pusher : pushers)
        pusher.join();
    done = true;
    publisher.join();
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(accepted + ignored, kPushers * kRounds);
    EXPECT_GT(accepted.load(), 0);
    EXPECT_EQ(Stored().size(), accepted.load());
}

} // namespace
} // namespace kvl
