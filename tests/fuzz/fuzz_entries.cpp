/*
 * Defines the fuzz entry points. Each one places the input bytes in a file or a buffer, runs the
 * parser or loader for one input format, and calls Require on properties such as save-and-reload
 * round trips, so a broken property aborts. Entries that use files work in the shared fuzz folder
 * and empty it before returning, so no input sees the files of an earlier one. FuzzTargets holds
 * the entries in a static name table, and FindFuzzEntry looks a name up in it, returning null when
 * none matches.
 */
#include "fuzz_entries.h"
#include "fuzz_support.h"

#include "core/alerts/drive_event_sink.h"
#include "core/model/containers.h"
#include "core/model/drive_database.h"
#include "core/model/host_keys.h"
#include "core/model/report_loader.h"
#include "core/server/poll_list.h"
#include "core/server/settings.h"
#include "core/transport/lha_decoder.h"
#include "core/transport/tcp_download.h"
#include "core/transport/vx_streams.h"
#include "foundation/clock.h"
#include "foundation/customization.h"
#include "foundation/data_folder.h"
#include "foundation/fields.h"
#include "foundation/ini_file.h"
#include "foundation/lang_choice.h"
#include "foundation/lang_text.h"
#include "foundation/text_routines.h"
#include "tests/core/transport/scripted_agent.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvl::fuzz {

namespace {

// Takes every drive, builds the database program's arguments and drops the summary file.
class TArgumentsOnlyUpload : public IDriveUpload {
public:
    // Accepts every drive, so the loader passes each one on to Upload.
    bool Accepts(const TDriveRecord &) const override { return true; }
    QString SummaryFolder() const override
    {
        // The summaries folder is created on each call because the fuzz folder is emptied between
        // inputs.
        const QString folder = Folder().Path() + QLatin1String("summaries");
        QDir().mkpath(folder);
        return folder;
    }
    void Upload(const TDriveRecord &drive, const QString &smartText, const QString &summaryFile) override
    {
        const QStringList arguments = DatabaseArguments(drive, smartText, summaryFile);
        // Whatever the drive holds, exactly 18 arguments must be built, or the run aborts.
        Require(arguments.size() == 18, "one argument per database value");
        QFile::remove(summaryFile);
    }
};

} // namespace

int FuzzReportLoading(const uint8_t *data, size_t size)
{
    const TFuzzFolder &folder = Folder();
    // The host folder name for a fixed address and port; Value() relies on that name being valid.
    const QString hostFolder = MakeHostFolderName(QStringLiteral("127.0.0.1"), QStringLiteral("61230")).Value();
    const QString file = GetHostDataRoot() + QLatin1Char('/') + hostFolder + QStringLiteral("/data_2026_01_15.xml");
    // The input becomes one day's report file inside that host's folder.
    WriteBytes(file, Input(data, size));
    {
        TDataModel model;
        TServerSettings settings;
        settings.StoreInDatabase = true;
        TNullEventSink events;
        TManualClock clock;
        // The inner scope destroys the loader, model and upload before the folder is emptied.
        TReportLoader loader(model, settings, events, clock);
        TArgumentsOnlyUpload upload;
        // With StoreInDatabase set, the loader is given an upload that only builds and checks the
        // database arguments.
        loader.SetDriveUpload(&upload);
        // The start-up read, then the same report once more as a download's: the second
        // load matches the drives of the first.
        (void)loader.LoadAndInitHostData(file, QString(), 0);
        (void)loader.LoadAndInitHostData(file, hostFolder.toUpper(), 0);
        // Rebuilding and sorting the index runs over whatever the two loads left in the model.
        loader.RebuildAndSortDriveIndexList();
    }
    folder.Empty();
    return 0;
}

int FuzzAgentReply(const uint8_t *data, size_t size)
{
    const TFuzzFolder &folder = Folder();
    const QByteArray reply = Input(data, size);
    // The scripted agent answers the download's connection on its port with the input bytes.
    const test::TScriptedAgent agent(reply);
    TTCPDownloadSettings settings;
    // A package reply opens with its 8-byte big-endian length, a report never with zeros.
    settings.TestMode = reply.startsWith(QByteArray(2, '\0'));
    // Bounded timeouts and a 20000 ms deadline limit how long one reply can hold the run.
    settings.Timeouts = {5000, 5000, 0};
    settings.DeadlineMs = 20000;
    // Limits of twice kMaxInput make every reply the fuzzer can produce fit under them.
    settings.MaxReportBytes = 2 * qint64(kMaxInput);
    settings.MaxPackageBytes = 2 * qint64(kMaxInput);

    {
        // context is the download's parent; the loop runs until the callback sets done.
        QObject context;
        QEventLoop loop;
        bool done = false;
        TTCPDownload::Create(QStringLiteral("127.0.0.1"), agent.Port(), folder.Path() + QStringLiteral("report.xml"),
                             QString(), 0, settings, &context, [&](TTCPDownload *download) {
                                 Require(download->Success() || !download->ErrorText().isEmpty(),
                                         "a failed download says why");
                                 done = true;
                                 loop.quit();
                             });
        // The callback may already have run inside Create; quit() before exec() would not end the
        // loop, so exec() is skipped in that case.
        if (!done)
            loop.exec();
    }
    folder.Empty();
    return 0;
}

int FuzzReportPackage(const uint8_t *data, size_t size)
{
    TVxStreams streams;
    // Inputs that do not load as a package end the run; for a package, every named stream, the
    // text and the report entry are read.
    if (!streams.LoadFromBytes(Input(data, size)))
        return 0;
    const QStringList names = streams.Names();
    for (const QString &name : names)
        (void)streams.GetStream(name);
    (void)streams.Text();
    (void)streams.GetStream(QString::fromLatin1(kReportEntryName));
    return 0;
}

int FuzzLhaDecoder(const uint8_t *data, size_t size)
{
    const QByteArray input = Input(data, size);
    constexpr qint64 kCap = 4 * 1024 * 1024;
    // The output is capped at 4 MiB.
    const Result<QByteArray> unpacked = LZHDecompress(input, kCap);
    if (unpacked) {
        Require(unpacked.Value().size() <= kCap, "the size cap holds");
        // The first four bytes, read as a little-endian 32-bit size with negatives counted as 0,
        // must equal the output size: bytes 10 00 00 00 require 16 bytes.
        if (input.size() >= 4)
            Require(unpacked.Value().size() == qMax(0, qFromLittleEndian<qint32>(input.constData())),
                    "exactly the stated size");
    }
    return 0;
}

int FuzzIniFile(const uint8_t *data, size_t size)
{
    const TFuzzFolder &folder = Folder();
    IniFile ini(folder.Path() + QStringLiteral("settings.ini"));
    // The bytes are loaded directly; the path only says where Save writes.
    ini.LoadFromBytes(Input(data, size));
    for (const QString &section : ini.Sections())
        for (const QString &key : ini.Keys(section)) {
            (void)ini.ReadInteger(section, key, -1);
            (void)ini.ReadBool(section, key, false);
            (void)ini.ReadFloat(section, key, 0);
            // Each key that Keys lists must also be reported by ValueExists.
            Require(ini.ValueExists(section, key), "a listed key exists");
        }
    // What is saved reads back as the same settings, and saving again changes nothing.
    Require(ini.Save().IsOk(), "the file saved");
    // A second IniFile reads the saved file back from disk, so the check covers the written format
    // and not only the in-memory state.
    IniFile saved(ini.Path());
    saved.Load();
    Require(saved.Sections() == ini.Sections(), "sections survive a save");
    for (const QString &section : ini.Sections()) {
        Require(saved.Keys(section) == ini.Keys(section), "keys survive a save");
        for (const QString &key : ini.Keys(section))
            Require(saved.ReadString(section, key) == ini.ReadString(section, key), "values survive a save");
    }
    // Equal bytes mean that saving the reloaded copy would write the first save's file again.
    Require(saved.ToBytes() == ini.ToBytes(), "a second save writes the same file");
    folder.Empty();
    return 0;
}

int FuzzPollList(const uint8_t *data, size_t size)
{
    const TFuzzFolder &folder = Folder();
    const QByteArray input = Input(data, size);
    // The removal list follows the file after a NUL, except in a UTF-16 file, which holds
    // NULs of its own.
    const bool wide = input.startsWith("\xFF\xFE") || input.startsWith("\xFE\xFF");
    // For UTF-16 input, split is -1, so all of it is the file and the removal list stays empty.
    // For example, "a\0b" writes "a" and gives the removal text "b".
    const qsizetype split = wide ? -1 : input.indexOf('\0');
    const QString path = PollListFilePath();
    WriteBytes(path, split < 0 ? input : input.left(split));
    TPollList list;
    TPollRemoveList removeList;
    if (split >= 0)
        removeList.SetText(QString::fromUtf8(input.mid(split + 1)));
    TCustomization customization;
    // The list is loaded with remote settings switched on, pointing at a local address with two
    // providers.
    customization.RemoteEnabled = true;
    customization.RemoteServer = QStringLiteral("http://127.0.0.1:1/");
    customization.RemoteProvider = QStringLiteral("p1,p2");
    LoadPollListAtStartup(list, removeList, customization, path);
    for (int i = 0; i < list.Count(); ++i) {
        const TPollEntry &entry = list.At(i);
        const int port = entry.Port();
        // Each entry's port must be within 0..65535, and any host folder that can be made must
        // stay under the host data root once cleanPath resolves parts such as "..".
        Require(port >= 0 && port <= 65535, "a port in range");
        const Result<QString> hostFolder = MakeHostFolderName(entry.Host(), entry.PortText());
        if (hostFolder) {
            const QString made = QDir::cleanPath(GetHostDataRoot() + QLatin1Char('/') + hostFolder.Value());
            Require(made.startsWith(QDir::cleanPath(GetHostDataRoot()) + QLatin1Char('/')),
                    "a host folder stays inside the host data");
        }
        (void)MakeHostKey(entry.Host(), port);
    }
    // Saved and started on again, the list polls the same lines and keeps every line it
    // does not poll; a second save writes the same file.
    Require(bool(list.SaveToFile(path)), "the list saved");
    const QByteArray saved = ReadBytes(path);
    TPollList again;
    // The reload uses an empty removal list, so it sees exactly the list that was saved.
    TPollRemoveList noRemoval;
    LoadPollListAtStartup(again, noRemoval, customization, path);
    Require(again.Names() == list.Names(), "the lines survive a save");
    Require(again.KeptLines() == list.KeptLines(), "the lines survive a save");
    Require(bool(again.SaveToFile(path)) && ReadBytes(path) == saved, "the lines survive a save");
    // A line the start-up did not change (no description moved out of it, not replaced
    // as a web-service entry, no host removed) is in the file with its own bytes.
    const QByteArray utf8Mark("\xEF\xBB\xBF");
    // Drops a leading UTF-8 mark and reads the bytes as Latin-1, so lines from the input and the
    // saved file compare byte for byte.
    const auto body = [&utf8Mark](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.startsWith(utf8Mark) ? bytes.mid(utf8Mark.size()) : bytes);
    };
    // Only plain files without a removal list are compared; lines with a field 3 or the
    // web-service prefix are skipped.
    if (split < 0 && !wide) {
        const QStringList savedLines = SplitTextLines(body(saved));
        for (const QString &line : SplitTextLines(body(input)))
            if (GetField(line, 3).isEmpty() && !line.contains(QLatin1String(kWebServicePrefix)))
                Require(savedLines.contains(line), "the lines survive a save");
    }
    (void)list.DebugText();
    folder.Empty();
    return 0;
}

int FuzzLanguageFile(const uint8_t *data, size_t size)
{
    const TFuzzFolder &folder = Folder();
    static const char *const kCodes[] = {"HU", "RU", "JP", "CN", "DE"};
    // The code is picked by input size: size 7 gives index 7 % 5 = 2, JP.
    const char *code = kCodes[size % std::size(kCodes)];
    const QByteArray input = Input(data, size);
    const QString lang = folder.Path() + QStringLiteral("lang/");
    WriteBytes(lang + QLatin1String(code) + QStringLiteral(".LNG"), input);
    // The same bytes are also written under the code plus the server-edition tag.
    WriteBytes(lang + QLatin1String(code) + QLatin1String(kServerEditionTag) + QStringLiteral(".LNG"), input);
    SetLanguageFolder(lang);
    SetUILanguageCode(QString::fromLatin1(code));
    const TLanguageInitResult result = InitLanguage({}, TLocaleInfo());
    Require(result.IsOk(), "a language file of any content leaves the English texts in use");
    // Zero, negative and large ids are looked up; the results are ignored.
    for (int id : {0, 1, 2, 57, 100501, 200000, 200228, 299999, -1})
        (void)LangTextPlain(id);
    // At most 8 lines from the first 4096 bytes are passed through TranslateText.
    for (const QString &line : QString::fromLatin1(input.left(4096)).split(QLatin1Char('\n')).mid(0, 8))
        (void)TranslateText(line.trimmed());
    (void)TranslateText(QStringLiteral("Health"));
    // Clearing the folder and code leaves no language set for the next input.
    SetLanguageFolder(QString());
    SetUILanguageCode(QString());
    folder.Empty();
    return 0;
}

int FuzzFields(const uint8_t *data, size_t size)
{
    // The first line is the list, the second a value to put into it.
    const QString text = QString::fromUtf8(Input(data, std::min<size_t>(size, 4096)));
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    const QString list = lineEnd < 0 ? text : text.left(lineEnd);
    // Only the second line is taken; anything after it is ignored.
    const QString value = lineEnd < 0 ? QString() : text.mid(lineEnd + 1).section(QLatin1Char('\n'), 0, 0);
    for (const QChar separator : {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('|')}) {
        const int count = CountFields(list, separator);
        Require(count >= 0, "a field count");
        // Fields are numbered from 1 here, so n = 0 and n = count + 1 read outside the list; count
        // is capped at 64.
        for (int n = 0; n <= std::min(count, 64) + 1; ++n) {
            (void)GetField(list, n, separator);
            (void)GetFieldRaw(list, n, separator);
        }
        (void)FindField(list, value, false, separator);
        (void)FieldIndex(list, value, separator);
        // A value put into a field reads back from it, and the other fields stay.
        for (int n = 1; n <= std::min(count, 8); ++n) {
            // Only the first 8 fields are set, each on a fresh copy of the list.
            const QString changed = SetField(list, value, n, separator);
            // The one exception: the only field set to nothing leaves the empty text, which
            // holds no field.
            Require(CountFields(changed, separator) == (changed.isEmpty() ? 0 : count), "setting a field keeps the count");
            // The value reads back without its trailing blanks, so "x " reads back as "x".
            Require(GetField(changed, n, separator) == TrimTrailingBlanks(value), "a field reads back as it was set");
            for (int other = 1; other <= std::min(count, 8); ++other)
                if (other != n)
                    Require(GetFieldRaw(changed, other, separator) == GetFieldRaw(list, other, separator),
                            "the other fields stay");
        }
    }
    // Quoting and then unquoting must give the value without its trailing blanks.
    Require(UnquoteField(QuoteField(value)) == TrimTrailingBlanks(value), "a quoted value unquotes to itself");
    (void)GetListValue(value, list, QString());
    (void)NameOfPair(list);
    (void)ValueOfPair(list);
    (void)ValueAfterEquals(list);
    (void)TrimTrailingBlanks(list);
    return 0;
}

const TFuzzTarget *FuzzTargets(size_t &count)
{
    static const TFuzzTarget kTargets[] = {
        {"report_loading", FuzzReportLoading}, {"agent_reply", FuzzAgentReply},
        {"report_package", FuzzReportPackage}, {"lha_decoder", FuzzLhaDecoder},
        {"ini_file", FuzzIniFile},             {"poll_list", FuzzPollList},
        {"language_file", FuzzLanguageFile},   {"fields", FuzzFields},
        {"pipe_messages", FuzzPipeMessages},   {"host_job_reply", FuzzHostJobReply},
        {"customization", FuzzCustomization},  {"mail_queue", FuzzMailQueue},
        {"host_ini", FuzzHostIni},             {"event_log", FuzzEventLog},
        {"agent_config", FuzzAgentConfig},     {"actions_file", FuzzActionsFile},
        {"host_import", FuzzHostImport},       {"push_request", FuzzPushRequest},
        {"smartctl_report", FuzzSmartctlReport},
    };
    // The count comes from the array itself, so adding an entry needs no other change.
    count = std::size(kTargets);
    return kTargets;
}

TFuzzEntry FindFuzzEntry(const char *name)
{
    size_t count = 0;
    const TFuzzTarget *targets = FuzzTargets(count);
    // A linear search comparing names exactly, case included, with strcmp; the name must not be
    // null.
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(targets[i].Name, name) == 0)
            return targets[i].Entry;
    // An unknown name yields nullptr, which the caller has to check.
    return nullptr;
}

} // namespace kvl::fuzz
