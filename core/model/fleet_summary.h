#pragma once
// The summary of the drives the list shows: counts, averages, the worst values and the
// drives that hold them, and the states of the dashboard's health, temperature and free
// space lights. Recomputed from scratch on every call; the console's labels, dashboard
// and tray icons, the service and the PDF report read it.
#include "core/model/containers.h"
#include "core/model/drive_cells.h"

#include <QString>

namespace kvl {

enum TSummaryState {
    SummaryNone = 0,
    SummaryGood = 1,
    SummaryWarning = 2,
    SummaryCritical = 3,
};

class TFleetSummary {
public:
    static constexpr int NoLowest = 101;

    // pollListCount: the entries of the poll list; showArchived: archived hosts count
    // (the archived box of the list is checked).
    void UpdateValues(const TDataModel &model, const TDriveCells &cells, int pollListCount, bool showArchived);

    // Hosts.
    int PollListCount = 0;
    int PolledHosts = 0;
    int PushedHosts = 0;
    bool AnyPushedHost = false; // archived or not
    int OnlineHosts = 0;        // distinct host keys of online listed drives
    // Drives.
    int DiskCount = 0; // rows of the list
    int OnlineDrives = 0;
    int OfflineDrives = 0;
    int FailCount = 0;
    int PerfectCount = 0;
    double AvgTemp = 0; // Celsius, over TempCount drives above 0
    int TempCount = 0;
    double AvgHealth = 0;
    int HealthCount = 0;
    // Worst values with the DriveList position of their drive (-1 none).
    int HottestTemp = 0; // Celsius
    int HottestPosition = -1;
    int LowestHealth = NoLowest;
    int LowestHealthPosition = -1;
    int LowestPerf = NoLowest;
    int LowestPerfPosition = -1;
    // Light states and the free-space hint (the volume text of the drive that set it).
    int HealthState = SummaryNone;
    int TempState = SummaryNone;
    int FreeState = SummaryNone;
    QString FreeHint;

    // The label texts.
    QString HostsText() const;  // the poll list, or polled + pushed with pushed hosts
    QString HostsHint() const;  // empty without pushed hosts
    QString AvgTempText(int tempUnit, const QString &suffix) const;
    QString AvgHealthText() const;
    QString WorstTempText(int tempUnit, const QString &suffix) const;
    QString WorstHealthText() const;
    QString WorstPerfText() const;
    // The hint of a worst label: "description - host", CR, model; empty for no drive.
    static QString WorstHint(const TDataModel &model, int position);
    // The light of a health, temperature or free state of a non-empty list: nothing
    // wrong is green.
    static int LightOf(int state);
    // The connection light: 3 every listed drive offline, 1 every one online, else 2;
    // 0 with nothing listed.
    int ConnectionState() const;
};

} // namespace kvl
