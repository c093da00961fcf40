// Building the update packet over a 50 MB folder costs at most 1.5 times reading the same
// files and encoding their blocks with Base64WithChecksum alone, measured in the same run.
#include "bench/bench_support.h"
#include "core/jobs/update_packet.h"
#include "foundation/text_routines.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace kvl;

namespace {

constexpr qint64 kTotalBytes = 50000000;
constexpr int kFiles = 25;
constexpr double kLimit = 1.5;

bool WriteFolder(const QString &folder)
{
    const qint64 size = kTotalBytes / kFiles;
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 12345;
    for (qint64 i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = char(state >> 24);
    }
    for (int f = 0; f < kFiles; ++f) {
        QFile file(QStringLiteral("%1/part%2.bin").arg(folder).arg(f, 2, 10, QLatin1Char('0')));
        bytes[0] = char(f);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
            return false;
    }
    return true;
}

// The floor: every file read in blocks and each block encoded, nothing else.
double ReadAndEncodeMs(const QString &folder, qint64 &lines)
{
    QElapsedTimer timer;
    timer.start();
    QStringList encoded;
    QByteArray block(kUpdateBlockSize, Qt::Uninitialized);
    for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        qint64 got = 0;
        while ((got = file.read(block.data(), block.size())) > 0)
            encoded.append(Base64WithChecksum(QByteArray::fromRawData(block.constData(), got)));
    }
    lines = encoded.size();
    return timer.nsecsElapsed() / 1e6;
}

double BuildMs(const QString &folder, const QString &copyFolder, qint64 &lines)
{
    TUpdatePacketOptions options;
    options.Folder = folder;
    options.CopyFolder = copyFolder;
    QElapsedTimer timer;
    timer.start();
    QStringList packet;
    QString error;
    if (!BuildUpdatePacket(&packet, &error, options)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return -1;
    }
    lines = packet.size();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("updatefiles"));
    if (!dir.isValid() || !QDir().mkpath(folder) || !WriteFolder(folder)) {
        std::fprintf(stderr, "cannot write the folder\n");
        return 1;
    }
    // The best of three each, taken in turn so that both meet the same machine and cache.
    double floor = 1e100, build = 1e100;
    qint64 floorLines = 0, buildLines = 0;
    for (int run = 0; run < 3; ++run) {
        floor = std::min(floor, ReadAndEncodeMs(folder, floorLines));
        build = std::min(build, BuildMs(folder, dir.path(), buildLines));
    }
    const double ratio = build / floor;
    QTextStream out(stdout);
    kvl::bench::TTargets targets(out);
    out << "update_packet_read_encode_ms " << QString::number(floor, 'f', 1) << '\n'
        << "update_packet_build_ms " << QString::number(build, 'f', 1) << '\n';
    // CMUPDATE, per file a "FILE:" and ":ES:" line, ":EOD:".
    targets.Equal("update_packet_lines", buildLines, floorLines + 2 * kFiles + 2);
    targets.Holds("update_packet_timed", floor > 0 && build > 0);
    targets.AtMost("update_packet_ratio", ratio, kLimit);
    return targets.Finish();
}
