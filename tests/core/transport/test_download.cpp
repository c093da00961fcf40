/*
 * Tests DownloadURL and InternetAvailable against servers on loopback. A cpp-httplib server gives
 * fixed answers for plain text, a declared charset, an embedded NUL byte, redirects and a server
 * error. A socket that listens but never accepts lets a test count how many connection attempts a
 * download made. Each download is checked both for its result and for the list, which must end up
 * holding exactly the text or nothing at all.
 */
#include "core/transport/download.h"

#include "foundation/network.h"

#include <httplib.h>

#include <gtest/gtest.h>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kvl;

namespace {

// A web server on loopback with a few fixed answers.
class TLocalWebServer {
public:
    TLocalWebServer()
    {
        m_server.Get("/report", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("line one\r\nline two\r\nline three", "text/plain");
        });
        m_server.Get("/latin1", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("caf\xE9", "text/plain; charset=ISO-8859-1");
        });
        m_server.Get("/nul", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(std::string("text\0binary", 11), "application/octet-stream");
        });
        m_server.Get("/moved", [](const httplib::Request &, httplib::Response &res) { res.set_redirect("/report"); });
        m_server.Get("/to-file", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("file:///etc/hostname");
        });
        m_server.Get("/broken", [](const httplib::Request &, httplib::Response &res) {
            res.status = 500;
            res.set_content("<html>server error</html>", "text/html");
        });
        // Binds to a free port chosen by the system, so tests running in parallel do not collide.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // The socket listens from the bind on, so requests wait until the thread accepts them.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~TLocalWebServer()
    {
        // Stop must come before join, or the thread's listen loop would never return.
        m_server.stop();
        m_thread.join();
    }
    QString Url(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QLatin1String(path)); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// A listening socket on loopback that accepts nothing and answers nothing: connections
// wait in its queue, where the test counts them afterwards.
class TSilentServer {
public:
    TSilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_fd, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~TSilentServer() { ::close(m_fd); }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/report").arg(m_port); }
    // With the listener non-blocking, accept returns -1 once the queue is empty instead of
    // waiting. Each queued connection is one attempt by the download.
    int CountConnections()
    {
        ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
        int count = 0;
        for (int client; (client = ::accept(m_fd, nullptr, nullptr)) >= 0; ++count)
            ::close(client);
        return count;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace

TEST(DownloadURL, TakesOnlySuccessfulAnswers)
{
    TLocalWebServer server;
    const struct {
        const char *path;
        bool ok;
        QString text;
    } cases[] = {
        {"/report", true, QStringLiteral("line one\r\nline two\r\nline three")},
        {"/latin1", true, QStringLiteral("caf\u00E9")},
        {"/nul", true, QStringLiteral("text")},
        {"/moved", true, QStringLiteral("line one\r\nline two\r\nline three")},
        {"/missing", false, QString()},
        {"/broken", false, QString()},
        {"/to-file", false, QString()},
    };
    for (const auto &c : cases) {
        // The list starts with a stale entry to prove that every call replaces it or clears it.
        QStringList list{QStringLiteral("stale")};
        // The Latin-1 body is decoded by its declared charset. The NUL body keeps only the text
        // before the NUL. A redirect to /report is followed, but a redirect to a file URL, a
        // missing path and status 500 all fail.
        EXPECT_EQ(DownloadURL(server.Url(c.path), list), c.ok) << c.path;
        if (c.ok)
            EXPECT_EQ(list, QStringList{c.text}) << c.path;
        else
            EXPECT_TRUE(list.isEmpty()) << c.path;
    }
}

TEST(DownloadURL, RefusesOtherProtocolsAndClosedPorts)
{
    QStringList list;
    EXPECT_FALSE(DownloadURL(QStringLiteral("file:///etc/hostname"), list));
    // The download fails here when the connection to port 1 on loopback cannot be made.
    EXPECT_FALSE(DownloadURL(QStringLiteral("http://127.0.0.1:1/"), list));
}

TEST(DownloadURL, GivesUpOnASilentServerAfterThreeAttempts)
{
    TSilentServer server;
    TDownloadOptions options;
    // A short transfer time-out makes each attempt give up quickly, and the three queued
    // connections show the retry count.
    options.TransferTimeoutMs = 300;
    QStringList list;
    EXPECT_FALSE(DownloadURL(server.Url(), list, options));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(server.CountConnections(), 3);
}

TEST(InternetAvailable, EmptyHostCountsAsAvailableAndUnknownNameAsNot)
{
    // The default reachability host is expected to count as available, while a name that cannot be
    // valid is not. The loopback probe runs only when this user may open an ICMP socket.
    EXPECT_TRUE(InternetAvailable(QString::fromLatin1(kDefaultReachabilityHost)));
    EXPECT_FALSE(InternetAvailable(QStringLiteral("bad..name")));
    if (!CheckPingAvailable())
        GTEST_SKIP() << "no ICMP socket for this user";
    EXPECT_TRUE(InternetAvailable(QStringLiteral("127.0.0.1")));
}
