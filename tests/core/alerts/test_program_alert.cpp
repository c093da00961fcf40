// The alert program as users write it: a script run by its argument list, reading the
// event from its environment. Real processes; the time-out ends the script's children too.
#include "core/alerts/net_log.h"
#include "core/alerts/program_alert.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <csignal>

using namespace kvl;
using namespace kvl::test;

namespace {

// A missing or unreadable file gives an empty string, so callers can compare or count lines
// without first checking that the script wrote anything.
QString ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The values carry shell syntax, a line break in the serial and an escape character in the text,
// so the tests can show that each reaches the script only as inert text; code 7 is expected to
// come out as RedHealth with severity critical.
TAlertEvent SampleEvent()
{
    TAlertEvent event;
    event.Code = 7;
    event.Id = QStringLiteral("0d7e4c1a-0000-4000-8000-000000000001");
    // The fixed offset of minus five hours is what shows up as "-05:00" in KORVANEL_TIME.
    event.Time = QDateTime(QDate(2026, 1, 15), QTime(10, 0, 0), QTimeZone(-5 * 3600));
    event.HostKey = QStringLiteral("PC-01_61280");
    event.Computer = QStringLiteral("PC-01");
    event.Drive = 2;
    event.Model = QStringLiteral("ST4000 $(touch pwned) `id`");
    // Without the line break turned into a blank, this serial would add a second KORVANEL_EVENT
    // line to any line-based reading of the environment.
    event.Serial = QStringLiteral("Z1\nKORVANEL_EVENT=HostOnline");
    event.Health = 42;
    event.HasTemperature = true;
    event.Temperature = 104;
    event.TemperatureUnit = QStringLiteral("°F");
    event.HealthCritical = 50;
    event.Text = QStringLiteral("Health critical; rm -rf / \x1b[31m");
    return event;
}

class AlertProgramTest : public ::testing::Test {
protected:
    // A script in the folder; the program runs it by its path, never through a shell.
    QString Script(const QString &name, const QByteArray &body)
    {
        const QString path = folder.File(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The shebang line is added here, so callers pass only shell lines; owner-only execute
        // rights let the program start the file by its path.
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // section() splits at the first '=' only, so a value that holds '=' stays whole:
    // "KORVANEL_SERIAL=Z1 KORVANEL_EVENT=HostOnline" gives the key KORVANEL_SERIAL and the value
    // "Z1 KORVANEL_EVENT=HostOnline".
    QMap<QString, QString> Variables(const QString &path) const
    {
        QMap<QString, QString> variables;
        for (const QString &line : ReadText(path).split('\n', Qt::SkipEmptyParts))
            variables.insert(line.section('=', 0, 0), line.section('=', 1));
        return variables;
    }

    TTempDataFolder folder;
    TAlertProgramSettings settings;
};

// The event reaches the script in its environment, each value one line with nothing a
// shell would act on; the arguments arrive as written, quotes and blanks kept.
TEST_F(AlertProgramTest, TheScriptReadsTheEventFromItsEnvironment)
{
    // The script writes its sorted KORVANEL_ variables, then each argument on its own line, into
    // the folder given as its first argument.
    const QString script = Script("record.sh", "env | grep '^KORVANEL_' | sort > \"$1/env.txt\"\n"
                                               "printf '%s\\n' \"$@\" > \"$1/args.txt\"\n");
    // $HOME must arrive as written, because no shell expands the command line, and the quoted "two
    // words" must stay a single argument.
    settings.Command = QStringLiteral("\"%1\" \"%2\" \"two words\" $HOME").arg(script, folder.Path().chopped(1));
    // The expected map has no KORVANEL_STALE, so the run may not hand a KORVANEL_ variable of this
    // process on to the script.
    qputenv("KORVANEL_STALE", "from the server's own environment");
    const TProgramRun run = RunAlertProgramAndWait(settings, SampleEvent());
    // Unset at once so the variable cannot reach later tests.
    qunsetenv("KORVANEL_STALE");
    ASSERT_TRUE(run.Started) << run.Summary().toStdString();
    EXPECT_EQ(run.ExitCode, 0);

    const QMap<QString, QString> expected{
        {"KORVANEL_EVENT", "RedHealth"},
        {"KORVANEL_SEVERITY", "critical"},
        {"KORVANEL_ID", "0d7e4c1a-0000-4000-8000-000000000001"},
        {"KORVANEL_TIME", "2026-01-15T10:00:00-05:00"},
        {"KORVANEL_HOST", "PC-01_61280"},
        {"KORVANEL_COMPUTER", "PC-01"},
        {"KORVANEL_DRIVE", "2"},
        {"KORVANEL_MODEL", "ST4000 $(touch pwned) `id`"},
        {"KORVANEL_SERIAL", "Z1 KORVANEL_EVENT=HostOnline"},
        {"KORVANEL_HEALTH", "42"},
        {"KORVANEL_TEMPERATURE", "104"},
        {"KORVANEL_TEMPERATURE_UNIT", QStringLiteral("°F")},
        {"KORVANEL_HEALTH_WARNING", ""},
        {"KORVANEL_HEALTH_CRITICAL", "50"},
        {"KORVANEL_TEMPERATURE_WARNING", ""},
        {"KORVANEL_TEMPERATURE_CRITICAL", ""},
        {"KORVANEL_TEXT", "Health critical; rm -rf /  [31m"},
        {"KORVANEL_TEST", "0"},
    };
    // Equality rather than containment, so any extra KORVANEL_ variable also fails the test.
    EXPECT_EQ(Variables(folder.File("env.txt")), expected);
    EXPECT_EQ(ReadText(folder.File("args.txt")), folder.Path().chopped(1) + "\ntwo words\n$HOME\n");
    // No "pwned" file in the working directory shows that the $(touch pwned) in the model was
    // never run.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("pwned")));
}

TEST(SafeEnvValueTest, ControlCharactersBecomeBlanksAndLongValuesAreCut)
{
    // The literal is split after \x7f because "\x7fe" would be read as a single hex escape; each
    // of the four control characters becomes one blank.
    EXPECT_EQ(SafeEnvValue(QStringLiteral("a\nb\rc\td\x7f" "e")), "a b c d e");
    EXPECT_EQ(SafeEnvValue(QString(5000, 'x')).size(), MaxEnvValueChars);
    EXPECT_EQ(SafeEnvValue(QStringLiteral("Müller °C")), QStringLiteral("Müller °C"));
}

// A script that outlives its time-out is ended with everything it started; the log says so.
TEST_F(AlertProgramTest, TheTimeOutEndsTheWholeProcessGroup)
{
    // The sleep runs in the background and its pid is saved, so the child outlives the script's
    // own end unless the whole group is ended.
    const QString script = Script("hang.sh", "sleep 300 &\necho $! > \"$1/child.pid\"\necho waiting\nwait\n");
    settings.Command = QStringLiteral("%1 %2").arg(script, folder.Path().chopped(1));
    settings.TimeoutSeconds = 1;
    TAlertProgram program(settings);
    QList<TProgramRun> runs;
    // The program is the lambda's context object, so the connection goes away together with the
    // program.
    QObject::connect(&program, &TAlertProgram::RunFinished, &program,
                     [&](const TAlertEvent &, const TProgramRun &run) { runs.append(run); });
    program.Enqueue(SampleEvent());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runs.isEmpty(); }, 30000));
    EXPECT_TRUE(runs[0].TimedOut);
    EXPECT_EQ(runs[0].Output, QStringList{"waiting"});
    const pid_t child = pid_t(ReadText(folder.File("child.pid")).trimmed().toInt());
    ASSERT_GT(child, 0);
    // kill with signal 0 sends nothing and only tests whether the process exists; a non-zero
    // result means the child has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(child, 0) != 0; }, 10000));
    EXPECT_TRUE(ReadText(folder.File(NetLogFileName)).contains("for RedHealth of PC-01: ended after its time-out: waiting"))
        << ReadText(folder.File(NetLogFileName)).toStdString();
}

// Exit code and first lines of output reach NetLog.txt; a program that cannot start says why.
TEST_F(AlertProgramTest, ExitCodeAndFirstLinesGoToTheNetLog)
{
    // The program is built before settings.Command is set, and the log still names each later
    // command, so each Enqueue uses settings as they stand at that moment.
    TAlertProgram program(settings);
    int done = 0;
    QObject::connect(&program, &TAlertProgram::RunFinished, &program, [&] { ++done; });
    settings.Command = Script("fail.sh", "echo first\necho second >&2\nfor i in 3 4 5 6 7; do echo line $i; done\nexit 3\n");
    program.Enqueue(SampleEvent());
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 1; }, 30000));
    settings.Command = folder.File("missing-program");
    program.Enqueue(SampleEvent());
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 2; }, 30000));
    // A kind the program does not take starts nothing.
    settings.Events = 1 << 5;
    program.Enqueue(SampleEvent());
    // Checked at once with no wait, so the check shows that nothing was queued, not that a run
    // ended quickly.
    EXPECT_EQ(program.Running() + program.Waiting(), 0);

    const QString log = ReadText(folder.File(NetLogFileName));
    // The log may end its lines with either CRLF or LF, so both forms are accepted.
    EXPECT_TRUE(log.contains("for RedHealth of PC-01: exit code 3: first | second | line 3 | line 4 | line 5\r\n")
                || log.contains("for RedHealth of PC-01: exit code 3: first | second | line 3 | line 4 | line 5\n"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("missing-program for RedHealth of PC-01: not started")) << log.toStdString();
}

// A fleet-wide event does not start a script per host at once: a few run, the others wait
// their turn, and every one runs in the end.
TEST_F(AlertProgramTest, AtMostAFewRunAtOnce)
{
    // Each run appends its computer name, then loops until a "go" file appears, so every started
    // run stays alive until the test releases it.
    const QString script = Script("wait.sh", "echo $KORVANEL_COMPUTER >> \"$1/started.txt\"\n"
                                             "while [ ! -e \"$1/go\" ]; do sleep 0.05; done\n");
    settings.Command = QStringLiteral("%1 %2").arg(script, folder.Path().chopped(1));
    TAlertProgram program(settings);
    int done = 0;
    QObject::connect(&program, &TAlertProgram::RunFinished, &program, [&] { ++done; });
    for (int i = 0; i < 5; ++i) {
        TAlertEvent event = SampleEvent();
        event.Computer = QStringLiteral("PC-%1").arg(i);
        program.Enqueue(event);
    }
    // Counted right after the loop: with five events, MaxRunning start at once and the other 5 -
    // MaxRunning wait.
    EXPECT_EQ(program.Running(), TAlertProgram::MaxRunning);
    EXPECT_EQ(program.Waiting(), 5 - TAlertProgram::MaxRunning);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ReadText(folder.File("started.txt")).count('\n') == TAlertProgram::MaxRunning; }, 30000));
    QFile go(folder.File("go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    // Creating "go" lets the first runs end, and the ones that waited must then start in turn
    // until all five finish.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 5; }, 30000));
    EXPECT_EQ(ReadText(folder.File("started.txt")).split('\n', Qt::SkipEmptyParts).size(), 5);
}

} // namespace
