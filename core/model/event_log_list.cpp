#include "core/model/event_log_list.h"

#include "core/model/event_log_file.h"
#include "foundation/save_file.h"

#include <QFile>
#include <QFileInfo>

#include <limits>

namespace kvl {

namespace {

// Enough bytes of UTF-8 for the characters up to the code of a line.
constexpr qsizetype kDescribedBytes = (EventLineCodePos + 2) * 4;
constexpr qint64 kMaxOffset = std::numeric_limits<quint32>::max();
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

// A line's bytes as read: its LF and then one CR before it are not part of it.
QString LineOfBytes(QByteArrayView bytes)
{
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

enum class TDateCheck { Pass, Found, Stop };

TDateCheck CheckLine(const QString &line, QStringView date, const QString &text)
{
    const QStringView lineDate = QStringView(line).left(EventLineDateLength);
    if (lineDate < date)
        return IsDriveChangeLine(line) ? TDateCheck::Pass : TDateCheck::Stop;
    if (lineDate == date && QStringView(line).mid(EventLineCodePos).startsWith(text))
        return TDateCheck::Found;
    return TDateCheck::Pass;
}

// yyyymmdd as a number when the text starts with 8 digits; digits of one width compare
// as their texts do.
std::optional<quint32> DateOf(QStringView text)
{
    if (text.size() < EventLineDateLength)
        return std::nullopt;
    quint32 date = 0;
    for (int i = 0; i < EventLineDateLength; ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        date = date * 10 + quint32(c.unicode() - '0');
    }
    return date;
}

} // namespace

TEventLogList::TEventLogList(const QStringList &lines) : m_held(lines) {}

TEventLogList &TEventLogList::operator=(const QStringList &lines)
{
    clear();
    m_held = lines;
    return *this;
}

TEventLogList::TFiledLine TEventLogList::Describe(const QString &line, qint64 offset)
{
    TFiledLine filed;
    filed.Offset = quint32(offset);
    filed.Code = qint16(EventCodeOfLine(line));
    if (const std::optional<quint32> date = DateOf(line)) {
        filed.Date = *date;
        filed.Regular = true;
    }
    return filed;
}

void TEventLogList::clear()
{
    m_path.clear();
    m_filed.clear();
    m_fileEnd = 0;
    m_endsWithLineEnd = true;
    m_dropped = 0;
    m_held.clear();
}

Status TEventLogList::Load(const QString &path)
{
    clear();
    m_path = path;
    QFile file(path);
    if (!file.exists())
        return Status::Ok();
    if (!file.open(QIODevice::ReadOnly))
        return Status::Fail(file.errorString() + QStringLiteral(": ") + path);
    const QByteArray bytes = file.readAll();
    if (bytes.size() > kMaxOffset) {
        // Beyond what offsets reach: held as text, and the next add writes the file anew.
        Result<QStringList> lines = LoadEventLogFile(path);
        m_path.clear();
        if (lines)
            m_held = std::move(lines.Value());
        return Status::Ok();
    }
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        const QByteArrayView head = QByteArrayView(bytes).sliced(start, qMin(next - start, kDescribedBytes));
        m_filed.append(Describe(LineOfBytes(head), start));
        start = next;
    }
    m_fileEnd = bytes.size();
    m_endsWithLineEnd = bytes.isEmpty() || bytes.endsWith('\n');
    return Status::Ok();
}

QByteArray TEventLogList::ReadFiled(qsizetype from, qsizetype to) const
{
    if (from >= to || m_path.isEmpty())
        return QByteArray();
    QFile file(m_path);
    const qint64 start = m_filed.at(from).Offset;
    const qint64 end = to < m_filed.size() ? qint64(m_filed.at(to).Offset) : m_fileEnd;
    if (!file.open(QIODevice::ReadOnly) || !file.seek(start))
        return QByteArray();
    return file.read(end - start);
}

QString TEventLogList::at(qsizetype index) const
{
    if (index < 0 || index >= size())
        return QString();
    if (index >= m_filed.size())
        return m_held.at(index - m_filed.size());
    return LineOfBytes(ReadFiled(index, index + 1));
}

std::optional<QStringList> TEventLogList::FiledLines() const
{
    QStringList lines;
    if (m_filed.isEmpty())
        return lines;
    const QByteArray bytes = ReadFiled(0, m_filed.size());
    const qint64 base = m_filed.first().Offset;
    if (bytes.size() != m_fileEnd - base)
        return std::nullopt;
    lines.reserve(m_filed.size());
    for (qsizetype i = 0; i < m_filed.size(); ++i) {
        const qint64 start = m_filed.at(i).Offset - base;
        const qint64 end = (i + 1 < m_filed.size() ? qint64(m_filed.at(i + 1).Offset) : m_fileEnd) - base;
        lines.append(LineOfBytes(QByteArrayView(bytes).sliced(start, end - start)));
    }
    return lines;
}

QStringList TEventLogList::Lines() const
{
    // A file that went away leaves its lines empty.
    QStringList lines = FiledLines().value_or(QStringList(m_filed.size(), QString()));
    lines.append(m_held);
    return lines;
}

void TEventLogList::Trim(int limit)
{
    const qsizetype keep = qMax(limit - 1, 0);
    if (size() <= keep)
        return;
    qsizetype excess = size() - keep;
    const qsizetype filed = qMin(excess, m_filed.size());
    m_filed.remove(0, filed);
    m_dropped += filed;
    excess -= filed;
    m_held.remove(0, excess);
}

bool TEventLogList::CanAppend(const QString &path, qint64 bytes) const
{
    if (m_fileEnd + bytes > kMaxOffset)
        return false;
    // The file as this log left it: appending to one that changed meanwhile would put the
    // line where the log does not look for it.
    const QFileInfo info(path);
    return info.exists() ? info.size() == m_fileEnd : m_fileEnd == 0;
}

Status TEventLogList::Append(const QString &path, const QString &line)
{
    if (path.isEmpty()) {
        m_held.append(line);
        return Status::Fail(QStringLiteral("no event log file"));
    }
    // The host's folder was renamed, its file with it.
    if (path != m_path && !m_path.isEmpty() && !QFileInfo::exists(m_path) && QFileInfo::exists(path))
        m_path = path;
    // A new log starts its file with an append, as any later line: a whole write waits for
    // the disk, once per new host of a fleet added at once.
    if (m_path.isEmpty() && isEmpty() && m_dropped == 0 && !QFileInfo::exists(path)) {
        m_path = path;
        m_fileEnd = 0;
        m_endsWithLineEnd = true;
    }
    const qsizetype total = size() + 1;
    if (!m_held.isEmpty() || path != m_path || (m_dropped > 0 && m_dropped >= qMax<qsizetype>(total / 2, 1)))
        return WriteWhole(path, line);
    const QByteArray bytes = (m_endsWithLineEnd ? QByteArray() : kLineEnd) + EventLogLineBytes(line);
    if (!CanAppend(path, bytes.size()))
        return WriteWhole(path, line);
    QFile file(path);
    // Unbuffered: nothing is left to be written at the close after a failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        m_held.append(line);
        return Status::Fail(file.errorString() + QStringLiteral(": ") + path);
    }
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.resize(m_fileEnd);
        m_held.append(line);
        return Status::Fail(error + QStringLiteral(": ") + path);
    }
    m_filed.append(Describe(line, m_fileEnd + bytes.size() - EventLogLineBytes(line).size()));
    m_fileEnd += bytes.size();
    m_endsWithLineEnd = true;
    return Status::Ok();
}

Status TEventLogList::WriteWhole(const QString &path, const QString &line)
{
    // Lines of a file that went away are gone with it.
    QStringList lines = FiledLines().value_or(QStringList());
    lines.append(m_held);
    lines.append(line);
    const Status written = WriteEventLogFile(path, lines);
    if (!written) {
        m_held.append(line);
        return written;
    }
    m_path = path;
    m_filed.clear();
    m_held.clear();
    m_dropped = 0;
    m_endsWithLineEnd = true;
    qint64 offset = 0;
    for (const QString &each : std::as_const(lines)) {
        const qint64 bytes = EventLogLineBytes(each).size();
        if (offset + bytes > kMaxOffset) {
            m_held.append(each); // beyond what offsets hold; the file has it all the same
            continue;
        }
        if (m_held.isEmpty()) {
            m_filed.append(Describe(each, offset));
            offset += bytes;
        } else {
            m_held.append(each);
        }
    }
    m_fileEnd = offset;
    return Status::Ok();
}

bool TEventLogList::Delete(const QString &path)
{
    if (!QFileInfo(path).isFile() || !QFile::remove(path))
        return false;
    clear();
    return true;
}

bool TEventLogList::IsLoggedOnDate(const QString &time, const QString &logText) const
{
    const QStringView date = QStringView(time).left(EventLineDateLength);
    // The whole text up to the details must match: a serial that merely begins like
    // another drive's must not hide that drive's line.
    const QString text = logText + QLatin1Char(' ');
    for (qsizetype i = m_held.size() - 1; i >= 0; --i) {
        const TDateCheck check = CheckLine(m_held.at(i), date, text);
        if (check != TDateCheck::Pass)
            return check == TDateCheck::Found;
    }
    // Only lines that can answer are read from the file: an irregular one, or one of the
    // date whose code is the text's.
    const std::optional<quint32> target = DateOf(date);
    const int textCode = EventCodeOfLine(QString(EventLineCodePos, QLatin1Char(' ')) + text.left(2));
    for (qsizetype i = m_filed.size() - 1; i >= 0; --i) {
        const TFiledLine &filed = m_filed.at(i);
        if (target && filed.Regular) {
            if (filed.Date < *target) {
                if (filed.Code == 3 || filed.Code == 4)
                    continue;
                return false;
            }
            if (filed.Date > *target || filed.Code != textCode)
                continue;
        }
        const TDateCheck check = CheckLine(at(i), date, text);
        if (check != TDateCheck::Pass)
            return check == TDateCheck::Found;
    }
    return false;
}

} // namespace kvl
