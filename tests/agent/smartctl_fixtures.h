/*
 * Reads recorded smartctl JSON from the fixtures folder and packs it, with the device and exit
 * status, into the disk input the runner would hand over.
 */
#pragma once
// Recorded smartctl output of tests/fixtures/smartctl, as the runner hands it over.
#include "agent/report_input.h"

#include <QFile>
#include <QString>

namespace kvl::agent::testing {

inline QByteArray SmartctlFixture(const QString &name)
{
    QFile file(QStringLiteral(KVL_FIXTURES_DIR "/smartctl/") + name);
    // A missing or unreadable fixture gives an empty byte array, not an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline TDiskInput DiskInput(const QString &fixture, const QString &device, const QString &type, const QString &protocol = {},
                            int exitStatus = 0)
{
    TDiskInput input;
    input.Device = {device, type, protocol};
    input.Run.Args = input.Device.SmartctlArgs();
    input.Run.StdOut = SmartctlFixture(fixture);
    input.Run.ExitStatus = exitStatus;
    return input;
}

} // namespace kvl::agent::testing
