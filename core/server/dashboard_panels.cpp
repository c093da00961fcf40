/*
 * Holds each light's state and the picture last drawn, and for an update or a flash tick returns
 * only the pictures that must be drawn again.
 */
#include "core/server/dashboard_panels.h"

namespace kvl {

int TDashboardPanels::UpdateDashboard(int panel, int state, const QString &hint, bool flashDashboard)
{
    TDashboardPanel &p = m_panels[size_t(panel)];
    p.State = state;
    p.FlashState = state;
    p.Changed = true;
    p.Hint = hint;
    m_flashTimerRunning = flashDashboard;
    return SetDashboardImage(panel, false);
}

int TDashboardPanels::SetDashboardImage(int panel, bool flashStep)
{
    TDashboardPanel &p = m_panels[size_t(panel)];
    int image = p.State;
    // Example: a warning panel (2) starts with FlashState 2. The first step shows 0 and stores
    // FlashState 0, and the next step shows 2 again. States 0 and 1 never flash.
    if (flashStep && (p.State == 2 || p.State == 3)) {
        if (p.FlashState == p.State) {
            p.FlashState = 0;
            image = 0;
        } else {
            p.FlashState = p.State;
        }
    }
    // A picture equal to the one drawn is reported as -1, so a steady light costs no redraw.
    if (image == p.ShownImage)
        return -1;
    p.ShownImage = image;
    return image;
}

TDashboardPanels::TDraws TDashboardPanels::TimerDBTimer(bool dashboardVisible)
{
    TDraws draws;
    draws.fill(-1);
    // While hidden, no flash step is taken, so the alternation pauses where it was.
    if (!dashboardVisible)
        return draws;
    for (int panel = 0; panel < DashboardPanelCount; ++panel)
        if (m_panels[size_t(panel)].State == 2 || m_panels[size_t(panel)].State == 3)
            draws[size_t(panel)] = SetDashboardImage(panel, true);
    return draws;
}

} // namespace kvl
