#pragma once
// The least CPU a server can spend on one polled report on this machine: connect on
// loopback, send the request line, read the reply up to its end, close, write the reply
// to a new file and rename it over the host's report (every host has one already), in
// plain system calls on one thread. The agent is a child process (its CPU is not counted) that answers with the
// three-disk report fixture, either one line per send, as the agent simulator does, or
// all in one send. Each poll starts after a pause, from an idle process, as polls of a
// cycle do. Shared by the floor benchmark and the poll cycle benchmark, which compares
// itself with it in the same run.
#include "bench/bench_support.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <pugixml.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

namespace kvl::bench {

constexpr int kHostFolders = 200;
inline const QByteArray kFloorEndOfData = ":EOD:\r\n";

inline void SendAll(int socket, const char *data, size_t size)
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
[[noreturn]] inline void Serve(int listener, const QByteArray &reply, bool perLine)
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

// The floor's agent: a child process answering every connection with the reply. It is
// made before the measuring process grows: a child shares its parent's memory copy on
// write, which would charge the parent a fault for every page it writes while the child
// lives.
class TFloorAgent {
public:
    TFloorAgent(const QByteArray &reply, bool perLine) : m_reply(reply)
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_address.sin_family = AF_INET;
        m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof m_address;
        if (::bind(listener, reinterpret_cast<sockaddr *>(&m_address), sizeof m_address) != 0
            || ::listen(listener, 64) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr *>(&m_address), &length) != 0)
            qFatal("no listening socket");
        m_pid = ::fork();
        if (m_pid == 0) {
            // Not outliving a benchmark that fails.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            Serve(listener, reply, perLine);
        }
        ::close(listener);
    }
    ~TFloorAgent()
    {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    TFloorAgent(const TFloorAgent &) = delete;
    TFloorAgent &operator=(const TFloorAgent &) = delete;

    const sockaddr_in &Address() const { return m_address; }
    const QByteArray &Reply() const { return m_reply; }

private:
    QByteArray m_reply;
    sockaddr_in m_address{};
    pid_t m_pid = -1;
};

// The host's folder in the floor's folder, its report, and the name a reply is written
// to before it replaces the report.
struct TFloorHost {
    std::string Folder, Report, Received;
};

inline TFloorHost FloorHost(const QString &folder, int index)
{
    const std::string host = QFile::encodeName(folder).toStdString() + "/h" + std::to_string(index);
    return {host, host + "/report.xml", host + "/report.xml.new"};
}

// Stores a reply as a poll does: written to a new file that is renamed over the report.
inline void StoreReply(const TFloorHost &host, const char *data, size_t size)
{
    const int file = ::open(host.Received.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0 || ::write(file, data, size) < 0 || ::close(file) != 0
        || ::rename(host.Received.c_str(), host.Report.c_str()) != 0)
        qFatal("could not store the report");
}

// Mean server CPU seconds per report over `polls` polls, `spacingMs` apart.
inline double MeasureFloor(const TFloorAgent &agent, int polls, int spacingMs, const QString &folder)
{
    const QByteArray &reply = agent.Reply();
    sockaddr_in address = agent.Address();

    // Every host has its folder and its report before the first poll: each poll renames
    // over the report, as every poll of a running server does (replacing a file costs the
    // file system more than creating one). The report replaced is itself one a poll
    // stored, as in a running server: a file just written and never renamed over still
    // waits for its blocks, and replacing it costs less than replacing a stored report.
    const QByteArray stored = reply.chopped(kFloorEndOfData.size());
    for (int index = 0; index < std::min(polls, kHostFolders); ++index) {
        const TFloorHost host = FloorHost(folder, index);
        if (::mkdir(host.Folder.c_str(), 0755) != 0 && errno != EEXIST)
            qFatal("could not make a host folder");
        StoreReply(host, stored.constData(), size_t(stored.size())); // the first report
        StoreReply(host, stored.constData(), size_t(stored.size())); // renamed over it
    }

    std::vector<char> buffer(size_t(reply.size()) + 65536);
    double cpu = 0;
    for (int poll = 0; poll < polls; ++poll) {
        const timespec pause{0, spacingMs * 1000000L};
        nanosleep(&pause, nullptr);
        const TFloorHost host = FloorHost(folder, poll % kHostFolders);

        const double before = CpuSeconds(RUSAGE_THREAD);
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
        StoreReply(host, buffer.data(), got - size_t(kFloorEndOfData.size()));
        cpu += CpuSeconds(RUSAGE_THREAD) - before;
    }
    return cpu / polls;
}

// The three-disk report fixture, as the floor's agent sends it (before its end line).
inline QByteArray FloorReport()
{
    QFile fixture(QStringLiteral(KVL_TOOLS_DIR "/../tests/fixtures/reports/three_disks.xml"));
    if (!fixture.open(QIODevice::ReadOnly))
        qFatal("no report fixture");
    return fixture.readAll();
}

// Mean seconds pugixml takes to parse one of the reports, read from memory.
inline double ParseSeconds(const QList<QByteArray> &reports, int rounds = 1)
{
    if (reports.isEmpty())
        qFatal("no report to parse");
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < rounds; ++round) {
        for (const QByteArray &bytes : reports) {
            pugi::xml_document doc;
            if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())))
                qFatal("pugixml could not parse a report");
        }
    }
    return timer.nsecsElapsed() / 1e9 / (reports.size() * rounds);
}

} // namespace kvl::bench
