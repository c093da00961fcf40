#pragma once
// The web view as the server runs it, in the service and in the window alike: section
// [Web] read, the access token made or found, and the listener started on its own thread.
// Lives in the main thread, where it hands the listener what only that thread may read
// (the settings of the cells, the poll list's size) at every poll tick.
#include "core/server/server_web_view.h"
#include "web/fleet_snapshot.h"
#include "web/web_listener.h"
#include "web/web_settings.h"

#include <QMutex>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace kvl {

class TServerCore;

class TWebView : public QObject, public IServerWebView {
    Q_OBJECT
public:
    // A copy of the records answers the requests of this long; 20 browsers refreshing
    // every second then cost one copy a second, not twenty.
    static constexpr qint64 SnapshotMaxAgeMs = 1000;
    static constexpr int PublishIntervalMs = 2000;

    // Listens on the address and port of [Web] unless listenAddress names another (tests:
    // 127.0.0.1 and port 0 for any free port).
    TWebView(TServerCore &core, const std::function<void(const QString &)> &sayProblem,
             const QString &listenAddress = QString(), int listenPort = -1, QObject *parent = nullptr);
    ~TWebView() override;

    QString Link() const override { return m_link; }
    int BoundPort() const { return m_listener ? m_listener->BoundPort() : 0; }
    QString Token() const { return QString::fromLatin1(m_token); }
    // Every request after this takes a fresh copy of the records (tests).
    void ForgetSnapshot() { m_forget = true; }
    int MetricsRepliesMade() const { return m_router ? m_router->MetricsRepliesMade() : 0; }

private:
    void Publish();
    PFleetSnapshot Snapshot();

    TServerCore &m_core;
    QByteArray m_token;
    QString m_link;
    mutable QMutex m_settingsLock;
    TDriveListSettings m_settings;
    std::atomic<int> m_pollListCount{0};
    std::atomic<bool> m_forget{false};
    QTimer m_publishTimer;
    // The listener's thread alone.
    TFleetSnapshotTaker m_taker;
    PFleetSnapshot m_snapshot;
    std::unique_ptr<TWebRouter> m_router;
    std::unique_ptr<TWebListener> m_listener;
};

// The maker the program hands the server core.
std::unique_ptr<IServerWebView> MakeWebView(TServerCore &core, const std::function<void(const QString &)> &sayProblem);

} // namespace kvl
