/*
 * Picks the warning and critical limits of a drive for health and temperature. The rule that gives
 * the limit runs in a fixed order: the per-model list (when enabled), then the host agent's limits
 * (when accepted), then the caller's default. The four public getters all run through one shared
 * routine, and only the measure and level differ. The temperature conversions for display live
 * here too.
 */
#include "core/model/thresholds.h"

#include "core/model/host_data.h"
#include "core/model/report_files.h"
#include "foundation/fields.h"
#include "foundation/text_routines.h"

#include <algorithm>
#include <cmath>

namespace kvl {

namespace {

// Fahrenheit results of ConvertTemp and ConvertTempF are capped here.
constexpr int kMaxFahrenheit = 199;

enum class TMeasure { Health, Temperature };

// The agent reports its temperature limits in Celsius, so Threshold converts them before
// returning.
int AgentLimit(const THostData &host, TMeasure measure, int which)
{
    if (measure == TMeasure::Health)
        return which == ThresholdWarning ? host.YellowHealth : host.RedHealth;
    return which == ThresholdWarning ? host.YellowTempC : host.RedTempC;
}

// A value of -1 from a source means "no value", so 0 is a real limit. The default comes back
// unchanged because the caller already gives it in the display unit; only list and agent
// temperatures, which are in Celsius, go through inUnit.
int Threshold(TMeasure measure, int which, int defaultValue, const TDriveRecord *drive, int tempUnit,
              const TThresholdSettings &settings)
{
    if (!drive)
        return defaultValue;
    const bool temperature = measure == TMeasure::Temperature;
    const auto inUnit = [&](int value) {
        return temperature && tempUnit == TempUnitFahrenheit ? CelsiusToFahrenheit(value) : value;
    };
    // Temperature and health each have their own enable flag, so one list can be on while the
    // other is off.
    if (temperature ? settings.EnableModelSpecificThresholds : settings.EnableModelSpecificHealthThresholds) {
        const int value = temperature ? LookupModelTempThreshold(settings, drive->Model, which)
                                      : LookupModelHealthThreshold(settings, drive->Model, which);
        if (value > -1)
            return inUnit(value);
    }
    // A drive without a host record falls straight to the default.
    if (settings.ClientThresholds && drive->Host) {
        const int value = AgentLimit(*drive->Host, measure, which);
        if (value > -1)
            return inUnit(value);
    }
    return defaultValue;
}

} // namespace

// Fields are 1-based and field 1 is the mask, so the level maps to field which + 1. For example,
// entry "M:45:55" with ThresholdCritical (2) reads field 3, "55".
int LookupModelThreshold(const QString &list, const QString &model, int which)
{
    const QChar colon = QLatin1Char(':');
    const int entries = CountFields(list);
    for (int i = 1; i <= entries; ++i) {
        const QString entry = GetField(list, i);
        const QString mask = GetField(entry, 1, colon).trimmed();
        if (mask.isEmpty() || !MatchesMask(model, mask))
            continue;
        // A matching entry with an empty value field is passed over, so a later entry can still
        // supply the value.
        const QString value = GetField(entry, which + 1, colon).trimmed();
        if (value.isEmpty())
            continue;
        bool ok = false;
        const int number = value.toInt(&ok);
        // A non-numeric value ends the search with -1; later entries are not tried.
        return ok ? number : -1;
    }
    return -1;
}

int LookupModelHealthThreshold(const TThresholdSettings &settings, const QString &model, int which)
{
    return LookupModelThreshold(settings.ModelSpecificHealthThresholds, model, which);
}

int LookupModelTempThreshold(const TThresholdSettings &settings, const QString &model, int which)
{
    return LookupModelThreshold(settings.ModelSpecificThresholdsC, model, which);
}

int GetYellowHealthThreshold(int defaultValue, const TDriveRecord *drive, const TThresholdSettings &settings)
{
    return Threshold(TMeasure::Health, ThresholdWarning, defaultValue, drive, TempUnitCelsius, settings);
}

int GetRedHealthThreshold(int defaultValue, const TDriveRecord *drive, const TThresholdSettings &settings)
{
    return Threshold(TMeasure::Health, ThresholdCritical, defaultValue, drive, TempUnitCelsius, settings);
}

int GetYellowTempThreshold(int defaultValue, const TDriveRecord *drive, int tempUnit,
                           const TThresholdSettings &settings)
{
    return Threshold(TMeasure::Temperature, ThresholdWarning, defaultValue, drive, tempUnit, settings);
}

int GetRedTempThreshold(int defaultValue, const TDriveRecord *drive, int tempUnit,
                        const TThresholdSettings &settings)
{
    return Threshold(TMeasure::Temperature, ThresholdCritical, defaultValue, drive, tempUnit, settings);
}

int ConvertTemp(int celsius, int tempUnit)
{
    if (celsius < 0 || tempUnit != TempUnitFahrenheit)
        return celsius;
    return std::min(CelsiusToFahrenheit(celsius), kMaxFahrenheit);
}

int ConvertTempBack(int fahrenheit, int tempUnit)
{
    if (fahrenheit < 0 || tempUnit != TempUnitFahrenheit)
        return fahrenheit;
    // A Celsius result outside 1 to 99 is pulled back into that range, so a typed Fahrenheit value
    // always maps to a usable limit.
    return std::clamp(FahrenheitToCelsius(fahrenheit), 1, 99);
}

double ConvertTempF(double celsius, int tempUnit)
{
    if (celsius < 0 || tempUnit != TempUnitFahrenheit)
        return celsius;
    // Halves go to the even neighbour, as everywhere the display rounds.
    return std::min(std::nearbyint(celsius * 9.0 / 5.0) + 32.0, double(kMaxFahrenheit));
}

} // namespace kvl
