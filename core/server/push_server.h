#pragma once
// The push endpoint as monitoring runs it: started and stopped with the poll timer, fed
// with a fresh copy of the filters whenever the main thread changes them, and handing each
// accepted report to the poll schedule as a download of the pushed host, so that pushed
// and polled reports end in the same completion. Lives in the main thread.
#include "core/model/host_keys.h"
#include "core/transport/push_endpoint.h"
#include "foundation/clock.h"

#include <QObject>

#include <functional>

namespace kvl {

class TPollSchedule;
class TServerSettings;

inline constexpr int kMaxReportedPushErrors = 2000;
inline constexpr char kEveryIPv4Address[] = "0.0.0.0";

class TPushServer : public QObject {
    Q_OBJECT
public:
    TPushServer(const TServerSettings &settings, TPollSchedule &schedule, const IClock &clock = SystemClock(),
                QObject *parent = nullptr);
    ~TPushServer() override;

    // Where the endpoint listens instead of every IPv4 address on ConnectionPort; port 0
    // takes any free port, -1 keeps ConnectionPort. For tests and benchmarks.
    void SetListenAddress(const QString &address, int port);

    // A start refused for a setting, beside its line in the log: the service says it on
    // standard error as well.
    std::function<void(const QString &line)> OnStartProblem;

    void StartHTTPServer();
    void StopHTTPServer();
    // Takes section FilterGUID of the settings as they are now; call after every change.
    void PublishFilters();

    bool IsActive() const { return m_endpoint.IsActive(); }
    int BoundPort() const { return m_endpoint.BoundPort(); }
    int HTTPErrorCount() const { return m_errorCount; }
    // The hint of the window's endpoint status picture.
    const QString &StatusHint() const { return m_statusHint; }
    // Whether and where the endpoint listens, or why not, for a line a person reads
    // ("push endpoint listening on 0.0.0.0:61280, pushes from every address").
    const QString &ListenState() const { return m_listenState; }

signals:
    void StatusChanged(bool running, const QString &hint);
    // A pushed report was handed to the schedule.
    void ReportReceived(const QString &hostKey);

private:
    void HandOver(const QString &hostKey, const PPushedReportFile &report);
    void SetStatus(bool running, const QString &hint);
    // A line in the log, and on standard error for the service.
    void SayProblem(const QString &text);

    const TServerSettings &m_settings;
    TPollSchedule &m_schedule;
    const IClock &m_clock;
    QString m_listenAddress = QLatin1String(kEveryIPv4Address);
    int m_listenPort = -1;
    int m_errorCount = 0;
    QString m_statusHint;
    QString m_listenState = QStringLiteral("push endpoint closed while monitoring is stopped");
    THostFolders m_hostFolders;
    // Last, so that it is stopped (and no connection thread runs) before the rest goes.
    TPushEndpoint m_endpoint;
};

} // namespace kvl
