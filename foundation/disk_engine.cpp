/*
 * Builds the engine's start state: the two settings are read under the product key and the
 * diagnostic switches are taken from the parameters. Under "/RAID", a start marker and the state
 * line are appended to RAID.TXT in the data folder.
 */
#include "foundation/disk_engine.h"

#include "foundation/data_folder.h"
#include "foundation/log.h"
#include "foundation/settings_store.h"
#include "foundation/switches.h"

namespace kvl {

// Blanks are dropped anywhere, not only at the ends. " 0, 3 " becomes "0,3" and then ",0,3,", so a
// search for ",3," cannot hit drive 13.
QString FrameForceStandbyDetect(const QString &setting)
{
    QString drives = setting.trimmed();
    drives.remove(QLatin1Char(' '));
    if (drives.isEmpty())
        return QString();
    return QLatin1Char(',') + drives + QLatin1Char(',');
}

// A fresh engine has all 200 offsets at zero, so its line lists 200 zeros after "DiskOffsets:".
QString DiskEngineStateLine(const TDiskEngine &engine)
{
    QStringList offsets;
    offsets.reserve(TDiskEngine::MaxDrives);
    for (qint64 offset : engine.DiskOffsets)
        offsets.append(QString::number(offset));
    // No RAID entry is ever in use here, so no group follows "RaidInfo:".
    return QStringLiteral("  NumOfDrives: %1 DiskOffsets: %2 RaidInfo:")
        .arg(engine.NumOfDrives)
        .arg(offsets.join(QLatin1Char(',')));
}

TDiskEngine InitDiskEngine(const QStringList &parameters)
{
    TDiskEngine engine;
    engine.StartTime = QDateTime::currentDateTime();
    const QString key = QString(ServerSettingsKey);
    // Only the exact text "1" turns the compatibility on; any other text leaves it off.
    engine.RAIDPowerCompat = ReadSetting(key, QString(SettingRAIDPowerCompatibility)) == QLatin1String("1");
    engine.ForceStandbyDetect = FrameForceStandbyDetect(ReadSetting(key, QString(SettingForceStandbyDetect)));
    if (HasSwitch(QString(SwitchRAID), parameters)) {
        const QString file = GetDataFolder() + QLatin1String(kRAIDLogFileName);
        WriteLog(QStringLiteral("-- Starting --"), file);
        WriteLog(DiskEngineStateLine(engine), file);
    }
    engine.UseIOCTL = !HasSwitch(QString(SwitchNoIOCTL), parameters);
    engine.SCSIErrorEmu = HasSwitch(QString(SwitchSCSIErrorEmu), parameters);
    return engine;
}

} // namespace kvl
