#pragma once
// What the drive list shows of a drive: the text, hint, image and fill of each of its 22
// columns, computed from the drive record, its host record and the settings whenever a
// cell is asked for. Plain logic: the console's list, its exports and the service use it
// without any window.
#include "core/model/drive_record.h"
#include "core/model/threshold_cache.h"

#include <QString>
#include <QtGlobal>

namespace kvl {

inline constexpr int DriveListColumnCount = 22;

// Pictures of the 16-pixel image list, by index.
enum TDriveListImage {
    ImageNone = -1,
    ImageTrendUnknown = 0,
    ImageDiskCritical = 1,
    ImageTrendUp = 2,
    ImageTrendDown = 3,
    ImageTrendSame = 4,
    ImageOnline = 5,
    ImageSortAscending = 7,
    ImageSortDescending = 8,
    ImageDiskWarning = 9,
    ImageDiskGood = 10,
    ImageOffline = 13,
    ImageDiskHot = 19,
    ImageDiskUnknown = 22,
    ImagePushedOnline = 27,
    ImagePushedOffline = 28,
    DriveListImageCount = 29,
};

// Colours as the settings keep them: 0x00BBGGRR.
inline constexpr quint32 ArchivedRowColor = 0xFFB0B0;
inline constexpr quint32 CellFillOutlineColor = 0xEEEEEE;

// The settings the list reads; taken from the program's settings by DriveListSettingsOf.
struct TDriveListSettings {
    int HICond = 90;
    int LOCond = 50;
    int YelTemp = 40;
    int RedTemp = 50;
    int TempUnit = 0;
    bool AutoHostNameAsDescription = true;
    quint32 YB = 0xB0FFFF;
    quint32 YF = 0;
    quint32 RB = 0xB0B0FF;
    quint32 RF = 0;
    QString TempUnitSuffix = QStringLiteral(u"\u00B0C");
    TThresholdSettings Thresholds;
};

template <typename Settings>
TDriveListSettings DriveListSettingsOf(const Settings &s)
{
    TDriveListSettings out;
    out.HICond = s.HICond;
    out.LOCond = s.LOCond;
    out.YelTemp = s.YelTemp;
    out.RedTemp = s.RedTemp;
    out.TempUnit = s.TempUnit;
    out.AutoHostNameAsDescription = s.AutoHostNameAsDescription;
    out.YB = quint32(s.YB);
    out.YF = quint32(s.YF);
    out.RB = quint32(s.RB);
    out.RF = quint32(s.RF);
    out.TempUnitSuffix = s.TempUnitSuffix();
    out.Thresholds = ThresholdSettingsOf(s);
    return out;
}

// How one cell is drawn besides its text.
struct TCellStyle {
    int Image = ImageNone;
    bool Filled = false;      // the outlined gradient in FillColor
    quint32 FillColor = 0;
    quint32 FontColor = 0;    // with Filled
};

// Columns 2 to 7 hold numbers and are right-aligned.
bool IsRightAlignedColumn(int column);
// Initial width in pixels; columns 0 to 11 are at least 30 wide.
int DriveListColumnWidth(int column);
inline constexpr int DriveListMinColumnWidth = 30;

// 0 when no volume of the disk is below its free-space limit (also when it holds none),
// 2 when every one is, 1 otherwise.
int GetPhysicalDriveFreeSpaceStatus(const TDriveRecord &drive);

// The trend picture of a value against its previous one.
int TrendImage(int previous, int current);

// Where a value stands against its two thresholds: the one rule of the disk picture, the
// cell colours, the state the web view and the metrics give and the filters, so that a
// drive exactly at a threshold has one state everywhere. A health at or below a
// threshold has reached it, a temperature at or above; the critical one is tried first.
enum class TLimitLevel { Unknown, Within, Warning, Critical };
TLimitLevel HealthLimitLevel(int health, int warning, int critical);
TLimitLevel TemperatureLimitLevel(int shownTemperature, int warning, int critical);

class TDriveCells {
public:
    TDriveCells() = default;
    explicit TDriveCells(const TDriveListSettings &settings) { SetSettings(settings); }

    // Parses the per-model threshold lists once; call after every change of the settings.
    void SetSettings(const TDriveListSettings &settings);
    const TDriveListSettings &Settings() const { return m_settings; }
    const TThresholdCache &Thresholds() const { return m_thresholds; }

    // The cell text; empty for no drive or a column outside the list. An error while it is
    // built shows as "<message> at column <n>".
    QString GetPDNodeText(const TDriveRecord *drive, int column) const;
    // The widest text a number column usually shows ("1,000.00 MB", "100.0 %", a
    // three-digit temperature), so that it opens wide enough; empty for other columns.
    QString WidestUsualText(int column) const;
    // The hint of a cell, lines separated by CR; empty means no hint.
    QString GetPDHintText(const TDriveRecord *drive, int column) const;
    // Picture and fill of a cell (its archived-row colour is the painter's business).
    TCellStyle CellStyle(const TDriveRecord *drive, int column) const;

    // The host label of column 0.
    QString HostLabel(const TDriveRecord &drive) const;
    // Column 1's disk picture.
    int DiskImage(const TDriveRecord &drive) const;
    // The drive against its own thresholds (the temperature in the display unit).
    TLimitLevel HealthLevel(const TDriveRecord &drive) const;
    TLimitLevel TemperatureLevel(const TDriveRecord &drive) const;

private:
    QString NodeText(const TDriveRecord &drive, int column) const;
    QString HintText(const TDriveRecord &drive, int column) const;
    QString StatusText(const TDriveRecord &drive) const;
    QString TempText(int celsius) const;

    TDriveListSettings m_settings;
    TThresholdCache m_thresholds;
};

} // namespace kvl
