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
#include "bench/poll_floor.h"

#include <QTemporaryDir>

#include <cstdio>

using namespace kvl::bench;

namespace {
constexpr int kSpacingMs = 30;
} // namespace

int main(int argc, char **argv)
{
    const int polls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const QByteArray report = FloorReport();
    QTemporaryDir folder;
    if (!folder.isValid())
        qFatal("no temporary folder");

    const double parse = ParseSeconds({report}, 2000);

    const TFloorAgent perLineAgent(report + kFloorEndOfData, true);
    const TFloorAgent oneSendAgent(report + kFloorEndOfData, false);
    const double perLine = MeasureFloor(perLineAgent, polls, kSpacingMs, folder.path());
    const double oneSend = MeasureFloor(oneSendAgent, polls, kSpacingMs, folder.path());
    std::printf("floor_per_line_reply_ms %.3f\nfloor_one_send_reply_ms %.3f\nparse_per_report_ms %.3f\n",
                perLine * 1000, oneSend * 1000, parse * 1000);
    return 0;
}
