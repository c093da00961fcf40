/*
 * Tests start-up loading, in which InitializeServer scans the host data root and fills a
 * TDataModel through a TReportLoader. The fixture owns a temporary data folder, the model, server
 * settings, an event sink that records what is raised and a manual clock, and builds the loader
 * from them. Put writes a file into a folder of the data root, and Host and Serials read the model
 * back by host key, which is the folder name in upper case.
 */
#include "core/model/server_init.h"
#include "core/model/report_document.h"

#include "core/model/containers.h"
#include "core/model/host_keys.h"
#include "core/model/report_loader.h"
#include "core/server/settings.h"
#include "model_test_files.h"
#include "support/recording_event_sink.h"
#include "support/report_builder.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <gtest/gtest.h>

namespace kvl {
namespace {

using test::BuildReport;
using test::TDiskSpec;
using test::TReportSpec;

TDiskSpec Disk(const QString &serial, const QString &health)
{
    return test::MakeDisk(serial, health);
}

class ServerInitTest : public ::testing::Test {
protected:
    void Put(const QString &folder, const QString &name, const QByteArray &content)
    {
        test::WriteFile(QDir(GetHostDataRoot()).filePath(folder + QLatin1Char('/') + name), content);
    }
    // Gives nullptr when no host has the key, as the forgotten pushed host below shows.
    PHostData Host(const QString &key) const { return model.HostList.FirstWithKey(key); }
    QStringList Serials(const QString &key) const
    {
        QStringList serials;
        // A host whose reports all fail, or that has none, shows a single empty serial: its dummy
        // drive.
        for (PDriveRecord drive : model.DriveList.DrivesOfHost(Host(key)))
            serials.append(drive->Serial);
        return serials;
    }

    test::TTempDataFolder data;
    TDataModel model;
    TServerSettings settings;
    test::TRecordingEventSink events;
    TManualClock clock;
    // The loader takes references to the members above and must stay declared after them so it
    // receives constructed objects.
    TReportLoader loader{model, settings, events, clock};
};

TEST_F(ServerInitTest, EveryHostFolderBecomesAHostWithItsDrives)
{
    // The XML is cut off after its opening elements, so loading such a report fails.
    const QByteArray broken = "<?xml version=\"1.0\"?>\r\n<Korvanel>\r\n<General_Information>\r\n";
    // Two reports: the newest loads, the older one gives the previous values.
    Put(QStringLiteral("ws-one_61230"), QStringLiteral("data_2026_01_14.xml"),
        BuildReport({QStringLiteral("WS-ONE"), {Disk("A1", "90 %"), Disk("B2", "80 %")}}));
    Put(QStringLiteral("ws-one_61230"), QStringLiteral("data_2026_01_15.xml"),
        BuildReport({QStringLiteral("WS-ONE"), {Disk("A1", "88 %"), Disk("B2", "80 %")}}));
    // Its own files in another case than the server writes them.
    Put(QStringLiteral("ws-one_61230"), QStringLiteral("HOST.INI"), "[General]\nDescription=Lab\n");
    Put(QStringLiteral("ws-one_61230"), QStringLiteral("Log.txt"), "20260115 101010 01 Online\n");
    // The newest is broken: the previous one stands in.
    Put(QStringLiteral("ws-two_61230"), QStringLiteral("data_2026_01_14.xml"),
        BuildReport({QStringLiteral("WS-TWO"), {Disk("C3", "70 %")}}));
    Put(QStringLiteral("ws-two_61230"), QStringLiteral("data_2026_01_15.xml"), broken);
    // Nothing loads, or nothing at all: the dummy drive.
    Put(QStringLiteral("ws-three_61230"), QStringLiteral("data_2026_01_15.xml"), broken);
    Put(QStringLiteral("ws-four_61230"), QStringLiteral("host.ini"), "[General]\nDescription=Spare\n");
    Put(QStringLiteral("ws-five_61230"), QStringLiteral("data_2026_01_15.xml"), QByteArray());
    // A pushed host without report is forgotten; one with a report is kept.
    Put(QStringLiteral(".GUID-EMPTY"), QStringLiteral("host.ini"), "[General]\n");
    Put(QStringLiteral(".GUID-PUSHED"), QStringLiteral("data_2026_01_15.xml"),
        BuildReport({QStringLiteral("PC-PUSHED"), {Disk("P1", "100 %")}}));
    // A plain file in the data root is not a host folder and yields no host.
    test::WriteFile(QDir(GetHostDataRoot()).filePath(QStringLiteral("stray.txt")), "not a host");

    InitializeServer(model, loader);

    // Six hosts: the five ws folders plus the pushed one with a report, while the empty pushed
    // folder and stray.txt give none.
    EXPECT_EQ(model.HostList.Count(), 6);
    EXPECT_TRUE(events.Events.isEmpty()) << "start-up raises no events";
    EXPECT_EQ(Serials(QStringLiteral("WS-ONE_61230")), QStringList({"A1", "B2"}));
    const PDriveRecord a1 = model.DriveList.DrivesOfHost(Host(QStringLiteral("WS-ONE_61230"))).first();
    // Health comes from the newest report (88 %), and the previous health from the one before it
    // (90 %).
    EXPECT_EQ(a1->Health, 88);
    EXPECT_EQ(a1->PrevHealth, 90);
    EXPECT_FALSE(a1->Online);
    EXPECT_GT(a1->LastUpdate, 0.0) << "the report file's time";
    const PHostData one = Host(QStringLiteral("WS-ONE_61230"));
    EXPECT_EQ(one->Description, QStringLiteral("Lab"));
    // The host's own files are found regardless of case but keep their names as found. Log.txt is
    // kept here, while WS-TWO, which has no log, gets the lower-case log.txt.
    EXPECT_EQ(QFileInfo(one->EventLogFile).fileName(), QStringLiteral("Log.txt"));
    EXPECT_EQ(one->EventLog.size(), 1);
    // The host keeps its report document, released until a reader needs it.
    ASSERT_TRUE(one->XMLDoc);
    EXPECT_FALSE(one->XMLDoc->IsActive());
    EXPECT_EQ(one->XMLDoc->FileName(), one->ReportFile);
    EXPECT_EQ(QFileInfo(Host(QStringLiteral("WS-TWO_61230"))->EventLogFile).fileName(), QStringLiteral("log.txt"));
    EXPECT_EQ(Serials(QStringLiteral("WS-TWO_61230")), QStringList({"C3"}));
    EXPECT_EQ(Serials(QStringLiteral("WS-THREE_61230")), QStringList({""}));
    EXPECT_EQ(Serials(QStringLiteral("WS-FOUR_61230")), QStringList({""}));
    EXPECT_EQ(Host(QStringLiteral("WS-FOUR_61230"))->Description, QStringLiteral("Spare"));
    // Without a report, the name comes from the folder: the part before the underscore with a
    // capital first letter, so ws-four_61230 gives Ws-four.
    EXPECT_EQ(Host(QStringLiteral("WS-FOUR_61230"))->HostName, QStringLiteral("Ws-four"));
    EXPECT_EQ(Serials(QStringLiteral("WS-FIVE_61230")), QStringList({""}));
    EXPECT_EQ(Host(QStringLiteral(".GUID-EMPTY")), nullptr);
    EXPECT_EQ(Serials(QStringLiteral(".GUID-PUSHED")), QStringList({"P1"}));
    EXPECT_EQ(Host(QStringLiteral(".GUID-PUSHED"))->HostName, QStringLiteral("PC-PUSHED"));
    // DriveIndexList must hold one entry per drive record, dummy drives included.
    EXPECT_EQ(model.DriveIndexList.size(), model.DriveList.Count());
}

TEST_F(ServerInitTest, ALargeFleetLoadsEveryHostWithItsOwnDrives)
{
    // Enough folders to be read on several threads: each host must end up with exactly
    // its own drives and values, and the records in the order of the folder list.
    constexpr int kHosts = 300;
    const QByteArray broken = "<?xml version=\"1.0\"?>\r\n<Korvanel>\r\n";
    // Folder names are zero-padded to three digits: ws-000 to ws-299.
    const auto name = [](int i) { return QStringLiteral("ws-%1_61230").arg(i, 3, 10, QLatin1Char('0')); };
    const auto serial = [](int i, int d) { return QStringLiteral("S%1-%2").arg(i).arg(d); };
    // Health cycles through 51..100 %: host 3 on day 15 gives 100 - 18 = 82 %.
    const auto health = [](int i, int day) { return QStringLiteral("%1 %").arg(100 - (i + day) % 50); };
    for (int i = 0; i < kHosts; ++i) {
        QList<TDiskSpec> disks;
        for (int d = 0; d <= i % 3; ++d)
            disks.append(Disk(serial(i, d), health(i, 14)));
        Put(name(i), QStringLiteral("data_2026_01_14.xml"), BuildReport({QStringLiteral("WS"), disks}));
        for (TDiskSpec &disk : disks)
            disk.Health = health(i, 15);
        // Every seventh host's newest report is broken, so its older report loads and no previous
        // values exist.
        Put(name(i), QStringLiteral("data_2026_01_15.xml"), i % 7 == 0 ? broken : BuildReport({QStringLiteral("WS"), disks}));
    }

    InitializeServer(model, loader);

    ASSERT_EQ(model.HostList.Count(), kHosts);
    // The unsorted folder listing is the order the hosts must keep, so host h must be the folder
    // at index h.
    const QStringList folders = QDir(GetHostDataRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    int position = 0;
    for (int h = 0; h < kHosts; ++h) {
        const PHostData host = model.HostList.At(h);
        ASSERT_EQ(host->HostKey, folders.at(h).toUpper());
        // The host name comes from the folder, as for WS-FOUR above, so mid(3) skips "Ws-" and
        // toInt reads back i.
        const int i = host->HostName.mid(3).toInt();
        const bool fellBack = i % 7 == 0; // the older report stands in, without previous values
        const QList<PDriveRecord> drives = model.DriveList.DrivesOfHost(host);
        ASSERT_EQ(drives.size(), i % 3 + 1) << qPrintable(host->HostKey);
        for (int d = 0; d < drives.size(); ++d) {
            // position walks DriveList in step with the hosts, so each host's drives must lie
            // together, right after those of the previous host.
            ASSERT_EQ(model.DriveList.At(position++), drives[d]) << "drives follow the order of their hosts";
            EXPECT_EQ(drives[d]->Host, host);
            EXPECT_EQ(drives[d]->Serial, serial(i, d));
            // chopped(2) drops the " %" from the health text to get the number the record holds.
            EXPECT_EQ(drives[d]->Health, health(i, fellBack ? 14 : 15).chopped(2).toInt()) << qPrintable(host->HostKey);
            EXPECT_EQ(drives[d]->PrevHealth, fellBack ? -1 : health(i, 14).chopped(2).toInt()) << qPrintable(host->HostKey);
        }
    }
    EXPECT_EQ(model.DriveIndexList.size(), model.DriveList.Count());
}

TEST_F(ServerInitTest, NoHostDataFolderGivesNoHosts)
{
    // The temporary data folder holds no host folders here, so nothing is created.
    InitializeServer(model, loader);
    EXPECT_EQ(model.HostList.Count(), 0);
    EXPECT_TRUE(model.DriveIndexList.isEmpty());
}

} // namespace
} // namespace kvl
