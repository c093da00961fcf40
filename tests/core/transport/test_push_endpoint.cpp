// The push endpoint over real HTTP on loopback: replies, what is handed over for storing,
// the caps, hostile and slow peers, the budget of body bytes, and many pushes while the
// filters are replaced.
#include "core/alerts/net_log.h"
#include "core/transport/push_endpoint.h"
#include "core/transport/push_request_reader.h"
#include "foundation/worker_pool.h"
#include "support/http_client.h"
#include "support/loopback_connect.h"
#include "support/process_memory.h"
#include "support/raw_peer.h"
#include "support/temp_data_folder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace kvl {
namespace {

constexpr qint64 kSmallCap = 64 * 1024;

struct TStored {
    QString HostKey;
    QByteArray Data; // the report as handed over, when small
    qint64 Size = 0;
};

class PushEndpointTest : public ::testing::Test {
protected:
    PushEndpointTest()
        : endpoint([this](const QString &key, PPushedReportFile report) {
              QByteArray data = report->Bytes();
              if (!report->InMemory()) {
                  QFile file(report->Path());
                  data = !file.open(QIODevice::ReadOnly) ? QByteArray("(no file)")
                      : file.size() <= 1024 * 1024   ? file.readAll()
                                                     : QByteArray();
              }
              std::lock_guard lock(mutex);
              stored.append({key, data, report->Size()});
              if (keepReports)
                  kept.append(std::move(report));
          })
    {
    }
    static TPushEndpointOptions Options()
    {
        TPushEndpointOptions options;
        options.BindAddress = QStringLiteral("127.0.0.1");
        options.Port = 0;
        options.ServerSoftware = QStringLiteral("Korvanel Fleetwise Server");
        options.MaxBodyBytes = kSmallCap;
        options.CodePage = "windows-1252";
        return options;
    }
    void Restart(const TPushEndpointOptions &options)
    {
        const Status started = endpoint.Start(options);
        ASSERT_TRUE(started.IsOk()) << started.Error().toStdString();
    }
    void SetUp() override { Restart(Options()); }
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
    bool keepReports = false;
    QList<PPushedReportFile> kept;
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
    const char *StoredData = nullptr; // the report file's bytes: code page, CR LF after each line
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
        EXPECT_EQ(handed[0].Data, QByteArray(c.StoredData));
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
        TRequestCase{"Push", "POST", "/-SENDDATA", kForm, {}, 200, "OK", false, ".GUID-PC1", "<report>\r\n"},
        TRequestCase{"PushByGet", "GET", "/agent-senddata?client=pc1&data=ab", "", {}, 200, "OK", false, ".GUID-PC1",
                     "ab\r\n"},
        TRequestCase{"PushExcludedInOtherCase", "POST", "/-SENDDATA", kForm, {"x,\".GUID-pC1\""}, 200,
                     "OK - Ignored"},
        TRequestCase{"FilterOnlyWithEmptyList", "POST", "/-SENDDATA", kForm, {"", false, "", true, ""}, 200,
                     "OK - Ignored"},
        TRequestCase{"FilterOnlyMatchesAnyCase", "POST", "/-SENDDATA", kForm, {"", false, "", true, "zz,REPORT"}, 200,
                     "OK", false, ".GUID-PC1", "<report>\r\n"},
        TRequestCase{"FilterOutMatchesAnyCase", "POST", "/-SENDDATA", kForm, {"", true, ",,Repo", false, ""}, 200,
                     "OK - Ignored"},
        TRequestCase{"FilterOutEmptyFieldsNeverMatch", "POST", "/-SENDDATA", kForm, {"", true, ",", false, ""}, 200,
                     "OK", false, ".GUID-PC1", "<report>\r\n"},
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
                     200, "OK", false, ".GUID-B", "frombody\r\n"},
        TRequestCase{"QueryFillsWhatTheBodyLacks", "POST", "/-SENDDATA?client=q", "data=frombody", {}, 200, "OK",
                     false, ".GUID-Q", "frombody\r\n"},
        TRequestCase{"PlusAndPercentDecoded", "POST", "/-SENDDATA", "client=pc1&data=a+b%2Bc%26d%3d%0D%0A", {}, 200,
                     "OK", false, ".GUID-PC1", "a b+c&d=\r\n"},
        TRequestCase{"CodePageBytes", "POST", "/-SENDDATA", "client=pc1&data=%E9%80", {}, 200, "OK", false,
                     ".GUID-PC1", "\xe9\x80\r\n"},
        TRequestCase{"LineEndsBecomeCrLf", "POST", "/-SENDDATA", "client=pc1&data=a%0Ab%0Dc%0D%0A%0A", {}, 200, "OK",
                     false, ".GUID-PC1", "a\r\nb\r\nc\r\n\r\n"},
        TRequestCase{"PercentWithoutHexStays", "POST", "/-SENDDATA", "client=pc1&data=100%25+%zz%%41%4", {}, 200, "OK",
                     false, ".GUID-PC1", "100% %zz%A%4\r\n"},
        TRequestCase{"FirstFieldOfANameCounts", "POST", "/-SENDDATA?data=q", "cl%69ent=pc1&data=one&client=pc2&data=two",
                     {}, 200, "OK", false, ".GUID-PC1", "one\r\n"},
        TRequestCase{"OverlongClientIsNoClient", "POST", "/-SENDDATA", "data=abc&client=" + std::string(2000, 'c'), {},
                     200, "OK - Ignored"},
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

// A pushed report decodes to the same bytes whatever pieces its body arrives in, escapes
// cut at a piece's end and "%" without hex digits included.
TEST(PushFormReader, DecodesTheSameAcrossPieces)
{
    const QByteArray body = "client=pc1&data=a+b%2Bc%26d%3d%0D%0A100%25+%zz%%41%4x%e9end%4&tail=z";
    const QByteArray expected = "a b+c&d=\r\n100% %zz%A%4x\xe9" "end%4";
    for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(5), body.size()}) {
        QByteArray decoded;
        TFormStreamReader reader("data", {"client"}, 64,
                                 [&](const char *data, qsizetype size) { decoded.append(data, size); });
        for (qsizetype at = 0; at < body.size(); at += piece)
            reader.Feed(body.constData() + at, std::min(piece, body.size() - at));
        reader.Finish();
        EXPECT_EQ(decoded, expected) << piece;
        QByteArray client;
        bool complete = false;
        EXPECT_TRUE(reader.Kept("client", client, complete)) << piece;
        EXPECT_EQ(client, "pc1") << piece;
    }
}

// The content filters see a text fed in pieces of any size as one text.
TEST(PushContentMatcher, MatchesAcrossPieces)
{
    const PPushFilterSnapshot filters =
        MakePushFilterSnapshot(QString(), true, QStringLiteral("secret"), true, QStringLiteral("zz,caf\u00e9"));
    const QByteArray text = "a SeCrEt report from a caf\xc9";
    for (const qsizetype piece : {qsizetype(1), qsizetype(3), text.size()}) {
        TPushContentMatcher matcher(*filters, "windows-1252");
        for (qsizetype at = 0; at < text.size(); at += piece)
            matcher.Feed(text.constData() + at, std::min(piece, text.size() - at));
        EXPECT_TRUE(matcher.FilterOutHit()) << piece;
        EXPECT_TRUE(matcher.FilterOnlyHit()) << piece;
    }
    TPushContentMatcher matcher(*filters, "windows-1252");
    matcher.Feed("secre", 5);
    matcher.Feed("-t", 2);
    EXPECT_FALSE(matcher.FilterOutHit());
}

using test::TRawPeer;

size_t CountReplies(const std::string &replies)
{
    size_t count = 0;
    for (size_t at = replies.find("HTTP/1.1 "); at != std::string::npos; at = replies.find("HTTP/1.1 ", at + 1))
        ++count;
    return count;
}

struct THostileCase {
    const char *Name;
    std::string Start;  // sent once
    std::string Repeat; // then sent again and again, up to 64 MiB in all
    const char *Status; // of the one reply, before the connection is closed
};

class PushHostileTest : public PushEndpointTest, public ::testing::WithParamInterface<THostileCase> {};

// Each is refused with one reply and the connection closed; a line without end, or a head
// that never ends, costs the server a few KiB however much of it is sent.
TEST_P(PushHostileTest, RefusedAndClosedWithMemoryBounded)
{
    const THostileCase &c = GetParam();
    TRawPeer peer(endpoint.BoundPort());
    ASSERT_TRUE(peer.Connected());
    const qint64 before = test::ResidentBytes();
    qint64 grown = 0;
    bool taken = peer.Send(c.Start);
    for (size_t total = c.Start.size(); taken && !c.Repeat.empty() && total < 64u * 1024 * 1024;
         total += c.Repeat.size()) {
        taken = peer.Send(c.Repeat);
        grown = std::max(grown, test::ResidentBytes() - before);
    }
    const std::string reply = peer.ReadToEnd();
    EXPECT_TRUE(peer.Closed());
    EXPECT_EQ(reply.rfind(std::string("HTTP/1.1 ") + c.Status, 0), 0u) << reply;
    EXPECT_EQ(CountReplies(reply), 1u) << reply;
    EXPECT_LT(grown, 16 * 1024 * 1024);
    EXPECT_TRUE(Stored().isEmpty());
}

const std::string Repeated(size_t n, char c)
{
    return std::string(n, c);
}

INSTANTIATE_TEST_SUITE_P(
    Push, PushHostileTest,
    ::testing::Values(
        THostileCase{"RequestLineWithoutEnd", "GET /-CONNECT?client=", Repeated(1 << 20, 'a'), "414"},
        THostileCase{"HeaderLineWithoutEnd", "GET /-CONNECT?client=a HTTP/1.1\r\nX-Long: ", Repeated(1 << 20, 'a'),
                     "431"},
        THostileCase{"EndlessHeaders", "GET /-CONNECT?client=a HTTP/1.1\r\n", "X-Header: value\r\n", "431"},
        THostileCase{"EndlessBlankLinesBeforeTheRequest", "", Repeated(1 << 16, '\n'), "431"},
        THostileCase{"NotARequestLine", "GARBAGE\r\n\r\n", "", "400"},
        THostileCase{"UnknownVersion", "GET / HTTP/2.0\r\n\r\n", "", "400"},
        THostileCase{"FoldedHeader", "GET /-CONNECT?client=a HTTP/1.1\r\nX-A: b\r\n  folded\r\n\r\n", "", "400"},
        THostileCase{"HeaderWithoutColon", "GET /-CONNECT?client=a HTTP/1.1\r\nNoColon\r\n\r\n", "", "400"},
        THostileCase{"LengthAndChunked",
                     "POST /-SENDDATA HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "",
                     "400"},
        THostileCase{"TwoDifferentLengths",
                     "POST /-SENDDATA HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nabcdef", "", "400"},
        THostileCase{"LengthNotANumber", "POST /-SENDDATA HTTP/1.1\r\nContent-Length: 5x\r\n\r\nabcde", "", "400"},
        THostileCase{"UnknownCoding", "POST /-SENDDATA HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", "", "501"},
        THostileCase{"BadChunkSize", "POST /-SENDDATA HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "", "400"},
        THostileCase{"ChunkSizeLineWithoutEnd", "POST /-SENDDATA HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1",
                     Repeated(1 << 20, ';'), "400"},
        THostileCase{"EndlessTrailers",
                     "POST /-SENDDATA HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n0\r\n",
                     "X-Trailer: value\r\n", "400"},
        THostileCase{"PushDeclaredOverTheCap",
                     "POST /-SENDDATA HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\nclient=pc1&data=", "", "413"},
        THostileCase{"UnknownMethod", "DELETE /-CONNECT?client=a HTTP/1.1\r\n\r\n", "", "405"}),
    [](const auto &info) { return std::string(info.param.Name); });

// A body sent with a GET is never read as the request after it.
TEST_F(PushEndpointTest, BodyOfAGetIsNoNextRequest)
{
    const std::string smuggled = "GET /-CONNECT?client=second HTTP/1.1\r\nHost: x\r\n\r\n";
    TRawPeer peer(endpoint.BoundPort());
    ASSERT_TRUE(peer.Send("GET /-CONNECT?client=first HTTP/1.1\r\nHost: x\r\nContent-Length: "
                          + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled));
    const std::string reply = peer.ReadToEnd();
    EXPECT_TRUE(peer.Closed());
    EXPECT_EQ(CountReplies(reply), 1u) << reply;
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;

    // Requests sent one after another on a kept connection are all answered, in order.
    TRawPeer pipelined(endpoint.BoundPort());
    ASSERT_TRUE(pipelined.Send("GET /-CONNECT?client=a HTTP/1.1\r\n\r\nPOST /-CONNECT HTTP/1.1\r\n"
                               "Content-Length: 8\r\n\r\nclient=bGET /-CONNECT?client=c HTTP/1.1\r\n"
                               "Connection: close\r\n\r\n"));
    const std::string replies = pipelined.ReadToEnd();
    EXPECT_EQ(CountReplies(replies), 3u) << replies;
    EXPECT_TRUE(pipelined.Closed());
}

// Two hundred peers that send a part of their request and then nothing more do not hold
// up a push: it is answered while they are all still connected. Their time-out is longer
// than the test, so only serving them side by side can answer the push in time.
TEST_F(PushEndpointTest, SlowPeersDoNotHoldUpAPush)
{
    TPushEndpointOptions options = Options();
    options.HeadTimeoutMs = options.RequestTimeoutMs = 600000;
    Restart(options);
    std::vector<std::unique_ptr<TRawPeer>> slow;
    for (int i = 0; i < 200; ++i) {
        // Ten addresses, each below the per-address limit.
        const std::string from = "127.0.0." + std::to_string(2 + i % 10);
        slow.push_back(std::make_unique<TRawPeer>(endpoint.BoundPort(), from.c_str()));
        ASSERT_TRUE(slow.back()->Connected());
        ASSERT_TRUE(slow.back()->Send(i % 2 ? "POST /-SENDDATA HTTP/1.1\r\nHost: x\r\n"
                                            : "POST /-SENDDATA HTTP/1.1\r\nContent-Length: 900\r\n\r\nclient=x&da"));
    }
    test::THttpClient client;
    test::THttpRequest request{"POST", Url("/-SENDDATA"), "client=pc1&data=report"};
    request.TimeoutMs = 15000;
    const test::THttpReply reply = client.Send(request);
    EXPECT_EQ(reply.Body, "OK") << reply.Error;
    int held = 0;
    for (const auto &peer : slow)
        held += peer->HeldOpen();
    EXPECT_EQ(held, 200);
}

// One address holds at most its share of connections; those beyond are answered 503 and
// closed at once, and other addresses are still served.
TEST_F(PushEndpointTest, ConnectionsPerAddressAreCapped)
{
    TPushEndpointOptions options = Options();
    options.MaxConnectionsPerAddress = 8;
    Restart(options);
    std::vector<std::unique_ptr<TRawPeer>> peers;
    for (int i = 0; i < 11; ++i)
        peers.push_back(std::make_unique<TRawPeer>(endpoint.BoundPort(), "127.0.0.3"));
    for (int i = 8; i < 11; ++i) {
        const std::string reply = peers[size_t(i)]->ReadToEnd();
        EXPECT_EQ(reply.rfind("HTTP/1.1 503 ", 0), 0u) << i << reply;
        EXPECT_TRUE(peers[size_t(i)]->Closed());
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(peers[size_t(i)]->HeldOpen()) << i;
    test::THttpClient client;
    EXPECT_EQ(client.Send({"GET", Url("/-CONNECT?client=pc1"), ""}).Body, "OK");
}

// A crowd of idle connections far over the cap neither waits in the listener's queue nor
// holds up a push behind it: each beyond the cap is answered 503 with the time to come
// back as it is accepted, and a push finds its answer while the crowd is still there.
// The crowd's own time-out is longer than the test, so only answering at accept can do.
TEST_F(PushEndpointTest, IdleCrowdOverTheCapIsAnsweredAtOnceAndAPushStillIs)
{
    constexpr int kCap = 20;
    constexpr int kOver = 700;
    RaiseOpenFileLimit();
    TPushEndpointOptions options = Options();
    options.MaxConnections = kCap;
    options.HeadTimeoutMs = options.RequestTimeoutMs = 600000;
    Restart(options);
    std::vector<std::unique_ptr<TRawPeer>> crowd;
    for (int i = 0; i < kCap + kOver; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % 20);
        crowd.push_back(std::make_unique<TRawPeer>(endpoint.BoundPort(), from.c_str()));
        ASSERT_TRUE(crowd.back()->Connected()) << i;
    }
    test::THttpRequest push{"POST", Url("/-SENDDATA"), "client=pc1&data=report"};
    push.TimeoutMs = 10000;
    const test::THttpReply reply = test::THttpClient().Send(push);
    EXPECT_TRUE(reply.Status == 200 || reply.Status == 503) << reply.Status << " " << reply.Error;
    if (reply.Status == 503) {
        EXPECT_NE(reply.Headers.find("Retry-After: "), std::string::npos) << reply.Headers;
    }
}

// With every descriptor of the process taken (by whatever part of it), a connection is
// still answered 503 with the time to come back, not left in the listen queue until a
// descriptor is free.
TEST_F(PushEndpointTest, OutOfDescriptorsAConnectionIsStillAnswered)
{
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const int open = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
    const rlimit low{rlim_t(open + 32), old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
    // One back, for the peer's own socket.
    ::close(taken.back());
    taken.pop_back();
    std::string reply;
    {
        TRawPeer peer(endpoint.BoundPort());
        EXPECT_TRUE(peer.Connected());
        EXPECT_TRUE(peer.Send("GET /-CONNECT?client=pc1 HTTP/1.1\r\nHost: x\r\n\r\n"));
        reply = peer.ReadToEnd(10000);
    }
    for (const int fd : taken)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(reply.rfind("HTTP/1.1 503 ", 0), 0u) << reply;
    EXPECT_NE(reply.find("Retry-After: "), std::string::npos) << reply;
    // Descriptors back, connections are served again.
    EXPECT_EQ(test::THttpClient().Send({"GET", Url("/-CONNECT?client=pc1"), ""}).Body, "OK");
}

// Idle connections that hold every slot make room, the longest idle first, for a push:
// it is taken rather than turned away, while peers that are sending keep their slots.
TEST_F(PushEndpointTest, IdleConnectionsMakeRoomForAPush)
{
    TPushEndpointOptions options = Options();
    options.MaxConnections = 6;
    options.HeadTimeoutMs = options.RequestTimeoutMs = 600000;
    Restart(options);
    std::vector<std::unique_ptr<TRawPeer>> sending;
    for (int i = 0; i < 3; ++i) {
        sending.push_back(std::make_unique<TRawPeer>(endpoint.BoundPort(), "127.0.0.2"));
        ASSERT_TRUE(sending.back()->Send("POST /-SENDDATA HTTP/1.1\r\nHost: x\r\n"));
    }
    std::vector<std::unique_ptr<TRawPeer>> idle;
    for (int i = 0; i < 3; ++i)
        idle.push_back(std::make_unique<TRawPeer>(endpoint.BoundPort(), "127.0.0.3"));
    // Taken together, the crowd is idle long enough to give way; a push before that
    // would be answered 503.
    const QDeadlineTimer deadline(30000);
    test::THttpReply reply;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reply = test::THttpClient().Send({"POST", Url("/-SENDDATA"), "client=pc1&data=report"});
    } while (reply.Status == 503 && !deadline.hasExpired());
    EXPECT_EQ(reply.Body, "OK") << reply.Status << reply.Error;
    int evicted = 0;
    for (const auto &peer : idle)
        evicted += !peer->HeldOpen();
    EXPECT_EQ(evicted, 1);
    for (const auto &peer : sending)
        EXPECT_TRUE(peer->HeldOpen());
}

// A peer that keeps sending, a byte at a time, is cut off when its request's time is up.
TEST_F(PushEndpointTest, TricklingRequestEndsAtItsDeadline)
{
    TPushEndpointOptions options = Options();
    options.HeadTimeoutMs = 500;
    options.RequestTimeoutMs = 1000;
    Restart(options);
    for (const std::string start : {"POST /-SENDDATA HTTP/1.1\r\nX-Slow: ",
                                    "POST /-SENDDATA HTTP/1.1\r\nContent-Length: 100000\r\n\r\nclient=pc1&data="}) {
        TRawPeer peer(endpoint.BoundPort());
        ASSERT_TRUE(peer.Send(start));
        bool cut = false;
        const QDeadlineTimer deadline(30000);
        while (!cut && !deadline.hasExpired()) {
            cut = !peer.Send("a") || !peer.HeldOpen();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(cut) << start;
    }
    EXPECT_TRUE(Stored().isEmpty());
}

// Push bytes waiting to be stored count against the budget: beyond it a push is answered
// 503 and nothing of it is kept; once the waiting reports are gone, pushes are taken again.
TEST_F(PushEndpointTest, BodyBudgetRefusesBeyondIt)
{
    TPushEndpointOptions options = Options();
    options.MaxBodyBytes = kMaxPushBodyBytes;
    options.BodyBudgetBytes = 1024 * 1024;
    Restart(options);
    keepReports = true;
    const std::string push = "client=pc1&data=" + std::string(600 * 1024, 'r');
    test::THttpClient client;
    EXPECT_EQ(client.Send({"POST", Url("/-SENDDATA"), push}).Body, "OK");
    for (const bool chunked : {false, true}) {
        test::THttpRequest request{"POST", Url("/-SENDDATA"), push};
        request.Chunked = chunked;
        EXPECT_EQ(test::THttpClient().Send(request).Status, 503) << chunked;
    }
    EXPECT_EQ(Stored().size(), 1);
    const QString spool = folder.File(QStringLiteral("push-spool"));
    EXPECT_EQ(QDir(spool).entryList(QDir::Files).size(), 1);
    {
        std::lock_guard lock(mutex);
        kept.clear();
    }
    EXPECT_TRUE(QDir(spool).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(client.Send({"POST", Url("/-SENDDATA"), push}).Body, "OK");
}

// Reports of usual size wait in memory only within their budget: once it is taken by
// reports waiting to be stored, the next goes to a spool file, and each arrives whole.
TEST_F(PushEndpointTest, ReportsBeyondTheMemoryBudgetGoToSpoolFiles)
{
    TPushEndpointOptions options = Options();
    options.MaxBodyBytes = kMaxPushBodyBytes;
    options.MemoryBudgetBytes = options.KeepInMemoryBytes + options.KeepInMemoryBytes / 2;
    Restart(options);
    keepReports = true;
    const std::string large(size_t(options.KeepInMemoryBytes) - 1024, 'r');
    test::THttpClient client;
    for (const std::string &data : {large, std::string("second%0Dline")})
        EXPECT_EQ(client.Send({"POST", Url("/-SENDDATA"), "client=pc1&data=" + data}).Body, "OK");
    const QList<TStored> handed = Stored();
    ASSERT_EQ(handed.size(), 2);
    EXPECT_EQ(handed[0].Data, QByteArray::fromStdString(large) + "\r\n");
    EXPECT_EQ(handed[1].Data, "second\r\nline\r\n");
    std::lock_guard lock(mutex);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_TRUE(kept[0]->InMemory());
    EXPECT_FALSE(kept[1]->InMemory());
    EXPECT_EQ(QDir(folder.File(QStringLiteral("push-spool"))).entryList(QDir::Files).size(), 1);
}

// A push at the cap streams into its spool file: the server holds no copy of it meanwhile.
TEST_F(PushEndpointTest, PushAtTheCapIsNotHeldInMemory)
{
    TPushEndpointOptions options = Options();
    options.MaxBodyBytes = kMaxPushBodyBytes;
    Restart(options);
    const std::string data(12 * 1024 * 1024, 'r');
    // Made before the measure starts: the request holds the body once more.
    const test::THttpRequest request{"POST", Url("/-SENDDATA"), "client=pc1&data=" + data};
    if (!test::ResetPeakResident())
        GTEST_SKIP() << "the kernel keeps no resettable peak";
    const qint64 before = test::ResidentBytes();
    test::THttpClient client;
    EXPECT_EQ(client.Send(request).Body, "OK");
    EXPECT_LT(test::PeakResidentBytes() - before, 8 * 1024 * 1024);
    const QList<TStored> handed = Stored();
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0].Size, qint64(data.size() + 2));

    // Past the cap the push is refused, whichever way its length is told.
    const std::string over = "client=pc1&data=" + std::string(kMaxPushBodyBytes, 'r');
    for (const bool chunked : {false, true}) {
        test::THttpRequest request{"POST", Url("/-SENDDATA"), over};
        request.Chunked = chunked;
        EXPECT_EQ(client.Send(request).Status, 413) << chunked;
    }
}

// A crowd that takes every connection and then trickles its bodies, a byte now and then,
// neither shuts agents out nor holds the connections until the requests' deadline: a push
// meanwhile is answered at once (503 with the time to come back, or 200 once the crowd is
// gone), and the crowd is cut as its bodies stall, so that the push is then taken.
TEST_F(PushEndpointTest, TricklingCrowdAtTheCapIsCutAndAgentsAreAnswered)
{
    constexpr int kCrowd = 48;
    TPushEndpointOptions options = Options();
    options.MaxConnections = kCrowd;
    options.MaxConnectionsPerAddress = 6;
    // Only the stall bound can free the connections within the test.
    options.HeadTimeoutMs = options.RequestTimeoutMs = 600000;
    options.BodyStallMs = 2000;
    Restart(options);
    std::vector<std::unique_ptr<TRawPeer>> crowd;
    for (int i = 0; i < kCrowd; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % 8);
        crowd.push_back(std::make_unique<TRawPeer>(endpoint.BoundPort(), from.c_str()));
        ASSERT_TRUE(crowd.back()->Connected());
        ASSERT_TRUE(crowd.back()->Send("POST /-SENDDATA HTTP/1.1\r\nContent-Length: 60000\r\n\r\nclient=crowd&data="));
    }
    // Each sends a byte more than once in every stall span: never silent for a span.
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        while (trickling) {
            for (const auto &peer : crowd)
                peer->Send("r");
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
    });

    test::THttpClient client;
    test::THttpRequest push{"POST", Url("/-SENDDATA"), "client=pc1&data=report"};
    // Generous for a noisy machine; without an answer the push met a reset.
    push.TimeoutMs = 5000;
    const test::THttpReply first = client.Send(push);
    EXPECT_TRUE(first.Status == 503 || first.Status == 200) << first.Status << " " << first.Error;
    if (first.Status == 503) {
        EXPECT_NE(first.Headers.find("Retry-After: "), std::string::npos) << first.Headers;
    }

    bool taken = first.Status == 200;
    const QDeadlineTimer deadline(60000);
    while (!taken && !deadline.hasExpired()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        taken = test::THttpClient().Send(push).Status == 200;
    }
    EXPECT_TRUE(taken);
    trickling = false;
    trickle.join();
    int cut = 0;
    for (const auto &peer : crowd)
        cut += !peer->HeldOpen();
    EXPECT_EQ(cut, kCrowd);
    const QList<TStored> handed = Stored();
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0].HostKey, ".GUID-PC1");
    QFile log(folder.File(NetLogFileName));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    EXPECT_TRUE(logged.contains("cut, their body below")) << logged.toStdString();
}

} // namespace
} // namespace kvl
