// The action page's state without widgets: projects shown, changed, stored and written,
// New, Delete, Save, Reset and the end of a settings run, on real actions files.
#include "hostconfig/model/project_editor.h"
#include "agent_file_checks.h"
#include "foundation/fields.h"
#include "foundation/ini_file.h"
#include "foundation/scramble.h"
#include "support/file_bytes.h"
#include "support/temp_data_folder.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

const TManualClock kClock;  // 2026-01-15

// Disks 0 and 2, which a new self-test project lists as DISKS=0,2.
TConfigHost TwoDiskHost()
{
    TConfigHost host;
    host.WindowsVersion = Q("6.1");
    host.Drives = {{0, Q("DiskA"), Q("S0"), Q("F"), 30, 1000}, {2, Q("DiskB"), Q("S2"), Q("F"), 30, 2000}};
    return host;
}

// Each instance owns its own temporary folder and actions file. Data comes before Path, whose
// initialiser calls Data.File, and File comes before Editor, which is built on it. The constructor
// writes the text, loads it, fills the disk rows from TwoDiskHost and shows project 0.
struct TEditorOnDisk {
    TTempDataFolder Data;
    QString Path;
    TActionsFile File{kClock};
    TProjectEditor Editor{File, kClock, Q("d")};
    explicit TEditorOnDisk(const QByteArray &text) : Path(Data.File(Q("KVLActions.ini")))
    {
        WriteBytes(Path, text);
        EXPECT_TRUE(File.LoadKVLActions(Path).IsOk());
        Editor.RefillDisks(TwoDiskHost());
        Editor.UpdateActionConfig(0);
    }
    // Save with no questions answered.
    Status Save()
    {
        return Editor.Save([](const TChainBreak &) { return false; }, [](TToolKind, QString &) { return false; });
    }
    QString SavedValue(const char *section, const char *key)
    {
        // Reads back through a fresh ini reader with the default code page, so a test sees the
        // file on disk rather than the editor's lists.
        IniFile ini = AgentIniFile(Path, DefaultScrambleCodePage);
        ini.LoadChecked();
        return ini.ReadString(Q(section), Q(key));
    }
};

// A project line is name=type,comment,fields, and both projects here are type 0.
const QByteArray kTwoProjects = "[Projects]\r\nP1=Alpha=0,,CMD=a.exe,0,ALERTONERROR=0\r\nP2=Beta=0,,CMD=b.exe,1,ALERTONERROR=1\r\n";

} // namespace

TEST(ProjectEditor, NewProjectNameRules)
{
    TEditorOnDisk e(kTwoProjects);
    // Each =, " and , becomes a hyphen, and spaces are trimmed. Blank names, and names that match
    // an existing one ignoring case, are refused. A new project is stored as type 0 with empty
    // fields.
    struct TCase {
        const char *typed;
        const char *added;   // nullptr: refused
    } cases[] = {
        {"a=b\"c,d", "a-b-c-d"}, {"  Gamma  ", "Gamma"}, {"   ", nullptr}, {"", nullptr}, {"bETA", nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.typed);
        const int before = int(e.File.ProjectList.size());
        // Cleared for each case, so a refusal is seen to leave it false.
        e.Editor.ProjectsModified = false;
        const Result<int> added = e.Editor.NewProject(Q(c.typed));
        if (!c.added) {
            EXPECT_FALSE(added.IsOk());
            EXPECT_EQ(e.File.ProjectList.size(), before);
            EXPECT_FALSE(e.Editor.ProjectsModified);
            continue;
        }
        ASSERT_TRUE(added.IsOk());
        EXPECT_EQ(e.File.ProjectList.value(added.Value()), Q(c.added) + Q("=0,,,0"));
        EXPECT_TRUE(e.Editor.ProjectsModified);
    }
}

// A new project of each type the selector offers, one value changed on its page, saved.
TEST(ProjectEditor, EveryTypeShownChangedStoredAndWritten)
{
    // An FTP project stores even an empty password scrambled.
    const QString emptyPass = ScrambleText(QString(), DefaultScrambleCodePage);
    struct TCase {
        int type;
        const char *key;     // a pair of the type's page; nullptr: the type's own control
        const char *value;
        // A field holding a comma is written in double quotes, as the command of case 0 and the
        // DISKS list show.
        QString line;
    } cases[] = {
        {0, nullptr, "run.exe a,b", Q("N=0,,CMD=\"run.exe a,b\",0,ALERTONERROR=0")},
        {1, nullptr, "", Q("N=1,,")},
        {2, "SOURCE", "C:\\Out", Q("N=2,,SOURCE=C:\\Out,DRIVE=D:,SPEED=16,MEDIA=DVD,BURNPROOF=1,PARAM=,SILENT=0,VERIFY=0,ALERTONERROR=0")},
        {3, "VOLSIZE", "1024", Q("N=3,,SOURCE=,TARGET=,MULTI=0,VOLSIZE=1024,PARAM=,SILENT=0,ALERTONERROR=0")},
        {4, "MULTI", "1", Q("N=4,,SOURCE=,TARGET=,MULTI=1,VOLSIZE=,PARAM=,SILENT=0,ALERTONERROR=0")},
        {5, nullptr, "", Q("N=5,,TARGET=,REG0=HKEY_USERS*S-1")},
        {6, "MAC", "00-11", Q("N=6,,MAC=00-11,HOST=,WAIT=1,TIMEOUT=120")},
        {7, "ACTION", "2", Q("N=7,,TARGET=,ACTION=2")},
        {8, "ADDRESS", "a@b.test", Q("N=8,,FOLDERS=0,SRCFILES=,SRCFOLDERS=,ADDRESS=a@b.test,COLLECT=0,MAILSIZE=0,MULTI=0")},
        {9, "FTPSERVER", "ftp.test",
         Q("N=9,,FOLDERS=0,SRCFILES=,SRCFOLDERS=,FTPSERVER=ftp.test,FTPPORT=21,FTPUSER=,FTPPASS=") + emptyPass
             + Q(",FTPREMOTEDIR=,PASSIVE=0")},
        {10, nullptr, "", Q("N=10,,\"DISKS=0,2\",TESTALL=0,TESTTYPE=1,REPORT=1,HIDE=0")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.type);
        TEditorOnDisk e(kTwoProjects);
        // New projects are appended, so this third one is written as P3.
        const int index = e.Editor.NewProject(Q("N")).Value();
        e.Editor.UpdateActionConfig(index);
        // Cleared after showing, so only SetType counts: setting type 0 on a new project, which is
        // already type 0, is no change.
        e.Editor.ProjectsModified = false;
        e.Editor.SetType(c.type);
        EXPECT_EQ(e.Editor.ProjectsModified, c.type != ProjectRunProgram);
        const int page = ProjectPageOfType(c.type);
        if (c.key)
            e.Editor.SetPageValue(page, Q(c.key), Q(c.value));
        else if (c.type == ProjectRunProgram)
            e.Editor.SetCommand(Q(c.value));
        else if (c.type == ProjectRegistryExport)
            e.Editor.AddRegistryItem({Q("HKEY_USERS"), Q("S-1")});
        else if (c.type == ProjectDiskSelfTest)
            for (int row = 0; row < 2; ++row)
                e.Editor.SetDiskChecked(row, true);
        ASSERT_TRUE(e.Save().IsOk());
        EXPECT_FALSE(e.Editor.ProjectsModified);
        EXPECT_EQ(e.SavedValue("Projects", "P3"), c.line);
        // Shown again, the project gives the same line back.
        e.Editor.UpdateActionConfig(0);
        e.Editor.ShowProject(index);
        EXPECT_EQ(e.Editor.Type(), c.type);
        e.Editor.StoreCurrentProject();
        EXPECT_EQ(e.File.ProjectList[index], c.line);
    }
}

TEST(ProjectEditor, TypeChangeWritesTheNewTypesFieldsOnly)
{
    TEditorOnDisk e("[Projects]\r\nP1=Wake=6,,MAC=00-11,HOST=pc,WAIT=0,TIMEOUT=90\r\n");
    e.Editor.SetType(ProjectPowerOff);
    e.Editor.SetPageValue(ProjectPageOfType(ProjectPowerOff), Q("TARGET"), Q("PC2"));
    ASSERT_TRUE(e.Save().IsOk());
    // The MAC, HOST, WAIT and TIMEOUT fields go; the power-off fields are written, with ACTION at
    // 0.
    EXPECT_EQ(e.SavedValue("Projects", "P1"), Q("Wake=7,,TARGET=PC2,ACTION=0"));
}

TEST(ProjectEditor, ProjectOfATypeNotOfferedKeepsThePreviousOnThePages)
{
    TEditorOnDisk e("[Projects]\r\nP1=A=0,x,CMD=a.exe,0,ALERTONERROR=0\r\nP2=Peer=11,,FOLDERS=1\r\n");
    // Type 11 is not offered, so ShowProject refuses and the pages keep project 0. The edit and
    // the save go to P1, and P2 is written back unchanged.
    EXPECT_FALSE(e.Editor.ShowProject(1));
    EXPECT_EQ(e.Editor.ShownIndex(), 0);
    EXPECT_EQ(e.Editor.Values().Command, Q("a.exe"));
    // The editor is not left loading, so the next edit counts as a change.
    EXPECT_FALSE(e.Editor.ProjectLoading);
    e.Editor.SetCommand(Q("b.exe"));
    EXPECT_TRUE(e.Editor.ProjectsModified);
    ASSERT_TRUE(e.Save().IsOk());
    EXPECT_EQ(e.SavedValue("Projects", "P1"), Q("A=0,x,CMD=b.exe,0,ALERTONERROR=0"));
    EXPECT_EQ(e.SavedValue("Projects", "P2"), Q("Peer=11,,FOLDERS=1"));
}

TEST(ProjectEditor, OptionsFieldKeptOnlyWhenItStartsNearTheFront)
{
    TEditorOnDisk e("[Projects]\r\nP1=Near=8,,FOLDERS=0,\"OPTIONS=ZIP=1,A=2\"\r\nP2=Far=8,,FOLDERS=0,XXXXXXXXXOPTIONS=1\r\n");
    // Type-8 projects are edited on page 7.
    e.Editor.SetPageValue(7, Q("ADDRESS"), Q("a@b.test"));
    e.Editor.ShowProject(1);
    e.Editor.SetPageValue(7, Q("ADDRESS"), Q("c@d.test"));
    ASSERT_TRUE(e.Save().IsOk());
    // P1's OPTIONS field follows FOLDERS directly and survives at the end of the line. In P2 the
    // text OPTIONS= starts nine characters into its field, and that field is dropped.
    EXPECT_TRUE(e.SavedValue("Projects", "P1").endsWith(Q("MULTI=0,\"OPTIONS=ZIP=1,A=2\"")));
    EXPECT_TRUE(e.SavedValue("Projects", "P2").endsWith(Q("MULTI=0")));
}

TEST(ProjectEditor, FtpPasswordStoredScrambledShownInClearAndABrokenOneKept)
{
    TEditorOnDisk e("[Projects]\r\nP1=Ftp=9,,FTPSERVER=s,FTPPASS=0000BROKEN\r\n");
    // The page shows the stored password as UnscrambleText returns it. While the password itself
    // is not edited, the stored text is written back as it was.
    EXPECT_EQ(e.Editor.PageValue(8, Q("FTPPASS")), UnscrambleText(Q("0000BROKEN"), DefaultScrambleCodePage));
    e.Editor.SetPageValue(8, Q("FTPSERVER"), Q("t"));
    ASSERT_TRUE(e.Save().IsOk());
    EXPECT_TRUE(e.SavedValue("Projects", "P1").contains(Q("FTPPASS=0000BROKEN")));

    e.Editor.SetPageValue(8, Q("FTPPASS"), Q("s3cret"));
    ASSERT_TRUE(e.Save().IsOk());
    // A newly typed password is scrambled on save, and an editor loaded from the same bytes shows
    // it in clear again.
    EXPECT_FALSE(e.SavedValue("Projects", "P1").contains(Q("s3cret")));
    TEditorOnDisk again(ReadBytes(e.Path));
    EXPECT_EQ(again.Editor.PageValue(8, Q("FTPPASS")), Q("s3cret"));
}

TEST(ProjectEditor, DeleteCountsReferencesAsksOnceAndRenumbers)
{
    TEditorOnDisk e("[Projects]\r\nP1=Alpha=0,,,0\r\nP2=Beta=0,,,0\r\n"
                    "[Schedule]\r\nD1=\"alpha ,0,10:00,0,0,1\",\"Beta,0,11:00,0,0,1\",\"Beta,102,00:00,0,0,1\"\r\n"
                    "D3=\"Alpha,0,10:00,0,0,1\"\r\n[Panic]\r\nT4=\"Alpha,0,00:00,0,0,1\"\r\n");
    // References match by name ignoring case and spaces. The first entry of D1, which reads alpha
    // with a trailing space, the entry in D3 and the panic entry in T4 make 3.
    EXPECT_EQ(e.Editor.CountReferences(0), 3);
    QList<int> asked;
    // Declining keeps both lists and asks just once, passing the count.
    EXPECT_FALSE(e.Editor.DeleteProject(0, [&](int count) { asked << count; return false; }));
    EXPECT_EQ(asked, QList<int>{3});
    EXPECT_EQ(e.File.ProjectList.size(), 2);
    EXPECT_EQ(e.File.ScheduleLists[0].size(), 3);

    EXPECT_TRUE(e.Editor.DeleteProject(0, [&](int count) { asked << count; return true; }));
    EXPECT_EQ(e.File.ProjectList, QStringList{Q("Beta=0,,,0")});
    EXPECT_TRUE(e.Editor.ProjectsModified);
    // The chained entry follows its target, now the first entry of Monday.
    EXPECT_EQ(e.File.ScheduleLists[0], (QStringList{Q("Beta,0,11:00,0,0,1"), Q("Beta,101,00:00,0,0,1")}));
    // D3 and T4 held only Alpha, so those lists are emptied.
    EXPECT_TRUE(e.File.ScheduleLists[2].isEmpty());
    EXPECT_TRUE(e.File.PanicLists[4].isEmpty());
    EXPECT_EQ(e.Editor.ShownIndex(), 0);

    // Without references there is no question.
    asked.clear();
    EXPECT_TRUE(e.Editor.NewProject(Q("Gamma")).IsOk());
    // Gamma was appended at index 1 and has no references.
    EXPECT_TRUE(e.Editor.DeleteProject(1, [&](int count) { asked << count; return true; }));
    EXPECT_TRUE(asked.isEmpty());
}

TEST(ProjectEditor, SaveWarnsAboutBrokenChainsAndAsksForMissingTools)
{
    TEditorOnDisk e("[Projects]\r\nP1=A=0,,,0\r\nP2=R1=3,,\r\nP3=R2=3,,\r\nP4=Z=4,,\r\n"
                    "[Schedule]\r\nD2=\"A,0,10:00,0,0,0\",\"A,101,00:00,0,0,1\"\r\n[CommandLine]\r\n7Z=C:\\7z.exe\r\n");
    QList<TChainBreak> chains;
    QList<TToolKind> tools;
    // D2 gives one chain warning, for list 2 and project A, not a panic list, and confirming it
    // lets the save go on. Both type-3 projects ask for the RAR tool, for which the file has no
    // path. The first answer declines and the second gives a path, which is written to the
    // CommandLine section.
    const Status saved = e.Editor.Save(
        [&](const TChainBreak &chain) {
            chains << chain;
            return true;
        },
        [&](TToolKind kind, QString &path) {
            tools << kind;
            if (tools.size() == 1)
                return false;  // the first question is declined: the next RAR project asks again
            path = Q("C:\\rar.exe");
            return true;
        });
    ASSERT_TRUE(saved.IsOk());
    ASSERT_EQ(chains.size(), 1);
    EXPECT_FALSE(chains[0].Panic);
    EXPECT_EQ(chains[0].List, 2);
    EXPECT_EQ(chains[0].Project, Q("A"));
    EXPECT_EQ(e.Editor.SaveMark, 1);
    EXPECT_EQ(tools, (QList<TToolKind>{TToolKind::Rar, TToolKind::Rar}));
    EXPECT_EQ(e.SavedValue("CommandLine", "RAR"), Q("C:\\rar.exe"));
}

TEST(ProjectEditor, ResetRestoresTheHostsFileAsLastSaved)
{
    TEditorOnDisk e(kTwoProjects);
    e.Editor.SetCommand(Q("saved.exe"));
    ASSERT_TRUE(e.Save().IsOk());
    // Another copy must not be what Reset reads.
    const QString temp = e.Data.File(Q(ActionsTempFileName));
    WriteBytes(temp, "[Projects]\r\nP1=Other=0,,,0\r\n");
    ASSERT_TRUE(e.File.LoadKVLActions(temp).IsOk());
    e.Editor.SetCommand(Q("unsaved.exe"));
    ASSERT_TRUE(e.Editor.NewProject(Q("Extra")).IsOk());
    // Reset drops the unsaved command and the Extra project, and shows the command saved before.
    ASSERT_TRUE(e.Editor.Reset(1, 0).IsOk());
    EXPECT_FALSE(e.Editor.ProjectsModified);
    EXPECT_EQ(e.Editor.ProjectNames(), (QStringList{Q("Alpha"), Q("Beta")}));
    EXPECT_EQ(e.Editor.Values().Command, Q("saved.exe"));
}

TEST(ProjectEditor, SettingsRunTakesTheListsOnlyFromAFileThatLoadsAfterExitZero)
{
    struct TCase {
        const char *name;
        int exitCode;
        bool programWritesFile;
        bool taken;
    } cases[] = {
        {"edited, exit 0", 0, true, true},
        {"edited, exit 3", 3, true, false},
        {"exit 0 without the file", 0, false, false},
        {"not started", -1, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        TEditorOnDisk e("[Projects]\r\nP1=Copy=1,,\"\"\"COPY=C:\\A,D:\\B\"\"\"\r\n"
                        "[Schedule]\r\nD1=\"Copy,0,10:00,0,0,1\"\r\n");
        // D1's entry moves from 10:00 to 11:30 in the schedule grid before the file is written.
        e.Editor.Schedule().ShowList(1, false);
        e.Editor.Schedule().SetTime(0, Q("11:30"));
        e.Editor.SetComment(Q("edited"));
        const QString temp = e.Data.File(Q(ActionsTempFileName));
        ASSERT_TRUE(e.Editor.WriteSettingsFile(temp).IsOk());
        // The program sees the grid's and the page's edits.
        const QByteArray written = ReadBytes(temp);
        EXPECT_TRUE(written.contains("Copy,0,11:30,0,0,1"));
        EXPECT_TRUE(written.contains("Copy=1,edited,"));
        // A program that writes the file changes the copy target from D:\B to E:\New.
        if (c.programWritesFile)
            WriteBytes(temp, QByteArray(written).replace("D:\\B", "E:\\New"));
        else
            QFile::remove(temp);
        e.Editor.ProjectsModified = false;
        // Exit code -1 stands for a program that never started. Whatever the outcome, the temp
        // file is removed, the actions file name stays the host's path and the project count stays
        // 1. Only a taken file marks the projects modified and changes the target.
        EXPECT_EQ(e.Editor.AfterProjectConfig(c.exitCode, temp, 0), c.taken);
        EXPECT_FALSE(QFile::exists(temp));
        EXPECT_EQ(e.Editor.ProjectsModified, c.taken);
        EXPECT_EQ(e.File.ActionsFileName, e.Path);
        const QString target = c.taken ? Q("E:\\New") : Q("D:\\B");
        ASSERT_EQ(e.Editor.TransferFolders().size(), 1);
        EXPECT_EQ(e.Editor.TransferFolders()[0].second, target);
        EXPECT_EQ(e.File.ProjectList.size(), 1);
    }
}

TEST(ProjectEditor, RegistryRootNames)
{
    // Matching is case-sensitive, and lower-case or empty names fall back to 2.
    EXPECT_EQ(RootKeyNameToIndex(Q("HKEY_CLASSES_ROOT")), 0);
    EXPECT_EQ(RootKeyNameToIndex(Q("HKEY_CURRENT_USER")), 1);
    EXPECT_EQ(RootKeyNameToIndex(Q("HKEY_USERS")), 3);
    EXPECT_EQ(RootKeyNameToIndex(Q("HKEY_CURRENT_CONFIG")), 4);
    EXPECT_EQ(RootKeyNameToIndex(Q("hkey_users")), 2);
    EXPECT_EQ(RootKeyNameToIndex(Q("")), 2);
}
