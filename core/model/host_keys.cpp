/*
 * Turns a host name and port text into host keys and folder names, refuses names that could leave
 * HostData, and finds, makes and renames host folders without regard to letter case.
 * GetHostDataFolder and RenameHostFolder both build names through MakeHostFolderName. THostFolders
 * caches resolved paths for each data folder. RenameHostFolder checks both ends with
 * ResolvesInsideHostData before renaming.
 */
#include "core/model/host_keys.h"

#include "foundation/data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <limits>

namespace kvl {
namespace {

const QString kGuidPrefix = QStringLiteral(".GUID-");
const QString kHostDataName = QStringLiteral("HostData");
// A folder name is one file-name component: at most this many bytes as the file system
// stores it.
constexpr int kMaxFolderNameBytes = 255;

// An empty result means accepted; otherwise it is the reason MakeHostFolderName fails with. Only
// the emptiness test trims, so blanks around a name stay in it.
QString RefusalOf(const QString &hostName)
{
    if (hostName.trimmed().isEmpty())
        return QStringLiteral("empty host name");
    // Any "..", not only a whole component: "a..b" is refused too.
    if (hostName.contains(QLatin1String("..")))
        return QStringLiteral("host name holds \"..\"");
    for (const QChar c : hostName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            return QStringLiteral("host name holds \"%1\"").arg(c);
        // Other_Control also catches the C1 controls above 0x7F.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
            return QStringLiteral("host name holds a control character");
    }
    return QString();
}

} // namespace

bool IsGUIDHostKey(const QString &text)
{
    return text.startsWith(kGuidPrefix, Qt::CaseInsensitive);
}

QString MakeHostKey(const QString &hostName, int port)
{
    const QString name = hostName.trimmed().toUpper();
    // A pushed host keeps no port: ".guid-x" with port 8 gives ".GUID-X", while "srv " with 61230
    // gives "SRV_61230".
    if (IsGUIDHostKey(name))
        return name;
    return name + QLatin1Char('_') + QString::number(port);
}

std::optional<int> ParsePortText(const QString &portText)
{
    const QString text = portText.trimmed();
    // Eleven or more characters are refused before any digit is added up, so value never nears the
    // qint64 limit; "0000065535" (ten characters) still passes.
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    if (value > 65535)
        return std::nullopt;
    return int(value);
}

TNameNumber SplitNameNumber(const QString &text)
{
    TNameNumber result{text, 0};
    if (text.size() < 2)
        return result;
    // Searching from size-2 ignores a trailing "_": "A_B_" splits at index 1 into "A" and "B_",
    // giving Number 0; "SRV_61230" gives "SRV" and 61230.
    const int split = text.lastIndexOf(QLatin1Char('_'), text.size() - 2);
    if (split < 0)
        return result;
    result.Name = text.left(split);
    qint64 value = 0;
    for (int i = split + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        // A folder name is no place for a port beyond 32 bits; stop growing there.
        value = qMin<qint64>(value * 10 + (c.unicode() - '0'), std::numeric_limits<int>::max());
    }
    result.Number = int(value);
    return result;
}

Result<QString> MakeHostFolderName(const QString &hostName, const QString &portText)
{
    const QString refusal = RefusalOf(hostName);
    if (!refusal.isEmpty())
        return Result<QString>::Fail(refusal);
    QString name = hostName;
    if (!IsGUIDHostKey(hostName)) {
        const std::optional<int> port = ParsePortText(portText);
        if (!port)
            return Result<QString>::Fail(QStringLiteral("not a port: \"%1\"").arg(portText));
        name += QLatin1Char('_') + QString::number(*port);
    }
    // Bytes are counted in the encoding QFile::encodeName produces, so a name can stay under 255
    // characters and still be refused.
    if (QFile::encodeName(name).size() > kMaxFolderNameBytes)
        return Result<QString>::Fail(QStringLiteral("host folder name longer than %1 bytes").arg(kMaxFolderNameBytes));
    return Result<QString>::Ok(name);
}

QString GetHostDataRoot()
{
    return ResolveFileNoCase(GetDataFolder(), kHostDataName);
}

Result<QString> GetHostDataFolder(const QString &hostName, const QString &portText)
{
    Result<QString> name = MakeHostFolderName(hostName, portText);
    if (!name)
        return name;
    return Result<QString>::Ok(ResolveFileNoCase(GetHostDataRoot(), name.Value()));
}

bool THostFolders::Make(const QString &name, QString &folder)
{
    const QString dataFolder = GetDataFolder();
    // A different data folder makes every cached path stale, so the cache starts over.
    if (dataFolder != m_dataFolder) {
        m_folders.clear();
        m_dataFolder = dataFolder;
    }
    folder = m_folders.value(name);
    // A cached path is used only while it is still a directory; otherwise it is resolved and made
    // again.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return true;
    folder = ResolveFileNoCase(GetHostDataRoot(), name);
    if (!MakeFolderPath(folder)) {
        m_folders.remove(name);
        return false;
    }
    // At the cap the whole cache is dropped instead of single entries; a host that reports again
    // is resolved anew.
    if (m_folders.size() >= kMaxKept)
        m_folders.clear();
    m_folders.insert(name, folder);
    return true;
}

bool ResolvesInsideHostData(const QString &folder)
{
    const QString root = QFileInfo(GetHostDataRoot()).canonicalFilePath();
    // A root that cannot be resolved refuses every path.
    if (root.isEmpty())
        return false;
    const QFileInfo info(folder);
    // An existing path counts only when, once resolved, its parent is the root; the root itself
    // does not count.
    if (info.exists()) {
        const QString resolved = info.canonicalFilePath();
        return QFileInfo(resolved).path() == root && resolved != root;
    }
    // A path not yet on disk is judged by its parent, and a last part of "." or ".." would name a
    // different folder, so it is refused.
    const QString name = info.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return QFileInfo(info.path()).canonicalFilePath() == root;
}

Status RenameHostFolder(const QString &oldHostName, const QString &newHostName,
                        const QString &oldPortText, const QString &newPortText)
{
    const Result<QString> oldFolder = GetHostDataFolder(oldHostName.trimmed(), oldPortText);
    if (!oldFolder)
        return Status::Fail(oldFolder.Error());
    const Result<QString> newName = MakeHostFolderName(newHostName.trimmed(), newPortText);
    if (!newName)
        return Status::Fail(newName.Error());
    const QFileInfo oldInfo(oldFolder.Value());
    if (!oldInfo.isDir())
        return Status::Fail(QStringLiteral("no host folder %1").arg(oldFolder.Value()));
    if (!ResolvesInsideHostData(oldFolder.Value()))
        return Status::Fail(QStringLiteral("%1 is not inside the host data folder").arg(oldFolder.Value()));

    const QString root = GetHostDataRoot();
    const QString target = QDir(root).filePath(newName.Value());
    const QString existing = FindFileNoCase(root, newName.Value());
    if (!existing.isEmpty()) {
        // The same folder under another letter case is only a change of case.
        if (QFileInfo(existing).canonicalFilePath() != oldInfo.canonicalFilePath())
            return Status::Fail(QStringLiteral("host folder %1 exists already").arg(existing));
        // The exact same spelling needs no rename; a different case of the same folder goes on to
        // the rename.
        if (oldInfo.fileName() == newName.Value())
            return Status::Ok();
    }
    // The target is checked as well, so nothing is renamed to a place outside HostData;
    // ForgetFolderListing runs whatever the outcome.
    const bool renamed = ResolvesInsideHostData(target) && QDir().rename(oldFolder.Value(), target);
    ForgetFolderListing(root);
    if (!renamed)
        return Status::Fail(QStringLiteral("could not rename %1 to %2").arg(oldFolder.Value(), target));
    return Status::Ok();
}

} // namespace kvl
