// The tray icon decisions against a fake notification area that records every call and
// can fail, and the dashboard's flashing lights.
#include "core/model/containers.h"
#include "core/server/dashboard_panels.h"
#include "core/server/poll_schedule.h"
#include "core/server/tray_number_icons.h"
#include "foundation/lang_text.h"
#include "support/temp_data_folder.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kvl {
namespace {

// Records each call as "add", "mod" or "del" with the icon id, together with its picture and tip.
// Every call returns false while Failing is set.
class TFakeTrayArea : public ITrayIconArea {
public:
    bool AddIcon(int id, const TTrayIconPicture &picture, const QString &tip) override
    {
        return Record(QStringLiteral("add %1").arg(id), picture, tip);
    }
    bool ModifyIcon(int id, const TTrayIconPicture &picture, const QString &tip) override
    {
        return Record(QStringLiteral("mod %1").arg(id), picture, tip);
    }
    bool DeleteIcon(int id) override { return Record(QStringLiteral("del %1").arg(id), {}, {}); }
    // A fixed error code, which the failure test then looks for in the log line of each failed
    // call.
    int LastError() const override { return 1400; }

    bool Record(const QString &call, const TTrayIconPicture &picture, const QString &tip)
    {
        Calls.append(call);
        Pictures.append(picture);
        Tips.append(tip);
        return !Failing;
    }
    // Take clears only Calls. Pictures and Tips keep growing, so the tests read the newest entries
    // through last().
    QStringList Take()
    {
        QStringList calls = Calls;
        Calls.clear();
        return calls;
    }

    bool Failing = false;
    QStringList Calls;
    QList<TTrayIconPicture> Pictures;
    QStringList Tips;
};

// The members are declared in this order so that Folder and Area are built before Icons, whose
// initializer uses both.
struct TTrayFixture {
    test::TTempDataFolder Folder;
    TDataModel Model;
    TServerSettings Settings;
    TFakeTrayArea Area;
    TTrayNumberIcons Icons{Area, Folder.File(QStringLiteral("iconlog.txt"))};
    THostData *Host = nullptr;

    TTrayFixture()
    {
        auto host = std::make_unique<THostData>();
        InitializeHostData(*host);
        host->HostName = QStringLiteral("ws-01");
        host->HostKey = QStringLiteral("WS-01_61230");
        Host = Model.HostList.Append(std::move(host));
    }
    // Serial comes from the drive count, so every added drive gets its own serial. The index list
    // is rebuilt after each append. The returned reference points at the heap record now owned by
    // the list, so tests can change the drive in place between updates.
    TDriveRecord &AddDrive(int health, int temp)
    {
        auto drive = std::make_unique<TDriveRecord>();
        InitDriveRecord(drive.get());
        drive->Host = Host;
        drive->Model = QStringLiteral("Tarrow");
        drive->Serial = QString::number(Model.DriveList.Count());
        drive->Health = health;
        drive->Temperature = temp;
        drive->Online = true;
        TDriveRecord *record = drive.get();
        Model.DriveList.Append(Host->HostKey, std::move(drive));
        RebuildDriveIndexList(Model);
        return *record;
    }
    // The cells and the fleet summary are rebuilt from the model on every call, so a change to a
    // drive or to Settings shows up in the next update.
    void Update(TMonitoringState monitoring = TMonitoringState::Running)
    {
        const TDriveCells cells(DriveListSettingsOf(Settings));
        TFleetSummary summary;
        summary.UpdateValues(Model, cells, 1, false);
        Icons.Update(Model, cells, Settings, summary, monitoring, QStringLiteral("Hosts:"), QStringLiteral("On-line:"));
    }
    QString Log() const
    {
        QFile file(Folder.File(QStringLiteral("iconlog.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

// With no drives, all three icons are added in the order temperature (2), health (3), then status
// (1). Both number icons show "?" on the unknown colours.
TEST(TrayNumberIcons, NothingListedShowsGreyQuestionMarks)
{
    TTrayFixture f;
    f.Update();
    EXPECT_EQ(f.Area.Calls, (QStringList{"add 2", "add 3", "add 1"}));
    EXPECT_EQ(f.Area.Pictures[0].Text, QStringLiteral("? ") + f.Settings.TempUnitSuffix());
    EXPECT_EQ(f.Area.Pictures[1].Text, QStringLiteral("? %"));
    EXPECT_EQ(f.Area.Pictures[1].Background, TrayUnknownBackground);
    EXPECT_EQ(f.Area.Pictures[1].TextColor, TrayUnknownText);
    EXPECT_TRUE(f.Area.Tips[0].isEmpty());
    EXPECT_TRUE(f.Icons.MainIconShown && f.Icons.TempIconShown && f.Icons.HealthIconShown);
}

TEST(TrayNumberIcons, RedrawOnlyOnChangeAndColoursByThreshold)
{
    TTrayFixture f;
    TDriveRecord &drive = f.AddDrive(95, 45);
    f.Update();
    f.Area.Take();
    // Pictures[0] is the temperature icon's picture from the first "add 2".
    const TTrayIconPicture temp = f.Area.Pictures[0];
    EXPECT_EQ(temp.Background, quint32(f.Settings.YB)); // 45 is above the warning 40
    EXPECT_EQ(f.Area.Pictures[1].Background, quint32(f.Settings.GB));
    EXPECT_TRUE(f.Area.Tips[0].contains(QStringLiteral(": #0 Tarrow (ws-01)")));

    // The same values: only the status icon's tip is set again.
    f.Update();
    EXPECT_EQ(f.Area.Take(), QStringList{"mod 1"});
    // A new temperature redraws the temperature icon only.
    drive.Temperature = 55;
    f.Update();
    EXPECT_EQ(f.Area.Take(), (QStringList{"mod 2", "mod 1"}));
    // last(2) holds the two newest pictures; the first of them belongs to the number icon that was
    // redrawn before the status tip.
    EXPECT_EQ(f.Area.Pictures.last(2).first().Background, quint32(f.Settings.RB));
    drive.Health = 50; // at the critical threshold: red
    f.Update();
    EXPECT_EQ(f.Area.Take(), (QStringList{"mod 3", "mod 1"}));
    EXPECT_EQ(f.Area.Pictures.last(2).first().Text, QStringLiteral("50 %"));
    EXPECT_EQ(f.Area.Pictures.last(2).first().Background, quint32(f.Settings.RB));
}

// The status icon's tip ends with the state of monitoring: paused is not told as stopped.
TEST(TrayNumberIcons, StatusTipTellsRunningPausedAndStopped)
{
    TTrayFixture f;
    f.AddDrive(95, 45);
    // Each state is paired with the text id that LangText turns into the ending the status tip
    // must have.
    const std::pair<TMonitoringState, int> states[] = {
        {TMonitoringState::Running, 200032}, {TMonitoringState::Paused, 200034}, {TMonitoringState::Stopped, 200033}};
    for (const auto &[state, text] : states) {
        f.Update(state);
        EXPECT_TRUE(f.Area.Tips.last().endsWith(LangText(text))) << f.Area.Tips.last().toStdString();
    }
}

// When the status icon is switched off, it is added only while at least one number icon is shown.
// It comes back once both number icons are gone.
TEST(TrayNumberIcons, StatusIconGoesOnlyWhenANumberIconStands)
{
    TTrayFixture f;
    f.AddDrive(95, 45);
    f.Settings.TrayIconGeneral = false;
    f.Update();
    EXPECT_EQ(f.Area.Take(), (QStringList{"add 2", "add 3"}));
    EXPECT_FALSE(f.Icons.MainIconShown);
    f.Settings.TrayIconTemp = false;
    f.Settings.TrayIconHealth = false;
    f.Update();
    // Both number icons go, so the status icon comes back.
    EXPECT_EQ(f.Area.Take(), (QStringList{"del 2", "del 3", "add 1"}));
    EXPECT_TRUE(f.Icons.MainIconShown);
    // Only the status icon is still shown, so removing all icons deletes just id 1.
    f.Icons.RemoveTrayIcons();
    EXPECT_EQ(f.Area.Take(), QStringList{"del 1"});
}

// When all three adds fail, no icon counts as shown, and each failure is logged with the call's
// name and the area's error code. The next update therefore adds all three again.
TEST(TrayNumberIcons, FailedCallsAreLoggedAndTriedAgain)
{
    TTrayFixture f;
    f.AddDrive(95, 45);
    f.Area.Failing = true;
    f.Update();
    EXPECT_FALSE(f.Icons.MainIconShown || f.Icons.TempIconShown || f.Icons.HealthIconShown);
    const QString log = f.Log();
    for (const char *line : {"NotifyIconAddHTemp: 1400", "NotifyIconAddLHealth: 1400", "NotifyIconAddMain: 1400"})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
    f.Area.Failing = false;
    f.Area.Take();
    f.Update();
    EXPECT_EQ(f.Area.Take(), (QStringList{"add 2", "add 3", "add 1"}));
}

TEST(TrayNumberIcons, TipCutNeverSplitsACharacter)
{
    const QString plain(200, QLatin1Char('x'));
    EXPECT_EQ(SetTrayTip(plain).size(), TrayTipLength);
    // The x's fill TrayTipLength - 1 code units. The emoji needs two UTF-16 units and would end
    // one unit past the limit, so the cut drops it whole, together with the 'y' after it.
    QString pair = QString(TrayTipLength - 1, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F600") + QLatin1Char('y');
    EXPECT_EQ(SetTrayTip(pair), QString(TrayTipLength - 1, QLatin1Char('x')));
    EXPECT_EQ(SetTrayTip(QStringLiteral("short")), QStringLiteral("short"));
}

// A repeated update with the same values returns -1, meaning nothing is drawn. Flash ticks return
// four entries where -1 means that panel is left as it is.
TEST(DashboardPanels, FlashesWarningAndCriticalWhileVisible)
{
    TDashboardPanels panels;
    EXPECT_EQ(panels.UpdateDashboard(DashboardConnection, 1, QStringLiteral("ok"), true), 1);
    EXPECT_EQ(panels.UpdateDashboard(DashboardHealth, 3, QString(), true), 3);
    EXPECT_EQ(panels.UpdateDashboard(DashboardTemp, 2, QString(), true), 2);
    EXPECT_EQ(panels.UpdateDashboard(DashboardTemp, 2, QString(), true), -1); // drawn already
    EXPECT_TRUE(panels.FlashTimerRunning());
    using D = TDashboardPanels::TDraws;
    // Ticks alternate the third and fourth entries between 0 and the levels 2 and 3 set for
    // temperature and health. A tick with false draws nothing and does not advance the phase, so
    // the following true tick shows 0 again.
    EXPECT_EQ(panels.TimerDBTimer(true), (D{-1, -1, 0, 0}));
    EXPECT_EQ(panels.TimerDBTimer(true), (D{-1, -1, 2, 3}));
    EXPECT_EQ(panels.TimerDBTimer(false), (D{-1, -1, -1, -1}));
    EXPECT_EQ(panels.TimerDBTimer(true), (D{-1, -1, 0, 0}));
    // An update shows the light at once, and flashing off stops the timer.
    EXPECT_EQ(panels.UpdateDashboard(DashboardHealth, 3, QString(), false), 3);
    EXPECT_FALSE(panels.FlashTimerRunning());
    EXPECT_EQ(panels.Panel(DashboardConnection).Hint, QStringLiteral("ok"));
}

} // namespace
} // namespace kvl
