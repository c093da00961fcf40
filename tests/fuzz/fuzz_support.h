#pragma once
// What every fuzz entry shares: the input cut to a size, the check of a property, and a
// private data folder emptied after each input.
#include "core/alerts/drive_event_sink.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace kvl::fuzz {

// Inputs past this size are cut: the size caps of the code are tested elsewhere.
inline constexpr size_t kMaxInput = 1 << 20;

QByteArray Input(const uint8_t *data, size_t size);

// A broken property is a fault: abort, so that the fuzzer keeps the input.
void Require(bool holds, const char *what);

// The code under test writes into the data folder: a private one for the process, emptied
// after each input, so that one input never sees the files of another.
class TFuzzFolder {
public:
    TFuzzFolder();
    QString Path() const { return m_dir.path() + QLatin1Char('/'); }
    void Empty() const;

private:
    QTemporaryDir m_dir;
};

TFuzzFolder &Folder();

void WriteBytes(const QString &path, const QByteArray &bytes);
// The file's bytes; empty when it cannot be read.
QByteArray ReadBytes(const QString &path);

class TNullEventSink : public IDriveEventSink {
public:
    void DriveEvent(THostData *, TDriveRecord *, const QString &, int, bool, const QString &) override {}
    void HostlessEvent(const QString &, const QString &, int) override {}
};

} // namespace kvl::fuzz
