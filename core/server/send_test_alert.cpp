/*
 * Loads the settings file and prints its unreadable webhook and alert-program values. It refuses
 * when neither a webhook nor a program is set; otherwise it sends the test event through
 * SendTestAlerts and prints one line per answer.
 */
#include "core/server/send_test_alert.h"

#include "core/alerts/alert_trial.h"
#include "core/server/settings.h"
#include "foundation/system_info.h"

namespace kvl {

bool SendTestAlert(std::FILE *out)
{
    const QString path = SettingsFilePath();
    const TServerSettings settings = TServerSettings::LoadFromFile(path);
    // Only problems of these two sections matter to this test, so no others are printed.
    for (const QString &problem : settings.Unreadable)
        if (problem.startsWith(QLatin1String("[Webhook]")) || problem.startsWith(QLatin1String("[AlertProgram]")))
            std::fprintf(out, "%s\n", qPrintable(problem));
    if (settings.Hooks.Webhooks.isEmpty() && !settings.Hooks.Program.IsSet()) {
        std::fprintf(out, "No test alert sent: set a webhook (section [Webhook]) or a program (section [AlertProgram]) "
                          "in %s\n",
                     qPrintable(path));
        return false;
    }
    bool all = true;
    for (const TTestAlertAnswer &answer : SendTestAlerts(settings.Hooks, QDateTime::currentDateTime(), GetComputerNameText())) {
        std::fprintf(out, "%s: %s: %s\n", qPrintable(answer.Target), answer.Taken ? "taken" : "NOT taken",
                     qPrintable(answer.Answer));
        // One refusal makes the result false, but the remaining answers are still printed.
        all = all && answer.Taken;
    }
    return all;
}

} // namespace kvl
