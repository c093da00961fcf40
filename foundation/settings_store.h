#pragma once
// String-valued settings kept by key path and value name, as a registry would keep them.
// They live in "registry.ini" in the data folder, one section per key path (the path
// without its leading backslash, matched without regard to case). A value written as
// "dword:" and eight hexadecimal digits, the form of registry exports, is a 32-bit number.
#include "foundation/result.h"

#include <QLatin1String>
#include <QString>

namespace kvl {

// The system's own settings live below this key.
inline constexpr QLatin1String ServerSettingsKey("SOFTWARE\\Korvanel");
inline constexpr QLatin1String RegistryFileName("registry.ini");

// Values kept below the product key.
inline constexpr QLatin1String SettingXLSFolder("Fleetwise_XLSFolder");
inline constexpr QLatin1String SettingRAIDPowerCompatibility("RAIDPowerCompatibility");
inline constexpr QLatin1String SettingForceStandbyDetect("ForceStandbyDetect");

// The value as text (a number as its signed decimal); empty when the key or the value is
// missing or the store cannot be read. Never creates anything.
QString ReadSetting(const QString &key, const QString &valueName);
// Writes the text, creating the key when missing. An empty key path writes nothing and
// is not an error; a failed write, or a name or text the store cannot hold (a line
// break, a "=" in the value name), is.
Status WriteSetting(const QString &key, const QString &valueName, const QString &text);
// True when the path (leading backslash removed, any case) begins with the product key.
bool IsProductKey(const QString &key);

} // namespace kvl
