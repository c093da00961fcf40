#pragma once
// The summary of the main window: the labels of the left panel, the dashboard with its
// four lights, the clicks that filter and select the worst drive, and the three tray
// icons. The values come from TFleetSummary; the icon and light decisions from the core.
#include "console/tray_icon_pictures.h"
#include "core/model/fleet_summary.h"
#include "core/server/dashboard_panels.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <memory>

class QAction;
class QLabel;
class QWidget;

namespace kvl {

class TDriveListView;
class TMainFormFilters;
class TServerCore;

class TMainFormSummary : public QObject {
    Q_OBJECT
public:
    TMainFormSummary(QWidget &window, TServerCore &core, TDriveListView &list, TMainFormFilters &filters,
                     ITrayIconArea &trayArea);

    // Recompute and show everything.
    void UpdateValues();
    // Runs UpdateValues once when control returns to the event loop: the drive list's
    // refresh merges the changes of a poll tick, and so does this.
    void ScheduleUpdate();
    void RemoveTrayIcons() { m_tray.RemoveTrayIcons(); }

    void ShowDashboard1Click();
    void ShowOrHideDashboard();
    void Image_DB_TempClick();
    void Image_DB_HealthClick();
    void LabelWorstClick(int which); // 0 temperature, 1 health, 2 performance
    void TimerDBTimer();
    // Writes "!driveindexlist" into the data folder (the debug page's button).
    bool Button2Click();

    const TFleetSummary &Summary() const { return m_summary; }
    const TDashboardPanels &Dashboard() const { return m_dashboard; }
    TTrayNumberIcons &Tray() { return m_tray; }
    QTimer &TimerDB() { return m_timerDB; }
    QLabel *Picture(int panel) const { return m_pictures[size_t(panel)]; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *Label(const char *name) const;
    QAction *Action(const char *name) const;
    void BuildControls();
    void UpdateDashboard(int panel, int state, const QString &hint);
    void DrawPicture(int panel, int image);

    QWidget &m_window;
    TServerCore &m_core;
    TDriveListView &m_list;
    TMainFormFilters &m_filters;
    TFleetSummary m_summary;
    TDashboardPanels m_dashboard;
    TTrayNumberIcons m_tray;
    QTimer m_timerDB;
    QTimer m_updateTimer;
    std::array<QLabel *, DashboardPanelCount> m_pictures{};
    std::array<int, 3> m_worstTags{-1, -1, -1};
    bool m_updatePending = false;
};

} // namespace kvl
