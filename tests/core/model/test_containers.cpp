/*
 * Tests the host and drive data model: the values fresh and reset records hold, host records made
 * from a host folder alone, finding and removing hosts by name, port or key, and the drive list's
 * indexes by key, host and record. A DataModel fixture builds hosts with drives into one
 * TDataModel inside a temporary data folder. It files each drive under its host key as report
 * loading does. Further tests cover record identity numbering and its wraparound, the filtered
 * drive index list, and day serials, including file times read through the C library under several
 * time zones.
 */
#include "core/model/containers.h"

#include "core/model/date_serial.h"
#include "core/model/host_keys.h"
#include "support/scoped_environment.h"
#include "support/temp_data_folder.h"
#include "model_test_files.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <ctime>

using namespace kvl;
using kvl::test::WriteFile;

namespace {

// Each test starts from an empty model in its own temporary data folder. AddHost files the drives
// in the drive list under the host key before the host itself goes into the host list, and returns
// the pointer the host list hands back.
class DataModel : public ::testing::Test {
protected:
    // A host record with n drives, the way report loading makes them.
    PHostData AddHost(const QString &name, int port, int drives, const QString &key = QString())
    {
        auto host = std::make_unique<THostData>();
        host->HostName = name;
        host->Port = port;
        // An empty key means the key is made from name and port, so "a" on port 1 is filed as
        // "A_1" in the tests below; a pushed host passes its own key, such as ".GUID-ABC".
        host->HostKey = key.isEmpty() ? MakeHostKey(name, port) : key;
        for (int i = 0; i < drives; ++i) {
            auto drive = std::make_unique<TDriveRecord>();
            // The drive points at its host before it is appended, because the drive list keeps an
            // index by host as well as by key.
            drive->Host = host.get();
            drive->Model = QStringLiteral("M%1").arg(i);
            model.DriveList.Append(host->HostKey, std::move(drive));
        }
        return model.HostList.Append(std::move(host));
    }
    QString HostFolder(const QString &name) const { return data.Path() + QStringLiteral("HostData/") + name; }

    test::TTempDataFolder data;
    TDataModel model;
};

} // namespace

// Checks the values a record starts with and what InitializeHostData and InitDriveRecord reset.
// Both reset state in place, while the host's key, spare text and partition entries and the
// drive's link to its host survive.
TEST_F(DataModel, NewRecordsHaveTheirInitialValues)
{
    const THostData host;
    EXPECT_FALSE(host.Online);
    EXPECT_EQ(host.DiskCount, -1);
    EXPECT_EQ(host.UpdateInterval, 300);
    for (int threshold : {host.YellowTempC, host.RedTempC, host.YellowHealth, host.RedHealth})
        EXPECT_EQ(threshold, -1);
    // Every DiskNumbers slot starts at 255, and InitializeHostData puts a changed slot back to
    // 255.
    for (quint8 number : host.DiskNumbers)
        EXPECT_EQ(number, 255);

    THostData used;
    used.HostKey = QStringLiteral("KEEP_1");
    used.Spare1 = QStringLiteral("kept");
    used.Partitions[3].Drive = QStringLiteral("D:");
    used.Online = true;
    used.DiskNumbers[0] = 0;
    used.EventLog = {QStringLiteral("old")};
    InitializeHostData(used);
    EXPECT_EQ(used.HostKey, QStringLiteral("KEEP_1"));
    EXPECT_EQ(used.Spare1, QStringLiteral("kept"));
    EXPECT_EQ(used.Partitions[3].Drive, QStringLiteral("D:"));
    EXPECT_FALSE(used.Online);
    EXPECT_EQ(used.DiskNumbers[0], 255);
    EXPECT_TRUE(used.EventLog.isEmpty());

    TDriveRecord drive;
    drive.Host = &used;
    drive.Health = 90;
    drive.FilterMatch = false;
    InitDriveRecord(&drive);
    // A null record must be ignored without a crash.
    InitDriveRecord(nullptr);
    EXPECT_EQ(drive.Host, &used);
    EXPECT_EQ(drive.Health, -1);
    EXPECT_TRUE(drive.FilterMatch);
    EXPECT_EQ(drive.DiskNumber, 0);
    EXPECT_EQ(drive.OnlineSince, -1.0);
    EXPECT_EQ(drive.LastUpdate, -2.0);
}

// A host made from its folder alone. The folder name is split at the underscore into name and
// port, the name gets an upper first letter and the rest lower, and the key is the upper-cased
// folder name. A folder without an underscore gives port 0 and a key without a port. A trailing
// underscore stays in the name, still with port 0, and an address stays as written.
TEST_F(DataModel, EmptyHostFromItsFolder)
{
    struct Case { const char *Folder; const char *FileName; const char *Name; int Port; const char *Key; };
    const Case cases[] = {
        {"10.0.0.5_61230", "*", "10.0.0.5", 61230, "10.0.0.5_61230"},
        {"myhost_61230", "report.xml", "Myhost", 61230, "MYHOST_61230"},
        {"plainhost", "*", "Plainhost", 0, "PLAINHOST"},
        {"endhost_", "*", "Endhost_", 0, "ENDHOST_"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Folder);
        const QString folder = HostFolder(QString::fromUtf8(c.Folder));
        QDir().mkpath(folder);
        // The file part, "*" or "report.xml", changes none of the expectations; only the folder
        // counts.
        const Result<PHostData> made = InitEmptyHostData(model, folder + QLatin1Char('/') + QString::fromUtf8(c.FileName));
        ASSERT_TRUE(made.IsOk()) << made.Error().toStdString();
        const THostData &host = *made.Value();
        EXPECT_EQ(host.HostName, QString::fromUtf8(c.Name));
        EXPECT_EQ(host.Port, c.Port);
        EXPECT_EQ(host.HostKey, QString::fromUtf8(c.Key));
        // Each empty host gets exactly one placeholder drive, counts its description as loaded,
        // has no report file and logs to log.txt in its folder.
        EXPECT_EQ(host.DiskCount, 1);
        EXPECT_TRUE(host.DescriptionLoaded);
        EXPECT_TRUE(host.ReportFile.isEmpty());
        EXPECT_EQ(host.EventLogFile, folder + QStringLiteral("/log.txt"));

        const QList<PDriveRecord> drives = model.DriveList.DrivesOfHost(&host);
        ASSERT_EQ(drives.size(), 1);
        EXPECT_TRUE(drives[0]->IsDummy());
        EXPECT_EQ(drives[0]->LastUpdate, -2.0);
        // The placeholder drive is filed under the host's key, and the host is found by that same
        // key.
        EXPECT_EQ(model.DriveList.KeyAt(model.DriveList.IndexOf(drives[0])), host.HostKey);
        EXPECT_EQ(model.HostList.FirstWithKey(host.HostKey), &host);
    }
    // Four folders gave four hosts; tryLock succeeding shows InitEmptyHostData leaves HostDataLock
    // free.
    EXPECT_EQ(model.HostList.Count(), 4);
    EXPECT_TRUE(model.HostDataLock.tryLock());
    model.HostDataLock.unlock();
}

// Host.ini is found with a capital H. Its Description and Archived keys fill the record, and each
// log line comes back without its CR LF ending. "SRV-DB01" becomes "Srv-db01" by the same naming
// rule as above.
TEST_F(DataModel, EmptyHostReadsItsFilesWhateverTheirCase)
{
    const QString folder = HostFolder(QStringLiteral("SRV-DB01_61230"));
    WriteFile(folder + QStringLiteral("/Host.ini"), "[General]\r\nDescription=Database\r\nArchived=1\r\n");
    WriteFile(folder + QStringLiteral("/log.txt"), "20260115 100000 01 first\r\n20260115 100500 02 second\r\n");
    const Result<PHostData> made = InitEmptyHostData(model, folder + QStringLiteral("/*"));
    ASSERT_TRUE(made.IsOk());
    EXPECT_EQ(made.Value()->HostName, QStringLiteral("Srv-db01"));
    EXPECT_EQ(made.Value()->Description, QStringLiteral("Database"));
    EXPECT_TRUE(made.Value()->Archived);
    EXPECT_EQ(made.Value()->EventLog,
              QStringList({QStringLiteral("20260115 100000 01 first"), QStringLiteral("20260115 100500 02 second")}));
}

// An empty path, a bare "*" and a bare "/" name no host folder. Each call fails, adds neither host
// nor drive, and must release HostDataLock on that failure path too.
TEST_F(DataModel, EmptyHostWithoutFolderFails)
{
    for (const QString &fileName : {QString(), QStringLiteral("*"), QStringLiteral("/")}) {
        EXPECT_FALSE(InitEmptyHostData(model, fileName).IsOk()) << fileName.toStdString();
        EXPECT_TRUE(model.HostDataLock.tryLock());
        model.HostDataLock.unlock();
    }
    EXPECT_EQ(model.HostList.Count(), 0);
    EXPECT_EQ(model.DriveList.Count(), 0);
}

// The placeholder drive's LastUpdate is the report file's modification time as a day serial:
// 2023-03-15 is day 45000, and 06:00 adds 6/24, giving 45000.25. Host "h" on port 1 files it under
// "H_1" at position 0.
TEST_F(DataModel, DummyDriveTakesTheReportFileTime)
{
    THostData &host = *AddHost(QStringLiteral("h"), 1, 0);
    host.ReportFile = data.File(QStringLiteral("report.xml"));
    WriteFile(host.ReportFile, "<x/>");
    const QDateTime stamp(QDate(2023, 3, 15), QTime(6, 0));
    QFile report(host.ReportFile);
    ASSERT_TRUE(report.open(QIODevice::ReadWrite));
    ASSERT_TRUE(report.setFileTime(stamp, QFileDevice::FileModificationTime));
    report.close();

    const PDriveRecord drive = AddDummyDrive(model, host);
    ASSERT_NE(drive, nullptr);
    EXPECT_DOUBLE_EQ(drive->LastUpdate, 45000.25);
    EXPECT_EQ(drive->Host, &host);
    EXPECT_EQ(model.DriveList.PositionsOfKey(QStringLiteral("H_1")), QList<int>{0});
}

// FindHost compares names without regard to case or surrounding blanks, and the port must match.
// The ".GUID" texts are matched against keys whatever the port, also without case, while the
// key-shaped "SERVER7_61230" finds nothing.
TEST_F(DataModel, FindHost)
{
    const PHostData polled = AddHost(QStringLiteral("Server7"), 61230, 1);
    const PHostData pushed = AddHost(QStringLiteral("LAPTOP-7"), 0, 1, QStringLiteral(".GUID-ABC"));
    const PHostData other = AddHost(QStringLiteral("Server7"), 8080, 1);

    struct Case { const char *Host; int Port; PHostData Expected; };
    const Case cases[] = {
        {" server7 ", 61230, polled},
        {"SERVER7", 8080, other},
        {"server7", 1, nullptr},
        {".guid-abc", 61230, pushed},   // by key, whatever its name and port
        {"laptop-7", 0, pushed},        // by name and port
        {".GUID-ABD", 0, nullptr},
        {"SERVER7_61230", 61230, nullptr}, // a key is no name
    };
    for (const Case &c : cases)
        EXPECT_EQ(model.HostList.FindHost(QString::fromUtf8(c.Host), c.Port), c.Expected) << c.Host;

    // A pushed host named like a key: the earlier record of the list wins.
    const PHostData named = AddHost(QStringLiteral(".GUID-XYZ"), 0, 0, QStringLiteral("SOMETHING"));
    const PHostData keyed = AddHost(QStringLiteral("Other"), 0, 0, QStringLiteral(".GUID-XYZ"));
    EXPECT_EQ(model.HostList.FindHost(QStringLiteral(".guid-xyz"), 0), named);
    model.HostList.Take(named).reset();
    EXPECT_EQ(model.HostList.FindHost(QStringLiteral(".guid-xyz"), 0), keyed);

    // A renamed record is found under its new name once reindexed.
    polled->HostName = QStringLiteral("Server8");
    // Name and key are changed by hand and then Reindex is called. After that only the new name
    // finds the record, and FirstWithKey matches the key without regard to case.
    polled->HostKey = MakeHostKey(polled->HostName, polled->Port);
    model.HostList.Reindex(polled);
    EXPECT_EQ(model.HostList.FindHost(QStringLiteral("server8"), 61230), polled);
    EXPECT_EQ(model.HostList.FindHost(QStringLiteral("server7"), 61230), nullptr);
    EXPECT_EQ(model.HostList.FirstWithKey(QStringLiteral("server8_61230")), polled);
}

// Reindex files the renamed record by its place in the host list, not at the end. "Alpha" was
// added first, so as "beta" it comes ahead of the two "Beta" records added after it, and FindHost
// returns it.
TEST_F(DataModel, RenamedRecordTakesItsListPlaceAmongNamesakes)
{
    const PHostData first = AddHost(QStringLiteral("Alpha"), 61230, 0);
    const PHostData second = AddHost(QStringLiteral("Beta"), 61230, 0);
    const PHostData third = AddHost(QStringLiteral("Beta"), 61230, 0);
    first->HostName = QStringLiteral("beta");
    model.HostList.Reindex(first);
    EXPECT_EQ(model.HostList.AllWithNameAndPort(QStringLiteral("BETA"), 61230), QList<PHostData>({first, second, third}));
    EXPECT_EQ(model.HostList.FindHost(QStringLiteral("beta"), 61230), first);
}

// Removing "Twin" and "twin" on 61230 deletes two hosts and their three drives. Keep's two drives
// move to positions 0 and 1 and Pushed's drive to 2, and IndexOf must report the shifted position.
TEST_F(DataModel, RemoveHostRecords)
{
    const PHostData first = AddHost(QStringLiteral("Twin"), 61230, 2);
    const PHostData keep = AddHost(QStringLiteral("Keep"), 61230, 2);
    const PHostData second = AddHost(QStringLiteral("twin"), 61230, 1);
    AddHost(QStringLiteral("Pushed"), 0, 1, QStringLiteral(".GUID-P"));

    // By name and port: both records of the same name and port, with all their drives.
    EXPECT_EQ(RemoveHostRecords(model, QStringLiteral(" TWIN "), QStringLiteral("61230"), QString()), 2);
    EXPECT_FALSE(model.HostList.Contains(first));
    EXPECT_FALSE(model.HostList.Contains(second));
    EXPECT_EQ(model.HostList.Count(), 2);
    ASSERT_EQ(model.DriveList.Count(), 3);
    EXPECT_EQ(model.DriveList.PositionsOfKey(QStringLiteral("KEEP_61230")), QList<int>({0, 1}));
    EXPECT_EQ(model.DriveList.PositionsOfKey(QStringLiteral("TWIN_61230")), QList<int>());
    EXPECT_EQ(model.DriveList.At(0)->Host, keep);
    EXPECT_EQ(model.DriveList.IndexOf(model.DriveList.At(2)), 2);

    // A port text that is not a number stands for the default port; a key wins over the name.
    EXPECT_EQ(RemoveHostRecords(model, QStringLiteral("keep"), QStringLiteral("n/a"), QString()), 1);
    // The default port matches Keep's 61230 here. The call with key ".GUID-P" removes the pushed
    // host, although name "nothing" and port 1 match no record.
    EXPECT_EQ(RemoveHostRecords(model, QStringLiteral("nothing"), QStringLiteral("1"), QStringLiteral(".GUID-P")), 1);
    EXPECT_EQ(model.HostList.Count(), 0);
    EXPECT_EQ(model.DriveList.Count(), 0);
}

// RenameKey moves both drives of "A_1" to "C_1". Deleting position 0 shifts every later drive down
// one, so "C_1" keeps {0} and "B_1" goes from {2, 3} to {1, 2}. Out-of-range positions give a null
// record and an empty key.
TEST_F(DataModel, DriveListKeysAndPositions)
{
    AddHost(QStringLiteral("a"), 1, 2);
    const PHostData b = AddHost(QStringLiteral("b"), 1, 2);
    model.DriveList.RenameKey(QStringLiteral("A_1"), QStringLiteral("C_1"));
    EXPECT_EQ(model.DriveList.PositionsOfKey(QStringLiteral("C_1")), QList<int>({0, 1}));
    EXPECT_EQ(model.DriveList.KeyAt(1), QStringLiteral("C_1"));

    model.DriveList.Delete(0);
    EXPECT_EQ(model.DriveList.PositionsOfKey(QStringLiteral("C_1")), QList<int>{0});
    EXPECT_EQ(model.DriveList.PositionsOfKey(QStringLiteral("B_1")), QList<int>({1, 2}));
    EXPECT_EQ(model.DriveList.DrivesOfHost(b).size(), 2);
    EXPECT_EQ(model.DriveList.At(3), nullptr);
    EXPECT_EQ(model.DriveList.KeyAt(-1), QString());
}

// A host's drives appended at once end where appending them one by one puts them.
TEST(DriveList, AppendingAHostsDrivesAtOnceEqualsOneByOne)
{
    THostData hostA, hostB;
    TDriveList single, batch;
    const auto drive = [](THostData *host) {
        auto record = std::make_unique<TDriveRecord>();
        record->Host = host;
        return record;
    };
    for (TDriveList *list : {&single, &batch})
        list->Append(QStringLiteral("A_1"), drive(&hostA));
    // The hosts B, B, A, B put hostA's second drive at position 3, inside the "B_1" run, which the
    // last check relies on.
    const QList<THostData *> hosts = {&hostB, &hostB, &hostA, &hostB};
    std::vector<std::unique_ptr<TDriveRecord>> drives;
    for (THostData *host : hosts) {
        single.Append(QStringLiteral("B_1"), drive(host));
        drives.push_back(drive(host));
    }
    batch.Append(QStringLiteral("B_1"), std::move(drives));
    // single never appends "C_1", so an empty batch must change neither the count nor the
    // generation.
    batch.Append(QStringLiteral("C_1"), std::vector<std::unique_ptr<TDriveRecord>>());

    ASSERT_EQ(batch.Count(), single.Count());
    EXPECT_EQ(batch.Generation(), single.Generation());
    for (int position = 0; position < single.Count(); ++position) {
        EXPECT_EQ(batch.KeyAt(position), single.KeyAt(position));
        EXPECT_EQ(batch.IdentityAt(position), single.IdentityAt(position));
        EXPECT_EQ(batch.At(position)->Host, single.At(position)->Host);
        EXPECT_EQ(batch.IndexOf(batch.At(position)), position);
    }
    for (const char *key : {"A_1", "B_1", "C_1"})
        EXPECT_EQ(batch.PositionsOfKey(QString::fromLatin1(key)), single.PositionsOfKey(QString::fromLatin1(key)));
    for (THostData *host : {&hostA, &hostB})
        EXPECT_EQ(batch.DrivesOfHost(host).size(), single.DrivesOfHost(host).size());
    EXPECT_EQ(batch.DrivesOfHost(&hostA).last(), batch.At(3));
}

// Deleting drives anywhere in the list leaves every index as a full rebuild would make it:
// positions by record, by key and by host, in list order, for the drives that stay.
TEST(DriveList, DeletionsKeepEveryIndexExact)
{
    // Each case deletes from the same twelve drives. deleted is the count DeleteDrives must
    // return: each listed record is counted once, so repeats and strangers add nothing, e.g. {10,
    // 2, 7, 2, 3} plus two strangers gives 4.
    struct Case {
        const char *name;
        QList<int> doomed; // positions in the list of twelve, in any order, repeats allowed
        int foreign = 0;   // records not in the list handed over as well
        bool movedHost = false; // a doomed record's host changed behind the list's back
        int deleted;
    };
    const Case cases[] = {
        {"the first", {0}, 0, false, 1},
        {"the last", {11}, 0, false, 1},
        {"one in the middle", {5}, 0, false, 1},
        {"a host's every drive", {1, 5, 9}, 0, false, 3},
        {"scattered, unsorted, repeated, with strangers", {10, 2, 7, 2, 3}, 2, false, 4},
        {"most drives, in one pass", {0, 1, 2, 3, 5, 6, 7, 8, 10}, 0, false, 9},
        {"every drive", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, false, 12},
        {"a record whose host changed", {4, 8}, 0, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        THostData hosts[4];
        TDriveList list;
        // Hosts take turns, and two of them share a key, so that every index has lists of
        // positions spread over the whole list.
        const QStringList keys = {QStringLiteral("A_1"), QStringLiteral("B_1"), QStringLiteral("A_1"),
                                  QStringLiteral("D_1")};
        for (int position = 0; position < 12; ++position) {
            auto drive = std::make_unique<TDriveRecord>();
            // Position p belongs to hosts[p % 4] and key keys[p % 4]. Hosts 0 and 2 share "A_1",
            // so one key's positions interleave two hosts' drives.
            drive->Host = &hosts[position % 4];
            drive->Serial = QString::number(position);
            list.Append(keys[position % 4], std::move(drive));
        }
        QList<PDriveRecord> doomed;
        for (int position : c.doomed)
            doomed.append(list.At(position));
        std::vector<std::unique_ptr<TDriveRecord>> strangers;
        for (int i = 0; i < c.foreign; ++i) {
            strangers.push_back(std::make_unique<TDriveRecord>());
            doomed.append(strangers.back().get());
        }
        if (c.movedHost)
            list.At(c.doomed.first())->Host = &hosts[3];
        // Survivors' serials and identities are noted in list order before the deletion, to check
        // that identities move with their records.
        QStringList staying;
        QList<quint32> identities;
        for (int position = 0; position < 12; ++position)
            if (!c.doomed.contains(position)) {
                staying.append(QString::number(position));
                identities.append(list.IdentityAt(position));
            }

        EXPECT_EQ(list.DeleteDrives(doomed), c.deleted);
        ASSERT_EQ(list.Count(), staying.size());
        for (int position = 0; position < list.Count(); ++position) {
            EXPECT_EQ(list.At(position)->Serial, staying[position]);
            EXPECT_EQ(list.IdentityAt(position), identities[position]);
            EXPECT_EQ(list.IndexOf(list.At(position)), position);
        }
        // Each index is compared with a plain scan of the list that remains, which is what a full
        // rebuild would give.
        for (const QString &key : keys) {
            QList<int> positions;
            for (int position = 0; position < list.Count(); ++position)
                if (list.KeyAt(position) == key)
                    positions.append(position);
            EXPECT_EQ(list.PositionsOfKey(key), positions) << qPrintable(key);
        }
        for (const THostData &host : hosts) {
            QList<PDriveRecord> drives;
            for (int position = 0; position < list.Count(); ++position)
                if (list.At(position)->Host == &host)
                    drives.append(list.At(position));
            EXPECT_EQ(list.DrivesOfHost(&host), drives);
        }
    }
}

// Host a owns drives 0 and 1, and b owns drive 2. Renaming leaves a's key "A_1", so removal by
// that key still takes a and its two drives. b's drive then sits at position 0 with its old
// identity, and position 1 reports 0.
TEST_F(DataModel, RecordIdentitiesFollowTheRecordsAndAreNotGivenAgain)
{
    const PHostData a = AddHost(QStringLiteral("a"), 1, 2);
    const PHostData b = AddHost(QStringLiteral("b"), 1, 1);
    const quint32 idA = model.HostList.IdentityOf(a);
    const quint32 idB = model.HostList.IdentityOf(b);
    EXPECT_NE(idA, 0u);
    EXPECT_NE(idA, idB);
    const quint32 lastDrive = model.DriveList.IdentityAt(2);
    EXPECT_NE(model.DriveList.IdentityAt(0), 0u);

    // A renamed host keeps its identity; a removed one is no longer found by it.
    a->HostName = QStringLiteral("renamed");
    model.HostList.Reindex(a);
    EXPECT_EQ(model.HostList.FindByIdentity(idA), a);
    RemoveHostRecords(model, QString(), QString(), QStringLiteral("A_1"));
    EXPECT_EQ(model.HostList.FindByIdentity(idA), nullptr);
    EXPECT_EQ(model.HostList.IdentityOf(a), 0u);
    // The drive of b moved to position 0 with its identity.
    EXPECT_EQ(model.DriveList.IdentityAt(0), lastDrive);
    EXPECT_EQ(model.DriveList.IdentityAt(1), 0u);

    // Records made after a removal get new numbers.
    const PHostData c = AddHost(QStringLiteral("a"), 1, 1);
    EXPECT_NE(model.HostList.IdentityOf(c), idA);
    EXPECT_NE(model.HostList.IdentityOf(c), idB);
    // The new drive at position 1 gets an identity above the last one given before the removal.
    EXPECT_GT(model.DriveList.IdentityAt(1), lastDrive);
}

TEST(RecordIdentities, AfterTheCountWrapsZeroAndNumbersInUseAreSkipped)
{
    // Before the count wraps every number is new: nothing is looked up.
    TRecordIdentities fresh;
    // A fresh counter gives 1 although the predicate calls every number taken, so the predicate is
    // not consulted before the wrap.
    EXPECT_EQ(fresh.Next([](quint32) { return true; }), 1u);

    // Started at 0xFFFFFFFE, the counter next gives 0xFFFFFFFF. The call after that wraps, skips 0
    // and the in-use 1 and 2, and gives 3, then 4.
    TRecordIdentities identities(0xFFFFFFFEu);
    const auto inUse = [](quint32 id) { return id == 1 || id == 2; };
    EXPECT_EQ(identities.Next(inUse), 0xFFFFFFFFu);
    EXPECT_EQ(identities.Next(inUse), 3u);
    EXPECT_EQ(identities.Next(inUse), 4u);
}

// The stale {7, 8} is replaced by the positions whose FilterMatch is still true. Of four drives
// with 1 and 2 filtered out, {0, 3} remain, and with none matching the list is empty.
TEST_F(DataModel, RebuildDriveIndexList)
{
    AddHost(QStringLiteral("a"), 1, 4);
    model.DriveIndexList = {7, 8};
    model.DriveList.At(1)->FilterMatch = false;
    model.DriveList.At(2)->FilterMatch = false;
    RebuildDriveIndexList(model);
    EXPECT_EQ(model.DriveIndexList, QList<int>({0, 3}));
    for (int i = 0; i < model.DriveList.Count(); ++i)
        model.DriveList.At(i)->FilterMatch = false;
    RebuildDriveIndexList(model);
    EXPECT_TRUE(model.DriveIndexList.isEmpty());
}

TEST(DateSerial, DaysSince1899)
{
    struct Case { QDateTime Moment; double Serial; };
    const Case cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(2023, 3, 15), QTime(0, 0)), 45000.0},
        {QDateTime(QDate(2023, 3, 15), QTime(18, 0)), 45000.75},
        {QDateTime(QDate(1899, 12, 29), QTime(6, 0)), -1.25},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(DateTimeToSerial(c.Moment), c.Serial) << c.Serial;
        EXPECT_EQ(SerialToDateTime(c.Serial), c.Moment) << c.Serial;
    }
}

// A file's time read straight from the C library gives the serial a QDateTime gives:
// around changes of daylight-saving time, in a zone half an hour off, before 1970 and
// with the milliseconds of a moment before the epoch.
TEST(DateSerial, FileTimesAsQDateTimeReadsThem)
{
    const test::TScopedTimeZone zones;
    // The value -1 and the one about thirty 365-day years before the epoch, minus 123 ms, are
    // negative milliseconds. The 2026 moments lie just either side of 01:00 UTC on 29 March and 25
    // October, when Europe/Berlin changes its offset.
    const qint64 moments[] = {0,
                              -1,
                              -86400000LL * 365 * 30 - 123,
                              QDateTime(QDate(2026, 3, 29), QTime(0, 59, 59, 999), Qt::UTC).toMSecsSinceEpoch(),
                              QDateTime(QDate(2026, 3, 29), QTime(1, 0, 0, 1), Qt::UTC).toMSecsSinceEpoch(),
                              QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC).toMSecsSinceEpoch(),
                              QDateTime(QDate(2026, 10, 25), QTime(1, 30, 0, 500), Qt::UTC).toMSecsSinceEpoch(),
                              QDateTime(QDate(2026, 11, 1), QTime(4, 45), Qt::UTC).toMSecsSinceEpoch(),
                              1781234567890LL};
    for (const char *zone : {"UTC", "Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe"}) {
        zones.Set(zone);
        for (const qint64 ms : moments) {
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
            // Both conversions must give what QDateTime gives for the same moment in every zone
            // set.
            EXPECT_DOUBLE_EQ(EpochMsToSerial(ms), DateTimeToSerial(local)) << zone << ' ' << ms;
            EXPECT_EQ(EpochMsToLocal(ms), std::make_pair(local.date(), local.time())) << zone << ' ' << ms;
        }
    }
}

// A zone that counts leap seconds gives a 60th second: it runs on into the next minute
// rather than being lost or cut to the 59th.
TEST(DateSerial, LeapSecondRunsIntoTheNextMinute)
{
    // Without the right/UTC zone file no leap second can be produced, so the test is skipped.
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/right/UTC")))
        GTEST_SKIP() << "no zone that counts leap seconds on this system";
    const test::TScopedTimeZone zone("right/UTC");
    // 2016-12-31 23:59:60.500 in that zone's count of seconds.
    const qint64 leap = 1483228826LL * 1000 + 500;
    time_t seconds = time_t(leap / 1000);
    tm local {};
    // The C library must report second 60 for this moment, or the test would not reach the leap
    // case at all.
    ASSERT_TRUE(localtime_r(&seconds, &local));
    ASSERT_EQ(local.tm_sec, 60);
    const auto [date, time] = EpochMsToLocal(leap);
    EXPECT_EQ(date, QDate(2017, 1, 1));
    EXPECT_EQ(time, QTime(0, 0, 0, 500));
    // The serial still grows across the second before the leap, so times stay in order.
    EXPECT_LT(EpochMsToSerial(leap - 1000), EpochMsToSerial(leap));
}
