// The drive events an agent lists itself (DriveEvents) reach the logs and alerts once: the
// agent lists each in several reports (until every server has had it), a poll every second
// brings the same report again and again, and a web service may hand one back.
#include "core/model/report_loader.h"

#include "core/alerts/drive_event_sink.h"
#include "core/model/containers.h"
#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "core/server/settings.h"
#include "model_test_files.h"
#include "support/recording_event_sink.h"
#include "support/report_builder.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <gtest/gtest.h>

#include <memory>

namespace kvl {
namespace {

const QString kFolder = QStringLiteral("lab-linux_61230");

// One load: the events the report lists, whether the server restarted before it, and the
// codes it raises (3 added, 4 removed).
struct TLoadStep {
    QStringList Listed;
    bool RestartBefore = false;
    QList<int> Raised;
};

struct TEventsCase {
    const char *Name;
    QList<TLoadStep> Steps;
};

void PrintTo(const TEventsCase &c, std::ostream *out) { *out << c.Name; }

const QString kAdded = QStringLiteral("20261216120000 + #2 ST4000DM004-2CV104, S/N: ZFN0AB12 (/dev/sdc)");
const QString kRemoved = QStringLiteral("20261216120000 - #1 ST4000DM004-2CV104, S/N: ZFN0CD34 (/dev/sdb)");
const QString kLater = QStringLiteral("20261216130500 + #1 WDC WD40EFRX, S/N: WD-WCC7K1 (/dev/sdb)");
const QString kEarlier = QStringLiteral("20261216110000 - #3 WDC WD20EFRX, S/N: WD-WCC4E2 (/dev/sdd)");

class AgentDriveEvents : public ::testing::TestWithParam<TEventsCase> {
protected:
    void Restart()
    {
        loader.reset();
        model = std::make_unique<TDataModel>();
        loader = std::make_unique<TReportLoader>(*model, settings, events, clock);
        // The start-up reads the stored report, as the server does.
        ASSERT_TRUE(loader->LoadAndInitHostData(Path(), QString(), 0));
    }
    QString Path() const { return QDir(GetHostDataRoot()).filePath(kFolder + QStringLiteral("/data_2026_12_16.xml")); }

    test::TTempDataFolder data;
    TServerSettings settings;
    test::TRecordingEventSink events;
    TManualClock clock;
    std::unique_ptr<TDataModel> model = std::make_unique<TDataModel>();
    std::unique_ptr<TReportLoader> loader = std::make_unique<TReportLoader>(*model, settings, events, clock);
};

TEST_P(AgentDriveEvents, EachEventIsRaisedOnce)
{
    int step = 0;
    for (const TLoadStep &load : GetParam().Steps) {
        SCOPED_TRACE(step++);
        test::TReportSpec spec;
        spec.Disks = {test::MakeDisk(QStringLiteral("ZFN0AB12"))};
        spec.DriveEvents = load.Listed;
        test::WriteFile(Path(), test::BuildReport(spec));
        if (load.RestartBefore)
            Restart();
        events.Clear();
        ASSERT_TRUE(loader->LoadAndInitHostData(Path(), kFolder.toUpper(), 0));
        QList<int> changes = events.Codes();
        changes.removeIf([](int code) { return code != NewDrive && code != RemoveDrive; });
        EXPECT_EQ(changes, load.Raised) << events.Summary().join(QLatin1Char(' ')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Loads, AgentDriveEvents,
    ::testing::Values(
        TEventsCase{"SameReportLoadedAgain", {{{kAdded, kRemoved}, false, {NewDrive, RemoveDrive}},
                                              {{kAdded, kRemoved}, false, {}},
                                              {{kAdded, kRemoved}, false, {}}}},
        TEventsCase{"ANewerEventBesideTheOldOnes", {{{kAdded}, false, {NewDrive}}, {{kAdded, kLater}, false, {NewDrive}}}},
        TEventsCase{"AnEventOlderThanTheNewestRaised", {{{kLater}, false, {NewDrive}}, {{kEarlier, kLater}, false, {}}}},
        TEventsCase{"ServerRestartedBetween", {{{kAdded}, false, {NewDrive}}, {{kAdded}, true, {}}, {{kAdded, kLater}, true, {NewDrive}}}},
        TEventsCase{"AgentDroppedTheDeliveredEvent", {{{kAdded}, false, {NewDrive}}, {{}, false, {}}, {{kLater}, false, {NewDrive}}}},
        // Without a time the event cannot be told from its copies: it is named in the
        // activity log, never raised at every poll.
        TEventsCase{"StampThatIsNoTime", {{{QStringLiteral("2026121612000x + #2 X, S/N: Y (/dev/sdc)")}, false, {}},
                                          {{QStringLiteral("2026121612000x + #2 X, S/N: Y (/dev/sdc)"), kAdded}, false, {NewDrive}}}}),
    [](const ::testing::TestParamInfo<TEventsCase> &info) { return std::string(info.param.Name); });

TEST(AgentDriveEventStamp, KeptInTheHostsFileBesideItsDescription)
{
    test::TTempDataFolder data;
    const QString folder = QDir(GetHostDataRoot()).filePath(kFolder);
    QDir().mkpath(folder);
    ASSERT_TRUE(WriteHostDescription(QStringLiteral("lab-linux"), QStringLiteral("61230"), QStringLiteral("Rack 4")));
    ASSERT_TRUE(WriteHostAgentEventStamp(folder, QStringLiteral("20261216120000")));
    const THostIni ini = ReadHostIniInFolder(folder);
    EXPECT_EQ(ini.Description, QStringLiteral("Rack 4"));
    EXPECT_EQ(ini.AgentEventStamp, QStringLiteral("20261216120000"));
}

} // namespace
} // namespace kvl
