/*
 * These tests feed TEventProcessor events for hosts and drives in a TDataModel and check what it
 * logs and delivers. Each event becomes a stamped line in its host's log and, with the host's
 * label appended, in the global log. Both logs are written to files and trimmed to limits taken
 * from EventCount and the poll-list count. Log flags and alert masks from TServerSettings decide
 * what is logged and which channels of the recording delivery get the event. Condition alerts are
 * limited to one a day, and host-online alerts are held until released. A manual clock sets every
 * stamp, so expected lines can be written out in full.
 */
#include "core/alerts/events.h"

#include "core/alerts/event_log_lines.h"
#include "core/model/containers.h"
#include "core/server/settings.h"
#include "foundation/clock.h"
#include "event_log_test_files.h"
#include "support/recording_alert_delivery.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>

using namespace kvl;

namespace {

const QString kDegC = QStringLiteral("\u00B0C");

QString ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// This returns the file's inode, or 0 when stat fails; an unchanged inode shows the file was
// appended to in place rather than replaced by a rewrite.
ino_t InodeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

class Events : public ::testing::Test {
protected:
    Events()
    {
        // The global log's limit is computed from the poll-list count, which the trim tests set
        // through pollCount.
        processor.SetPollListCountSource([this] { return pollCount; });
        host = AddHost(QStringLiteral("srv1"), 61230, QStringLiteral("Front desk"));
        drive = AddDrive(host, 0, QStringLiteral("WDC WD10"), QStringLiteral("S1"));
    }

    THostData *AddHost(const QString &name, int port, const QString &description)
    {
        auto record = std::make_unique<THostData>();
        record->HostName = name;
        record->Port = port;
        record->Description = description;
        // The key is the upper-case name and the port, for example srv1 and 61230 give SRV1_61230;
        // the same key names the host's data folder.
        record->HostKey = QStringLiteral("%1_%2").arg(name.toUpper()).arg(port);
        const QString folder = data.Path() + QStringLiteral("HostData/") + record->HostKey;
        // The folder is created so the host log file can be written.
        QDir().mkpath(folder);
        record->EventLogFile = folder + QStringLiteral("/log.txt");
        return model.HostList.Append(std::move(record));
    }

    TDriveRecord *AddDrive(THostData *owner, int number, const QString &modelName, const QString &serial)
    {
        auto record = std::make_unique<TDriveRecord>();
        record->Host = owner;
        record->DiskNumber = number;
        record->Model = modelName;
        record->Serial = serial;
        // Health and temperature of 45 appear in the expected detail texts below.
        record->Health = 45;
        record->Temperature = 45;
        // The record has been moved into the list, so the stored copy is fetched by its returned
        // position.
        const int position = model.DriveList.Append(owner->HostKey, std::move(record));
        return model.DriveList.At(position);
    }

    // This sets the manual clock to the given day, hour and minute of one fixed month, and so sets
    // the stamps of events without their own stamp.
    void At(int day, int hour, int minute = 0)
    {
        clock.SetNow(QDateTime(QDate(2026, 1, day), QTime(hour, minute)));
    }

    void TempWarning(TDriveRecord *onDrive)
    {
        // This is a drive event (fifth argument false) with no stamp, so the clock gives its time.
        processor.DriveEvent(onDrive->Host, onDrive, QStringLiteral("Temperature warning"), YelTemp, false, QString());
    }

    test::TTempDataFolder data;
    TDataModel model;
    TServerSettings settings;
    test::TRecordingAlertDelivery delivery;
    TManualClock clock;
    // The processor is declared after everything it references, so those members are built first.
    TEventProcessor processor{model, settings, delivery, clock};
    int pollCount = 1;
    THostData *host = nullptr;
    TDriveRecord *drive = nullptr;
};

} // namespace

TEST_F(Events, SequenceOfReportsGivesTheLinesOfBothLogsAndTheAlerts)
{
    settings.AlertMasks[HostOnline] = TServerSettings::AlertPopup;
    settings.AlertMasks[YelTemp] = TServerSettings::AlertBalloon | TServerSettings::AlertMail;
    settings.AlertMasks[RedHealth] = TServerSettings::AlertSound | TServerSettings::AlertNetMessage;
    settings.NetSendTarget = QStringLiteral("ops1,ops2");

    At(15, 10);
    processor.DriveEvent(host, nullptr, QStringLiteral("Host online"), HostOnline, true, QString());
    // Because the event carries its own stamp, its line takes that time rather than the clock's.
    processor.DriveEvent(host, nullptr, QStringLiteral("New drive Drive WDC WD10"), NewDrive, true,
                         QStringLiteral("20260115095900"));
    TempWarning(drive);
    processor.DriveEvent(host, drive, QStringLiteral("Health critical"), RedHealth, false, QString());
    At(15, 10, 5);
    TempWarning(drive); // same condition, same day: neither logged nor alerted
    At(16, 8);
    TempWarning(drive); // next day: both again

    const QString driveText = QStringLiteral(". Drive #0 WDC WD10, S/N: S1");
    const QString tempDetails = QStringLiteral("Current Temperature: 45 ") + kDegC
        + QStringLiteral(", Temperature threshold setting: 40 ") + kDegC;
    // A line is the date, the time, a two-digit code, and the text. Drive events add the drive
    // part and the details; host events end with a blank.
    const QStringList hostLines = {
        QStringLiteral("20260115 100000 01 Host online "),
        QStringLiteral("20260115 095900 03 New drive Drive WDC WD10 "),
        QStringLiteral("20260115 100000 08 Temperature warning") + driveText + QLatin1Char(' ') + tempDetails,
        QStringLiteral("20260115 100000 07 Health critical") + driveText
            + QStringLiteral(" Health: 45 %, Health threshold: 50 %"),
        QStringLiteral("20260116 080000 08 Temperature warning") + driveText + QLatin1Char(' ') + tempDetails,
    };
    EXPECT_EQ(host->EventLog, hostLines);
    EXPECT_EQ(test::ReadLogLines(host->EventLogFile), hostLines);
    QStringList globalLines;
    for (const QString &line : hostLines)
        globalLines.append(line + QStringLiteral(" // Front desk - srv1 (61230)"));
    EXPECT_EQ(model.GlobalLog, globalLines);
    EXPECT_EQ(test::ReadLogLines(processor.GlobalLogFile()), globalLines);
    EXPECT_EQ(QFileInfo(processor.GlobalLogFile()).fileName(), QStringLiteral("hostlog.txt"));

    // Host online is held back until the first regular poll; the rest by their masks.
    // The port tells two agents of one address apart, as in the global log.
    const QString title = QStringLiteral("Host : Front desk - srv1 (61230)");
    const QString tempText = QStringLiteral("Temperature warning") + driveText + QLatin1Char(' ') + tempDetails;
    const QString healthText = QStringLiteral("Health critical") + driveText
        + QStringLiteral(" Health: 45 %, Health threshold: 50 %");
    const QString balloon = QStringLiteral("balloon | ") + title + QStringLiteral(" | ") + tempText + QStringLiteral(" | 5 | 2");
    const QString mail = QStringLiteral("mail | ") + tempText + QStringLiteral(", ") + title;
    // Host online is missing because it is still held. The health event gives a repeating sound
    // and a framed network message: the text between dashes, a blank line, the title, a blank
    // line, and a signature.
    const QStringList expected = {
        balloon,
        mail,
        QStringLiteral("sound | repeat"),
        QStringLiteral("netsend | ops1,ops2 | -- ") + healthText + QStringLiteral(" --\n\n") + title
            + QStringLiteral("\n\n-- Korvanel Fleetwise Server --"),
        balloon,
        mail,
    };
    EXPECT_EQ(delivery.Calls, expected);
}

TEST_F(Events, HostOnlineAlertsComeOnlyAfterTheFirstRegularPoll)
{
    settings.AlertMasks[HostOnline] = TServerSettings::AlertBalloon;
    // While held, host online is logged but not alerted.
    processor.DriveEvent(host, nullptr, QStringLiteral("Host online"), HostOnline, true, QString());
    EXPECT_TRUE(delivery.Calls.isEmpty());
    EXPECT_EQ(host->EventLog.size(), 1);

    processor.Alerts().SetHostOnlineAlertsHeld(false);
    // Two offline and online pairs after the release give 2 balloons; the log has 1 + 4 = 5 lines.
    for (int i = 0; i < 2; ++i) {
        processor.DriveEvent(host, nullptr, QStringLiteral("Host went offline"), HostOffline, true, QString());
        processor.DriveEvent(host, nullptr, QStringLiteral("Host online"), HostOnline, true, QString());
    }
    // Host events are logged and alerted every time (the offline ones have no mask).
    EXPECT_EQ(delivery.Of(QStringLiteral("balloon")).size(), 2);
    EXPECT_EQ(host->EventLog.size(), 5);
    EXPECT_EQ(delivery.Of(QStringLiteral("balloon")).first(),
              QStringLiteral("balloon | Host : Front desk - srv1 (61230) | Host online  | 5 | 1"));
}

TEST_F(Events, ConditionsAlertOncePerDayForEachHostAndDrive)
{
    settings.AlertMasks[YelTemp] = TServerSettings::AlertMail;
    TDriveRecord *second = AddDrive(host, 1, QStringLiteral("WDC WD10"), QStringLiteral("S10"));
    THostData *other = AddHost(QStringLiteral("srv2"), 61230, QStringLiteral("Front desk"));
    TDriveRecord *otherDrive = AddDrive(other, 0, QStringLiteral("WDC WD10"), QStringLiteral("S1"));
    // The second host now has the same label as the first but is a separate record, so its alerts
    // count on their own.
    other->HostName = QStringLiteral("srv1"); // same label as the first host, another record

    At(15, 9);
    // Three cycles 5 minutes apart, all on one day, give one alert for each of the three drives;
    // the first host logs 2 lines and the other host 1.
    for (int cycle = 0; cycle < 3; ++cycle) {
        TempWarning(drive);
        TempWarning(second);
        TempWarning(otherDrive);
        clock.AdvanceMs(300000);
    }
    EXPECT_EQ(delivery.Calls.size(), 3);
    EXPECT_EQ(host->EventLog.size(), 2);
    EXPECT_EQ(other->EventLog.size(), 1);

    // With its log flag off a condition is still alerted once a day.
    settings.LogFlags[YelTemp] = false;
    At(16, 9);
    TempWarning(drive);
    TempWarning(drive);
    EXPECT_EQ(delivery.Calls.size(), 4);
    EXPECT_EQ(host->EventLog.size(), 2);
}

TEST_F(Events, ADayOfEverNewDrivesKeepsItsAlertsInLittleMemory)
{
    // Drives that come and go raise their condition alerts all day long; what the day's
    // suppression keeps of each must not be its text.
    constexpr int kAlerts = 3000;
    settings.AlertMasks[YelTemp] = TServerSettings::AlertSound;
    settings.LogFlags[YelTemp] = false;
    // A 300-character model makes each alert text long.
    drive->Model = QString(300, QLatin1Char('M'));
    // Reserving the recorded calls beforehand keeps the list's growth out of the measurement.
    delivery.Calls.reserve(2 * kAlerts);
    At(15, 9);
    // uordblks from mallinfo2 is the heap space in use, so the difference is what the alerts kept.
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < kAlerts; ++i) {
        // A new serial each time makes a new text, so every warning is alerted.
        drive->Serial = QStringLiteral("S%1").arg(i);
        TempWarning(drive);
    }
    const size_t grown = mallinfo2().uordblks - before;
    ASSERT_EQ(delivery.Calls.size(), kAlerts);
    // Each text alone would take over 600 bytes; the recorded calls take a few dozen.
    EXPECT_LT(grown, size_t(kAlerts) * 160);

    // Still once a day each.
    drive->Serial = QStringLiteral("S17");
    // S17 was already alerted today, so this warning is suppressed.
    TempWarning(drive);
    EXPECT_EQ(delivery.Calls.size(), kAlerts);
}

TEST_F(Events, LogFlagsAndAlertMasksDecideWhatIsLoggedAndDelivered)
{
    struct Case {
        const char *name;
        int code;
        bool logFlag;
        int mask;
        const char *model;
        bool logged;
        int deliveries;
    };
    const Case cases[] = {
        {"flag and mask", NewDrive, true, TServerSettings::AlertMail | TServerSettings::AlertSound, "WDC", true, 2},
        {"virtual disk changes are alerted, not logged", NewDrive, true, TServerSettings::AlertMail, "Msft Virtual Disk", false, 1},
        {"virtual disk conditions are logged", YelHealth, true, 0, "Msft Virtual Disk", true, 0},
        {"flag off", RemoveDrive, false, TServerSettings::AlertMail, "WDC", false, 1},
        {"mask 0", FailPred, true, 0, "WDC", true, 0},
        {"report not finished", ReportNotFinished, true, 31, "WDC", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host->EventLog.clear();
        model.GlobalLog.clear();
        delivery.Calls.clear();
        settings.LogFlags.fill(true);
        settings.AlertMasks.fill(0);
        // Only codes within the settings arrays get the case's flag and mask; other codes keep the
        // filled defaults.
        if (c.code <= TServerSettings::EventTypeCount) {
            settings.LogFlags[c.code] = c.logFlag;
            settings.AlertMasks[c.code] = c.mask;
        }
        drive->Model = QString::fromLatin1(c.model);
        // The address of the case minus the start of the table gives its index, so each case runs
        // on its own day.
        At(15 + int(&c - cases), 10); // a new day each: no same-day suppression between cases
        // The fifth argument is true for codes below FailPred, as the host-level calls elsewhere
        // pass it.
        processor.DriveEvent(host, drive, QStringLiteral("event"), c.code, c.code < FailPred, QString());
        EXPECT_EQ(host->EventLog.size(), c.logged ? 1 : 0);
        EXPECT_EQ(model.GlobalLog.size(), c.logged ? 1 : 0);
        EXPECT_EQ(delivery.Calls.size(), c.deliveries);
    }
}

TEST_F(Events, DetailsShowLimitsAndTemperaturesInTheDisplayUnit)
{
    struct Case {
        int code;
        int tempUnit;
        int yelTemp;
        bool agentLimit;
        const char *details;
    };
    // In the Fahrenheit case 45 °C is converted to 45 × 9 / 5 + 32 = 113 °F, while the limit of
    // 104 is shown as set.
    const Case cases[] = {
        {FailPred, 0, 40, false, "Health: 0 %"},
        {YelHealth, 0, 40, false, "Health: 45 %, Health threshold: 90 %"},
        {YelTemp, 0, 40, false, "Current Temperature: 45 \u00B0C, Temperature threshold setting: 40 \u00B0C"},
        // The limit arrives in the display unit already; only the drive's value is converted.
        {YelTemp, 1, 104, false, "Current Temperature: 113 \u00B0F, Temperature threshold setting: 104 \u00B0F"},
        {RedTemp, 0, 40, true, "Current Temperature: 45 \u00B0C, Temperature threshold setting: 55 \u00B0C"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.details);
        host->EventLog.clear();
        settings.TempUnit = c.tempUnit;
        settings.YelTemp = c.yelTemp;
        // With the source set, the red limit shown is its 55; an empty source leaves the limit
        // from the settings.
        processor.SetLimitSource(c.agentLimit ? TEventLimitSource([](int, const TDriveRecord *) { return 55; })
                                              : TEventLimitSource());
        At(1 + int(&c - cases), 10);
        processor.DriveEvent(host, drive, QStringLiteral("x"), c.code, false, QString());
        ASSERT_EQ(host->EventLog.size(), 1);
        EXPECT_TRUE(host->EventLog.first().endsWith(QStringLiteral("S/N: S1 ") + QString::fromUtf8(c.details)))
            << host->EventLog.first().toStdString();
    }
}

// The channels that take whole events (webhooks, the alert program) choose their kinds
// apart from the alert masks, and follow the same rules: a condition once a day per host
// and text, host-online held until the first regular poll, and the event with the
// drive's values, its limits and the log's text, whether the log keeps it or not.
TEST_F(Events, WholeEventsGoByTheirOwnKindsUnderTheSameRules)
{
    // One bit per event code selects the whole-event kinds, here YelTemp and HostOnline.
    delivery.WantedKinds = (1u << YelTemp) | (1u << HostOnline);
    settings.LogFlags[YelTemp] = false;
    settings.TempUnit = 1;
    At(15, 9);
    TempWarning(drive);
    TempWarning(drive);
    processor.DriveEvent(host, nullptr, QStringLiteral("Host online"), HostOnline, true, QString());
    processor.DriveEvent(host, nullptr, QStringLiteral("Host went offline"), HostOffline, true, QString());
    // No masks are set, so no channel calls are made. The second warning is suppressed, held host
    // online is not sent, and offline is not wanted.
    EXPECT_TRUE(delivery.Calls.isEmpty());
    ASSERT_EQ(delivery.Events.size(), 1);
    const TAlertEvent &event = delivery.Events[0];
    EXPECT_EQ(event.Code, YelTemp);
    EXPECT_FALSE(event.Id.isEmpty());
    EXPECT_EQ(event.Time, QDateTime(QDate(2026, 1, 15), QTime(9, 0)));
    EXPECT_EQ(event.HostKey, "SRV1_61230");
    EXPECT_EQ(event.Computer, "Front desk - srv1 (61230)");
    EXPECT_EQ(event.Drive, 0);
    EXPECT_EQ(event.Model, "WDC WD10");
    EXPECT_EQ(event.Serial, "S1");
    EXPECT_EQ(event.Health, 45);
    EXPECT_TRUE(event.HasTemperature);
    // The drive's 45 °C reaches the event converted, as 113 °F.
    EXPECT_EQ(event.Temperature, 113);
    EXPECT_EQ(event.TemperatureUnit, QStringLiteral("\u00B0F"));
    // These limits come from the settings as left by the fixture; the event carries them even
    // though it is not logged.
    EXPECT_EQ(event.HealthWarning, 90);
    EXPECT_EQ(event.HealthCritical, 50);
    EXPECT_EQ(event.TemperatureWarning, 40);
    EXPECT_EQ(event.TemperatureCritical, 50);
    EXPECT_TRUE(event.Text.startsWith("Temperature warning. ")) << event.Text.toStdString();
    EXPECT_TRUE(event.Text.contains("WDC WD10, S/N: S1 Current Temperature: 113 \u00B0F, "))
        << event.Text.toStdString();

    processor.Alerts().SetHostOnlineAlertsHeld(false);
    processor.DriveEvent(host, nullptr, QStringLiteral("Host online"), HostOnline, true, QString());
    ASSERT_EQ(delivery.Events.size(), 2);
    EXPECT_EQ(delivery.Events[1].Code, HostOnline);
    // A host event has drive -1 and no temperature.
    EXPECT_EQ(delivery.Events[1].Drive, -1);
    EXPECT_FALSE(delivery.Events[1].HasTemperature);
    EXPECT_EQ(delivery.Events[1].Text, "Host online");
    EXPECT_NE(delivery.Events[1].Id, delivery.Events[0].Id);
}

TEST_F(Events, PopupGetsTheCustomTextAndTheEventTime)
{
    settings.AlertMasks[FailPred] = TServerSettings::AlertPopup;
    settings.MessageEnableCustom = true;
    settings.MessageCustomFile = data.File(QStringLiteral("custom.txt"));
    QFile custom(settings.MessageCustomFile);
    ASSERT_TRUE(custom.open(QIODevice::WriteOnly));
    // The custom text has LF line ends; the popup text below shows it with CR LF and a blank line
    // before the event text.
    custom.write("Call the help desk\nExt. 42\n");
    custom.close();

    processor.DriveEvent(host, drive, QStringLiteral("Failure predicted"), FailPred, false,
                         QStringLiteral("20260115093000"));
    ASSERT_EQ(delivery.Calls.size(), 1);
    // The 14-digit stamp is turned into the display time through StampToDisplayText, with a blank
    // between its date and time.
    EXPECT_EQ(delivery.Calls.first(),
              QStringLiteral("popup | Host : Front desk - srv1 (61230) | Call the help desk\r\nExt. 42\r\n\r\n"
                             "Failure predicted. Drive #0 WDC WD10, S/N: S1 Health: 0 % | critical | ")
                  + StampToDisplayText(QStringLiteral("20260115 093000")));
    EXPECT_TRUE(host->EventLog.first().startsWith(QStringLiteral("20260115 093000 05 ")));
}

TEST_F(Events, LogsAreTrimmedToTheirLimits)
{
    settings.EventCount = 3;
    // The host log keeps EventCount - 1 = 2 lines; the global log keeps pollCount × EventCount - 1
    // = 5.
    pollCount = 2; // global limit 2 x 3 - 1 = 5
    for (int minute = 0; minute < 12; ++minute) {
        At(15, 10, minute);
        processor.DriveEvent(host, nullptr, QStringLiteral("Host went offline"), HostOffline, true, QString());
    }
    EXPECT_EQ(host->EventLog.size(), 2);
    EXPECT_EQ(host->EventLog.last(), QStringLiteral("20260115 101100 02 Host went offline "));
    EXPECT_EQ(test::ReadLogLines(host->EventLogFile), host->EventLog);
    EXPECT_EQ(model.GlobalLog.size(), 5);
    const QStringList globalFile = test::ReadLogLines(processor.GlobalLogFile());
    // The global file may still hold trimmed lines, so only its last 5 lines must match memory.
    EXPECT_EQ(globalFile.mid(globalFile.size() - 5), model.GlobalLog);

    // An EventCount below 2 counts as 2: one line after each event.
    settings.EventCount = 0;
    processor.DriveEvent(host, nullptr, QStringLiteral("Host went offline"), HostOffline, true, QString());
    // EventCount 0 counts as 2, so 1 line is left.
    EXPECT_EQ(host->EventLog.size(), 1);

    // Without poll-list entries the global log may grow to 99999 lines.
    pollCount = 0;
    settings.EventCount = 3;
    for (int i = 0; i < 4; ++i)
        processor.DriveEvent(host, nullptr, QStringLiteral("Host went offline"), HostOffline, true, QString());
    // The EventCount 0 event trimmed the global log to 2 × 2 - 1 = 3 lines; with pollCount 0 the
    // next 4 are all kept, giving 7.
    EXPECT_EQ(model.GlobalLog.size(), 7); // 2 + 1 after the EventCount 0 event (limit 3), then 4
}

TEST_F(Events, AnEventAppendsItsLineAndTheFileIsRewrittenOnlyWhenTrimmed)
{
    settings.EventCount = 11; // host log: 10 lines after an event
    // Ten events fill the 10-line limit exactly, so nothing is trimmed yet.
    for (int minute = 0; minute < 10; ++minute) {
        At(15, 10, minute);
        processor.DriveEvent(host, nullptr, QStringLiteral("Host went offline"), HostOffline, true, QString());
    }
    const ino_t first = InodeOf(host->EventLogFile);
    ASSERT_NE(first, ino_t(0));
    ASSERT_EQ(test::ReadLogLines(host->EventLogFile), host->EventLog);

    // The dropped lines stay in the file until they amount to half the log.
    for (int minute = 10; minute < 14; ++minute) {
        At(15, 10, minute);
        processor.DriveEvent(host, nullptr, QStringLiteral("Host went offline"), HostOffline, true, QString());
    }
    EXPECT_EQ(InodeOf(host->EventLogFile), first);
    const QStringList appended = test::ReadLogLines(host->EventLogFile);
    EXPECT_EQ(appended.size(), 14);
    EXPECT_EQ(appended.mid(4), host->EventLog);

    // The fifteenth event makes 5 dropped lines, half of 10, so the file is rewritten to match
    // memory.
    At(15, 10, 14);
    processor.DriveEvent(host, nullptr, QStringLiteral("Host went offline"), HostOffline, true, QString());
    EXPECT_EQ(test::ReadLogLines(host->EventLogFile), host->EventLog);
    EXPECT_EQ(host->EventLog.size(), 10);
}

TEST_F(Events, LinesOfALongRunStayInTheirFilesNotInMemory)
{
    // A fleet's logs grow toward their limits for hours: what memory keeps per line must
    // be a small index entry, not the line's text.
    constexpr int kEvents = 3000;
    // A limit of kEvents + 1 keeps all kEvents lines, and with pollCount 1 the global limit is
    // kEvents too, so nothing is trimmed.
    settings.EventCount = kEvents + 1;
    pollCount = 1;
    const QString padding(200, QLatin1Char('x'));
    At(15, 10);
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < kEvents; ++i)
        processor.DriveEvent(host, nullptr, QStringLiteral("Host went offline %1 %2").arg(i).arg(padding), HostOffline,
                             true, QString());
    const size_t grown = mallinfo2().uordblks - before;
    ASSERT_EQ(host->EventLog.size(), kEvents);
    ASSERT_EQ(model.GlobalLog.size(), kEvents);
    // Held as text, each line would take over 400 bytes in each log.
    EXPECT_LT(grown, size_t(kEvents) * 2 * 64);

    // Lines() returns the full text of each line, and at() returns a single one; both must match
    // the file.
    const QStringList hostLines = host->EventLog.Lines();
    EXPECT_EQ(hostLines, test::ReadLogLines(host->EventLogFile));
    EXPECT_EQ(host->EventLog.at(1234), hostLines.at(1234));
    EXPECT_TRUE(host->EventLog.last().startsWith(QStringLiteral("20260115 100000 02 Host went offline 2999 x")));
    EXPECT_EQ(model.GlobalLog.Lines(), test::ReadLogLines(processor.GlobalLogFile()));
}

TEST_F(Events, EntriesOfCommandsAndOfTheServer)
{
    At(15, 10);
    // An entry with a code gets a stamp and the code text (F0 here), while code -1 with false is
    // written as given, without a stamp.
    processor.AddEntryToGlobalLog(QStringLiteral("--- Monitoring started ---"), EventMonitoringStarted, true);
    processor.AddEntryToGlobalLog(QStringLiteral("complete line"), -1, false);
    processor.AddEntryToHostAndGlobalLog(host, EventCodeText(EventShortSelfTest), QStringLiteral("Short self-test"),
                                         QDateTime(QDate(2026, 1, 15), QTime(10, 1, 2)));
    // With no host record, the entry reaches neither log, so the global log still has three lines.
    processor.AddEntryToHostAndGlobalLog(nullptr, QStringLiteral("80"), QStringLiteral("lost"), clock.Now());

    EXPECT_EQ(host->EventLog, QStringList{QStringLiteral("20260115 100102 22 Short self-test")});
    const QStringList global = {
        QStringLiteral("20260115 100000 F0 --- Monitoring started ---"),
        QStringLiteral("complete line"),
        QStringLiteral("20260115 100102 22 Short self-test // Front desk - srv1 (61230)"),
    };
    EXPECT_EQ(model.GlobalLog, global);
    EXPECT_EQ(test::ReadLogLines(processor.GlobalLogFile()), global);

    // The global log comes back from its file at the next start.
    model.GlobalLog.clear();
    // LoadGlobalLog reads the global log back from hostlog.txt.
    ASSERT_TRUE(processor.LoadGlobalLog());
    EXPECT_EQ(model.GlobalLog, global);
}

TEST_F(Events, FailuresGoToTheDiagnosticLogs)
{
    // An event without a host goes to driveevent.log with its text and code (2 here) and is not
    // logged anywhere else.
    processor.DriveEvent(nullptr, nullptr, QStringLiteral("lost event"), HostOffline, true, QString());
    EXPECT_TRUE(ReadText(data.File(QStringLiteral("driveevent.log")))
                    .contains(QStringLiteral("Event without a host record, event: lost event, type: 2")));
    // The message does not contain an empty "for , " part.
    EXPECT_FALSE(ReadText(data.File(QStringLiteral("driveevent.log"))).contains(QStringLiteral("for , ")));
    EXPECT_TRUE(model.GlobalLog.isEmpty());

    // A log that cannot be written keeps its line in memory and says why in the log.
    host->EventLogFile = data.File(QStringLiteral("no/such/folder/log.txt"));
    processor.DriveEvent(host, nullptr, QStringLiteral("Host went offline"), HostOffline, true, QString());
    EXPECT_EQ(host->EventLog.size(), 1);
    EXPECT_EQ(model.GlobalLog.size(), 1);
    EXPECT_TRUE(ReadText(data.File(QStringLiteral("Log.txt"))).contains(QStringLiteral("Drive event processing: ")));
}

TEST_F(Events, LogDeletion)
{
    processor.DriveEvent(host, nullptr, QStringLiteral("Host went offline"), HostOffline, true, QString());
    // DeleteHostLog returns false for a null host; for a host whose file exists it clears memory
    // and removes the file.
    EXPECT_FALSE(processor.DeleteHostLog(nullptr));
    EXPECT_TRUE(processor.DeleteHostLog(host));
    EXPECT_TRUE(host->EventLog.isEmpty());
    EXPECT_FALSE(QFile::exists(host->EventLogFile));
    // Without its file a log is left as it is.
    host->EventLog = {QStringLiteral("kept")};
    // With the file gone, deletion returns false and leaves the memory lines alone.
    EXPECT_FALSE(processor.DeleteHostLog(host));
    EXPECT_EQ(host->EventLog.size(), 1);

    EXPECT_TRUE(processor.DeleteGlobalLog());
    EXPECT_TRUE(model.GlobalLog.isEmpty());
    // A second deletion finds no file and returns false.
    EXPECT_FALSE(processor.DeleteGlobalLog());

    processor.DriveEvent(host, nullptr, QStringLiteral("Host went offline"), HostOffline, true, QString());
    const QString unknownHost = data.Path() + QStringLiteral("HostData/OLD_1/LOG.TXT");
    const QString report = data.Path() + QStringLiteral("HostData/OLD_1/report.xml");
    for (const QString &path : {unknownHost, report}) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // DeleteAllLogs also removes a log in a folder with no host record, even one named in upper
    // case, but leaves other files such as report.xml.
    processor.DeleteAllLogs();
    EXPECT_TRUE(host->EventLog.isEmpty());
    EXPECT_TRUE(model.GlobalLog.isEmpty());
    EXPECT_FALSE(QFile::exists(host->EventLogFile));
    EXPECT_FALSE(QFile::exists(unknownHost));
    EXPECT_FALSE(QFile::exists(processor.GlobalLogFile()));
    EXPECT_TRUE(QFile::exists(report));
}
