// Adding an address range to the host list stays linear: a /16 (65,536 hosts) may cost
// at most 20 times adding 4,096 (quadratic would be 256 times), measured in the same run.
#include "bench/bench_support.h"
#include "console/host_list_rows.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using namespace kvl;

namespace {

// One run: adding the range to a list that holds 100 hosts already, as the dialog adds a
// range. -1 when a host went missing.
double AddRangeMs(quint32 start, quint32 end)
{
    THostListRows rows;
    for (int i = 0; i < 100; ++i)
        rows.AddHost(QStringLiteral("HOST%1").arg(i), 61230, QString());
    QElapsedTimer timer;
    timer.start();
    const QStringList addresses = ExpandIPRange(start, end).Value();
    rows.Reserve(int(addresses.size()));
    for (const QString &address : addresses)
        rows.AddHost(address, -1, QString());
    const double ms = timer.nsecsElapsed() / 1e6;
    return rows.Count() == 100 + int(addresses.size()) ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The best of seven runs each, taken in turn so that both sizes meet the same machine.
    double small = 1e100, large = 1e100;
    for (int run = 0; run < 7; ++run) {
        small = std::min(small, AddRangeMs(0x0A000000, 0x0A000FFF)); // 10.0.0.0 - 10.0.15.255: 4,096
        large = std::min(large, AddRangeMs(0x0A000000, 0x0A00FFFF)); // 10.0.0.0 - 10.0.255.255: 65,536
    }
    const double ratio = small > 0 ? large / small : 1e9;
    QTextStream out(stdout);
    kvl::bench::TTargets targets(out);
    out << "host_list_add_4096_ms " << QString::number(small, 'f', 2) << '\n'
        << "host_list_add_65536_ms " << QString::number(large, 'f', 2) << '\n';
    targets.Holds("host_list_filled", small > 0 && large > 0);
    // Sixteen times the addresses: at most 20 times the time.
    targets.AtMost("host_list_ratio", ratio, 20.0);
    return targets.Finish();
}
