/*
 * Decides, from a host's record, which items of the drive pop-up and Management menus are enabled,
 * and builds the captions of the statistics sub-menu. DriveMenuEnabling starts with every position
 * on and switches items off by the host's key and its installed version text. StatMenuItems pairs
 * each caption with its kind, 0 to 8.
 */
#include "console/drive_menu_rules.h"

#include "core/model/host_keys.h"
#include "foundation/lang_text.h"

namespace kvl {

namespace {

// Agents of the simple edition report this in their version text and take no
// configuration.
const QString kSimpleEdition = QStringLiteral("SC ");

} // namespace

std::array<bool, DriveMenuItemCount> DriveMenuEnabling(const THostData &host, TDriveMenuKind kind)
{
    std::array<bool, DriveMenuItemCount> enabled;
    // Positions that no rule below touches, such as MenuDetails for a non-empty version or
    // MenuTTest, keep this starting value.
    enabled.fill(true);
    const QString &version = host.InstalledVersion;
    enabled[MenuRestoreArchived] = host.Archived;
    // For a pushed host in the pop-up, every position from MenuConfigure up to but not including
    // MenuTTest is off except Statistics, and the version rules below are skipped.
    if (kind == TDriveMenuKind::Popup && IsGUIDHostKey(host.HostKey)) {
        enabled[MenuUpdateHostInfo] = false;
        for (int item = MenuConfigure; item < MenuTTest; ++item)
            enabled[size_t(item)] = item == MenuStatistics;
        return enabled;
    }
    // Example: a version "SC 1.0" is always off; a version "ab" is off in the pop-up (size 2) but
    // on in the Management menu.
    enabled[MenuConfigure] = !version.contains(kSimpleEdition)
        && (kind == TDriveMenuKind::Management || version.size() > 2);
    enabled[MenuSendMessage] = enabled[MenuConfigure];
    const bool projects = version.contains(QLatin1String(kProjectEditionTag));
    for (const int item : {MenuStartProject, MenuViewProjectLog, MenuClearProjectLog})
        enabled[size_t(item)] = projects;
    for (const int item : {MenuDetails, MenuStatistics, MenuShortSelfTest, MenuExtendedSelfTest, MenuAcoustic,
                           MenuClearAlerts})
        enabled[size_t(item)] = !version.isEmpty();
    return enabled;
}

std::vector<TStatMenuItem> StatMenuItems()
{
    const QString disk = LangText(292) + QStringLiteral(" : ");
    const QString volume = LangText(80) + QStringLiteral(" : ");
    return {
        {disk + LangTextPlain(115), 0}, {disk + LangTextPlain(109), 1}, {disk + LangTextPlain(259), 2},
        {disk + LangTextPlain(260), 3}, {disk + LangTextPlain(46), 4},  {volume + LangTextPlain(82), 5},
        {LangText(612), 6},             {LangText(200212), 7},         {LangTextPlain(200213), 8},
    };
}

} // namespace kvl
