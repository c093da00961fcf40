/*
 * Installs, detects and removes a logon autostart entry as an XDG desktop file written through
 * IniFile. BuildDesktopExec quotes each argument, doubles "%" and escapes the value;
 * ParseDesktopExec undoes these steps in reverse. SchedulerIsInstalled reads that Exec back and
 * compares its program and data folder with the current ones, so an entry for another copy or
 * folder counts as absent. The free functions build a default TAutostart on each call, so they
 * pick up whatever SetAutostartFolder set at that moment.
 */
#include "foundation/platform/autostart.h"

#include "foundation/data_folder.h"
#include "foundation/ini_file.h"
#include "foundation/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kvl {

namespace {

const QString kEntryGroup = QStringLiteral("Desktop Entry");
const QString kInstallLogPrefix = QStringLiteral("Scheduler_Install: ");
const QString kRemoveLogPrefix = QStringLiteral("Scheduler_Remove: ");
// The switch that names the data folder, as the command line reads it.
constexpr char kDataSwitch[] = "--data";

QString &FolderOverride()
{
    // Process-wide and unguarded; empty means no override.
    static QString folder;
    return folder;
}

// Characters that the desktop entry format reserves in an Exec argument: an argument
// holding one of them must be quoted.
bool NeedsQuotes(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted so that it still comes back as one empty argument instead of
    // vanishing.
    if (argument.isEmpty())
        return true;
    for (QChar c : argument)
        if (reserved.contains(c))
            return true;
    return false;
}

QString QuoteArgument(const QString &argument)
{
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        // Inside the quotes only these four characters are backslash-escaped: a"b becomes "a\"b".
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// The value level of the format escapes backslashes and control characters once more,
// on top of the quoting of the Exec arguments.
QString EscapeValue(const QString &text)
{
    QString out;
    for (QChar c : text) {
        switch (c.unicode()) {
        // A backslash that quoting already added is doubled again here: the argument a\b leaves
        // QuoteArgument as "a\\b" and ends in the value as "a\\\\b".
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString UnescapeValue(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A lone backslash at the very end stays as it is.
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(++i);
        switch (next.unicode()) {
        // "\s" is read as a space although EscapeValue never writes it; any other escaped
        // character stands for itself.
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        default: out += next;
        }
    }
    return out;
}

// Both paths name the same program (through links as well, when it exists).
bool IsSameFile(const QString &a, const QString &b)
{
    const QFileInfo first(a), second(b);
    // Canonical paths need both files to exist; otherwise the cleaned absolute texts are compared,
    // which does not follow links.
    if (first.exists() && second.exists())
        return first.canonicalFilePath() == second.canonicalFilePath();
    return QDir::cleanPath(first.absoluteFilePath()) == QDir::cleanPath(second.absoluteFilePath());
}

} // namespace

QString AutostartFolder()
{
    if (!FolderOverride().isEmpty())
        return FolderOverride();
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

void SetAutostartFolder(const QString &folder)
{
    FolderOverride() = folder;
}

QString BuildDesktopExec(const QStringList &arguments)
{
    QStringList parts;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // The program is always quoted, as the entries have always shown it.
        const QString part = (i == 0 || NeedsQuotes(arguments.at(i))) ? QuoteArgument(arguments.at(i)) : arguments.at(i);
        // "%" starts a field code in Exec, so each one is doubled; ParseDesktopExec turns "%%"
        // back into one.
        parts << QString(part).replace(QLatin1Char('%'), QStringLiteral("%%"));
    }
    // Example: {"/opt/a b/k", "--data", "/d", "/AUTORUN"} gives "/opt/a b/k" in quotes followed by
    // --data /d /AUTORUN, since the other three need no quotes.
    return EscapeValue(parts.join(QLatin1Char(' ')));
}

QStringList ParseDesktopExec(const QString &exec)
{
    const QString text = UnescapeValue(exec);
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // "%%" is checked before the quote state, so it collapses to "%" inside quotes as well.
        if (c == QLatin1Char('%') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('%')) {
            current += c;
            ++i;
            inArgument = true;
        } else if (quoted) {
            // Only inside quotes does a backslash take the next character literally; outside them
            // it is an ordinary character.
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                current += text.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inArgument = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // Runs of blanks produce no empty arguments; an empty argument can only come from "".
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // An unclosed quote makes the whole value unparseable, so the result is an empty list.
    if (quoted)
        return {};
    if (inArgument)
        arguments << current;
    return arguments;
}

TAutostart::TAutostart(QString folder, QString programPath, QString dataFolder)
    : m_folder(folder.isEmpty() ? AutostartFolder() : std::move(folder)),
      m_programPath(programPath.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(programPath)),
      m_dataFolder(QDir::cleanPath(QDir(dataFolder.isEmpty() ? GetDataFolder() : dataFolder).absolutePath()))
{
}

QString TAutostart::EntryPath() const
{
    return m_folder + QLatin1Char('/') + QLatin1String(kAutostartEntryName);
}

Status TAutostart::EnableAutorun()
{
    // An entry already in place is not rewritten.
    if (SchedulerIsInstalled())
        return Status::Ok();
    return SchedulerInstall();
}

Status TAutostart::DisableAutorun()
{
    return SchedulerRemove();
}

bool TAutostart::SchedulerIsInstalled() const
{
    IniFile entry(EntryPath());
    // A missing file or a missing "Desktop Entry" group reads as not installed.
    if (!entry.Load() || !entry.SectionExists(kEntryGroup))
        return false;
    // A desktop environment switches an entry off with either key instead of deleting it.
    if (entry.ReadString(kEntryGroup, QStringLiteral("Type")).trimmed() != QStringLiteral("Application")
        || entry.ReadBool(kEntryGroup, QStringLiteral("Hidden"), false)
        || !entry.ReadBool(kEntryGroup, QStringLiteral("X-GNOME-Autostart-enabled"), true))
        return false;
    const QStringList exec = ParseDesktopExec(entry.ReadString(kEntryGroup, QStringLiteral("Exec")));
    // The autorun switch counts anywhere after the program, not only in the last place.
    if (exec.isEmpty() || !IsSameFile(exec.first(), m_programPath) || !exec.mid(1).contains(QLatin1String(kAutorunSwitch)))
        return false;
    // An entry of another data folder would start a server on that one at logon.
    const qsizetype data = exec.indexOf(QLatin1String(kDataSwitch));
    // The data switch must not be the program itself and needs a value after it; that value must
    // name this data folder.
    return data > 0 && data + 1 < exec.size() && IsSameFile(exec.at(data + 1), m_dataFolder);
}

Status TAutostart::SchedulerInstall()
{
    Status result = Status::Ok();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(m_folder)) {
        result = Status::Fail(QStringLiteral("cannot create the folder ") + m_folder);
    } else {
        IniFile entry(EntryPath());
        entry.SetLineEnding(IniFile::LineEnding::LF);
        entry.WriteString(kEntryGroup, QStringLiteral("Type"), QStringLiteral("Application"));
        entry.WriteString(kEntryGroup, QStringLiteral("Name"), QLatin1String(kAutostartTaskName));
        entry.WriteString(kEntryGroup, QStringLiteral("Comment"), QLatin1String(kAutostartDescription));
        entry.WriteString(kEntryGroup, QStringLiteral("Exec"),
                          BuildDesktopExec({m_programPath, QLatin1String(kDataSwitch), m_dataFolder,
                                            QLatin1String(kAutorunSwitch)}));
        entry.WriteString(kEntryGroup, QStringLiteral("Terminal"), QStringLiteral("false"));
        entry.WriteString(kEntryGroup, QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true"));
        if (!entry.Save())
            result = Status::Fail(QStringLiteral("cannot write ") + EntryPath());
    }
    // Only failures are logged; success writes nothing.
    if (!result)
        WriteLog(kInstallLogPrefix + result.Error());
    return result;
}

Status TAutostart::SchedulerRemove()
{
    QFile file(EntryPath());
    // exists() is false for a dangling link, so a link entry is checked separately and removed as
    // well.
    if (!file.exists() && !QFileInfo(EntryPath()).isSymLink())
        return Status::Ok();
    if (file.remove())
        return Status::Ok();
    const Status result = Status::Fail(QStringLiteral("cannot remove ") + EntryPath() + QStringLiteral(": ")
                                       + file.errorString());
    WriteLog(kRemoveLogPrefix + result.Error());
    return result;
}

Status EnableAutorun()
{
    // A fresh default object on each call reads the current folder override, program path and data
    // folder.
    return TAutostart().EnableAutorun();
}

Status DisableAutorun()
{
    return TAutostart().DisableAutorun();
}

bool SchedulerIsInstalled()
{
    return TAutostart().SchedulerIsInstalled();
}

} // namespace kvl
