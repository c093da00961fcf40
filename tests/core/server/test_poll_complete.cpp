/*
 * Drives whole polls through the schedule, the report loader and the completion. All three share
 * one model, one set of settings, fake downloads and a manual clock. A poll queues a download for
 * a host, and the fake's Finish, Cancel or FailToStore decides how it ends. The tests then check
 * what the completion left behind: the day's report, the hourly .xm2 copies, each host's online
 * state, and the events counted by code. Further tests cover storage-failure notices, automatic
 * exclusion of silent hosts, pushed hosts that fall silent, and the trimming of old reports.
 */
#include "core/alerts/drive_event_sink.h"
#include "core/model/containers.h"
#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "core/model/report_files.h"
#include "core/model/report_loader.h"
#include "core/server/poll_complete.h"
#include "core/server/settings.h"
#include "fake_downloads.h"
#include "support/temp_data_folder.h"
#include "foundation/log.h"
#include "core/server/local_store_failures.h"

#include <cerrno>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace kvl {
namespace {

// Keeps every event as a pair of host key and code. A drive event without a host, and any hostless
// event, get an empty key.
class TRecordingEvents : public IDriveEventSink {
public:
    void DriveEvent(THostData *host, TDriveRecord *, const QString &, int code, bool, const QString &) override
    {
        Codes.append({host ? host->HostKey : QString(), code});
    }
    void HostlessEvent(const QString &, const QString &, int code) override { Codes.append({QString(), code}); }
    QList<QPair<QString, int>> Codes;
    // Counts the recorded events with this code, whatever their host.
    int CountOf(int code) const
    {
        return int(std::count_if(Codes.begin(), Codes.end(), [&](const auto &c) { return c.second == code; }));
    }
};

// Gives an empty array when the fixture cannot be opened, so a missing file shows up as failed
// expectations rather than an exception.
QByteArray Fixture(const char *name)
{
    QFile file(QStringLiteral(KVL_FIXTURES_DIR "/reports/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives an empty array when the file is absent, which is what the comparisons with expected bytes
// then see.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class PollComplete : public ::testing::Test {
protected:
    // The members are built in declaration order. Model, settings, downloads, clock and events
    // therefore exist before schedule, loader and completion take references to them, and
    // completion comes after the loader and schedule it is given.
    PollComplete()
        : schedule(model, settings, downloads, clock), loader(model, settings, events, clock),
          completion(model, settings, loader, events, schedule, clock)
    {
        schedule.SetExternalTicks(true);
        completion.SetDebugCopies(false);
        // A single entry, host "srv" on port 61230. Its folder is srv_61230 and its key SRV_61230.
        schedule.PollList().SetNames({"\"srv\",61230,"});
        report = Fixture("three_disks.xml");
    }
    QString HostFolder() const { return GetHostDataRoot() + "/srv_61230"; }
    // At the starting clock this gives HostFolder() + "/data_2026_01_15.xml". A day's advance
    // moves it to the 16th.
    QString DayReport() const { return HostFolder() + clock.Now().date().toString("'/data_'yyyy_MM_dd'.xml'"); }
    QStringList HistoryCopies() const { return QDir(HostFolder()).entryList({"*.xm2"}, QDir::Files); }
    // One poll of the only host, finished as told.
    void Poll(bool success, const QByteArray &reply)
    {
        schedule.PollSingleHost(0, 0);
        downloads.Finish(0, success, reply);
    }
    // Adds each drive's Online flag, so a model with three drives of which one is online gives 1.
    int OnlineDrives() const
    {
        int online = 0;
        for (int i = 0; i < model.DriveList.Count(); ++i)
            online += model.DriveList.At(i)->Online;
        return online;
    }

    test::TTempDataFolder folder;
    TDataModel model;
    TServerSettings settings;
    test::TFakeDownloads downloads;
    // The clock starts at 2026-01-15 10:05:00, which fixes the names of the day report and of the
    // hour copies.
    TManualClock clock{QDateTime(QDate(2026, 1, 15), QTime(10, 5, 0))};
    TRecordingEvents events;
    TPollSchedule schedule;
    TReportLoader loader;
    TReportCompletion completion;
    QByteArray report;
};

// First report at 10:05 makes the day report and the copy for hour 10. A second one at 10:25 with
// other bytes replaces the day report, but the hour copy keeps the first bytes. At 11:05 hour 11
// gets its own copy.
TEST_F(PollComplete, EachReportReplacesTheDaysReportAndTheFirstOfTheHourStays)
{
    Poll(true, report);
    ASSERT_TRUE(QFile::exists(DayReport()));
    EXPECT_EQ(HistoryCopies(), QStringList({"data_2026_01_15_10.xm2"}));
    PHostData host = model.HostList.FirstWithKey("SRV_61230");
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->Online);
    EXPECT_FALSE(schedule.PollList().At(0).Mark);
    EXPECT_FALSE(QFile::exists(DayReport() + ".new"));

    QByteArray second = report;
    // Adding line breaks before closing tags changes the bytes but not the content, so the copy
    // comparisons can tell which poll wrote each file.
    second.replace("</", "\r\n</"); // the same report, other bytes
    clock.AdvanceMs(20 * 60 * 1000);
    Poll(true, second);
    EXPECT_EQ(ReadAll(DayReport()), second);
    EXPECT_EQ(ReadAll(HostFolder() + "/data_2026_01_15_10.xm2"), report);
    EXPECT_EQ(HistoryCopies().size(), 1);
    EXPECT_EQ(completion.Statistics().CompleteCount, 2);
    EXPECT_EQ(completion.Statistics().MaxCompleteTime, 7);

    // The next hour has a copy of its own.
    clock.AdvanceMs(40 * 60 * 1000);
    Poll(true, report);
    EXPECT_EQ(HistoryCopies(), QStringList({"data_2026_01_15_10.xm2", "data_2026_01_15_11.xm2"}));
    EXPECT_EQ(ReadAll(HostFolder() + "/data_2026_01_15_11.xm2"), report);
}

TEST_F(PollComplete, ResultOfAPollThatEndsAfterTheStopIsDropped)
{
    Poll(true, report);
    settings.AcceptConnections = true;
    // Starting monitoring and ticking once, 500 ms later, leaves exactly one download pending.
    // Stopping before it ends must keep the earlier day report and leave no .new file.
    schedule.Start1Click(TActor::User);
    clock.AdvanceMs(500);
    schedule.Timer1Timer();
    ASSERT_EQ(downloads.Pending.size(), 1);
    schedule.Stop1Click(TActor::User);
    downloads.Finish(0, true, "<?xml version=\"1.0\"?>\r\n<Other>\r\n</Other>\r\n");
    EXPECT_EQ(ReadAll(DayReport()), report);
    // What it wrote is no report: nothing of it stays in the host folder.
    EXPECT_FALSE(QFile::exists(DayReport() + ".new"));
}

// The program's stop cancels the downloads in flight; even one whose mark still stands (a
// one-off sweep while monitoring is stopped) is dropped, not taken for a host gone offline.
TEST_F(PollComplete, ACancelledDownloadIsDroppedNotTakenForAFailure)
{
    Poll(true, report);
    const int eventsBefore = int(events.Codes.size());
    schedule.PollSingleHost(0, 0);
    ASSERT_EQ(downloads.Pending.size(), 1);
    // Cancelling must leave every drive online, add no event and clear the host's mark.
    downloads.Cancel(0);
    EXPECT_EQ(OnlineDrives(), int(model.DriveList.Count()));
    EXPECT_EQ(events.Codes.size(), eventsBefore);
    EXPECT_FALSE(schedule.PollList().At(0).Mark);
    EXPECT_EQ(ReadAll(DayReport()), report);
}

TEST_F(PollComplete, FailedPollTakesTheHostOfflineOnce)
{
    Poll(true, report);
    ASSERT_GT(OnlineDrives(), 0);
    events.Codes.clear();
    // The first failed poll takes every drive and the host offline with one HostOffline. The
    // second failure adds no event.
    Poll(false, QByteArray());
    EXPECT_EQ(OnlineDrives(), 0);
    EXPECT_FALSE(model.HostList.FirstWithKey("SRV_61230")->Online);
    EXPECT_EQ(events.CountOf(HostOffline), 1);
    Poll(false, QByteArray());
    EXPECT_EQ(events.CountOf(HostOffline), 1);
    EXPECT_FALSE(QFile::exists(DayReport() + ".new"));
}

// Reports that arrive while the process has every descriptor it may open in use: the log
// names the open file limit, not the storage, and the first report stored afterwards, in
// whichever folder, says that reports are stored again.
TEST_F(PollComplete, OpenFileLimitIsNotTakenForAStorageFailure)
{
    // Two hosts each fail to store twice, host 0 with the EMFILE message and host 1 with ENFILE.
    // The log must then hold one open-file-limit line and no general storage-failure line, so both
    // errors count as the limit and repeats are logged once.
    schedule.PollList().SetNames({"\"srv\",61230,", "\"other\",61230,"});
    QStringList notices;
    schedule.LocalStoreFailures().OnNotice = [&](const QString &line) { notices.append(line); };
    const QString tooMany = QString::fromLocal8Bit(std::strerror(EMFILE));
    for (int cycle = 0; cycle < 2; ++cycle) {
        for (int host = 0; host < 2; ++host) {
            schedule.PollSingleHost(host, 0);
            downloads.FailToStore(0, host == 0 ? tooMany : QString::fromLocal8Bit(std::strerror(ENFILE)));
        }
    }
    // The first report stored after the failures brings the recovery line and the second notice.
    Poll(true, report);
    const QString log = QString::fromUtf8(ReadAll(folder.File(QString::fromLatin1(kDefaultLogFile))));
    EXPECT_EQ(log.count(QLatin1String(kLocalStoreFailureText)), 0) << log.toStdString();
    EXPECT_EQ(log.count(QLatin1String(kOpenFileLimitStoreText)), 1) << log.toStdString();
    EXPECT_EQ(log.count(QLatin1String(kLocalStoreRecoveredText)), 1) << log.toStdString();
    ASSERT_EQ(notices.size(), 2);
    EXPECT_TRUE(notices[0].startsWith(QLatin1String(kOpenFileLimitStoreText) + tooMany)) << notices[0].toStdString();
    EXPECT_EQ(notices[1], QLatin1String(kLocalStoreRecoveredText));
    EXPECT_TRUE(model.HostList.FirstWithKey("SRV_61230")->Online);
}

// A host whose reports list no disks: "Host online" and the "! removed" copy only on a
// change, not at every poll; a failed poll takes it offline once, and it comes online
// once more.
TEST_F(PollComplete, HostWithoutDisksComesOnlineOnlyOnAChange)
{
    // Counts the files in the host folder whose names begin with "! removed ".
    const auto removedCopies = [this] { return QDir(HostFolder()).entryList({"! removed *"}, QDir::Files).size(); };
    const QByteArray noDisks = Fixture("no_disks.xml");
    Poll(true, report);
    events.Codes.clear();
    // Moving from the three-disk report to one listing no disks leaves three removed copies. Five
    // more identical polls add no HostOnline and no copies.
    Poll(true, noDisks);
    const qsizetype copies = removedCopies();
    EXPECT_EQ(copies, 3) << "one for each disk that left";
    for (int poll = 0; poll < 5; ++poll)
        Poll(true, noDisks);
    EXPECT_EQ(events.CountOf(HostOnline), 0);
    EXPECT_EQ(removedCopies(), copies);
    EXPECT_EQ(model.DriveList.Count(), 1);

    // Offline once over two failures, online once over two successes, then a second HostOffline on
    // the next failure.
    Poll(false, QByteArray());
    EXPECT_FALSE(model.HostList.FirstWithKey("SRV_61230")->Online);
    Poll(false, QByteArray());
    EXPECT_EQ(events.CountOf(HostOffline), 1);
    Poll(true, noDisks);
    Poll(true, noDisks);
    EXPECT_EQ(events.CountOf(HostOnline), 1);
    EXPECT_EQ(removedCopies(), copies);
    Poll(false, QByteArray());
    EXPECT_EQ(events.CountOf(HostOffline), 2);
}

TEST_F(PollComplete, HostSilentForLongerThanTheLimitIsExcluded)
{
    struct Case {
        const char *name;
        bool exclusionOn;
        int daysOld;
        bool excluded;
    };
    // The limit is 30 days. The old report is dated the case's number of days plus 60 seconds
    // back, so 31 days is past the limit and 30 days is not. With exclusion off, even 40 days
    // excludes nothing.
    const Case cases[] = {
        {"31 days", true, 31, true},
        {"30 days", true, 30, false},
        {"exclusion off", false, 40, false},
    };
    for (const Case &c : cases) {
        settings.AutoExcludeOfflineHostsFromMonitoring = c.exclusionOn;
        settings.AutoExcludeOfflineHostsAfterDays = 30;
        // Each case starts with an empty remove list and a host not archived, so a previous
        // exclusion does not carry over.
        schedule.RemoveList().SetText(QString());
        WriteHostArchived("srv", "61230", false);
        QDir().mkpath(HostFolder());
        const QString old = HostFolder() + "/data_2025_12_01.xml";
        {
            QFile file(old);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(report);
        }
        {
            QFile file(old);
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.setFileTime(clock.Now().addDays(-c.daysOld).addSecs(-60), QFileDevice::FileModificationTime);
        }
        Poll(false, QByteArray());
        EXPECT_EQ(schedule.RemoveList().IsHostSetPollRemoved("srv", "61230"), c.excluded) << c.name;
        EXPECT_EQ(ReadHostIni("srv", "61230").Archived, c.excluded) << c.name;
        QFile::remove(old);
    }
}

TEST_F(PollComplete, PushedHostThatFellSilentGoesOffline)
{
    // The limit is twice the host's report interval and a minute: 660 s for 300 s.
    struct Case {
        int beyondLimit;
        bool offline;
    };
    // Each case builds its own model, downloads, clock, schedule and completion, so the host
    // pushed by the first case is not in the second.
    for (const Case c : {Case{0, false}, Case{1, true}}) {
        TDataModel caseModel;
        test::TFakeDownloads caseDownloads;
        TManualClock caseClock;
        TPollSchedule caseSchedule(caseModel, settings, caseDownloads, caseClock);
        caseSchedule.SetExternalTicks(true);
        TReportLoader caseLoader(caseModel, settings, events, caseClock);
        TReportCompletion caseCompletion(caseModel, settings, caseLoader, events, caseSchedule, caseClock);
        const QString key = ".GUID-" + QString::number(c.beyondLimit);
        const QString hostFolder = GetHostDataRoot() + "/" + key;
        QDir().mkpath(hostFolder);
        caseSchedule.StartDownload({key, -1, hostFolder + "/data_2026_01_15.xml.new", QString::fromUtf8(report), -1});
        caseDownloads.Finish(0, true, report);
        PHostData host = caseModel.HostList.FirstWithKey(key);
        ASSERT_TRUE(host && host->Online);
        // The interval is set after the first report. With 300 s the limit is 2 × 300 + 60 = 660
        // s: at 660 s nothing is sent, and at 661 s a disconnect request goes out with port -1.
        // Failing that request takes the host offline.
        host->UpdateInterval = 300;

        caseClock.AdvanceMs((660 + c.beyondLimit) * 1000);
        caseCompletion.CheckPushedHostsSilence();
        ASSERT_EQ(caseDownloads.Pending.size(), c.offline ? 1 : 0) << c.beyondLimit;
        if (!c.offline)
            continue;
        EXPECT_EQ(caseDownloads.Pending[0].Request.Data, "**DISCONNECT**");
        EXPECT_EQ(caseDownloads.Pending[0].Request.Port, -1);
        caseDownloads.Finish(0, false);
        EXPECT_FALSE(host->Online);
    }
}

TEST_F(PollComplete, ReportOfAHostWithoutUsableKeyIsDiscarded)
{
    const QString target = GetHostDataRoot() + "/x/data_2026_01_15.xml.new";
    QDir().mkpath(GetHostDataRoot() + "/x");
    // The key "a/b" holds a slash. The received .new file is removed, no day report appears and no
    // host is added.
    schedule.StartDownload({"a/b", 61230, target, QString(), -1});
    downloads.Finish(0, true, report);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(QFile::exists(GetHostDataRoot() + "/x/data_2026_01_15.xml"));
    EXPECT_EQ(model.HostList.Count(), 0);
}

// Reports beyond the number kept go with the first report of a run and with each new
// day's report.
TEST_F(PollComplete, OldReportsAreTrimmedOnTheFirstReportAndOnEachNewDay)
{
    ASSERT_TRUE(QDir().mkpath(HostFolder()));
    const auto addOldReports = [&](int first, int count) {
        for (int day = first; day < first + count; ++day) {
            // The day index fills three digits, so day 5 gives data_2025_005_01.xml, and each
            // file's modification time moves one day later with the index.
            QFile file(HostFolder() + QStringLiteral("/data_2025_%1_01.xml").arg(day, 3, 10, QLatin1Char('0')));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(report);
            file.setFileTime(QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addDays(day), QFileDevice::FileModificationTime);
        }
    };
    const auto reports = [&] { return QDir(HostFolder()).entryList({"*.xml"}, QDir::Files).size(); };

    // One report more than are kept, then the first poll of the run, leaves kKeepReports .xml
    // files including the new day report. Three more old files and a poll a day later bring the
    // count back to kKeepReports.
    addOldReports(0, kKeepReports + 1);
    Poll(true, report);
    EXPECT_EQ(reports(), kKeepReports);

    addOldReports(100, 3);
    clock.AdvanceMs(24 * 3600 * 1000);
    Poll(true, report);
    EXPECT_EQ(reports(), kKeepReports);
    EXPECT_TRUE(QFile::exists(DayReport()));
}

} // namespace
} // namespace kvl
