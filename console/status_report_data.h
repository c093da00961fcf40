#pragma once
// What the PDF status report prints, without any painting: the drives of the report in
// report order, the summary texts of its first page and the texts of each detail row.
#include "core/model/containers.h"
#include "core/model/drive_cells.h"
#include "core/model/fleet_summary.h"

#include <QList>
#include <QString>
#include <array>
#include <vector>

namespace kvl {

// Which rows of the drive list an export takes.
enum TExportMode {
    ExportAllRows = 1,      // every row of the list, in display order
    ExportSelectedRows = 2, // exactly the selected rows, in display order
};

inline constexpr int ReportRowsPerPage = 30;
inline constexpr int ReportColumnCount = 8;

struct TReportSummaryTexts {
    QString Hosts;
    QString OnlineHosts;
    QString Drives;
    QString Failures;
    QString Healthy;
    QString AvgTemp;
    QString AvgHealth;
    QString HighestTemp;
    QString HottestDrive;
    QString LowestHealth;
    QString LowestHealthDrive;
    QString LowestPerf;
    QString LowestPerfDrive;
};

// One line of the summary page: a section title has no value and prints bold.
struct TSummaryLine {
    QString Label;
    QString Value;
    int Top = 0;
    bool Section = false;
};

class TStatusReportData {
public:
    // The poll list's count and whether archived hosts are shown decide the hosts figure.
    struct THostCounts {
        int PollListCount = 0;
        bool ShowArchived = false;
    };

    // rows: the drives of the list's rows the mode takes, in display order (mode 1 every
    // row, mode 2 the selected ones). False when the collection failed.
    bool CollectReportData(const TDataModel &model, const TDriveCells &cells, const QList<PDriveRecord> &rows,
                           int mode, THostCounts hosts);

    const QList<PDriveRecord> &ReportDrives() const { return m_drives; }
    const TReportSummaryTexts &Texts() const { return m_texts; }

    // The lines of the summary page, each with its top inside the summary panel.
    std::vector<TSummaryLine> SummaryLines() const;
    // Detail pages: 30 rows each, and always one more page holding a row without drive.
    int DetailPageCount() const { return int(m_drives.size()) / ReportRowsPerPage + 1; }
    // The eight texts of a detail row: host, disk, serial, capacity, free, temperature,
    // health, power-on time.
    std::array<QString, ReportColumnCount> RowTexts(const TDriveRecord &drive) const;

    // Summary labels print like "Temp." for "Temp.:".
    static QString CleanSummaryLabel(const QString &label);
    // The host as HostLabel names it, " - " and the model.
    static QString DriveText(const TDriveRecord *drive);
    // The column headings of the detail pages.
    static std::array<QString, ReportColumnCount> ColumnHeadings();

private:
    void AddReportDrive(const TDriveRecord *drive, int mode);

    const TDriveCells *m_cells = nullptr;
    const TDataModel *m_model = nullptr;
    QList<PDriveRecord> m_drives;
    TReportSummaryTexts m_texts;
    // The figures of the report's drives; the list's summary prints them the same way.
    TFleetSummary m_summary;
    QStringList m_onlineKeys; // kept sorted, no duplicates
};

} // namespace kvl
