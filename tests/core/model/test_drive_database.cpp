// The drive database upload against a stand-in database program that records the
// arguments of every start and whether the summary file was there to read.
#include "core/model/drive_database.h"

#include "core/model/containers.h"
#include "core/model/host_data.h"
#include "core/model/host_keys.h"
#include "core/server/settings.h"
#include "foundation/log.h"
#include "support/recording_event_sink.h"
#include "support/stand_in_program.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kvl {
namespace {

// Converts a UTF-8 literal to a QString, so the non-ASCII texts in the cases below reach the code
// unchanged.
QString U(const char *utf8) { return QString::fromUtf8(utf8); }

// Writes one file per start into the calls folder: its arguments, NUL-separated, and
// beside it the summary file's text when the program could read it.
QByteArray RecordingProgram(const QString &callsFolder, const char *extra = "")
{
    // The script runs once per start. mktemp gives each start its own name in the calls folder,
    // and the NUL-separated arguments go to a .tmp file. The path after /SIFile= is taken from the
    // arguments and, if that file exists, its text is copied to a .summary file. The extra text
    // runs before the final rename, so a sleep there keeps the program running. The rename to
    // .args comes last, so Recorded never reads a half-written argument list.
    return QByteArray("#!/bin/sh\n"
                      "f=$(mktemp '") + callsFolder.toUtf8() + "/call.XXXXXX')\n"
           "printf '%s\\0' \"$@\" > \"$f.tmp\"\n"
           "for a; do case \"$a\" in /SIFile=*) s=\"${a#/SIFile=}\";; esac; done\n"
           "[ -f \"$s\" ] && cat \"$s\" > \"$f.summary\"\n"
           + QByteArray(extra) + "mv \"$f.tmp\" \"$f.args\"\n";
}

// Each test gets its own data folder and program folder, and settings with the upload switched on.
// It also gets a drive that passes every check (health 97, capacity 953869) and belongs to host
// ws-alpha, so a test only has to change the one thing it is about.
class DriveDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings.StoreInDatabase = true;
        // The script's mktemp needs the calls folder to exist before the first start.
        QDir().mkpath(Calls());
        host.HostName = U("ws-alpha");
        // The /Host= argument is read through this pointer, so the drive must point to the
        // fixture's host.
        drive.Host = &host;
        drive.Model = U("WDC WD10EZEX");
        drive.Serial = U("WD-1234");
        drive.Health = 97;
        drive.TotalSize = 953869;
    }
    QString Calls() const { return data.File(U("calls")); }
    QString SummaryFolder() const { return data.File(U("dbupload")); }
    // The default name is the one the lookup accepts. The ASSERT inside a void helper ends only
    // this helper, not the test.
    void InstallProgram(const QString &name = U("KorvanelDB.exe"), const char *extra = "")
    {
        ASSERT_TRUE(test::WriteStandInProgram(programs.filePath(name), RecordingProgram(Calls(), extra)));
    }
    // The database is built on first use, so a test can set up the program or the settings first.
    // After database.reset() the next call builds a fresh instance. The program folder is passed
    // with a trailing slash.
    TDriveDatabase &Database()
    {
        if (!database)
            database = std::make_unique<TDriveDatabase>(settings, programs.path() + U("/"), SummaryFolder());
        return *database;
    }
    // A summary file as the loader writes it.
    QString Summary(const QByteArray &text = "<Report/>")
    {
        // ++summaries gives every call a new name (VORURA-1.tmp, VORURA-2.tmp, ...), so no upload
        // reuses a file that another one deletes.
        const QString path = QDir(SummaryFolder()).filePath(U("VORURA-%1.tmp").arg(++summaries));
        QDir().mkpath(SummaryFolder());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
    void Upload(const QString &smart = U("NA"), const QString &summary = QString())
    {
        // An empty summary argument means a fresh default file is written, so each upload has its
        // own file to hand over and remove.
        Database().Upload(drive, smart, summary.isEmpty() ? Summary() : summary);
    }
    bool Settle(int ms = 20000)
    {
        const QDeadlineTimer deadline(ms);
        // Pumps the event loop in 20 ms slices until nothing runs and nothing waits, or until the
        // deadline passes. A program that never ends makes Settle return false instead of blocking
        // the test.
        while ((Database().Running() > 0 || Database().Queued() > 0) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return Database().Running() == 0 && Database().Queued() == 0;
    }
    QList<QStringList> Recorded() const
    {
        QList<QStringList> calls;
        QDir dir(Calls());
        // Only finished starts are counted: the .args name appears only after the script's last
        // step. The random mktemp suffix decides the name order, not the start order, so callers
        // compare only counts or a single call.
        for (const QString &name : dir.entryList({U("*.args")}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            QStringList arguments = QString::fromUtf8(file.readAll()).split(QChar(0));
            // Every argument is followed by a NUL, so split leaves one empty element at the end.
            arguments.removeLast(); // after the last NUL
            calls.append(arguments);
        }
        return calls;
    }
    // Counts every file in the summary folder, whatever its name.
    int SummaryFilesLeft() const { return int(QDir(SummaryFolder()).entryList(QDir::Files).size()); }

    test::TTempDataFolder data;
    QTemporaryDir programs;
    TServerSettings settings;
    THostData host;
    TDriveRecord drive;
    // Null until Database() is first called, and again after a test resets it.
    std::unique_ptr<TDriveDatabase> database;
    int summaries = 0;
};

// A double quote becomes a space, an apostrophe a comma, and a CR the text #13#. LF and
// backslashes pass unchanged, and an empty text stays empty.
TEST(DriveDatabaseEscape, QuotesApostrophesAndCarriageReturnsOnly)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"Model \"X\"", "Model  X "},
        {"O'Brien's disk", "O,Brien,s disk"},
        {"line 1\r\nline 2\rend\n", "line 1#13#\nline 2#13#end\n"},
        {"C:\\Reports\\", "C:\\Reports\\"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EscapeDatabaseArgument(U(c.in)), U(c.out)) << c.in;
}

// The script records argv as the program received it. A value split at a space or quote, or merged
// with its neighbour, would change the list's length or its entries, so an exact match shows each
// value arrived as one argument, in this order.
TEST_F(DriveDatabaseTest, ProgramGetsEveryValueAsOneArgumentInItsOrder)
{
    InstallProgram();
    host.HostName = U("ws-\"alpha\"");
    drive.Model = U("Model \"X\" 1TB");
    drive.Serial = U("O'Brien");
    drive.Firmware = U("FW\\"); // a trailing backslash would have eaten a closing quote
    drive.DiskFamily = U("Blue; rm -rf ~");
    drive.FormFactor = U("3.5\"");
    drive.Interface = U("SATA");
    drive.Temperature = 41;
    // A negative performance is passed through as the number, giving /Perf=-1.
    drive.Performance = -1;
    drive.PowerOnTime = U("1 year");
    drive.RemainingLifetime = U("> 1000 days");
    // The expected /Text argument ends at "second": nothing after the embedded NUL reaches the
    // program, and the CR before the LF becomes #13#.
    drive.DescriptionText = U("first\r\nsecond") + QChar(0) + U("hidden");
    const QString summary = Summary("<Report>summary</Report>");
    // The CR between the two SMART rows becomes #13# in the /Smart argument.
    Upload(U("1,Raw Read Error Rate,51,200,200,OK,0\r5,Reallocated,140,100,100,OK,0"), summary);
    ASSERT_TRUE(Settle());

    const QStringList expected = {
        U("*KVL*"),
        U("*ADD*"),
        U("/Host=ws- alpha "),
        U("/Model=Model  X  1TB"),
        U("/Serial=O,Brien"),
        U("/Firmware=FW\\"),
        U("/Family=Blue; rm -rf ~"),
        U("/FormFactor=3.5 "),
        U("/Capacity=953869"),
        U("/Interface=SATA"),
        U("/TempC=41"),
        U("/Health=97"),
        U("/Perf=-1"),
        U("/PowerOnTime=1 year"),
        U("/RemainingTime=> 1000 days"),
        U("/Text=first#13#\nsecond"),
        U("/Smart=1,Raw Read Error Rate,51,200,200,OK,0#13#5,Reallocated,140,100,100,OK,0"),
        U("/SIFile=") + summary,
    };
    const QList<QStringList> calls = Recorded();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first(), expected);

    // The program read its summary file; once it ended the file is gone.
    QFile read(QDir(Calls()).filePath(QDir(Calls()).entryList({U("*.summary")}).value(0)));
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_EQ(read.readAll(), QByteArray("<Report>summary</Report>"));
    // The summary file was there while the program ran (it was copied) and is deleted after the
    // program ended.
    EXPECT_FALSE(QFile::exists(summary));
}

// Each case breaks exactly one of the conditions for a start. Accepts must say no, Upload must
// start nothing, and the summary file written for the upload must already be gone when Settle
// returns.
TEST_F(DriveDatabaseTest, NoStartWithoutProgramSettingHealthOrCapacity)
{
    const struct {
        const char *what;
        bool program, store;
        int health;
        qint64 size;
    } cases[] = {
        {"program missing", false, true, 97, 1000},
        {"setting off", true, false, 97, 1000},
        {"health unknown", true, true, -1, 1000},
        {"no capacity (dummy drive)", true, true, 97, 0},
        {"capacity unknown", true, true, 97, -1},
    };
    for (const auto &c : cases) {
        // The file is removed on every pass, so a program installed in an earlier case does not
        // remain for the "program missing" case.
        QFile::remove(programs.filePath(U("KorvanelDB.exe")));
        if (c.program)
            InstallProgram();
        settings.StoreInDatabase = c.store;
        drive.Health = c.health;
        drive.TotalSize = c.size;
        EXPECT_FALSE(Database().Accepts(drive)) << c.what;
        Upload();
        EXPECT_TRUE(Settle()) << c.what;
        EXPECT_EQ(Recorded().size(), 0) << c.what;
        EXPECT_EQ(SummaryFilesLeft(), 0) << c.what << ": a summary file nobody reads is removed at once";
    }
    // No .txt file may appear in the data folder for any of these refusals.
    EXPECT_TRUE(QDir(data.Path()).entryList({U("*.txt")}, QDir::Files).isEmpty()) << "and nothing is reported";
}

TEST_F(DriveDatabaseTest, ProgramFoundWhateverItsCaseWithOrWithoutExe)
{
    for (const char *name : {"korvaneldb.EXE", "KORVANELDB", "KorvanelDB"}) {
        // The folder is emptied on each pass, so exactly one candidate name is present when the
        // lookup runs.
        QDir(programs.path()).removeRecursively();
        QDir().mkpath(programs.path());
        InstallProgram(U(name));
        EXPECT_EQ(FindDatabaseTool(programs.path()), programs.filePath(U(name))) << name;
        EXPECT_TRUE(Database().Accepts(drive)) << name;
    }
    // The loop left KorvanelDB in the folder, so two candidates now exist, and the lookup must
    // return the one with .exe.
    InstallProgram(U("KorvanelDB.exe"));
    EXPECT_EQ(FindDatabaseTool(programs.path()), programs.filePath(U("KorvanelDB.exe")));
    Upload();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Recorded().size(), 1);

    QDir(programs.path()).removeRecursively();
    // After the folder is cleared, only a directory carries the program's name, and it must not
    // count.
    QDir().mkpath(programs.filePath(U("KorvanelDB.exe")));
    EXPECT_FALSE(IsDatabaseToolPresent(programs.path())) << "a folder of that name is no program";
    // These files pile up beside the directory. A name with a suffix, or with an extra letter, is
    // not the program.
    for (const char *name : {"KorvanelDB.exe.bak", "KorvanelDBX"}) {
        InstallProgram(U(name));
        EXPECT_FALSE(IsDatabaseToolPresent(programs.path())) << name;
    }
}

// The 0.3 s sleep keeps the first starts running while the loop posts the rest. With QueueLimit 3
// and eight uploads, MaxRunning run, three wait, and the rest are dropped. The 7 summary files
// left imply that one upload was dropped (S7, the last), so 4 + 3 + 1 = 8.
TEST_F(DriveDatabaseTest, FourRunAtOnceTheRestWaitAndAFullQueueDrops)
{
    InstallProgram(U("KorvanelDB.exe"), "sleep 0.3\n");
    Database().QueueLimit = 3;
    for (int i = 0; i < 8; ++i) {
        drive.Serial = U("S%1").arg(i);
        Upload();
    }
    EXPECT_EQ(Database().Running(), TDriveDatabase::MaxRunning);
    EXPECT_EQ(Database().Queued(), 3);
    EXPECT_EQ(SummaryFilesLeft(), 7) << "the dropped upload's summary file is removed";
    ASSERT_TRUE(Settle());
    // The peak never went above MaxRunning while the queue drained into the free slots.
    EXPECT_EQ(Database().PeakRunning(), TDriveDatabase::MaxRunning);
    EXPECT_EQ(Recorded().size(), 7);
    EXPECT_EQ(SummaryFilesLeft(), 0);
    bool logged = false;
    QFile log(data.File(QString::fromLatin1(kDefaultLogFile)));
    if (log.open(QIODevice::ReadOnly))
        logged = log.readAll().contains("Drive database upload dropped, 3 waiting: /Host=ws-alpha /Model=WDC WD10EZEX /Serial=S7");
    EXPECT_TRUE(logged);
}

// The program would sleep 30 s, but ProgramTimeout is 200 ms. Settle can reach zero within 10 s
// only if the program is ended early, and its summary file must then be deleted too.
TEST_F(DriveDatabaseTest, AProgramThatHangsIsEndedAndItsSummaryRemoved)
{
    InstallProgram(U("KorvanelDB.exe"), "sleep 30\n");
    Database().ProgramTimeout = 200;
    const QString summary = Summary();
    Upload(U("NA"), summary);
    EXPECT_EQ(Database().Running(), 1);
    ASSERT_TRUE(Settle(10000));
    EXPECT_FALSE(QFile::exists(summary));
}

TEST_F(DriveDatabaseTest, ClosingRemovesWaitingSummariesAndStartUpRemovesStaleOnes)
{
    InstallProgram(U("KorvanelDB.exe"), "sleep 0.2\n");
    // Six uploads with a 0.2 s program: some run and some may wait when the database is destroyed.
    for (int i = 0; i < 6; ++i)
        Upload();
    // Destroying the database must leave no summary file behind, neither for the running uploads
    // nor for the waiting ones.
    database.reset();
    EXPECT_EQ(SummaryFilesLeft(), 0);

    const QString stale = Summary();
    const QString other = QDir(SummaryFolder()).filePath(U("keep.txt"));
    // Opening the file for writing creates it empty; it only has to exist.
    QFile(other).open(QIODevice::WriteOnly);
    // Database() builds a new instance here because of the reset above. The clean-up removes the
    // file written in the summary format and keeps keep.txt.
    Database().RemoveStaleSummaryFiles();
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(other));
}

TEST_F(DriveDatabaseTest, LoaderWritesSummaryFilesOnlyForAProgramThatIsThere)
{
    TDataModel model;
    test::TRecordingEventSink events;
    TReportLoader loader(model, settings, events);
    loader.SetDriveUpload(&Database());
    // The report is copied under the folder name the host data code builds for this host, so the
    // loader finds it where it would find a real one.
    const QString folder = MakeHostFolderName(U("ws-alpha"), U("61230")).Value();
    const QString report = GetHostDataRoot() + U("/") + folder + U("/data_2024_03_11.xml");
    QDir().mkpath(QFileInfo(report).path());
    ASSERT_TRUE(QFile::copy(U(KVL_FIXTURES_DIR "/reports/three_disks.xml"), report));

    // The first load has no program installed, so the loader must not write any summary file.
    ASSERT_TRUE(loader.LoadAndInitHostData(report, folder.toUpper(), 0));
    EXPECT_EQ(SummaryFilesLeft(), 0) << "no program: no summary file";

    InstallProgram();
    ASSERT_TRUE(loader.LoadAndInitHostData(report, folder.toUpper(), 0));
    ASSERT_TRUE(Settle());
    // three_disks.xml gives three uploads. Each program found its summary (three .summary copies),
    // and all of them were deleted afterwards.
    EXPECT_EQ(Recorded().size(), 3);
    EXPECT_EQ(QDir(Calls()).entryList({U("*.summary")}).size(), 3);
    EXPECT_EQ(SummaryFilesLeft(), 0);
}

} // namespace
} // namespace kvl
