#pragma once
// "host.ini": the small settings file in each host folder that keeps the user's
// description of the host and whether it is archived. Every routine opens the file,
// does its one read or write and closes it; errors leave the defaults.
#include <QLatin1String>
#include <QString>

namespace kvl {

class THostData;

inline constexpr QLatin1String HostIniFileName("host.ini");

struct THostIni {
    bool Archived = false;
    QString Description;
    QString AgentEventStamp;  // the newest agent drive event raised (THostData)
};

// Reads both keys from the folder of the host name and port. A pushed host asked for
// with port "0" is read from the folder of its record's key.
THostIni ReadHostIni(const QString &hostName, const QString &portText, const THostData *host = nullptr);
// Both keys from the file of a host folder already at hand (no search of HostData).
THostIni ReadHostIniInFolder(const QString &folder);
QString ReadHostDescription(const QString &hostName, const QString &portText);

// Write one key, creating the host folder (of the trimmed name) when it is missing.
// False when the folder is refused or the file could not be written.
bool WriteHostDescription(const QString &hostName, const QString &portText, const QString &description);
bool WriteHostArchived(const QString &hostName, const QString &portText, bool archived);
// The stamp of the newest agent drive event raised, into the file of a host folder at hand.
bool WriteHostAgentEventStamp(const QString &folder, const QString &stamp);

} // namespace kvl
