#pragma once
// What the configuration editor knows of the host it edits and of the computer it runs
// on: plain values copied when the editor opens, never pointers to live records, so the
// records may change or go while the dialog is open.
#include <QString>
#include <QtGlobal>
#include <vector>

namespace kvl {

struct TConfigDrive {
    int DiskNumber = -1;
    QString Model;
    QString Serial;
    QString Firmware;
    int Temperature = -1;     // degrees Celsius; -1 unknown
    qint64 TotalSize = 0;     // MB
};

struct TConfigHost {
    // The host's Windows version number ("5.0", "6.1", "10.0"); empty when its record is
    // missing.
    QString WindowsVersion;
    std::vector<TConfigDrive> Drives;  // in record order
};

// The computer running the editor.
struct TConfigEnvironment {
    QString LanguageCode = QStringLiteral("EN"); // the console's current language
    QString ProgramPath;                         // the server program, for the file defaults
    int ScreenDpi = 96;
};

} // namespace kvl
