// The service pipe answering the pipe client tool: the replies byte for byte, the drive
// records in display order, host texts in chunks, shutdown, and the clients that must not
// hold the server up.
#include "pipe_fixture.h"

#include "core/model/record_codec.h"
#include "core/server/pipe_client.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>
#include <QtEndian>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kvl;
using namespace kvl::test;

namespace {

// The reply of the error, with the command the request had.
QString ErrorReply(const char *command = "01000000")
{
    return QStringLiteral("18000000") + QLatin1String(command) + QStringLiteral("09000000" "2a2a534552522a2a" "00" "000000");
}

} // namespace

class PipeQueries : public TPipeFixture {};

struct TGoldenCase {
    const char *Name;
    QStringList Hosts; // "name:model,model" each
    QString Query;
    QStringList Options;
    QString Reply;
};

class PipeGolden : public TPipeFixture, public ::testing::WithParamInterface<TGoldenCase> {};

TEST_P(PipeGolden, ReplyBytes)
{
    const TGoldenCase &c = GetParam();
    for (const QString &host : c.Hosts)
        AddHost(host.section(QLatin1Char(':'), 0, 0), host.section(QLatin1Char(':'), 1).split(QLatin1Char(',')));
    StartServer();
    EXPECT_EQ(Query(c.Query, c.Options), c.Reply) << c.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeGolden,
    ::testing::Values(
        TGoldenCase{"drive count with no drives", {}, QStringLiteral("**PDCNT"), {},
                    QStringLiteral("19000000" "01000000" "0a000000" "2a2a534f4b2a2a2a30" "00" "000000")},
        TGoldenCase{"host count", {QStringLiteral("a:m1"), QStringLiteral("b:m2")}, QStringLiteral("**PHCNT"), {},
                    QStringLiteral("19000000" "01000000" "0a000000" "2a2a534f4b2a2a2a32" "00" "000000")},
        TGoldenCase{"drive count counts hidden drives", {QStringLiteral("a:m1,hidden1,hidden2")},
                    QStringLiteral("**PDCNT"), {},
                    QStringLiteral("19000000" "01000000" "0a000000" "2a2a534f4b2a2a2a33" "00" "000000")},
        TGoldenCase{"drive row at the end", {QStringLiteral("a:m1,m2")}, QStringLiteral("**PDID2"), {}, ErrorReply()},
        TGoldenCase{"drive row past the end", {QStringLiteral("a:m1,m2")}, QStringLiteral("**PDID7"), {}, ErrorReply()},
        TGoldenCase{"drive row counted among shown drives", {QStringLiteral("a:m1,hidden1")},
                    QStringLiteral("**PDID1"), {}, ErrorReply()},
        TGoldenCase{"negative drive row", {QStringLiteral("a:m1")}, QStringLiteral("**PDID-1"), {}, ErrorReply()},
        TGoldenCase{"host text past the end", {QStringLiteral("a:m1")}, QStringLiteral("**PHL000000010009PRL"), {},
                    QStringLiteral("18000000" "02000000" "09000000" "000000000000000000" "000000")},
        TGoldenCase{"host text of an unknown identity", {QStringLiteral("a:m1")},
                    QStringLiteral("**PHL000000090000PRL"), {}, ErrorReply()},
        TGoldenCase{"host identity 0", {QStringLiteral("a:m1")}, QStringLiteral("**PHL000000000000PRL"), {},
                    ErrorReply()},
        TGoldenCase{"chunk index FFFF", {QStringLiteral("a:m1")}, QStringLiteral("**PHL00000001FFFFPRL"), {},
                    ErrorReply()},
        TGoldenCase{"host identity not hexadecimal", {QStringLiteral("a:m1")},
                    QStringLiteral("**PHL0000000G0000PRL"), {}, ErrorReply()},
        TGoldenCase{"unknown query", {}, QStringLiteral("**PDCOUNT"), {}, ErrorReply()},
        TGoldenCase{"query of a lower-case name", {}, QStringLiteral("**pdcnt"), {}, ErrorReply()},
        TGoldenCase{"head with size 99999", {}, QStringLiteral("**PDCNT"),
                    {QStringLiteral("--size"), QStringLiteral("99999")}, ErrorReply()},
        TGoldenCase{"command 0 is answered", {}, QStringLiteral("**PDCNT"),
                    {QStringLiteral("--command"), QStringLiteral("0")},
                    QStringLiteral("19000000" "00000000" "0a000000" "2a2a534f4b2a2a2a30" "00" "000000")}));

TEST_F(PipeQueries, DriveRowCarriesTheRecordsAndIdentitiesInDisplayOrder)
{
    AddHost(QStringLiteral("first"), {QStringLiteral("hidden0")});
    PHostData host = AddHost(QStringLiteral("second"), {QStringLiteral("m1"), QStringLiteral("m2")});
    {
        QMutexLocker lock(&Model.HostDataLock);
        Model.DriveIndexList = {2, 1}; // sorted by the console: m2 first
        host->Description = QStringLiteral("Rack \u00e9 7");
    }
    StartServer();
    const QByteArray reply = QByteArray::fromHex(Query(QStringLiteral("**PDID0")).toLatin1());
    ASSERT_EQ(reply.size(), 21903);
    EXPECT_EQ(reply.left(12).toHex(), QByteArray("8f550000" "01000000" "80550000"));
    const QByteArray data = reply.mid(12);
    EXPECT_EQ(qFromLittleEndian<quint32>(data.constData()), kDriveRecordMarker);
    EXPECT_EQ(qFromLittleEndian<quint32>(data.constData() + 4), Model.DriveList.IdentityAt(2));
    EXPECT_EQ(qFromLittleEndian<quint32>(data.constData() + 8), Model.HostList.IdentityOf(host));
    EXPECT_EQ(data.mid(12, 20), QByteArray(20, '\0'));
    EXPECT_EQ(data.mid(32, DriveRecordSize), EncodeDriveRecord(*Model.DriveList.At(2)));
    EXPECT_EQ(data.mid(32 + DriveRecordSize, HostDataSize), EncodeHostData(*host));
    EXPECT_EQ(data.right(3), QByteArray(3, '\0'));

    const QString shown = Run({QStringLiteral("drive"), QStringLiteral("1")}).Out;
    EXPECT_TRUE(shown.contains(QStringLiteral("model: m1\n"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("host: second\n"))) << shown.toStdString();
}

TEST_F(PipeQueries, DriveRowOfAStaleOrderIsRefused)
{
    PHostData host = AddHost(QStringLiteral("a"), {QStringLiteral("m1"), QStringLiteral("m2")});
    {
        // A drive went; the order still names the old positions until it is rebuilt.
        QMutexLocker lock(&Model.HostDataLock);
        Model.DriveList.DeleteDrives({Model.DriveList.DrivesOfHost(host).first()});
    }
    StartServer();
    EXPECT_EQ(Query(QStringLiteral("**PDID0")), ErrorReply());
}

TEST_F(PipeQueries, HostTextsComeInChunksOfTheReportEventLogAndProjects)
{
    PHostData host = AddHost(QStringLiteral("a"), {QStringLiteral("m1")});
    // Over two chunks, with a character the pipe's code page has and one it lacks.
    QString report = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Report>\n");
    for (int line = 0; report.size() < 70000; ++line)
        report += QStringLiteral("<Line n=\"%1\">caf\u00e9 \u4e00</Line>\n").arg(line);
    report += QStringLiteral("</Report>\n");
    WriteBytes(Folder.File(QStringLiteral("report.xml")), report.toUtf8());
    {
        QMutexLocker lock(&Model.HostDataLock);
        host->ReportFile = Folder.File(QStringLiteral("report.xml"));
        host->EventLog = QStringList{QStringLiteral("20240101 120000 01 first"), QStringLiteral("second")};
        host->Projects = QStringList{QStringLiteral("Backup=1")};
    }
    StartServer();
    const QString id = QString::number(Model.HostList.IdentityOf(host), 16);

    // The report comes with the bytes and the declaration it is stored with.
    const TClientRun xml = Run({QStringLiteral("report"), id, QStringLiteral("XML")});
    QString expected = report;
    expected.chop(1);
    expected.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    EXPECT_EQ(xml.ExitCode, 0) << xml.Err.toStdString();
    EXPECT_EQ(xml.Out, expected);

    // A report in a legacy encoding keeps it: the text does not claim to be UTF-8.
    const QString legacy = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\r\n<Report>\n"
                                          "<Computer_Name>K\u00d6NYVEL\u0150-PC</Computer_Name>\r\n</Report>\r\n");
    QStringEncoder latin2("ISO-8859-2");
    const QByteArray legacyBytes = latin2.encode(legacy);
    WriteBytes(Folder.File(QStringLiteral("report.xml")), legacyBytes);
    const TClientRun legacyXml = Run({QStringLiteral("report"), id, QStringLiteral("XML")});
    EXPECT_EQ(legacyXml.Out, QString(legacy).replace(QLatin1String("<Report>\n"), QLatin1String("<Report>\r\n")).chopped(2));
    const QString raw = Query(QStringLiteral("**PHL%1%2XML").arg(id, 8, QLatin1Char('0')).arg(QStringLiteral("0000")));
    EXPECT_TRUE(raw.contains(QString::fromLatin1(QByteArray("K\xd6NYVEL\xd5-PC").toHex()))) << raw.toStdString();
    WriteBytes(Folder.File(QStringLiteral("report.xml")), report.toUtf8());

    EXPECT_EQ(Run({QStringLiteral("report"), id, QStringLiteral("PRL")}).Out,
              QStringLiteral("20240101 120000 01 first\r\nsecond"));
    EXPECT_EQ(Run({QStringLiteral("report"), id, QStringLiteral("PRP")}).Out, QStringLiteral("Backup=1"));
    // The first chunk is full: 32,000 characters behind the head.
    const QString first = Query(QStringLiteral("**PHL%1%2XML").arg(id, 8, QLatin1Char('0')).arg(QStringLiteral("0000")));
    EXPECT_EQ(first.left(24), QStringLiteral("187d0000" "01000000" "097d0000"));
}

TEST_F(PipeQueries, ShutdownMessageStopsTheServerAndNothingIsAnsweredAfter)
{
    StartServer();
    // A message of command 0 that is not the shutdown message stops nothing.
    EXPECT_EQ(Query(QStringLiteral("shutdown pipe elsewhere"), {QStringLiteral("--command"), QStringLiteral("0")}),
              ErrorReply("00000000"));
    EXPECT_EQ(Run({QStringLiteral("shutdown")}).Out, QStringLiteral("OK\n"));
    EXPECT_TRUE(Server->wait(5000));
    EXPECT_FALSE(Server->IsServing());
    const TClientRun after = Run({QStringLiteral("count")});
    EXPECT_EQ(after.ExitCode, 1);
    EXPECT_EQ(after.Err, QStringLiteral("PIPE does not exist.\n"));
    EXPECT_FALSE(QFile::exists(SocketPath));
}

namespace {

// Every descriptor this process may open is taken, below a soft limit lowered for the
// purpose, until the object goes.
class TNoFreeDescriptors {
public:
    TNoFreeDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        const rlim_t open = rlim_t(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
        const rlimit low{open + 8, m_old.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
            m_fds.push_back(fd);
    }
    ~TNoFreeDescriptors()
    {
        for (const int fd : m_fds)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_old);
    }

private:
    rlimit m_old{};
    std::vector<int> m_fds;
};

} // namespace

// A client that comes while the process has no descriptor to spare makes the accept
// fail, and the listening socket is closed under the server: the pipe is listened on
// again, and later clients are answered. The client connects only when told, once the
// descriptors are gone; the closed socket is seen as the reset of its pending connection,
// since the socket file is back within a second and a look for its absence can miss it.
TEST_F(PipeQueries, AnAcceptOutOfDescriptorsDoesNotEndThePipe)
{
    AddHost(QStringLiteral("a"), {QStringLiteral("m1")});
    StartServer();
    QProcess early;
    early.start(QStringLiteral(KVL_PYTHON),
                {QStringLiteral("-c"), QStringLiteral("import socket, sys\n"
                                                      "sys.stdin.readline()\n"
                                                      "s = socket.socket(socket.AF_UNIX)\n"
                                                      "s.connect(sys.argv[1])\n"
                                                      "try:\n"
                                                      "    print('closed' if s.recv(1) == b'' else 'data')\n"
                                                      "except ConnectionResetError:\n"
                                                      "    print('reset')\n"),
                 SocketPath});
    ASSERT_TRUE(early.waitForStarted());
    {
        const TNoFreeDescriptors exhausted;
        early.write("go\n");
        ASSERT_TRUE(early.waitForBytesWritten(TPipeClientProcess::WaitMs));
        TPipeClientProcess::Spin([&] { return early.state() == QProcess::NotRunning; }, 3 * TPipeClientProcess::WaitMs);
    }
    ASSERT_EQ(early.state(), QProcess::NotRunning);
    EXPECT_EQ(QString::fromUtf8(early.readAllStandardOutput()).trimmed(), QStringLiteral("reset"))
        << early.readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(SocketPath); }, TPipeClientProcess::WaitMs));
    EXPECT_EQ(Run({QStringLiteral("hosts")}).Out, QStringLiteral("1\n"));
    EXPECT_TRUE(Server->IsServing());
}

TEST_F(PipeQueries, SilentClientIsDroppedAndDoesNotHoldOthersUp)
{
    StartServer();
    QLocalSocket silent;
    silent.connectToServer(SocketPath);
    ASSERT_TRUE(silent.waitForConnected(1000));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Run({QStringLiteral("count")}).Out, QStringLiteral("0\n"));
    EXPECT_LT(clock.elapsed(), TPipeServer::ClientWaitMs);
    // The rest of the client's time, and a margin for a loaded machine: dropped after its
    // time, not held for good.
    EXPECT_TRUE(silent.state() == QLocalSocket::UnconnectedState ||
                silent.waitForDisconnected(TPipeServer::ClientWaitMs + 5000));
    EXPECT_LT(clock.elapsed(), 2 * TPipeServer::ClientWaitMs);
}

TEST_F(PipeQueries, StaleSocketFileIsTakenOver)
{
    // A socket left by a process that ended: bound, never served.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(SocketPath);
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(SocketPath));
    StartServer();
    EXPECT_EQ(Run({QStringLiteral("count")}).Out, QStringLiteral("0\n"));
}

TEST_F(PipeQueries, LiveSocketOfAnotherServerIsLeftToIt)
{
    QLocalServer other;
    ASSERT_TRUE(other.listen(SocketPath));
    TPipeServer server(SocketPath, {});
    const Status created = server.CreatePipe();
    EXPECT_EQ(created.Error(), QString::fromLatin1(kPipeExistsError));
    EXPECT_FALSE(server.isRunning());
    // Still the other server's.
    QLocalSocket client;
    client.connectToServer(SocketPath);
    EXPECT_TRUE(client.waitForConnected(1000));
    EXPECT_TRUE(other.waitForNewConnection(1000));
}

TEST_F(PipeQueries, SocketPathHeldByAnotherKindOfFileIsNotRemoved)
{
    WriteBytes(SocketPath, "not a socket");
    TPipeServer server(SocketPath, {});
    EXPECT_EQ(server.CreatePipe().Error(), QString::fromLatin1(kPipeCreateError));
    EXPECT_EQ(ReadBytes(SocketPath), QByteArray("not a socket"));
}

TEST_F(PipeQueries, ToolFindsTheSocketOfALongDataFolderPath)
{
    // The tool follows the server's rule for paths too long for a socket address.
    const QString longFolder = Folder.Path() + QString(120, QLatin1Char('d'));
    const QString expected = LocalSocketName(longFolder, QString::fromLatin1(kServicePipeName));
    QProcess tool;
    tool.start(QStringLiteral(KVL_PYTHON),
               {QStringLiteral("-c"),
                QStringLiteral("import sys; sys.path.insert(0, '" KVL_TOOLS_DIR "'); import pipe_client; "
                               "print(pipe_client.socket_path(sys.argv[1], pipe_client.SERVICE_PIPE))"),
                longFolder});
    ASSERT_TRUE(tool.waitForFinished(20000));
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()).trimmed(), expected);
}

TEST_F(PipeQueries, ClientOfAMissingPipeFailsAtOnce)
{
    TPipeClient client(SocketPath);
    const Result<QByteArray> sent = client.SendString("##REPAINT0");
    EXPECT_EQ(sent.Error(), QString::fromLatin1(kPipeMissingError));
}

TEST_F(PipeQueries, ClientSendsAndReadsOverTheRealServer)
{
    AddHost(QStringLiteral("a"), {QStringLiteral("m1")});
    StartServer();
    const Result<QByteArray> count = TPipeClient(SocketPath).SendString("**PDCNT");
    ASSERT_TRUE(count.IsOk()) << count.Error().toStdString();
    EXPECT_EQ(count.Value(), QByteArray("**SOK***1"));
    // Only the owner may connect.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFileInfo(SocketPath).permissions() & others, QFileDevice::Permissions());
}

TEST_F(PipeQueries, SortIsRunByTheMainThreadAndASingleThreadedConsoleGetsItsNotice)
{
    AddHost(QStringLiteral("a"), {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("hidden")});
    UseConsolePipe();
    StartServer();
    // The console serves its own pipe only after the sort's answer came.
    TPipeClientProcess console(SocketPath, {QStringLiteral("console"), QStringLiteral("6")}, ClientSocketPath);
    const TClientRun run = console.Finish();
    EXPECT_EQ(run.Out, QStringLiteral("sorted 3\nnotice ##REPAINT3\n")) << run.Err.toStdString();
    EXPECT_EQ(SortedColumns, std::vector<int>{6});
    EXPECT_EQ(Display.SortColumn(), 6);
}

TEST_F(PipeQueries, SortNotRunWithinItsTimeIsAnsweredWithTheError)
{
    StartServer();
    // The main thread runs no events while the tool waits, as if it were busy.
    QProcess tool;
    // The tool waits past the server's sort time: its own time is just as long, and would
    // otherwise race the server's answer.
    tool.start(QStringLiteral(KVL_PYTHON), {QStringLiteral(KVL_TOOLS_DIR "/pipe_client.py"), QStringLiteral("--socket"),
                                            SocketPath, QStringLiteral("--wait"),
                                            QString::number(TPipeQueryHandler::SortWaitMs / 1000 + 10),
                                            QStringLiteral("query"), QStringLiteral("**PDSORT1")});
    ASSERT_TRUE(tool.waitForFinished(TPipeQueryHandler::SortWaitMs + 20000));
    EXPECT_EQ(QString::fromLatin1(tool.readAllStandardOutput()).trimmed(), ErrorReply())
        << tool.readAllStandardError().toStdString();
    // The late request is dropped, not run behind the console's back.
    QCoreApplication::processEvents();
    EXPECT_TRUE(SortedColumns.empty());
}

TEST_F(PipeQueries, HungConsoleHoldsUpNeitherTheMainThreadNorTheQueries)
{
    AddHost(QStringLiteral("a"), {QStringLiteral("m1"), QStringLiteral("m2")});
    TPipeClientProcess hung(SocketPath, {QStringLiteral("hang")}, ClientSocketPath);
    ASSERT_EQ(hung.WaitForLine(), QStringLiteral("listening"));
    UseConsolePipe();
    StartServer();
    QElapsedTimer clock;
    clock.start();
    Display.UpdateDisplay();
    Display.UpdateDisplay();
    // Sending one notice to this console takes up to six seconds.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(Display.RepaintNotice().InFlight());
    EXPECT_EQ(Run({QStringLiteral("sort"), QStringLiteral("2")}).Out, QStringLiteral("2\n"));
    EXPECT_EQ(SortedColumns, std::vector<int>{2});
    EXPECT_LT(clock.elapsed(), TPipeClient::CallWaitMs);
    // Going down does not wait for the console either.
    Notifier.reset();
    EXPECT_LT(clock.elapsed(), TPipeClient::CallWaitMs);
}
