/*
 * Turns a project log fetched from an agent into rows for its viewer. The bytes are decoded with
 * the agent's code page, then read as INI-style sections. Each section's name is a day count from
 * kDayZero and each key=value entry in it becomes a row. Fields of the value give the result code,
 * the time and a flag, which ProjectOutcome turns into status text and an image. The key gives the
 * project and, through ProjectStartedBy, who started it. Compare orders two rows by a viewer
 * column, and Sort uses it with a direction.
 */
#include "console/project_log.h"

#include "foundation/fields.h"
#include "foundation/lang_text.h"

#include <QDate>
#include <QFile>
#include <QLocale>
#include <QStringDecoder>
#include <algorithm>

namespace kvl {

namespace {

constexpr int kTextScheduled = 200192;
constexpr int kTextManual = 200193;
constexpr int kTextRemote = 200194;
constexpr int kTextCompleted = 200195;
constexpr int kTextFailed = 200196;
constexpr int kTextRunning = 200197;
constexpr int kTextNotStarted = 200198;
constexpr int kTextDone = 200199;
constexpr int kTextStarted = 200200;
constexpr int kTextStopped = 200201;
constexpr int kTextErrorCode = 200202;
// Codes from 101 on carry an error number above 100.
constexpr int kFirstErrorCode = 101;
constexpr int kLastErrorCode = 355;
constexpr int kErrorBase = 100;

const QDate kDayZero(1899, 12, 30);

int CompareText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive);
}

template <typename T>
int Sign(T a, T b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

struct TEntry {
    QString Key;
    QString Value;
};

struct TDaySection {
    QString Name;
    QList<TEntry> Entries;
};

// Sections of the same name (in any case) are one, as an in-memory INI file keeps them.
QList<TDaySection> ReadSections(const QString &text)
{
    QList<TDaySection> sections;
    TDaySection *current = nullptr;
    // Each line is trimmed, which also drops a carriage return before the newline.
    for (QStringView raw : QStringView(text).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed().toString();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            // Each header is searched among the earlier sections without regard to case, so
            // entries under a repeated name join the first section of that name.
            current = nullptr;
            for (TDaySection &section : sections)
                if (section.Name.compare(name, Qt::CaseInsensitive) == 0)
                    current = &section;
            if (!current) {
                sections.append({name, {}});
                current = &sections.last();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Entries before any header, and lines with no '=' or one at the start, are skipped.
        if (current && eq > 0)
            current->Entries.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return sections;
}

} // namespace

TProjectOutcome ProjectOutcome(const QString &codeText, const QString &flag)
{
    bool ok = false;
    // A code that is not a number gives an empty outcome, as does a code outside the cases and the
    // error range.
    const int code = codeText.trimmed().toInt(&ok);
    if (!ok)
        return {};
    const bool flagged = flag.trimmed() == QLatin1String("1");
    switch (code) {
    case 0:
        return {LangText(kTextCompleted), 1};
    case 1:
        return {LangText(kTextFailed), 4};
    case 2:
        return {LangText(kTextRunning), 24};
    case 99:
        return {LangText(kTextNotStarted), 1};
    case 100:
        return {LangText(kTextDone), 10};
    default:
        break;
    }
    if (code < kFirstErrorCode || code > kLastErrorCode)
        return {};
    // Flagged codes in the error range mean only 101 (started) or 103 (stopped); any other flagged
    // code gives an empty outcome.
    if (!flagged)
        return {LangText(kTextErrorCode) + QLatin1Char(' ') + QString::number(code - kErrorBase), 9};
    if (code == 101)
        return {LangText(kTextStarted), 9};
    if (code == 103)
        return {LangText(kTextStopped), 1};
    return {};
}

QString ProjectStartedBy(const QString &key)
{
    const qsizetype remote = key.indexOf(QLatin1String("REMOTE"));
    if (remote >= 0) {
        const qsizetype open = key.indexOf(QLatin1Char('['), remote);
        // The origin is the text after the first '[' following REMOTE, cut at its ']': "X REMOTE
        // [srv]" gives srv. Without a '[', the whole key is used.
        QString origin = open >= 0 ? key.mid(open + 1) : key;
        const qsizetype close = origin.indexOf(QLatin1Char(']'));
        if (close >= 0)
            origin.truncate(close);
        return LangText(kTextRemote) + QLatin1String(" (") + origin + QLatin1Char(')');
    }
    if (key.contains(QLatin1String("MANUAL")))
        return LangText(kTextManual);
    return LangText(kTextScheduled);
}

int ProjectTimeOfDay(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return -1;
    const QLocale locale = QLocale::system();
    // The system locale's long and short time formats are tried before two fixed formats. "9:05"
    // gives 9 * 3600000 + 5 * 60000 = 32700000 ms; empty or unreadable text gives -1.
    for (const QString &format : {locale.timeFormat(QLocale::LongFormat), locale.timeFormat(QLocale::ShortFormat),
                                  QStringLiteral("H:mm:ss"), QStringLiteral("H:mm")}) {
        const QTime time = locale.toTime(trimmed, format);
        if (time.isValid())
            return time.msecsSinceStartOfDay();
    }
    return -1;
}

QList<TProjectLogRow> TProjectLog::Parse(const QByteArray &bytes, const QByteArray &codePage)
{
    QStringDecoder decoder(codePage.constData());
    // A code page Qt cannot decode falls back to windows-1252.
    if (!decoder.isValid())
        decoder = QStringDecoder("windows-1252");
    const QList<TDaySection> sections = ReadSections(decoder.decode(bytes));
    const QLocale locale = QLocale::system();
    QList<TProjectLogRow> rows;
    for (const TDaySection &section : sections) {
        bool ok = false;
        const int day = section.Name.toInt(&ok);
        // A section name that is not a number counts as day 0, so its rows show the date kDayZero
        // itself.
        const QString dateText = locale.toString(kDayZero.addDays(ok ? day : 0), QLocale::ShortFormat);
        for (const TEntry &entry : section.Entries) {
            TProjectLogRow row;
            const TProjectOutcome outcome = ProjectOutcome(GetField(entry.Value, 1), GetField(entry.Value, 3));
            row.Status = outcome.Text;
            row.Image = outcome.Image;
            row.Day = ok ? day : 0;
            row.DateText = dateText;
            row.TimeText = GetField(entry.Value, 2);
            row.TimeMs = ProjectTimeOfDay(row.TimeText);
            row.Project = GetField(entry.Key, 1);
            row.StartedBy = ProjectStartedBy(entry.Key);
            rows.append(row);
        }
    }
    return rows;
}

Result<QList<TProjectLogRow>> TProjectLog::Load(const QString &fileName, const QByteArray &codePage)
{
    QFile file(fileName);
    // A missing file is an empty log, not an error.
    if (!file.exists())
        return Result<QList<TProjectLogRow>>::Ok({});
    // The reply of an agent is stored as it came: a runaway file is refused before reading.
    if (file.size() > MaxFileSize)
        return Result<QList<TProjectLogRow>>::Fail(
            QStringLiteral("%1 holds %2 bytes, more than the %3 a project log may have")
                .arg(fileName).arg(file.size()).arg(MaxFileSize));
    if (!file.open(QIODevice::ReadOnly))
        return Result<QList<TProjectLogRow>>::Fail(file.errorString());
    // The read is capped at MaxFileSize, in case the file grew after its size was checked.
    return Result<QList<TProjectLogRow>>::Ok(Parse(file.read(MaxFileSize), codePage));
}

int TProjectLog::Compare(const TProjectLogRow &a, const TProjectLogRow &b, int column)
{
    switch (column) {
    case 0:
        return CompareText(a.Status, b.Status);
    case 1:
        // The date column orders by day, then by time within a day; rows whose time could not be
        // read (-1) come before any read time.
        if (const int byDay = Sign(a.Day, b.Day))
            return byDay;
        return Sign(a.TimeMs, b.TimeMs);
    case 2:
        if (const int byTime = Sign(a.TimeMs, b.TimeMs))
            return byTime;
        return Sign(a.Day, b.Day);
    case 3:
        return CompareText(a.Project, b.Project);
    case 4:
        return CompareText(a.StartedBy, b.StartedBy);
    // An unknown column makes all rows equal, so Sort leaves them in place.
    default:
        return 0;
    }
}

void TProjectLog::Sort(QList<TProjectLogRow> &rows, int column, int direction)
{
    std::stable_sort(rows.begin(), rows.end(), [column, direction](const TProjectLogRow &a, const TProjectLogRow &b) {
        // Direction 1 sorts ascending and -1 descending; the sort is stable, so equal rows keep
        // their order in the file.
        return Compare(a, b, column) * direction < 0;
    });
}

} // namespace kvl
