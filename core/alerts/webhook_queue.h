#pragma once
// The queue of webhook deliveries: every event a target takes waits here, in a file kept
// across a restart, until the target answered 2xx (then it leaves at once and is never
// sent again), or refused it for good (dropped, with one NetLog.txt line). Events that
// come together go to a target as one delivery. Each target has at most one delivery on
// its way, on a worker thread of its own with deadlines, so that targets keep their
// order and one slow or dead target holds up no other, no mail and no poll.
#include "core/alerts/alert_event.h"
#include "core/alerts/queue_file.h"
#include "core/alerts/webhook_sender.h"
#include "core/alerts/webhook_settings.h"

#include <QHash>
#include <QLatin1String>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace kvl {

class IClock;

inline constexpr QLatin1String WebhookQueueFileName("WebhookQueue.dat");

// Sends one request; PostWebhook by default. Runs on a delivery's worker thread.
using TWebhookPost = std::function<TWebhookAnswer(const TWebhookRequest &, const QString &caFile,
                                                  const TWebhookDeadlines &, const std::atomic<bool> *cancel)>;

class TWebhookQueue : public QObject {
    Q_OBJECT
public:
    // A delivery starts once its target's events paused this long, or its oldest event
    // waited GatherMaxMs: a fleet-wide event is one delivery, a lone event barely waits.
    static constexpr int GatherQuietMs = 2000;
    static constexpr int GatherMaxMs = 10000;
    // Pauses after failed tries: the first, doubled after each failure up to the last.
    static constexpr int FirstRetryMs = 15000;
    static constexpr int MaxRetryMs = 30 * 60 * 1000;
    // Events one target holds at most: while it cannot be reached, a fleet's alerts would
    // fill memory. Beyond it the oldest DroppedAtOnce leave, logged.
    static constexpr int MaxQueuedPerTarget = 10000;
    static constexpr int DroppedAtOnce = 1000;
    static constexpr int TimerIntervalMs = 1000;

    TWebhookQueue(const TAlertHookSettings &settings, const IClock &clock, QObject *parent = nullptr);
    // Breaks off the deliveries on their way and waits for their threads; their events
    // stay in the file for the next start.
    ~TWebhookQueue() override;

    // Sets the file (the data folder's WebhookQueueFileName when empty), loads what it
    // holds and starts the timer that sends.
    void Init(const QString &file = QString());
    void SetPost(TWebhookPost post) { m_post = std::move(post); }
    void SetDeadlines(const TWebhookDeadlines &deadlines) { m_deadlines = deadlines; }

    // Queues the event for every target that takes its kind.
    void Enqueue(const TAlertEvent &event);
    // Starts the deliveries that are due (the timer calls it); with force every target
    // with events goes now, failed or gathering.
    void Tick(bool force = false);

    // Events queued for the target (by its QueueKey), in order.
    QList<TAlertEvent> Queued(const QString &key) const;
    int QueuedCount() const;
    int DeliveriesRunning() const;
    QString File() const { return m_store.Path(); }

signals:
    // A delivery of `count` events to the target ended with this answer.
    void DeliveryFinished(const QString &key, int count, const kvl::TWebhookAnswer &answer);

private:
    struct TJob;
    struct TTarget {
        QList<TAlertEvent> Events;
        // Each event's line of the file, kept so that writing the file whole costs no
        // JSON of its own.
        QStringList Lines;
        int Failures = 0;
        qint64 NextTryMs = 0;
        qint64 FirstMs = -1;
        qint64 LastMs = -1;
        std::shared_ptr<TJob> Job;
    };

    const TWebhookTarget *FindTarget(const QString &key) const;
    bool Due(const TTarget &target, bool force) const;
    void Start(const QString &key, TTarget &state, const TWebhookTarget &target);
    void Finish(const std::shared_ptr<TJob> &job);
    void DropUnconfigured();
    void Add(const QString &key, const TAlertEvent &event, const QString &line);
    QStringList AllLines() const;
    void SaveAll();

    const TAlertHookSettings &m_settings;
    const IClock &m_clock;
    TQueueFile m_store{QStringLiteral("Webhook queue")};
    QHash<QString, TTarget> m_targets;
    TWebhookPost m_post;
    TWebhookDeadlines m_deadlines;
    QTimer m_timer;
};

} // namespace kvl
