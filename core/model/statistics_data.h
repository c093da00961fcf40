#pragma once
// The logic of the history statistics window: one value of a disk, a volume or a host
// read out of every stored report of a period in the host's folder, one point per report
// at the file's modification time, and the titles and value axis of the chart. No
// widgets and no caching: every build lists the folder and opens each report once.
#include "foundation/clock.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace kvl {

class THostData;
class TDriveRecord;
class TReportDocument;

// The nine kinds of value, in the order of the statistics menu.
enum TStatsKind {
    StatsHealth = 0,
    StatsCurrentTemperature = 1,
    StatsDailyAverage = 2,
    StatsDailyMaximum = 3,
    StatsDiskActivity = 4,
    StatsFreeSpace = 5,
    StatsCPUUsage = 6,
    StatsPhysicalMemory = 7,
    StatsVirtualMemory = 8,
};
inline constexpr int kStatsKindCount = 9;

// One line of the volume box: what it shows and the volume's total megabytes.
struct TStatsVolume {
    QString Line;
    qint64 TotalMB = 0;
};

// What the opener hands the window: plain values of the drive and its host.
struct TStatisticsRequest {
    int Kind = StatsHealth;
    QString Model;
    QString Serial;
    int DiskNumber = 0;
    QString HostName;  // as shown: description, " - " and name when it has a description
    int Port = 0;
    QString Folder;    // the host's data folder
    QString CPUTypeSpeed;
    QString CPUUsage;
    QString PhysicalMemorySize;
    QString VirtualMemory;
    QList<TStatsVolume> Volumes;
    int TempUnit = 0;      // TTempUnit of the display
    QString TempUnitSuffix; // "°C" or "°F"
    // A stored report that needs the repair is named in "xmlparse.txt" as the window opens
    // it; a reader that draws the same chart at every refresh (the web view) stays quiet.
    bool LogParseErrors = true;
};

// The volume box lines of a host: "C: (#0)      Total Space: 237824 MB      Free Space:
// 120345 MB", each with its total.
QList<TStatsVolume> StatisticsVolumes(const THostData &host);
// The request for a drive of the list and one kind; fails when the host's folder name
// is refused.
bool MakeStatisticsRequest(int kind, const TDriveRecord &drive, int tempUnit, TStatisticsRequest &request,
                           QString *error = nullptr);

enum TStatsPeriodChoice { PeriodMostRecent = 0, PeriodBetweenDates = 1, PeriodAll = 2 };

struct TStatsPeriod {
    int Choice = PeriodAll;
    int Days = 2;  // the most recent days
    QDate From;    // between dates, both included
    QDate To;
};

struct TStatsPoint {
    QDateTime Time;  // the report file's modification time
    double Value = 0;
    QString Label;   // the agent's time of the report
};

struct TStatsAxis {
    bool Automatic = true;
    double Min = 0;
    double Max = 0;
};

struct TStatsChart {
    QString Title;      // line 1 of the chart title
    QString AxisTitle;  // of the value axis
    TStatsAxis Axis;
    QList<TStatsPoint> Points; // in time order
};

// Titles by kind.
QString StatsChartTitle(int kind);
QString StatsAxisTitle(int kind, const QString &tempUnitSuffix);
// The caption of the second line of the details ("Disk:", "Logical Drive", ...).
QString StatsDiskLabel(int kind);
// What that line shows for kinds other than the volume's.
QString StatsDiskName(const TStatisticsRequest &request);

// Whether a stored report file takes part in the period: its name must carry its date
// (except for the whole history); partial files and files still being received never do.
bool IsStatsFileIncluded(const QString &fileName, const TStatsPeriod &period, const QDateTime &now);

// The drive text and total of the chosen volume box line.
QString StatsLogicalDrive(const QString &volumeLine);

class THistoryStatistics {
public:
    explicit THistoryStatistics(const TStatisticsRequest &request, const IClock &clock = SystemClock())
        : m_request(request), m_clock(clock) {}

    // The chart of the request's kind over the period; for the volume kind, of the
    // chosen volume box line.
    TStatsChart BuildChart(const TStatsPeriod &period, const TStatsVolume &volume = TStatsVolume()) const;
    // The points one report gives (none, one, or one per matching volume).
    void AddReportPoint(const QString &fileName, const QDateTime &fileTime, TStatsChart &chart,
                        const QString &logicalDrive, qint64 totalMB) const;

private:
    void AddDocumentPoints(TReportDocument &doc, const QDateTime &fileTime, TStatsChart &chart,
                           const QString &logicalDrive, qint64 totalMB) const;

    TStatisticsRequest m_request;
    const IClock &m_clock;
};

// The value axis maximum of the memory kinds: the total before the first blank of the
// host's memory text when it reads as 1 to 999999, else 8192.
double StatsMemoryAxisMax(const QString &memoryText);

} // namespace kvl
