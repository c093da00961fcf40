#pragma once
// The start-up of the local disk-detection engine: its tables cleared, its diagnostic
// switches and settings read. The server takes all disk data from the agents' reports,
// so nothing reads these afterwards; "/RAID" leaves a record of the state in "RAID.TXT".
// The engine's Windows probes (the SMART driver of the old Windows line, the device power
// state call) have nothing to talk to here and are not carried.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>

namespace kvl {

inline constexpr char kRAIDLogFileName[] = "RAID.TXT";

struct TDiskEngine {
    static constexpr int MaxDrives = 200;

    // Tables, zero at start-up: no RAID entry is in use.
    int NumOfDrives = 0;
    std::array<qint64, MaxDrives> DiskOffsets{};
    QDateTime StartTime;

    bool UseIOCTL = true;       // off with "/NOIOCTL"
    bool SCSIErrorEmu = false;  // on with "/SCSIERROREMU"
    bool RAIDPowerCompat = false;
    // Drive numbers framed by commas (",0,3,"), so that ",n," finds drive n; empty when
    // the setting is empty.
    QString ForceStandbyDetect;
};

// The setting as the engine keeps it: trimmed, blanks removed, framed by commas; an empty
// setting stays empty.
QString FrameForceStandbyDetect(const QString &setting);

// The state line of "RAID.TXT".
QString DiskEngineStateLine(const TDiskEngine &engine);

// The engine as the program starts with these parameters (program name excluded): the two
// settings read from the product key, with "/RAID" the state written to "RAID.TXT" in the
// data folder.
TDiskEngine InitDiskEngine(const QStringList &parameters);

} // namespace kvl
