/*
 * Tests TActionsFile loading and saving: the fixture round trip and which lines the editor leaves
 * alone, key numbering, the suspend days, the temporary copy, and missing or unreadable files. It
 * also tests project-line parsing and composing, and schedule entries. TActionsOnDisk writes the
 * given text into a temporary data folder and loads it. Saved() saves and then reads the result
 * back as an IniFile, so each test sees what actually reached the disk.
 */
#include "hostconfig/model/actions_file.h"
#include "hostconfig/model/project_line.h"
#include "agent_file_checks.h"
#include "foundation/ini_file.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

// 2026-01-15 is day 46037.
const TManualClock kClock;

// Tells ExpectForeignLinesKept which lines the editor owns: P<n> under projects, D<n> under
// schedule, T<n> under panic, Days under suspend, and everything under commandline. Section and
// key arrive lowercased. A bare "p" is not numbered, because the empty rest fails toInt.
bool IsActionsKey(const QByteArray &section, const QByteArray &key)
{
    const auto numbered = [&](const char *prefix) {
        if (!key.startsWith(prefix))
            return false;
        bool ok = false;
        key.mid(qstrlen(prefix)).toInt(&ok);
        return ok;
    };
    return (section == "projects" && numbered("p")) || (section == "schedule" && numbered("d"))
           || (section == "panic" && numbered("t")) || (section == "suspend" && key == "days")
           || section == "commandline";
}

struct TActionsOnDisk {
    TTempDataFolder Data;
    QString Path;
    TActionsFile File{kClock};
    // Writes the text to KVLActions.ini and requires the load to succeed.
    explicit TActionsOnDisk(const QByteArray &text) : Path(Data.File(QStringLiteral("KVLActions.ini")))
    {
        WriteBytes(Path, text);
        EXPECT_TRUE(File.LoadKVLActions(Path).IsOk());
    }
    // Each call saves first, so it writes the current state of File.
    IniFile Saved()
    {
        EXPECT_TRUE(File.SaveKVLActions(Path).IsOk());
        IniFile ini = AgentIniFile(Path, DefaultScrambleCodePage);
        ini.LoadChecked();
        return ini;
    }
};

} // namespace

TEST(ActionsFile, FixtureComesBackAsExpectedAndKeepsWhatTheEditorDoesNotOwn)
{
    const QByteArray before = ReadBytes(AgentFixture(QStringLiteral("KVLActions-full.ini")));
    TActionsOnDisk actions(before);
    const TActionsFile &file = actions.File;
    ASSERT_EQ(file.ProjectList.size(), 12); // P13 is missing: P14 is not reached
    EXPECT_EQ(ProjectLineName(file.ProjectList[11]), Q("Peer"));
    EXPECT_EQ(file.ScheduleLists[0].size(), 2);
    EXPECT_EQ(file.ScheduleLists[1], QStringList{Q("Backup run,0,22:00,1,0,1")});
    EXPECT_TRUE(file.ScheduleLists[2].isEmpty());
    EXPECT_EQ(file.PanicLists[5].size(), 2);
    EXPECT_EQ(file.PanicLists[31], QStringList{Q("Mail,0,00:00,0,0,1")});
    // 46037 is today by the clock, so it is kept along with the later days.
    EXPECT_EQ(file.SuspendDays, (QStringList{Q("46000"), Q("46037"), Q("46400"), Q("46401")}));
    EXPECT_EQ(file.RarPath, Q("C:\\Program Files\\WinRar\\rar.exe"));
    EXPECT_EQ(file.CopyExclusions, Q("\"*.tmp,*.bak\""));
    EXPECT_EQ(file.FindProject(Q("zip IT")), 4);

    ASSERT_TRUE(actions.File.SaveKVLActions(actions.Path).IsOk());
    const QByteArray after = ReadBytes(actions.Path);
    // The saved file must be readable by its owner only.
    EXPECT_TRUE(IsOwnerOnly(actions.Path));
    ExpectBytesAsExpected(after, QStringLiteral("KVLActions-full.ini.expected"));
    ExpectForeignLinesKept(before, after, IsActionsKey);
    // A second round changes nothing more.
    TActionsOnDisk again(after);
    ASSERT_TRUE(again.File.SaveKVLActions(again.Path).IsOk());
    EXPECT_EQ(ReadBytes(again.Path), after);
}

TEST(ActionsFile, ProjectNumberingAndSchedules)
{
    // P3 is missing, so P4 is never read, and Other is not a numbered key. D1 stays one item
    // because it has no quotes; D2 and D3 split into two items.
    TActionsOnDisk actions("[Projects]\r\nP1=A=0,,,0\r\nP2=B=0,,,0\r\nP4=D=0,,,0\r\nOther=1\r\n"
                           "[Schedule]\r\nD1=a,b\r\nD2=a\",\"b\r\nD3=\"a\",b\r\n");
    EXPECT_EQ(actions.File.ProjectList.size(), 2);
    EXPECT_EQ(actions.File.ScheduleLists[0], QStringList{Q("a,b")});
    EXPECT_EQ(actions.File.ScheduleLists[1], (QStringList{Q("a"), Q("b")}));
    EXPECT_EQ(actions.File.ScheduleLists[2], (QStringList{Q("a"), Q("b")}));
    IniFile saved = actions.Saved();
    // P4 is gone after the save and Other stays.
    EXPECT_EQ(saved.Keys(Q("Projects")), (QStringList{Q("P1"), Q("P2"), Q("Other")}));
    // Absent slots are written as empty values, such as D7 under Schedule and T31 under Panic, so
    // the default "x" is never returned.
    EXPECT_TRUE(saved.ValueExists(Q("Schedule"), Q("D7")));
    EXPECT_EQ(saved.ReadString(Q("Schedule"), Q("D7"), Q("x")), Q(""));
    EXPECT_EQ(saved.ReadString(Q("Panic"), Q("T31"), Q("x")), Q(""));
    // Items are written quoted, so D2 comes back as "a","b".
    EXPECT_EQ(saved.ReadString(Q("Schedule"), Q("D2")), Q("\"a\",\"b\""));

    // Keys are renumbered from P1 on each save, so after removing the first project, E lands in
    // P2.
    actions.File.ProjectList.removeAt(0);
    actions.File.ProjectList << NewProjectLine(Q("E"));
    saved = actions.Saved();
    EXPECT_EQ(saved.Keys(Q("Projects")), (QStringList{Q("P1"), Q("P2"), Q("Other")}));
    EXPECT_EQ(saved.ReadString(Q("Projects"), Q("P2")), Q("E=0,,,0"));
}

// 46037 is today: 9999 and 46036 are dropped, and 100000 stays. Compared as text, "100000" would
// sort before "46037" and be dropped.
TEST(ActionsFile, SuspendDaysBeforeTodayAreDroppedComparedAsNumbers)
{
    TActionsOnDisk actions("[Suspend]\r\nDays=9999,46036,46037,100000\r\n");
    EXPECT_EQ(actions.Saved().ReadString(Q("Suspend"), Q("Days")), Q("46037,100000"));
}

// Loading the temporary copy reads its projects but keeps ActionsFileName at the main file.
TEST(ActionsFile, TemporaryCopyDoesNotBecomeTheSavedFile)
{
    TActionsOnDisk actions("[Projects]\r\nP1=A=0,,,0\r\n");
    const QString temp = actions.Data.File(Q(ActionsTempFileName));
    WriteBytes(temp, "[Projects]\r\nP1=A=0,,,0\r\nP2=B=0,,,0\r\n");
    ASSERT_TRUE(actions.File.LoadKVLActions(temp).IsOk());
    EXPECT_EQ(actions.File.ProjectList.size(), 2);
    EXPECT_EQ(actions.File.ActionsFileName, actions.Path);
}

// A missing file loads as empty lists. A folder named like the file fails to load, leaves the
// lists as they were, and fails to save.
TEST(ActionsFile, MissingFileGivesEmptyListsUnreadableOneIsAnError)
{
    TTempDataFolder data;
    TActionsFile file(kClock);
    file.ProjectList << Q("old=0,,,0");
    ASSERT_TRUE(file.LoadKVLActions(data.File(Q("none.ini"))).IsOk());
    EXPECT_TRUE(file.ProjectList.isEmpty());
    ASSERT_TRUE(QDir(data.Path()).mkdir(Q("folder.ini")));
    file.ProjectList << Q("kept=0,,,0");
    EXPECT_FALSE(file.LoadKVLActions(data.File(Q("folder.ini"))).IsOk());
    EXPECT_EQ(file.ProjectList.size(), 1);
    EXPECT_FALSE(file.SaveKVLActions(data.File(Q("folder.ini"))).IsOk());

    TActionsOnDisk actions("[Projects]\r\nP1=A=0,,,0\r\n");
    const QByteArray before = ReadBytes(actions.Path);
    // The save of this line fails with an error naming [Projects] P1, and the file on disk keeps
    // its earlier bytes.
    actions.File.ProjectList[0] = Q("A=0,\u0141ódź,,0");
    const Status saved = actions.File.SaveKVLActions(actions.Path);
    EXPECT_FALSE(saved.IsOk());
    EXPECT_TRUE(saved.Error().contains(Q("[Projects] P1"))) << saved.Error().toStdString();
    EXPECT_EQ(ReadBytes(actions.Path), before);
}

TEST(ProjectLine, ComposingParsedValuesGivesTheLineForEveryType)
{
    const QString pass = ScrambleText(Q("up\u00E9load"));
    const QString lines[] = {
        Q("Run=0,\"Nightly, full\",CMD=\"C:\\a,b.exe\",1,ALERTONERROR=1"),
        Q("Copy=1,,\"\"\"COPY=C:\\Docs,D:\\Mirror\"\",EXCLUDE=*.tmp\""),
        Q("Burn=2,\"Says \"\"hi\"\"\",SOURCE=C:\\Out,DRIVE=E:,SPEED=8,MEDIA=CD,BURNPROOF=0,PARAM=-v,SILENT=1,VERIFY=1,ALERTONERROR=1"),
        Q("Rar=3,\u20AC,SOURCE=C:\\Data,TARGET=D:\\a.rar,MULTI=1,VOLSIZE=1024,PARAM=-m5,SILENT=1,ALERTONERROR=0"),
        Q("Zip=4,,SOURCE=C:\\Data,TARGET=D:\\a.7z,MULTI=0,VOLSIZE=,\"PARAM=-x,y\",SILENT=0,ALERTONERROR=1"),
        Q("Reg=5,,TARGET=D:\\reg.reg,REG0=HKEY_LOCAL_MACHINE*SOFTWARE\\K,REG1=HKEY_CURRENT_USER*Software\\Caf\u00E9"),
        Q("Wake=6,,MAC=00-11-22-33-44-55,HOST=192.168.1.20,WAIT=1,TIMEOUT=90"),
        Q("Off=7,,TARGET=PC2,ACTION=3"),
        Q("Mail=8,,FOLDERS=1,SRCFILES=,SRCFOLDERS=C:\\R,ADDRESS=a@b.test,COLLECT=1,MAILSIZE=2000,MULTI=1,\"OPTIONS=ZIP=1,S=x\""),
        Q("Ftp=9,,FOLDERS=0,SRCFILES=C:\\x.log,SRCFOLDERS=,FTPSERVER=ftp.test,FTPPORT=2121,FTPUSER=up,FTPPASS=") + pass
            + Q(",FTPREMOTEDIR=/in,PASSIVE=1,\"OPTIONS=RETRY=3\""),
        Q("Test=10,,\"DISKS=0,2\",TESTALL=0,TESTTYPE=2,REPORT=0,HIDE=1"),
        Q("Peer=11,,FOLDERS=1,SRCFILES=,SRCFOLDERS=C:\\Share,P2PSERVER=peer.test,P2PPORT=7000"),
    };
    // The lines are in type order, so index i must parse as type i and compose back to the same
    // text.
    for (int type = 0; type < ProjectTypeCount; ++type) {
        SCOPED_TRACE(type);
        const TProjectValues values = ParseProjectLine(lines[type], DefaultScrambleCodePage);
        EXPECT_EQ(values.Type, type);
        EXPECT_EQ(ComposeProjectLine(values, QString(), DefaultScrambleCodePage), lines[type]);
    }
    const auto parse = [](const QString &line) { return ParseProjectLine(line, DefaultScrambleCodePage); };
    EXPECT_EQ(parse(lines[0]).Command, Q("C:\\a,b.exe"));
    EXPECT_TRUE(parse(lines[0]).Hide);
    EXPECT_EQ(parse(lines[0]).Comment, Q("Nightly, full"));
    EXPECT_EQ(CopyFolders(parse(lines[1]).FolderList), (QList<QPair<QString, QString>>{{Q("C:\\Docs"), Q("D:\\Mirror")}}));
    EXPECT_EQ(parse(lines[2]).Comment, Q("Says \"hi\""));
    EXPECT_EQ(parse(lines[5]).RegistryItems.size(), 2);
    EXPECT_EQ(parse(lines[6]).Number(Q("TIMEOUT")), 90);
    EXPECT_EQ(parse(lines[9]).Value(Q("FTPPASS")), Q("up\u00E9load"));
    EXPECT_EQ(parse(lines[10]).Value(Q("DISKS")), Q("0,2"));
    EXPECT_EQ(parse(lines[8]).Options, Q("OPTIONS=ZIP=1,S=x"));
}

TEST(ProjectLine, DefaultsAndLookups)
{
    const auto parse = [](const char *line) { return ParseProjectLine(Q(line), DefaultScrambleCodePage); };
    // The comment is never searched for a pair.
    const TProjectValues burn = parse("B=2,SPEED=99 is too fast,SOURCE=C:\\x");
    // 16 is the default, because SPEED=99 sits in the comment, which is never searched.
    EXPECT_EQ(burn.Value(Q("SPEED")), Q("16"));
    EXPECT_EQ(burn.Value(Q("MEDIA")), Q("DVD"));
    EXPECT_TRUE(burn.Flag(Q("BURNPROOF")));
    // TIMEOUT falls back to 120 both when it is absent and when it is not a number.
    EXPECT_EQ(parse("W=6,,MAC=1").Number(Q("TIMEOUT")), 120);
    EXPECT_EQ(parse("W=6,,TIMEOUT=soon").Number(Q("TIMEOUT")), 120);
    EXPECT_EQ(parse("M=8,,FOLDERS=1").Number(Q("MAILSIZE")), 5000);
    const TProjectValues test = parse("T=10,,HIDE=1");
    EXPECT_EQ(test.Value(Q("DISKS")), Q("0"));
    EXPECT_EQ(test.Number(Q("TESTTYPE")), 1);
    EXPECT_EQ(test.Number(Q("REPORT")), 1);
    // Registry items stop at the first gap: REG1 is missing, so REG2 is never read.
    EXPECT_EQ(parse("R=5,,TARGET=x,REG0=HKLM*a,REG2=HKLM*c").RegistryItems.size(), 1);
    // REG1 has no '*', which ends the list after REG0.
    EXPECT_EQ(parse("R=5,,REG0=HKLM*a,REG1=nostar,REG2=HKLM*c").RegistryItems.size(), 1);
    const TProjectValues run = parse("New=0,,,0");
    EXPECT_TRUE(run.Command.isEmpty());
    EXPECT_FALSE(run.Hide);
    EXPECT_FALSE(run.Flag(Q("ALERTONERROR")));
    EXPECT_TRUE(IsEditableProjectLine(Q("New=0,,,0")));
    EXPECT_FALSE(IsEditableProjectLine(Q("P=11,,FOLDERS=0")));
    EXPECT_FALSE(IsEditableProjectLine(Q("X=abc,,")));
}

TEST(ProjectLine, EditsKeepWhatTheEditorCannotShow)
{
    const QByteArray cp = DefaultScrambleCodePage;
    // Unchanged values keep the stored line byte for byte, odd spelling included.
    const QString odd = Q("Odd=3 , old,TARGET=x,SOURCE=y,EXTRA=kept");
    EXPECT_EQ(ComposeProjectLine(ParseProjectLine(odd, cp), odd, cp), odd);
    // A type the file format does not know is never rewritten.
    const QString unknown = Q("U=42,,WHAT=1");
    TProjectValues values = ParseProjectLine(unknown, cp);
    values.Comment = Q("changed");
    EXPECT_EQ(ComposeProjectLine(values, unknown, cp), unknown);

    // A new type writes only its own fields.
    const QString zip = Q("Z=4,,SOURCE=C:\\Data,TARGET=D:\\a.7z,MULTI=1");
    values = ParseProjectLine(zip, cp);
    // Changing the type replaces the pairs with the new type's defaults; the name and the empty
    // comment stay.
    values.Type = ProjectPowerOff;
    values.Pairs = ProjectPairDefaults(ProjectPowerOff);
    values.SetValue(Q("TARGET"), Q("PC9"));
    EXPECT_EQ(ComposeProjectLine(values, zip, cp), Q("Z=7,,TARGET=PC9,ACTION=0"));

    // The options field survives an edit when it begins within nine characters.
    const QString mail = Q("M=8,,FOLDERS=0,ADDRESS=a@b,\"OPTIONS=X,Y\"");
    values = ParseProjectLine(mail, cp);
    values.SetValue(Q("ADDRESS"), Q("c@d"));
    EXPECT_TRUE(ComposeProjectLine(values, mail, cp).endsWith(Q(",MULTI=0,\"OPTIONS=X,Y\"")));
    // Here OPTIONS starts ten characters into its field, past nine, so the edit drops it.
    const QString late = Q("M=8,,FOLDERS=0,ADDRESS=a@b,1234567890OPTIONS");
    values = ParseProjectLine(late, cp);
    values.SetValue(Q("ADDRESS"), Q("c@d"));
    EXPECT_FALSE(ComposeProjectLine(values, late, cp).contains(Q("OPTIONS")));

    // An unchanged FTP password keeps its stored form, also one whose check sum fails; a
    // typed one is scrambled.
    const QString ftp = Q("F=9,,FTPUSER=u,FTPPASS=0011AABB,PASSIVE=0");
    values = ParseProjectLine(ftp, cp);
    // A stored password whose check fails reads as "< ERROR >", yet composing keeps its stored
    // form.
    EXPECT_EQ(values.Value(Q("FTPPASS")), Q("< ERROR >"));
    values.SetValue(Q("FTPUSER"), Q("v"));
    EXPECT_TRUE(ComposeProjectLine(values, ftp, cp).contains(Q(",FTPPASS=0011AABB,")));
    values.SetValue(Q("FTPPASS"), Q("fresh"));
    const TProjectValues reread = ParseProjectLine(ComposeProjectLine(values, ftp, cp), cp);
    EXPECT_EQ(reread.Value(Q("FTPPASS")), Q("fresh"));
}

TEST(ScheduleEntry, ParseAndCompose)
{
    // A start mode of 101 reads as ChainedStartMode.
    const TScheduleEntry e = ParseScheduleEntry(Q("Backup run,101,22:00,1,0,1"));
    EXPECT_EQ(e.Project, Q("Backup run"));
    EXPECT_EQ(e.StartMode, ChainedStartMode);
    EXPECT_EQ(e.Time, Q("22:00"));
    EXPECT_TRUE(e.MayStartLater);
    EXPECT_FALSE(e.Ask);
    EXPECT_TRUE(e.Enabled);
    EXPECT_EQ(ComposeScheduleEntry(e), Q("Backup run,101,22:00,1,0,1"));
    // A fourth field of 2 still counts as may start later, and a last field of 0 means not
    // enabled.
    EXPECT_TRUE(ParseScheduleEntry(Q("X,0,00:00,2,,0")).MayStartLater);
    EXPECT_FALSE(ParseScheduleEntry(Q("X,0,00:00,2,,0")).Enabled);
    // Each item is quoted with its inner quotes doubled, and SplitActionList undoes that exactly.
    EXPECT_EQ(JoinActionList({Q("a,1"), Q("b \"q\",2")}), Q("\"a,1\",\"b \"\"q\"\",2\""));
    EXPECT_EQ(SplitActionList(JoinActionList({Q("a,1"), Q("b \"q\",2")})), (QStringList{Q("a,1"), Q("b \"q\",2")}));
}
