// The keys of the agent configuration file that are read and written through the plain
// value forms, in the order the editor reads them.
#include "hostconfig/model/agent_config.h"

namespace kvl {

namespace {

using F = TValueForm;

// Appends the 28 Switch keys behind the alert matrix boxes, each defaulting to "No": seven
// conditions for the Email column, then the same seven for each of Shutdown, Sound and Panic. The
// Email names for the first three conditions carry a "send" suffix (Alertsend, Overtempsend,
// Criticalvaluesend), while LowCond, YelCond, YelTemp and LowSpace are named as in the other
// sections. These are the same keys that AlertMatrixRows puts behind the message column.
void AddAlertMatrix(std::vector<TConfigKey> &keys)
{
    // The alert matrix: the e-mail column has its own key names.
    for (const char *key : {"Alertsend", "Overtempsend", "Criticalvaluesend", "LowCond", "YelCond", "YelTemp", "LowSpace"})
        keys.push_back({"Email", key, F::Switch, "No"});
    // The sections are taken in the order Shutdown, Sound, Panic, so each section's seven keys sit
    // together in the list after the Email block.
    for (const char *section : {"Shutdown", "Sound", "Panic"})
        for (const char *key : {"Alert", "Overtemp", "Criticalvalue", "LowCond", "YelCond", "YelTemp", "LowSpace"})
            keys.push_back({section, key, F::Switch, "No"});
}

// The matrix keys come first and the remaining keys follow in the order of the initializer below,
// so anything that walks the list reads the matrix before everything else.
std::vector<TConfigKey> MakeKeys()
{
    std::vector<TConfigKey> keys;
    AddAlertMatrix(keys);
    // Each entry gives section, key, form and the text assumed when the key is absent. The
    // defaults are read through the entry's form: a Switch default is off when it holds an N once
    // upper-cased, so "N" and "No" both read as off and "Yes" as on. Choice entries add the list
    // size, so KVL Unit with 2 entries reads 0 or 1 and anything else as -1, and Fahrenheit()
    // tests for 1. TransferUnit, DiskSizeUnit, PartSizeUnit, Email ReportType and Adv Condition
    // take 0 to 2. The TrayIcon Back and Front keys are named after the band prefixes Above, Betw
    // and Below that TrayBandKeyPrefix returns.
    const std::vector<TConfigKey> rest = {
        {"Email", "Daily", F::Switch, "No"},
        {"KVL", "Splash", F::Switch, ""},
        {"Adv", "DisableUSBSCSI", F::Switch, "N"},
        {"Email", "DisableBubble", F::Switch, "N"},
        {"Sound", "Repeat", F::Switch, "No"},
        {"Sound", "PCSpeaker", F::Switch, "No"},
        {"KVL", "Display", F::Switch, "No"},
        {"KVL", "Load", F::Switch, "Yes"},
        {"KVL", "Tray", F::Switch, "Yes"},
        {"KVL", "Unit", F::Choice, "0", 2},
        {"KVL", "TransferUnit", F::Choice, "0", 3},
        {"KVL", "DiskSizeUnit", F::Choice, "1", 3},
        {"KVL", "PartSizeUnit", F::Choice, "1", 3},
        {"KVL", "Transparency", F::Number, "30"},
        {"KVL", "StatusBgTransp", F::Switch, "No"},
        {"KVL", "DrawToDesktop", F::Switch, "No"},
        {"KVL", "StatusWinTransp", F::Switch, "No"},
        {"KVL", "DesktopX", F::Number, "650"},
        {"KVL", "DesktopY", F::Number, "500"},
        {"KVL", "UpdFreq", F::Number, "6"},
        {"KVL", "EnableNotRespondWarning", F::Switch, "No"},
        {"HDD", "OnlyMax", F::Switch, "No"},
        {"HDD", "PerfTotal", F::Switch, "No"},
        {"Layout", "ColorSelected", F::Switch, "Yes"},
        {"Layout", "Align", F::Switch, "Yes"},
        {"Layout", "BGImage", F::Text, ""},
        {"Layout", "BGSelected", F::Switch, "No"},
        // The account fields are read only when the file has an Email section.
        {"Email", "SenderName", F::Text, ""},
        {"Email", "Sender", F::Text, ""},
        {"Email", "Recipient", F::Text, ""},
        {"Email", "CC", F::Text, ""},
        {"Email", "BCC", F::Text, ""},
        {"Email", "Server", F::Text, ""},
        {"Email", "User", F::Text, ""},
        {"Email", "Port", F::Text, "25"},
        {"Email", "Password", F::Scrambled, ""},
        {"Email", "DailyTime", F::Text, "12:00"},
        {"TrayIcon", "AboveCond", F::Integer, "50"},
        {"Email", "CondThreshold", F::Number, "25"},
        {"Email", "NETSEND", F::Switch, "No"},
        {"Email", "NETSENDTo", F::Text, ""},
        {"Email", "Display", F::Switch, "No"},
        {"Email", "Enabled", F::Switch, "Yes"},
        {"Email", "DialBeforeSend", F::Switch, "No"},
        {"Email", "CloseAfterSend", F::Switch, "No"},
        {"Email", "DisplayCustom", F::Switch, "No"},
        {"Email", "CustomFile", F::Text, "Korvanel_message.txt"},
        {"Email", "ReportType", F::Choice, "0", 3},
        {"Update", "Periodic", F::Switch, "No"},
        {"Adv", "DisableScandisk", F::Switch, "No"},
        {"Adv", "WaitBeforeScandisk", F::Text, "10"},
        {"Adv", "AtomicClock", F::Switch, "No"},
        {"Adv", "AtomicClockStartup", F::Switch, "No"},
        {"Adv", "AtomicClockSched", F::Switch, "No"},
        {"Adv", "AtomicClockTime", F::Text, "12:00"},
        {"Adv", "Condition", F::Choice, "1", 3},
        {"Adv", "EnableXML", F::Switch, "No"},
        {"Adv", "NetworkDrive", F::Switch, "No"},
        {"Adv", "NetworkDriveIcon", F::Switch, "Yes"},
        {"Adv", "RemovableDrive", F::Switch, "No"},
        {"Adv", "RemovableDriveIcon", F::Switch, "Yes"},
        {"Adv", "ExcludeDetect", F::Text, ""},
        {"Adv", "ExcludeIcon", F::Text, ""},
        {"Adv", "IconSet", F::Integer, "-1"},
        {"HotKey", "Enable", F::Switch, "Yes"},
        {"KVL", "DriveIconModify", F::Switch, "Yes"},
        {"TrayIcon", "UseClassic", F::Flag, "0"},
        {"TrayIcon", "AboveBack", F::Integer, "-1"},
        {"TrayIcon", "AboveFront", F::Integer, "0"},
        {"TrayIcon", "BetwBack", F::Integer, "8454143"},
        {"TrayIcon", "BetwFront", F::Integer, "0"},
        {"TrayIcon", "BelowBack", F::Integer, "8454016"},
        {"TrayIcon", "BelowFront", F::Integer, "0"},
        {"TrayIcon", "FlashIconAbove", F::Flag, "0"},
        {"TrayIcon", "FlashIconBetw", F::Flag, "0"},
        {"TrayIcon", "FlashIconBelow", F::Flag, "1"},
        {"TrayIcon", "DisplayTemp", F::Flag, "1"},
        {"Protection", "PassMain", F::Flag, "0"},
        {"Protection", "PassConf", F::Flag, "0"},
        {"Protection", "AutoLogOut", F::Flag, "0"},
        {"Protection", "LogOutTime", F::Integer, "5"},
        {"Protection", "Password", F::Scrambled, ""},
        {"Protection", "Password2", F::Scrambled, ""},
        {"Remote", "Web", F::Flag, "0"},
        {"Remote", "WebPassword", F::Flag, "0"},
        {"Remote", "WebPort", F::Text, "61220"},
        {"Remote", "Ctrl", F::Flag, "0"},
        {"Remote", "CtrlPort", F::Text, "61230"},
        {"DDNS", "DynDNS", F::Flag, "0"},
        {"DDNS", "DynDNSUser", F::Text, ""},
        {"DDNS", "DynDNSPass", F::Text, ""},
        {"DDNS", "DynDNSHost", F::Text, ""},
        {"DDNS", "NoIP", F::Flag, "0"},
        {"DDNS", "NoIPUser", F::Text, ""},
        {"DDNS", "NoIPPass", F::Text, ""},
        {"DDNS", "NoIPHost", F::Text, ""},
        {"DDNS", "Custom", F::Flag, "0"},
        {"DDNS", "CustomURL", F::Text, ""},
    };
    // The rest is appended after the matrix keys, so it keeps its initializer order.
    keys.insert(keys.end(), rest.begin(), rest.end());
    return keys;
}

} // namespace

const std::vector<TConfigKey> &AgentConfigKeys()
{
    // A function-local static is built on the first call only, and C++ makes that first
    // initialization thread-safe. Every later call returns the same vector, so references into it
    // stay valid for the rest of the program.
    static const std::vector<TConfigKey> keys = MakeKeys();
    return keys;
}

} // namespace kvl
