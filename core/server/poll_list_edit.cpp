/*
 * Applies the host list dialog's result and the removal of single hosts to the poll list, the host
 * records and the host folders. ApplyHostListEdit runs between BeginHostListEdit, which pauses
 * monitoring, and EndHostListEdit, which resumes it with a sweep. It renames changed hosts first,
 * then archives and removes the listed hosts, rebuilds and saves "hosts.cfg" from the rows, and
 * finally reloads descriptions and archive flags and polls hosts that have no record yet.
 * RemoveHost treats a host with a GUID key as pushed and any other host as polled. Every change to
 * records is made under model.HostDataLock.
 */
#include "core/server/poll_list_edit.h"

#include "core/model/containers.h"
#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "core/model/report_files.h"
#include "core/server/poll_schedule.h"
#include "core/server/settings.h"
#include "core/transport/tcp_download.h"
#include "foundation/fields.h"
#include "foundation/lang_text.h"
#include "foundation/text_routines.h"

#include <QDir>
#include <QHash>
#include <QMutexLocker>
#include <algorithm>

namespace kvl {
namespace {

constexpr int kTextSaveFailed = 100603;
constexpr int kTextRemoveIntro = 200261;
constexpr int kTextRemoveFolder = 200262;
constexpr int kTextRemoveWarning = 200263;
constexpr int kTextRemoveTitle = 200264;

const QLatin1String kGUIDsKey("GUIDs");
const QLatin1String kParagraph("\r\n\r\n");

QString PortOrDefault(const QString &portText)
{
    const QString port = portText.trimmed();
    // A blank or whitespace-only port becomes the default agent port, so a row with an empty port
    // and one that names the default port compare equal.
    return port.isEmpty() ? QString::number(DefaultAgentPort) : port;
}

// A poll-list line's host and port as the dialog's rows name them.
QString RowKey(const QString &host, const QString &portText)
{
    // The host is compared case-sensitively here, so a row whose host differs from the file's line
    // only in case does not find that line.
    return host.trimmed() + QLatin1Char('\n') + PortOrDefault(portText);
}

// A "HOST*port" entry of the dialog's lists.
std::pair<QString, QString> SplitHostEntry(const QString &entry)
{
    const qsizetype star = entry.indexOf(QLatin1Char('*'));
    // "PC1*61230" gives ("PC1", "61230"); an entry without "*" gives the whole text as the host
    // and an empty port, which the callers read as the default port.
    return star < 0 ? std::pair(entry, QString()) : std::pair(entry.left(star), entry.mid(star + 1));
}

// A host folder goes only when it lies inside HostData, whatever the name says.
void DeleteHostFolder(const QString &hostName, const QString &portText)
{
    const Result<QString> folder = GetHostDataFolder(hostName, portText);
    if (folder && ResolvesInsideHostData(folder.Value()) && QDir(folder.Value()).exists())
        DeleteFolderTree(folder.Value());
}

// A pushed host's folder is named by its key, a polled host's by its name and port.
QString HostFolderOf(const THostData &host)
{
    // A GUID-keyed host's folder is looked up with the key and port "0"; a failed lookup gives an
    // empty path, which callers check before using.
    const Result<QString> folder = IsGUIDHostKey(host.HostKey)
        ? GetHostDataFolder(host.HostKey, QStringLiteral("0"))
        : GetHostDataFolder(host.HostName, QString::number(host.Port));
    return folder.ValueOr(QString());
}

void RenameChangedHost(TDataModel &model, const THostListRow &row)
{
    const QString oldPort = PortOrDefault(row.FormerPortText);
    const QString newPort = PortOrDefault(row.PortText);
    // The host is compared exactly, so a change of case alone still renames the folder and the
    // record.
    if (row.FormerHost.trimmed().compare(row.Host.trimmed(), Qt::CaseSensitive) == 0 && oldPort == newPort)
        return;
    // The folder is renamed before the lock is taken; only the first record found under the former
    // name and port gets the new name, port and key.
    RenameHostFolder(row.FormerHost, row.Host, oldPort, newPort);
    const int port = ParsePortText(newPort).value_or(DefaultAgentPort);
    QMutexLocker lock(&model.HostDataLock);
    const QList<PHostData> hosts =
        model.HostList.AllWithNameAndPort(row.FormerHost, ParsePortText(oldPort).value_or(DefaultAgentPort));
    if (hosts.isEmpty())
        return;
    PHostData host = hosts.first();
    const QString oldKey = host->HostKey;
    host->HostName = ProperCase(row.Host.trimmed(), false);
    host->Port = port;
    host->HostKey = MakeHostKey(host->HostName, port);
    // Reindex and RenameKey move the host list index and the drive records onto the new key;
    // without them lookups by the new name would fail.
    model.HostList.Reindex(host);
    model.DriveList.RenameKey(oldKey, host->HostKey);
}

} // namespace

bool BeginHostListEdit(TPollSchedule &schedule)
{
    // A stop and a start would make the sweep after the dialog a start's, which announces
    // no host online: a host added in the dialog would never be logged as online.
    const bool running = schedule.TimerActive() && schedule.State() == TMonitoringState::Running;
    if (running)
        schedule.ToolButtonPauseClick();
    // The caller hands this value to EndHostListEdit, so only a run that this call paused is
    // resumed.
    return running;
}

Status ApplyHostListEdit(TPollSchedule &schedule, TDataModel &model, const THostListEdit &edit,
                         const TCustomization &customization)
{
    // Renames come first so that the folders already carry their new names when descriptions and
    // archive flags are written further down.
    for (const THostListRow &row : edit.Rows)
        if (!row.IsNew())
            RenameChangedHost(model, row);

    for (const QString &entry : edit.ArchivedHosts) {
        const auto [host, port] = SplitHostEntry(entry);
        WriteHostArchived(host, port, true);
        QMutexLocker lock(&model.HostDataLock);
        for (PHostData record : model.HostList.AllWithNameAndPort(host, ParsePortText(port).value_or(DefaultAgentPort)))
            record->Archived = true;
    }
    for (const QString &entry : edit.RemovedHosts) {
        const auto [host, port] = SplitHostEntry(entry);
        {
            QMutexLocker lock(&model.HostDataLock);
            RemoveHostRecords(model, host, port, QString());
        }
        // The folder is deleted outside the lock; only the record removal needs HostDataLock.
        DeleteHostFolder(host, port);
    }

    // A row the user left as it was keeps its line as the file holds it; the others take
    // the current form.
    TPollList &pollList = schedule.PollList();
    // These pointers point into the poll list's entries, which stay in place until SetEntries;
    // each one is copied before that call.
    QHash<QString, const TPollEntry *> loaded;
    std::vector<TPollEntry> webService;
    for (int i = 0; i < pollList.Count(); ++i) {
        const TPollEntry &entry = pollList.At(i);
        // The dialog shows no row for these (Fill leaves them out); the customisation
        // decides them.
        if (entry.Name.startsWith(QLatin1String(kWebServicePrefix), Qt::CaseInsensitive))
            webService.push_back(entry);
        else if (entry.IsAsRead())
            loaded.insert(RowKey(entry.Host(), entry.PortText()), &entry);
    }
    std::vector<std::pair<QString, TPollEntry>> lines;
    for (const THostListRow &row : edit.Rows) {
        const QString host = row.Host.trimmed();
        const QString port = PortOrDefault(row.PortText);
        TPollEntry entry;
        entry.Name = MakePollListLine(host, port);
        if (!row.IsNew() && row.FormerHost.trimmed() == host && PortOrDefault(row.FormerPortText) == port)
            if (const TPollEntry *same = loaded.value(RowKey(host, port)))
                entry = *same;
        // The sort key is the line in its current form, so a kept line sorts by its host and port
        // even when its stored text has an older form.
        lines.emplace_back(MakePollListLine(host, port), std::move(entry));
        WriteHostDescription(host, port, row.Description);
        WriteHostArchived(host, port, false);
        if (row.IsNew() && !model.HostList.FindHost(host, ParsePortText(port).value_or(DefaultAgentPort))) {
            const Result<QString> folder = GetHostDataFolder(host, port);
            if (folder)
                InitEmptyHostData(model, folder.Value() + QStringLiteral("/*"));
        }
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto &a, const auto &b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    // Duplicates are matched case-insensitively and stable_sort keeps dialog order, so for rows
    // "pc1" and "PC1" on the same port the earlier row wins.
    lines.erase(std::unique(lines.begin(), lines.end(),
                            [](const auto &a, const auto &b) { return a.first.compare(b.first, Qt::CaseInsensitive) == 0; }),
                lines.end());
    std::vector<TPollEntry> entries;
    entries.reserve(lines.size() + webService.size());
    for (auto &line : lines)
        entries.push_back(std::move(line.second));
    // Web-service entries go last; InitPollList then drops every "CLOUD:" line and adds one line
    // per provider id from the customisation.
    for (TPollEntry &entry : webService)
        entries.push_back(std::move(entry));
    pollList.SetEntries(std::move(entries));
    const QString path = PollListFilePath();
    // A failed save is only reported at the end, so the remaining steps still run.
    const Status saved = pollList.SaveToFile(path);

    schedule.InitPollList(customization);
    {
        QMutexLocker lock(&model.HostDataLock);
        // The host.ini values written above are read back into every record, archived hosts
        // included.
        for (PHostData host : model.HostList) {
            const THostIni ini = ReadHostIni(host->HostName, QString::number(host->Port), host);
            host->Description = ini.Description;
            host->Archived = ini.Archived;
        }
        RebuildDriveIndexList(model);
    }
    // The indices are those of the rebuilt list; each host without a record is polled at once with
    // start flag 0.
    for (int i = 0; i < pollList.Count(); ++i)
        if (!model.HostList.FindHost(pollList.At(i).Host(), pollList.At(i).Port()))
            schedule.PollSingleHost(i, 0);

    if (!saved)
        return Status::Fail(LangText(kTextSaveFailed) + QLatin1Char(' ') + path);
    return Status::Ok();
}

void EndHostListEdit(TPollSchedule &schedule, bool wasRunning)
{
    if (wasRunning)
        schedule.ResumeWithSweep();
}

QString RemoveHostQuestion(const THostData &host)
{
    // Description "Office" and host "PC1" give the label "Office - PC1"; the parts of the question
    // are separated by blank lines.
    const QString label = host.Description.isEmpty() ? host.HostName
                                                     : host.Description + QStringLiteral(" - ") + host.HostName;
    return LangText(kTextRemoveIntro) + kParagraph + label + kParagraph + LangText(kTextRemoveFolder) + kParagraph
        + HostFolderOf(host) + kParagraph + LangText(kTextRemoveWarning);
}

QString RemoveHostTitle()
{
    return LangText(kTextRemoveTitle);
}

void RemoveHost(TPollSchedule &schedule, TDataModel &model, TServerSettings &settings, THostData *host)
{
    if (!host)
        return;
    // A GUID-keyed host is not taken from the poll list: it is archived, its key joins the
    // pushed-host filter, and only its history and text files are deleted, not the folder.
    if (IsGUIDHostKey(host->HostKey)) {
        const QString key = host->HostKey;
        {
            QMutexLocker lock(&model.HostDataLock);
            host->Archived = true;
        }
        WriteHostArchived(key, QStringLiteral("0"), true);
        // The key is appended, after a comma unless the list is empty, only when FindField returns
        // 0; the settings file then stores the whole list.
        if (FindField(settings.GUIDs, key, false) == 0) {
            if (!settings.GUIDs.isEmpty())
                settings.GUIDs += QLatin1Char(',');
            settings.GUIDs += key;
            const QString guids = settings.GUIDs;
            UpdateSettingsFile(SettingsFilePath(),
                               [&](IniFile &ini) { ini.WriteString(SectionFilterGUID, kGUIDsKey, guids); });
        }
        const QString folder = HostFolderOf(*host);
        if (!folder.isEmpty() && ResolvesInsideHostData(folder)) {
            DeleteMatchingFiles(folder, QString::fromLatin1(kHistoryMask));
            DeleteMatchingFiles(folder, QStringLiteral("*.txt"));
        }
    } else {
        const QString name = host->HostName;
        const QString port = QString::number(host->Port);
        // The line stays in "hosts.cfg" until the next start, and PollSingleHost skips the host
        // meanwhile because it is on the removal list.
        schedule.RemoveList().SaveHostToBeRemovedFromPollList(name, host->Port);
        {
            QMutexLocker lock(&model.HostDataLock);
            RemoveHostRecords(model, name, port, QString());
        }
        DeleteHostFolder(name, port);
    }
    // Both branches change what the drive list shows, so the index is rebuilt under the lock in
    // either case.
    QMutexLocker lock(&model.HostDataLock);
    RebuildDriveIndexList(model);
}

} // namespace kvl
