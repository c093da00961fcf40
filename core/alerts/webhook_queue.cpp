/*
 * Keeps, per target key, the alert events waiting for a webhook, mirrored line for line in a queue
 * file, and sends them in batches on worker threads. Enqueue adds an event to every target whose
 * kinds include it, and appends all of that event's lines in one write. The one-second timer calls
 * Tick, which first drops targets no longer in the settings and then starts a delivery for each
 * target that is due. Start copies the oldest batch into a TJob shared with its worker thread.
 * Finish, run back on this object's thread, either schedules a retry with a doubling pause or
 * removes the batch by id and rewrites the file.
 */
#include "core/alerts/webhook_queue.h"

#include "core/alerts/net_log.h"
#include "foundation/clock.h"
#include "foundation/data_folder.h"
#include "foundation/log.h"

#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QThread>

namespace kvl {

namespace {

// Between a line's target and its event: neither a URL nor compact JSON holds a tab.
constexpr QLatin1Char kKeySeparator('\t');

// Builds a file line as key, tab, then the event's compact JSON; Enqueue builds the same shape
// inline, and Init splits it again at the first tab.
QString QueueLine(const QString &key, const TAlertEvent &event)
{
    return key + kKeySeparator + QString::fromUtf8(QJsonDocument(AlertEventToJson(event)).toJson(QJsonDocument::Compact));
}

} // namespace

// One delivery in flight, shared by shared_ptr between the target's state, the worker's lambda and
// the finished handler. Ids records the batch so that Finish removes exactly those events, even
// after Add dropped others. Count is the batch size and also the number of leading events Add must
// leave in place. Answer is written by the worker and read by Finish only after the thread has
// ended.
struct TWebhookQueue::TJob {
    QString Key;
    QString Label;
    QSet<QString> Ids;
    int Count = 0;
    TWebhookTarget Target;
    QList<TAlertEvent> Events;
    QString CAFile;
    TWebhookDeadlines Deadlines;
    TWebhookPost Post;
    // Set by the destructor; the post function receives its address and can poll it to break the
    // request off.
    std::atomic<bool> Cancel{false};
    TWebhookAnswer Answer;
    QThread *Thread = nullptr;
};

// m_post defaults to PostWebhook; SetPost can replace it, and each later Start copies whichever
// function is current into its job.
TWebhookQueue::TWebhookQueue(const TAlertHookSettings &settings, const IClock &clock, QObject *parent)
    : QObject(parent), m_settings(settings), m_clock(clock),
      m_post([](const TWebhookRequest &request, const QString &caFile, const TWebhookDeadlines &deadlines,
                const std::atomic<bool> *cancel) { return PostWebhook(request, caFile, deadlines, cancel); })
{
    m_timer.setInterval(TimerIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { Tick(false); });
}

// Sets each running job's Cancel flag, then blocks in wait() until that worker's post returns; the
// default post polls the flag from its progress callback instead of running on to its deadline.
TWebhookQueue::~TWebhookQueue()
{
    for (TTarget &target : m_targets)
        if (target.Job) {
            target.Job->Cancel = true;
            target.Job->Thread->wait();
            delete target.Job->Thread;
        }
}

void TWebhookQueue::Init(const QString &file)
{
    m_targets.clear();
    // An empty argument falls back to WebhookQueueFileName resolved in the data folder.
    m_store.SetPath(file.isEmpty() ? ResolveFileNoCase(GetDataFolder(), WebhookQueueFileName) : file);
    const Result<QStringList> loaded = m_store.Load();
    if (!loaded) {
        // The file stays as it is for the next start; new events are kept in memory
        // and written whole once the file can be written.
        WriteNetLog(QStringLiteral("Webhook queue: %1").arg(loaded.Error()));
        m_store.MarkForRewrite();
    } else {
        int unreadable = 0;
        for (const QString &line : loaded.Value()) {
            // tab > 0 also turns away a line with an empty key; such a line gets an empty
            // document, and anything AlertEventFromJson rejects is counted and left out.
            const qsizetype tab = line.indexOf(kKeySeparator);
            const QJsonDocument document =
                tab > 0 ? QJsonDocument::fromJson(line.mid(tab + 1).toUtf8()) : QJsonDocument();
            const Result<TAlertEvent> event = AlertEventFromJson(document.object());
            if (!event) {
                ++unreadable;
                continue;
            }
            TAlertEvent read = event.Value();
            // A hand-made line without an id gets one: the answer removes events by it.
            if (read.Id.isEmpty()) {
                read.Id = NewAlertEventId();
                m_store.MarkForRewrite();
                // The line is rebuilt so that its stored copy carries the new id.
                Add(line.left(tab), read, QueueLine(line.left(tab), read));
            } else {
                // A line that already has an id is kept exactly as read, so a later whole-file
                // write reproduces it unchanged.
                Add(line.left(tab), read, line);
            }
        }
        // Left-out lines exist only in the file; marking the store lets the next full write leave
        // them out.
        if (unreadable > 0) {
            WriteNetLog(QStringLiteral("Webhook queue %1: %2 unreadable line(s) left out").arg(m_store.Path()).arg(unreadable));
            m_store.MarkForRewrite();
        }
    }
    // The timer starts even after a failed load, so new events are still sent.
    m_timer.start();
}

// Returns the first webhook with that key, so two webhooks with the same form and trimmed URL
// share one queue and the first one's settings.
const TWebhookTarget *TWebhookQueue::FindTarget(const QString &key) const
{
    for (const TWebhookTarget &target : m_settings.Webhooks)
        if (target.QueueKey() == key)
            return &target;
    return nullptr;
}

void TWebhookQueue::Add(const QString &key, const TAlertEvent &event, const QString &line)
{
    // operator[] creates the target's state on its first event.
    TTarget &target = m_targets[key];
    const qint64 now = m_clock.MonotonicMs();
    // FirstMs starts a gathering window only when the queue was empty, while LastMs moves with
    // every event, so Due can wait for a quiet spell or for the maximum.
    if (target.Events.isEmpty())
        target.FirstMs = now;
    target.LastMs = now;
    target.Events.append(event);
    target.Lines.append(line);
    // Example: at 10001 events with a job of 50 on its way, indices 50 to 1049 are removed,
    // leaving 9001.
    if (target.Events.size() > MaxQueuedPerTarget) {
        // The ones on their way stay: their answer still removes them.
        const int keep = target.Job ? target.Job->Count : 0;
        target.Events.remove(keep, DroppedAtOnce);
        target.Lines.remove(keep, DroppedAtOnce);
        WriteNetLog(QStringLiteral("Webhook queue full: the oldest %1 events for %2 were dropped")
                        .arg(DroppedAtOnce)
                        .arg(FindTarget(key) ? FindTarget(key)->Label() : key));
        m_store.MarkForRewrite();
    }
}

void TWebhookQueue::Enqueue(const TAlertEvent &event)
{
    QString json;
    QStringList lines;
    for (const TWebhookTarget &target : m_settings.Webhooks) {
        if (!HasEventKind(target.Events, event.Code))
            continue;
        // The JSON is made once, on the first target that takes the event, and shared by the rest.
        if (json.isEmpty())
            json = QString::fromUtf8(QJsonDocument(AlertEventToJson(event)).toJson(QJsonDocument::Compact));
        lines.append(target.QueueKey() + kKeySeparator + json);
        Add(target.QueueKey(), event, lines.last());
    }
    // One write for all the targets of the event.
    if (!lines.isEmpty() && !m_store.Append(lines.join(QLatin1String("\r\n"))))
        SaveAll();
}

// Example: events at 0 and 1500 ms are due at 3500 ms, after 2000 ms of quiet; a steady stream
// with one event per second still goes at 10000 ms. Force skips the retry pause and the gathering,
// but not a running job.
bool TWebhookQueue::Due(const TTarget &target, bool force) const
{
    if (target.Job || target.Events.isEmpty())
        return false;
    if (force)
        return true;
    const qint64 now = m_clock.MonotonicMs();
    if (now < target.NextTryMs)
        return false;
    return now - target.LastMs >= GatherQuietMs || now - target.FirstMs >= GatherMaxMs;
}

void TWebhookQueue::Tick(bool force)
{
    // Runs first, so events of removed targets are dropped and the file rewritten before any
    // delivery starts.
    DropUnconfigured();
    for (auto it = m_targets.begin(); it != m_targets.end(); ++it) {
        if (!Due(it.value(), force))
            continue;
        const TWebhookTarget *target = FindTarget(it.key());
        // A target that cannot be sent to (its stored authorization is damaged) keeps
        // its events until it is mended; the settings said why when they were read.
        if (target && target->Refusal().isEmpty())
            Start(it.key(), it.value(), *target);
    }
}

void TWebhookQueue::DropUnconfigured()
{
    bool dropped = false;
    for (auto it = m_targets.begin(); it != m_targets.end();) {
        // A target with a delivery on its way stays until Finish has run, since Finish finds the
        // job by its key.
        if (it->Job || FindTarget(it.key())) {
            ++it;
            continue;
        }
        if (!it->Events.isEmpty()) {
            WriteNetLog(QStringLiteral("Webhook queue: %1 event(s) for %2 dropped: no webhook of the settings has "
                                       "that address and form any more")
                            .arg(it->Events.size())
                            .arg(it.key()));
            dropped = true;
        }
        it = m_targets.erase(it);
    }
    // The file is rewritten only when events were lost; dropping an empty target leaves nothing in
    // the file to remove.
    if (dropped)
        SaveAll();
}

void TWebhookQueue::Start(const QString &key, TTarget &state, const TWebhookTarget &target)
{
    auto job = std::make_shared<TJob>();
    job->Key = key;
    job->Label = target.Label();
    // The batch is the oldest events up to the form's limit; later ones wait for the next
    // delivery.
    job->Events = state.Events.mid(0, MaxEventsPerDelivery(target.Form));
    job->Count = int(job->Events.size());
    for (const TAlertEvent &event : std::as_const(job->Events))
        job->Ids.insert(event.Id);
    job->Target = target;
    job->CAFile = target.CAFile;
    // Deadlines and the post function are copied into the job, so the worker reads no member of
    // this object.
    job->Deadlines = m_deadlines;
    job->Post = m_post;
    // The lambda holds a raw pointer; the job stays alive through state.Job and the finished
    // handler's capture.
    TJob *raw = job.get();
    // The request is built on the worker too: a body of hundreds of events is no work for
    // the thread that runs the polls.
    job->Thread = QThread::create([raw] {
        raw->Answer = raw->Post(BuildWebhookRequest(raw->Target, raw->Events), raw->CAFile, raw->Deadlines, &raw->Cancel);
    });
    state.Job = job;
    // The thread's end reaches this object's thread as a queued call.
    connect(job->Thread, &QThread::finished, this, [self = QPointer<TWebhookQueue>(this), job] {
        if (self)
            self->Finish(job);
    });
    job->Thread->start();
}

void TWebhookQueue::Finish(const std::shared_ptr<TJob> &job)
{
    // The thread is released first, whatever the outcome and whether or not the job is still
    // current.
    job->Thread->deleteLater();
    const auto found = m_targets.find(job->Key);
    // A key missing from m_targets, or one holding a different job (as after Init cleared the
    // targets), ends here, and DeliveryFinished is not emitted.
    if (found == m_targets.end() || found->Job != job)
        return;
    TTarget &state = *found;
    state.Job.reset();
    const TWebhookAnswer &answer = job->Answer;
    const qint64 now = m_clock.MonotonicMs();
    if (answer.Outcome == TWebhookOutcome::Retry) {
        ++state.Failures;
        // Example: the first failure waits 15 s, the third 60 s, and the eighth 1920 s, capped at
        // 1800 s; capping the shift at 20 keeps it small.
        const qint64 pause = qMin<qint64>(qint64(FirstRetryMs) << qMin(state.Failures - 1, 20), MaxRetryMs);
        state.NextTryMs = now + pause;
        WriteNetLog(QStringLiteral("Webhook %1: %2 event(s) not delivered (%3); try %4, next in %5 s")
                        .arg(job->Label)
                        .arg(job->Count)
                        .arg(answer.Summary())
                        .arg(state.Failures)
                        .arg(pause / 1000));
    } else {
        // Taken or refused for good: either way those events leave, and are never sent again.
        QList<TAlertEvent> events;
        QStringList lines;
        // Removal goes by id, not by position, so events Add dropped during the delivery do not
        // shift what leaves.
        for (qsizetype i = 0; i < state.Events.size(); ++i)
            if (!job->Ids.contains(state.Events.at(i).Id)) {
                events.append(state.Events.at(i));
                lines.append(state.Lines.at(i));
            }
        state.Events = std::move(events);
        state.Lines = std::move(lines);
        if (answer.Outcome == TWebhookOutcome::Refused)
            WriteNetLog(QStringLiteral("Webhook %1 refused %2 event(s) (%3): they were dropped")
                            .arg(job->Label)
                            .arg(job->Count)
                            .arg(answer.Summary()));
        else if (state.Failures > 0)
            WriteNetLog(QStringLiteral("Webhook %1: delivered again after %2 failed tries").arg(job->Label).arg(state.Failures));
        state.Failures = 0;
        state.NextTryMs = 0;
        // What is left came in while the delivery was on its way: it goes without
        // waiting for more.
        state.FirstMs = state.Events.isEmpty() ? -1 : now - GatherMaxMs;
        SaveAll();
    }
    // Emitted for every outcome, after the state and the file are updated.
    emit DeliveryFinished(job->Key, job->Count, answer);
}

QStringList TWebhookQueue::AllLines() const
{
    QStringList lines;
    // Targets come out in QHash order, which can differ between saves; within a target the event
    // order holds.
    for (const TTarget &target : m_targets)
        lines += target.Lines;
    return lines;
}

void TWebhookQueue::SaveAll()
{
    m_store.Save(AllLines());
}

QList<TAlertEvent> TWebhookQueue::Queued(const QString &key) const
{
    // value() gives an empty state for an unknown key, and so an empty list.
    return m_targets.value(key).Events;
}

int TWebhookQueue::QueuedCount() const
{
    int count = 0;
    for (const TTarget &target : m_targets)
        count += int(target.Events.size());
    return count;
}

int TWebhookQueue::DeliveriesRunning() const
{
    int count = 0;
    for (const TTarget &target : m_targets)
        count += target.Job ? 1 : 0;
    return count;
}

} // namespace kvl
