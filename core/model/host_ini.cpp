#include "core/model/host_ini.h"

#include "core/model/host_data.h"
#include "core/model/host_keys.h"
#include "foundation/data_folder.h"
#include "foundation/ini_file.h"
#include "foundation/log.h"

#include <QDir>

namespace kvl {
namespace {

const QString kGeneral = QStringLiteral("General");
const QString kDescription = QStringLiteral("Description");
const QString kArchived = QStringLiteral("Archived");
const QString kAgentEventStamp = QStringLiteral("AgentEventStamp");

IniFile OpenHostIni(const QString &folder)
{
    IniFile ini(ResolveFileNoCase(folder, HostIniFileName));
    ini.SetLineEnding(IniFile::LineEnding::LF);
    ini.Load();
    return ini;
}

bool WriteHostIniValueInFolder(const QString &folder, const QString &key, const QString &value)
{
    IniFile ini = OpenHostIni(folder);
    ini.WriteString(kGeneral, key, value);
    // Callers go on with the value in memory; the log keeps the reason the file lags behind.
    if (!ini.Save()) {
        WriteLog(QStringLiteral("Cannot write ") + ini.Path());
        return false;
    }
    return true;
}

// Loads the file of an existing or new host folder for one change.
bool WriteHostIniValue(const QString &hostName, const QString &portText, const QString &key, const QString &value)
{
    const Result<QString> folder = GetHostDataFolder(hostName.trimmed(), portText);
    if (!folder || !QDir().mkpath(folder.Value()))
        return false;
    return WriteHostIniValueInFolder(folder.Value(), key, value);
}

} // namespace

THostIni ReadHostIni(const QString &hostName, const QString &portText, const THostData *host)
{
    Result<QString> folder = (portText == QLatin1String("0") && host && IsGUIDHostKey(host->HostKey))
                                 ? GetHostDataFolder(host->HostKey, portText)
                                 : GetHostDataFolder(hostName, portText);
    return folder ? ReadHostIniInFolder(folder.Value()) : THostIni();
}

THostIni ReadHostIniInFolder(const QString &folder)
{
    THostIni values;
    const IniFile ini = OpenHostIni(folder);
    values.Description = ini.ReadString(kGeneral, kDescription);
    values.Archived = ini.ReadBool(kGeneral, kArchived, false);
    values.AgentEventStamp = ini.ReadString(kGeneral, kAgentEventStamp);
    return values;
}

QString ReadHostDescription(const QString &hostName, const QString &portText)
{
    return ReadHostIni(hostName, portText).Description;
}

bool WriteHostDescription(const QString &hostName, const QString &portText, const QString &description)
{
    // A line break in the text would start a line of its own in the file, and with it
    // any key the text names.
    QString flat = description;
    for (QChar &c : flat)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return WriteHostIniValue(hostName, portText, kDescription, flat);
}

bool WriteHostArchived(const QString &hostName, const QString &portText, bool archived)
{
    return WriteHostIniValue(hostName, portText, kArchived, archived ? QStringLiteral("1") : QStringLiteral("0"));
}

bool WriteHostAgentEventStamp(const QString &folder, const QString &stamp)
{
    return WriteHostIniValueInFolder(folder, kAgentEventStamp, stamp);
}

} // namespace kvl
