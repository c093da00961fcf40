// Inputs from outside whose cost must not grow faster than their size: a report package
// of very many small entries, read as a download reads it.
//
// Usage: bench_outside_inputs [entries]   (default 160000)
#include "core/transport/vx_streams.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace kvl;

namespace {

constexpr double kTargetPackageMs = 1000;

void AppendLE(QByteArray &out, auto value)
{
    char bytes[sizeof value];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof value);
}

// A plain package (neither compressed nor enciphered) of `count` entries with short
// names in no order, a few of them repeated.
QByteArray ManyEntries(int count)
{
    QByteArray package("  \x01\x02\x03\x04\x05\x06\x07\x08", 10);
    AppendLE(package, qint32(count));
    for (int i = 0; i < count; ++i) {
        const QByteArray name = QByteArray::number(quint32(i) * 2654435761u % quint32(count - count / 16), 36);
        AppendLE(package, quint16(name.size()));
        package += name;
        AppendLE(package, qint32(1));
        package += char('a' + i % 26);
    }
    return package;
}

} // namespace

int main(int argc, char **argv)
{
    const int entries = argc > 1 ? std::max(16, std::atoi(argv[1])) : 160000;
    const QByteArray package = ManyEntries(entries);
    QElapsedTimer timer;
    timer.start();
    TVxStreams streams;
    if (!streams.LoadFromBytes(package))
        qFatal("the package did not load");
    const double ms = timer.nsecsElapsed() / 1e6;
    std::printf("package_bytes %lld\npackage_entries_kept %lld\npackage_load_ms %.1f\n", qlonglong(package.size()),
                qlonglong(streams.Names().size()), ms);
    if (ms > kTargetPackageMs) {
        std::fprintf(stderr, "package of %d entries took %.0f ms, target %.0f ms\n", entries, ms, kTargetPackageMs);
        return 1;
    }
    return 0;
}
