#pragma once
// The display filter of the drive list: the nine filter entries of the View menu and the
// filter box, the values they encode, and the rule by which a drive passes. The verdict
// is kept in each drive's FilterMatch; DriveIndexList holds the drives that pass.
#include "core/model/drive_cells.h"

#include <QString>

namespace kvl {

class TDriveListDisplay;

// The entries in the order of the filter box and the View menu.
enum TDriveFilterEntry {
    FilterDisplayAll = 0,
    FilterFailurePredicted = 1,
    FilterHealthRed = 2,
    FilterHealthYellow = 3,
    FilterTempRed = 4,
    FilterTempYellow = 5,
    FilterWithStatus = 6,
    FilterNotPerfect = 7,
    FilterNotPerfectHot = 8,
};
inline constexpr int DriveFilterCount = 9;

// FilterArchived bits and FilterOnline bits.
inline constexpr int FilterShowArchived = 1;
inline constexpr int FilterShowNotArchived = 2;
inline constexpr int FilterShowOffline = 1;
inline constexpr int FilterShowOnline = 2;

// -1 means no condition. FilterHealth and FilterTemp carry the entry's kind in their
// thousands and the setting's value of the moment the entry was chosen below them.
struct TFilterValues {
    int FilterHealth = -1;
    int FilterHealthMin = -1;
    int FilterTempMax = -1;
    int FilterTemp = -1;
    int FilterArchived = FilterShowNotArchived;
    int FilterOnline = FilterShowOffline | FilterShowOnline;
    QString FilterText;
    bool operator==(const TFilterValues &) const = default;
};

// The values of a filter entry (an index outside the list counts as "Display All"), the
// two check boxes and the text filter box.
TFilterValues FilterValuesFor(int entry, bool archivedChecked, bool onlineChecked, const QString &text,
                              const TDriveListSettings &settings);

// Text folded for the text filter: accents removed, upper case, nothing else dropped, so
// both sides of a comparison are folded alike.
QString FoldForTextFilter(const QString &text);

class TDisplayFilter {
public:
    void SetValues(const TFilterValues &values);
    const TFilterValues &Values() const { return m_values; }

    // The seven steps; thresholds and units from the cells' settings.
    bool CheckDriveFilter(const TDriveRecord &drive, const TDriveCells &cells) const;

private:
    bool TextMatches(const TDriveRecord &drive) const;

    TFilterValues m_values;
    QString m_needle; // FilterText folded
};

// The filter of a drive list display: its verdicts go into every report's drives, and a
// change of the values re-filters the whole list once.
class TDriveListFilter {
public:
    explicit TDriveListFilter(TDriveListDisplay &display);

    const TFilterValues &Values() const { return m_filter.Values(); }
    bool CheckDriveFilter(const TDriveRecord &drive) const;
    // New values: when they differ, ApplyFilters. Gives whether they differed.
    bool SetValues(const TFilterValues &values);
    // Every drive's FilterMatch again, DriveIndexList rebuilt and sorted, the display
    // refreshed.
    void ApplyFilters();

private:
    TDriveListDisplay &m_display;
    TDisplayFilter m_filter;
};

} // namespace kvl
