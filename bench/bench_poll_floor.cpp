// The least CPU a server can spend on one polled report on this machine: connect on
// loopback, send the request line, read the reply up to its end, close, write the reply
// to a new file and rename it over the host's report, in plain system calls on one
// thread. The agent is a child process (its CPU is not counted) that answers with the
// three-disk report fixture, either one line per send, as the agent simulator does, or
// all in one send. Polls are spaced as in a 60-second cycle of 2,000 hosts, so each one
// starts from an idle process, as in the poll cycle benchmark; the same report's pugixml
// parse time is printed beside them.
//
// Usage: bench_poll_floor [polls]   (default 500)
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <pugixml.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kSpacingMs = 30;
constexpr int kHostFolders = 200;
const QByteArray kEndOfData = ":EOD:\r\n";

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void SendAll(int socket, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        data += sent;
        size -= size_t(sent);
    }
}

// The agent: answers every connection with the reply and closes it.
[[noreturn]] void Serve(int listener, const QByteArray &reply, bool perLine)
{
    for (;;) {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            continue;
        char command[256];
        (void)::recv(client, command, sizeof command, 0);
        qsizetype at = 0;
        while (at < reply.size()) {
            const qsizetype lf = perLine ? reply.indexOf('\n', at) : -1;
            const qsizetype end = lf < 0 ? reply.size() : lf + 1;
            SendAll(client, reply.constData() + at, size_t(end - at));
            at = end;
        }
        ::close(client);
    }
}

// Mean server CPU seconds per report over `polls` polls.
double MeasureFloor(const QByteArray &reply, bool perLine, int polls, const QString &folder)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("no listening socket");
    const pid_t agent = ::fork();
    if (agent == 0)
        Serve(listener, reply, perLine);
    ::close(listener);

    std::vector<char> buffer(size_t(reply.size()) + 65536);
    double cpu = 0;
    for (int poll = 0; poll < polls; ++poll) {
        const timespec pause{0, kSpacingMs * 1000000L};
        nanosleep(&pause, nullptr);
        const std::string host = QFile::encodeName(folder).toStdString() + "/h" + std::to_string(poll % kHostFolders);
        const std::string received = host + "/report.xml.new";
        const std::string report = host + "/report.xml";

        const double before = CpuSeconds();
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            qFatal("connect failed");
        SendAll(socket, "CMXML\r\n", 7);
        size_t got = 0;
        for (;;) {
            const ssize_t read = ::recv(socket, buffer.data() + got, buffer.size() - got, 0);
            if (read <= 0)
                break;
            got += size_t(read);
        }
        ::close(socket);
        if (got != size_t(reply.size()))
            qFatal("short reply");
        ::mkdir(host.c_str(), 0755);
        const int file = ::open(received.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file < 0 || ::write(file, buffer.data(), got - size_t(kEndOfData.size())) < 0 || ::close(file) != 0
            || ::rename(received.c_str(), report.c_str()) != 0)
            qFatal("could not store the report");
        cpu += CpuSeconds() - before;
    }
    ::kill(agent, SIGTERM);
    ::waitpid(agent, nullptr, 0);
    return cpu / polls;
}

} // namespace

int main(int argc, char **argv)
{
    const int polls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    QFile fixture(QStringLiteral(KVL_TOOLS_DIR "/../tests/fixtures/reports/three_disks.xml"));
    if (!fixture.open(QIODevice::ReadOnly))
        qFatal("no report fixture");
    const QByteArray report = fixture.readAll();
    QTemporaryDir folder;
    if (!folder.isValid())
        qFatal("no temporary folder");

    constexpr int kParses = 2000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kParses; ++i) {
        pugi::xml_document doc;
        if (!doc.load_buffer(report.constData(), size_t(report.size())))
            qFatal("pugixml could not parse the fixture");
    }
    const double parse = timer.nsecsElapsed() / 1e9 / kParses;

    const double perLine = MeasureFloor(report + kEndOfData, true, polls, folder.path());
    const double oneSend = MeasureFloor(report + kEndOfData, false, polls, folder.path());
    std::printf("floor_per_line_reply_ms %.3f\nfloor_one_send_reply_ms %.3f\nparse_per_report_ms %.3f\n",
                perLine * 1000, oneSend * 1000, parse * 1000);
    return 0;
}
