/*
 * Filters the drive list. FilterValuesFor turns a filter entry, two check boxes and a text into
 * encoded values. TDisplayFilter judges each drive in a fixed order: archived, online, the
 * with-status shortcut, health, temperature, and the text last. TDriveListFilter registers itself
 * as the display's verdict callback; when the values change, it re-judges every drive under
 * HostDataLock, rebuilds the index list and tells the display to re-sort.
 */
#include "core/model/drive_filter.h"

#include "core/model/containers.h"
#include "core/model/drive_list_display.h"
#include "core/model/host_data.h"

#include <QMutexLocker>

#include <climits>

namespace kvl {

namespace {

// Kinds of an encoded bound (its thousands).
constexpr int KindValue = 0;
// A kind equals its entry's number, so FilterHealthRed encodes to kind 2; WithStatusTemp (6000) is
// an exact marker rather than a bound.
constexpr int KindHealthRed = 2;
constexpr int KindTempRed = 4;
constexpr int KindNotPerfect = 7;
constexpr int KindNotPerfectHot = 8;
constexpr int WithStatusTemp = FilterWithStatus * 1000;

// For example, Encode(FilterHealthRed, 50) gives 2050, which divides back into kind 2 and number
// 50; this holds only while the number stays below 1000.
int Encode(int entry, int number) { return entry * 1000 + number; }

// These kinds let a drive pass on either its health or its temperature, where the other kinds
// require both.
bool IsOrKind(int kind) { return kind == KindNotPerfect || kind == KindNotPerfectHot; }

} // namespace

TFilterValues FilterValuesFor(int entry, bool archivedChecked, bool onlineChecked, const QString &text,
                              const TDriveListSettings &settings)
{
    TFilterValues v;
    // Ticking archived shows both archived and current hosts; ticking online hides offline drives.
    v.FilterArchived = archivedChecked ? (FilterShowArchived | FilterShowNotArchived) : FilterShowNotArchived;
    v.FilterOnline = onlineChecked ? FilterShowOnline : (FilterShowOffline | FilterShowOnline);
    v.FilterText = text.trimmed();
    switch (entry) {
    case FilterFailurePredicted:
        // Health 0 with a minimum of 0 means a kind-0 bound: it passes only drives whose health is
        // exactly 0.
        v.FilterHealth = 0;
        v.FilterHealthMin = 0;
        break;
    case FilterHealthRed: v.FilterHealth = Encode(entry, settings.LOCond); break;
    case FilterHealthYellow: v.FilterHealth = Encode(entry, settings.HICond); break;
    case FilterTempRed: v.FilterTemp = Encode(entry, settings.RedTemp); break;
    case FilterTempYellow: v.FilterTemp = Encode(entry, settings.YelTemp); break;
    case FilterWithStatus:
        // CheckDriveFilter returns as soon as it sees WithStatusTemp, so this FilterHealth value
        // is never read.
        v.FilterHealth = 0;
        v.FilterTemp = WithStatusTemp;
        break;
    case FilterNotPerfect:
        v.FilterHealth = Encode(entry, 99);
        v.FilterTemp = Encode(entry, settings.YelTemp);
        break;
    case FilterNotPerfectHot:
        v.FilterHealth = Encode(entry, 99);
        v.FilterTemp = Encode(entry, settings.RedTemp);
        break;
    default: break;
    }
    return v;
}

QString FoldForTextFilter(const QString &text)
{
    bool plain = true;
    // Pure ASCII text skips normalization and only changes case.
    for (const QChar c : text)
        if (c.unicode() >= 0x80) {
            plain = false;
            break;
        }
    if (plain)
        return text.toUpper();
    // NFD splits an accented letter into its base and a combining mark, so "é" becomes "e" plus
    // the mark; dropping the mark then gives "E".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    return folded.toUpper();
}

void TDisplayFilter::SetValues(const TFilterValues &values)
{
    m_values = values;
    m_values.FilterText = values.FilterText.trimmed();
    // The needle is folded once per change of the values, not once per drive.
    m_needle = FoldForTextFilter(m_values.FilterText);
}

bool TDisplayFilter::CheckDriveFilter(const TDriveRecord &drive, const TDriveCells &cells) const
{
    const TFilterValues &v = m_values;
    const THostData *host = drive.Host;
    // A drive without a host counts as not archived.
    const bool archived = host && host->Archived;
    if (!(v.FilterArchived & (archived ? FilterShowArchived : FilterShowNotArchived)))
        return false;
    if (!(v.FilterOnline & (drive.Online ? FilterShowOnline : FilterShowOffline)))
        return false;
    if (v.FilterTemp == WithStatusTemp)
        return drive.Health >= 0;

    const TThresholdCache &thresholds = cells.Thresholds();
    const int tempUnit = cells.Settings().TempUnit;
    bool pass = true;
    if (drive.Health > -1) {
        if (v.FilterHealth > -1) {
            const int kind = v.FilterHealth / 1000;
            const int number = v.FilterHealth % 1000;
            // A threshold's entry passes a drive that has reached it as the cells and the
            // disk picture say: by their rule, at the threshold included.
            if (kind == KindValue)
                pass = drive.Health <= v.FilterHealth;
            else if (kind == KindHealthRed)
                pass = HealthLimitLevel(drive.Health, -1, thresholds.RedHealth(number, &drive)) == TLimitLevel::Critical;
            else if (!IsOrKind(kind))
                pass = HealthLimitLevel(drive.Health, thresholds.YellowHealth(number, &drive), -1) == TLimitLevel::Warning;
            else
                pass = drive.Health <= number;
        }
        // The minimum applies on top of whatever the health kind decided.
        if (v.FilterHealthMin > -1)
            pass = pass && drive.Health >= v.FilterHealthMin;
    } else if (v.FilterHealth > -1 || v.FilterHealthMin > -1) {
        pass = false;
    }

    const int tempKind = v.FilterTemp / 1000;
    // The temperature step also runs after a failed health step when the kind is an either-or one,
    // since a hot drive can still pass. For example, NotPerfect with health 100 fails on health
    // but passes if its temperature reaches yellow.
    if (pass || (v.FilterTemp > -1 && IsOrKind(tempKind))) {
        if (drive.Temperature > -1) {
            // The temperature is converted to the display unit, and the cache is asked for
            // thresholds in that same unit.
            const int t = ConvertTemp(drive.Temperature, tempUnit);
            if (v.FilterTempMax > -1)
                pass = pass && t <= v.FilterTempMax;
            if (v.FilterTemp > -1) {
                const int number = v.FilterTemp % 1000;
                bool reached;
                if (tempKind == KindValue)
                    reached = t >= v.FilterTemp;
                else if (tempKind == KindTempRed || tempKind == KindNotPerfectHot)
                    reached = TemperatureLimitLevel(t, INT_MAX, thresholds.RedTemp(number, &drive, tempUnit))
                              == TLimitLevel::Critical;
                else
                    reached = TemperatureLimitLevel(t, thresholds.YellowTemp(number, &drive, tempUnit), INT_MAX)
                              == TLimitLevel::Warning;
                pass = IsOrKind(tempKind) ? (pass || reached) : (pass && reached);
            }
        } else if (v.FilterTempMax > -1 || v.FilterTemp > -1) {
            pass = false;
        }
    }

    // The text match, which costs the most, runs only for drives that passed everything else.
    if (pass && !m_needle.isEmpty())
        pass = TextMatches(drive);
    return pass;
}

bool TDisplayFilter::TextMatches(const TDriveRecord &drive) const
{
    // Each field is folded on every call, the same way as the needle.
    const auto has = [this](const QString &haystack) { return FoldForTextFilter(haystack).contains(m_needle); };
    // The serial is what a ticket quotes, and the computer name is what the Host column
    // shows for a pushed host or a polled address.
    if (has(drive.DescriptionText) || has(drive.Model) || has(drive.Interface) || has(drive.Serial))
        return true;
    const THostData *host = drive.Host;
    return host
           && (has(host->HostName) || has(host->Description) || has(host->WindowsVersion) || has(host->ComputerName));
}

TDriveListFilter::TDriveListFilter(TDriveListDisplay &display)
    : m_display(display)
{
    // The display calls back into this object, so this object must outlive the display's use of
    // the callback.
    m_display.SetFilterVerdict([this](const TDriveRecord &drive) { return CheckDriveFilter(drive); });
}

bool TDriveListFilter::CheckDriveFilter(const TDriveRecord &drive) const
{
    return m_filter.CheckDriveFilter(drive, m_display.Cells());
}

bool TDriveListFilter::SetValues(const TFilterValues &values)
{
    TFilterValues trimmed = values;
    trimmed.FilterText = values.FilterText.trimmed();
    // Text differing only in surrounding blanks compares equal here and does not trigger a
    // re-filter.
    if (trimmed == m_filter.Values())
        return false;
    m_filter.SetValues(trimmed);
    ApplyFilters();
    return true;
}

void TDriveListFilter::ApplyFilters()
{
    TDataModel &model = m_display.Model();
    {
        QMutexLocker lock(&model.HostDataLock);
        // Null entries in DriveList are skipped, and their FilterMatch stays as it was.
        for (int i = 0; i < model.DriveList.Count(); ++i)
            if (PDriveRecord drive = model.DriveList.At(i))
                drive->FilterMatch = CheckDriveFilter(*drive);
        RebuildDriveIndexList(model);
    }
    // Called after the lock is released, because the display takes HostDataLock itself when it
    // applies the new order.
    m_display.RowsRefiltered();
}

} // namespace kvl
