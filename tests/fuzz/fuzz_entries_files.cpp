// Files that reach the server from users and agents: the customisation file, the mail
// queue, a host folder's host.ini and event log, the agent's configuration and actions
// files, and a host list to import. Each is read where the program reads it; what the
// program writes back must read back the same.
#include "fuzz_entries.h"
#include "fuzz_support.h"

#include "core/model/event_log_list.h"
#include "core/alerts/event_log_lines.h"
#include "core/alerts/mail_queue.h"
#include "core/alerts/smtp_sender.h"
#include "core/model/event_log_file.h"
#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "core/server/settings.h"
#include "foundation/clock.h"
#include "foundation/customization.h"
#include "foundation/data_folder.h"
#include "foundation/ini_file.h"
#include "hostconfig/model/actions_file.h"
#include "hostconfig/model/agent_config.h"
#ifdef KVL_FUZZ_CONSOLE
#include "console/host_list_rows.h"
#endif

#include <QDateTime>
#include <QFile>

namespace kvl::fuzz {

namespace {

QString HostFolder()
{
    return GetHostDataRoot() + QLatin1Char('/')
        + MakeHostFolderName(QStringLiteral("127.0.0.1"), QStringLiteral("61230")).Value();
}

// True when the last kept.size() lines of file equal kept. For example, a five-line file and two
// kept lines compare file[3] and file[4]. An empty kept always matches, and a file shorter than
// kept never does.
bool EndsWithLines(const QStringList &file, const QStringList &kept)
{
    return file.size() >= kept.size() && file.mid(file.size() - kept.size()) == kept;
}

} // namespace

// Loads the input as the customisation file and checks two things: the loaded values are the ones
// in use, and the web-service path is on only with both a server and a provider. It then loads
// again with no file, so that the next input starts from the defaults.
int FuzzCustomization(const uint8_t *data, size_t size)
{
    const TFuzzFolder &folder = Folder();
    WriteBytes(folder.Path() + kCustomizationFileName, Input(data, size));
    const TCustomization &read = LoadCustomization();
    // Compares addresses, so LoadCustomization must hand back the very object Customization()
    // returns, not a copy of it.
    Require(&read == &Customization(), "the values read are the ones in use");
    if (read.RemoteEnabled)
        Require(!read.RemoteServer.isEmpty() && !read.RemoteProvider.isEmpty(),
                "the web-service path is on only with a server and a provider");
    // The folder is emptied before the second load so that the reload finds no file; the check
    // after it depends on that absence putting RemoteEnabled back to false.
    folder.Empty();
    (void)LoadCustomization();
    Require(!Customization().RemoteEnabled, "without the file every value is back to its default");
    return 0;
}

// Reads the input as the mail queue, then exercises the per-line helpers. It checks that an added
// alert and a removed line both survive a fresh read of the same file.
int FuzzMailQueue(const uint8_t *data, size_t size)
{
    const TFuzzFolder &folder = Folder();
    const QString path = folder.Path() + MailQueueFileName;
    WriteBytes(path, Input(data, size));
    {
        // These objects live only inside this block, so they are destroyed before folder.Empty()
        // runs below.
        TServerSettings settings;
        TManualClock clock;
        TMailSender sender(settings, nullptr, nullptr, clock);
        TMailQueue queue(sender, settings, clock);
        queue.InitMailQueue(path);
        // A copy taken before AddMailQueue; its size is the baseline for the count check after the
        // add.
        const QStringList lines = queue.MailQueue();
        // The results are discarded: these calls only have to run without crashing or breaking a
        // Require inside them.
        for (const QString &line : lines)
            (void)MailSubjectSuffix(line);
        (void)MailBalloonText(lines);

        // An alert added reaches the file behind the lines already queued, and a line taken
        // out leaves the others; a restart reads the queue as it was left.
        const QString alert = QStringLiteral("HOST [61230] - Temperature 61 C");
        queue.AddMailQueue(alert);
        // Each call builds a new queue over the same path, as a restart would, and returns what it
        // read from the file.
        const auto reread = [&] {
            TMailQueue again(sender, settings, clock);
            again.InitMailQueue(path);
            return again.MailQueue();
        };
        Require(reread() == queue.MailQueue(), "the queue file reads back as the queue");
        // The count grows by exactly one (3 lines read give 4). endsWith rather than equality
        // allows for text the queue may store ahead of the alert.
        Require(queue.MailQueue().size() == lines.size() + 1 && queue.MailQueue().last().endsWith(alert),
                "an added alert stands last");
        // The read-back check runs only when the removal of row 0 reports success, so a queue that
        // refuses it is not treated as a fault.
        if (queue.RemoveMailQueueLines({0}))
            Require(reread() == queue.MailQueue(), "the queue file reads back after a removal");
    }
    folder.Empty();
    return 0;
}

// Reads the input as host.ini, writes a new description and then flips the archived flag. After
// each write it checks that the key written reads back and the other key is unchanged.
int FuzzHostIni(const uint8_t *data, size_t size)
{
    const TFuzzFolder &folder = Folder();
    WriteBytes(HostFolder() + QLatin1Char('/') + HostIniFileName, Input(data, size));
    // Taken from the fuzzed file before any write; its Archived value is the baseline for both
    // flag checks.
    const THostIni before = ReadHostIni(QStringLiteral("127.0.0.1"), QStringLiteral("61230"));
    // A description the user types replaces the stored one and leaves the archived flag.
    const QString typed = QStringLiteral("mail server, room 2");
    Require(WriteHostDescription(QStringLiteral("127.0.0.1"), QStringLiteral("61230"), typed), "the description written");
    const THostIni after = ReadHostIni(QStringLiteral("127.0.0.1"), QStringLiteral("61230"));
    Require(after.Description == typed, "the description reads back");
    Require(after.Archived == before.Archived, "the archived flag stays");
    // Writes the opposite of the flag that was read, so the check below can tell whether the write
    // actually landed.
    Require(WriteHostArchived(QStringLiteral("127.0.0.1"), QStringLiteral("61230"), !before.Archived), "archived written");
    const THostIni last = ReadHostIni(QStringLiteral("127.0.0.1"), QStringLiteral("61230"));
    // The description written earlier must survive the later flag write as well.
    Require(last.Archived == !before.Archived && last.Description == typed, "both keys read back");
    folder.Empty();
    return 0;
}

// Reads the input as a host event log through both the plain loader and the indexed list, and
// checks that they agree line for line. It then appends events before and after a trim and checks
// that the file still ends with the lines the list keeps.
int FuzzEventLog(const uint8_t *data, size_t size)
{
    const TFuzzFolder &folder = Folder();
    const QString path = HostFolder() + QLatin1Char('/') + HostEventLogFileName;
    WriteBytes(path, Input(data, size));
    const Result<QStringList> loaded = LoadEventLogFile(path);
    // Any bytes the fuzzer writes must load; a refusal aborts the run.
    Require(bool(loaded), "a readable log loads");
    const QStringList lines = loaded.Value();
    TEventLogList log;
    // The indexed list reads the file on its own; its Lines() must equal what LoadEventLogFile
    // returned.
    Require(bool(log.Load(path)), "a readable log is indexed");
    Require(log.Lines() == lines, "the indexed log reads as the file's lines");
    const QDateTime now(QDate(2026, 1, 15), QTime(12, 0));
    for (int row = 0; row < std::min<int>(int(lines.size()), 64); ++row) {
        (void)HostLogRow(log, row);
        (void)GlobalLogRow(log, row);
        // Row 0 is the last line of the file, which is why the index counts back from lines.size()
        // - 1.
        const QString &line = lines.at(lines.size() - 1 - row);
        Require(log.at(lines.size() - 1 - row) == line, "a line read alone is the file's line");
        (void)EventCodeOfLine(line);
        (void)StampToDisplayText(line.left(15));
        (void)EventTimeText(line.left(15), now);
    }
    const QString online = EventCodeText(1) + QStringLiteral(" Host online");
    // The same query runs on the indexed list and on a list built straight from the lines, and the
    // two answers must match.
    Require(log.IsLoggedOnDate(FormatEventTime(now), online) == TEventLogList(lines).IsLoggedOnDate(FormatEventTime(now), online),
            "the indexed log finds what the lines hold");

    // New events go after the lines of the file, and what a restart reads ends with the
    // lines the server keeps, however the file was left.
    const QString event = FormatEventTime(now) + QLatin1Char(' ') + online;
    Require(bool(log.Append(path, event)), "an event appended");
    // The file may hold more lines than the list keeps, so only its tail is compared with
    // log.Lines().
    Require(EndsWithLines(LoadEventLogFile(path).Value(), log.Lines()), "the file ends with the kept lines");
    // Keeps half of the lines, rounded down: 11 lines give Trim(5), and a single line gives
    // Trim(0). The append after it must still leave the file ending with the kept lines.
    log.Trim(int(log.size() / 2));
    Require(bool(log.Append(path, event)), "an event appended after a trim");
    const QStringList reread = LoadEventLogFile(path).Value();
    Require(EndsWithLines(reread, log.Lines()), "the trimmed file ends with the kept lines");
    folder.Empty();
    return 0;
}

namespace {

// Whether two loads of the configuration show the same values; without the Email section
// of the first, the account fields of a file without one are left out (a save writes
// that section, and the absent port then reads as the agent's default).
bool SameConfigValues(const TAgentConfig &a, const TAgentConfig &b, bool withEmail)
{
    // Walks every key the agent configuration declares. The key's form picks the accessor used for
    // the comparison, so each value is compared in the type it is read as.
    for (const TConfigKey &key : AgentConfigKeys()) {
        const QString section = QLatin1String(key.Section), name = QLatin1String(key.Key);
        // Without an Email section in the original input, that section's keys are left out,
        // because the save writes the section and its values then differ from the first load.
        if (!withEmail && section == QLatin1String("Email"))
            continue;
        switch (key.Form) {
        case TValueForm::Text:
        case TValueForm::Scrambled:
            if (a.Text(section, name) != b.Text(section, name))
                return false;
            break;
        case TValueForm::Switch:
        case TValueForm::Flag:
            if (a.Switch(section, name) != b.Switch(section, name))
                return false;
            break;
        // Any form not listed above is compared through Number.
        default:
            if (a.Number(section, name) != b.Number(section, name))
                return false;
        }
    }
    // Values that sit outside the key table are compared field by field.
    return a.Thresholds == b.Thresholds && a.HotKeyKeys == b.HotKeyKeys && a.HotKeyModifiers == b.HotKeyModifiers
        && a.LanguagePosition == b.LanguagePosition && a.RedThreshold == b.RedThreshold && a.FontColor == b.FontColor;
}

} // namespace

// Loads the input as the agent configuration and saves it untouched. It checks that the reload
// shows the same values and that a second save gives the same bytes as the first.
int FuzzAgentConfig(const uint8_t *data, size_t size)
{
    const TFuzzFolder &folder = Folder();
    const QString path = folder.Path() + QStringLiteral("Korvanel.ini");
    const QByteArray input = Input(data, size);
    WriteBytes(path, input);
    TConfigHost host;
    host.WindowsVersion = QStringLiteral("10.0");
    // Gives the configured host one drive record, so the configuration load has a drive to work
    // with.
    host.Drives.push_back({0, QStringLiteral("DISK A"), QStringLiteral("S1"), QStringLiteral("F1"), 35, 500000});
    // Each call builds a new configuration from the same host and requires LoadINI to accept the
    // file.
    const auto load = [&] {
        TAgentConfig config(host, TConfigEnvironment());
        Require(bool(config.LoadINI(path)), "a readable file loads");
        return config;
    };
    const TAgentConfig loaded = load();
    // Saved untouched, the file reads back as the same values, and saving it once more
    // writes the same bytes.
    if (loaded.SaveINI(path)) {
        const QByteArray saved = ReadBytes(path);
        const TAgentConfig again = load();
        // The input bytes are parsed again here, because path now holds the saved file. Only the
        // original input shows whether the fuzzed file had an Email section.
        IniFile original(path);
        original.LoadFromBytes(input);
        Require(SameConfigValues(loaded, again, original.SectionExists(QStringLiteral("Email"))),
                "values survive a save");
        Require(bool(again.SaveINI(path)), "a saved file saves again");
        // A file written by the save must save again to exactly the same bytes, so a second round
        // changes nothing.
        Require(ReadBytes(path) == saved, "a second save writes the same file");
    }
    folder.Empty();
    return 0;
}

// Loads the input as the actions file and looks up every project by name. It then saves the file
// and checks that a reload gives the same lists and tool lines.
int FuzzActionsFile(const uint8_t *data, size_t size)
{
    const TFuzzFolder &folder = Folder();
    const QString path = folder.Path() + QLatin1String(ActionsFileBaseName);
    WriteBytes(path, Input(data, size));
    // A fixed clock, so that every load and save sees the same today and a run can be repeated.
    TManualClock clock(QDateTime(QDate(2026, 1, 15), QTime(12, 0)));
    TActionsFile actions(clock);
    Require(bool(actions.LoadKVLActions(path)), "a readable file loads");
    // The name passed to FindProject is the text before the first '=': "A=0,,,0" looks up "A".
    for (const QString &project : actions.ProjectList)
        (void)actions.FindProject(project.section(QLatin1Char('='), 0, 0));
    if (actions.SaveKVLActions(path)) {
        TActionsFile again(clock);
        Require(bool(again.LoadKVLActions(path)), "the saved file loads");
        Require(again.ProjectList == actions.ProjectList, "projects survive a save");
        Require(again.ScheduleLists == actions.ScheduleLists, "schedules survive a save");
        Require(again.PanicLists == actions.PanicLists, "panic lists survive a save");
        Require(again.NeroPath == actions.NeroPath && again.RarPath == actions.RarPath
                    && again.SevenZipPath == actions.SevenZipPath && again.CopyExclusions == actions.CopyExclusions,
                "tool lines survive a save");
    }
    folder.Empty();
    return 0;
}

// Reads the input as a host list to import and caps the number of candidates. It checks that the
// lines shown for the candidates parse back to the same hosts and ports; without the console build
// the entry does nothing.
int FuzzHostImport(const uint8_t *data, size_t size)
{
#ifdef KVL_FUZZ_CONSOLE
    const TFuzzFolder &folder = Folder();
    const QString path = folder.Path() + QStringLiteral("hosts.txt");
    WriteBytes(path, Input(data, size));
    const Result<QStringList> lines = ReadImportFile(path);
    Require(bool(lines), "a file under the cap is read");
    // 61230 is passed as the port argument here and again in the reparse, so both parses use the
    // same value.
    const TImportLines imported = ParseImportLines(lines.Value(), 61230);
    Require(imported.Hosts.size() <= kMaxHostCandidates, "the candidates are capped");
    // The selection window's lines name the same hosts, ports and descriptions.
    const TImportLines again = ParseImportLines(CandidateLines(imported.Hosts), 61230);
    Require(again.Hosts.size() == imported.Hosts.size() && again.Skipped == 0, "every candidate line reads back");
    for (qsizetype i = 0; i < again.Hosts.size(); ++i)
        Require(again.Hosts.at(i).Host == imported.Hosts.at(i).Host
                    && again.Hosts.at(i).PortText == imported.Hosts.at(i).PortText,
                "a candidate keeps its host and port");
    // The results are discarded; both checks only have to run on every candidate without failing.
    for (const TImportedHost &host : imported.Hosts) {
        (void)IsSafeHostName(host.Host);
        (void)ParseTypedPort(host.PortText);
    }
    folder.Empty();
#else
    (void)data;
    (void)size;
#endif
    return 0;
}

} // namespace kvl::fuzz
