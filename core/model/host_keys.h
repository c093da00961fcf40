#pragma once
// Host keys and host folders. A host's key is its upper-cased folder name; both are built
// here only, so that every caller names a host the same way.
#include "foundation/result.h"

#include <QHash>
#include <QString>
#include <optional>

namespace kvl {

// The agent port assumed where a port text is not a number.
constexpr int DefaultAgentPort = 61230;

// A pushed host's name begins with ".GUID-" (any case).
bool IsGUIDHostKey(const QString &text);

// Trimmed, upper-cased name, "_" and the port in decimal; a pushed host's key is its
// trimmed, upper-cased name alone.
QString MakeHostKey(const QString &hostName, int port);

// A port text as a number: blanks around it and leading zeros are ignored, so "061230"
// and " 61230" are both 61230. None when it is not a decimal number from 0 to 65535.
std::optional<int> ParsePortText(const QString &portText);

struct TNameNumber {
    QString Name;
    int Number = 0;
};

// Splits a folder name at its last "_" (the last character itself does not count): the
// name before it and the value of the digits that begin the text after it (0 without
// digits). Without "_": the whole text and 0.
TNameNumber SplitNameNumber(const QString &text);

// The name of a host's sub-folder of HostData: host name, "_" and the port in decimal,
// or a pushed host's name itself. Refused when the host name could leave the folder or
// is not a usable folder name (empty, "/", "\", "..", ":", control characters, a whole
// folder name of more than 255 bytes as the file system stores it), or when the port
// text is not a port.
Result<QString> MakeHostFolderName(const QString &hostName, const QString &portText);

// The folder "HostData" in the data folder, whatever the case of its name on disk.
QString GetHostDataRoot();

// The host's folder inside HostData (without a trailing "/"), found without regard to
// case when it exists. The host name and port are taken as passed (not trimmed).
Result<QString> GetHostDataFolder(const QString &hostName, const QString &portText);

// Host folders found and made, kept so that a host's next report costs one look at the
// disk: the folder still there under the spelling found last is the one a search would
// find first; one gone or renamed is looked for and made again.
class THostFolders {
public:
    // The folder of the host folder name (from MakeHostFolderName) inside HostData, made
    // when missing. False when it cannot be made; `folder` then names the folder tried.
    bool Make(const QString &name, QString &folder);

private:
    // Beyond any fleet: past it, the names of hosts long gone are let go.
    static constexpr qsizetype kMaxKept = 20000;
    QHash<QString, QString> m_folders;
    QString m_dataFolder; // the data folder they lie in
};

// True when the path is (or would be) a direct sub-folder of HostData once links are
// resolved. Host folders are removed or renamed only when this holds.
bool ResolvesInsideHostData(const QString &folder);

// Renames the folder of the old host name and port (names trimmed) to that of the new
// ones. Fails when the old folder is missing, the new one exists already as another
// folder, or either name is refused.
Status RenameHostFolder(const QString &oldHostName, const QString &newHostName,
                        const QString &oldPortText, const QString &newPortText);

} // namespace kvl
