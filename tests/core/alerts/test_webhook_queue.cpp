// Webhook deliveries to real HTTP receivers on loopback: the request of each form as the
// service's API takes it, TLS with a CA of the target's own, and the queue's promises
// (every event once, in order per target, across a restart; retries with growing pauses;
// refusals dropped with a word; one slow target holding up no other).
#include "core/alerts/net_log.h"
#include "core/alerts/webhook_queue.h"
#include "foundation/clock.h"
#include "support/closed_port.h"
#include "support/temp_data_folder.h"
#include "webhook_test_support.h"

#include <QJsonArray>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <memory>

using namespace kvl;
using namespace kvl::test;

namespace {

TAlertEvent MakeEvent(int code, const QString &computer, int drive = 0)
{
    TAlertEvent event;
    event.Code = code;
    event.Id = NewAlertEventId();
    event.Time = QDateTime(QDate(2026, 1, 15), QTime(10, 0, 0), QTimeZone(3600));
    event.HostKey = computer + QStringLiteral("_61280");
    event.Computer = computer;
    event.Drive = drive;
    event.Model = QStringLiteral("WDC WD40EFRX");
    event.Serial = QStringLiteral("WD-1234");
    event.Health = 45;
    event.HasTemperature = true;
    event.Temperature = 56;
    event.TemperatureUnit = QStringLiteral("°C");
    event.HealthWarning = 90;
    event.HealthCritical = 50;
    event.TemperatureWarning = 40;
    event.TemperatureCritical = 50;
    event.Text = QStringLiteral("Temperature critical. Drive #%1 WDC WD40EFRX, S/N: WD-1234 56 °C").arg(drive);
    return event;
}

QString ReadText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class WebhookQueueTest : public ::testing::Test {
protected:
    WebhookQueueTest() { Rebuild(); }

    // A fresh queue over the same data folder: a restart of the program.
    void Rebuild()
    {
        queue.reset();
        queue = std::make_unique<TWebhookQueue>(hooks, clock);
        queue->SetDeadlines(deadlines);
        QObject::connect(queue.get(), &TWebhookQueue::DeliveryFinished, queue.get(),
                         [this](const QString &key, int count, const TWebhookAnswer &answer) {
                             finished.append({key, count, answer});
                         });
        queue->Init();
    }
    TWebhookTarget &AddTarget(const QString &url, TWebhookForm form = TWebhookForm::Json)
    {
        TWebhookTarget target;
        target.Number = int(hooks.Webhooks.size()) + 1;
        target.URL = url;
        target.Form = form;
        hooks.Webhooks.append(target);
        return hooks.Webhooks.last();
    }
    // Runs the event loop until `count` deliveries in all have ended.
    bool WaitForDeliveries(int count)
    {
        return QTest::qWaitFor([&] { return finished.size() >= count; }, 60000);
    }
    // One try of every due target and its end.
    bool TickAndWait(bool force = false)
    {
        const qsizetype before = finished.size();
        queue->Tick(force);
        const int started = queue->DeliveriesRunning();
        return started == 0 ? false : WaitForDeliveries(int(before) + started);
    }
    QString NetLog() const { return ReadText(folder.File(NetLogFileName)); }

    struct TFinished {
        QString Key;
        int Count = 0;
        TWebhookAnswer Answer;
    };
    TTempDataFolder folder;
    TManualClock clock;
    TAlertHookSettings hooks;
    TWebhookDeadlines deadlines{5000, 20000};
    std::unique_ptr<TWebhookQueue> queue;
    QList<TFinished> finished;
};

QJsonObject BodyObject(const QJsonObject &request)
{
    return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
}

QString Header(const QJsonObject &request, const char *name)
{
    return request.value("headers").toObject().value(QLatin1String(name)).toString();
}

// Each form as its service's API documents the request: the method, the path of the
// target's URL, the headers and the body.
TEST_F(WebhookQueueTest, EachFormSendsWhatItsServiceTakes)
{
    TWebhookReceiver json, ntfy, gotify, slack;
    ASSERT_NE(json.Port() * ntfy.Port() * gotify.Port() * slack.Port(), 0);
    AddTarget(json.URL("/hooks/disks"), TWebhookForm::Json).Authorization = QStringLiteral("Bearer json-secret");
    TWebhookTarget &ntfyTarget = AddTarget(ntfy.URL("/disk-alerts"), TWebhookForm::Ntfy);
    ntfyTarget.Authorization = QStringLiteral("Bearer tk_ntfytoken");
    ntfyTarget.Headers.append({QStringLiteral("X-Team"), QStringLiteral("storage")});
    AddTarget(gotify.URL("/message?token=AppToken.1"), TWebhookForm::Gotify);
    AddTarget(slack.URL("/services/T000/B000/XXXX"), TWebhookForm::Slack);
    Rebuild();

    const TAlertEvent hot = MakeEvent(9, QStringLiteral("PC-Ü1"));
    TAlertEvent yellow = MakeEvent(6, QStringLiteral("PC-02"), 1);
    yellow.HasTemperature = false;
    yellow.Health = -1;
    queue->Enqueue(hot);
    queue->Enqueue(yellow);
    ASSERT_TRUE(TickAndWait(true));
    ASSERT_EQ(finished.size(), 4);
    for (const TFinished &f : finished) {
        EXPECT_EQ(f.Answer.Outcome, TWebhookOutcome::Delivered) << f.Key.toStdString() << f.Answer.Summary().toStdString();
        EXPECT_EQ(f.Count, 2);
    }

    for (const TWebhookReceiver *receiver : {&json, &ntfy, &gotify, &slack}) {
        ASSERT_EQ(receiver->Requests().size(), 1);
        EXPECT_EQ(receiver->Requests()[0].value("method").toString(), "POST");
    }

    const QJsonObject jsonRequest = json.Requests()[0];
    EXPECT_EQ(jsonRequest.value("path").toString(), "/hooks/disks");
    EXPECT_EQ(Header(jsonRequest, "content-type"), "application/json");
    EXPECT_EQ(Header(jsonRequest, "authorization"), "Bearer json-secret");
    const QJsonArray events = BodyObject(jsonRequest).value("events").toArray();
    ASSERT_EQ(events.size(), 2);
    const QJsonObject first = events[0].toObject();
    EXPECT_EQ(first.value("id").toString(), hot.Id);
    EXPECT_EQ(first.value("kind").toString(), "RedTemp");
    EXPECT_EQ(first.value("severity").toString(), "critical");
    EXPECT_EQ(first.value("time").toString(), "2026-01-15T10:00:00+01:00");
    EXPECT_EQ(first.value("host").toString(), QStringLiteral("PC-Ü1_61280"));
    EXPECT_EQ(first.value("computer").toString(), QStringLiteral("PC-Ü1"));
    EXPECT_EQ(first.value("drive").toInt(-1), 0);
    EXPECT_EQ(first.value("model").toString(), "WDC WD40EFRX");
    EXPECT_EQ(first.value("serial").toString(), "WD-1234");
    EXPECT_EQ(first.value("health").toInt(), 45);
    EXPECT_EQ(first.value("temperature").toObject(), (QJsonObject{{"value", 56}, {"unit", QStringLiteral("°C")}}));
    EXPECT_EQ(first.value("thresholds").toObject(),
              (QJsonObject{{"health_warning", 90}, {"health_critical", 50}, {"temperature_warning", 40},
                           {"temperature_critical", 50}}));
    EXPECT_EQ(first.value("text").toString(), hot.Text);
    const QJsonObject second = events[1].toObject();
    EXPECT_EQ(second.value("severity").toString(), "warning");
    EXPECT_EQ(second.value("drive").toInt(), 1);
    EXPECT_TRUE(second.value("health").isNull());
    EXPECT_TRUE(second.value("temperature").isNull());

    // ntfy: the topic's URL, the text as the body, Title, Priority (1 to 5) and Tags.
    const QJsonObject ntfyRequest = ntfy.Requests()[0];
    EXPECT_EQ(ntfyRequest.value("path").toString(), "/disk-alerts");
    EXPECT_TRUE(Header(ntfyRequest, "content-type").startsWith("text/plain"));
    EXPECT_EQ(Header(ntfyRequest, "title"), "Korvanel: 2 events (1 critical)");
    EXPECT_EQ(Header(ntfyRequest, "priority"), "5");
    EXPECT_EQ(Header(ntfyRequest, "tags"), "rotating_light,RedTemp,YelHealth");
    EXPECT_EQ(Header(ntfyRequest, "authorization"), "Bearer tk_ntfytoken");
    EXPECT_EQ(Header(ntfyRequest, "x-team"), "storage");
    const QStringList lines = ntfyRequest.value("body").toString().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("[CRITICAL] RedTemp PC-Ü1: ") + hot.Text);
    EXPECT_TRUE(lines[1].startsWith("[WARNING] YelHealth PC-02: "));

    // Gotify: POST /message with the token, a JSON object of title, message and priority.
    const QJsonObject gotifyRequest = gotify.Requests()[0];
    EXPECT_EQ(gotifyRequest.value("path").toString(), "/message?token=AppToken.1");
    EXPECT_EQ(Header(gotifyRequest, "content-type"), "application/json");
    const QJsonObject gotifyBody = BodyObject(gotifyRequest);
    EXPECT_EQ(gotifyBody.value("title").toString(), "Korvanel: 2 events (1 critical)");
    EXPECT_EQ(gotifyBody.value("message").toString(), lines.join('\n'));
    EXPECT_TRUE(gotifyBody.value("priority").isDouble());
    EXPECT_EQ(gotifyBody.value("priority").toInt(), 8);

    // Slack-compatible chat: a JSON object whose text shows the severity.
    const QJsonObject slackRequest = slack.Requests()[0];
    EXPECT_EQ(slackRequest.value("path").toString(), "/services/T000/B000/XXXX");
    EXPECT_EQ(Header(slackRequest, "content-type"), "application/json");
    const QString text = BodyObject(slackRequest).value("text").toString();
    EXPECT_TRUE(text.startsWith("*Korvanel: 2 events (1 critical)*\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("[CRITICAL] RedTemp")) << text.toStdString();

    EXPECT_EQ(queue->QueuedCount(), 0);
}

// A title that is not plain ASCII reaches ntfy in the RFC 2047 form it decodes.
TEST_F(WebhookQueueTest, NtfyTitleOutsideAsciiIsEncodedForTheHeader)
{
    TWebhookReceiver ntfy;
    AddTarget(ntfy.URL("/t"), TWebhookForm::Ntfy);
    Rebuild();
    queue->Enqueue(MakeEvent(7, QStringLiteral("Büro-7")));
    ASSERT_TRUE(TickAndWait(true));
    ASSERT_EQ(ntfy.Requests().size(), 1);
    const QString title = Header(ntfy.Requests()[0], "title");
    EXPECT_EQ(title, "=?UTF-8?B?" + QStringLiteral("Korvanel: RedHealth on Büro-7").toUtf8().toBase64() + "?=");
    EXPECT_EQ(Header(ntfy.Requests()[0], "priority"), "5");
}

// An https target is checked against the CA file it names; without it the system's store
// does not know the throw-away CA and nothing is taken.
TEST_F(WebhookQueueTest, HttpsTargetTrustsItsOwnCAFileOnly)
{
    TWebhookReceiver secure({.TLS = true, .Answers = {}, .DelaySeconds = 0});
    ASSERT_NE(secure.Port(), 0);
    AddTarget(secure.URL("/hook"));
    Rebuild();
    queue->Enqueue(MakeEvent(5, QStringLiteral("PC-01")));
    ASSERT_TRUE(TickAndWait(true));
    EXPECT_EQ(finished.last().Answer.Outcome, TWebhookOutcome::Retry);
    EXPECT_EQ(finished.last().Answer.Status, 0);
    EXPECT_TRUE(secure.Requests().isEmpty());
    EXPECT_EQ(queue->QueuedCount(), 1);

    hooks.Webhooks[0].CAFile = secure.CAFile();
    ASSERT_TRUE(TickAndWait(true));
    EXPECT_EQ(finished.last().Answer.Outcome, TWebhookOutcome::Delivered) << finished.last().Answer.Summary().toStdString();
    EXPECT_EQ(secure.TakenEvents().size(), 1);
    EXPECT_EQ(queue->QueuedCount(), 0);
}

// A receiver that answers 500 gets the same events again after a pause that grows with
// each failure; once it answers 200 they leave and are never sent again, not even after
// a restart.
TEST_F(WebhookQueueTest, FailedDeliveriesAreTriedAgainWithGrowingPausesAndSentOnce)
{
    TWebhookReceiver flaky({.TLS = false, .Answers = QStringLiteral("500,503"), .DelaySeconds = 0});
    AddTarget(flaky.URL("/hook"));
    Rebuild();
    const TAlertEvent a = MakeEvent(5, QStringLiteral("PC-01"));
    const TAlertEvent b = MakeEvent(9, QStringLiteral("PC-02"));
    queue->Enqueue(a);
    queue->Enqueue(b);
    // Events that come together wait for the stream to pause.
    queue->Tick();
    EXPECT_EQ(queue->DeliveriesRunning(), 0);
    clock.AdvanceMs(TWebhookQueue::GatherQuietMs);
    ASSERT_TRUE(TickAndWait());
    EXPECT_EQ(finished.last().Answer.Status, 500);

    // The first pause, then twice as long.
    clock.AdvanceMs(TWebhookQueue::FirstRetryMs - 1);
    queue->Tick();
    EXPECT_EQ(queue->DeliveriesRunning(), 0);
    clock.AdvanceMs(1);
    ASSERT_TRUE(TickAndWait());
    EXPECT_EQ(finished.last().Answer.Status, 503);
    clock.AdvanceMs(2 * TWebhookQueue::FirstRetryMs - 1);
    queue->Tick();
    EXPECT_EQ(queue->DeliveriesRunning(), 0);
    clock.AdvanceMs(1);
    ASSERT_TRUE(TickAndWait());
    EXPECT_EQ(finished.last().Answer.Status, 200);
    EXPECT_EQ(queue->QueuedCount(), 0);

    Rebuild();
    EXPECT_EQ(queue->QueuedCount(), 0);
    queue->Tick(true);
    EXPECT_EQ(queue->DeliveriesRunning(), 0);
    const QList<QJsonObject> taken = flaky.TakenEvents();
    ASSERT_EQ(taken.size(), 2);
    EXPECT_EQ(taken[0].value("id").toString(), a.Id);
    EXPECT_EQ(taken[1].value("id").toString(), b.Id);
    EXPECT_EQ(flaky.Requests().size(), 3);
    EXPECT_TRUE(NetLog().contains("not delivered (HTTP 500 error 500 from the test receiver); try 1, next in 15 s"))
        << NetLog().toStdString();
    EXPECT_TRUE(NetLog().contains("delivered again after 2 failed tries")) << NetLog().toStdString();
}

// Events for a target that is down stay in the file; the next start sends them, in order,
// once the target answers.
TEST_F(WebhookQueueTest, EventsForADeadTargetSurviveARestartInOrder)
{
    TClosedPort closed;
    TWebhookTarget &target = AddTarget(QStringLiteral("http://127.0.0.1:%1/hook").arg(closed.Port()));
    Rebuild();
    QList<TAlertEvent> sent;
    for (int i = 0; i < 5; ++i) {
        sent.append(MakeEvent(2, QStringLiteral("PC-%1").arg(i)));
        queue->Enqueue(sent.last());
    }
    ASSERT_TRUE(TickAndWait(true));
    EXPECT_EQ(finished.last().Answer.Outcome, TWebhookOutcome::Retry);
    EXPECT_EQ(finished.last().Answer.Status, 0);
    queue->Enqueue(MakeEvent(1, QStringLiteral("PC-late")));
    sent.append(queue->Queued(target.QueueKey()).last());

    TWebhookReceiver receiver;
    hooks.Webhooks[0].URL = receiver.URL("/hook");
    // The file's events name the old address: moved by hand, as a user who fixed the port.
    QFile file(queue->File());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    bytes.replace(QByteArray::number(closed.Port()), QByteArray::number(receiver.Port()));
    queue.reset();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    Rebuild();
    EXPECT_EQ(queue->QueuedCount(), 6);
    ASSERT_TRUE(TickAndWait(true));
    const QList<QJsonObject> taken = receiver.TakenEvents();
    ASSERT_EQ(taken.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(taken[i].value("id").toString(), sent[i].Id) << i;
    EXPECT_EQ(ReadText(queue->File()), QString());
}

// A 4xx other than "later" will never succeed: the events leave with one NetLog.txt line
// and are not tried again.
TEST_F(WebhookQueueTest, ARefusalDropsTheEventsWithOneLogLine)
{
    TWebhookReceiver refusing({.TLS = false, .Answers = QStringLiteral("404,429"), .DelaySeconds = 0});
    AddTarget(refusing.URL("/gone"));
    Rebuild();
    queue->Enqueue(MakeEvent(5, QStringLiteral("PC-01")));
    ASSERT_TRUE(TickAndWait(true));
    EXPECT_EQ(finished.last().Answer.Outcome, TWebhookOutcome::Refused);
    EXPECT_EQ(queue->QueuedCount(), 0);
    EXPECT_EQ(NetLog().count("refused 1 event(s) (HTTP 404 error 404 from the test receiver): they were dropped"), 1)
        << NetLog().toStdString();

    // 429 asks for later: kept.
    queue->Enqueue(MakeEvent(5, QStringLiteral("PC-02")));
    ASSERT_TRUE(TickAndWait(true));
    EXPECT_EQ(finished.last().Answer.Outcome, TWebhookOutcome::Retry);
    EXPECT_EQ(queue->QueuedCount(), 1);
}

// A fleet-wide event is a handful of deliveries per target, not one per host: the json
// form carries every event whole, the message forms list the first and count the rest.
TEST_F(WebhookQueueTest, AFleetWideEventIsAHandfulOfDeliveriesPerTarget)
{
    TWebhookReceiver json, ntfy;
    AddTarget(json.URL("/j"));
    AddTarget(ntfy.URL("/n"), TWebhookForm::Ntfy);
    Rebuild();
    for (int i = 0; i < 1000; ++i)
        queue->Enqueue(MakeEvent(2, QStringLiteral("HOST-%1").arg(i, 4, 10, QLatin1Char('0'))));
    clock.AdvanceMs(TWebhookQueue::GatherQuietMs);
    ASSERT_TRUE(TickAndWait());
    // What came in while the first json delivery was out goes next, without gathering.
    ASSERT_TRUE(TickAndWait());
    EXPECT_EQ(json.Requests().size(), 2);
    EXPECT_EQ(ntfy.Requests().size(), 1);
    const QList<QJsonObject> taken = json.TakenEvents();
    ASSERT_EQ(taken.size(), 1000);
    EXPECT_EQ(taken.first().value("computer").toString(), "HOST-0000");
    EXPECT_EQ(taken.last().value("computer").toString(), "HOST-0999");
    const QString body = ntfy.Requests()[0].value("body").toString();
    EXPECT_LE(body.toUtf8().size(), MaxMessageBytes);
    EXPECT_TRUE(body.endsWith(QStringLiteral("more events: see the server's event log"))) << body.toStdString();
    EXPECT_EQ(Header(ntfy.Requests()[0], "title"), "Korvanel: 1000 events");
    EXPECT_EQ(queue->QueuedCount(), 0);
}

// A target that takes long to answer holds up its own events only: the other target's
// delivery ends first, and each target's events arrive once.
TEST_F(WebhookQueueTest, ASlowTargetHoldsUpNoOther)
{
    TWebhookReceiver slow({.TLS = false, .Answers = {}, .DelaySeconds = 3}), fast;
    AddTarget(slow.URL("/slow"));
    AddTarget(fast.URL("/fast"));
    Rebuild();
    queue->Enqueue(MakeEvent(9, QStringLiteral("PC-01")));
    queue->Tick(true);
    EXPECT_EQ(queue->DeliveriesRunning(), 2);
    ASSERT_TRUE(WaitForDeliveries(1));
    EXPECT_EQ(finished[0].Key, hooks.Webhooks[1].QueueKey());
    // The fast target takes its next event while the slow one still answers its first.
    queue->Enqueue(MakeEvent(8, QStringLiteral("PC-02")));
    queue->Tick(true);
    ASSERT_TRUE(WaitForDeliveries(3));
    EXPECT_EQ(finished[1].Key, hooks.Webhooks[1].QueueKey());
    EXPECT_EQ(finished[2].Key, hooks.Webhooks[0].QueueKey());
    EXPECT_EQ(fast.TakenEvents().size(), 2);
    EXPECT_EQ(slow.TakenEvents().size(), 1);
}

// A receiver that answers after the deadline may have taken the events: they go again,
// with the same ids, so that the receiver can tell.
TEST_F(WebhookQueueTest, AnAnswerPastTheDeadlineIsTriedAgainWithTheSameIds)
{
    TWebhookReceiver late({.TLS = false, .Answers = {}, .DelaySeconds = 2});
    AddTarget(late.URL("/late"));
    deadlines.TotalTimeoutMs = 500;
    Rebuild();
    const TAlertEvent event = MakeEvent(5, QStringLiteral("PC-01"));
    queue->Enqueue(event);
    ASSERT_TRUE(TickAndWait(true));
    EXPECT_EQ(finished.last().Answer.Outcome, TWebhookOutcome::Retry);
    EXPECT_EQ(queue->QueuedCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return late.Requests().size() == 1; }, 10000));
    const QJsonArray sent = BodyObject(late.Requests()[0]).value("events").toArray();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toObject().value("id").toString(), event.Id);
}

// Events queued for a target the settings no longer name are dropped, said in the log.
TEST_F(WebhookQueueTest, EventsOfARemovedTargetAreDroppedWithAWord)
{
    TClosedPort closed;
    AddTarget(QStringLiteral("http://127.0.0.1:%1/hook").arg(closed.Port()));
    Rebuild();
    queue->Enqueue(MakeEvent(5, QStringLiteral("PC-01")));
    hooks.Webhooks.clear();
    Rebuild();
    queue->Tick();
    EXPECT_EQ(queue->QueuedCount(), 0);
    EXPECT_EQ(ReadText(queue->File()), QString());
    EXPECT_TRUE(NetLog().contains("1 event(s) for json http://127.0.0.1:")) << NetLog().toStdString();
}

// A hand-edited or damaged line is left out with a word; the rest is delivered.
TEST_F(WebhookQueueTest, UnreadableLinesOfTheFileAreLeftOutWithAWord)
{
    TWebhookReceiver receiver;
    const TWebhookTarget &target = AddTarget(receiver.URL("/hook"));
    Rebuild();
    queue->Enqueue(MakeEvent(5, QStringLiteral("PC-01")));
    queue.reset();
    QFile file(folder.File(WebhookQueueFileName));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(target.QueueKey().toUtf8() + "\t{\"kind\":\"NoSuchKind\"}\r\n\r\nrubbish\r\n");
    file.close();
    Rebuild();
    EXPECT_EQ(queue->QueuedCount(), 1);
    EXPECT_TRUE(NetLog().contains("2 unreadable line(s) left out")) << NetLog().toStdString();
    ASSERT_TRUE(TickAndWait(true));
    EXPECT_EQ(receiver.TakenEvents().size(), 1);
}

} // namespace
