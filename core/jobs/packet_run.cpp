/*
 * Collects per-host command packets in a list and runs them as one batch of host jobs, writing
 * each packet and its outcome to the host's and the global log. FindOrAdd, AddSortedLine and
 * DropEmptyPackets shape m_list. Start moves the entries into m_entries and hands their indexes to
 * the batch, which was built with MaxJobs and the cancel flag and calls back StartJob. Every job
 * end, sent or held back, goes through PacketFinish, which reports progress and emits Ended once.
 * A generation counter, raised by each Start, lets ends and log lines of earlier runs reach the
 * event logs but not the current run's progress.
 */
#include "core/jobs/packet_run.h"

#include "core/alerts/event_log_lines.h"
#include "core/alerts/events.h"
#include "core/jobs/config_exchange.h"
#include "core/model/containers.h"
#include "foundation/clock.h"
#include "foundation/lang_text.h"

#include <algorithm>
#include <utility>

namespace kvl {

namespace {

constexpr int kTextSending = 200036;
constexpr int kTextDone = 200199;
constexpr int kTextHostNotAvailable = 200203;
constexpr int kTextError = 1;
constexpr int kTextConfiguration = 24;
constexpr int kTextViewProjectLog = 200187;

} // namespace

// m_context is declared before m_batch, so the batch is built from the already moved-in MaxJobs
// and CancelJobs.
TPacketRun::TPacketRun(TPacketRunContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)),
      m_batch(m_context.MaxJobs, m_context.CancelJobs, [this](int entry) { StartJob(entry); })
{
    // Host jobs started with these settings read the same cancel flag that this run and the host
    // list dialog set.
    m_context.JobSettings.CancelJobs = &m_context.CancelJobs;
}

void TPacketRun::SetJobSettings(THostProcessSettings settings)
{
    m_context.JobSettings = std::move(settings);
    // The caller's settings bring their own pointer, so it is pointed back at the shared flag, or
    // jobs started later would not see a cancel.
    m_context.JobSettings.CancelJobs = &m_context.CancelJobs;
}

void TPacketRun::Clear()
{
    m_list = TPacketList();
}

TPacketList TPacketRun::TakeList()
{
    // The list is handed out and an empty one is left, so FindOrAdd builds a fresh list while the
    // taken one waits.
    return std::exchange(m_list, TPacketList());
}

void TPacketRun::RestoreList(TPacketList list)
{
    m_list = std::move(list);
}

int TPacketRun::FindOrAdd(const QString &hostName, int port, TPacketKind kind, bool *added)
{
    // The key keeps the caller's case for Entries; the index uses the upper-cased copy, so
    // "Host:80" and "HOST:80" find one entry.
    const QString key = hostName + QLatin1Char(':') + QString::number(port);
    const QString indexKey = key.toUpper();
    if (const auto found = m_list.Index.constFind(indexKey); found != m_list.Index.cend()) {
        if (added)
            *added = false;
        return *found;
    }
    TPacketEntry entry;
    entry.Key = key;
    // SplitHostPort derives Host and Port from the combined key, given the poll list and the
    // default port.
    std::tie(entry.Host, entry.Port) = SplitHostPort(key, m_context.PollList, m_context.DefaultPort);
    entry.Packet.Kind = kind;
    m_list.Entries.append(entry);
    // The new entry's index is its position: the third host added gets index 2.
    m_list.Index.insert(indexKey, int(m_list.Entries.size()) - 1);
    if (added)
        *added = true;
    return int(m_list.Entries.size()) - 1;
}

void TPacketRun::DropEmptyPackets()
{
    // The index is rebuilt from nothing because dropping entries shifts later positions: with A, B
    // (empty), C, entry C moves from 2 to 1.
    const QList<TPacketEntry> entries = std::exchange(m_list.Entries, {});
    m_list.Index.clear();
    for (const TPacketEntry &entry : entries) {
        if (entry.Packet.Lines.isEmpty())
            continue;
        // Inserting before appending uses the current size, which is the position the entry is
        // about to take.
        m_list.Index.insert(entry.Key.toUpper(), int(m_list.Entries.size()));
        m_list.Entries.append(entry);
    }
}

void TPacketRun::AddSortedLine(int entry, const QString &line)
{
    QStringList &lines = m_list.Entries[entry].Packet.Lines;
    // lower_bound relies on the lines being sorted; an equal line could only sit at the bound, so
    // one comparison finds a duplicate.
    const auto at = std::lower_bound(lines.begin(), lines.end(), line);
    if (at == lines.end() || *at != line)
        lines.insert(at, line);
}

bool TPacketRun::Start()
{
    // A run that was cancelled but still has jobs ending does not block a new one; only a running,
    // uncancelled run does.
    if (m_list.Entries.isEmpty() || IsBusy())
        return false;
    // Every job of an earlier run now carries an older generation, which PacketFinish and the
    // log-line callback check.
    ++m_generation;
    m_running = true;
    m_customReply.clear();
    // Cleared so that the new run's jobs do not start out cancelled.
    m_context.CancelJobs = false;
    // The built list becomes this run's entries and m_list is left empty for the next run.
    m_entries = std::exchange(m_list, TPacketList()).Entries;
    QList<int> order;
    for (int i = 0; i < m_entries.size(); ++i) {
        m_entries[i].Started = false;
        order.append(i);
    }
    m_batch.Begin(order);
    // After Begin: the count is this run's, not the last run's. No job can have ended yet:
    // their ends arrive through the event loop.
    emit Progress(CountText(), 0);
    return true;
}

QString TPacketRun::CountText() const
{
    // With 3 of 7 entries finished this gives "3 / 7".
    return QString::number(m_batch.FinishedCount()) + QLatin1String(" / ") + QString::number(m_entries.size());
}

QString TPacketRun::FailureLine(int result, const QString &host, int port)
{
    // Result 5 for host1 at port 61230 gives " -> Error (5) <result text> @ host1 [61230]".
    return QLatin1String(" -> Error (") + QString::number(result) + QLatin1String(") ") + HostJobResultText(result)
        + QLatin1String(" @ ") + host + QLatin1String(" [") + QString::number(port) + QLatin1Char(']');
}

void TPacketRun::LogHost(const QString &hostName, int port, int code, const QString &text)
{
    PHostData host = nullptr;
    {
        // The lock is held only for the lookup; the log entry is added after it is released.
        QMutexLocker lock(&m_context.Model.HostDataLock);
        host = m_context.Model.HostList.FindHost(hostName, port);
    }
    // The settings' clock is used when set, so tests can fix the time; otherwise the system clock.
    const IClock &clock = m_context.JobSettings.Clock ? *m_context.JobSettings.Clock : SystemClock();
    m_context.Events.AddEntryToHostAndGlobalLog(host, EventCodeText(code), text, clock.Now());
}

void TPacketRun::Fetch(const QString &hostName, int port, int op, TFetchHandler handler)
{
    // Any op other than OpGetConfig is run as OpGetProjectLog.
    const bool config = op == OpGetConfig;
    LogHost(hostName, port, config ? EventConfigRequested : EventProjectLogRequested,
            LangText(kTextSending) + QLatin1String(" : ")
                + LangTextPlain(config ? kTextConfiguration : kTextViewProjectLog));
    // A fetch emits JobStarted and JobEnded like a packet job but is not part of the batch, so the
    // run's progress and Ended are untouched.
    emit JobStarted();
    THostProcess::Create(0, hostName, port, config ? OpGetConfig : OpGetProjectLog, {}, 0, m_context.JobSettings, this,
                         [this, handler = std::move(handler)](THostProcess *job) {
                             emit JobEnded();
                             // Only success is logged here; a failure reaches the caller through
                             // the outcome's Result.
                             if (job->Result() == kJobDone)
                                 LogHost(job->Host(), job->Port(), EventCommandDone, LangText(kTextDone));
                             if (handler)
                                 handler({job->Host(), job->Port(), job->Op(), job->Result(), job->Lines()});
                         });
}

void TPacketRun::StartJob(int index)
{
    TPacketEntry &entry = m_entries[index];
    entry.Started = true;
    // Captured now so that a finish or log line arriving after a later Start is recognised as
    // stale.
    const quint64 generation = m_generation;
    const TPacketKindInfo info = DescribePacket(entry.Packet, m_context.JobSettings.CodePage);
    // AllowSend sees the packet as its lines joined with CRLF. A held-back packet's finish is
    // queued, keeping to the rule that no end arrives inside Start.
    if (AllowSend && !AllowSend(entry.Host, entry.Port, entry.Packet.Lines.join(QLatin1String("\r\n")))) {
        // Unsent counts as done, so that the run can still end.
        QMetaObject::invokeMethod(
            this, [this, index, generation] { PacketFinish(nullptr, index, generation); }, Qt::QueuedConnection);
        return;
    }
    LogHost(entry.Host, entry.Port, info.EventCode, LangText(kTextSending) + QLatin1String(" : ") + info.LogText);
    THostProcessSettings settings = m_context.JobSettings;
    // Set only for a packet that carries a custom command; the job's CustomCommand later becomes
    // m_customReply.
    settings.TakeCustomCommand = !entry.Packet.CustomCommand.isEmpty();
    emit JobStarted();
    THostProcess::Create(
        -1, entry.Host, entry.Port, info.Op, entry.Packet.Lines, 0, settings, this,
        [this, index, generation](THostProcess *job) { PacketFinish(job, index, generation); },
        [this, generation](const QString &line) {
            // Lines of a job from an earlier run are dropped instead of mixing into the current
            // run's view.
            if (generation == m_generation)
                emit LogLine(line);
        });
}

void TPacketRun::PacketFinish(THostProcess *job, int index, quint64 generation)
{
    // job is null only for a packet AllowSend held back: nothing was sent, so nothing is logged
    // and no JobEnded is emitted, matching the JobStarted that was never emitted.
    if (job) {
        // What a job did is logged even when its run is over.
        if (job->Result() == kJobDone) {
            LogHost(job->Host(), job->Port(), EventCommandDone, LangText(kTextDone));
        } else if (job->Result() == kJobTransferFailed) {
            LogHost(job->Host(), job->Port(), EventTransferError, LangText(kTextHostNotAvailable));
        } else {
            LogHost(job->Host(), job->Port(), EventCommandFailed,
                    LangText(kTextError) + QLatin1String(" : ") + QString::number(job->Result()));
        }
        emit JobEnded();
    }
    // Stale finishes stop here, after logging: their index belongs to an earlier run's entries.
    if (generation != m_generation || index >= m_entries.size())
        return;
    // The batch is told of this end before progress is reported, and its answer says whether the
    // run is complete.
    const bool allDone = m_batch.Finished();
    emit Progress(CountText(), Percent());
    if (job) {
        // Each finished job overwrites the reply, so Ended carries the last one's; a held-back
        // packet leaves it as it was.
        m_customReply = job->CustomCommand();
        if (job->Result() != kJobDone)
            emit LogLine(FailureLine(job->Result(), job->Host(), job->Port()));
    }
    // m_running keeps Ended to one emission. After a cancel with three jobs still running, the
    // first of them to end emits Ended; the other two only report progress.
    if (m_running && (allDone || m_context.CancelJobs)) {
        m_running = false;
        emit Ended(m_customReply);
    }
}

} // namespace kvl
