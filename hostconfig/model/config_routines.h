#pragma once
// The editor's small routines that values of the agent configuration depend on: drive
// identities, temperature conversions, the agent's language list, the default font.
#include "hostconfig/model/config_host.h"

#include <QString>
#include <QStringList>

namespace kvl {

// Position of the first drive with that disk number, -1 when there is none.
int CorrectDriveIndex(const TConfigHost &host, int diskNumber);
// model "*" serial "*" firmware, the agent's name for a disk; "Hard Disk #n**" for a disk
// number the host does not have. Placeholder serials ("SERIAL...") and firmware
// revisions ("DISK...") count as empty.
QString DriveIdentifier(const TConfigHost &host, int diskNumber);

// Degrees Celsius to the selected unit: halves round to the even neighbour, at most 199
// in Fahrenheit; a negative value (no value) unchanged.
int ConvertTemp(int celsius, bool fahrenheit);
// Back to Celsius when Fahrenheit is selected, kept within 1 to 99.
int ConvertTempFtoC(int value, bool fahrenheit);
QString TemperatureUnit(bool fahrenheit);

// The agent's language list: positions 0 (English) to 26 (Japanese).
inline constexpr int AgentLanguageCount = 27;
const QStringList &AgentLanguageCodes();
const QStringList &AgentLanguageNames();
// Position of a console language code in that list, -1 when the agent has no such language.
int AgentLanguagePosition(const QString &languageCode);

// The status window's default font on the host's Windows version.
QString GlobalFontName(const QString &windowsVersion);
int GlobalFontSize(const QString &windowsVersion);

// Whether a version number is at or after another, compared as numbers.
bool VersionAtLeast(const QString &version, const QString &minimum);

} // namespace kvl
