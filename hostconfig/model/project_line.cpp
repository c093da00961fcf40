/*
 * Converts between a project's line of the actions file and TProjectValues, and between a schedule
 * entry and its six comma fields. Parsing starts from the type's default pairs and overwrites each
 * one found among the type fields. Composing reparses the stored line and hands it back untouched
 * when it gives the same values, so fields the table does not know survive. The FTP password is
 * unscrambled on reading and scrambled on writing with the given code page.
 */
#include "hostconfig/model/project_line.h"

#include "foundation/fields.h"
#include "foundation/ini_file.h"
#include "foundation/scramble.h"

namespace kvl {

namespace {

const QString kFtpPass = QStringLiteral("FTPPASS");

using Pairs = QList<QPair<QString, QString>>;

// Keeps the order of the list, and that order is the order in which ComposeProjectLine writes the
// pairs.
Pairs MakePairs(std::initializer_list<std::pair<const char *, const char *>> list)
{
    Pairs pairs;
    for (const auto &[key, value] : list)
        pairs.append({QString::fromLatin1(key), QString::fromLatin1(value)});
    return pairs;
}

// Everything after the first "=", empty without one; field 1 of this text is the type and field 2
// is the comment.
QString ProjectValueText(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq >= 0 ? line.mid(eq + 1) : QString();
}

// The value of the pair "key=..." among the type fields (field 3 on); the lookup never
// looks at the type or the comment, so a comment "Speed test" cannot set SPEED.
bool FindPair(const QString &value, const QString &key, QString &found)
{
    const QString prefix = key + QLatin1Char('=');
    const int count = CountFields(value);
    for (int i = 3; i <= count; ++i) {
        const QString field = GetField(value, i);
        // The key is compared without case and the first matching field wins, so "speed=8" gives
        // "8" for SPEED.
        if (field.startsWith(prefix, Qt::CaseInsensitive)) {
            found = field.mid(prefix.size());
            return true;
        }
    }
    return false;
}

// Types 8, 9 and 11: the only ones whose last field may be an options field.
bool HasOptionsField(int type)
{
    return type == ProjectEmailFiles || type == ProjectFtpUpload || type == ProjectPeerTransfer;
}

// Quotes "KEY=value" as a whole, only where QuoteFieldIfNeeded asks for it, so the pair stays one
// field.
QString PairField(const QString &key, const QString &value)
{
    return QuoteFieldIfNeeded(key + QLatin1Char('=') + value);
}

} // namespace

// Exact key match; an empty string when the key is not among the pairs.
QString TProjectValues::Value(const QString &key) const
{
    for (const auto &pair : Pairs)
        if (pair.first == key)
            return pair.second;
    return QString();
}

// Changes a pair that is already there; an unknown key is ignored, so no pair can be added this
// way.
void TProjectValues::SetValue(const QString &key, const QString &value)
{
    for (auto &pair : Pairs)
        if (pair.first == key) {
            pair.second = value;
            return;
        }
}

// Example: MAILSIZE "abc" on type 8 is no number, so it gives the table's 5000; a default that is
// itself empty, such as VOLSIZE, gives 0, and so does a key outside the table.
int TProjectValues::Number(const QString &key) const
{
    bool ok = false;
    const int n = Value(key).trimmed().toInt(&ok);
    if (ok)
        return n;
    for (const auto &pair : ProjectPairDefaults(Type))
        if (pair.first == key)
            return pair.second.toInt();
    return 0;
}

// Types 1 and 11 and unknown types fall to the default case and get no pairs, so no pairs are
// written for them.
QList<QPair<QString, QString>> ProjectPairDefaults(int type)
{
    switch (type) {
    case ProjectBurnDisc:
        return MakePairs({{"SOURCE", ""}, {"DRIVE", ""}, {"SPEED", "16"}, {"MEDIA", "DVD"}, {"BURNPROOF", "1"},
                          {"PARAM", ""}, {"SILENT", "0"}, {"VERIFY", "0"}, {"ALERTONERROR", "0"}});
    case ProjectRarArchive:
    case ProjectZipArchive:
        return MakePairs({{"SOURCE", ""}, {"TARGET", ""}, {"MULTI", "0"}, {"VOLSIZE", ""}, {"PARAM", ""},
                          {"SILENT", "0"}, {"ALERTONERROR", "0"}});
    case ProjectRegistryExport:
        return MakePairs({{"TARGET", ""}});
    case ProjectWakeComputer:
        return MakePairs({{"MAC", ""}, {"HOST", ""}, {"WAIT", "0"}, {"TIMEOUT", "120"}});
    case ProjectPowerOff:
        return MakePairs({{"TARGET", ""}, {"ACTION", "0"}});
    case ProjectEmailFiles:
        return MakePairs({{"FOLDERS", "0"}, {"SRCFILES", ""}, {"SRCFOLDERS", ""}, {"ADDRESS", ""}, {"COLLECT", "0"},
                          {"MAILSIZE", "5000"}, {"MULTI", "0"}});
    case ProjectFtpUpload:
        return MakePairs({{"FOLDERS", "0"}, {"SRCFILES", ""}, {"SRCFOLDERS", ""}, {"FTPSERVER", ""}, {"FTPPORT", ""},
                          {"FTPUSER", ""}, {"FTPPASS", ""}, {"FTPREMOTEDIR", ""}, {"PASSIVE", "0"}});
    case ProjectDiskSelfTest:
        return MakePairs({{"DISKS", "0"}, {"TESTALL", "0"}, {"TESTTYPE", "1"}, {"REPORT", "1"}, {"HIDE", "0"}});
    case ProjectPeerTransfer:
        return MakePairs({{"FOLDERS", "0"}, {"SRCFILES", ""}, {"SRCFOLDERS", ""}, {"P2PSERVER", ""}, {"P2PPORT", ""}});
    case ProjectRunProgram:
        return MakePairs({{"ALERTONERROR", "0"}});
    default:
        return {};
    }
}

QString ProjectLineName(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq >= 0 ? line.left(eq) : line;
}

// Trimmed before converting, so " 3" gives 3; text that is no number, or a negative number, gives
// -1.
int ProjectLineType(const QString &line)
{
    bool ok = false;
    const int type = GetField(ProjectValueText(line), 1).trimmed().toInt(&ok);
    return ok && type >= 0 ? type : -1;
}

bool IsEditableProjectLine(const QString &line)
{
    const int type = ProjectLineType(line);
    return type >= 0 && type < EditableProjectTypeCount;
}

TProjectValues ParseProjectLine(const QString &line, const QByteArray &codePage)
{
    TProjectValues v;
    v.Name = ProjectLineName(line);
    v.Type = ProjectLineType(line);
    const QString value = ProjectValueText(line);
    v.Comment = GetField(value, 2);
    // An unknown type still gets its name and comment; everything else stays empty.
    if (v.Type < 0 || v.Type >= ProjectTypeCount)
        return v;
    // Filling from the defaults first is what gives absent pairs their default values.
    v.Pairs = ProjectPairDefaults(v.Type);
    for (auto &pair : v.Pairs) {
        QString found;
        if (FindPair(value, pair.first, found))
            pair.second = found;
    }
    switch (v.Type) {
    case ProjectRunProgram: {
        // Field 3 is written as "CMD=..." by ComposeProjectLine, so only the text after its "=" is
        // the command.
        v.Command = ValueAfterEquals(GetField(value, 3));
        bool ok = false;
        const int hide = GetField(value, 4).trimmed().toInt(&ok);
        v.Hide = ok && hide != 0;
        break;
    }
    case ProjectFolderCopy:
        v.FolderList = GetField(value, 3);
        break;
    case ProjectRegistryExport:
        // Reads REG0, REG1 and on until a key is missing or its value has no "*"; items after that
        // point are not read.
        for (int i = 0;; ++i) {
            QString item;
            if (!FindPair(value, QStringLiteral("REG%1").arg(i), item))
                break;
            const qsizetype star = item.indexOf(QLatin1Char('*'));
            if (star < 0)
                break;
            v.RegistryItems.append({item.left(star), item.mid(star + 1)});
        }
        break;
    case ProjectFtpUpload:
        // The pair table holds the password in clear; ComposeProjectLine scrambles it again.
        v.SetValue(kFtpPass, UnscrambleText(v.Value(kFtpPass), codePage));
        break;
    default:
        break;
    }
    if (HasOptionsField(v.Type)) {
        const QString last = GetField(value, CountFields(value));
        const qsizetype at = last.indexOf(QLatin1String("OPTIONS"));
        // The last field counts as options only when "OPTIONS" starts within its first nine
        // characters, so a last field such as "MULTI=0" is left out.
        if (at >= 0 && at < 9)
            v.Options = last;
    }
    return v;
}

QString ComposeProjectLine(const TProjectValues &values, const QString &storedLine, const QByteArray &codePage)
{
    // Unknown types cannot be composed, so the stored line is returned as it is.
    if (values.Type < 0 || values.Type >= ProjectTypeCount)
        return storedLine;
    // The whole struct is compared, so a project that was only shown keeps its stored line byte
    // for byte.
    if (!storedLine.isEmpty() && ParseProjectLine(storedLine, codePage) == values)
        return storedLine;
    QStringList fields;
    fields << QString::number(values.Type) << QuoteFieldIfNeeded(values.Comment);
    switch (values.Type) {
    // The order CMD, hide, ALERTONERROR matches what ParseProjectLine reads from fields 3 and 4
    // and from the pairs.
    case ProjectRunProgram:
        fields << QStringLiteral("CMD=") + QuoteFieldIfNeeded(values.Command)
               << QString(values.Hide ? QLatin1Char('1') : QLatin1Char('0'))
               << QStringLiteral("ALERTONERROR=") + (values.Flag(QStringLiteral("ALERTONERROR")) ? QLatin1Char('1') : QLatin1Char('0'));
        break;
    case ProjectFolderCopy:
        fields << QuoteField(values.FolderList);
        break;
    default: {
        // A password that was not changed keeps the exact stored text, so that one whose
        // check sum fails is never replaced by the scrambled error text.
        QString storedPass;
        // With an empty stored line, as for a new project, the parse gives type -1, so keepPass is
        // false and the password is scrambled anew.
        const TProjectValues stored = ParseProjectLine(storedLine, codePage);
        const bool keepPass = values.Type == ProjectFtpUpload && stored.Type == ProjectFtpUpload
                              && stored.Value(kFtpPass) == values.Value(kFtpPass)
                              && FindPair(ProjectValueText(storedLine), kFtpPass, storedPass);
        for (const auto &pair : values.Pairs) {
            QString value = pair.second;
            if (pair.first == kFtpPass)
                value = keepPass ? storedPass : ScrambleText(value, codePage);
            fields << PairField(pair.first, value);
        }
        // Written as REG0, REG1 and on with no gaps, in the form "Root*Path" that the parse loop
        // reads back.
        for (int i = 0; i < values.RegistryItems.size(); ++i)
            fields << PairField(QStringLiteral("REG%1").arg(i),
                                values.RegistryItems[i].Root + QLatin1Char('*') + values.RegistryItems[i].Path);
        // Written last because ParseProjectLine only looks for options in the last field.
        if (HasOptionsField(values.Type) && !values.Options.isEmpty())
            fields << QuoteField(values.Options);
        break;
    }
    }
    // The name is written as it is, without quoting.
    return values.Name + QLatin1Char('=') + fields.join(QLatin1Char(','));
}

QString NewProjectLine(const QString &name)
{
    // Type 0 with an empty comment, an empty command field and hide 0.
    return name + QStringLiteral("=0,,,0");
}

QList<QPair<QString, QString>> CopyFolders(const QString &folderList)
{
    QList<QPair<QString, QString>> folders;
    for (const QString &entry : ParseCommaText(folderList)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // Only entries whose key before "=" is COPY, in any case, count; other entries are
        // skipped.
        if (eq < 0 || entry.left(eq).toUpper() != QLatin1String("COPY"))
            continue;
        const QString pair = entry.mid(eq + 1);
        // The text after "=" holds the source as field 1 and the target as field 2.
        folders.append({GetField(pair, 1), GetField(pair, 2)});
    }
    return folders;
}

TScheduleEntry ParseScheduleEntry(const QString &entry)
{
    TScheduleEntry e;
    e.Project = GetField(entry, 1);
    bool ok = false;
    e.StartMode = GetField(entry, 2).trimmed().toInt(&ok);
    if (!ok)
        e.StartMode = 0;
    e.Time = GetField(entry, 3);
    // Any text other than exactly "0", an empty field included, reads as on.
    e.MayStartLater = GetField(entry, 4) != QLatin1String("0");
    e.Ask = GetField(entry, 5) != QLatin1String("0");
    e.Enabled = GetField(entry, 6) != QLatin1String("0");
    return e;
}

QString ComposeScheduleEntry(const TScheduleEntry &entry)
{
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    // Six fields in the order ParseScheduleEntry reads them, with flags written as "1" or "0"; the
    // project and the time are not quoted.
    return QStringList{entry.Project, QString::number(entry.StartMode), entry.Time, flag(entry.MayStartLater),
                       flag(entry.Ask), flag(entry.Enabled)}
        .join(QLatin1Char(','));
}

} // namespace kvl
