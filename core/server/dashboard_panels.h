#pragma once
// The four lights of the dashboard (connection, free space, temperature, health) and
// their flashing: a light in the warning or critical state alternates with the empty
// picture at every flash step while the dashboard is visible. The window draws a picture
// only when the light to show differs from the one drawn; the flash timer's period is
// the step.
#include <QString>
#include <array>

namespace kvl {

enum TDashboardPanelIndex { DashboardConnection = 0, DashboardFree = 1, DashboardTemp = 2, DashboardHealth = 3 };
inline constexpr int DashboardPanelCount = 4;
inline constexpr int DashboardFlashMs = 1000;

struct TDashboardPanel {
    int State = 0;      // 0 none, 1 good, 2 warning, 3 critical; also the picture
    int FlashState = 0; // the picture the last flash step showed
    int ShownImage = -1; // none drawn yet, so the first update draws
    bool Changed = false;
    QString Hint;
};

class TDashboardPanels {
public:
    // The pictures to draw after a call: panel → picture, -1 where nothing changes.
    using TDraws = std::array<int, DashboardPanelCount>;

    // Stores the state and hint and shows its light; the flash timer runs when flashing
    // is on.
    int UpdateDashboard(int panel, int state, const QString &hint, bool flashDashboard);
    // The picture for the panel; -1 when it is the one drawn already. A flash step makes
    // a warning or critical panel alternate with the empty picture.
    int SetDashboardImage(int panel, bool flashStep);
    // One tick of the flash timer; nothing while the dashboard is hidden.
    TDraws TimerDBTimer(bool dashboardVisible);

    const TDashboardPanel &Panel(int panel) const { return m_panels[size_t(panel)]; }
    bool FlashTimerRunning() const { return m_flashTimerRunning; }

private:
    std::array<TDashboardPanel, DashboardPanelCount> m_panels{};
    bool m_flashTimerRunning = false;
};

} // namespace kvl
