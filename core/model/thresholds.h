#pragma once
// The warning and critical limits of a drive for health (percent) and temperature.
// First rule that applies: the per-model list of the settings (when enabled and it
// lists the model), the limits the host's agent reports (when the settings accept them),
// the program-wide setting passed as the default.
//
// Per-model list: comma-separated entries (double quotes protect a comma), each
// "mask:warning:critical"; temperatures in degrees Celsius, health in percent. The first
// entry whose mask matches and whose value field is not empty counts.
#include "core/model/drive_record.h"

#include <QString>

namespace kvl {

enum TTempUnit { TempUnitCelsius = 0, TempUnitFahrenheit = 1 };
enum TThresholdLevel { ThresholdWarning = 1, ThresholdCritical = 2 };

// The settings the limits are read from (section General of the settings file), taken
// from the program's settings by the caller.
struct TThresholdSettings {
    bool ClientThresholds = true;
    bool EnableModelSpecificThresholds = false;
    bool EnableModelSpecificHealthThresholds = false;
    QString ModelSpecificThresholdsC;
    QString ModelSpecificHealthThresholds;
};

// The five values taken from any settings object that names them alike (the program's
// settings), so that this file needs none.
template <typename Settings>
TThresholdSettings ThresholdSettingsOf(const Settings &settings)
{
    return TThresholdSettings{settings.ClientThresholds, settings.EnableModelSpecificThresholds,
                              settings.EnableModelSpecificHealthThresholds, settings.ModelSpecificThresholdsC,
                              settings.ModelSpecificHealthThresholds};
}

// The value of a per-model list for a model: which is ThresholdWarning or
// ThresholdCritical; -1 when no entry gives a value or it is not a number. Entries
// with an empty mask are skipped.
int LookupModelThreshold(const QString &list, const QString &model, int which);
int LookupModelHealthThreshold(const TThresholdSettings &settings, const QString &model, int which);
int LookupModelTempThreshold(const TThresholdSettings &settings, const QString &model, int which);

// Without a drive the default counts; without its host record the agent's limits do
// not apply. Health limits are percent; temperature limits come in the display unit
// (the default given in it too).
int GetYellowHealthThreshold(int defaultValue, const TDriveRecord *drive, const TThresholdSettings &settings);
int GetRedHealthThreshold(int defaultValue, const TDriveRecord *drive, const TThresholdSettings &settings);
int GetYellowTempThreshold(int defaultValue, const TDriveRecord *drive, int tempUnit,
                           const TThresholdSettings &settings);
int GetRedTempThreshold(int defaultValue, const TDriveRecord *drive, int tempUnit,
                        const TThresholdSettings &settings);

// Display conversions; a negative value (unknown) and Celsius display leave the value.
// Fahrenheit: Round(C x 9 / 5) + 32, at most 199.
int ConvertTemp(int celsius, int tempUnit);
// Back to Celsius: Round((F - 32) x 5 / 9), kept within 1 to 99.
int ConvertTempBack(int fahrenheit, int tempUnit);
double ConvertTempF(double celsius, int tempUnit);

} // namespace kvl
