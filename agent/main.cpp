// korvanel-agent: reads this host's disks through smartctl and answers the Korvanel
// server, polled on its port or pushing to the server's endpoint.
#include "agent/agent_config.h"
#include "agent/agent_log.h"
#include "agent/agent_server.h"
#include "agent/agent_service.h"
#include "agent/collector.h"
#include "agent/push_client.h"
#include "agent/smartctl_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <memory>

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kvl::agent;

namespace {

constexpr int kExitBadUsage = 2;

const char kHelp[] =
    "Usage: korvanel-agent [--config FILE] [--once | --check-config | --service]\n"
    "       korvanel-agent [--config FILE] install | uninstall\n"
    "\n"
    "Reads this host's disks through smartctl (smartmontools 7.0 or newer) and answers the\n"
    "Korvanel server on TCP port 61230, or pushes each report to the server's endpoint.\n"
    "\n"
    "  --config FILE    the configuration (default /etc/korvanel-agent.conf)\n"
    "  --once           collect once and print the report to standard output\n"
    "  --check-config   read the configuration, print it with its defaults and stop\n"
    "  --service        run as the system service (what the installed unit starts)\n"
    "  install          write, enable and reload the systemd unit korvanel-agent.service\n"
    "  uninstall        disable and remove that unit\n"
    "  --unit-folder D  where install writes the unit (default /etc/systemd/system)\n"
    "  --systemctl P    the systemctl program install and uninstall run\n"
    "  --help, --version\n"
    "\n"
    "The service collects every Interval seconds; SIGUSR1 makes it collect at once.\n"
    "\n"
    "A configuration value that cannot be read stops the start with exit code 2.\n";

int g_signalPipe[2] = {-1, -1};

void OnSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

void Print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

struct TArguments {
    QString Config = QLatin1String(kDefaultConfigPath);
    bool ConfigGiven = false;
    bool Once = false, CheckConfig = false, Service = false, Help = false, Version = false;
    QString Verb; // install, uninstall
    QString UnitFolder = QString::fromLatin1(kvl::TSystemdServiceControl::kDefaultUnitFolder);
    QString Systemctl = QStringLiteral("systemctl");
};

bool ParseArguments(const QStringList &arguments, TArguments *out, QString *error)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        const auto value = [&](QString *target) {
            if (i + 1 >= arguments.size()) {
                *error = a + QStringLiteral(" needs a value");
                return false;
            }
            *target = arguments[++i];
            return true;
        };
        if (a == QLatin1String("--config")) {
            if (!value(&out->Config))
                return false;
            out->ConfigGiven = true;
        } else if (a == QLatin1String("--unit-folder")) {
            if (!value(&out->UnitFolder))
                return false;
        } else if (a == QLatin1String("--systemctl")) {
            if (!value(&out->Systemctl))
                return false;
        } else if (a == QLatin1String("--once")) {
            out->Once = true;
        } else if (a == QLatin1String("--check-config")) {
            out->CheckConfig = true;
        } else if (a == QLatin1String(kServiceSwitch)) {
            out->Service = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out->Help = true;
        } else if (a == QLatin1String("--version")) {
            out->Version = true;
        } else if ((a == QLatin1String("install") || a == QLatin1String("uninstall")) && out->Verb.isEmpty()) {
            out->Verb = a;
        } else {
            *error = QStringLiteral("unknown argument \"%1\" (--help lists them)").arg(a);
            return false;
        }
    }
    return true;
}

// The state folder is the agent's alone: numbers, last values and the client id.
QString PrepareStateFolder(const TAgentConfig &config)
{
    QDir dir(config.StateFolder);
    if (!dir.exists() && !QDir().mkpath(config.StateFolder)) {
        AgentLog(QStringLiteral("state folder %1 cannot be made; disk numbers are kept in memory only")
                     .arg(config.StateFolder));
        return QString();
    }
    QFile::setPermissions(config.StateFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return config.StateFile();
}

int RunOnce(const TAgentConfig &config)
{
    TSmartctlRunner runner(config.SmartctlPath, config.SmartctlTimeoutSeconds * 1000);
    // The service's numbers when its state can be read; a one-off run never changes them.
    const QString state = QFileInfo(config.StateFile()).isReadable() ? config.StateFile() : QString();
    TCollector collector(config, &runner, state, false);
    QObject::connect(&collector, &TCollector::Collected, qApp, [](const QByteArray &report) {
        std::fwrite(report.constData(), 1, size_t(report.size()), stdout);
        if (!report.endsWith('\n'))
            std::fputc('\n', stdout);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    collector.CollectNow();
    return collector.LastReport().isEmpty() ? QCoreApplication::exec() : 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The agent's whole footprint on a monitored host is counted against it: the plain
    // Unix event loop and interpreted patterns leave the pages of the GLib loop and of the
    // pattern compiler untouched, and the agent needs neither's speed. An administrator's
    // own setting of either stands.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
    // One thread does the work; the push's name look-up runs briefly on another, which
    // would otherwise keep a malloc arena of its own for the rest of the agent's life.
    mallopt(M_ARENA_MAX, 1);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvanel-agent"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KVL_VERSION));

    TArguments args;
    QString error;
    if (!ParseArguments(QCoreApplication::arguments(), &args, &error)) {
        Print(stderr, QStringLiteral("korvanel-agent: %1\n").arg(error));
        return kExitBadUsage;
    }
    if (args.Help) {
        Print(stdout, QString::fromLatin1(kHelp));
        return 0;
    }
    if (args.Version) {
        Print(stdout, QStringLiteral("korvanel-agent %1\n").arg(QStringLiteral(KVL_VERSION)));
        return 0;
    }

    const kvl::Result<TAgentConfig> loaded = LoadAgentConfig(args.Config, !args.ConfigGiven);
    if (!loaded) {
        Print(stderr, QStringLiteral("korvanel-agent: %1\n").arg(loaded.Error()));
        return kExitBadUsage;
    }
    const TAgentConfig &config = loaded.Value();

    if (args.CheckConfig) {
        Print(stdout, DescribeAgentConfig(config));
        const bool found = config.SmartctlPath.contains(QLatin1Char('/'))
                               ? QFileInfo(config.SmartctlPath).isExecutable()
                               : !QStandardPaths::findExecutable(config.SmartctlPath).isEmpty();
        if (!found)
            Print(stderr, QStringLiteral("korvanel-agent: warning: %1 is not found; install smartmontools\n")
                              .arg(config.SmartctlPath));
        return 0;
    }
    if (!args.Verb.isEmpty()) {
        kvl::TSystemdServiceControl control(args.UnitFolder, args.Systemctl);
        const kvl::Status done = args.Verb == QLatin1String("install")
                                     ? InstallAgentService(control, QCoreApplication::applicationFilePath(), args.Config)
                                     : UninstallAgentService(control);
        if (!done) {
            Print(stderr, QStringLiteral("korvanel-agent: %1 failed: %2\n").arg(args.Verb, done.Error()));
            return 1;
        }
        Print(stdout, args.Verb == QLatin1String("install")
                          ? QStringLiteral("installed %1; start it with: systemctl start %2\n")
                                .arg(control.UnitFilePath(QLatin1String(kAgentServiceName)), QLatin1String(kAgentServiceName))
                          : QStringLiteral("uninstalled %1\n").arg(QLatin1String(kAgentServiceName)));
        return 0;
    }
    if (args.Once)
        return RunOnce(config);

    SetAgentLogFile(config.LogFile);
    std::signal(SIGPIPE, SIG_IGN);
    TSmartctlRunner runner(config.SmartctlPath, config.SmartctlTimeoutSeconds * 1000);
    TCollector collector(config, &runner, PrepareStateFolder(config));
    // SIGTERM and SIGINT stop; SIGUSR1 collects at once (after a disk was changed, say).
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        QSocketNotifier *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&collector] {
            char byte = 0;
            if (::read(g_signalPipe[0], &byte, 1) == 1 && byte == char(SIGUSR1)) {
                if (!collector.CollectNow())
                    AgentLog(QStringLiteral("a collection is running already"));
                return;
            }
            AgentLog(QStringLiteral("stopping"));
            QCoreApplication::quit();
        });
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGINT, OnSignal);
        std::signal(SIGUSR1, OnSignal);
    }
    TAgentServerOptions options;
    options.IsService = args.Service;
    TAgentServer server(config, options, &collector, &runner);
    if (!server.Listen(&error)) {
        AgentLog(error);
        return 1;
    }
    std::unique_ptr<TPushClient> push;
    if (!config.PushAddress.isEmpty()) {
        const QString id = LoadOrMakeClientId(config.ClientIdFile(), &error);
        if (id.isEmpty()) {
            AgentLog(error + QStringLiteral("; reports are not pushed"));
        } else {
            push = std::make_unique<TPushClient>(config.PushAddress, id);
            push->CAFile = config.PushCAFile;
            QObject::connect(&collector, &TCollector::Collected, push.get(), &TPushClient::Push);
        }
    }
    AgentLog(QStringLiteral("started (version %1, %2) on %3 port %4, collecting every %5 s%6")
                 .arg(QStringLiteral(KVL_VERSION), args.Service ? QStringLiteral("service") : QStringLiteral("application"),
                      config.ListenAddress)
                 .arg(server.Port())
                 .arg(config.IntervalSeconds)
                 .arg(push ? QStringLiteral(", pushing to %1 as %2").arg(config.PushAddress, push->ClientId()) : QString()));
    collector.Start();
    return QCoreApplication::exec();
}
