#pragma once
// Start at logon: an XDG autostart entry in the user's autostart folder
// (~/.config/autostart/korvanel-server.desktop). Whether it is installed is always read
// from the entry itself; nothing is generated or run to find out.
#include "foundation/result.h"

#include <QString>
#include <QStringList>

namespace kvl {

inline constexpr char kAutostartEntryName[] = "korvanel-server.desktop";
// The entry's name and comment, and the switch that tells the program it was started at logon.
inline constexpr char kAutostartTaskName[] = "Korvanel Server";
inline constexpr char kAutostartDescription[] = "Automatically start Korvanel Server when the user logs on.";
inline constexpr char kAutorunSwitch[] = "/AUTORUN";

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart without it; the folder set with
// SetAutostartFolder while one is set.
QString AutostartFolder();
// Points every default TAutostart at another folder (tests); empty returns to the default.
void SetAutostartFolder(const QString &folder);

// The desktop entry's Exec value that starts `program` with the given arguments, quoted
// and escaped so that any path survives; and its reading back (empty when it does not parse).
QString BuildDesktopExec(const QStringList &arguments);
QStringList ParseDesktopExec(const QString &exec);

class TAutostart {
public:
    // Empty texts mean AutostartFolder(), the running program's path and the data folder
    // in use (GetDataFolder): the entry starts the program on the folder it runs on now.
    explicit TAutostart(QString folder = QString(), QString programPath = QString(), QString dataFolder = QString());

    QString EntryPath() const;

    // Installs the entry unless an entry that starts this program at logon is in place.
    Status EnableAutorun();
    // Removes the entry; no entry counts as done.
    Status DisableAutorun();

    // True when the entry exists, is switched on and starts this program with the switch
    // on this data folder.
    bool SchedulerIsInstalled() const;
    // Writes the entry whole (create or replace); a failure is logged and returned.
    Status SchedulerInstall();
    // Deletes the entry; a failure is logged and returned.
    Status SchedulerRemove();

private:
    QString m_folder;
    QString m_programPath;
    QString m_dataFolder; // without the trailing "/"
};

// The same on the user's own autostart folder and the running program.
Status EnableAutorun();
Status DisableAutorun();
bool SchedulerIsInstalled();

} // namespace kvl
