#pragma once
// What applying the configuration does to a running server: its unit and poll interval,
// the alert history, start at logon, the settings file, the language and the push
// endpoint's filters.
#include "console/configuration_model.h"

namespace kvl {

class TServerCore;

// Writes every setting the configuration owns into the settings file (the data folder's
// when path is empty), keeping the file's other sections and keys.
Status SaveINI(const TServerSettings &settings, const QString &path = QString());

// The settings file written is the core's (settingsPath empty: the data folder's).
TConfigurationHooks ServerConfigurationHooks(TServerCore &core, const QString &settingsPath = QString());

} // namespace kvl
