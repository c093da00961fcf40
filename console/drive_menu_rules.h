#pragma once
// The items of the drive pop-up menu and of the Management menu (the same items in the
// same order) and which of them a host allows, decided from its record when a menu opens;
// the View menu's filter items; and the items of the statistics sub-menu.
#include "core/model/drive_filter.h"
#include "core/model/host_data.h"

#include <QString>
#include <array>
#include <vector>

namespace kvl {

// Positions of the items in both menus.
enum TDriveMenuItem {
    MenuDetails = 0,
    MenuUpdateHostInfo = 1,
    MenuRestoreArchived = 2,
    MenuConfigure = 4,
    MenuStartProject = 5,
    MenuViewProjectLog = 6,
    MenuClearProjectLog = 7,
    MenuSendMessage = 8,
    MenuStatistics = 9,
    MenuShortSelfTest = 11,
    MenuExtendedSelfTest = 12,
    MenuAcoustic = 13,
    MenuClearAlerts = 14,
    MenuTTest = 15,
};
inline constexpr int DriveMenuItemCount = 16;

// Object names of the items by position; separators have none.
inline constexpr const char *kDriveMenuNames[DriveMenuItemCount] = {
    "Properties1", "UpdateHostInformationNow1", "Restorearchivedhost1", nullptr, "Configure1", "StartProject1",
    "ViewProjectLog1", "clearprojectlog1", "sendmessage1", "Statistics1", nullptr, "StartShortSelfTest1",
    "StartExtendedSelfTest1", "AcousticManagement1", "clearalerts1", "TTest1"};

// Object names of the View menu's filter items, by filter index.
inline constexpr const char *kFilterItems[DriveFilterCount] = {
    "DisplayAll1",       "FailurePredicted1",   "HealthRedThreshold1", "HealthYellowThreshold1", "empRedThreshold1",
    "empYellowThreshold1", "WithStatus1",       "Notperfect1",         "Notperfecthot1"};

enum class TDriveMenuKind { Popup = 1, Management = 2 };

// Enabled flags by position (separators stay enabled). The pop-up menu disables most
// commands for a pushed host and wants a version text longer than 2 characters for the
// configuration; the Management menu asks neither.
std::array<bool, DriveMenuItemCount> DriveMenuEnabling(const THostData &host, TDriveMenuKind kind);

// The nine items of the statistics sub-menu: caption and kind (0 to 8).
struct TStatMenuItem {
    QString Caption;
    int Kind;
};
std::vector<TStatMenuItem> StatMenuItems();
inline constexpr int StatMenuTagBase = 4000;

} // namespace kvl
