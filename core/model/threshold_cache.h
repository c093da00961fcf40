#pragma once
// The limits of thresholds.h for many drives at once: the per-model lists are parsed once
// when the settings are handed in, and the answer for a model is kept, so that a pass
// over the whole fleet (painting, filters, summary) does not parse a list per drive.
// Answers equal those of the Get...Threshold routines for the same settings.
#include "core/model/thresholds.h"

#include <QHash>
#include <QString>
#include <array>
#include <vector>

namespace kvl {

class TThresholdCache {
public:
    TThresholdCache() = default;
    explicit TThresholdCache(const TThresholdSettings &settings);

    const TThresholdSettings &Settings() const { return m_settings; }

    int YellowHealth(int defaultValue, const TDriveRecord *drive) const;
    int RedHealth(int defaultValue, const TDriveRecord *drive) const;
    // In the display unit, as the default is given.
    int YellowTemp(int defaultValue, const TDriveRecord *drive, int tempUnit) const;
    int RedTemp(int defaultValue, const TDriveRecord *drive, int tempUnit) const;

    // The four limits of a drive at once, with one look-up of its model: the defaults in
    // the order health warning, health critical, temperature warning, temperature
    // critical (temperatures in the display unit).
    using TLimits = std::array<int, 4>;
    TLimits Limits(const TLimits &defaults, const TDriveRecord *drive, int tempUnit) const;

private:
    struct TEntry {
        QString Mask;
        std::array<QString, 2> Values; // warning, critical
    };
    // Per model: health warning, health critical, temperature warning, temperature
    // critical of the lists; -1 where no entry gives a value.
    using TModelValues = std::array<int, 4>;
    static std::vector<TEntry> ParseList(const QString &list);
    static int Lookup(const std::vector<TEntry> &entries, const QString &model, int which);
    const TModelValues &ModelValues(const QString &model) const;
    int Limit(bool temperature, int which, int defaultValue, const TDriveRecord *drive, int tempUnit) const;
    int LimitFrom(const TModelValues *values, bool temperature, int which, int defaultValue, const TDriveRecord &drive,
                  int tempUnit) const;

    TThresholdSettings m_settings;
    std::vector<TEntry> m_health;
    std::vector<TEntry> m_temp;
    mutable QHash<QString, TModelValues> m_byModel;
};

} // namespace kvl
