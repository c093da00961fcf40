/*
 * Holds the selection window's candidates as comma-field text lines and works on them: loading,
 * sorting, checking by wildcard mask, exporting and dropping known clients. Every line keeps a tag
 * fixed at loading, and a tag-to-row index rebuilt after each reorder lets probe results land on
 * the right line after any resort. THostsFilterProbes pulls requests from NextProbe, runs up to
 * kMaxProbes status jobs and writes each outcome back through ApplyProbe. ScanKnownClients reads
 * each host folder's newest complete report into NAME=address entries, and TKnownClientScan runs
 * it on its own thread, posting progress and the result to the application object's thread.
 */
#include "console/hosts_filter_lines.h"

#include "core/model/report_document.h"
#include "core/model/report_files.h"
#include "core/model/report_readers.h"
#include "foundation/fields.h"
#include "foundation/lang_text.h"
#include "console/host_list_rows.h"
#include "foundation/data_folder.h"
#include "foundation/log.h"
#include "foundation/network.h"
#include "foundation/save_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <numeric>

namespace kvl {
namespace {

// Paths of the computer name and address in a report, both needed for a known-client entry.
const QLatin1String kComputerNamePath("<General_Information><Computer_Information><Computer_Name>");
const QLatin1String kAddressPath("<General_Information><Computer_Information><IP_Address>");

// One mask element against one character; `m` moves past the element.
bool MatchOne(const QString &mask, qsizetype &m, QChar c, bool &isSet)
{
    isSet = false;
    const QChar folded = c.toCaseFolded();
    if (mask.at(m) == QLatin1Char('?')) {
        ++m;
        return true;
    }
    // A set needs a ']' at least two positions on, so in "[]x]" the first ']' is a member; with no
    // closing bracket the '[' falls through and matches itself.
    if (mask.at(m) == QLatin1Char('[')) {
        const qsizetype close = mask.indexOf(QLatin1Char(']'), m + 2);
        if (close > m) {
            isSet = true;
            qsizetype i = m + 1;
            bool negate = false;
            if (mask.at(i) == QLatin1Char('!') || mask.at(i) == QLatin1Char('^')) {
                negate = true;
                ++i;
            }
            bool found = false;
            for (; i < close; ++i) {
                // A member, a '-' and another member before the bracket form a range, compared
                // case-folded: "[a-c]" against 'B' folds to 'b', inside 'a'..'c'; a '-' just
                // before ']' is an ordinary member.
                if (i + 2 < close && mask.at(i + 1) == QLatin1Char('-')) {
                    const QChar lo = mask.at(i).toCaseFolded(), hi = mask.at(i + 2).toCaseFolded();
                    found = found || (folded >= lo && folded <= hi);
                    i += 2;
                } else {
                    found = found || mask.at(i).toCaseFolded() == folded;
                }
            }
            // The whole set is consumed; negation flips whether a member was found.
            m = close + 1;
            return found != negate;
        }
    }
    // Any other character matches itself, ignoring case.
    return mask.at(m++).toCaseFolded() == folded;
}

// Case-insensitive order, reversed when direction is -1.
int CompareField(const QString &a, const QString &b, int direction)
{
    return a.compare(b, Qt::CaseInsensitive) * direction;
}

} // namespace

bool MatchesHostMask(const QString &text, const QString &mask)
{
    // Greedy match with one back-track point: the last "*" seen.
    qsizetype n = 0, m = 0, starMask = -1, starText = 0;
    while (n < text.size()) {
        if (m < mask.size() && mask.at(m) == QLatin1Char('*')) {
            starMask = m++;
            starText = n;
            continue;
        }
        bool isSet = false;
        qsizetype next = m;
        if (m < mask.size() && MatchOne(mask, next, text.at(n), isSet)) {
            m = next;
            ++n;
        } else if (starMask >= 0) {
            m = starMask + 1;
            n = ++starText;
        } else {
            return false;
        }
    }
    // Trailing stars match nothing, so "ab*" matches "ab"; an empty mask matches only an empty
    // text.
    while (m < mask.size() && mask.at(m) == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

QString GetResponseValue(const QString &text, const QString &key)
{
    QString lines = text;
    // CR becomes LF so CRLF, CR and LF endings all split; the empty pieces CRLF leaves are
    // skipped.
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString &line : lines.split(QLatin1Char('\n'))) {
        if (line.isEmpty())
            continue;
        if (NameOfPair(line) == key)
            return ValueOfPair(line).trimmed();
    }
    return {};
}

QString THostsFilterLines::Field(int index, int field) const
{
    return GetField(m_lines[index], field);
}

void THostsFilterLines::SetField(int index, int field, const QString &value)
{
    m_lines[index] = kvl::SetField(m_lines[index], value, field);
}

// Each line becomes host, port, description, an empty learnt field, "1" and kNotProbed; its tag is
// 1000 plus its source position and never changes, whatever the later order.
void THostsFilterLines::Load(const QStringList &raw)
{
    m_lines.clear();
    m_tags.clear();
    m_lines.reserve(raw.size());
    m_tags.reserve(raw.size());
    for (int i = 0; i < raw.size(); ++i) {
        const QString &line = raw[i];
        m_lines.append(QuoteFieldIfNeeded(GetField(line, 1)) + QLatin1Char(',') + QuoteFieldIfNeeded(GetField(line, 2))
                       + QLatin1Char(',') + QuoteFieldIfNeeded(GetField(line, 3)) + QStringLiteral(",,1,")
                       + QLatin1String(kNotProbed));
        m_tags.append(kFilterTagBase + i);
    }
    // Probe flags are indexed by tag - kFilterTagBase, that is by source position, not by current
    // row.
    m_probeStarted = QList<bool>(raw.size(), false);
    m_probeCursor = 0;
    // From kFilterSortLimit lines the sort is skipped, but the tag index must still be built
    // because ApplyProbe finds lines only through it.
    if (m_lines.size() < kFilterSortLimit)
        Order();
    else
        RebuildTagIndex();
}

// Maps each tag to its current row; needed again whenever rows move.
void THostsFilterLines::RebuildTagIndex()
{
    m_indexOfTag.clear();
    m_indexOfTag.reserve(m_tags.size());
    for (int i = 0; i < m_tags.size(); ++i)
        m_indexOfTag.insert(m_tags[i], i);
}

int THostsFilterLines::SelectedCount() const
{
    return int(std::count_if(m_lines.begin(), m_lines.end(),
                             [](const QString &line) { return GetField(line, FieldChecked) == QLatin1String("1"); }));
}

void THostsFilterLines::HeaderClicked(int column)
{
    m_sortColumn = column;
    // The direction flips on every click, even on a newly chosen column: starting from 1, the
    // first click sorts descending.
    m_sortDirection = -m_sortDirection;
    Order();
}

void THostsFilterLines::Order()
{
    // The fields are read once, not in every comparison.
    const int first = m_sortColumn == ColumnHost ? FieldHost : m_sortColumn == ColumnOther ? FieldOther : FieldStatus;
    const int second = m_sortColumn == ColumnHost ? FieldOther : FieldHost;
    struct TKey {
        QString First, Second;
    };
    QList<TKey> keys;
    keys.reserve(m_lines.size());
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        // Ports as numbers: padded, 9 comes before 61230.
        const QString firstKey = m_sortColumn == ColumnPort ? QStringLiteral("%1").arg(ProbePortOf(int(i)), 5, 10, QLatin1Char('0'))
                                                            : GetField(m_lines[i], first);
        keys.append({firstKey, GetField(m_lines[i], second)});
    }
    QList<int> order(m_lines.size());
    std::iota(order.begin(), order.end(), 0);
    const int direction = m_sortDirection;
    // Indices are sorted stably, so rows with equal keys keep their previous order, and lines and
    // tags are then moved together to stay paired.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        int c = CompareField(keys[a].First, keys[b].First, direction);
        if (c == 0)
            c = CompareField(keys[a].Second, keys[b].Second, direction);
        return c < 0;
    });
    QStringList lines;
    QList<int> tags;
    lines.reserve(order.size());
    tags.reserve(order.size());
    for (const int i : order) {
        lines.append(m_lines[i]);
        tags.append(m_tags[i]);
    }
    m_lines = std::move(lines);
    m_tags = std::move(tags);
    // The probe cursor restarts at the top of the new order; lines already started or probed are
    // skipped by NextProbe, so none is probed twice.
    m_probeCursor = 0;
    RebuildTagIndex();
}

void THostsFilterLines::Toggle(int index)
{
    if (index < 0 || index >= Count())
        return;
    // Any value but "1" counts as unchecked and becomes "1".
    SetField(index, FieldChecked, Field(index, FieldChecked) == QLatin1String("1") ? QStringLiteral("0")
                                                                                   : QStringLiteral("1"));
}

void THostsFilterLines::SelectAll(bool value)
{
    for (int i = 0; i < Count(); ++i)
        SetField(i, FieldChecked, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void THostsFilterLines::SelectMask(const QString &mask, bool value)
{
    const QString text = value ? QStringLiteral("1") : QStringLiteral("0");
    for (int i = 0; i < Count(); ++i) {
        // Lines already in the wanted state are left; a line changes when either its host or its
        // learnt identity matches the mask.
        if (Field(i, FieldChecked) == text)
            continue;
        if (MatchesHostMask(Field(i, FieldHost), mask) || MatchesHostMask(Field(i, FieldOther), mask))
            SetField(i, FieldChecked, text);
    }
}

int THostsFilterLines::ProbePortOf(int index) const
{
    bool ok = false;
    // The trimmed port must be a whole number from 1 to 65535: "80 " gives 80, while "0", blank or
    // "80x" give m_probePort.
    const int port = Field(index, FieldPort).trimmed().toInt(&ok);
    return ok && port > 0 && port <= 65535 ? port : m_probePort;
}

bool THostsFilterLines::NextProbe(TProbeRequest &request)
{
    while (m_probeCursor < m_lines.size()) {
        const int index = int(m_probeCursor++);
        // The slot is the source position, the index of m_probeStarted.
        const int slot = m_tags[index] - kFilterTagBase;
        // The cursor moves past every line it looks at, so each call continues rather than
        // rescans; a line is skipped once started or once its status is no longer kNotProbed.
        if (m_probeStarted[slot] || Field(index, FieldStatus) != QLatin1String(kNotProbed))
            continue;
        m_probeStarted[slot] = true;
        request.Tag = m_tags[index];
        request.Host = Field(index, FieldHost);
        request.Port = ProbePortOf(index);
        return true;
    }
    return false;
}

bool THostsFilterLines::ApplyProbe(int tag, int result, const QString &agentVersion, bool isService,
                                   const QString &statusText)
{
    // Found by tag because the lines may have been resorted since the probe began.
    const auto found = m_indexOfTag.constFind(tag);
    if (found == m_indexOfTag.cend())
        return false;
    const int index = found.value();
    QString status = StatusProbeText(result);
    // Only result 0 appends the agent version and fills the learnt field: an IPv4 host takes the
    // response's "PC" value, a name its "IP" value; an empty value keeps the old field.
    if (result == 0) {
        status += QLatin1Char(' ') + AgentVersionText(agentVersion, isService);
        const QString key = IsIPv4Text(Field(index, FieldHost)) ? QStringLiteral("PC") : QStringLiteral("IP");
        const QString other = GetResponseValue(statusText, key);
        if (!other.isEmpty())
            SetField(index, FieldOther, other);
    }
    SetField(index, FieldStatus, status);
    return true;
}

bool THostsFilterLines::IsKnownClient(const QString &line, const QStringList &knownClients, QStringList &log)
{
    const QString host = GetField(line, FieldHost).toUpper();
    const QString other = GetField(line, FieldOther).toUpper();
    // An address that no probe named is never taken for a known client.
    const QString wanted = IsIPv4Text(host) ? other : host;
    if (wanted.isEmpty())
        return false;
    for (const QString &entry : knownClients) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals >= 0 && entry.left(equals) == wanted) {
            log.append(host + QStringLiteral(" = ") + other);
            return true;
        }
    }
    return false;
}

QStringList THostsFilterLines::DropKnownClients(const QStringList &knownClients)
{
    QStringList clients = knownClients;
    // A finished scan ends with the kKnownClientsDone marker, removed so it is never compared as
    // an entry; a stopped scan's list has none.
    if (!clients.isEmpty() && clients.last() == QLatin1String(kKnownClientsDone))
        clients.removeLast();
    QStringList log;
    for (int i = 0; i < Count(); ++i)
        if (Field(i, FieldChecked) == QLatin1String("1") && IsKnownClient(m_lines[i], clients, log))
            SetField(i, FieldChecked, QStringLiteral("0"));
    return log;
}

QStringList THostsFilterLines::ExportLines(bool onlySelected) const
{
    QStringList out;
    for (int i = 0; i < Count(); ++i) {
        if (onlySelected && Field(i, FieldChecked) != QLatin1String("1"))
            continue;
        QString line = QuoteFieldIfNeeded(Field(i, FieldHost)) + QLatin1Char(',')
            + QuoteFieldIfNeeded(Field(i, FieldPort)) + QLatin1Char(',') + QuoteFieldIfNeeded(Field(i, FieldDescription));
        // At most two trailing commas go, so when port and description come out empty only the
        // host is left, while an empty port before a description keeps "host,,desc".
        for (int k = 0; k < 2 && line.endsWith(QLatin1Char(',')); ++k)
            line.chop(1);
        out.append(line);
    }
    return out;
}

Status THostsFilterLines::ExportHostList(const QString &fileName, bool onlySelected) const
{
    // Lines end in CRLF; the target is only replaced when the QSaveFile is committed, which is
    // left to CommitWhole.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return Status::Fail(file.errorString());
    for (const QString &line : ExportLines(onlySelected))
        file.write(line.toUtf8() + "\r\n");
    return CommitWhole(file);
}

QStringList ScanKnownClients(const QString &hostDataRoot, const std::atomic<bool> &stop,
                             const std::function<void(int found)> &progress)
{
    QStringList clients;
    const QFileInfoList folders = QDir(hostDataRoot).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Folders go in name order and the stop flag is read before each; a folder is skipped when its
    // newest report is missing, empty, incomplete, unloadable or lacks the name or address.
    // Progress gets the running count on the scanning thread.
    for (const QFileInfo &folder : folders) {
        if (stop)
            return clients;
        QString newest, oldest, previous;
        GetReportFileNames(folder.absoluteFilePath(), newest, oldest, previous);
        if (newest.isEmpty() || QFileInfo(newest).size() <= 0 || !IsCompleteXMLFile(newest))
            continue;
        TReportDocument doc;
        if (!LoadReportXMLFile(doc, newest))
            continue;
        const QString name = GetXMLPathText(doc, kComputerNamePath).trimmed().toUpper();
        const QString address = GetXMLPathText(doc, kAddressPath).trimmed();
        if (name.isEmpty() || address.isEmpty())
            continue;
        clients.append(name + QLatin1Char('=') + address);
        if (progress)
            progress(int(clients.size()));
    }
    clients.append(QLatin1String(kKnownClientsDone));
    return clients;
}

// The stop flag lives in a block the thread shares, so the thread can still read it after this
// object is destroyed.
struct TKnownClientScan::TShared {
    std::atomic<bool> Stop{false};
};

TKnownClientScan::TKnownClientScan(QObject *parent)
    : QObject(parent)
{
}

TKnownClientScan::~TKnownClientScan()
{
    // Only asks the thread to stop; its copy of the shared block keeps the flag alive, and its
    // posted result is ignored because the QPointer is then null.
    if (m_shared)
        m_shared->Stop = true;
}

void TKnownClientScan::Start(const QString &hostDataRoot)
{
    // A second Start during a run is ignored; each run gets a fresh stop flag.
    if (m_running)
        return;
    m_running = true;
    m_clients.clear();
    m_shared = std::make_shared<TShared>();
    QPointer<TKnownClientScan> self(this);
    std::shared_ptr<TShared> shared = m_shared;
    QObject *app = QCoreApplication::instance();
    // Progress and the result are posted with the application object as context, so they run on
    // its thread; the QPointer makes them do nothing once this object is gone.
    QThread *thread = QThread::create([self, shared, hostDataRoot, app] {
        const QStringList clients = ScanKnownClients(hostDataRoot, shared->Stop, [&](int found) {
            QMetaObject::invokeMethod(app, [self, found] {
                if (self)
                    emit self->Progress(found);
            });
        });
        QMetaObject::invokeMethod(app, [self, clients] {
            if (!self)
                return;
            self->m_clients = clients;
            self->m_running = false;
            emit self->Finished();
        });
    });
    // The thread object deletes itself once its function returns.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

} // namespace kvl

namespace kvl {

// m_lines is a reference: the THostsFilterLines must outlive these probes.
THostsFilterProbes::THostsFilterProbes(THostsFilterLines &lines, THostProcessSettings settings, QObject *parent)
    : QObject(parent), m_lines(lines), m_settings(std::move(settings))
{
}

// Called to start and after each finish, it fills free slots up to kMaxProbes; AllProbed fires
// when nothing runs afterwards, also when there was nothing to probe, but never once stopped.
void THostsFilterProbes::ThreadSchedule()
{
    if (m_stopped)
        return;
    TProbeRequest request;
    while (m_running < kMaxProbes && m_lines.NextProbe(request)) {
        ++m_running;
        m_mostAtOnce = std::max(m_mostAtOnce, m_running);
        THostProcess::Create(request.Tag, request.Host, request.Port, OpStatus, {}, 0, m_settings, this,
                             [this](THostProcess *job) { ThrFinish(job); });
    }
    if (m_running == 0)
        emit AllProbed();
}

void THostsFilterProbes::ThrFinish(THostProcess *job)
{
    // The count drops even after Stop, so RunningProbes reaches 0 as stopped jobs end, while their
    // results are dropped.
    --m_running;
    if (m_stopped)
        return;
    // A tag with no line is logged to kFilterErrorLogName; LinesChanged is still emitted and
    // scheduling goes on.
    if (job->Op() == OpStatus
        && !m_lines.ApplyProbe(job->Tag(), job->Result(), job->AgentVersion(), job->IsService(), job->StatusText()))
        WriteLog(QStringLiteral("Error: no candidate for the probe  ") + job->Host(),
                 QLatin1String(kFilterErrorLogName));
    emit LinesChanged();
    ThreadSchedule();
}

} // namespace kvl
