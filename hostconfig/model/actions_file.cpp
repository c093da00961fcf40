#include "hostconfig/model/actions_file.h"

#include "foundation/fields.h"
#include "foundation/ini_file.h"
#include "hostconfig/model/project_line.h"

#include <QRegularExpression>

#include <algorithm>

namespace kvl {

namespace {

const QString kProjects = QStringLiteral("Projects");
const QString kSchedule = QStringLiteral("Schedule");
const QString kPanic = QStringLiteral("Panic");
const QString kCommandLine = QStringLiteral("CommandLine");
const QString kCopy = QStringLiteral("Copy");
const QString kSuspend = QStringLiteral("Suspend");

QString RepairQuotes(const QString &value)
{
    if (value.isEmpty() || value.startsWith(QLatin1Char('"')) || value.endsWith(QLatin1Char('"')))
        return value;
    return QLatin1Char('"') + value + QLatin1Char('"');
}

qint64 TodaySerial(const IClock &clock)
{
    return QDate(1899, 12, 30).daysTo(clock.Now().date());
}

} // namespace

void SortSuspendDays(QStringList &days)
{
    // In day order; a serial of another length must not sort out of it as text would.
    std::stable_sort(days.begin(), days.end(), [](const QString &a, const QString &b) {
        bool okA = false, okB = false;
        const qint64 dayA = a.trimmed().toLongLong(&okA);
        const qint64 dayB = b.trimmed().toLongLong(&okB);
        if (okA != okB)
            return okA;
        return okA ? dayA < dayB : a < b;
    });
}

QStringList SplitActionList(const QString &value)
{
    QStringList entries;
    const QString repaired = RepairQuotes(value);
    const int count = CountFields(repaired);
    for (int i = 1; i <= count; ++i)
        entries << GetField(repaired, i);
    return entries;
}

QString JoinActionList(const QStringList &entries)
{
    // A list of one empty entry written as nothing would read back as no entry at all.
    if (entries.size() == 1 && entries.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList quoted;
    quoted.reserve(entries.size());
    for (const QString &entry : entries)
        quoted << QuoteField(entry);
    return quoted.join(QLatin1Char(','));
}

Status TActionsFile::LoadKVLActions(const QString &path)
{
    IniFile ini = AgentIniFile(path, m_codePage);
    if (ini.LoadChecked() == IniFile::LoadOutcome::Unreadable)
        return Status::Fail(QStringLiteral("cannot read %1").arg(path));

    ProjectList.clear();
    for (int n = 1;; ++n) {
        const QString line = ini.ReadString(kProjects, QStringLiteral("P%1").arg(n));
        if (line.isEmpty())
            break;
        ProjectList << line;
    }
    for (int d = 0; d < WeekdayCount; ++d)
        ScheduleLists[d] = SplitActionList(ini.ReadString(kSchedule, QStringLiteral("D%1").arg(d + 1)));
    for (int t = 0; t < PanicListCount; ++t)
        PanicLists[t] = SplitActionList(ini.ReadString(kPanic, QStringLiteral("T%1").arg(t)));
    NeroPath = ini.ReadString(kCommandLine, QStringLiteral("Nero"));
    RarPath = ini.ReadString(kCommandLine, QStringLiteral("RAR"));
    SevenZipPath = ini.ReadString(kCommandLine, QStringLiteral("7Z"));
    CopyExclusions = RepairQuotes(ini.ReadString(kCopy, QStringLiteral("Exclusions")));
    m_loadedExclusions = CopyExclusions;
    SuspendDays = ParseCommaText(ini.ReadString(kSuspend, QStringLiteral("Days")));
    SortSuspendDays(SuspendDays);

    if (!path.right(4).toUpper().endsWith(QLatin1String(".TMP")))
        ActionsFileName = path;
    return Status::Ok();
}

Status TActionsFile::SaveKVLActions(const QString &path) const
{
    IniFile ini = AgentIniFile(path, m_codePage);
    if (ini.LoadChecked() == IniFile::LoadOutcome::Unreadable)
        return Status::Fail(QStringLiteral("cannot read %1").arg(path));

    // Only the numbered project keys belong to the list; other keys of the section stay.
    // Keys that the list still fills are overwritten in place, so an unchanged list
    // leaves the section as it was.
    static const QRegularExpression projectKey(QStringLiteral("^P(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    for (const QString &key : ini.Keys(kProjects)) {
        const QRegularExpressionMatch m = projectKey.match(key);
        if (!m.hasMatch())
            continue;
        const int n = m.captured(1).toInt();
        if (n < 1 || n > ProjectList.size() || QStringLiteral("P%1").arg(n).compare(key, Qt::CaseInsensitive) != 0)
            ini.DeleteKey(kProjects, key);
    }
    for (int i = 0; i < ProjectList.size(); ++i)
        ini.WriteString(kProjects, QStringLiteral("P%1").arg(i + 1), ProjectList[i]);

    for (int d = 0; d < WeekdayCount; ++d)
        ini.WriteString(kSchedule, QStringLiteral("D%1").arg(d + 1), JoinActionList(ScheduleLists[d]));
    for (int t = 0; t < PanicListCount; ++t)
        ini.WriteString(kPanic, QStringLiteral("T%1").arg(t), JoinActionList(PanicLists[t]));

    // Past days are dropped on every save; days are compared as numbers, so that a serial
    // of another length is not misjudged.
    const qint64 today = TodaySerial(m_clock);
    QStringList kept;
    for (const QString &day : SuspendDays) {
        bool ok = false;
        const qint64 serial = day.trimmed().toLongLong(&ok);
        if (!ok || serial >= today)
            kept << day;
    }
    ini.WriteString(kSuspend, QStringLiteral("Days"), kept.join(QLatin1Char(',')));

    ini.WriteString(kCommandLine, QStringLiteral("Nero"), NeroPath);
    ini.WriteString(kCommandLine, QStringLiteral("RAR"), RarPath);
    ini.WriteString(kCommandLine, QStringLiteral("7Z"), SevenZipPath);
    // The editor does not edit the exclusions: the stored text goes back as it was.
    if (CopyExclusions != m_loadedExclusions)
        ini.WriteString(kCopy, QStringLiteral("Exclusions"), CopyExclusions);
    return ini.SaveChecked();
}

int TActionsFile::FindProject(const QString &name) const
{
    for (int i = 0; i < ProjectList.size(); ++i)
        if (ProjectLineName(ProjectList[i]).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace kvl
