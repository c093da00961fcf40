#include "core/server/poll_list.h"

#include "core/model/host_ini.h"
#include "core/model/host_keys.h"
#include "core/transport/tcp_download.h"
#include "foundation/customization.h"
#include "foundation/data_folder.h"
#include "foundation/fields.h"
#include "foundation/ini_file.h"
#include "foundation/log.h"
#include "foundation/save_file.h"
#include "foundation/text_routines.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtEndian>

#include <optional>

namespace kvl {
namespace {

// "hosts.cfg" has one short line per host; a file far beyond this is not one.
constexpr qint64 kMaxPollListBytes = 64 * 1024 * 1024;

const QLatin1String kRemoveSection("Remove");
const QLatin1String kRemoveKey("Hosts");
const QLatin1String kMarkSuffix(",A");

QString RemoveEntry(const QString &hostName, const QString &portText)
{
    return hostName.toUpper() + QLatin1Char('*') + portText;
}

using TEncoding = TPollList::TEncoding;

TEncoding EncodingOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return TEncoding::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return TEncoding::Utf16BE;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return TEncoding::Utf8WithBom;
    return TEncoding::Utf8;
}

// UTF-16 written without its byte-order mark (as some scripts and editors save it): the
// host names and ports of a poll list are Latin text, which leaves the high byte of most
// characters 0, and UTF-8 text holds no 0 byte at all. Read as UTF-8, every line would
// look like a host name broken by control characters.
std::optional<TEncoding> Utf16WithoutMark(const QByteArray &bytes)
{
    const qsizetype pairs = bytes.size() / 2;
    qsizetype zeroFirst = 0, zeroSecond = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        zeroFirst += bytes[2 * i] == '\0';
        zeroSecond += bytes[2 * i + 1] == '\0';
    }
    if (zeroSecond * 2 >= pairs && zeroSecond > zeroFirst && pairs > 0)
        return TEncoding::Utf16LE;
    if (zeroFirst * 2 >= pairs && zeroFirst > zeroSecond && pairs > 0)
        return TEncoding::Utf16BE;
    return std::nullopt;
}

bool IsUtf16(TEncoding encoding)
{
    return encoding == TEncoding::Utf16LE || encoding == TEncoding::Utf16BE;
}

QByteArray ByteOrderMark(TEncoding encoding)
{
    switch (encoding) {
    case TEncoding::Utf8WithBom: return QByteArrayLiteral("\xEF\xBB\xBF");
    case TEncoding::Utf16LE: return QByteArrayLiteral("\xFF\xFE");
    case TEncoding::Utf16BE: return QByteArrayLiteral("\xFE\xFF");
    case TEncoding::Utf8: break;
    }
    return QByteArray();
}

// UTF-16 code units taken one for one, unpaired surrogates included, so that the text
// turns back into the very bytes it came from.
QString Utf16Units(const QByteArray &bytes, TEncoding encoding)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(encoding == TEncoding::Utf16LE ? qFromLittleEndian<quint16>(data + 2 * i)
                                                       : qFromBigEndian<quint16>(data + 2 * i));
    return text;
}

QByteArray EncodeLine(const QString &text, TEncoding encoding)
{
    if (!IsUtf16(encoding))
        return text.toUtf8();
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    auto *data = reinterpret_cast<uchar *>(bytes.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (encoding == TEncoding::Utf16LE)
            qToLittleEndian<quint16>(text[i].unicode(), data + 2 * i);
        else
            qToBigEndian<quint16>(text[i].unicode(), data + 2 * i);
    }
    return bytes;
}

// The file's lines in its own bytes, cut where SplitTextLines cuts any text.
QList<QByteArray> SplitRawLines(const QByteArray &body, TEncoding encoding)
{
    const bool wide = IsUtf16(encoding);
    const QStringList lines = SplitTextLines(wide ? Utf16Units(body, encoding) : QString::fromLatin1(body));
    QList<QByteArray> raw;
    raw.reserve(lines.size());
    for (const QString &line : lines)
        raw.append(wide ? EncodeLine(line, encoding) : line.toLatin1());
    return raw;
}

// A line that is no UTF-8 was written by an editor in the Windows code page; guessed
// tells the caller so.
QString DecodeLine(const QByteArray &bytes, TEncoding encoding, bool *guessed)
{
    *guessed = false;
    if (IsUtf16(encoding))
        return Utf16Units(bytes, encoding);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    *guessed = true;
    QStringDecoder windows("windows-1252");
    return windows.isValid() ? windows.decode(bytes) : QString::fromLatin1(bytes);
}

void LogPollListLine(qsizetype number, const QString &text)
{
    WriteLog(TextForLogLine(QStringLiteral("\"%1\" line %2 ").arg(PollListFileName).arg(number) + text));
}

} // namespace

QString TPollEntry::Host() const
{
    return GetField(Name, 1).trimmed();
}

QString TPollEntry::PortText() const
{
    // "pc7" and "pc7," name the agent on its default port, as the older files wrote them.
    const QString port = GetField(Name, 2);
    return port.trimmed().isEmpty() ? QString::number(DefaultAgentPort) : port;
}

int TPollEntry::Port() const
{
    bool ok = false;
    const int port = PortText().trimmed().toInt(&ok);
    return ok ? port : DefaultAgentPort;
}

QString TPollEntry::ValueText() const
{
    if (!Mark)
        return QString();
    return QString::asprintf("%10.8f", Mark->StartSerial) + kMarkSuffix;
}

QStringList TPollList::Names() const
{
    QStringList names;
    names.reserve(Count());
    for (const TPollEntry &entry : m_entries)
        names.append(entry.Name);
    return names;
}

void TPollList::SetNames(const QStringList &lines)
{
    m_entries.clear();
    m_entries.reserve(size_t(lines.size()));
    for (const QString &line : lines) {
        // A blank line names no host; polling it would only fail.
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        Append(eq < 0 ? line : line.left(eq));
    }
}

void TPollList::SetEntries(std::vector<TPollEntry> entries)
{
    m_entries = std::move(entries);
    for (TPollEntry &entry : m_entries)
        entry.Mark.reset();
}

QString PollListLineProblem(const QString &line)
{
    // Web-service entries name a provider, not a host; the customisation file rules them.
    if (IsWebServiceEntry(line.trimmed()))
        return QString();
    // The in-memory list keeps a run-time mark after "="; a line holding one would lose
    // what follows it.
    if (line.contains(QLatin1Char('=')))
        return QStringLiteral("the line holds \"=\"");
    const QString host = GetField(line, 1).trimmed();
    if (host.isEmpty())
        return QStringLiteral("no host name");
    const QString raw = GetFieldRaw(line, 2).trimmed();
    QString port = QString::number(DefaultAgentPort);
    if (!raw.isEmpty()) {
        port = GetField(line, 2).trimmed();
        // A double quote inside the port (other than one pair around it) would swallow the
        // comma that the start-up conversion adds, and the line would fail its next load.
        const std::optional<int> number = ParsePortText(port);
        if (!number || *number == 0 || (raw != port && raw != QuoteField(port)))
            return QStringLiteral("port \"%1\" is not a number from 1 to 65535").arg(raw);
    }
    const Result<QString> folder = MakeHostFolderName(host, port);
    if (!folder)
        return folder.Error();
    return QString();
}

bool TPollList::LoadFromFile(const QString &path)
{
    m_entries.clear();
    m_kept.clear();
    m_encoding = TEncoding::Utf8;
    m_withoutMark = false;
    m_strayByte.clear();
    m_unreadable.clear();
    QFile file(path);
    if (!file.exists())
        return false;
    if (file.size() > kMaxPollListBytes || !file.open(QIODevice::ReadOnly)) {
        m_unreadable = file.size() > kMaxPollListBytes
            ? QStringLiteral("it is larger than %1 MB").arg(kMaxPollListBytes / (1024 * 1024))
            : file.errorString();
        WriteLog(QStringLiteral("\"%1\" cannot be read (%2): no host is polled from it, and no save replaces it")
                     .arg(path, m_unreadable));
        return false;
    }
    QByteArray body = file.readAll();
    m_encoding = EncodingOf(body);
    body.remove(0, ByteOrderMark(m_encoding).size());
    if (m_encoding == TEncoding::Utf8) {
        const std::optional<TEncoding> wide = Utf16WithoutMark(body);
        m_withoutMark = wide.has_value();
        m_encoding = wide.value_or(m_encoding);
    }
    if (IsUtf16(m_encoding)) {
        if (body.size() % 2 != 0) {
            m_strayByte = body.right(1);
            body.chop(1);
        }
        const bool little = m_encoding == TEncoding::Utf16LE;
        const QString form = m_withoutMark
            ? QStringLiteral("%1-endian, without a byte-order mark").arg(little ? QLatin1String("little") : QLatin1String("big"))
            : QStringLiteral("byte-order mark %1").arg(little ? QLatin1String("FF FE") : QLatin1String("FE FF"));
        WriteLog(QStringLiteral("\"%1\" is UTF-16 (%2): read as UTF-16 and saved so%3")
                     .arg(PollListFileName, form,
                          m_strayByte.isEmpty() ? QString()
                                                : QStringLiteral("; its odd last byte is no character and is kept as it is")));
    }
    const QList<QByteArray> lines = SplitRawLines(body, m_encoding);
    // A line that names no pollable host would only ever fail its download: it is not
    // polled, and said so here, once. The user wrote it, so it stays in the file.
    std::vector<TPollEntry> entries;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        bool guessed = false;
        const QString text = DecodeLine(lines[i], m_encoding, &guessed);
        const QString content = text.trimmed();
        if (content.isEmpty() || content.startsWith(QLatin1Char(';')) || content.startsWith(QLatin1Char('#'))) {
            m_kept.push_back({int(entries.size()), lines[i], text});
            continue;
        }
        const QString problem = PollListLineProblem(text);
        if (!problem.isEmpty()) {
            LogPollListLine(i + 1, QStringLiteral("skipped: %1; it stays in the file as written: %2").arg(problem, text));
            m_kept.push_back({int(entries.size()), lines[i], text});
            continue;
        }
        if (guessed)
            LogPollListLine(i + 1, QStringLiteral("is not UTF-8, read as Windows-1252 and kept in its own bytes: %1").arg(text));
        TPollEntry entry;
        entry.Name = text;
        entry.ReadBytes = lines[i];
        entry.ReadName = text;
        entries.push_back(std::move(entry));
    }
    m_entries = std::move(entries);
    return true;
}

Status TPollList::SaveToFile(const QString &path) const
{
    if (!m_unreadable.isEmpty())
        return Status::Fail(
            QStringLiteral("\"%1\" is not saved: it could not be read at the start (%2)").arg(path, m_unreadable));
    const QByteArray lineEnd = EncodeLine(QStringLiteral("\r\n"), m_encoding);
    QByteArray bytes = m_withoutMark ? QByteArray() : ByteOrderMark(m_encoding);
    auto kept = m_kept.cbegin();
    for (int i = 0; i <= Count(); ++i) {
        // Entries removed since the load move a kept line up, never out of the file.
        for (; kept != m_kept.cend() && (kept->Before <= i || i == Count()); ++kept)
            bytes += kept->Bytes + lineEnd;
        if (i < Count()) {
            const TPollEntry &entry = m_entries[size_t(i)];
            bytes += (entry.IsAsRead() ? entry.ReadBytes : EncodeLine(entry.Name, m_encoding)) + lineEnd;
        }
    }
    bytes += m_strayByte;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Status::Fail(file.errorString());
    if (file.write(bytes) != bytes.size())
        return Status::Fail(file.errorString());
    return CommitWhole(file);
}

QStringList TPollList::KeptLines() const
{
    QStringList lines;
    for (const TKeptLine &line : m_kept)
        lines.append(line.Text);
    return lines;
}

QString TPollList::DebugText() const
{
    QString text;
    for (const TPollEntry &entry : m_entries)
        text += entry.Name + QLatin1Char('=') + entry.ValueText() + QLatin1String("\r\n");
    return text;
}

QString PollListFilePath()
{
    return ResolveFileNoCase(GetDataFolder(), PollListFileName);
}

QString MakePollListLine(const QString &host, const QString &portText)
{
    return QuoteField(host) + QLatin1Char(',') + portText + QLatin1Char(',');
}

QString TPollRemoveList::FilePath()
{
    return ResolveFileNoCase(GetDataFolder(), PollRemoveFileName);
}

void TPollRemoveList::LoadPollRemoveFile()
{
    IniFile ini(FilePath());
    ini.Load();
    m_text = ini.ReadString(kRemoveSection, kRemoveKey);
}

Status TPollRemoveList::UpdatePollRemoveFile() const
{
    IniFile ini(FilePath());
    ini.Load();
    ini.WriteString(kRemoveSection, kRemoveKey, m_text);
    return ini.Save();
}

void TPollRemoveList::SaveHostToBeRemovedFromPollList(const QString &hostName, int port)
{
    const QString entry = RemoveEntry(hostName, QString::number(port));
    if (FieldIndex(m_text, entry) >= 0)
        return;
    if (m_text.size() > 1)
        m_text += QLatin1Char(',');
    m_text += entry;
    if (const Status saved = UpdatePollRemoveFile(); !saved)
        WriteLog(saved.Error());
}

bool TPollRemoveList::IsHostSetPollRemoved(const QString &hostName, const QString &portText) const
{
    return !m_text.isEmpty() && FieldIndex(m_text, RemoveEntry(hostName, portText)) >= 0;
}

bool RemoveHostsFromPollist(TPollList &list, TPollRemoveList &removeList)
{
    const QString removeText = removeList.Text().toUpper();
    const int count = CountFields(removeText);
    for (int n = 1; n <= count; ++n) {
        const QString field = GetField(removeText, n);
        const qsizetype star = field.indexOf(QLatin1Char('*'));
        const QString host = star < 0 ? field : field.left(star);
        const QString port = star < 0 ? QString() : field.mid(star + 1);
        for (int i = list.Count() - 1; i >= 0; --i) {
            const TPollEntry &entry = list.At(i);
            if (entry.Host().toUpper() == host && entry.PortText().trimmed() == port)
                list.RemoveAt(i);
        }
    }
    removeList.SetText(QString());
    return count > 0;
}

bool ConvertDescriptionFromPollList(TPollList &list)
{
    bool moved = false;
    for (int i = 0; i < list.Count(); ++i) {
        TPollEntry &entry = list.At(i);
        if (CountFields(entry.Name) >= 3) {
            const QString description = GetField(entry.Name, 3);
            if (!description.isEmpty()) {
                const QString host = entry.Host();
                const QString port = entry.PortText().trimmed();
                WriteHostDescription(host, port, description);
                entry.Name = QuoteField(host) + QLatin1Char(',') + port;
                moved = true;
            }
        }
        // The closing comma is the line's form in memory; a line otherwise as read keeps
        // its own bytes in the file. A line that ends inside an unclosed quote would take
        // the comma into its last field and name another host: it stays as it is.
        const QString closed = entry.Name + QLatin1Char(',');
        if (!entry.Name.endsWith(QLatin1Char(',')) && CountFields(closed) == CountFields(entry.Name) + 1) {
            const bool asRead = entry.IsAsRead();
            entry.Name = closed;
            if (asRead)
                entry.ReadName = entry.Name;
        }
    }
    return moved;
}

void AddCloudEntries(TPollList &list, const TCustomization &customization)
{
    if (!customization.RemoteEnabled)
        return;
    for (int i = list.Count() - 1; i >= 0; --i)
        if (list.At(i).Name.contains(QLatin1String(kWebServicePrefix)))
            list.RemoveAt(i);
    const int count = CountFields(customization.RemoteProvider);
    for (int n = 1; n <= count; ++n)
        list.Append(QLatin1String(kWebServicePrefix) + GetField(customization.RemoteProvider, n));
}

void LoadPollListAtStartup(TPollList &list, TPollRemoveList &removeList, const TCustomization &customization,
                           const QString &path)
{
    list.LoadFromFile(path);
    const auto save = [&list, &path] {
        if (const Status saved = list.SaveToFile(path); !saved)
            WriteLog(saved.Error());
    };
    if (RemoveHostsFromPollist(list, removeList)) {
        if (const Status saved = removeList.UpdatePollRemoveFile(); !saved)
            WriteLog(saved.Error());
        save();
    }
    if (ConvertDescriptionFromPollList(list))
        save();
    AddCloudEntries(list, customization);
}

} // namespace kvl
