#pragma once
// This process's resident memory from /proc, for tests that bound what an input may cost.
#include <QByteArray>
#include <QFile>

namespace kvl::test {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1.
inline qint64 ProcessStatusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

inline qint64 ResidentBytes()
{
    return ProcessStatusBytes("VmRSS");
}

// Sets the peak (VmHWM) back to the memory resident now; false where the kernel cannot.
inline bool ResetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

inline qint64 PeakResidentBytes()
{
    return ProcessStatusBytes("VmHWM");
}

} // namespace kvl::test
