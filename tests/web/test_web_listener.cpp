// The web view's listener over raw connections on loopback: requests one after another on a
// kept connection, what ends a connection, the caps on connections, idle crowds that give
// way and the time-outs.
#include "web/web_listener.h"

#include "support/raw_peer.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kvl {
namespace {

using test::TRawPeer;

// The statuses of the replies in `replies`, in order, and whether each carried a body
// ("200+" with one, "200" without).
std::vector<std::string> Statuses(const std::string &replies)
{
    std::vector<std::string> statuses;
    size_t at = 0;
    while (at < replies.size()) {
        if (replies.compare(at, 9, "HTTP/1.1 ") != 0)
            return {"garbage at " + std::to_string(at) + ": " + replies.substr(at)};
        const size_t headEnd = replies.find("\r\n\r\n", at);
        if (headEnd == std::string::npos)
            return {"cut head: " + replies.substr(at)};
        const std::string head = replies.substr(at, headEnd - at);
        const size_t length = head.find("Content-Length: ");
        const size_t bodyBytes = length == std::string::npos ? 0 : std::stoul(head.substr(length + 16));
        std::string status = head.substr(9, 3);
        at = headEnd + 4;
        // A HEAD reply tells the length of a body it does not send: what follows it is the
        // next reply, or nothing.
        if (bodyBytes > 0 && at + bodyBytes <= replies.size()
            && (at + bodyBytes == replies.size() || replies.compare(at + bodyBytes, 9, "HTTP/1.1 ") == 0)
            && replies.compare(at, 9, "HTTP/1.1 ") != 0) {
            status += '+';
            at += bodyBytes;
        }
        if (head.find("Connection: close") != std::string::npos)
            status += " close";
        statuses.push_back(status);
    }
    return statuses;
}

// Sends `sent` on a connection of its own and reads what comes until the listener closes it.
std::string ExchangeUntilClosed(int port, const std::string &sent)
{
    TRawPeer peer(port);
    EXPECT_TRUE(peer.Send(sent));
    const std::string replies = peer.ReadToEnd();
    EXPECT_TRUE(peer.Closed());
    return replies;
}

class WebListenerTest : public ::testing::Test {
protected:
    WebListenerTest()
        : listener([](const TWebRequest &request) {
              TWebResponse response;
              response.Body = "answer to " + request.Method + ' ' + request.Target;
              return response;
          })
    {
    }
    void Start(const TWebListenerOptions &options)
    {
        const Status started = listener.Start(options);
        ASSERT_TRUE(started.IsOk()) << started.Error().toStdString();
    }
    int Port() const { return listener.BoundPort(); }

    TWebListener listener;
};

TEST_F(WebListenerTest, RequestsOnOneConnectionAreAnsweredInOrderUntilOneEndsIt)
{
    TWebListenerOptions options;
    options.KeepAliveMaxRequests = 3;
    Start(options);
    const std::string get = "GET /a HTTP/1.1\r\nHost: x\r\n\r\n";
    struct TCase {
        const char *Name;
        std::string Sent;
        std::vector<std::string> Statuses; // then the connection is closed
    };
    const TCase cases[] = {
        {"HeadKeepsItsLengthAndDropsItsBody",
         get + "HEAD /b HTTP/1.1\r\n\r\nGET /c HTTP/1.1\r\nConnection: close\r\n\r\n",
         {"200+", "200", "200+ close"}},
        {"KeptRequestsUpToTheirNumber", get + get + get + get, {"200+", "200+", "200+ close"}},
        {"Http10WithoutKeepAlive", "GET /a HTTP/1.0\r\n\r\n" + get, {"200+ close"}},
        // The body is not read, so what it holds is never taken for the next request.
        {"BodyOfAGetIsRefusedAndNoNextRequest", "GET /a HTTP/1.1\r\nContent-Length: " + std::to_string(get.size())
                                                    + "\r\n\r\n" + get,
         {"400+ close"}},
        {"MalformedHeadAfterAGoodOne", get + "GARBAGE\r\n\r\n" + get, {"200+", "400+ close"}},
        // Refused while the rest is still on its way: the refusal is read, not lost to a reset.
        {"OverlongHeaderLineWithMoreBehindIt", "GET /a HTTP/1.1\r\nX-Long: " + std::string(4 << 20, 'a') + "\r\n\r\n",
         {"431+ close"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string replies = ExchangeUntilClosed(Port(), c.Sent);
        EXPECT_EQ(Statuses(replies), c.Statuses) << replies;
        if (std::string(c.Name) == "BodyOfAGetIsRefusedAndNoNextRequest") {
            EXPECT_NE(replies.find("A request here carries no body"), std::string::npos) << replies;
        }
    }
}

// Connections beyond a cap, from one address or from all, are answered 503 and closed as
// they come; those held are served on.
TEST_F(WebListenerTest, ConnectionsBeyondTheCapsAreAnsweredBusy)
{
    TWebListenerOptions options;
    options.MaxConnections = 4;
    options.MaxConnectionsPerAddress = 2;
    // None of the held ones is idle long enough to make room within the test.
    options.IdleBeforeEvictionMs = 600000;
    Start(options);
    std::vector<std::unique_ptr<TRawPeer>> held;
    const auto busy = [&](const char *from) {
        TRawPeer peer(Port(), from);
        const std::string reply = peer.ReadToEnd();
        EXPECT_TRUE(peer.Closed()) << from;
        EXPECT_EQ(Statuses(reply), std::vector<std::string>{"503+ close"}) << from << reply;
        EXPECT_NE(reply.find("Busy, try again"), std::string::npos) << reply;
    };
    for (const char *from : {"127.0.0.2", "127.0.0.2"})
        held.push_back(std::make_unique<TRawPeer>(Port(), from));
    busy("127.0.0.2");
    for (const char *from : {"127.0.0.3", "127.0.0.4"})
        held.push_back(std::make_unique<TRawPeer>(Port(), from));
    busy("127.0.0.5");
    for (const auto &peer : held)
        EXPECT_TRUE(peer->HeldOpen());
    ASSERT_TRUE(held.front()->Send("GET /a HTTP/1.1\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(Statuses(held.front()->ReadToEnd()), std::vector<std::string>{"200+ close"});
    held.erase(held.begin());
    // Its slot is free again once it is gone.
    TRawPeer next(Port(), "127.0.0.6");
    ASSERT_TRUE(next.Send("GET /a HTTP/1.1\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(Statuses(next.ReadToEnd()), std::vector<std::string>{"200+ close"});
}

// A crowd of idle connections from several addresses, reopened as the listener cuts them,
// never locks a browser out: the longest idle connection of the address that holds the
// most makes room, and of the newcomer's own address when that one holds its share, so
// that neither a crowd nor one address can hold the view. A full listener is said in the
// log, once for the whole crowd.
TEST_F(WebListenerTest, IdleCrowdsGiveWayToRealRequestsAndAreLoggedOnce)
{
    QMutex lock;
    QStringList lines;
    TWebListenerOptions options;
    options.MaxConnections = 32;
    options.MaxConnectionsPerAddress = 8;
    options.HeadTimeoutMs = options.KeepAliveMs = 600000;
    // Idle from their first moment: the test need not wait for the crowd to age.
    options.IdleBeforeEvictionMs = 0;
    options.Log = [&](const QString &line) {
        QMutexLocker locked(&lock);
        lines << line;
    };
    Start(options);
    const std::string request = "GET /view HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const auto answered = [&](const char *from) {
        TRawPeer peer(Port(), from);
        EXPECT_TRUE(peer.Send(request)) << from;
        const std::string reply = peer.ReadToEnd();
        EXPECT_EQ(Statuses(reply), std::vector<std::string>{"200+ close"}) << from << ": " << reply;
    };
    // One address at its share while the listener has room for others.
    std::vector<std::unique_ptr<TRawPeer>> crowd;
    for (int i = 0; i < 8; ++i)
        crowd.push_back(std::make_unique<TRawPeer>(Port(), "127.0.0.20"));
    answered("127.0.0.20");
    // A crowd spread over eight addresses that takes every slot, again and again.
    for (int i = 0; i < 256; ++i) {
        const std::string from = "127.0.0." + std::to_string(2 + i % 8);
        crowd.push_back(std::make_unique<TRawPeer>(Port(), from.c_str()));
        ASSERT_TRUE(crowd.back()->Connected()) << i;
    }
    answered("127.0.0.1");
    answered("127.0.0.20");
    // The crowd still holds the slots the requests did not need.
    int open = 0;
    for (const auto &peer : crowd)
        open += peer->HeldOpen() ? 1 : 0;
    EXPECT_GE(open, options.MaxConnections - 3);
    EXPECT_LE(open, options.MaxConnections);
    QMutexLocker locked(&lock);
    const QStringList full = lines.filter(QStringLiteral("Web view: all 32 connections in use, or an address's 8"));
    EXPECT_EQ(full.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
}

// A peer that sends no head, or half of one, or nothing after a kept request, is closed
// without a word when its time is up.
TEST_F(WebListenerTest, SilentAndSlowPeersAreClosedAtTheirTimeOut)
{
    TWebListenerOptions options;
    options.HeadTimeoutMs = 300;
    options.KeepAliveMs = 300;
    Start(options);
    struct TCase {
        const char *Name;
        std::string Sent;
        std::vector<std::string> Statuses;
    };
    const TCase cases[] = {
        {"Silent", "", {}},
        {"HalfAHead", "GET /a HTTP/1.1\r\nHost: ", {}},
        {"IdleAfterAKeptRequest", "GET /a HTTP/1.1\r\n\r\n", {"200+"}},
        {"HalfAHeadAfterAKeptRequest", "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\nHo", {"200+"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string replies = ExchangeUntilClosed(Port(), c.Sent);
        EXPECT_EQ(Statuses(replies), c.Statuses) << replies;
    }
}

} // namespace
} // namespace kvl
