// Downloads against scripted agents, pushed texts and a web service on loopback: the
// framing and file rules the simulator has no mode for.
#include "core/transport/tcp_download.h"

#include "core/model/report_files.h"
#include "support/scoped_environment.h"
#include "support/temp_data_folder.h"
#include "download_runner.h"
#include "scripted_agent.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace kvl;
using namespace kvl::test;

namespace {

const QString kLoopback = QStringLiteral("127.0.0.1");

// Address every scripted agent connects on, and the one the web service below binds to.
QByteArray ReadAll(const QString &path)
{
    // An unreadable or missing file reads as an empty array, so the failing cases can expect an
    // empty target content.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DownloadTest : public ::testing::Test {
protected:
    // The settings hold the address of the fixture's clock, so the clock must live as long as any
    // download run from the settings; both are fixture members. Single tests then change single
    // fields, as PackageTest does with LineMs.
    void SetUp() override
    {
        m_settings.Clock = &m_clock;
        m_settings.Timeouts = {5000, 5000, 0};
    }

    // The target file inside a host folder that exists.
    QString Target(const QString &folder = QStringLiteral("127.0.0.1_61230"))
    {
        // EXPECT rather than ASSERT because a gtest ASSERT cannot sit in a function that returns a
        // value; if the folder cannot be made the path is still returned and the test fails here.
        EXPECT_TRUE(QDir().mkpath(m_data.File(folder)));
        return m_data.File(folder + QStringLiteral("/data_2026_01_15.xml.new"));
    }

    TTempDataFolder m_data;
    TSteppingClock m_clock;
    TTCPDownloadSettings m_settings;
};

TEST_F(DownloadTest, ReportWithoutBlankLinesAndLineEnds)
{
    // The reply holds an empty line, lines of only blanks or a tab, and a line ended by a bare LF.
    // The file keeps just "<a>" and "<b> ", trailing blank included, each ended by CRLF, and
    // ":EOD:" itself is not written.
    TScriptedAgent agent("<a>\r\n\r\n   \r\n\t\r\n<b> \n:EOD:\r\n");
    const QString target = Target();
    const TOutcome o = RunDownload({kLoopback, agent.Port(), target, QStringLiteral("P:1"), 3}, m_settings);
    EXPECT_TRUE(o.Success) << o.ErrorText.toStdString();
    EXPECT_TRUE(o.ErrorText.isEmpty());
    EXPECT_GT(o.ConnectTime, 0);
    // Both times are set on success, and the completion is stamped after the connection.
    EXPECT_GT(o.CompleteTime, o.ConnectTime);
    EXPECT_EQ(ReadAll(target), QByteArray("<a>\r\n<b> \r\n"));
    // The plain report is asked for with CMXML; test mode asks with CMXML2 instead, as PackageTest
    // checks.
    EXPECT_EQ(agent.Command(), QByteArray("CMXML\r\n"));
}

// Whatever the code page, the file holds what decoding and encoding the kept lines gives:
// single-byte pages take a shortcut that must come to the same bytes.
TEST_F(DownloadTest, ReportInTheAgentsCodePage)
{
    // Plain ASCII lines are copied whole: a byte above it anywhere in a line, past its
    // first eight or among them, still goes through the code page.
    const QByteArrayList kept{"caf\xE9 \x80\x81\xFF", "\xA0\t<x/>", "<Model>Norvik NS500</Model>",
                              "<Model>Norvik \xC4", "<Vendor>\xD6sterby AB</Vendor>"};
    // The kept lines are joined by CRLF, a bare LF and a blank-and-tab line that must vanish, so
    // the expected bytes are only the kept lines, each followed by CRLF.
    const QByteArray reply = kept[0] + "\r\n \t\r\n" + kept[1] + "\n" + kept[2] + "\r\n" + kept[3] + "\r\n" + kept[4]
                             + "\r\n:EOD:\r\n";
    // UTF-8 is the one page here without a single-byte table, so its pass takes the general path
    // that the other three passes must match.
    for (const QByteArray page : {"US-ASCII", "windows-1252", "ISO-8859-15", "UTF-8"}) {
        // Checks that each pass really takes the path it is meant to test: a single-byte value for
        // the three single-byte pages, none for UTF-8.
        EXPECT_EQ(SingleByteText(page).has_value(), page != "UTF-8") << page.constData();
        m_settings.CodePage = page;
        TScriptedAgent agent(reply);
        const QString target = Target();
        const TOutcome o = RunDownload({kLoopback, agent.Port(), target, QString(), 0}, m_settings);
        EXPECT_TRUE(o.Success) << page.constData();
        QByteArray expected;
        // The expectation runs the same decode and encode round trip, so bytes a page cannot
        // represent are expected as that round trip gives them, not as received.
        for (const QByteArray &line : kept)
            expected += EncodeAgentText(DecodeAgentText(line, page), page) + "\r\n";
        EXPECT_EQ(ReadAll(target), expected) << page.constData();
        // The completion loads these in place of the file.
        EXPECT_EQ(o.Report, expected) << page.constData();
    }
}

// The error file stays beside the target whatever the host folder is called: "xml" is
// replaced in the file's own name only.
TEST_F(DownloadTest, ErrorFileOfABrokenTransfer)
{
    // No ":EOD:" arrives and the last line "thr" has no line end, so the agent closing breaks the
    // transfer. The error file keeps "one" and "two", drops the empty line and the partial "thr",
    // and ends with the closing message.
    TScriptedAgent agent("one\r\n\r\ntwo\r\nthr");
    const QString target = Target(QStringLiteral("XMLHOST_61230"));
    // The expected name turns "data_2026_01_15.xml.new" into "data_2026_01_15.err.new-part" while
    // the upper-case XML of the folder stays.
    const QString errorFile = m_data.File(QStringLiteral("XMLHOST_61230/data_2026_01_15.err.new-part"));

    const TOutcome o = RunDownload({kLoopback, agent.Port(), target, QString(), 0}, m_settings);
    EXPECT_FALSE(o.Success);
    EXPECT_EQ(o.ErrorText, kConnectionClosedText);
    // On failure CompleteTime stays 0 while ConnectTime still shows the connection was made.
    EXPECT_EQ(o.CompleteTime, 0);
    EXPECT_GT(o.ConnectTime, 0);
    EXPECT_EQ(ReadAll(errorFile), QByteArray("one\r\ntwo\r\nConnection closed by the agent  127.0.0.1\r\n"));
    EXPECT_FALSE(QFile::exists(target));
    // The data folder must still hold only the host folder, so the error file was not written into
    // a renamed copy of it.
    EXPECT_EQ(QDir(m_data.Path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"XMLHOST_61230"});
}

// The agent answered; only this server could not keep the report. That is told apart
// from the agent's failures, and nothing else is written.
TEST_F(DownloadTest, TargetThatCannotBeWritten)
{
    TScriptedAgent agent("one\r\n:EOD:\r\n");
    const QString target = Target();
    // With a folder at the target path, opening the target for writing fails after the agent's
    // whole reply has arrived.
    ASSERT_TRUE(QDir().mkpath(target)); // a folder where the file should go
    const TOutcome o = RunDownload({kLoopback, agent.Port(), target, QString(), 0}, m_settings);
    EXPECT_FALSE(o.Success);
    EXPECT_FALSE(o.LocalWriteError.isEmpty());
    // The local write error is also the error text, and no error file is made since the agent's
    // reply was complete.
    EXPECT_EQ(o.ErrorText, o.LocalWriteError);
    EXPECT_EQ(o.CompleteTime, 0);
    EXPECT_FALSE(QFile::exists(ErrorFileName(target)));

    // Without a target nothing is asked of the agent and nothing written anywhere, not
    // even in the folder the process runs in.
    TOutcome none;
    {
        // Running inside the host folder means a file written under an empty name would land where
        // the final check looks.
        const TScopedCurrentFolder inHostFolder(m_data.File(QStringLiteral("127.0.0.1_61230")));
        ASSERT_TRUE(inHostFolder.Changed());
        TScriptedAgent cut("one\r\n");
        // An empty target with an agent that sends only a partial reply.
        none = RunDownload({kLoopback, cut.Port(), QString(), QString(), 0}, m_settings);
    }
    EXPECT_FALSE(none.Success);
    EXPECT_EQ(none.LocalWriteError, QLatin1String(kNoTargetText));
    // Only files are listed, so the host folder that Target() made is not counted.
    EXPECT_EQ(QDir(m_data.File(QStringLiteral("127.0.0.1_61230"))).entryList(QDir::Files), QStringList());
}

// Builds a package as ten header bytes, then the entry count and, per entry, name length, name,
// data length and data, all little-endian. For {{"Info", "x"}} that is 10 + 4 + 2 + 4 + 4 + 1 = 25
// bytes.
QByteArray Package(const std::vector<std::pair<QByteArray, QByteArray>> &entries)
{
    // Neither compressed nor enciphered: the flags are two blanks, then the container.
    QByteArray package("  \x01\x02\x03\x04\x05\x06\x07\x08", 10);
    // The width comes from the value's type: qint32 writes four bytes and quint16 two, so the
    // casts at the call sites fix the layout.
    auto appendInt = [&package](auto value) {
        char bytes[sizeof value];
        qToLittleEndian(value, bytes);
        package.append(bytes, sizeof value);
    };
    appendInt(qint32(entries.size()));
    for (const auto &[name, data] : entries) {
        appendInt(quint16(name.size()));
        package += name;
        appendInt(qint32(data.size()));
        package += data;
    }
    return package;
}

// The frame's length is eight bytes big-endian, unlike the package's little-endian ints:
// Length(2147483648) gives 00 00 00 00 80 00 00 00 and Length(-1) eight FF bytes.
QByteArray Length(qint64 length)
{
    char bytes[8];
    qToBigEndian(length, bytes);
    return QByteArray(bytes, 8);
}

// A frame is the package's length, the package, then a closing line that cases can change to leave
// out ":EOD:".
QByteArray Framed(const QByteArray &package, const QByteArray &last = ":EOD:\r\n")
{
    return Length(package.size()) + package + last;
}

struct TPackageCase {
    const char *Name;
    QByteArray Reply;
    // Whether the agent closes the connection or holds it open once the reply is sent.
    TScriptedAgent::TAfterReply After;
    QString Error;     // empty: success
    QByteArray Target; // written content
};

class PackageTest : public DownloadTest, public ::testing::WithParamInterface<TPackageCase> {};

TEST_P(PackageTest, TestModeDownload)
{
    const TPackageCase &c = GetParam();
    TScriptedAgent agent(c.Reply, c.After);
    m_settings.TestMode = true;
    // The cap is 1048576 bytes; LengthPastTheCap announces 2097152 and holds the connection, so
    // the download must refuse on the length alone, before any body.
    m_settings.MaxPackageBytes = 1024 * 1024;
    // Long enough that a download waiting for a body it should not read fails the test.
    m_settings.Timeouts.LineMs = 20000;
    const QString target = Target();
    const TOutcome o = RunDownload({kLoopback, agent.Port(), target, QString(), 0}, m_settings);
    EXPECT_EQ(agent.Command(), QByteArray("CMXML2\r\n"));
    EXPECT_EQ(o.ErrorText, c.Error);
    EXPECT_EQ(o.Success, c.Error.isEmpty());
    EXPECT_EQ(ReadAll(target), c.Target);
    // No package case, failed or not, leaves an error file beside the target.
    EXPECT_FALSE(QFile::exists(ErrorFileName(target)));
}

using TAfter = TScriptedAgent::TAfterReply;
// Errors met while reading the frame carry this prefix; the missing entry and missing end-of-data
// texts have none.
const QString kPrefix = QLatin1String(kPackageErrorPrefix);

// In the Report case the entry's empty line is kept and a CRLF is added after "b". The three Hold
// cases send only a length, so a download that read on would wait out LineMs rather than fail with
// the expected text.
INSTANTIATE_TEST_SUITE_P(
    Download, PackageTest,
    ::testing::Values(
        TPackageCase{"Report", Framed(Package({{"Info", "x"}, {"REPORT", "a\r\n\r\nb"}})), TAfter::Close, QString(),
                     "a\r\n\r\nb\r\n"},
        TPackageCase{"NoReportEntry", Framed(Package({{"Reports", "a\r\n"}})), TAfter::Close, kNoReportEntryText, {}},
        TPackageCase{"NoEndOfData", Framed(Package({{"Report", "a\r\n"}}), "END\r\n"), TAfter::Close,
                     kNoEndOfDataText, {}},
        TPackageCase{"LengthPastSignedRange", Length(2147483648LL), TAfter::Hold, kPrefix + kBadPackageLengthText, {}},
        TPackageCase{"NegativeLength", Length(-1), TAfter::Hold, kPrefix + kBadPackageLengthText, {}},
        TPackageCase{"LengthPastTheCap", Length(2 * 1024 * 1024), TAfter::Hold, kPrefix + kPackageTooLargeText, {}},
        TPackageCase{"DamagedPackage", Framed("&*garbage"), TAfter::Close, kPrefix + kCorruptFileText, {}}),
    [](const auto &info) { return std::string(info.param.Name); });

struct TPushCase {
    const char *Name;
    // Text handed to the download in place of an agent's reply.
    QString Data;
    QString Error;
    QByteArray Target;
};

class PushedTest : public DownloadTest, public ::testing::WithParamInterface<TPushCase> {};

TEST_P(PushedTest, StoresPushedText)
{
    const TPushCase &c = GetParam();
    // A host starting with "." and index -1 selects the pushed source, as DownloadSource.Choice
    // confirms.
    const QString target = Target(QStringLiteral(".GUID-4F2A"));
    const TOutcome o = RunDownload({QStringLiteral(".GUID-4F2A"), -1, target, c.Data, -1}, m_settings);
    EXPECT_EQ(o.ErrorText, c.Error);
    EXPECT_EQ(o.Success, c.Error.isEmpty());
    // No connection is made, so ConnectTime stays 0, and CompleteTime is set only when the text is
    // stored.
    EXPECT_EQ(o.ConnectTime, 0);
    EXPECT_EQ(o.CompleteTime > 0, c.Error.isEmpty());
    EXPECT_EQ(ReadAll(target), c.Target);
    EXPECT_EQ(o.Report, c.Target);
}

INSTANTIATE_TEST_SUITE_P(
    Download, PushedTest,
    ::testing::Values(TPushCase{"Report", "<a>\r\n\r\n<b>\r<c>\n", QString(), "<a>\r\n\r\n<b>\r\n<c>\r\n"},
                      TPushCase{"HostFellSilent", kDisconnectData, kHostSilentText, {}}),
    [](const auto &info) { return std::string(info.param.Name); });

// The web service's client list, on loopback.
class TWebService {
public:
    // Handlers are registered before binding to a free loopback port, then the server listens on
    // its own thread; the destructor stops it and joins, so the service lasts the enclosing scope.
    TWebService()
    {
        m_server.Get("/svc/se-getclients.php", [this](const httplib::Request &req, httplib::Response &res) {
            // The handler runs on the server thread while the test reads Provider() from its own,
            // hence the mutex on m_provider.
            std::lock_guard lock(m_mutex);
            m_provider = QString::fromStdString(req.get_param_value("provider"));
            // Ids that could not name a folder are left out, repeated ones count once.
            res.set_content("client-1\r\n\r\nclient-2\r\n../up\r\nCLIENT-1\r\nlost\r\n", "text/plain");
        });
        m_server.Get("/svc/se-getclientdata.php", [](const httplib::Request &req, httplib::Response &res) {
            const std::string client = req.get_param_value("client");
            // The service sees ids with "c_" in front, so the listed "lost" arrives as "c_lost"
            // and gets a 404.
            if (client == "c_lost") {
                res.status = 404;
                return;
            }
            res.set_content("<?xml version=\"1.0\"?>\r\n<Report>\r\n<Client>" + client + "</Client>\r\n</Report>\r\n",
                            "text/xml");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~TWebService()
    {
        m_server.stop();
        m_thread.join();
    }
    QString Server() const { return QStringLiteral(" 127.0.0.1:%1/svc ").arg(m_port); }
    QString Provider() const
    {
        std::lock_guard lock(m_mutex);
        return m_provider;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QString m_provider;
};

TEST_F(DownloadTest, WebServiceFetch)
{
    TWebService service;
    m_settings.WebServiceServer = service.Server();
    m_settings.WebOptions.MaxAttempts = 1;
    const QString target = Target(QStringLiteral("CLOUD_0"));

    // The provider arrives as "p_acme & co", so the ampersand reached the service inside the value
    // rather than splitting the query.
    TOutcome o = RunDownload({QStringLiteral("CLOUD:acme & co"), 0, target, QString(), 2}, m_settings);
    EXPECT_TRUE(o.Success) << o.ErrorText.toStdString();
    EXPECT_EQ(service.Provider(), QStringLiteral("p_acme & co"));
    EXPECT_TRUE(ReadAll(target).startsWith("client-1\r\n\r\nclient-2\r\n"));
    EXPECT_EQ(o.ConnectTime, 0);

    // Without a target the list comes back as ResultText, and each kept id is fetched as its own
    // report: of the six lines only client-1, client-2 and lost remain.
    o = RunDownload({QStringLiteral("CLOUD:acme"), 0, QString(), QString(), 2}, m_settings);
    EXPECT_TRUE(o.Success);
    EXPECT_TRUE(o.ResultText.startsWith(QStringLiteral("client-1\r\n\r\nclient-2\r\n")));
    // Each client's data is its report; a client whose data the service does not have
    // comes with the reason instead.
    ASSERT_EQ(o.WebReports.size(), 3);
    EXPECT_EQ(o.WebReports[0].ClientId, QStringLiteral("client-1"));
    EXPECT_EQ(o.WebReports[1].ClientId, QStringLiteral("client-2"));
    EXPECT_TRUE(o.WebReports[1].Text.contains(QStringLiteral("<Client>c_client-2</Client>")));
    EXPECT_TRUE(o.WebReports[1].Error.isEmpty());
    EXPECT_EQ(o.WebReports[2].ClientId, QStringLiteral("lost"));
    EXPECT_TRUE(o.WebReports[2].Text.isEmpty());
    EXPECT_TRUE(o.WebReports[2].Error.startsWith(QStringLiteral("HTTP status 404: http://")))
        << o.WebReports[2].Error.toStdString();

    // A page the service does not have.
    m_settings.WebServiceServer = service.Server().trimmed() + QStringLiteral("/none");
    o = RunDownload({QStringLiteral("CLOUD:acme"), 0, QString(), QString(), 2}, m_settings);
    EXPECT_FALSE(o.Success);
    EXPECT_TRUE(o.ErrorText.startsWith(QLatin1String(kWebServiceFailedText)));
    EXPECT_TRUE(o.ErrorText.endsWith(QStringLiteral("(HTTP status 404)"))) << o.ErrorText.toStdString();
}

// Per the cases: "." with index -1 is pushed in any case of letters, "CLOUD:" in upper case is the
// web service at any index, "cloud:" and "MYCLOUD-SERVER" are plain reports, and test mode gives a
// package only with a non-negative index.
TEST(DownloadSource, Choice)
{
    struct TCase {
        const char *Host;
        int Index;
        bool TestMode;
        TDownloadSource Source;
    };
    const TCase cases[] = {
        {".GUID-4F2A", -1, true, TDownloadSource::Pushed},
        {".guid-4f2a", -1, false, TDownloadSource::Pushed},
        {".GUID-4F2A", 0, false, TDownloadSource::Report},
        {"CLOUD:acme", 0, true, TDownloadSource::WebService},
        {"CLOUD:acme", -1, false, TDownloadSource::WebService},
        {"MYCLOUD-SERVER", 0, false, TDownloadSource::Report},
        {"cloud:acme", 0, false, TDownloadSource::Report},
        {"ws-alpha", 0, true, TDownloadSource::Package},
        {"ws-alpha", -1, false, TDownloadSource::Report},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ChooseDownloadSource(QLatin1String(c.Host), c.Index, c.TestMode), c.Source) << c.Host;
}

TEST(DownloadFiles, WebServiceAddress)
{
    EXPECT_EQ(WebServiceAddress(QStringLiteral("svc.example"), QStringLiteral("7"), QString()),
              QStringLiteral("http://svc.example/se-getclients.php?provider=p_7"));
    EXPECT_EQ(WebServiceAddress(QStringLiteral("HTTPS://svc.example/"), QStringLiteral("7"), QStringLiteral("a/b")),
              QStringLiteral("HTTPS://svc.example/se-getclientdata.php?provider=p_7&client=c_a%2Fb"));
}

} // namespace
