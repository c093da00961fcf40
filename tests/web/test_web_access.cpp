// Access to the web view over real HTTP on loopback: the token's cookie, the header in any
// case, tokens written into the token file by hand, refusals that are JSON and say how to
// get back in, and the icon.
#include "web_fixture.h"

#include "web/web_settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

// Each test starts its own fixture with the test fleet, and SetUp stops the test with the
// fixture's problems if it does not start.
class WebAccess : public ::testing::Test {
protected:
    TWebFixture web;

    void SetUp() override { ASSERT_TRUE(web.Start(WebTestFleet())) << web.Problems.join(QLatin1Char('\n')).toStdString(); }

    // Sends one request to the running view with exactly the given header lines and method, so a
    // case carries the token only when it adds it.
    THttpReply Send(const std::string &target, const std::vector<std::string> &headers, const std::string &method = "GET")
    {
        THttpClient client;
        THttpRequest request;
        request.Method = method;
        request.Url = web.Url(target);
        request.PathAsIs = true;
        request.Headers = headers;
        return client.Send(request);
    }

    // Read from the running view on each call.
    std::string Token() const { return web.View->Token().toStdString(); }
};

// A body that is not a JSON object gives an empty object, whose error then reads as empty text and
// fails the contains check.
QJsonObject JsonOf(const THttpReply &reply)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply.Body)).object();
}

// The cookie names its server's port, so that a second server on the machine keeps its
// own; it outlives the browser's session for the time the README gives.
TEST_F(WebAccess, TheCookieIsNamedByItsPortAndOutlivesTheBrowsersSession)
{
    // For example, a view bound to port 8123 names its cookie korvanel_token_8123.
    const std::string name = "korvanel_token_" + std::to_string(web.View->BoundPort());
    const THttpReply page = Send("/?token=" + Token(), {});
    ASSERT_EQ(page.Status, 200);
    // A Max-Age of 2592000 seconds is 30 days.
    EXPECT_NE(page.Headers.find("Set-Cookie: " + name + "=" + Token() + "; Path=/; Max-Age=2592000; HttpOnly; "
                                                                              "SameSite=Strict"),
              std::string::npos)
        << page.Headers;
    struct TCase {
        const char *Name;
        std::string Header;
        long Status;
    };
    // The scheme is matched in any case, and extra blanks after it are accepted, but at least one
    // blank must follow it. A cookie counts only under this port's name, even with the right
    // token.
    const TCase cases[] = {
        {"its own cookie", "Cookie: other=1; " + name + "=" + Token(), 200},
        {"another port's cookie", "Cookie: korvanel_token_1=" + Token(), 401},
        {"a cookie without a port", "Cookie: korvanel_token=" + Token(), 401},
        {"bearer in small letters", "Authorization: bearer " + Token(), 200},
        {"BEARER in capitals", "Authorization: BEARER  " + Token(), 200},
        {"another scheme", "Authorization: Basic " + Token(), 401},
        {"bearer without a blank", "Authorization: Bearer" + Token(), 401},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Send("/api/v1/summary", {c.Header}).Status, c.Status);
    }
}

// Whatever is refused, a script reads {"error": ...}; a page opened without the token says
// how to get back in rather than a bare status.
TEST_F(WebAccess, EveryRefusalIsJsonAndAPageSaysHowToGetBackIn)
{
    const std::string bearer = "Authorization: Bearer " + Token();
    struct TCase {
        const char *Name;
        std::string Method;
        std::string Target;
        bool WithToken;
        long Status;
        const char *Says;
    };
    // Each case gives a status and a fragment the error text must contain. All but the first two
    // carry the bearer header, so their refusal comes from the route, the parameters or the
    // method, not from the token.
    const TCase cases[] = {
        {"no token", "GET", "/api/v1/drives", false, 401, "web-token.txt"},
        {"metrics without token", "GET", "/metrics", false, 401, "web-token.txt"},
        {"unknown route", "GET", "/api/v1/disks", true, 404, "/api/v1/summary"},
        {"unknown route outside the API", "GET", "/nothing/here", true, 404, "Not found"},
        {"unknown host", "GET", "/api/v1/hosts/nobody_1", true, 404, "no host nobody_1"},
        {"unknown parameter", "GET", "/api/v1/drives?colour=red", true, 400, "allowed: sort, order"},
        {"parameter of a route that takes none", "GET", "/api/v1/summary?x=1", true, 400, "none is taken"},
        {"parameter given twice", "GET", "/api/v1/drives?sort=health&sort=model", true, 400, "given twice"},
        {"unknown sort", "GET", "/api/v1/drives?sort=colour", true, 400, "allowed:"},
        {"traversal", "GET", "/static/../../etc/passwd", true, 400, "path"},
        {"post", "POST", "/api/v1/drives", true, 405, "GET and HEAD"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const THttpReply reply = Send(c.Target, c.WithToken ? std::vector<std::string>{bearer} : std::vector<std::string>{},
                                      c.Method);
        EXPECT_EQ(reply.Status, c.Status);
        EXPECT_NE(reply.Headers.find("Content-Type: application/json"), std::string::npos) << reply.Headers;
        EXPECT_TRUE(JsonOf(reply).value("error").toString().contains(QLatin1String(c.Says))) << reply.Body;
        // A refusal body must never contain this text.
        EXPECT_EQ(reply.Body.find("A-GOOD"), std::string::npos);
    }
    // A page request carrying only another port's cookie is refused as HTML. The page names the
    // token file and the ?token= form, but never the token itself.
    const THttpReply page = Send("/", {"Cookie: korvanel_token_1=" + Token()});
    EXPECT_EQ(page.Status, 401);
    EXPECT_NE(page.Headers.find("Content-Type: text/html"), std::string::npos) << page.Headers;
    EXPECT_NE(page.Body.find("web-token.txt"), std::string::npos) << page.Body;
    EXPECT_NE(page.Body.find("?token="), std::string::npos) << page.Body;
    EXPECT_EQ(page.Body.find(Token()), std::string::npos);
}

TEST_F(WebAccess, TheIconIsServedWithoutTheToken)
{
    const THttpReply icon = Send("/favicon.ico", {});
    ASSERT_EQ(icon.Status, 200);
    EXPECT_NE(icon.Headers.find("Content-Type: image/x-icon"), std::string::npos) << icon.Headers;
    // An icon directory of one 32 x 32 image of 32 bits, its bitmap right behind it.
    ASSERT_GT(icon.Body.size(), 22u + 40u);
    // These bytes are reserved 0, type 1 (icon) and a count of one image. Bytes 6 and 7 are the
    // width and the height.
    EXPECT_EQ(icon.Body.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
    EXPECT_EQ(icon.Body[6], 32);
    EXPECT_EQ(icon.Body[7], 32);
    // Reads the little-endian 32-bit value at the given offset.
    const auto word = [&icon](size_t at) {
        return quint32(uchar(icon.Body[at])) | quint32(uchar(icon.Body[at + 1])) << 8
               | quint32(uchar(icon.Body[at + 2])) << 16 | quint32(uchar(icon.Body[at + 3])) << 24;
    };
    // The entry's size field gives all bytes after the directory, its offset field points right
    // behind the directory at 22, and the bitmap header there states its own size, 40.
    EXPECT_EQ(word(14), icon.Body.size() - 22);
    EXPECT_EQ(word(18), 22u);
    EXPECT_EQ(word(22), 40u);
}

// A token written into the file by hand is kept when a cookie and an address can carry it
// (upper-case hex, any text of 32 characters or more), else replaced with a line that says
// why; the link the server gives opens the view either way.
TEST(WebToken, AHandWrittenTokenIsKeptOrReplacedWithAReason)
{
    struct TCase {
        const char *Name;
        QByteArray File;
        bool Kept;
        const char *Why;
    };
    // A trailing newline or CRLF is trimmed before the token is judged, as the first two cases
    // show; Kept compares against the trimmed bytes.
    const TCase cases[] = {
        {"upper-case hex", "0123456789ABCDEF0123456789ABCDEF\n", true, ""},
        {"a phrase with signs", "Correct+Horse/Battery=Staple&more?#%41\r\n", true, ""},
        {"exactly 32 characters", QByteArray(32, 'k'), true, ""},
        {"31 characters", QByteArray(31, 'k'), false, "shorter than 32 characters"},
        {"with a blank", "correct horse battery staple and more words", false, "a blank"},
        {"with a semicolon", "correct;horse;battery;staple;and;more;words", false, "cookie cannot carry"},
        {"two lines", QByteArray(40, 'a') + "\n" + QByteArray(40, 'b'), false, "more than one line"},
        {"empty", "", false, "it is empty"},
        {"over-long", QByteArray(300, 'z'), false, "longer than 256 characters"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets its own fixture, so each starts from its own token file in a fresh data
        // folder.
        TWebFixture web;
        WriteBytes(web.Data.File(QString::fromLatin1(kWebTokenFileName)), c.File);
        // Starts with an empty fleet. A replaced token shows up in Problems, not as a failure to
        // start.
        ASSERT_TRUE(web.Start({})) << web.Problems.join(QLatin1Char('\n')).toStdString();
        const QStringList replaced = web.Problems.filter(QStringLiteral("was replaced with a new one"));
        if (c.Kept) {
            EXPECT_EQ(web.View->Token().toUtf8(), c.File.trimmed());
            EXPECT_TRUE(replaced.isEmpty()) << replaced.join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_NE(web.View->Token().toUtf8(), c.File.trimmed());
            // A replacement token is 64 characters long, and it is written back to the token file,
            // as the check below shows.
            EXPECT_EQ(web.View->Token().size(), 64);
            ASSERT_EQ(replaced.size(), 1) << web.Problems.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(replaced[0].contains(QLatin1String(c.Why))) << replaced[0].toStdString();
            EXPECT_EQ(ReadBytes(web.Data.File(QString::fromLatin1(kWebTokenFileName))).trimmed(),
                      web.View->Token().toUtf8());
        }
        // The server's link carries the token, so it must open the view and set the cookie whether
        // the token was kept or replaced.
        THttpClient client;
        THttpRequest request;
        request.Url = web.View->Link().toStdString();
        const THttpReply page = client.Send(request);
        EXPECT_EQ(page.Status, 200) << request.Url;
        EXPECT_NE(page.Headers.find("=" + web.View->Token().toStdString() + "; Path=/"), std::string::npos)
            << page.Headers;
        // The cookie aside, the API must accept the token the view ended up with.
        const THttpReply api = web.Get("/api/v1/summary");
        EXPECT_EQ(api.Status, 200);
    }
}

} // namespace
