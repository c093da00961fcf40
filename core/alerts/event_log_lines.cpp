/*
 * Builds and reads event log lines: the time, code and drive parts of a new line, the line limits,
 * and the rows the host and global log views paint. Codes map to view images, and stamps are
 * turned into locale date and time text for display.
 */
#include "core/alerts/event_log_lines.h"

#include "core/model/drive_record.h"
#include "core/model/host_data.h"
#include "foundation/lang_text.h"
#include "foundation/text_routines.h"

#include <QLocale>

namespace kvl {

namespace {

constexpr QLatin1String kEventTimeFormat("yyyyMMdd HHmmss");
constexpr QLatin1String kGlobalLabelMark("//");
constexpr int kAgentStampLength = 14;
constexpr int kMaxGlobalLogLines = 99999;
constexpr int kMinEventCount = 2;

constexpr int kTextDrive = 200009;
constexpr int kTextNoHostShown = 200041;
constexpr int kTextLogOf = 200045;

// The caption starts after the time and code. The image is looked up only for codes 1 to 255, and
// the time is parsed only when asked for.
TEventLogRow RowOfLine(const QString &line, bool withTime)
{
    TEventLogRow row;
    row.Caption = line.mid(EventLineTextPos);
    const int code = EventCodeOfLine(line);
    row.ImageIndex = code >= 1 && code <= 255 ? EventCodeToImageIndex(code) : 0;
    if (withTime)
        row.TimeText = StampToDisplayText(line.left(EventLineTimeLength));
    return row;
}

} // namespace

QString FormatEventTime(const QDateTime &time)
{
    return time.toString(kEventTimeFormat);
}

QString EventTimeText(const QString &stamp, const QDateTime &now)
{
    // A 14-character agent stamp gets a blank after its date part. A stamp of any other length,
    // including an empty one, falls back to `now`.
    if (stamp.size() == kAgentStampLength)
        return stamp.left(EventLineDateLength) + QLatin1Char(' ') + stamp.mid(EventLineDateLength);
    return FormatEventTime(now);
}

QString EventCodeText(int code)
{
    // Only the low byte of the code is written, so codes above 255 wrap into two digits.
    return ByteToHex(quint8(code));
}

QString DrivePart(const TDriveRecord &drive)
{
    return QStringLiteral(". ") + LangText(kTextDrive) + QStringLiteral(" #") + QString::number(drive.DiskNumber)
        + QLatin1Char(' ') + drive.Model + QStringLiteral(", S/N: ") + drive.Serial;
}

int EventCodeToImageIndex(int code)
{
    switch (code) {
    case 1: return 15;
    case 2: return 25;
    case 3: return 17;
    case 4: return 16;
    case 5: return 1;
    case 6: return 9;
    case 7: return 1;
    case 8: return 9;
    case 9: return 19;
    case EventCommandPacket:
    case EventConfigRequested:
    case EventProjectLogRequested:
    case EventShortSelfTest:
    case EventExtendedSelfTest:
    case EventDiskTest:
    case EventAcousticLevel:
    case EventProjectStart:
    case EventConfigSent:
    case EventClearAlerts:
    case EventClearProjectLog:
    case EventTextMessage:
    case EventAgentUpdate: return 4;
    case EventCommandDone: return 10;
    case EventCommandFailed: return 9;
    case EventTransferError: return 1;
    case EventMonitoringStarted: return 20;
    case EventMonitoringStopped: return 21;
    case EventServerStarted:
    case EventServerStopped: return 15;
    default: return 0;
    }
}

QString DisplayDateTimeText(const QDateTime &time)
{
    return DisplayDateTimeText(time.date(), time.time());
}

QString DisplayDateTimeText(QDate date, QTime time)
{
    const QLocale locale;
    // The locale's long time format names the time zone; the log shows local times only.
    // Quoted literal text keeps its letters. Worked out once per locale: the log views
    // ask for it for every row they paint.
    thread_local QLocale formatLocale = QLocale::c();
    thread_local QString timeFormat;
    // Worked out again when this thread has no format yet or the locale has changed. The C locale
    // start value together with the empty format forces the first computation.
    if (timeFormat.isEmpty() || !(formatLocale == locale)) {
        timeFormat.clear();
        bool quoted = false;
        // Drops every unquoted 't', the time zone letter. An apostrophe toggles quoting and is
        // itself kept.
        for (const QChar c : locale.timeFormat(QLocale::LongFormat)) {
            if (c == QLatin1Char('\''))
                quoted = !quoted;
            if (quoted || c != QLatin1Char('t'))
                timeFormat += c;
        }
        timeFormat = timeFormat.trimmed();
        formatLocale = locale;
    }
    // The date uses the locale's short format and the time uses the stripped long format.
    return locale.toString(date, QLocale::ShortFormat) + QLatin1Char(' ') + time.toString(timeFormat);
}

// The stamp is read digit by digit into a date and a time of day: it names a wall-clock
// time, which needs no time zone, and a local date-time would ask the system for its zone
// on every row a log view paints.
QString StampToDisplayText(const QString &stamp)
{
    const QStringView text = QStringView(stamp).left(EventLineTimeLength);
    // Reads a run of digits as a number, or gives -1 at the first non-digit. A -1 year, month or
    // day makes the QDate invalid.
    const auto number = [&text](int from, int length) {
        int value = 0;
        for (int i = from; i < from + length; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    // Anything shorter, or without the blank after the date, is returned unchanged.
    if (text.size() != EventLineTimeLength || text[EventLineDateLength] != QLatin1Char(' '))
        return stamp;
    const QDate date(number(0, 4), number(4, 2), number(6, 2));
    const int hour = number(9, 2);
    const int minute = number(11, 2);
    const int second = number(13, 2);
    // QTime is not built from a -1 part; an invalid date or time returns the original stamp.
    const QTime time = hour < 0 || minute < 0 || second < 0 ? QTime() : QTime(hour, minute, second);
    return date.isValid() && time.isValid() ? DisplayDateTimeText(date, time) : stamp;
}

int EffectiveEventCount(int eventCount)
{
    // For example, an EventCount of 0 or 1 becomes 2, so a host log keeps at least 1 line.
    return qMax(eventCount, kMinEventCount);
}

int HostLogLimit(int eventCount)
{
    return EffectiveEventCount(eventCount) - 1;
}

int GlobalLogLimit(int pollListCount, int eventCount)
{
    // Computed in 64 bits so that a large product cannot overflow. For example, 10 entries and an
    // EventCount of 100 give 999, no entries give -1 and so 99999, and 2000 × 100 - 1 is capped at
    // 99999.
    const qint64 limit = qint64(pollListCount) * EffectiveEventCount(eventCount) - 1;
    return limit <= 0 || limit > kMaxGlobalLogLines ? kMaxGlobalLogLines : int(limit);
}

bool IsLoggedOnDate(const TEventLogList &lines, const QString &time, const QString &logText)
{
    return lines.IsLoggedOnDate(time, logText);
}

TEventLogRow HostLogRow(const TEventLogList &lines, int row, bool withTime)
{
    // Row 0 maps to the last line of the list. A row outside the list gives an empty row.
    const qsizetype index = lines.size() - 1 - row;
    return index >= 0 && index < lines.size() ? RowOfLine(lines.at(index), withTime) : TEventLogRow();
}

TEventLogRow GlobalLogRow(const TEventLogList &lines, int row, bool withTime)
{
    const qsizetype index = lines.size() - 1 - row;
    if (index < 0 || index >= lines.size())
        return TEventLogRow();
    const QString line = lines.at(index);
    TEventLogRow result = RowOfLine(line, withTime);
    // Splits at the first "//": text before it is the caption and text after "// " is the host
    // label. A mark at or before the text position leaves the caption empty.
    const qsizetype mark = line.indexOf(kGlobalLabelMark);
    if (mark >= 0) {
        result.Caption = mark > EventLineTextPos ? line.mid(EventLineTextPos, mark - EventLineTextPos) : QString();
        result.HostLabel = line.mid(mark + 3);
    }
    return result;
}

TEventLogRow NoHostLogRow()
{
    TEventLogRow row;
    // Both words come from the language file.
    row.Caption = LangText(kTextNoHostShown) + QLatin1Char(' ') + LangText(kTextLogOf);
    return row;
}

} // namespace kvl
