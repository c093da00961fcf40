/*
 * Computes the small values of the agent configuration that depend on the host snapshot or on the
 * chosen unit. These are a drive's identifier from its record, temperature conversion both ways,
 * the fixed language list and the default status-window font. Drive lookups go through
 * CorrectDriveIndex, which scans the host's drives in record order. The font routines compare the
 * host's Windows version against 6.0 through VersionAtLeast.
 */
#include "hostconfig/model/config_routines.h"

#include "foundation/system_info.h"

#include <algorithm>
#include <cmath>

namespace kvl {

int CorrectDriveIndex(const TConfigHost &host, int diskNumber)
{
    // A linear scan that returns the first match, so a repeated disk number resolves to its
    // earlier record.
    for (size_t i = 0; i < host.Drives.size(); ++i)
        if (host.Drives[i].DiskNumber == diskNumber)
            return int(i);
    return -1;
}

QString DriveIdentifier(const TConfigHost &host, int diskNumber)
{
    const int index = CorrectDriveIndex(host, diskNumber);
    if (index < 0)
        return QStringLiteral("Hard Disk #%1**").arg(diskNumber);
    const TConfigDrive &drive = host.Drives[size_t(index)];
    QString serial = drive.Serial;
    // Only short placeholders are dropped: "SERIAL12" (8 characters) is cleared, while a text of
    // 10 or more characters starting with SERIAL is kept. Firmware follows the same rule with DISK
    // and fewer than 8 characters.
    if (serial.size() < 10 && serial.startsWith(QLatin1String("SERIAL")))
        serial.clear();
    QString firmware = drive.Firmware;
    if (firmware.size() < 8 && firmware.startsWith(QLatin1String("DISK")))
        firmware.clear();
    // Both separators stay even when a part is empty: model M, a cleared serial and firmware F
    // give "M**F".
    return drive.Model + QLatin1Char('*') + serial + QLatin1Char('*') + firmware;
}

int ConvertTemp(int celsius, bool fahrenheit)
{
    // A negative value marks "no value" and passes through unchanged in either unit.
    if (celsius < 0 || !fahrenheit)
        return celsius;
    // std::nearbyint rounds halves to the even neighbour in the default rounding mode.
    const int f = int(std::nearbyint(celsius * 9.0 / 5.0)) + 32;
    // Examples: 50 °C gives 90 + 32 = 122, and 37 °C gives 66.6, rounded to 67, plus 32 = 99. From
    // 94 °C on, the result would pass 199 and is capped there, the same limit as
    // MaxTrayTemperature.
    return std::min(f, 199);
}

int ConvertTempFtoC(int value, bool fahrenheit)
{
    if (!fahrenheit)
        return value;
    // Examples: 122 °F gives 50. 32 °F gives 0, which is raised to 1, and 250 °F gives 121, which
    // is lowered to 99. In Celsius mode the value is returned unclamped.
    const int c = int(std::nearbyint((value - 32) * 5.0 / 9.0));
    return std::clamp(c, 1, 99);
}

QString TemperatureUnit(bool fahrenheit)
{
    return fahrenheit ? QStringLiteral("\u00B0F") : QStringLiteral("\u00B0C");
}

const QStringList &AgentLanguageCodes()
{
    // The codes line up by position with AgentLanguageNames, 27 entries each, matching
    // AgentLanguageCount.
    static const QStringList codes = {
        QStringLiteral("EN"), QStringLiteral("HU"), QStringLiteral("FR"), QStringLiteral("RO"), QStringLiteral("RU"),
        QStringLiteral("DE"), QStringLiteral("CN"), QStringLiteral("TW"), QStringLiteral("IT"), QStringLiteral("SP"),
        QStringLiteral("PTBR"), QStringLiteral("CZ"), QStringLiteral("DU"), QStringLiteral("UK"), QStringLiteral("SW"),
        QStringLiteral("GR"), QStringLiteral("BG"), QStringLiteral("FI"), QStringLiteral("AR"), QStringLiteral("TR"),
        QStringLiteral("BE"), QStringLiteral("DA"), QStringLiteral("PL"), QStringLiteral("MK"), QStringLiteral("ID"),
        QStringLiteral("SK"), QStringLiteral("JP")};
    return codes;
}

const QStringList &AgentLanguageNames()
{
    static const QStringList names = {
        QStringLiteral("English"), QStringLiteral("Magyar"), QStringLiteral("Fran\u00E7ais"), QStringLiteral("Romanian"),
        QStringLiteral("Russian"), QStringLiteral("German"), QStringLiteral("Chinese"),
        QStringLiteral("Chinese (traditional)"), QStringLiteral("Italian"), QStringLiteral("Spanish"),
        QStringLiteral("Portuguese-Br"), QStringLiteral("Czech"), QStringLiteral("Dutch"), QStringLiteral("Ukrainian"),
        QStringLiteral("Swedish"), QStringLiteral("Greek"), QStringLiteral("Bulgarian"), QStringLiteral("Finnish"),
        QStringLiteral("Arabic"), QStringLiteral("Turkish"), QStringLiteral("Belarusian"), QStringLiteral("Dansk"),
        QStringLiteral("Polish"), QStringLiteral("Macedonian"), QStringLiteral("Indonesian"), QStringLiteral("Slovak"),
        QStringLiteral("Japanese")};
    return names;
}

int AgentLanguagePosition(const QString &languageCode)
{
    // The code is trimmed and upper-cased first, so " en " finds position 0. An unknown code gives
    // indexOf's -1.
    return int(AgentLanguageCodes().indexOf(languageCode.trimmed().toUpper()));
}

bool VersionAtLeast(const QString &version, const QString &minimum)
{
    return CompareVersionTexts(version, minimum) >= 0;
}

QString GlobalFontName(const QString &windowsVersion)
{
    // Version 6.0 and later gets Segoe UI, and GlobalFontSize below pairs it with size 9. Earlier
    // versions get MS Sans Serif at size 8.
    return VersionAtLeast(windowsVersion, QStringLiteral("6.0")) ? QStringLiteral("Segoe UI") : QStringLiteral("MS Sans Serif");
}

int GlobalFontSize(const QString &windowsVersion)
{
    return VersionAtLeast(windowsVersion, QStringLiteral("6.0")) ? 9 : 8;
}

} // namespace kvl
