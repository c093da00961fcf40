// The statistics window offscreen over a temporary host folder: the chart it draws, the
// period controls, the marks box, the picture files and the window state.
#include "console/form_statistics.h"
#include "foundation/ini_file.h"
#include "foundation/lang_text.h"
#include "stats_test_reports.h"
#include "support/file_bytes.h"
#include "support/temp_data_folder.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineSeries>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QValueAxis>
#include <gtest/gtest.h>

#include <algorithm>

using namespace kvl;

namespace {

// Drives the statistics window offscreen over a temporary host folder and checks what it draws,
// how its period controls rebuild the chart, and that saved pictures leave the clipboard alone. It
// also checks how the window's state goes to and comes back from the settings file. Each test
// writes the Windows section of the settings file first, then opens the window. The fixture fills
// the folder with five reports, and a manual clock fixed at this instant makes every period choice
// give the same points on each run.
const QDateTime kNow(QDate(2026, 1, 15), QTime(10, 0));

} // namespace

// Fixture: a temporary folder holding five daily reports, a statistics request pointing at it, and
// the error boxes the window raised.
class StatsWindow : public ::testing::Test {
protected:
    test::TTempDataFolder data;
    // The window reads time only through this clock, so "most recent N days" and the default dates
    // count back from 15 January 10:00.
    TManualClock clock{kNow};
    TStatisticsRequest request;
    QStringList errors;

    void SetUp() override
    {
        // The request comes from the helper over the temporary path; its volume list is then
        // replaced by two entries, each a label with its size in MB.
        request = test::MakeStatsRequest(data.Path());
        const QString folder = request.Folder;
        request.Volumes = {{QStringLiteral("C: (#0)      Total Space: 237824 MB      Free Space: 23456 MB"), 237824},
                           {QStringLiteral("D: (#1-2)      Total Space: 1572864 MB      Free Space: 524800 MB"),
                            1572864}};
        int health = 80;
        // One report per day from the 10th to the 14th, at noon, with health 80 to 84, so the day
        // of a point gives its value (the 14th is 84).
        for (int day = 10; day <= 14; ++day) {
            test::TStatsReport report;
            report.Health = QStringLiteral("%1 %").arg(health++);
            test::PlaceReport(folder, QStringLiteral("data_2026_01_%1.xml").arg(day), test::BuildStatsReport(report),
                              QDateTime(QDate(2026, 1, day), QTime(12, 0)));
        }
    }

    QString SettingsPath() const { return data.File(QStringLiteral("korvanel-server.ini")); }

    void WriteSettings(const QByteArray &windows)
    {
        // The settings file is rewritten whole, so each test starts from only the keys it passes.
        test::WriteBytes(SettingsPath(), QByteArrayLiteral("[Windows]\r\n") + windows);
    }

    std::unique_ptr<TFormStatistics> Open()
    {
        auto form = std::make_unique<TFormStatistics>(request, SettingsPath(), clock);
        // The error hook is set before Init so that errors raised while loading are recorded too,
        // not shown as real boxes.
        form->ShowError = [this](const QString &title, const QString &text) { errors << title + QLatin1Char('|') + text; };
        form->Init();
        form->show();
        return form;
    }

    IniFile Settings() const
    {
        // Loads the file the window wrote; a failed load fails the test here, not in a later value
        // check.
        IniFile ini(SettingsPath());
        EXPECT_TRUE(ini.Load());
        return ini;
    }
};

TEST_F(StatsWindow, DrawsThePeriodChosenAndRebuildsOnChange)
{
    WriteSettings("StatsViewOpt=0\r\nStatsViewOptMostRecent=3\r\n");
    auto form = Open();
    EXPECT_TRUE(form->MostRecentButton()->isChecked());
    EXPECT_TRUE(form->DaysBox()->isEnabled());
    EXPECT_FALSE(form->FromDate()->isEnabled());
    EXPECT_EQ(form->DaysBox()->value(), 3);
    // After midnight of the 12th: the 13th and 14th.
    EXPECT_EQ(form->Series()->count(), 2);
    // The second point is the 14th's report: 80 + 4 = 84.
    EXPECT_EQ(form->Series()->at(1).y(), 84);
    EXPECT_TRUE(form->Chart()->title().contains(QStringLiteral("Front desk - WS-STATS")));
    EXPECT_TRUE(form->Chart()->title().contains(QStringLiteral("#1 : Tarrow TH2000-7K (TW1K9ZB4)")));
    EXPECT_FALSE(form->Chart()->legend()->isVisible());

    // Checking another radio button rebuilds the series at once, without any other call, and
    // disables the days box.
    form->AllButton()->setChecked(true);
    EXPECT_EQ(form->Series()->count(), 5);
    EXPECT_FALSE(form->DaysBox()->isEnabled());

    form->BetweenDatesButton()->setChecked(true);
    form->FromDate()->setDate(QDate(2026, 1, 11));
    form->ToDate()->setDate(QDate(2026, 1, 11));
    // From and to on the same day, the 11th, keep only that day's report.
    EXPECT_EQ(form->Series()->count(), 1);
    EXPECT_TRUE(form->ToDate()->isEnabled());

    // The marks follow the box without a rebuild.
    QLineSeries *series = form->Series();
    EXPECT_TRUE(series->pointLabelsVisible());
    form->MarksBox()->setChecked(false);
    EXPECT_EQ(form->Series(), series);
    EXPECT_FALSE(series->pointLabelsVisible());
}

// The window as it stands on the screen while the marks are switched off and on: what it
// shows is what a fresh drawing of the chart shows, no value label left over outside the
// line and none cut to it. The chart repaints only what its series covers; the labels stand
// beyond that. The first switch after the window came up repaints the whole view anyway,
// so the user's later switches are the ones that show the fault.
TEST_F(StatsWindow, SwitchingTheMarksLeavesTheScreenAsAFreshDrawing)
{
    auto form = Open();
    form->resize(900, 600);
    form->AllButton()->setChecked(true);
    QApplication::processEvents();
    ASSERT_TRUE(form->MarksBox()->isChecked());
    const auto staleAfter = [&](bool marks) {
        form->MarksBox()->setChecked(marks);
        QApplication::processEvents();
        // The chart view's place inside the window, used to crop the same area out of the window
        // as the screen shows it.
        const QRect rect(form->ChartView()->mapTo(form.get(), QPoint(0, 0)), form->ChartView()->size());
        const QImage shown =
            form->screen()->grabWindow(form->winId()).toImage().copy(rect).convertToFormat(QImage::Format_RGB32);
        // A fresh rendering of the chart view; both images go to RGB32 so the pixel compare does
        // not depend on their formats.
        const QImage fresh = form->ChartView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown.size(), fresh.size());
        // Counts differing pixels only over the area both images share, so a size mismatch is
        // reported by the check above and never reads outside either image.
        int stale = 0;
        for (int y = 0; y < std::min(shown.height(), fresh.height()); ++y)
            for (int x = 0; x < std::min(shown.width(), fresh.width()); ++x)
                stale += shown.pixel(x, y) != fresh.pixel(x, y);
        return stale;
    };
    const QImage withMarks = form->ChartView()->grab().toImage();
    // Five switches from the starting on state: the first repaints the whole view, and the four
    // after it are the ones this test is about.
    for (const bool marks : {false, true, false, true, false})
        EXPECT_EQ(staleAfter(marks), 0) << "marks " << marks;
    // The run ends with marks off, so the chart must now differ from the one grabbed with marks
    // on; this shows the switches changed the drawing at all.
    EXPECT_NE(form->ChartView()->grab().toImage(), withMarks);
}

TEST_F(StatsWindow, VolumeKindChartsTheChosenVolume)
{
    request.Kind = StatsFreeSpace;
    WriteSettings("StatsViewOpt=5\r\n"); // any other choice is the whole history
    auto form = Open();
    EXPECT_TRUE(form->AllButton()->isChecked());
    EXPECT_TRUE(form->VolumeBox()->isVisible());
    EXPECT_FALSE(form->DiskNameLabel()->isVisible());
    EXPECT_EQ(form->Series()->count(), 5);
    // Here the first point is the first volume's value, 23456; the axis top of 30000 lies above
    // it.
    EXPECT_EQ(form->Series()->at(0).y(), 23456);
    EXPECT_EQ(form->ValueAxis()->max(), 30000);
    form->VolumeBox()->setCurrentIndex(1);
    EXPECT_EQ(form->Series()->at(0).y(), 524800);
    // After choosing the second volume the points and the axis top both follow it: 524800 under a
    // top of 530000, with the floor staying at 0.
    EXPECT_EQ(form->ValueAxis()->max(), 530000);
    EXPECT_EQ(form->ValueAxis()->min(), 0);
}

TEST_F(StatsWindow, SavesPicturesAndLeavesTheClipboardAlone)
{
    WriteSettings("StatsViewOpt=2\r\n");
    auto form = Open();
    // Text the user put on the clipboard beforehand; saving pictures must not replace it.
    QApplication::clipboard()->setText(QStringLiteral("the user's own text"));
    const struct {
        const char *Name;
        QByteArray Start;
    } cases[] = {
        {"chart.bmp", QByteArrayLiteral("BM")},
        {"chart.BMP", QByteArrayLiteral("BM")},
        {"chart.png", QByteArrayLiteral("\xFF\xD8\xFF")},
        {"chart.jpg", QByteArrayLiteral("\xFF\xD8\xFF")},
    };
    for (const auto &c : cases) {
        const QString path = data.File(QString::fromLatin1(c.Name));
        // Removes any file from an earlier case so the start check reads only what this save
        // wrote.
        QFile::remove(path);
        EXPECT_TRUE(form->SaveChartPicture(path)) << c.Name;
        // Each case pairs a file name with the bytes its file must start with; the extension is
        // matched without regard to case, so chart.BMP gives the same start as chart.bmp.
        EXPECT_TRUE(test::ReadBytes(path).startsWith(c.Start)) << c.Name;
    }
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("the user's own text"));
    form->MarksBox()->setChecked(false);
    ASSERT_TRUE(form->SaveChartPicture(data.File(QStringLiteral("chart.bmp"))));

    // The picture is the chart: the line's navy shows in it (smoothed at its edges).
    QImage picture;
    ASSERT_TRUE(picture.load(data.File(QStringLiteral("chart.bmp"))));
    // The saved picture is the size of the chart view's viewport.
    EXPECT_EQ(picture.size(), form->ChartView()->viewport()->size());
    bool navy = false;
    for (int y = 0; y < picture.height() && !navy; ++y)
        for (int x = 0; x < picture.width() && !navy; ++x) {
            const QColor c = picture.pixelColor(x, y);
            // A pixel counts as navy when red and green are both under 40 and blue lies between
            // 0x60 and 0xA0; smoothing shades the line's edge pixels, so one match anywhere is
            // enough.
            navy = c.red() < 40 && c.green() < 40 && c.blue() > 0x60 && c.blue() < 0xA0;
        }
    EXPECT_TRUE(navy);

    const QString bad = data.File(QStringLiteral("missing/folder/chart.jpg"));
    // The click takes its file name from this hook instead of a dialog; the folder does not exist,
    // so writing fails.
    form->AskPictureFileName = [&bad] { return bad; };
    form->BitBtn5Click();
    // The failure gives exactly one error box, titled with text 1 and saying text 345, and the
    // window stays open.
    EXPECT_EQ(errors, QStringList{LangText(1) + QLatin1Char('|') + LangText(345)});
    EXPECT_TRUE(form->isVisible());
}

TEST_F(StatsWindow, KeepsItsStateAndThePlaceFromBeforeMaximising)
{
    WriteSettings("StatsLeftPos=40\r\nStatsTopPos=30\r\nStatsWidth=700\r\nStatsHeight=500\r\n");
    {
        auto form = Open();
        // Width and height come from the settings file.
        EXPECT_EQ(form->size(), QSize(700, 500));
        // Defaults: the most recent 2 days, marks on, dates a week back and today.
        EXPECT_TRUE(form->MostRecentButton()->isChecked());
        EXPECT_EQ(form->DaysBox()->value(), 2);
        EXPECT_TRUE(form->MarksBox()->isChecked());
        // The from date is seven days before the clock's date and the to date is that date.
        EXPECT_EQ(form->FromDate()->date(), QDate(2026, 1, 8));
        EXPECT_EQ(form->ToDate()->date(), QDate(2026, 1, 15));
        // Maximised before closing, so the size saved next must be the one from before maximising.
        form->showMaximized();
        form->BetweenDatesButton()->setChecked(true);
        form->MarksBox()->setChecked(false);
        // Closing with reject still writes the state.
        form->reject();
    }
    IniFile ini = Settings();
    const auto value = [&ini](const char *key) { return ini.ReadString(QStringLiteral("Windows"), QString::fromLatin1(key), QString()); };
    // 700 and 40 are the values from before maximising, not the maximised geometry.
    EXPECT_EQ(value("StatsWidth"), QStringLiteral("700"));
    EXPECT_EQ(value("StatsLeftPos"), QStringLiteral("40"));
    // View option 1 is the between-dates choice made above.
    EXPECT_EQ(value("StatsViewOpt"), QStringLiteral("1"));
    EXPECT_EQ(TStatsWindowState::LoadFromFile(kNow, SettingsPath()).StatsViewMarks, false);

    {
        auto form = Open();
        EXPECT_TRUE(form->BetweenDatesButton()->isChecked());
        form->resize(800, 600);
        // Closing with accept also writes the state, including the new width of 800.
        form->accept();
    }
    EXPECT_EQ(TStatsWindowState::LoadFromFile(kNow, SettingsPath()).StatsWidth, 800);
}
