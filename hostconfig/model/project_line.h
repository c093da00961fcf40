#pragma once
// One action project as the editor pages show it, and its line of the actions file:
// name "=" type "," comment "," type fields. Composing the values parsed from a line
// gives that line back; a line whose values were not changed is kept as it was stored,
// so whatever the agent's own tools wrote into it survives an edit of another project.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kvl {

enum TProjectType {
    ProjectRunProgram = 0,
    ProjectFolderCopy = 1,
    ProjectBurnDisc = 2,
    ProjectRarArchive = 3,
    ProjectZipArchive = 4,
    ProjectRegistryExport = 5,
    ProjectWakeComputer = 6,
    ProjectPowerOff = 7,
    ProjectEmailFiles = 8,
    ProjectFtpUpload = 9,
    ProjectDiskSelfTest = 10,
    ProjectPeerTransfer = 11,
};
inline constexpr int ProjectTypeCount = 12;
// The type selector offers types 0 to 10; type 11 is known to the file only.
inline constexpr int EditableProjectTypeCount = 11;

struct TRegistryItem {
    QString Root;  // "HKEY_LOCAL_MACHINE", ...
    QString Path;
    bool operator==(const TRegistryItem &) const = default;
};

struct TProjectValues {
    QString Name;
    int Type = -1;             // -1 when the type field is no number
    QString Comment;
    // Type 0: the command line, the hide-window flag.
    QString Command;
    bool Hide = false;
    // Type 1: the folder list, carried over as stored (the agent's action program edits it).
    QString FolderList;
    // Type 5: the registry items in order.
    QList<TRegistryItem> RegistryItems;
    // The pairs of the type's table, key in capitals and value text (flags "1"/"0"),
    // in the table's order; FTPPASS holds the password in clear.
    QList<QPair<QString, QString>> Pairs;
    // Types 8, 9, 11: the options field written by the agent's action program, empty when
    // the stored line has none.
    QString Options;
    bool operator==(const TProjectValues &) const = default;

    QString Value(const QString &key) const;
    void SetValue(const QString &key, const QString &value);
    bool Flag(const QString &key) const { return Value(key) == QLatin1String("1"); }
    void SetFlag(const QString &key, bool on) { SetValue(key, on ? QStringLiteral("1") : QStringLiteral("0")); }
    // The value as a decimal integer; the type's default when it is no number.
    int Number(const QString &key) const;
};

// The keys of a type's pairs in written order, and the default of each on reading.
QList<QPair<QString, QString>> ProjectPairDefaults(int type);

// The project's name: the text before the first "=" of its line.
QString ProjectLineName(const QString &line);
// The type field as a number; -1 when it is none.
int ProjectLineType(const QString &line);
// Whether the editor pages can show the line (a type from 0 to 10).
bool IsEditableProjectLine(const QString &line);

// The values of a line (defaults for absent pairs). FTPPASS is unscrambled in the agent
// code page.
TProjectValues ParseProjectLine(const QString &line, const QByteArray &codePage);
// The line of the values. storedLine is the project's line before the edit: when the
// values equal what it gives, it is returned unchanged; a password that was not changed
// keeps its stored scrambled form (also one whose check sum fails).
QString ComposeProjectLine(const TProjectValues &values, const QString &storedLine, const QByteArray &codePage);
// The line of a project just created by the user.
QString NewProjectLine(const QString &name);

// The (source, target) folders of the COPY entries of a folder-copy project's list.
QList<QPair<QString, QString>> CopyFolders(const QString &folderList);

// A weekday schedule or panic list entry: six comma fields.
struct TScheduleEntry {
    QString Project;
    int StartMode = 0;        // 0..3, or 101 + j: after entry j of the same list
    QString Time;             // "hh:nn" with the system's time separator
    bool MayStartLater = false;
    bool Ask = false;
    bool Enabled = true;
    bool operator==(const TScheduleEntry &) const = default;
};
inline constexpr int ChainedStartMode = 101;

TScheduleEntry ParseScheduleEntry(const QString &entry);
QString ComposeScheduleEntry(const TScheduleEntry &entry);

} // namespace kvl
