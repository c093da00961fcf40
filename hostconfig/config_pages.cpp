// The page of each row of the configuration editor's page list.
#include "hostconfig/config_page.h"
#include "hostconfig/model/editor_rules.h"
#include "hostconfig/page_action_projects.h"
#include "hostconfig/page_alerts.h"
#include "hostconfig/page_hard_disks.h"
#include "hostconfig/page_hot_keys.h"
#include "hostconfig/page_integration.h"
#include "hostconfig/page_messages.h"
#include "hostconfig/page_preferences.h"
#include "hostconfig/page_status_window.h"
#include "hostconfig/page_system.h"
#include "hostconfig/page_tray_icon.h"

namespace kvl {

// Maps a row of the page list to the page object shown for it, and the caller takes ownership.
// Each listed row gets its own page class, all built over the same editor context.
std::unique_ptr<TConfigPage> MakeConfigPage(int row, TConfigEditorContext &context)
{
    switch (row) {
    case PageHardDisks:
        return std::make_unique<TPageHardDisks>(context);
    case PagePreferences:
        return std::make_unique<TPagePreferences>(context);
    case PageStatusWindow:
        return std::make_unique<TPageStatusWindow>(context);
    case PageTrayIcon:
        return std::make_unique<TPageTrayIcon>(context);
    case PageAlerts:
        return std::make_unique<TPageAlerts>(context);
    case PageMessages:
        return std::make_unique<TPageMessages>(context);
    case PageEmail:
        return std::make_unique<TPageEmail>(context);
    case PageUpdate:
        return std::make_unique<TPageUpdate>(context);
    case PageAdvanced:
        return std::make_unique<TPageAdvanced>(context);
    case PageDiskControl:
        return std::make_unique<TPageDiskControl>(context);
    case PageHotKeys:
        return std::make_unique<TPageHotKeys>(context);
    case PageActions:
        return std::make_unique<TPageActions>(context);
    case PageIntegration:
        return std::make_unique<TPageIntegration>(context);
    // Any row not listed above, including one out of range, still gets a page: a plain
    // TConfigPage. Because of this, the caller never has to handle a missing page.
    default:
        return std::make_unique<TConfigPage>(context);
    }
}

} // namespace kvl
