/*
 * Resolves the warning and critical limits for health and temperature of a drive, taking the
 * model-specific list when its setting is enabled, then the host's own values when client
 * thresholds are on, then the caller's default. Both lists are parsed once by the constructor.
 * ModelValues fills m_byModel on a model's first lookup from a const method, so later lookups for
 * that model skip the list scan.
 */
#include "core/model/threshold_cache.h"

#include "core/model/host_data.h"
#include "core/model/report_files.h"
#include "foundation/fields.h"
#include "foundation/text_routines.h"

namespace kvl {

TThresholdCache::TThresholdCache(const TThresholdSettings &settings)
    : m_settings(settings), m_health(ParseList(settings.ModelSpecificHealthThresholds)),
      m_temp(ParseList(settings.ModelSpecificThresholdsC))
{
}

// Each field is "mask:warning:critical", split on colons and trimmed: "ST*:45:55" gives mask ST*
// and values 45 and 55; a missing part stays empty and an entry without a mask is dropped.
std::vector<TThresholdCache::TEntry> TThresholdCache::ParseList(const QString &list)
{
    const QChar colon = QLatin1Char(':');
    std::vector<TEntry> entries;
    const int count = CountFields(list);
    for (int i = 1; i <= count; ++i) {
        const QString entry = GetField(list, i);
        const QString mask = GetField(entry, 1, colon).trimmed();
        if (mask.isEmpty())
            continue;
        entries.push_back({mask, {GetField(entry, 2, colon).trimmed(), GetField(entry, 3, colon).trimmed()}});
    }
    return entries;
}

// which indexes the two values from 1. An entry with an empty value is skipped so a later mask can
// supply it, but the first matching non-empty value decides: a non-number there gives -1 without
// looking further.
int TThresholdCache::Lookup(const std::vector<TEntry> &entries, const QString &model, int which)
{
    for (const TEntry &entry : entries) {
        const QString &value = entry.Values[size_t(which - 1)];
        if (value.isEmpty() || !MatchesMask(model, entry.Mask))
            continue;
        bool ok = false;
        const int number = value.toInt(&ok);
        return ok ? number : -1;
    }
    return -1;
}

// The four values are health warning, health critical, temperature warning, temperature critical,
// the order LimitFrom indexes by (temperature ? 2 : 0) + which - 1.
const TThresholdCache::TModelValues &TThresholdCache::ModelValues(const QString &model) const
{
    auto it = m_byModel.constFind(model);
    if (it == m_byModel.constEnd())
        it = m_byModel.insert(model, {Lookup(m_health, model, ThresholdWarning), Lookup(m_health, model, ThresholdCritical),
                                      Lookup(m_temp, model, ThresholdWarning), Lookup(m_temp, model, ThresholdCritical)});
    return it.value();
}

// A null drive gets the default without touching the cache; the model list is consulted only when
// its own enable flag is on.
int TThresholdCache::Limit(bool temperature, int which, int defaultValue, const TDriveRecord *drive, int tempUnit) const
{
    if (!drive)
        return defaultValue;
    const bool listed = temperature ? m_settings.EnableModelSpecificThresholds
                                    : m_settings.EnableModelSpecificHealthThresholds;
    return LimitFrom(listed ? &ModelValues(drive->Model) : nullptr, temperature, which, defaultValue, *drive, tempUnit);
}

// Model values and host values are Celsius for temperature and are converted only for a Fahrenheit
// display; health and the default are returned unchanged; -1 at either stage passes on to the
// next.
int TThresholdCache::LimitFrom(const TModelValues *values, bool temperature, int which, int defaultValue,
                               const TDriveRecord &drive, int tempUnit) const
{
    const auto inUnit = [&](int value) {
        return temperature && tempUnit == TempUnitFahrenheit ? CelsiusToFahrenheit(value) : value;
    };
    if (values) {
        const int value = (*values)[size_t((temperature ? 2 : 0) + which - 1)];
        if (value > -1)
            return inUnit(value);
    }
    if (m_settings.ClientThresholds && drive.Host) {
        const THostData &host = *drive.Host;
        const int value = temperature ? (which == ThresholdWarning ? host.YellowTempC : host.RedTempC)
                                      : (which == ThresholdWarning ? host.YellowHealth : host.RedHealth);
        if (value > -1)
            return inUnit(value);
    }
    return defaultValue;
}

// Defaults come in the same four-value order; the model lookup is made once and shared, with each
// half used only when its flag is on.
TThresholdCache::TLimits TThresholdCache::Limits(const TLimits &defaults, const TDriveRecord *drive, int tempUnit) const
{
    if (!drive)
        return defaults;
    const TModelValues *values = m_settings.EnableModelSpecificThresholds || m_settings.EnableModelSpecificHealthThresholds
        ? &ModelValues(drive->Model)
        : nullptr;
    const TModelValues *health = m_settings.EnableModelSpecificHealthThresholds ? values : nullptr;
    const TModelValues *temp = m_settings.EnableModelSpecificThresholds ? values : nullptr;
    return {LimitFrom(health, false, ThresholdWarning, defaults[0], *drive, tempUnit),
            LimitFrom(health, false, ThresholdCritical, defaults[1], *drive, tempUnit),
            LimitFrom(temp, true, ThresholdWarning, defaults[2], *drive, tempUnit),
            LimitFrom(temp, true, ThresholdCritical, defaults[3], *drive, tempUnit)};
}

// Health limits take no unit, so Celsius keeps them unconverted.
int TThresholdCache::YellowHealth(int defaultValue, const TDriveRecord *drive) const
{
    return Limit(false, ThresholdWarning, defaultValue, drive, TempUnitCelsius);
}

int TThresholdCache::RedHealth(int defaultValue, const TDriveRecord *drive) const
{
    return Limit(false, ThresholdCritical, defaultValue, drive, TempUnitCelsius);
}

int TThresholdCache::YellowTemp(int defaultValue, const TDriveRecord *drive, int tempUnit) const
{
    return Limit(true, ThresholdWarning, defaultValue, drive, tempUnit);
}

int TThresholdCache::RedTemp(int defaultValue, const TDriveRecord *drive, int tempUnit) const
{
    return Limit(true, ThresholdCritical, defaultValue, drive, tempUnit);
}

} // namespace kvl
