/*
 * Sets up the web view: reads [Web], gets the token, and starts the listener with a router that
 * answers each request. Publish runs on the main thread once at start, at every PollTick and every
 * PublishIntervalMs, copying the cell settings under m_settingsLock and the poll list's count into
 * an atomic. Snapshot runs on the listener's thread through the router and reuses one copy of the
 * records until it is SnapshotMaxAgeMs old or ForgetSnapshot was called. A failure in the
 * constructor is reported through sayProblem and leaves m_link empty.
 */
#include "web/web_view.h"

#include "core/server/server_core.h"
#include "core/server/server_counters.h"
#include "core/server/settings.h"
#include "foundation/data_folder.h"
#include "foundation/log.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QUrl>

namespace kvl {

namespace {

// The timer is started just before msecsSinceReference, so the value is the monotonic clock's
// current reading; only differences between calls carry meaning.
qint64 MonotonicMs()
{
    QElapsedTimer timer;
    timer.start();
    return timer.msecsSinceReference();
}

} // namespace

TWebView::TWebView(TServerCore &core, const std::function<void(const QString &)> &sayProblem,
                   const QString &listenAddress, int listenPort, QObject *parent)
    : QObject(parent), m_core(core)
{
    QStringList problems;
    bool usable = true;
    const TWebSettings settings = ReadWebSettings(OpenSettingsFile(), problems, usable);
    for (const QString &problem : problems)
        sayProblem(QStringLiteral("Settings file %1: %2").arg(SettingsFilePath(), problem));
    // A bad value or Enable=0 returns before the token file is touched, leaving no router or
    // listener.
    if (!usable || !settings.Enable)
        return;
    QString tokenNote;
    const Result<QString> token = LoadOrMakeWebToken(GetDataFolder(), &tokenNote);
    if (!token) {
        sayProblem(QStringLiteral("Web view not started: %1").arg(token.Error()));
        return;
    }
    if (!tokenNote.isEmpty())
        sayProblem(QStringLiteral("Web view: %1").arg(tokenNote));
    m_token = token.Value().toLatin1();
    // Runs once before the router exists, so the first request already finds the settings and the
    // count.
    Publish();
    // Ticks come only while monitoring runs; the settings may change while it does not.
    connect(&core, &TServerCore::PollTick, this, &TWebView::Publish);
    m_publishTimer.setInterval(PublishIntervalMs);
    connect(&m_publishTimer, &QTimer::timeout, this, &TWebView::Publish);
    m_publishTimer.start();
    // The router is made before the listener, whose handler and Bound callback both go through
    // m_router.
    m_router = std::make_unique<TWebRouter>(
        m_token, [this] { return Snapshot(); }, ServerCounters(), [](const QString &line) { WriteLog(line); },
        &MonotonicMs);
    m_listener = std::make_unique<TWebListener>([this](const TWebRequest &request) { return m_router->Handle(request); });
    TWebListenerOptions options;
    options.Log = [](const QString &line) { WriteLog(line); };
    options.Bound = [this](int port) { m_router->SetPort(port); };
    options.Address = listenAddress.isEmpty() ? settings.Address : listenAddress;
    // A negative listenPort means the port of [Web]; 0 passes through, and BoundPort later gives
    // the port actually taken.
    options.Port = listenPort >= 0 ? listenPort : settings.Port;
    if (const Status started = m_listener->Start(options); !started) {
        sayProblem(QStringLiteral("Web view not started: %1").arg(started.Error()));
        // With the listener gone, BoundPort reports 0 and m_link stays empty; the router is kept.
        m_listener.reset();
        return;
    }
    // An address that listens everywhere is opened on this machine through loopback.
    const QString shown = options.Address == QLatin1String("0.0.0.0") ? QStringLiteral("127.0.0.1") : options.Address;
    // A token written by hand may hold characters that an address must escape.
    m_link = QStringLiteral("http://%1:%2/?token=%3")
                 .arg(shown)
                 .arg(m_listener->BoundPort())
                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(m_token))));
}

TWebView::~TWebView()
{
    // No request may read the records once the core starts to go.
    m_listener.reset();
}

void TWebView::Publish()
{
    // Read outside the lock, so the lock covers only the assignment that the listener's thread may
    // read against.
    const TDriveListSettings settings = m_core.DriveListDisplay().Cells().Settings();
    {
        QMutexLocker lock(&m_settingsLock);
        m_settings = settings;
    }
    m_pollListCount = m_core.Schedule().PollList().Count();
}

PFleetSnapshot TWebView::Snapshot()
{
    const qint64 now = MonotonicMs();
    // exchange reads and clears the flag in one step, so each ForgetSnapshot forces one fresh
    // copy. Example: a copy taken at 5000 serves a request at 5999; one at 6000 takes a new copy.
    if (m_forget.exchange(false) || !m_snapshot || now - m_snapshot->TakenAtMs >= SnapshotMaxAgeMs) {
        TDriveListSettings settings;
        {
            QMutexLocker lock(&m_settingsLock);
            settings = m_settings;
        }
        // Let go first, so that the copy can be written over in place.
        m_snapshot.reset();
        // The count is the value Publish last stored, possibly up to one tick old.
        m_snapshot = m_taker.Take(m_core.Model(), settings, m_pollListCount.load());
    }
    return m_snapshot;
}

std::unique_ptr<IServerWebView> MakeWebView(TServerCore &core, const std::function<void(const QString &)> &sayProblem)
{
    // Without listenAddress and listenPort, the view listens where [Web] says.
    return std::make_unique<TWebView>(core, sayProblem);
}

} // namespace kvl
