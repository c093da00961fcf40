/*
 * Fills TConfigurationHooks with lambdas that act on a running TServerCore, start at logon, the
 * settings file and the UI language. The core is captured by reference, so it must outlive the
 * hooks; settingsPath is captured as a copy.
 */
#include "console/configuration_apply.h"

#include "core/alerts/events.h"
#include "core/server/push_server.h"
#include "core/server/server_core.h"
#include "foundation/lang_choice.h"
#include "foundation/lang_text.h"
#include "foundation/platform/autostart.h"

namespace kvl {

Status SaveINI(const TServerSettings &settings, const QString &path)
{
    return settings.SaveToFile(path.isEmpty() ? SettingsFilePath() : path);
}

TConfigurationHooks ServerConfigurationHooks(TServerCore &core, const QString &settingsPath)
{
    TConfigurationHooks hooks;
    hooks.ApplyRunTime = [&core](const TServerSettings &settings) {
        core.TempUnitSuffix = settings.TempUnitSuffix();
        core.PollFrequency = settings.PollFrequency();
    };
    hooks.ClearAlertHistory = [&core] {
        // Both the core's history and the events' alert history are emptied, so neither keeps its
        // past entries.
        core.AlertHistory.clear();
        core.Events().Alerts().ClearAlertHistory();
    };
    hooks.SetAutorun = [](bool enable) { return enable ? EnableAutorun() : DisableAutorun(); };
    hooks.SaveSettings = [settingsPath](const TServerSettings &settings) { return SaveINI(settings, settingsPath); };
    hooks.ApplyLanguage = [](int lang) {
        SetUILanguageCode(LanguageCode(lang));
        InitLanguage();
    };
    // The endpoint's connection threads read their own copy of the filters.
    hooks.PublishPushFilters = [&core] { core.Push().PublishFilters(); };
    return hooks;
}

} // namespace kvl
