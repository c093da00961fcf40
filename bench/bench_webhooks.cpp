// A fleet-wide event through the webhooks: 1,000 hosts go offline at once, raised through
// the event processor as the silence check raises them, with four webhook targets: a json
// receiver, an ntfy receiver, one that answers after seconds and one that takes the
// connection and never answers. The figures: deliveries per target (a handful, not one per
// host), the main thread's time to raise the events, and how late a poll-paced timer fires
// while the deliveries run (the polls stay on time).
#include "bench_fleet.h"
#include "bench_support.h"

#include "core/alerts/alert_channels.h"
#include "core/alerts/alert_sound.h"
#include "core/alerts/drive_event_sink.h"
#include "core/alerts/events.h"
#include "core/alerts/mail_queue.h"
#include "core/alerts/program_alert.h"
#include "core/alerts/smtp_sender.h"
#include "core/alerts/webhook_queue.h"
#include "core/server/poll_schedule.h"
#include "core/server/settings.h"
#include "foundation/clock.h"
#include "foundation/data_folder.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kvl;

namespace {

constexpr int kHosts = 1000;
// The poll schedule's own tick: a tick that fires at most one tick late starts its
// polls on time, the same bound the poll benchmarks hold.
constexpr int kTimerMs = TPollSchedule::TickInterval;

class TSilentPlayer : public IAlertSoundPlayer {
public:
    Status PlayFile(const QString &, TSoundInfoHandler) override { return Status::Ok(); }
    void PlayTones(int, int, int, int) override {}
};

// A receiver on loopback that counts requests and the events they carry.
class TReceiver {
public:
    explicit TReceiver(int delayMs = 0)
    {
        m_server.Post(".*", [this, delayMs](const httplib::Request &request, httplib::Response &response) {
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            ++Requests;
            qsizetype ids = 0;
            for (size_t at = request.body.find("\"id\":"); at != std::string::npos; at = request.body.find("\"id\":", at + 1))
                ++ids;
            Events += ids;
            response.set_content("ok", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~TReceiver()
    {
        m_server.stop();
        m_thread.join();
    }
    QString URL(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    std::atomic<int> Requests{0};
    // Event objects of the json form received.
    std::atomic<qint64> Events{0};

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// A port that takes connections into its backlog and never answers.
class TBlackHole {
public:
    TBlackHole()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address));
        ::listen(m_fd, 16);
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~TBlackHole() { ::close(m_fd); }
    QString URL() const { return QStringLiteral("http://127.0.0.1:%1/never").arg(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
};

TWebhookTarget Target(int number, const QString &url, TWebhookForm form)
{
    TWebhookTarget target;
    target.Number = number;
    target.URL = url;
    target.Form = form;
    target.Events = TEventKinds(1) << HostOffline;
    return target;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir data;
    SetDataFolder(data.path());

    TReceiver json, ntfy, slow(4000);
    TBlackHole dead;
    TServerSettings settings;
    settings.Hooks.Webhooks = {Target(1, json.URL("/json"), TWebhookForm::Json),
                               Target(2, ntfy.URL("/ntfy"), TWebhookForm::Ntfy),
                               Target(3, slow.URL("/slow"), TWebhookForm::Slack),
                               Target(4, dead.URL(), TWebhookForm::Gotify)};
    IClock &clock = SystemClock();
    TDataModel model;
    bench::BuildFleet(model, kHosts);
    TMailSender sender(settings, nullptr, nullptr, clock);
    TMailQueue mail(sender, settings, clock);
    TSilentPlayer player;
    TAlertSound sound(player, settings, clock);
    TWebhookQueue webhooks(settings.Hooks, clock);
    TAlertProgram program(settings.Hooks.Program);
    TAlertChannels channels(mail, sound);
    channels.SetEventHooks(&settings.Hooks, &webhooks, &program);
    TEventProcessor events(model, settings, channels, clock);
    webhooks.Init();

    // A timer at the pace of the poll schedule's ticks: how late it fires is how late a
    // poll would start.
    qint64 worstLateMs = 0;
    QElapsedTimer sinceTick;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(kTimerMs);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        worstLateMs = qMax(worstLateMs, sinceTick.restart() - kTimerMs);
    });
    sinceTick.start();
    ticks.start();

    QElapsedTimer raise;
    raise.start();
    for (int h = 0; h < kHosts; ++h)
        events.DriveEvent(model.HostList.At(h), nullptr, QStringLiteral("Host offline"), HostOffline, true, QString());
    const double raiseMs = raise.nsecsElapsed() / 1e6;
    // The timer counts from here: raising the events is measured on its own above.
    sinceTick.restart();

    bench::RunUntil([&] { return json.Requests >= 2 && ntfy.Requests >= 1 && slow.Requests >= 1; }, 60000);
    // A little longer, so that a delivery that should not come would be seen.
    bench::RunUntil([] { return false; }, 3000);
    ticks.stop();

    bench::TTargets targets(out);
    out << "hosts_offline_at_once " << kHosts << '\n';
    targets.AtMost("raise_1000_offline_events_ms", raiseMs, 1000, 1);
    targets.AtMost("json_deliveries", json.Requests, 3, 0);
    targets.AtMost("ntfy_deliveries", ntfy.Requests, 2, 0);
    targets.AtMost("slow_target_deliveries", slow.Requests, 2, 0);
    targets.Equal("json_events_delivered", json.Events, kHosts);
    out << "dead_target_queued " << webhooks.Queued(settings.Hooks.Webhooks[3].QueueKey()).size() << '\n';
    targets.AtMost("worst_poll_tick_lateness_ms", double(worstLateMs), TPollSchedule::TickInterval, 0);
    return targets.Finish();
}
