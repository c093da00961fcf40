#pragma once
// The rules of the configuration editor's pages that do not need a widget: the page list,
// the caption, which controls are enabled by which options, what a click on the disk list
// may change, the hot-key positions, the port and e-mail checks, and the list refills of
// the actions page. The pages only present what these decide.
#include "hostconfig/model/config_host.h"
#include "hostconfig/model/hdd_lists.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace kvl {

// The rows of the page list, in display order.
enum TConfigPageRow {
    PageHardDisks,
    PagePreferences,
    PageStatusWindow,
    PageTrayIcon,
    PageAlerts,
    PageMessages,
    PageEmail,
    PageUpdate,
    PageAdvanced,
    PageDiskControl,
    PageHotKeys,
    PageActions,
    PageIntegration,
    ConfigPageCount
};

// The numbered text of a page-list row.
int ConfigPageTextId(int row);
// A page-list caption: "&" removed, trimmed, one blank in front.
QString PageListCaption(const QString &text);
// "<word> : <host>", then "   [<version>]" when the version is known. The host is named
// as every window names it (HostLabel).
QString HostConfigCaption(const QString &configurationWord, const QString &hostLabel, const QString &agentVersion);

// The detection-frequency steps 0 to 14 and the numbered text that names each.
inline constexpr int FrequencyStepCount = 15;
int FrequencyTextId(int step);

// --- enabling rules ---
struct TMessageEnabling {
    bool CustomMessage = false;  // "Display custom message from text file also"
    bool CustomSelect = false;   // its "Select" button
    bool NetSendFields = false;  // computer field, its "Select" and "Send Test"
    bool MailOptions = false;    // dial-up, close connection, report type
};
TMessageEnabling MessageEnabling(bool displayOnScreen, bool displayCustom, bool netSend, bool sendEmail);

struct TClockEnabling {
    bool StartupAndAt = false;   // "When the application is started", "At"
    bool TimeField = false;
};
TClockEnabling ClockEnabling(bool atomicClock, bool at);

struct TProtectionEnabling {
    bool LogOutBox = false;      // "Log out after"
    bool Minutes = false;        // the minutes field and its label
};
TProtectionEnabling ProtectionEnabling(bool passMain, bool passConf, bool logOut);

// --- status window ---
// A component of the colour preview's pixel row y: the colour darkens by 0.35 a row.
int PreviewComponent(int component, int y);
// The status-window font size the font dialog may set.
int ClampFontSize(int size);

// --- hot keys ---
struct THotKeyBoxes {
    bool Ctrl = false, Alt = false, Shift = false, Win = false;
};
THotKeyBoxes HotKeyBoxes(int modifiers);
// Position in the key list (F1..F10, 0..9, A..Z) of a virtual-key code; -1 for a code the
// list does not hold, which leaves the list as it is.
int HotKeyListPosition(int keyCode);
const QStringList &HotKeyListNames();

// --- remote connections ---
// An agent port typed by the user: taken when it is a number from 1024 to 65535 and differs
// from the old one.
bool TakeAgentPort(const QString &entry, const QString &oldPort, QString &port);

// --- e-mail ---
// The numbered text of the label that names the missing field, checked in order so that the
// last failing check names it; 0 when nothing is missing. Fields are trimmed first.
int VerifyEmailConfiguration(const QString &sender, const QString &recipient, const QString &server,
                             const QString &user, const QString &password);
// A field label made fit for the message: cut at its first ":" and trimmed.
QString EmailFieldName(const QString &label);

// --- disk list ---
enum class TDiskEdit {
    Changed,
    Unchanged,
    RefusedLastChecked,  // "At least one hard disk must be selected."
    RefusedOldWindows,   // "This feature requires Windows 2000, XP or newer ..."
    RefusedNoNumber,     // "Real time performance monitoring is not supported on this disk."
};
// The numbered text of a refusal; 0 for none.
int DiskEditTextId(TDiskEdit edit);
// Column 0: the status-window check; the only checked row stays checked.
TDiskEdit ToggleStatusWindow(std::vector<TDiskRow> &rows, size_t row);
// Column 4: the activity icon; needs Windows 5.0 or later and a disk number.
TDiskEdit ToggleActivityIcon(std::vector<TDiskRow> &rows, size_t row, const QString &windowsVersion);
// Double click: the tray icon. Nothing while only the highest temperature shows; the last
// visible icon stays.
TDiskEdit ToggleTrayIcon(std::vector<TDiskRow> &rows, size_t row, bool onlyHighest);
// "Display total disk activity on a single tray icon": refused before Windows 5.0.
TDiskEdit SetTotalActivity(bool on, const QString &windowsVersion);

// --- actions page lists refilled on every visit ---
// The burning project's drive selector: each optical drive letter upper-cased with ":".
QStringList BurnDriveEntries(const QString &opticalDriveLetters);
struct TSelfTestDisk {
    int DiskNumber = -1;
    QString Caption;     // "#n model (size MB)"
    bool Checked = false;
};
// One row per disk number 0 to 31 that the host holds, checked again when its disk number
// was checked before.
std::vector<TSelfTestDisk> RebuildSelfTestDisks(const TConfigHost &host, const std::vector<TSelfTestDisk> &before);

} // namespace kvl
