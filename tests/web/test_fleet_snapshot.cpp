// The copy of the records the web view reads: its order by every column and direction is
// the console's, ties included, and it copies what the live records hold, whether made
// anew or written over the last copy.
#include "core/model/drive_list_display.h"
#include "web/fleet_snapshot.h"

#include <QMutexLocker>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <functional>

using namespace kvl;

namespace {

// Few distinct values, so that most comparisons fall through to the ties.
void BuildTiedFleet(TDataModel &model)
{
    // A fixed seed gives the same fleet on every run, so a failing column and order can be
    // replayed.
    QRandomGenerator random(7);
    for (int h = 0; h < 40; ++h) {
        auto host = std::make_unique<THostData>();
        InitializeHostData(*host);
        // Host names repeat every 13 hosts, so hosts 0, 13, 26 and 39 are all ws-0. Only the port
        // in HostKey tells them apart, for example WS-0_61230 and WS-0_61243.
        host->HostName = QStringLiteral("ws-%1").arg(h % 13);
        host->Port = 61230 + h;
        host->HostKey = QStringLiteral("WS-%1_%2").arg(h % 13).arg(host->Port);
        // Every fourth host (h = 0, 4, 8, ...) is described as Office, and the rest have no
        // description.
        host->Description = h % 4 ? QString() : QStringLiteral("Office");
        THostData *record = model.HostList.Append(std::move(host));
        for (int d = 0; d < 3; ++d) {
            auto drive = std::make_unique<TDriveRecord>();
            InitDriveRecord(drive.get());
            drive->Host = record;
            // DiskNumber runs 0, 1, 0 on each host, so two drives of one host share disk number 0.
            drive->DiskNumber = d % 2;
            // The two model spellings differ only in letter case.
            drive->Model = random.bounded(2) ? QStringLiteral("Tarrow A") : QStringLiteral("tarrow a");
            drive->Serial = QStringLiteral("S%1").arg(random.bounded(5));
            // About one drive in three gets health -1, and the rest get 90 or 91.
            drive->Health = random.bounded(3) ? 90 + int(random.bounded(2)) : -1;
            drive->Temperature = 30 + int(random.bounded(2));
            drive->PowerOnTime = QStringLiteral("%1 days").arg(random.bounded(3));
            drive->Online = random.bounded(2);
            model.DriveList.Append(record->HostKey, std::move(drive));
        }
    }
    RebuildDriveIndexList(model);
}

TEST(FleetSnapshot, SortsByEveryColumnAsTheConsoleDoes)
{
    TDataModel live;
    BuildTiedFleet(live);
    // The snapshot is taken once, before the console sorts anything, and every column and order
    // below is asked of that one copy.
    const PFleetSnapshot snapshot = TakeFleetSnapshot(live, TDriveListSettings(), 0);
    ASSERT_EQ(snapshot->Model.DriveList.Count(), live.DriveList.Count());
    TDriveListDisplay console(live);
    for (int column = 0; column < DriveListColumnCount; ++column) {
        for (const int order : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "column " << column << " order " << order);
            // Example for order 1: the state is set to -1, the sort flips it to 1, and the
            // assertion below checks that the flip happened.
            console.SetSortState(column, -order); // the sort reverses it
            console.SortDriveIndexList(column);
            ASSERT_EQ(console.SortOrder(), order);
            // Ties must come out exactly as the console leaves them, not just in any valid order.
            const std::vector<int> &web = snapshot->SortedPositions(column, order);
            // The copy keeps DriveList order, so positions name the same drives.
            EXPECT_EQ(QList<int>(web.cbegin(), web.cend()), live.DriveIndexList);
        }
    }
}

TEST(FleetSnapshot, CopiesTheRecordsInShortTurns)
{
    TDataModel live;
    BuildTiedFleet(live);
    TFleetSnapshotOptions options;
    options.TurnNs = 0; // a turn per look at the clock
    const PFleetSnapshot snapshot = TakeFleetSnapshot(live, TDriveListSettings(), 0, options);
    // Taking 120 drives (40 hosts of 3) gives at least 120 / 8 = 15 turns.
    EXPECT_GE(snapshot->Turns, live.DriveList.Count() / 8);
    ASSERT_EQ(snapshot->Model.DriveList.Count(), live.DriveList.Count());
    EXPECT_EQ(snapshot->Model.HostList.Count(), live.HostList.Count());
    for (int i = 0; i < live.DriveList.Count(); ++i) {
        const TDriveRecord &a = *live.DriveList.At(i);
        const TDriveRecord &b = *snapshot->Model.DriveList.At(i);
        EXPECT_EQ(b.Serial, a.Serial);
        EXPECT_EQ(b.Health, a.Health);
        EXPECT_EQ(b.Host->HostKey, a.Host->HostKey);
        // The copy's drive points at the copy's own host record, not the live one, while the key
        // and the view id stay equal.
        EXPECT_NE(b.Host, a.Host);
        EXPECT_EQ(DriveViewId(b), DriveViewId(a));
    }
}

// What changed in the live fleet between two copies, and whether the second may be
// written over the first.
struct TLiveChange {
    // Shown as the test's name through the name generator of the instantiation below.
    const char *Name;
    std::function<void(TDataModel &)> Change;
    // When true, the first snapshot is kept alive across the second Take.
    bool HoldFirstCopy;
    // When true, the taker is expected to refresh the first copy in place, so Refreshes() reads 1
    // instead of 0.
    bool WrittenOver;
};

class FleetSnapshotTaker : public ::testing::TestWithParam<TLiveChange> {};

TEST_P(FleetSnapshotTaker, TheNextCopyHoldsWhatTheLiveRecordsHold)
{
    TDataModel live;
    BuildTiedFleet(live);
    TFleetSnapshotTaker taker;
    TFleetSnapshotOptions options;
    options.DrivesPerTurn = 7; // many turns, none ending on a host's last drive
    // Turns of 7 drives over 120 drives give at least 120 / 7 = 17 turns, which the assertion
    // below checks.
    PFleetSnapshot first = taker.Take(live, TDriveListSettings(), 0, options);
    // Kept so the check below can tell that a copy still held was not written over.
    const QString firstSerial = first->Model.DriveList.At(5)->Serial;
    ASSERT_GE(first->Turns, live.DriveList.Count() / 7);
    // Caches made on the first copy must not answer for the next.
    first->SortedPositions(6, 1);
    first->PositionOfId(DriveViewId(*first->Model.DriveList.At(5)));
    {
        // All live changes are made while holding the live model's HostDataLock.
        QMutexLocker lock(&live.HostDataLock);
        // Drive 5 and the first drive's host change in every case, so even the cases without a
        // structural change give the next copy new values to carry.
        live.DriveList.At(5)->Health = 3;
        live.DriveList.At(5)->Serial = QStringLiteral("S-NEW");
        live.DriveList.At(0)->Host->Description = QStringLiteral("Moved");
        GetParam().Change(live);
    }
    // Dropping the first copy lets the taker write over it. Holding it, as CopyStillHeld does,
    // expects a new copy and no refresh.
    if (!GetParam().HoldFirstCopy)
        first.reset();
    const PFleetSnapshot next = taker.Take(live, TDriveListSettings(), 0, options);
    // Only ValuesOnly expects a write-over; a held copy, an added or removed drive and a renamed
    // host each expect a new copy.
    EXPECT_EQ(taker.Refreshes(), GetParam().WrittenOver ? 1 : 0);
    if (first) {
        EXPECT_EQ(first->Model.DriveList.At(5)->Serial, firstSerial);
    }

    ASSERT_EQ(next->Model.DriveList.Count(), live.DriveList.Count());
    ASSERT_EQ(next->Model.HostList.Count(), live.HostList.Count());
    for (int i = 0; i < live.DriveList.Count(); ++i) {
        const TDriveRecord &a = *live.DriveList.At(i);
        const TDriveRecord &b = *next->Model.DriveList.At(i);
        ASSERT_EQ(b.Serial, a.Serial) << i;
        EXPECT_EQ(b.Health, a.Health) << i;
        EXPECT_EQ(b.Host->HostKey, a.Host->HostKey) << i;
        EXPECT_EQ(b.Host->Description, a.Host->Description) << i;
        // KeyAt compares the host key stored in each list, which the rename case changes through
        // RenameKey.
        EXPECT_EQ(next->Model.DriveList.KeyAt(i), live.DriveList.KeyAt(i)) << i;
        // Each host must also be found by its key in the new copy, including the key the rename
        // case creates.
        EXPECT_EQ(next->HostByKey(a.Host->HostKey)->HostKey, a.Host->HostKey) << i;
    }
    // Drive 5's id must give position 5 from the new copy, not from the cache filled on the first.
    EXPECT_EQ(next->PositionOfId(DriveViewId(*live.DriveList.At(5))), 5);
    // The sorted order must equal that of a snapshot made from scratch, so no cached order from
    // the first copy carries over.
    EXPECT_EQ(next->SortedPositions(6, 1), TakeFleetSnapshot(live, TDriveListSettings(), 0)->SortedPositions(6, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FleetSnapshotTaker,
    ::testing::Values(TLiveChange{"ValuesOnly", [](TDataModel &) {}, false, true},
                      TLiveChange{"CopyStillHeld", [](TDataModel &) {}, true, false},
                      TLiveChange{"DriveAdded",
                                  [](TDataModel &live) {
                                      // Host 3 gets one more drive, appended after all others, so
                                      // the drive count no longer matches the first copy.
                                      THostData *host = live.HostList.At(3);
                                      auto drive = std::make_unique<TDriveRecord>();
                                      InitDriveRecord(drive.get());
                                      drive->Host = host;
                                      drive->Model = QStringLiteral("Tarrow B");
                                      drive->Serial = QStringLiteral("S-ADDED");
                                      live.DriveList.Append(host->HostKey, std::move(drive));
                                  },
                                  false, false},
                      TLiveChange{"DriveRemoved", [](TDataModel &live) { live.DriveList.Delete(9); }, false, false},
                      TLiveChange{"HostRenamed",
                                  [](TDataModel &live) {
                                      // Renames the host of drive 2, the third drive of host 0:
                                      // its key goes from WS-0_61230 to RENAMED_61230, and both
                                      // the host index and the drive list's keys follow it.
                                      THostData *host = live.DriveList.At(2)->Host;
                                      const QString oldKey = host->HostKey;
                                      host->HostName = QStringLiteral("renamed");
                                      host->HostKey = QStringLiteral("RENAMED_%1").arg(host->Port);
                                      live.HostList.Reindex(host);
                                      live.DriveList.RenameKey(oldKey, host->HostKey);
                                  },
                                  false, false}),
    [](const testing::TestParamInfo<TLiveChange> &info) { return std::string(info.param.Name); });

} // namespace
