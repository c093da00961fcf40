/*
 * Tests host-list editing through a poll schedule built over a temporary data folder, with each
 * host given a folder, one report and an in-memory record. BeginHostListEdit pauses a running
 * schedule and returns whether it ran, ApplyHostListEdit turns the dialog rows into hosts.cfg,
 * host folders and records, and EndHostListEdit restarts the schedule when it had been running.
 * RemoveHost is tested separately for a polled host and for a pushed host whose folder name is a
 * key.
 */
#include "core/model/containers.h"
#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "core/server/poll_list_edit.h"
#include "core/server/poll_schedule.h"
#include "core/server/settings.h"
#include "foundation/customization.h"
#include "fake_downloads.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace kvl {
namespace {

class PollListEdit : public ::testing::Test {
protected:
    // The schedule binds to the fixture's other members, which are constructed first only because
    // it is declared after them.
    PollListEdit() : schedule(model, settings, downloads, clock) { schedule.SetExternalTicks(true); }

    // A host folder with a report and its record with one drive.
    PHostData AddHost(const QString &name, int port)
    {
        // The folder name comes from MakeHostFolderName; for "old" and 61230 it is "old_61230", as
        // the later checks on the data root show.
        const QString folder = GetHostDataRoot() + "/" + MakeHostFolderName(name, QString::number(port)).Value();
        QDir().mkpath(folder);
        // Creates a dated report so a rename of the host can be checked by finding this file in
        // the new folder.
        Touch(folder + "/data_2026_01_15.xml");
        Result<PHostData> host = InitEmptyHostData(model, folder + "/*");
        return host.Value();
    }
    // Writes one byte so the file exists and is not empty.
    static void Touch(const QString &path)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("x");
    }
    QString ReadFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    test::TTempDataFolder folder;
    TDataModel model;
    TServerSettings settings;
    test::TFakeDownloads downloads;
    TManualClock clock;
    TPollSchedule schedule;
};

TEST_F(PollListEdit, DialogRowsRebuildTheListAndTheRecords)
{
    AddHost("old", 61230);
    AddHost("arch", 61230);
    AddHost("gone", 61230);
    // Sets the entries directly, without reading hosts.cfg.
    schedule.PollList().SetNames({"\"old\",61230,", "\"arch\",61230,", "\"gone\",61230,"});
    // With the push endpoint off, the start depends only on the three entries, so wasRunning
    // reflects the poll list.
    settings.AcceptConnections = false;
    schedule.Start1Click(TActor::User);
    const bool wasRunning = BeginHostListEdit(schedule);
    ASSERT_TRUE(wasRunning);
    EXPECT_EQ(schedule.State(), TMonitoringState::Paused);

    THostListEdit edit;
    // Each row holds the new name, new port, description, old name and old port. An empty port is
    // saved as 61230, and the two "new" rows differing only in case end up as one line.
    edit.Rows = {
        {"renamed", "1000", "First", "old", "61230"},
        {"new", "", "Added", "", ""},
        {"NEW", "61230", "Added", "", ""}, // the same host again, other case
    };
    edit.ArchivedHosts = {"ARCH*61230"};
    edit.RemovedHosts = {"GONE*61230"};
    // The archived host leaves the file but keeps its record, flagged Archived. The removed host
    // loses both its record and its folder.
    ASSERT_TRUE(ApplyHostListEdit(schedule, model, edit, TCustomization()));

    EXPECT_EQ(ReadFile(folder.File("hosts.cfg")),
              "\"new\",61230,\r\n\"renamed\",1000,\r\n");
    EXPECT_FALSE(QDir(GetHostDataRoot() + "/gone_61230").exists());
    EXPECT_FALSE(QDir(GetHostDataRoot() + "/old_61230").exists());
    EXPECT_TRUE(QFile::exists(GetHostDataRoot() + "/renamed_1000/data_2026_01_15.xml"));

    PHostData renamed = model.HostList.FindHost("renamed", 1000);
    ASSERT_TRUE(renamed);
    // The record keeps the name capitalised and builds the key as upper-case name, underscore and
    // port.
    EXPECT_EQ(renamed->HostName, "Renamed");
    EXPECT_EQ(renamed->HostKey, "RENAMED_1000");
    EXPECT_EQ(renamed->Description, "First");
    EXPECT_EQ(model.DriveList.PositionsOfKey("RENAMED_1000").size(), 1);
    EXPECT_FALSE(model.HostList.FindHost("gone", 61230));
    EXPECT_TRUE(model.HostList.FindHost("arch", 61230)->Archived);
    EXPECT_EQ(ReadHostDescription("new", "61230"), "Added");
    ASSERT_TRUE(model.HostList.FindHost("new", 61230));
    EXPECT_EQ(model.DriveIndexList.size(), model.DriveList.Count());
    EXPECT_TRUE(downloads.Requests.isEmpty()); // every entry has a record

    EndHostListEdit(schedule, wasRunning);
    EXPECT_EQ(schedule.State(), TMonitoringState::Running);
}

// "hosts.cfg" as a user writes it by hand: bare host lines are polled on the default
// port; a line naming an unsafe host is not polled, is logged once, and survives every
// save of the list as it was written, as do comments. The dialog's save writes the rows
// the user left alone as the file had them, and only new or edited rows in the current
// form.
TEST_F(PollListEdit, HandWrittenLinesArePolledOrKeptAsWritten)
{
    // Holds a ".." path part, so this line is never polled but is kept in the file byte for byte.
    const QByteArray unsafe = "\"..\\evil\",61230,";
    {
        QFile file(folder.File("hosts.cfg"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The single byte E9 is not valid UTF-8, so this line is read as Windows-1252.
        file.write("localhost\r\n; lab\r\n" + unsafe + "\r\npc7,61231\r\ncaf\xE9,61232\r\nold,61233\r\n");
    }
    schedule.LoadPollList(TCustomization());
    ASSERT_EQ(schedule.PollList().Names(),
              QStringList({"localhost,", "pc7,61231,", "caf\u00E9,61232,", "old,61233,"}));

    schedule.Start1Click(TActor::User);
    // With external ticks, each of the four calls polls one entry.
    for (int i = 0; i < 4; ++i)
        schedule.Timer1Timer();
    ASSERT_EQ(downloads.Hosts(), QStringList({"localhost", "pc7", "caf\u00E9", "old"}));
    EXPECT_EQ(downloads.Requests[0].Port, 61230);
    EXPECT_EQ(downloads.Requests[1].Port, 61231);
    EXPECT_TRUE(downloads.Requests[0].TargetFile.contains("/localhost_61230/")) << downloads.Requests[0].TargetFile.toStdString();
    downloads.FinishAll(false);
    schedule.Stop1Click(TActor::User);

    // The host list dialog ends with OK: a row renamed, one added, the rest as they were.
    THostListEdit edit;
    // Rows whose old name and port match an entry are left as written, such as the bare
    // "localhost". The row renamed from "old" and the added row "fresh" are saved in the quoted
    // form.
    edit.Rows = {{"localhost", "61230", "", "localhost", ""},
                 {"pc7", "61231", "", "pc7", "61231"},
                 {"caf\u00E9", "61232", "", "caf\u00E9", "61232"},
                 {"new", "61233", "", "old", "61233"},
                 {"fresh", "", "", "", ""}};
    ASSERT_TRUE(ApplyHostListEdit(schedule, model, edit, TCustomization()));
    QFile saved(folder.File("hosts.cfg"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "caf\xE9,61232\r\n; lab\r\n" + unsafe
                                   + "\r\n\"fresh\",61230,\r\nlocalhost\r\n\"new\",61233,\r\npc7,61231\r\n");
    const QString log = ReadFile(folder.File("Log.txt"));
    // Appears once even though the file was both loaded and saved.
    EXPECT_EQ(log.count("evil"), 1) << log.toStdString();
    EXPECT_FALSE(downloads.Hosts().join(",").contains("evil"));
}

TEST_F(PollListEdit, HostsWithoutRecordsArePolledAtOnce)
{
    THostListEdit edit;
    // "known" names an old host and so counts as an existing entry, but it has neither a record
    // nor a folder. "fresh" gets a folder and an empty record from the save.
    edit.Rows = {{"fresh", "", "", "", ""}, {"known", "", "", "known", "61230"}};
    ASSERT_TRUE(ApplyHostListEdit(schedule, model, edit, TCustomization()));
    // "fresh" got an empty record for its folder; "known" has neither record nor folder.
    ASSERT_EQ(downloads.Hosts(), QStringList({"known"}));
    EXPECT_EQ(downloads.Requests[0].Data, "P:0");
}

TEST_F(PollListEdit, FailedSaveIsReported)
{
    // A directory at the file's path makes the save fail.
    QDir().mkpath(folder.File("hosts.cfg")); // a folder where the file should be
    THostListEdit edit;
    edit.Rows = {{"a", "", "", "a", "61230"}};
    const Status saved = ApplyHostListEdit(schedule, model, edit, TCustomization());
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.Error().endsWith("hosts.cfg"));
    // The new row is in the poll list even though the file was not written.
    EXPECT_EQ(schedule.PollList().Count(), 1);
}

TEST_F(PollListEdit, RemovingAPolledHost)
{
    PHostData host = AddHost("srv", 61230);
    AddHost("other", 61230);
    // The confirmation text names the folder the removal deletes.
    EXPECT_TRUE(RemoveHostQuestion(*host).contains(GetHostDataRoot() + "/srv_61230"));

    RemoveHost(schedule, model, settings, host);
    EXPECT_TRUE(schedule.RemoveList().IsHostSetPollRemoved("srv", "61230"));
    EXPECT_FALSE(model.HostList.FindHost("srv", 61230));
    EXPECT_FALSE(QDir(GetHostDataRoot() + "/srv_61230").exists());
    EXPECT_TRUE(QDir(GetHostDataRoot() + "/other_61230").exists());
    // Only the other host's drive is left in the rebuilt index.
    EXPECT_EQ(model.DriveIndexList.size(), 1);
}

TEST_F(PollListEdit, RemovingAPushedHostArchivesItAndFiltersItsKey)
{
    // The folder name is the key itself, so this host is set up without AddHost.
    const QString key = ".GUID-ABC";
    const QString hostFolder = GetHostDataRoot() + "/" + key;
    QDir().mkpath(hostFolder);
    for (const char *name : {"data_2026_01_15.xml", "data_2026_01_15_10.xm2", "log.txt"})
        Touch(hostFolder + "/" + name);
    Result<PHostData> host = InitEmptyHostData(model, hostFolder + "/*");
    ASSERT_TRUE(host);
    // The removal appends the key to this comma-separated list and saves the settings.
    settings.GUIDs = ".GUID-OTHER";

    RemoveHost(schedule, model, settings, host.Value());
    EXPECT_TRUE(host.Value()->Archived);
    EXPECT_TRUE(ReadHostIni(key, "0", host.Value()).Archived);
    EXPECT_EQ(settings.GUIDs, ".GUID-OTHER,.GUID-ABC");
    EXPECT_EQ(TServerSettings::LoadFromFile().GUIDs, ".GUID-OTHER,.GUID-ABC");
    // Only the daily report stays in the archived folder; the other files are deleted.
    EXPECT_TRUE(QFile::exists(hostFolder + "/data_2026_01_15.xml"));
    EXPECT_FALSE(QFile::exists(hostFolder + "/data_2026_01_15_10.xm2"));
    EXPECT_FALSE(QFile::exists(hostFolder + "/log.txt"));
}

} // namespace
} // namespace kvl
