#include "core/server/poll_list.h"

#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "core/transport/tcp_download.h"
#include "foundation/customization.h"
#include "foundation/data_folder.h"
#include "foundation/fields.h"
#include "foundation/ini_file.h"
#include "foundation/log.h"
#include "foundation/save_file.h"

#include <QFile>
#include <QSaveFile>

namespace kvl {
namespace {

// "hosts.cfg" has one short line per host; a file far beyond this is not one.
constexpr qint64 kMaxPollListBytes = 64 * 1024 * 1024;

const QLatin1String kRemoveSection("Remove");
const QLatin1String kRemoveKey("Hosts");
const QLatin1String kMarkSuffix(",A");

QString RemoveEntry(const QString &hostName, const QString &portText)
{
    return hostName.toUpper() + QLatin1Char('*') + portText;
}

} // namespace

QString TPollEntry::Host() const
{
    return GetField(Name, 1).trimmed();
}

QString TPollEntry::PortText() const
{
    // "pc7" and "pc7," name the agent on its default port, as the older files wrote them.
    const QString port = GetField(Name, 2);
    return port.trimmed().isEmpty() ? QString::number(DefaultAgentPort) : port;
}

int TPollEntry::Port() const
{
    bool ok = false;
    const int port = PortText().trimmed().toInt(&ok);
    return ok ? port : DefaultAgentPort;
}

QString TPollEntry::ValueText() const
{
    if (!Mark)
        return QString();
    return QString::asprintf("%10.8f", Mark->StartSerial) + kMarkSuffix;
}

QStringList TPollList::Names() const
{
    QStringList names;
    names.reserve(Count());
    for (const TPollEntry &entry : m_entries)
        names.append(entry.Name);
    return names;
}

void TPollList::SetNames(const QStringList &lines)
{
    m_entries.clear();
    m_entries.reserve(size_t(lines.size()));
    for (const QString &line : lines) {
        // A blank line names no host; polling it would only fail.
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        Append(eq < 0 ? line : line.left(eq));
    }
}

QString PollListLineProblem(const QString &line)
{
    // Web-service entries name a provider, not a host; the customisation file rules them.
    if (IsWebServiceEntry(line.trimmed()))
        return QString();
    // The in-memory list keeps a run-time mark after "="; a line holding one would lose
    // what follows it.
    if (line.contains(QLatin1Char('=')))
        return QStringLiteral("the line holds \"=\"");
    const QString host = GetField(line, 1).trimmed();
    if (host.isEmpty())
        return QStringLiteral("no host name");
    const QString raw = GetFieldRaw(line, 2).trimmed();
    QString port = QString::number(DefaultAgentPort);
    if (!raw.isEmpty()) {
        port = GetField(line, 2).trimmed();
        // A double quote inside the port (other than one pair around it) would swallow the
        // comma that the start-up conversion adds, and the line would fail its next load.
        const std::optional<int> number = ParsePortText(port);
        if (!number || *number == 0 || (raw != port && raw != QuoteField(port)))
            return QStringLiteral("port \"%1\" is not a number from 1 to 65535").arg(raw);
    }
    const Result<QString> folder = MakeHostFolderName(host, port);
    if (!folder)
        return folder.Error();
    return QString();
}

bool TPollList::LoadFromFile(const QString &path)
{
    m_entries.clear();
    m_kept.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPollListBytes)
        return false;
    QString text = QString::fromUtf8(file.readAll());
    text.remove(QLatin1Char('\r'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    // A line that names no pollable host would only ever fail its download: it is not
    // polled, and said so here, once. The user wrote it, so it stays in the file.
    std::vector<TKeptLine> kept;
    QStringList pollable;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        const QString problem = PollListLineProblem(lines[i]);
        if (problem.isEmpty()) {
            pollable.append(lines[i]);
            continue;
        }
        WriteLog(QStringLiteral("\"%1\" line %2 skipped: %3; it stays in the file as written: %4")
                     .arg(PollListFileName)
                     .arg(i + 1)
                     .arg(problem, lines[i]));
        kept.push_back({int(pollable.size()), lines[i]});
    }
    SetNames(pollable);
    m_kept = std::move(kept);
    return true;
}

Status TPollList::SaveToFile(const QString &path) const
{
    QByteArray bytes;
    auto kept = m_kept.cbegin();
    for (int i = 0; i <= Count(); ++i) {
        // Entries removed since the load move a kept line up, never out of the file.
        for (; kept != m_kept.cend() && (kept->Before <= i || i == Count()); ++kept)
            bytes += kept->Text.toUtf8() + "\r\n";
        if (i < Count())
            bytes += m_entries[size_t(i)].Name.toUtf8() + "\r\n";
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Status::Fail(file.errorString());
    if (file.write(bytes) != bytes.size())
        return Status::Fail(file.errorString());
    return CommitWhole(file);
}

QStringList TPollList::KeptLines() const
{
    QStringList lines;
    for (const TKeptLine &line : m_kept)
        lines.append(line.Text);
    return lines;
}

QString TPollList::DebugText() const
{
    QString text;
    for (const TPollEntry &entry : m_entries)
        text += entry.Name + QLatin1Char('=') + entry.ValueText() + QLatin1String("\r\n");
    return text;
}

QString PollListFilePath()
{
    return ResolveFileNoCase(GetDataFolder(), PollListFileName);
}

QString MakePollListLine(const QString &host, const QString &portText)
{
    return QuoteField(host) + QLatin1Char(',') + portText + QLatin1Char(',');
}

QString TPollRemoveList::FilePath()
{
    return ResolveFileNoCase(GetDataFolder(), PollRemoveFileName);
}

void TPollRemoveList::LoadPollRemoveFile()
{
    IniFile ini(FilePath());
    ini.Load();
    m_text = ini.ReadString(kRemoveSection, kRemoveKey);
}

Status TPollRemoveList::UpdatePollRemoveFile() const
{
    IniFile ini(FilePath());
    ini.Load();
    ini.WriteString(kRemoveSection, kRemoveKey, m_text);
    return ini.Save();
}

void TPollRemoveList::SaveHostToBeRemovedFromPollList(const QString &hostName, int port)
{
    const QString entry = RemoveEntry(hostName, QString::number(port));
    if (FieldIndex(m_text, entry) >= 0)
        return;
    if (m_text.size() > 1)
        m_text += QLatin1Char(',');
    m_text += entry;
    if (const Status saved = UpdatePollRemoveFile(); !saved)
        WriteLog(saved.Error());
}

bool TPollRemoveList::IsHostSetPollRemoved(const QString &hostName, const QString &portText) const
{
    return !m_text.isEmpty() && FieldIndex(m_text, RemoveEntry(hostName, portText)) >= 0;
}

bool RemoveHostsFromPollist(TPollList &list, TPollRemoveList &removeList)
{
    const QString removeText = removeList.Text().toUpper();
    const int count = CountFields(removeText);
    for (int n = 1; n <= count; ++n) {
        const QString field = GetField(removeText, n);
        const qsizetype star = field.indexOf(QLatin1Char('*'));
        const QString host = star < 0 ? field : field.left(star);
        const QString port = star < 0 ? QString() : field.mid(star + 1);
        for (int i = list.Count() - 1; i >= 0; --i) {
            const TPollEntry &entry = list.At(i);
            if (entry.Host().toUpper() == host && entry.PortText().trimmed() == port)
                list.RemoveAt(i);
        }
    }
    removeList.SetText(QString());
    return count > 0;
}

bool ConvertDescriptionFromPollList(TPollList &list)
{
    bool moved = false;
    for (int i = 0; i < list.Count(); ++i) {
        TPollEntry &entry = list.At(i);
        if (CountFields(entry.Name) >= 3) {
            const QString description = GetField(entry.Name, 3);
            if (!description.isEmpty()) {
                const QString host = entry.Host();
                const QString port = entry.PortText().trimmed();
                WriteHostDescription(host, port, description);
                entry.Name = QuoteField(host) + QLatin1Char(',') + port;
                moved = true;
            }
        }
        if (!entry.Name.endsWith(QLatin1Char(',')))
            entry.Name += QLatin1Char(',');
    }
    return moved;
}

void AddCloudEntries(TPollList &list, const TCustomization &customization)
{
    if (!customization.RemoteEnabled)
        return;
    for (int i = list.Count() - 1; i >= 0; --i)
        if (list.At(i).Name.contains(QLatin1String(kWebServicePrefix)))
            list.RemoveAt(i);
    const int count = CountFields(customization.RemoteProvider);
    for (int n = 1; n <= count; ++n)
        list.Append(QLatin1String(kWebServicePrefix) + GetField(customization.RemoteProvider, n));
}

void LoadPollListAtStartup(TPollList &list, TPollRemoveList &removeList, const TCustomization &customization,
                           const QString &path)
{
    list.LoadFromFile(path);
    const auto save = [&list, &path] {
        if (const Status saved = list.SaveToFile(path); !saved)
            WriteLog(saved.Error());
    };
    if (RemoveHostsFromPollist(list, removeList)) {
        if (const Status saved = removeList.UpdatePollRemoveFile(); !saved)
            WriteLog(saved.Error());
        save();
    }
    if (ConvertDescriptionFromPollList(list))
        save();
    AddCloudEntries(list, customization);
}

} // namespace kvl
