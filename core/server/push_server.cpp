#include "core/server/push_server.h"

#include "core/server/server_counters.h"
#include "core/alerts/net_log.h"
#include "core/model/host_keys.h"
#include "core/model/report_files.h"
#include "core/server/poll_schedule.h"
#include "core/server/settings.h"
#include "foundation/data_folder.h"
#include "foundation/lang_text.h"
#include "foundation/log.h"
#include "foundation/network.h"
#include "foundation/text_routines.h"
#include "foundation/worker_pool.h"

#include <algorithm>


namespace kvl {
namespace {

constexpr int kTextProductName = 20;
constexpr int kTextEndpointRunning = 200032;
constexpr int kTextEndpointStopped = 200033;

} // namespace

TPushServer::TPushServer(const TServerSettings &settings, TPollSchedule &schedule, const IClock &clock,
                         QObject *parent)
    : QObject(parent), m_settings(settings), m_schedule(schedule), m_clock(clock),
      m_endpoint([this](const QString &hostKey, PPushedReportFile report) {
          // On the endpoint's thread: only the main thread touches folders and downloads.
          QMetaObject::invokeMethod(
              this, [this, hostKey, report = std::move(report)] { HandOver(hostKey, report); },
              Qt::QueuedConnection);
      })
{
}

TPushServer::~TPushServer()
{
    m_endpoint.Stop();
}

void TPushServer::SetListenAddress(const QString &address, int port)
{
    m_listenAddress = address;
    m_listenPort = port;
}

void TPushServer::PublishFilters()
{
    const TServerSettings &s = m_settings;
    m_endpoint.PublishFilters(
        MakePushFilterSnapshot(s.GUIDs, s.FilterOut, s.FilterOutValues, s.FilterOnly, s.FilterOnlyValues));
}

void TPushServer::SetStatus(bool running, const QString &hint)
{
    m_statusHint = hint;
    emit StatusChanged(running, hint);
}

void TPushServer::StartHTTPServer()
{
    const int port = m_listenPort >= 0 ? m_listenPort : m_settings.ConnectionPort;
    m_endpoint.Stop();
    if (!m_settings.AcceptConnections) {
        m_listenState = QStringLiteral("push endpoint off (AcceptConnections=0)");
        SetStatus(false, LangText(kTextEndpointStopped));
        return;
    }
    // A port the socket cannot carry would be cut to 16 bits, and 0 would open any free
    // port: the endpoint has no login, so it is never opened where nobody expects it.
    if (m_listenPort < 0) {
        if (const QString refusal = PortRefusal(QStringLiteral("ConnectionPort"), port, m_settings.ConnectionPortRefused);
            !refusal.isEmpty()) {
            const QString text = QStringLiteral("HTTP server not started: %1").arg(refusal);
            // Not told at start as a problem of its own: the start line names the closed
            // endpoint with the same reason, and one line is enough.
            WriteLog(text);
            m_listenState = QStringLiteral("push endpoint closed: %1").arg(refusal);
            SetStatus(false, text);
            return;
        }
    }
    TPushEndpointOptions options;
    options.BindAddress = m_listenAddress;
    options.Port = port;
    options.ServerSoftware = LangText(kTextProductName) + QLatin1String(kPushProductSuffix);
    options.CodePage = m_settings.AgentCodePageName();
    options.Allowed = ParsePushAllowList(m_settings.PushAllowed);
    if (!options.Allowed.Unreadable.isEmpty())
        SayProblem(QStringLiteral("PushAllowed: %1 %2 no address or network (a.b.c.d or a.b.c.d/n); pushes are taken "
                                  "only from %3")
                       .arg(TextForLogLine(options.Allowed.Unreadable.join(QLatin1Char(','))),
                            options.Allowed.Unreadable.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                            options.Allowed.Text()));
    // Push peers share the descriptors with the downloads: a crowd of them must leave the
    // polls and the report files theirs.
    options.MaxConnections =
        std::min(options.MaxConnections, PushConnectionsFor(PeerBudgetFor(OpenFileLimit()).PushDescriptors));
    const Status started = m_endpoint.Start(options);
    if (!started) {
        m_listenState = QStringLiteral("push endpoint not listening: %1").arg(started.Error());
        if (m_errorCount < kMaxReportedPushErrors) {
            ++m_errorCount;
            const QString text = QStringLiteral("Error while configuring HTTP server for port %1 - Reason: %2 Retry: %3")
                                     .arg(port)
                                     .arg(started.Error())
                                     .arg(m_errorCount);
            WriteLog(text);
            SetStatus(false, text);
        }
        return;
    }
    const QString where = QStringLiteral("%1:%2").arg(m_listenAddress).arg(m_endpoint.BoundPort());
    m_listenState = QStringLiteral("push endpoint listening on %1, pushes from %2").arg(where, options.Allowed.Text());
    // The address bound, and for the wildcard the addresses it stands for, so that nobody
    // takes one address of the machine for the only one listened on.
    // The machine's own loopback address is among them: an agent on this machine pushes there.
    QString local = QStringLiteral("127.0.0.1");
    if (const QString others = GetLocalIPAddresses(); !others.isEmpty())
        local += QLatin1Char(',') + others;
    const QString addresses = m_listenAddress == QLatin1String(kEveryIPv4Address)
        ? QStringLiteral("%1 (every local IPv4 address: %2)").arg(m_listenAddress, local)
        : m_listenAddress;
    WriteNetLog(QStringLiteral("HTTP server configured for port %1 IP: %2, pushes from %3")
                    .arg(m_endpoint.BoundPort())
                    .arg(addresses, options.Allowed.Text()));
    SetStatus(true, LangText(kTextEndpointRunning));
}

void TPushServer::SayProblem(const QString &text)
{
    WriteLog(text);
    if (OnStartProblem)
        OnStartProblem(text);
}

void TPushServer::StopHTTPServer()
{
    if (!m_endpoint.IsActive())
        return;
    m_endpoint.Stop();
    m_listenState = QStringLiteral("push endpoint closed while monitoring is stopped");
    SetStatus(false, LangText(kTextEndpointStopped));
}

void TPushServer::HandOver(const QString &hostKey, const PPushedReportFile &report)
{
    ++ServerCounters().PushedReports;
    const Result<QString> name = MakeHostFolderName(hostKey, QStringLiteral("0"));
    QString folder;
    if (!name || !m_hostFolders.Make(name.Value(), folder)) {
        WriteLog(QStringLiteral("Pushed report of %1 not stored: no host folder").arg(hostKey));
        return;
    }
    TDownloadRequest request;
    request.Host = hostKey;
    request.Port = -1;
    request.TargetFile = folder + QLatin1Char('/') + DownloadFileName(m_clock.Now().date());
    request.PushedFile = report;
    request.Index = -1;
    m_schedule.StartDownload(request);
    emit ReportReceived(hostKey);
}

} // namespace kvl
