// Reports received one after another, loaded by the real loader into the records, their
// events logged and alerted by the real event processor, checked in the files on disk.
#include "core/alerts/events.h"

#include "core/alerts/event_log_lines.h"
#include "core/model/containers.h"
#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "core/model/report_loader.h"
#include "core/model/thresholds.h"
#include "core/server/settings.h"
#include "foundation/clock.h"
#include "event_log_test_files.h"
#include "support/recording_alert_delivery.h"
#include "support/report_builder.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

using test::MakeDisk;
using test::TDiskSpec;
using test::TReportSpec;

// The loader gets the upper-cased folder name as the host key, and FirstWithKey finds the record
// by it.
const QString kHostFolder = QStringLiteral("ws-beta_61230");
const QString kHostKey = kHostFolder.toUpper();
// Appended to every global log line: the description written in the fixture's constructor, the
// host name as the loader labels it, and the port.
const QString kGlobalLabel = QStringLiteral(" // Front desk - Ws-beta (61230)");
const QString kAlertTitle = QStringLiteral("Host : Front desk - Ws-beta (61230)");
const QString kDegC = QStringLiteral(" \u00B0C");

// A missing fixture gives an empty report, which the step then feeds to the loader as it stands.
QByteArray Fixture(const char *name)
{
    QFile file(QStringLiteral(KVL_FIXTURES_DIR "/reports/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The agent's own limits as its report carries them.
QString AgentLimits(int yellowTemp, int redTemp, int yellowHealth, int redHealth)
{
    // Fields are CRLF-separated as in a real report; a -1 leaves that limit to the program's
    // settings, as the cases below rely on.
    return QStringLiteral("<ClientThresholds>\r\n<YellowTempC>%1</YellowTempC>\r\n<RedTempC>%2</RedTempC>\r\n"
                          "<YellowHealth>%3</YellowHealth>\r\n<RedHealth>%4</RedHealth>\r\n</ClientThresholds>")
        .arg(yellowTemp)
        .arg(redTemp)
        .arg(yellowHealth)
        .arg(redHealth);
}

// Every report comes from the computer WS-BETA; extra text such as limits or a drive event list is
// added after the disks.
QByteArray Report(const QList<TDiskSpec> &disks, const QString &extra = QString())
{
    TReportSpec report;
    report.ComputerName = QStringLiteral("WS-BETA");
    report.Disks = disks;
    report.Extra = extra;
    return test::BuildReport(report);
}

// The number is the drive's place in the report: A3 is #2 when added after A1 and A2, A2 is #1
// when removed, and A3 is #1 once A2 is gone.
QString DrivePartOf(int number, const QString &serial)
{
    return QStringLiteral(". Drive #%1 Tarrow TH2000-7K, S/N: %2").arg(number).arg(serial);
}

class EventsWithLoading : public ::testing::Test {
protected:
    EventsWithLoading()
    {
        // A fixed count of 1 is supplied for the poll list.
        processor.SetPollListCountSource([] { return 1; });
        // The description is written before any report, so the first event's label already carries
        // "Front desk".
        WriteHostDescription(QStringLiteral("ws-beta"), QStringLiteral("61230"), QStringLiteral("Front desk"));
    }

    QString HostFolder(const QString &folder = kHostFolder) const { return QDir(GetHostDataRoot()).filePath(folder); }

    // A report received from the host now: stored as the day's report, then loaded.
    Result<PHostData> Receive(const QByteArray &report, int startFlag = 0, const QString &folder = kHostFolder)
    {
        QDir().mkpath(HostFolder(folder));
        // The file name holds only the manual clock's date, so a second report on a day overwrites
        // the first, and the next day's report goes to a new file.
        const QString file = QDir(HostFolder(folder)).filePath(clock.Now().toString(QStringLiteral("'data_'yyyy_MM_dd'.xml'")));
        QFile out(file);
        // A failed write is returned as a failed result, so the step's assertion prints the path
        // instead of loading stale data.
        if (!out.open(QIODevice::WriteOnly) || out.write(report) != report.size())
            return Result<PHostData>::Fail(QStringLiteral("cannot write ") + file);
        out.close();
        return loader.LoadAndInitHostData(file, folder.toUpper(), startFlag);
    }

    void SetDrivesOnline(bool online)
    {
        // Marking every drive offline makes the next report count as the host coming back, which
        // the online tests need.
        for (int i = 0; i < model.DriveList.Count(); ++i)
            model.DriveList.At(i)->Online = online;
    }

    // Members start in the order declared, so the model, settings, delivery and clock exist before
    // the processor and loader that take references to them.
    test::TTempDataFolder data;
    TDataModel model;
    TServerSettings settings;
    test::TRecordingAlertDelivery delivery;
    TManualClock clock;
    TEventProcessor processor{model, settings, delivery, clock};
    TReportLoader loader{model, settings, processor, clock};
};

} // namespace

TEST_F(EventsWithLoading, ASequenceOfReportsGivesTheLinesOfBothLogsAndTheAlerts)
{
    // Yellow temperature has no mask set, so it is logged with no delivery.
    settings.AlertMasks[HostOnline] = TServerSettings::AlertBalloon;
    settings.AlertMasks[NewDrive] = TServerSettings::AlertMail;
    settings.AlertMasks[RemoveDrive] = TServerSettings::AlertMail;
    settings.AlertMasks[FailPred] = TServerSettings::AlertPopup;
    settings.AlertMasks[YelHealth] = TServerSettings::AlertBalloon;
    settings.AlertMasks[RedHealth] = TServerSettings::AlertSound | TServerSettings::AlertMail;
    settings.AlertMasks[RedTemp] = TServerSettings::AlertMail;
    settings.LogFlags[RemoveDrive] = false; // mailed, not logged
    // The agent sets its own health limits; the temperature limits are the program's.
    const QString limits = AgentLimits(-1, -1, 70, 30);
    // The agent's own drive change list, stamped 09:40, earlier than the step that carries it.
    const QString usbList = QStringLiteral("\r\n<DriveEvents>\r\n<ID0>20260115094000 + USB disk, S/N U1</ID0>\r\n</DriveEvents>");

    const QString yelHealth = QStringLiteral("06 Health at or below the warning threshold") + DrivePartOf(0, QStringLiteral("A1"))
        + QStringLiteral(" Health: 70 %, Health threshold: 70 %");
    const QString redHealth = QStringLiteral("07 Health at or below the critical threshold") + DrivePartOf(0, QStringLiteral("A1"))
        + QStringLiteral(" Health: 30 %, Health threshold: 30 %");
    const QString failure = QStringLiteral("05 Failure Predicted") + DrivePartOf(0, QStringLiteral("A1"))
        + QStringLiteral(" Health: 0 %");
    const QString yelTemp = QStringLiteral("08 Temperature at or above the warning threshold")
        + DrivePartOf(1, QStringLiteral("A3")) + QStringLiteral(" Current Temperature: 45") + kDegC
        + QStringLiteral(", Temperature threshold setting: 40") + kDegC;
    const QString redTemp = QStringLiteral("09 Temperature at or above the critical threshold")
        + DrivePartOf(1, QStringLiteral("A3")) + QStringLiteral(" Current Temperature: 55") + kDegC
        + QStringLiteral(", Temperature threshold setting: 50") + kDegC;
    // A mail is the log text without its code, then the alert title; a popup is the title, that
    // text, "critical" and the event's stamp as displayed.
    const auto mail = [](const QString &logText) {
        return QStringLiteral("mail | ") + logText.mid(3) + QStringLiteral(", ") + kAlertTitle;
    };
    const auto popup = [](const QString &logText, const QString &time) {
        return QStringLiteral("popup | ") + kAlertTitle + QStringLiteral(" | ") + logText.mid(3)
            + QStringLiteral(" | critical | ") + StampToDisplayText(time);
    };

    const TDiskSpec a1 = MakeDisk(QStringLiteral("A1"));
    const TDiskSpec a2 = MakeDisk(QStringLiteral("A2"));
    const TDiskSpec a3 = MakeDisk(QStringLiteral("A3"));
    const TDiskSpec a1Warning = MakeDisk(QStringLiteral("A1"), QStringLiteral("70 %"));
    const TDiskSpec a1Critical = MakeDisk(QStringLiteral("A1"), QStringLiteral("30 %"));
    const TDiskSpec a1Failing = MakeDisk(QStringLiteral("A1"), QStringLiteral("0 %"));
    const TDiskSpec a3Warm = MakeDisk(QStringLiteral("A3"), QStringLiteral("100 %"), QStringLiteral("45 C"));
    const TDiskSpec a3Hot = MakeDisk(QStringLiteral("A3"), QStringLiteral("100 %"), QStringLiteral("55 C"));

    struct Step {
        const char *what;
        QDateTime at;
        QByteArray report;
        bool loads;
        QStringList lines;  // added to the host log
        QStringList alerts; // deliveries
    };
    // Every step is at 10:minute on a January 2026 day, so day 16 is the next calendar day.
    const auto at = [](int day, int minute) { return QDateTime(QDate(2026, 1, day), QTime(10, minute)); };
    // Events with no details end in a trailing space after their text, as the online and new-drive
    // lines show.
    const auto line = [&](int day, int minute, const QString &text) {
        return FormatEventTime(at(day, minute)) + QLatin1Char(' ') + text;
    };
    const QString usbAdded = QStringLiteral("03 New drive Drive USB disk, S/N U1");
    // Each step's lines and alerts are only what that step adds; the loop adds them to the running
    // totals.
    const Step steps[] = {
        {"first report: online, held back from the alerts until the first regular poll", at(15, 0),
         Report({a1, a2}, limits), true, {line(15, 0, QStringLiteral("01 Host online "))}, {}},
        {"a drive added", at(15, 5), Report({a1, a2, a3}, limits), true,
         {line(15, 5, QStringLiteral("03 New drive") + DrivePartOf(2, QStringLiteral("A3")) + QLatin1Char(' '))},
         {mail(QStringLiteral("03 New drive") + DrivePartOf(2, QStringLiteral("A3")))}},
        {"a drive removed: mailed, its log flag is off", at(15, 10), Report({a1, a3}, limits), true, {},
         {mail(QStringLiteral("04 Drive removed") + DrivePartOf(1, QStringLiteral("A2")))}},
        {"health at the agent's warning limit", at(15, 15), Report({a1Warning, a3}, limits), true, {line(15, 15, yelHealth)},
         {QStringLiteral("balloon | ") + kAlertTitle + QStringLiteral(" | ") + yelHealth.mid(3)
          + QStringLiteral(" | 5 | 2")}},
        {"the same warning the same day", at(15, 20), Report({a1Warning, a3}, limits), true, {}, {}},
        {"health at the agent's critical limit", at(15, 25), Report({a1Critical, a3}, limits), true, {line(15, 25, redHealth)},
         {QStringLiteral("sound | repeat"), mail(redHealth)}},
        {"temperature at the warning limit: logged, mask 0", at(15, 30), Report({a1Critical, a3Warm}, limits), true,
         {line(15, 30, yelTemp)}, {}},
        {"temperature at the critical limit", at(15, 35), Report({a1Critical, a3Hot}, limits), true, {line(15, 35, redTemp)},
         {mail(redTemp)}},
        {"a report cut off: not loaded", at(15, 40), Fixture("broken_cut_off.xml"), false, {}, {}},
        {"failure predicted", at(15, 45), Report({a1Failing, a3Hot}, limits), true, {line(15, 45, failure)},
         {popup(failure, QStringLiteral("20260115 104500"))}},
        // The agent's own list of drive changes, logged at the agent's time; the
        // conditions that hold still are not repeated.
        {"a drive change the agent reports", at(15, 50), Report({a1Failing, a3Hot}, limits + usbList), true,
         {QStringLiteral("20260115 094000 ") + usbAdded + QLatin1Char(' ')}, {mail(usbAdded)}},
        {"the next day the conditions come again", at(16, 0), Report({a1Failing, a3Hot}, limits), true,
         {line(16, 0, failure), line(16, 0, redTemp)}, {popup(failure, QStringLiteral("20260116 100000")), mail(redTemp)}},
        {"a report the agent has not finished: no disks, nothing logged", at(16, 5), Fixture("wait.xml"), true, {}, {}},
        // The host answered all along: no online event, and no drive change.
        {"disks again after the dummy drive", at(16, 10), Report({a1, a3}, limits), true, {}, {}},
    };

    QStringList hostLines;
    QStringList alerts;
    // The whole host log and every delivery so far are compared after each step, so an extra or
    // missing entry fails at the step that caused it.
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        clock.SetNow(step.at);
        const Result<PHostData> loaded = Receive(step.report);
        // The cut-off report must fail to load; its error is printed if any step differs.
        ASSERT_EQ(bool(loaded), step.loads) << loaded.Error().toStdString();
        hostLines += step.lines;
        alerts += step.alerts;
        // The host record survives the failed load and the empty report, so the lookup must keep
        // finding it.
        const PHostData host = model.HostList.FirstWithKey(kHostKey);
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->EventLog, hostLines);
        EXPECT_EQ(delivery.Calls, alerts);
    }

    const PHostData host = model.HostList.FirstWithKey(kHostKey);
    // The host log lives in the host's folder as log.txt, and its lines on disk must match the
    // record's.
    EXPECT_EQ(host->EventLogFile, QDir(HostFolder()).filePath(QStringLiteral("log.txt")));
    EXPECT_EQ(test::ReadLogLines(host->EventLogFile), hostLines);
    QStringList globalLines;
    // The global log holds the same lines in the same order, each with the host label appended.
    for (const QString &line : hostLines)
        globalLines.append(line + kGlobalLabel);
    EXPECT_EQ(model.GlobalLog, globalLines);
    EXPECT_EQ(test::ReadLogLines(data.File(QStringLiteral("hostlog.txt"))), globalLines);
    // Every event found its host record, the first report's too.
    EXPECT_FALSE(QFile::exists(data.File(QStringLiteral("driveevent.log"))));

    // A restart reads both logs back as they were.
    TDataModel restarted;
    // A fresh model and processor with the same settings, delivery and clock; the global log is
    // read back from its file.
    TEventProcessor again(restarted, settings, delivery, clock);
    ASSERT_TRUE(again.LoadGlobalLog());
    EXPECT_EQ(restarted.GlobalLog, globalLines);
    TReportLoader startLoader(restarted, settings, again, clock);
    // Reloading the host from its last report file, with an empty key and flag 0, must bring its
    // event log back from disk.
    const Result<PHostData> reloaded = startLoader.LoadAndInitHostData(host->ReportFile, QString(), 0);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded.Value()->EventLog, hostLines);
}

// A host added while monitoring runs: its first report's online event waits for its record
// and then reaches its log, the global log and the alerts like any later one.
TEST_F(EventsWithLoading, TheFirstReportOfANewHostIsLoggedUnderItsNewRecord)
{
    settings.AlertMasks[HostOnline] = TServerSettings::AlertBalloon;
    // Releasing online alerts before the first report makes this host's online event alerted
    // straight away.
    processor.Alerts().SetHostOnlineAlertsHeld(false);
    clock.SetNow(QDateTime(QDate(2026, 1, 15), QTime(10, 5)));
    // The report carries a WAIT tag alongside a disk and still loads.
    ASSERT_TRUE(Receive(Report({MakeDisk(QStringLiteral("A1"))}, QStringLiteral("<WAIT>not ready</WAIT>"))));
    const PHostData host = model.HostList.FirstWithKey(kHostKey);
    ASSERT_NE(host, nullptr);
    const QString line = QStringLiteral("20260115 100500 01 Host online ");
    EXPECT_EQ(host->EventLog, QStringList{line});
    EXPECT_EQ(test::ReadLogLines(host->EventLogFile), QStringList{line});
    EXPECT_EQ(model.GlobalLog, QStringList{line + kGlobalLabel});
    EXPECT_EQ(delivery.Calls.size(), 1);
    // The event found the new record, so nothing goes to the file that the earlier test also
    // expects to stay absent.
    EXPECT_FALSE(QFile::exists(data.File(QStringLiteral("driveevent.log"))));
}

TEST_F(EventsWithLoading, HostOnlineIsHeldBackAfterTheStartOfMonitoring)
{
    settings.AlertMasks[HostOnline] = TServerSettings::AlertBalloon;
    const QByteArray report = Report({MakeDisk(QStringLiteral("A1"))});
    const QString online = QStringLiteral("01 Host online ");

    // The first sweep of polls raises no online event at all.
    ASSERT_TRUE(Receive(report, StartFlagFirstSweep));
    const PHostData host = model.HostList.FirstWithKey(kHostKey);
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->EventLog.isEmpty());

    // Back after a failed download, before the first regular poll: logged, not alerted.
    SetDrivesOnline(false);
    clock.SetNow(QDateTime(QDate(2026, 1, 15), QTime(10, 5)));
    ASSERT_TRUE(Receive(report));
    EXPECT_EQ(host->EventLog, QStringList{QStringLiteral("20260115 100500 ") + online});
    EXPECT_TRUE(delivery.Calls.isEmpty());

    // After it every return is logged and alerted, however often in a day.
    processor.Alerts().SetHostOnlineAlertsHeld(false);
    // Two returns within minutes of each other on one day are both logged and both alerted.
    for (int minute : {10, 15}) {
        SetDrivesOnline(false);
        clock.SetNow(QDateTime(QDate(2026, 1, 15), QTime(10, minute)));
        ASSERT_TRUE(Receive(report));
    }
    EXPECT_EQ(host->EventLog.size(), 3);
    EXPECT_EQ(host->EventLog.last(), QStringLiteral("20260115 101500 ") + online);
    const QString balloon = QStringLiteral("balloon | ") + kAlertTitle + QStringLiteral(" | Host online  | 5 | 1");
    EXPECT_EQ(delivery.Calls, QStringList({balloon, balloon}));

    // Drives that stayed online announce nothing.
    ASSERT_TRUE(Receive(report));
    EXPECT_EQ(host->EventLog.size(), 3);
    EXPECT_EQ(delivery.Calls.size(), 2);
}

TEST_F(EventsWithLoading, DetailsShowTheLimitTheEventWasRaisedBy)
{
    struct Case {
        const char *what;
        int tempUnit;
        bool clientThresholds;
        QString healthList; // per-model health limits, when set
        QString tempList;   // per-model temperature limits (Celsius), when set
        TDiskSpec disk;
        QString limits;     // in the report
        QString details;
    };
    const QString tempLine = QStringLiteral(" Current Temperature: %1, Temperature threshold setting: %2");
    const TDiskSpec warm = MakeDisk(QStringLiteral("T1"), QStringLiteral("100 %"), QStringLiteral("45 C"));
    // The expected detail text shows which limit was used: program-wide 40, the agent's 42 only
    // when the settings accept agent limits, and a per-model 44 before the agent's.
    const Case cases[] = {
        {"program-wide", TempUnitCelsius, true, {}, {}, warm, {}, tempLine.arg(QStringLiteral("45") + kDegC, QStringLiteral("40") + kDegC)},
        {"the agent's", TempUnitCelsius, true, {}, {}, warm, AgentLimits(42, 60, -1, -1),
         tempLine.arg(QStringLiteral("45") + kDegC, QStringLiteral("42") + kDegC)},
        {"the agent's, not accepted", TempUnitCelsius, false, {}, {}, warm, AgentLimits(42, 60, -1, -1),
         tempLine.arg(QStringLiteral("45") + kDegC, QStringLiteral("40") + kDegC)},
        {"per model before the agent's", TempUnitCelsius, true, {}, QStringLiteral("Tarrow*:44:60"), warm,
         AgentLimits(42, 60, -1, -1), tempLine.arg(QStringLiteral("45") + kDegC, QStringLiteral("44") + kDegC)},
        // Both in Fahrenheit, each converted once: 45 C is 113 F, 42 C is 108 F.
        {"Fahrenheit display", TempUnitFahrenheit, true, {}, {}, warm, AgentLimits(42, 60, -1, -1),
         tempLine.arg(QStringLiteral("113 \u00B0F"), QStringLiteral("108 \u00B0F"))},
        {"health per model", TempUnitCelsius, true, QStringLiteral("Tarrow*:95:20"), {},
         MakeDisk(QStringLiteral("T1"), QStringLiteral("93 %")), AgentLimits(-1, -1, 70, 30),
         QStringLiteral(" Health: 93 %, Health threshold: 95 %")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        settings.TempUnit = c.tempUnit;
        // 104 °F and 40 °C are the same program-wide limit, each in its own unit.
        settings.YelTemp = c.tempUnit == TempUnitFahrenheit ? 104 : 40;
        settings.ClientThresholds = c.clientThresholds;
        settings.EnableModelSpecificHealthThresholds = !c.healthList.isEmpty();
        settings.ModelSpecificHealthThresholds = c.healthList;
        settings.EnableModelSpecificThresholds = !c.tempList.isEmpty();
        settings.ModelSpecificThresholdsC = c.tempList;
        // A folder named from the case's index makes every case a new host, which is why each log
        // starts with an online line.
        const QString folder = QStringLiteral("case%1_61230").arg(int(&c - cases));
        const Result<PHostData> loaded = Receive(Report({c.disk}, c.limits), 0, folder);
        ASSERT_TRUE(loaded) << loaded.Error().toStdString();
        const QStringList log = loaded.Value()->EventLog.Lines();
        ASSERT_EQ(log.size(), 2); // the new host's online event, then the condition
        // Only the end of the condition line is checked, from the serial on, since the detail text
        // follows it.
        EXPECT_TRUE(log.last().endsWith(QStringLiteral("S/N: T1") + c.details)) << log.last().toStdString();
    }
}
