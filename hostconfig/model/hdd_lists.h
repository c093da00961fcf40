#pragma once
// The per-disk lists of section HDD: whether each disk shows in the agent's status
// window, its tray icon and its activity icon. The agent names disks by number in
// Sensors and by identity in the icon lists; entries of disks this host does not list
// are kept as they are.
#include "hostconfig/model/config_host.h"

#include <QString>
#include <vector>

namespace kvl {

class IniFile;

struct TDiskRow {
    int DiskNumber = -1;
    QString Name;               // model + " (" + size + " MB)"
    int Temperature = -1;
    QString Identity;           // DriveIdentifier
    bool StatusWindow = false;  // the row's check mark
    bool TrayIcon = false;
    bool ActivityIcon = false;
    bool ActivitySupported = false; // the host's Windows offers activity icons
    // "Supported" in the temperature column.
    bool TemperatureKnown() const { return Temperature >= 1 && Temperature <= 99; }
};

// One row per drive of the host, in record order, nothing marked yet.
std::vector<TDiskRow> MakeDiskRows(const TConfigHost &host);
// "Y0ICOND,Y1ICOND,...": entry n of the 32 is "Y", n and "ICOND".
QString DefaultSensorList();
void LoadDiskLists(const IniFile &ini, const QString &windowsVersion, std::vector<TDiskRow> &rows);
void SaveDiskLists(IniFile &ini, const std::vector<TDiskRow> &rows);

// Removes the first occurrence of the entry (without regard to case), the character after
// it, and a comma after that; false when the entry is not in the list.
bool RemoveListEntry(QString &list, const QString &entry);

} // namespace kvl
