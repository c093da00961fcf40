// Inputs from outside whose cost must not grow faster than their size: a report package
// of very many small entries, read as a download reads it, and a settings file at the
// largest size that is read at all.
//
// Usage: bench_outside_inputs [entries]   (default 160000)
#include "bench/bench_support.h"
#include "core/transport/vx_streams.h"
#include "foundation/ini_file.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace kvl;

namespace {

constexpr double kTargetPackageMs = 1000;
constexpr double kTargetSettingsMs = 2000;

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

// Milliseconds to read a settings file of short key lines filling the cap.
double SettingsFileAtTheCapMs()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("big.ini"));
    QByteArray text("[General]\n");
    for (int i = 0; text.size() < kMaxIniFileBytes - 32; ++i)
        text += "Key" + QByteArray::number(i) + "=" + QByteArray::number(i * 7) + "\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write the settings file");
    file.close();
    QElapsedTimer timer;
    timer.start();
    IniFile ini(path);
    if (!ini.Load() || !ini.ValueExists(QStringLiteral("General"), QStringLiteral("Key0")))
        qFatal("the settings file did not load");
    return timer.nsecsElapsed() / 1e6;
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
    QTextStream out(stdout);
    kvl::bench::TTargets targets(out);
    out << "package_entries " << entries << '\n'
        << "package_bytes " << package.size() << '\n'
        << "package_entries_kept " << streams.Names().size() << '\n';
    targets.AtMost("package_load_ms", ms, kTargetPackageMs, 1);
    out.flush();
    const double settingsMs = SettingsFileAtTheCapMs();
    targets.AtMost("settings_file_at_cap_ms", settingsMs, kTargetSettingsMs, 1);
    return targets.Finish();
}
