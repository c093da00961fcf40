// Bytes from peers that talk to the server: a console program's pipe messages, and an
// agent's replies to host jobs (status, configuration, project log, command packets),
// taken by the job on a loopback socket and then used as the console uses them.
#include "fuzz_entries.h"
#include "fuzz_support.h"

#include "core/jobs/command_packets.h"
#include "core/jobs/config_exchange.h"
#include "core/jobs/host_process.h"
#include "core/jobs/pinger.h"
#include "core/model/containers.h"
#include "core/model/host_keys.h"
#include "core/model/report_loader.h"
#include "core/server/pipe_message.h"
#include "core/server/pipe_query.h"
#include "core/server/settings.h"
#include "core/transport/push_endpoint.h"
#include "foundation/clock.h"
#include "foundation/data_folder.h"
#include "hostconfig/model/actions_file.h"
#include "hostconfig/model/agent_config.h"
#include "tests/core/transport/scripted_agent.h"
#include "tests/support/loopback_connect.h"
#ifdef KVL_FUZZ_CONSOLE
#include "console/project_log.h"
#endif

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

namespace kvl::fuzz {

namespace {

// A model holding one host with three drives, read from a stored report as at start-up,
// so that the queries about drives and hosts find something.
TDataModel &PipeModel()
{
    // Built once, on the first call, and never deleted, so the model outlives every input; later
    // calls return the same object.
    static TDataModel *model = [] {
        const TFuzzFolder &folder = Folder();
        auto *made = new TDataModel;
        const QString hostFolder = MakeHostFolderName(QStringLiteral("127.0.0.1"), QStringLiteral("61230")).Value();
        const QString file = GetHostDataRoot() + QLatin1Char('/') + hostFolder + QStringLiteral("/data_2026_01_15.xml");
        QFile fixture(QStringLiteral(KVL_FIXTURES_DIR "/reports/three_disks.xml"));
        Require(fixture.open(QIODevice::ReadOnly), "the report fixture");
        // The fixture is copied into the host folder so that the loader reads it from where a
        // stored report lives.
        WriteBytes(file, fixture.readAll());
        TServerSettings settings;
        TNullEventSink events;
        TManualClock clock;
        TReportLoader loader(*made, settings, events, clock);
        Require(bool(loader.LoadAndInitHostData(file, QString(), 0)), "the fixture loads");
        loader.RebuildAndSortDriveIndexList();
        // Gives the first host one event line, so that log queries have something to return.
        made->HostList.At(0)->EventLog = QStringList{QStringLiteral("20260115 100000 01 Host online")};
        // The files can go once they are loaded, because the model keeps everything in memory.
        folder.Empty();
        return made;
    }();
    return *model;
}

// One endpoint for the whole process, as the server runs one: each input is one peer's
// bytes. Its spool folder is its own, so that emptying the data folder between inputs
// never pulls a file from under a push still being stored.
struct TFuzzPushEndpoint {
    // A spool folder separate from the data folder; Empty() never touches it.
    QTemporaryDir Spool;
    // Guards Keys. The store callback takes the lock before appending to it.
    std::mutex Mutex;
    QStringList Keys;
    // Runs for each stored push. It requires the host key to begin with the push prefix and to
    // make a host folder name with no '/' that is not "..".
    TPushEndpoint Endpoint{[this](const QString &hostKey, PPushedReportFile report) {
        // The key names the pushed host's folder: it must stay inside the host data.
        const Result<QString> folder = MakeHostFolderName(hostKey, QStringLiteral("0"));
        Require(bool(folder) && !folder.Value().contains(QLatin1Char('/')) && folder.Value() != QLatin1String("..")
                    && hostKey.startsWith(QLatin1String(kPushGUIDPrefix)),
                "a stored push names a folder inside the host data");
        // The stored report may exceed the body cap by at most half: with a cap of 1000 bytes, at
        // most 1500 bytes.
        Require(report->Size() <= kMaxPushBodyBytes + kMaxPushBodyBytes / 2, "a pushed report within its cap");
        std::lock_guard lock(Mutex);
        Keys.append(hostKey);
    }};
    // Stays 0 until the constructor reads the port the endpoint actually bound.
    int Port = 0;

    TFuzzPushEndpoint()
    {
        // Called first because TFuzzFolder creates the QCoreApplication and sets the data folder,
        // and both must exist before the endpoint starts.
        Folder();
        TPushEndpointOptions options;
        options.BindAddress = QStringLiteral("127.0.0.1");
        // Port 0 lets the system pick a free port; BoundPort() reads it back after Start.
        options.Port = 0;
        options.SpoolFolder = Spool.path();
        options.HeadTimeoutMs = 2000;
        options.RequestTimeoutMs = 4000;
        options.KeepAliveMs = 500;
        Require(bool(Endpoint.Start(options)), "the endpoint listens");
        Endpoint.PublishFilters(MakePushFilterSnapshot(QStringLiteral(".GUID-EXCLUDED_0"), true,
                                                       QStringLiteral("SECRET,\"BLOCKED ONE\""), false, QString()));
        Port = Endpoint.BoundPort();
    }
};

// Reports every ping as unanswered, so jobs never reach the network for a ping.
class TNoPing : public IPinger {
public:
    Result<bool> Ping(const QString &, int) const override { return Result<bool>::Ok(false); }
};

} // namespace

// Feeds the input to pipe message readers in chunks and sends each complete message to the query
// handler. Each reply must fit its record and read back after encoding.
int FuzzPipeMessages(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    TDataModel &model = PipeModel();
    TPipeQueryHandler handler(model);
    // The code page depends on whether the input size is odd or even: odd sizes use UTF-8, even
    // sizes windows-1252.
    handler.SetAgentCodePage(size % 2 ? QByteArrayLiteral("UTF-8") : QByteArrayLiteral("windows-1252"));
    // The first byte sets how the stream arrives: a few bytes at a time or in large reads.
    const qsizetype chunk = 1 + qsizetype(data[0]) * 97;
    const QByteArray stream = Input(data + 1, size - 1);
    qsizetype at = 0;
    int messages = 0;
    // At most 16 messages are handled per input, which bounds the time one input takes.
    while (at < stream.size() && messages < 16) {
        // A new reader for each message, so no state carries over from the message before.
        TPipeMessageReader reader;
        while (reader.State() == TPipeMessageReader::TState::NeedMore && at < stream.size()) {
            // Never feeds more than the reader says it wants, so the bytes of the next message are
            // left for the next reader.
            const qsizetype take = std::min<qsizetype>({chunk, qsizetype(reader.Wanted()), stream.size() - at});
            reader.Feed(stream.mid(at, take));
            at += take;
        }
        // A refused message must carry an error text, and it ends the stream.
        if (reader.State() == TPipeMessageReader::TState::Invalid) {
            Require(!reader.Error().isEmpty(), "a refused message says why");
            break;
        }
        // A stream that ends in the middle of a message stops the loop here.
        if (reader.State() != TPipeMessageReader::TState::Complete)
            break;
        ++messages;
        TPipeMessage reply;
        if (handler.ProcessQuery(QStringLiteral("/fuzz/pipe"), reader.Message(), reply) == TPipeQueryResult::Shutdown)
            break;
        Require(reply.DataLength >= 0 && reply.DataLength <= TPipeMessage::MaxDataLength, "a reply fits its record");
        // The reply is encoded and decoded again, and the round trip must keep its data length.
        const Result<TPipeMessage> decoded = DecodePipeMessage(EncodePipeMessage(reply));
        Require(bool(decoded) && decoded.Value().DataLength == reply.DataLength, "a reply reads back as sent");
    }
    return 0;
}

// Sends the input as one HTTP peer to the shared endpoint and closes its sending side. It reads
// until the endpoint closes, and any reply must begin with an HTTP/1.x status line.
int FuzzPushRequest(const uint8_t *data, size_t size)
{
    // One endpoint for the whole process, started on the first input.
    static TFuzzPushEndpoint endpoint;
    const int peer = test::ConnectLoopbackFrom(endpoint.Port);
    Require(peer >= 0, "a connection to the endpoint");
    const QByteArray request = Input(data, size);
    // The peer sends what it has, says it is done, and reads until the endpoint closes.
    qsizetype sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection fail with an error instead of raising
        // SIGPIPE; a failed write simply stops the sending.
        const ssize_t n = ::send(peer, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += n;
    }
    ::shutdown(peer, SHUT_WR);
    QByteArray reply;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        pollfd wait{peer, POLLIN, 0};
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        // Aborts when 15 seconds pass without the endpoint closing the connection.
        Require(left > 0, "the endpoint ends a finished peer's connection in time");
        // A poll timeout or error loops back, where the deadline check catches a connection that
        // never closes.
        if (::poll(&wait, 1, left) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
        // recv returns 0 once the endpoint closes, and a negative value on error; either ends the
        // read.
        if (n <= 0)
            break;
        // Appending stops once the reply reaches 1 MiB; the loop keeps reading so it can still see
        // the close.
        if (reply.size() < 1 << 20)
            reply.append(buffer, qsizetype(n));
    }
    ::close(peer);
    Require(reply.isEmpty() || reply.startsWith("HTTP/1.1 ") || reply.startsWith("HTTP/1.0 "),
            "every reply is an HTTP reply");
    return 0;
}

// The first byte picks the job, and the rest is served as the agent's reply over a loopback
// socket. For a fetched configuration or project log, the entry then does what the console does
// with the saved files.
int FuzzHostJobReply(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const int kOps[] = {OpStatus, OpGetConfig, OpGetProjectLog, OpSendPacket, OpSendPacketPerLine,
                               OpSendPacketChecked};
    // The first byte modulo 6 chooses the operation: 0 is status, and 7 is the same as 1, the
    // configuration fetch.
    const int op = kOps[data[0] % std::size(kOps)];
    const TFuzzFolder &folder = Folder();
    const test::TScriptedAgent agent(Input(data + 1, size - 1));
    THostProcessSettings settings;
    const TAgentTimeouts quick{5000, 5000, 0};
    settings.StatusTimeouts = settings.TextReplyTimeouts = settings.PacketTimeouts = quick;
    settings.DeadlineMs = 20000;
    settings.DeadlinePerReplyMs = 5000;
    // Replies are allowed up to twice the input cap, 2 MiB.
    settings.MaxReplyBytes = 2 * qint64(kMaxInput);
    TNoPing noPing;
    settings.Pinger = &noPing;
    const QStringList packet{QStringLiteral("CMMESSAGE"), QStringLiteral("Hello"), QStringLiteral("[Section]"),
                             QStringLiteral("Key=1")};

    QStringList lines;
    int result = kJobNoResult;
    {
        QObject context;
        QEventLoop loop;
        bool done = false;
        THostProcess::Create(0, QStringLiteral("127.0.0.1"), agent.Port(), op, packet, 0, settings, &context,
                             [&](THostProcess *job) {
                                 // Only the configuration and project-log jobs may end without a
                                 // result.
                                 Require(job->Result() != kJobNoResult || op == OpGetConfig || op == OpGetProjectLog,
                                         "a job ends with a result");
                                 (void)job->AgentVersion();
                                 (void)job->Uptime();
                                 lines = job->Lines();
                                 result = job->Result();
                                 done = true;
                                 loop.quit();
                             });
        // The callback may already have run inside Create; the flag stops exec() from waiting for
        // a quit that has already happened.
        if (!done)
            loop.exec();
        // Runs pending deferred deletions now, so an object queued with deleteLater is destroyed
        // inside this block.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // What the console does with a fetched configuration or project log.
    const Result<THostExchangeFiles> files = HostExchangeFiles(QStringLiteral("127.0.0.1"), agent.Port());
    Require(bool(files), "the exchange files of a loopback host");
    const QByteArray codePage = settings.CodePage;
    // The reply is used only if it has enough lines and saves; otherwise the console steps are
    // skipped.
    if (op == OpGetConfig && lines.size() >= kMinConfigReplyLines && SaveConfigReply(lines, files.Value(), codePage)) {
        TAgentConfig config{TConfigHost(), TConfigEnvironment(), codePage};
        (void)config.LoadINI(files.Value().ConfigFile);
        TManualClock clock;
        TActionsFile actions(clock, codePage);
        (void)actions.LoadKVLActions(files.Value().ActionsFile);
        // Sent back unchanged, the files make a packet again.
        (void)BuildConfigurationPacket(files.Value().ConfigFile, files.Value().ActionsFile, QString(), codePage);
    }
#ifdef KVL_FUZZ_CONSOLE
    // Only a finished project-log job is saved and read back as rows.
    if (op == OpGetProjectLog && result == kJobDone && SaveAgentTextLines(files.Value().ProjectLogFile, lines, codePage)) {
        const auto rows = TProjectLog::Load(files.Value().ProjectLogFile, codePage);
        if (rows) {
            QList<TProjectLogRow> sorted = rows.Value();
            // Sorts by every column in turn, with even columns ascending (1) and odd columns
            // descending (-1).
            for (int column = 0; column < TProjectLog::ColumnCount; ++column)
                TProjectLog::Sort(sorted, column, column % 2 ? -1 : 1);
        }
    }
#else
    (void)result;
#endif
    folder.Empty();
    return 0;
}

} // namespace kvl::fuzz
