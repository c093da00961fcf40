// The display filter: every entry against every kind of drive, in both units, the text
// filter's folding, and the re-filter of the whole list when the values change.
#include "drive_list_fixture.h"
#include "qt_print.h"
#include "core/model/drive_filter.h"
#include "core/model/drive_list_display.h"

#include <gtest/gtest.h>

using namespace kvl;

namespace {

// Temperature value that means "not known".
constexpr int kUnknown = -1;
// Celsius: below, at the warning threshold (40), at the critical one (50).
const int kTemps[] = {kUnknown, 30, 40, 50};
// Health -1 is unknown and 0 is a predicted failure. 50 sits on the red threshold and 99 is just
// below perfect.
const int kHealths[] = {-1, 0, 50, 99, 100};

// What each entry means, told apart from how the filter computes it. Thresholds of the
// settings below: health 90 / 50, temperature 40 / 50 Celsius.
bool Expected(int entry, int health, int temp)
{
    const bool healthKnown = health >= 0;
    const bool tempKnown = temp >= 0;
    switch (entry) {
    case FilterFailurePredicted: return health == 0;
    case FilterHealthRed: return healthKnown && health <= 50;
    case FilterHealthYellow: return healthKnown && health <= 90;
    case FilterTempRed: return tempKnown && temp >= 50;
    case FilterTempYellow: return tempKnown && temp >= 40;
    case FilterWithStatus: return healthKnown;
    case FilterNotPerfect: return tempKnown && ((healthKnown && health <= 99) || temp >= 40);
    case FilterNotPerfectHot: return tempKnown && ((healthKnown && health <= 99) || temp >= 50);
    default: return true;
    }
}

// Crosses every filter entry and both box states with every health, temperature, archived state
// and online state, in both units. So each entry is checked on every drive kind, including unknown
// values.
TEST(DriveFilter, EveryEntryOverHealthTemperatureArchivedAndOnline)
{
    for (const int unit : {TempUnitCelsius, TempUnitFahrenheit}) {
        TDriveListSettings settings;
        settings.TempUnit = unit;
        // The settings hold the temperature limits in the display unit.
        settings.YelTemp = ConvertTemp(40, unit);
        // The drive's temperature stays in Celsius (kTemps), while the limits are converted to the
        // display unit. Both units must therefore give the same verdict on the same drive.
        settings.RedTemp = ConvertTemp(50, unit);
        const TDriveCells cells(settings);
        test::TDriveListFixture fixture;
        THostData &host = fixture.AddHost(QStringLiteral("ws-01"));
        TDriveRecord &drive = fixture.AddDrive(host);
        for (int entry = 0; entry < DriveFilterCount; ++entry)
            for (const bool archivedBox : {false, true})
                for (const bool onlineBox : {false, true}) {
                    TDisplayFilter filter;
                    filter.SetValues(FilterValuesFor(entry, archivedBox, onlineBox, QString(), settings));
                    for (const int health : kHealths)
                        for (const int temp : kTemps)
                            for (const bool archived : {false, true})
                                for (const bool online : {false, true}) {
                                    drive.Health = health;
                                    drive.Temperature = temp;
                                    drive.Online = online;
                                    host.Archived = archived;
                                    // The archived box lets archived hosts through, and the online
                                    // box lets only online drives through. Both combine with the
                                    // entry by AND.
                                    const bool shown = (!archived || archivedBox) && (online || !onlineBox);
                                    EXPECT_EQ(filter.CheckDriveFilter(drive, cells),
                                              shown && Expected(entry, health, temp))
                                        << "unit " << unit << " entry " << entry << " health " << health
                                        << " temp " << temp << " archived " << archived << "/" << archivedBox
                                        << " online " << online << "/" << onlineBox;
                                }
                }
    }
}

TEST(DriveFilter, EncodingAndPerModelThresholds)
{
    TDriveListSettings settings;
    settings.LOCond = 30;
    settings.RedTemp = 55;
    // The text is trimmed, so "  x " is kept as "x". The health and temperature codes checked
    // below are the ones the encoding gives for LOCond 30 and RedTemp 55.
    const TFilterValues red = FilterValuesFor(FilterHealthRed, false, true, QStringLiteral("  x "), settings);
    EXPECT_EQ(red.FilterHealth, 2030);
    EXPECT_EQ(red.FilterArchived, FilterShowNotArchived);
    EXPECT_EQ(red.FilterOnline, FilterShowOnline);
    EXPECT_EQ(red.FilterText, QStringLiteral("x"));
    EXPECT_EQ(FilterValuesFor(FilterNotPerfectHot, true, false, {}, settings).FilterTemp, 8055);
    EXPECT_EQ(FilterValuesFor(FilterWithStatus, true, false, {}, settings).FilterTemp, 6000);
    // An index outside the list shows everything.
    EXPECT_EQ(FilterValuesFor(42, false, false, {}, settings).FilterHealth, -1);

    // A model list lowers the critical health of one model below the setting.
    settings.Thresholds.EnableModelSpecificHealthThresholds = true;
    // The fixture's drive has health 55 and is shown as red while its model is covered by the list
    // entry. Renamed to Other, the setting's limit of 30 decides instead, and 55 is not red.
    settings.Thresholds.ModelSpecificHealthThresholds = QStringLiteral("Tarrow*:70:60");
    const TDriveCells cells(settings);
    test::TDriveListFixture fixture;
    THostData &host = fixture.AddHost(QStringLiteral("ws-01"));
    TDriveRecord &drive = fixture.AddDrive(host, [](TDriveRecord &d) { d.Health = 55; });
    TDisplayFilter filter;
    filter.SetValues(FilterValuesFor(FilterHealthRed, false, false, {}, settings));
    EXPECT_TRUE(filter.CheckDriveFilter(drive, cells));
    drive.Model = QStringLiteral("Other");
    EXPECT_FALSE(filter.CheckDriveFilter(drive, cells));
}

TEST(DriveFilter, TextFoldsBothSidesAlike)
{
    const TDriveListSettings settings;
    const TDriveCells cells(settings);
    test::TDriveListFixture fixture;
    THostData &srv = fixture.AddHost(QStringLiteral("SRV-01"));
    srv.Description = QString::fromUtf8("Café Zürich");
    TDriveRecord &first = fixture.AddDrive(srv, [](TDriveRecord &d) {
        d.Model = QStringLiteral("Tarrow");
        d.Serial = QStringLiteral("WD-WCC4N7XK");
    });
    THostData &ws = fixture.AddHost(QStringLiteral("ws01"));
    ws.ComputerName = QStringLiteral("LABPC07");
    ws.WindowsVersion = QStringLiteral("10.0 Pro");
    TDriveRecord &second = fixture.AddDrive(ws, [](TDriveRecord &d) {
        d.Model = QStringLiteral("Tarrow");
        d.Interface = QStringLiteral("SATA");
        d.DescriptionText = QString::fromUtf8("Élan disk");
    });
    struct TCase {
        const char *Needle;
        bool First;
        bool Second;
    };
    // Matching ignores case and accents on both sides ("cafe" finds Café, "ZÜRICH" finds Zürich,
    // "elan" finds Élan). Spaces around the needle are trimmed, so "  " finds every drive and "
    // WCC4N7 " finds the serial. A hyphen matches only the first host's name and serial.
    const TCase cases[] = {
        {"SRV-01", true, false}, {"-", true, false},  {"cafe", true, false}, {"ZÜRICH", true, false},
        {"zurich", true, false}, {"elan", false, true}, {"sata", false, true}, {"pro", false, true},
        {"tarrow", true, true},  {"  ", true, true},   {"nowhere", false, false},
        // A serial pasted from a ticket, and the computer name a pushed host is shown by.
        {"wd-wcc4n7xk", true, false}, {" WCC4N7 ", true, false}, {"labpc07", false, true},
    };
    for (const TCase &c : cases) {
        TDisplayFilter filter;
        filter.SetValues(FilterValuesFor(FilterDisplayAll, false, false, QString::fromUtf8(c.Needle), settings));
        EXPECT_EQ(filter.CheckDriveFilter(first, cells), c.First) << c.Needle;
        EXPECT_EQ(filter.CheckDriveFilter(second, cells), c.Second) << c.Needle;
    }
    // "With Status" ignores the text.
    TDisplayFilter status;
    // Health 80 passes With Status although "nowhere" matches none of the drive's texts.
    status.SetValues(FilterValuesFor(FilterWithStatus, false, false, QStringLiteral("nowhere"), settings));
    second.Health = 80;
    EXPECT_TRUE(status.CheckDriveFilter(second, cells));
}

// Records only the finished-change notices, so the test can tell whether SetValues refiltered at
// all.
class TCountingObserver : public IDriveListObserver {
public:
    void DriveListAboutToChange(TDriveListChange) override {}
    void DriveListChanged(TDriveListChange change) override { Changes.append(int(change)); }
    QList<int> Changes;
};

TEST(DriveFilter, ApplyFiltersOnlyWhenTheValuesChange)
{
    test::TDriveListFixture fixture;
    THostData &host = fixture.AddHost(QStringLiteral("ws-01"));
    fixture.AddDrive(host, [](TDriveRecord &d) { d.Health = 100; });
    fixture.AddDrive(host, [](TDriveRecord &d) { d.Health = 0; });
    fixture.AddDrive(host, [](TDriveRecord &d) { d.Health = -1; });
    TDriveListDisplay display(fixture.Model);
    TCountingObserver observer;
    display.SetObserver(&observer);
    TDriveListFilter filter(display);
    const TDriveListSettings settings;
    // Failure Predicted keeps only the drive at health 0, so one row is left.
    EXPECT_TRUE(filter.SetValues(FilterValuesFor(FilterFailurePredicted, false, false, {}, settings)));
    ASSERT_EQ(fixture.Model.DriveIndexList.size(), 1);
    EXPECT_EQ(display.GetPDriveRecordForNode(0)->Health, 0);
    const qsizetype changes = observer.Changes.size();
    EXPECT_GT(changes, 0);
    // The text " " trims to an empty text, so the values equal the current ones. SetValues returns
    // false and sends no notice.
    EXPECT_FALSE(filter.SetValues(FilterValuesFor(FilterFailurePredicted, false, false, QStringLiteral(" "), settings)));
    EXPECT_EQ(observer.Changes.size(), changes);
    // With Status keeps the drives at 100 and 0 and drops the one at -1.
    EXPECT_TRUE(filter.SetValues(FilterValuesFor(FilterWithStatus, false, false, {}, settings)));
    EXPECT_EQ(fixture.Model.DriveIndexList.size(), 2);
    // The display's verdict is the filter's: report loading asks it for every new drive.
    TDriveRecord unknown;
    unknown.Host = &host;
    // A drive of unknown health fails With Status through the display as well.
    EXPECT_FALSE(display.FilterVerdict(unknown));
}

} // namespace
