#pragma once
// What the agent must read from each real smartctl output of tests/fixtures/smartctl/real
// (their sources are in SOURCES.md there): the health by agent/README.md's table, the
// temperature and the lifetime writes by the unit smartctl names. Worked out by hand from
// each file; the reason for every health below 100 is beside it.
#include "agent/report_input.h"
#include "smartctl_fixtures.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace kvl::agent::testing {

struct TRecording {
    const char *File;
    int Health;             // -1: no S.M.A.R.T. data, unknown
    int Temperature;        // -1: none given
    quint64 WrittenBytes;   // 0: unknown
};

inline const TRecording kRecordings[] = {
    // smartmontools 7.0 and 7.1 write no smart_support: the data says S.M.A.R.T. is there.
    {"v70-ata-megaraid.json", 100, 23, 2168ull << 30},                     // Lifetime_Writes_GiB
    {"v70-nvme.json", 100, 31, 65516455ull * 512000},
    {"v71-ata-hdd-MG08ACA16TE.json", 100, 23, 0},
    {"v71-ata-hdd-ST16000NM001G-derived-failed.json", 0, 26, 385165652077ull * 512},  // FAILED
    {"v71-ata-hdd-ST16000NM001G.json", 95, 26, 385165652077ull * 512},     // 12 time-outs in the low 16 bits of 188
    {"v71-ata-hdd-WUH721816ALE6L4.json", 100, 26, 0},
    {"v71-ata-megaraid.json", 100, 25, 28111553262ull * 512},              // Total_LBAs_Written
    {"v71-ata-ssd-MTFDDAK480TDS.json", 95, 27, 0},                         // 27 command time-outs
    {"v71-ata-ssd-MZ7L3480HCHQ.json", 100, 29, 1304884573ull * 512},
    {"v71-ata-ssd-SSDSC2KB480G8.json", 100, 30, 14308ull << 25},           // Host_Writes_32MiB
    {"v71-ata-ssd-SSDSCKJB240G7R.json", 100, 47, 129493ull * 512},
    {"v71-nvme-HUSMR7632BHP301.json", 99, 40, 2824080560ull * 512000},     // 5 % used
    {"v71-nvme-MTFDKCB1T6TFC.json", 100, 35, 1136100893ull * 512000},
    {"v71-nvme-SSDPEDMD400G4.json", 99, 28, 655012839ull * 512000},        // 5 % used
    {"v72-ata-ssd-xall.json", 100, 30, 576ull << 30},                      // SSD_Life_Left 100; 177 is a wear range, not life
    {"v72-ata-usb-failed-past.json", 90, 27, 0},                           // Spin_Up_Time failed in the past
    {"v72-scsi-limited.json", -1, -1, 0},                                  // a virtual disk: no S.M.A.R.T. at all
    {"v72-scsi-xall.json", 100, 27, 0},
    {"v72-scsi.json", 100, 24, 0},
    {"v73-ata-hdd-MB0500EBNCR.json", 90, 26, 0},                           // 1 reported-uncorrectable error
    {"v73-ata-hdd-ST1000NM0008.json", 100, 24, 7826697467ull * 512},
    {"v73-ata-hdd-ST3000NM0033.json", 85, 22, 0},                          // 1 reallocated, 4 time-outs
    {"v73-ata-hdd-ST3500418AS-a.json", 70, 33, 3022432698ull * 512},       // 304 reallocated
    {"v73-ata-hdd-ST3500418AS-b.json", 85, 32, 543343366ull * 512},        // 1 reallocated, 1 time-out
    {"v73-ata-hdd-WD20EFRX.json", 100, 34, 0},
    {"v73-ata-ssd-SKC400S371T.json", 90, 31, 391741ull << 30},             // 1 reallocated
    {"v73-ata-ssd-SSDSC2BB480G6.json", 93, 28, 10960529ull << 25},         // 36 % used
    {"v73-ata-usb-failed.json", 0, 27, 0},                                 // FAILED, 535 reallocated failing now
    {"v73-nvme-MTFDHAX1T6MCE.json", 87, 32, 2184152450ull * 512000},       // 69 % used
    {"v73-nvme-MZVL21T0HCLR.json", 97, 29, 113662783ull * 512000},         // 16 % used
    {"v73-nvme-MZWLL3T2HAJQ-failed.json", 80, 40, 147556750ull * 512000},  // bit 4: volatile memory backup
    {"v73-nvme-SSDPE2KX010T8.json", 86, 36, 5165815292ull * 512000},       // 73 % used
    {"v73-nvme-xall.json", 100, 35, 13927418ull * 512000},
    {"v73-scsi-H109060SESUN600G.json", 100, 27, 0},
    {"v74-ata-usb.json", 100, -1, 10171055ull * 512},
    {"v74-nvme.json", 100, 48, 76471882ull * 512000},
    {"v74-scsi-MAS3735NC.json", 100, 28, 0},
    {"v74-scsi-ST373453LC-a.json", 40, 33, 0},                             // 260 grown defects, 536 uncorrected errors
    {"v74-scsi-ST373453LC-b.json", 100, 34, 0},
    {"v74-scsi-extended.json", 100, 24, 0},
};

// The recording as the runner hands it over, for the device it names itself.
inline TDiskInput RecordingInput(const char *file)
{
    const QByteArray json = SmartctlFixture(QStringLiteral("real/") + QLatin1String(file));
    const QJsonObject device = QJsonDocument::fromJson(json).object().value(QLatin1String("device")).toObject();
    TDiskInput input;
    input.Device = {device.value(QLatin1String("name")).toString(), device.value(QLatin1String("type")).toString(),
                    device.value(QLatin1String("protocol")).toString()};
    input.Run.Args = input.Device.SmartctlArgs();
    input.Run.StdOut = json;
    return input;
}

inline QStringList RecordingFiles()
{
    return QDir(QStringLiteral(KVL_FIXTURES_DIR "/smartctl/real")).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
}

} // namespace kvl::agent::testing
