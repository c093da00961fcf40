/*
 * Loads the Remote section of the customisation file into one process-wide TCustomization that
 * Customization() returns. Each load replaces the stored values whole, so a missing or unreadable
 * file resets them to their defaults.
 */
#include "foundation/customization.h"

#include "foundation/data_folder.h"
#include "foundation/text_routines.h"
#include "foundation/ini_file.h"

#include <QFileInfo>

namespace kvl {

namespace {

const QString kSection = QStringLiteral("Remote");

TCustomization &State()
{
    static TCustomization state;
    return state;
}

QString LocateFile(const QString &fileName)
{
    // A name with no slash is looked for in the data folder first, then in the program folder, and
    // the first match in any letter case wins.
    if (!fileName.contains(QLatin1Char('/'))) {
        for (const QString &folder : {GetDataFolder(), GetProgramFolder()}) {
            const QString found = FindFileNoCase(folder, fileName);
            if (!found.isEmpty())
                return found;
        }
        return QString();
    }
    const QFileInfo info(fileName);
    return FindFileNoCase(info.path(), info.fileName());
}

} // namespace

const TCustomization &LoadCustomization(const QString &fileName)
{
    TCustomization values;
    const QString path = LocateFile(fileName);
    if (!path.isEmpty()) {
        IniFile ini(path);
        if (ini.Load()) {
            const int enable = ini.ReadInteger(kSection, QStringLiteral("Enable"), 0);
            values.RemoteServer = ini.ReadString(kSection, QStringLiteral("Server"));
            values.RemoteProvider = StripBrackets(ini.ReadString(kSection, QStringLiteral("Provider")));
            values.RemoteUpdate = ini.ReadInteger(kSection, QStringLiteral("Update"), 0);
            // All four conditions must hold; Enable=1 with Update=0 leaves the remote path off,
            // even though Server and Provider are still read.
            values.RemoteEnabled = enable == 1 && !values.RemoteServer.isEmpty()
                && !values.RemoteProvider.isEmpty() && values.RemoteUpdate != 0;
        }
    }
    State() = values;
    return State();
}

const TCustomization &Customization()
{
    return State();
}

} // namespace kvl
