/*
 * Holds the host list dialog's rows and the rules for adding, editing, removing and sorting them,
 * plus helpers that parse ports, IP ranges and import files. Fill loads the rows from the poll and
 * restore lines; AddHost, Rename, SetPortText and Remove change them afterwards. m_keys counts
 * rows per upper-cased name and port text to catch duplicates, and EnsureIndex rebuilds it
 * whenever a change has cleared m_keysValid. Removing an existing row records it in DeleteList or
 * ArchiveList, adding it again takes it back out, and ToEdit hands the rows and both lists on as
 * one edit.
 */
#include "console/host_list_rows.h"

#include "core/model/host_keys.h"
#include "foundation/fields.h"
#include "foundation/lang_text.h"

#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace kvl {
namespace {

const QLatin1String kCloudPrefix("CLOUD:");
constexpr int kDefaultAgentPortValue = 61230;

void RemoveEntry(QStringList &list, const QString &entry)
{
    // Removes every match, ignoring case, so a host added again under other capitals still leaves
    // the list.
    list.removeIf([&](const QString &item) { return item.compare(entry, Qt::CaseInsensitive) == 0; });
}

} // namespace

THostListShared &HostListShared()
{
    static THostListShared shared;
    return shared;
}

QString THostListRows::DuplicateKey(const QString &name, const QString &portText)
{
    // "web1" on "61230" gives WEB1, a newline, then 61230: names match in any case, but port texts
    // only exactly, so "061230" makes another key.
    return name.toUpper() + QLatin1Char('\n') + portText;
}

void THostListRows::EnsureIndex()
{
    if (m_keysValid)
        return;
    m_keys.clear();
    m_keys.reserve(m_rows.size());
    for (const THostRow &row : std::as_const(m_rows))
        ++m_keys[DuplicateKey(row.Caption, row.PortText)];
    m_keysValid = true;
}

void THostListRows::Fill(const QStringList &pollLines, const QStringList &restoreLines, const TDescribe &describe)
{
    m_rows.clear();
    m_keysValid = false;
    ArchiveList.clear();
    DeleteList.clear();
    m_rows.reserve(pollLines.size() + restoreLines.size());
    const auto append = [this](const QString &host, const QString &port, const QString &description) {
        THostRow row;
        row.Caption = host;
        row.PortText = port;
        row.Description = description;
        // LoadedName and LoadedPort keep the values as they were read, and ToEdit passes them on
        // beside the possibly renamed ones.
        row.LoadedName = host;
        row.LoadedPort = port;
        m_rows.append(row);
    };
    for (const QString &line : pollLines) {
        // Web-service entries come from the customisation, not from the user's list.
        if (line.startsWith(kCloudPrefix, Qt::CaseInsensitive))
            continue;
        const QString host = GetField(line, 1).trimmed();
        if (host.isEmpty())
            continue;
        const QString port = GetField(line, 2);
        // Poll lines get their description from describe when one is given; restore lines carry it
        // in field 3.
        append(host, port, describe ? describe(host, port) : QString());
    }
    for (const QString &line : restoreLines) {
        const QString host = GetField(line, 1).trimmed();
        if (!host.isEmpty())
            append(host, GetField(line, 2), GetField(line, 3));
    }
}

TAddHost THostListRows::AddHost(const QString &name, int port, const QString &description)
{
    if (name.trimmed().isEmpty())
        return TAddHost::Blank;
    const QString host = WithoutLeadingBackslashes(name);
    // A name of only two backslashes passes the first check but is blank once stripped.
    if (host.trimmed().isEmpty())
        return TAddHost::Blank;
    if (!IsSafeHostName(host))
        return TAddHost::Unsafe;
    if (port < 1)
        port = kDefaultAgentPortValue;
    // A range or an import adds thousands of hosts on one port: they share its text.
    if (port != m_lastPort) {
        m_lastPort = port;
        m_lastPortText = QString::number(port);
    }
    const QString portText = m_lastPortText;
    EnsureIndex();
    const QString key = DuplicateKey(host, portText);
    // Duplicates are refused before anything changes, so a refused host leaves the rows and the
    // index as they were.
    if (m_keys.contains(key))
        return TAddHost::Duplicate;
    THostRow row;
    row.Caption = host;
    row.PortText = portText;
    row.Description = description;
    m_rows.append(row);
    // The index is updated in place, so it stays valid for the next add of a range or an import.
    m_keys.insert(key, 1);
    // A host removed earlier and now added again is taken off both lists; the entry is written as
    // host*port, the way Remove writes it.
    if (!DeleteList.isEmpty() || !ArchiveList.isEmpty()) {
        const QString entry = host + QLatin1Char('*') + portText;
        RemoveEntry(DeleteList, entry);
        RemoveEntry(ArchiveList, entry);
    }
    return TAddHost::Added;
}

void THostListRows::Reserve(int extra)
{
    // The index is built first because EnsureIndex clears a stale index, which would discard a
    // reservation made before it.
    EnsureIndex();
    m_rows.reserve(m_rows.size() + extra);
    m_keys.reserve(m_keys.size() + extra);
}

THostRow &THostListRows::Edit(int index)
{
    // There is no bounds check; changing Caption or PortText through this reference leaves the
    // duplicate index stale.
    return m_rows[index];
}

void THostListRows::SetPortText(const QList<int> &indices, const QString &portText)
{
    for (const int i : indices)
        if (i >= 0 && i < Count())
            m_rows[i].PortText = portText;
    // The port text is part of the duplicate key, unlike the description below.
    m_keysValid = false;
}

void THostListRows::SetDescription(const QList<int> &indices, const QString &description)
{
    for (const int i : indices)
        if (i >= 0 && i < Count())
            m_rows[i].Description = description;
}

bool THostListRows::Rename(int index, const QString &name)
{
    // Unlike AddHost, a rename is neither checked for duplicates nor stripped of backslashes.
    if (index < 0 || index >= Count() || name.trimmed().isEmpty() || !IsSafeHostName(name))
        return false;
    m_rows[index].Caption = name;
    m_keysValid = false;
    return true;
}

bool THostListRows::AnyExisting(const QList<int> &indices) const
{
    return std::any_of(indices.begin(), indices.end(),
                       [this](int i) { return i >= 0 && i < Count() && m_rows[i].IsExisting(); });
}

void THostListRows::Remove(QList<int> indices, bool deleteData)
{
    // Sorted and made unique so that each row is handled once; 5, 2, 5 becomes 2, 5.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    indices.removeIf([this](int i) { return i < 0 || i >= Count(); });
    for (const int i : std::as_const(indices))
        if (m_rows[i].IsExisting())
            (deleteData ? DeleteList : ArchiveList).append(m_rows[i].Caption + QLatin1Char('*') + m_rows[i].PortText);
    // Rows are removed from the highest index down, so the lower indices still point at their
    // rows.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
        m_rows.removeAt(*it);
    m_keysValid = false;
}

void THostListRows::Sort(int column, int direction)
{
    const auto text = [column](const THostRow &row) -> const QString & {
        switch (column) {
        case 0: return row.Caption;
        case 2: return row.Description;
        case 3: return row.Version;
        default: return row.Status;
        }
    };
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const THostRow &a, const THostRow &b) {
        int c = 0;
        // The port column compares leading digits as numbers, so "8080" sorts after "443"; the
        // other columns compare text without regard to case.
        if (column == 1)
            c = LeadingDigitsValue(a.PortText) < LeadingDigitsValue(b.PortText) ? -1
                : LeadingDigitsValue(a.PortText) > LeadingDigitsValue(b.PortText) ? 1 : 0;
        else
            c = text(a).compare(text(b), Qt::CaseInsensitive);
        // Multiplying by a direction of -1 reverses the order; stable sorting keeps ties in their
        // current order.
        return c * direction < 0;
    });
}

THostListEdit THostListRows::ToEdit() const
{
    THostListEdit edit;
    edit.Rows.reserve(m_rows.size());
    for (const THostRow &row : m_rows)
        edit.Rows.append({row.Caption, row.PortText, row.Description, row.LoadedName, row.LoadedPort});
    edit.ArchivedHosts = ArchiveList;
    edit.RemovedHosts = DeleteList;
    return edit;
}

QString StatusProbeText(int result)
{
    switch (result) {
    case -1: return LangText(1);      // "Error"
    case 0: return LangText(200122);  // the agent answered
    case 1: return LangText(200123);  // the host answered ping, the agent not
    default: return LangText(200124); // neither
    }
}

QString AgentVersionText(const QString &version, bool isService)
{
    return version + (isService ? QStringLiteral(" (S)") : QStringLiteral(" (A)"));
}

int LeadingDigitsValue(const QString &text)
{
    qint64 value = 0;
    for (const QChar c : text) {
        if (!c.isDigit())
            break;
        // Stops at the first non-digit and clamps at INT_MAX: "80x" gives 80 and "x80" gives 0.
        value = std::min<qint64>(value * 10 + c.digitValue(), INT_MAX);
    }
    return int(value);
}

std::optional<int> ParseTypedPort(const QString &text)
{
    const std::optional<int> port = ParsePortText(text);
    // Rejects text that does not parse and ports below 1, such as "0".
    if (!port || *port < 1)
        return std::nullopt;
    return port;
}

QString WithoutLeadingBackslashes(const QString &name)
{
    QString host = name;
    // At most two leading backslashes are removed, as in a UNC prefix; a third one stays.
    for (int i = 0; i < 2 && host.startsWith(QLatin1Char('\\')); ++i)
        host.remove(0, 1);
    return host;
}

bool IsSafeHostName(const QString &name)
{
    // A name counts as accepted exactly when MakeHostFolderName can build a folder name from it,
    // tried with the port text "1".
    return bool(MakeHostFolderName(name.trimmed(), QStringLiteral("1")));
}

Result<QStringList> ExpandIPRange(quint32 start, quint32 end, int cap)
{
    int from[4], to[4];
    qint64 count = 1;
    for (int i = 0; i < 4; ++i) {
        from[i] = int((start >> (24 - 8 * i)) & 0xFF);
        to[i] = int((end >> (24 - 8 * i)) & 0xFF);
        count *= std::max(0, to[i] - from[i] + 1);
    }
    if (count > cap)
        return Result<QStringList>::Fail(QStringLiteral("The range holds %1 addresses; at most %2 can be added at once.")
                                             .arg(count)
                                             .arg(cap));
    QStringList addresses;
    addresses.reserve(int(count));
    for (int a = from[0]; a <= to[0]; ++a)
        for (int b = from[1]; b <= to[1]; ++b)
            for (int c = from[2]; c <= to[2]; ++c)
                for (int d = from[3]; d <= to[3]; ++d)
                    addresses.append(QStringLiteral("%1.%2.%3.%4").arg(a).arg(b).arg(c).arg(d));
    return Result<QStringList>::Ok(addresses);
}

TImportLines ParseImportLines(const QStringList &lines, int defaultPort)
{
    TImportLines result;
    for (const QString &raw : lines) {
        QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // Stops once kMaxHostCandidates hosts have been collected and flags the cut.
        if (result.Hosts.size() >= kMaxHostCandidates) {
            result.Capped = true;
            break;
        }
        // A line with only a host gets the default port: "srv1" becomes "srv1,61230" when 61230 is
        // the default.
        if (CountFields(line) < 2)
            line += QLatin1Char(',') + QString::number(defaultPort);
        QString host = GetField(line, 1);
        const qsizetype slash = host.indexOf(QLatin1Char('/'));
        if (slash >= 0)
            host.truncate(slash);
        host = host.trimmed();
        // Hosts that are empty after trimming or that hold a comma are counted as skipped.
        if (host.isEmpty() || host.contains(QLatin1Char(','))) {
            ++result.Skipped;
            continue;
        }
        // "host,61230, mail server": the blank after the comma only separates.
        result.Hosts.append({host, GetField(line, 2).trimmed(), GetField(line, 3).trimmed()});
    }
    return result;
}

Result<QStringList> ReadImportFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QStringList>::Fail(file.errorString());
    if (file.size() > kMaxImportFileBytes)
        return Result<QStringList>::Fail(QStringLiteral("The file is larger than %1 MB.").arg(kMaxImportFileBytes >> 20));
    // Reads one byte past the limit, so a file that grew after the size check is still refused.
    const QByteArray bytes = file.read(kMaxImportFileBytes + 1);
    if (bytes.size() > kMaxImportFileBytes)
        return Result<QStringList>::Fail(QStringLiteral("The file is larger than %1 MB.").arg(kMaxImportFileBytes >> 20));
    // Lists written by hand come in UTF-8 or the old 8-bit code page.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // Bytes that are not valid UTF-8 are decoded in full as Latin-1 instead.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    // CR LF is replaced first so that it does not become two line breaks; a lone CR then counts as
    // one.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A trailing newline leaves an empty last line, which ParseImportLines skips.
    return Result<QStringList>::Ok(text.split(QLatin1Char('\n')));
}

QStringList CandidateLines(const QList<TImportedHost> &hosts)
{
    QStringList lines;
    lines.reserve(hosts.size());
    for (const TImportedHost &host : hosts)
        lines.append(QuoteFieldIfNeeded(host.Host) + QLatin1Char(',') + QuoteFieldIfNeeded(host.PortText)
                     + QLatin1Char(',') + QuoteFieldIfNeeded(host.Description));
    return lines;
}

} // namespace kvl
