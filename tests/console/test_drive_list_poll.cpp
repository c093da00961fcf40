// The drive list over real polls: simulated agents on loopback report, the completion
// loads the reports, the poll tick re-orders the list, and the chosen drive stays chosen
// while its values move it and another host loses a disk.
#include "console/drive_list_view.h"
#include "core/model/drive_filter.h"
#include "support/poll_chain.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <gtest/gtest.h>

namespace kvl {
namespace {

constexpr int kAgents = 3;
constexpr int kTemperatureColumn = 5;

class DriveListPolls : public ::testing::Test, protected test::TPollChain {
protected:
    DriveListPolls() : display(model), view(display)
    {
        display.InstallInto(loader);
        QObject::connect(&completion, &TReportCompletion::DisplayChanged, [this] { display.CompletionDone(); });
    }

    void SetUp() override { StartAgents(kAgents); }

    // One poll tick as the server runs it: the schedule, the downloads it started applied,
    // then the merged refresh of the list.
    void Tick()
    {
        TickAndSettle();
        display.RefreshTick();
    }

    QStringList SelectedSerials()
    {
        QStringList serials;
        for (const PDriveRecord drive : view.SelectedDrives())
            serials.append(drive->Serial);
        return serials;
    }

    TDriveListDisplay display;
    TDriveListView view;
};

TEST_F(DriveListPolls, ReportsReorderTheListAndTheChosenDriveStaysChosen)
{
    QAbstractItemModelTester tester(view.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    schedule.Start1Click(TActor::User);
    for (int i = 0; i < kAgents; ++i)
        Tick();
    ASSERT_EQ(view.model()->rowCount(), 6); // 3 + 2 + 1 disks

    display.SetSortState(kTemperatureColumn, -1);
    display.SortDriveIndexList(kTemperatureColumn); // ascending
    const PDriveRecord coolest = view.ListModel().DriveAt(0);
    ASSERT_TRUE(coolest);
    const QString chosen = coolest->Serial;
    view.selectionModel()->setCurrentIndex(view.model()->index(0, 0),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    // The coolest disk becomes the hottest; agent 0 (three disks) loses one.
    int agent = -1, disk = -1;
    for (int a = 0; a < kAgents && agent < 0; ++a)
        for (const QJsonValue entry : Control("get", a).value("agent").toObject().value("disks").toArray())
            if (entry.toObject().value("serial").toString() == chosen) {
                agent = a;
                disk = entry.toObject().value("disk").toInt();
            }
    ASSERT_GE(agent, 0) << chosen.toStdString();
    ASSERT_TRUE(Control("disk", agent, {{"disk", disk}, {"temperature", 70}}).value("ok").toBool());
    const int shrinking = agent == 0 ? 1 : 0;
    const QJsonArray disks = Control("get", shrinking).value("agent").toObject().value("disks").toArray();
    ASSERT_TRUE(Control("remove_disk", shrinking, {{"disk", disks.last().toObject().value("disk").toInt()}})
                    .value("ok")
                    .toBool());
    for (int i = 0; i < 2; ++i)
        Tick();

    EXPECT_EQ(view.model()->rowCount(), 5);
    EXPECT_EQ(SelectedSerials(), QStringList{chosen});
    ASSERT_TRUE(view.FocusedDrive());
    EXPECT_EQ(view.FocusedDrive()->Serial, chosen);
    EXPECT_EQ(view.currentIndex().row(), view.model()->rowCount() - 1); // now the hottest
    for (int row = 1; row < view.model()->rowCount(); ++row)
        EXPECT_LE(view.ListModel().DriveAt(row - 1)->Temperature, view.ListModel().DriveAt(row)->Temperature);
}

TEST_F(DriveListPolls, OnlineOnlyDropsTheDrivesOfAStoppedAgent)
{
    TDriveListFilter filter(display);
    filter.SetValues(FilterValuesFor(FilterDisplayAll, false, true, QString(), display.Cells().Settings()));
    schedule.Start1Click(TActor::User);
    for (int i = 0; i < kAgents; ++i)
        Tick();
    ASSERT_EQ(view.model()->rowCount(), 6);
    const QString stopped = Control("get", 0).value("agent").toObject().value("host_name").toString();

    ASSERT_TRUE(Control("set", 0, {{"fault", "down"}}).value("ok").toBool());
    for (int i = 0; i < kAgents; ++i)
        Tick();
    EXPECT_EQ(view.model()->rowCount(), 3); // agent 0 had three disks
    for (int row = 0; row < view.model()->rowCount(); ++row) {
        EXPECT_TRUE(view.ListModel().DriveAt(row)->Online);
        EXPECT_NE(view.ListModel().DriveAt(row)->Host->HostName, stopped);
    }

    // Back up: its drives return with its next report.
    ASSERT_TRUE(Control("set", 0, {{"fault", "ok"}}).value("ok").toBool());
    for (int i = 0; i < kAgents; ++i)
        Tick();
    EXPECT_EQ(view.model()->rowCount(), 6);
}

} // namespace
} // namespace kvl
