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
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

#include <cerrno>
#include <cstring>

#include <malloc.h>
#include <sys/stat.h>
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
    "The service collects every Interval seconds; SIGUSR1 makes it collect at once and\n"
    "SIGHUP reads the configuration again (a file that no longer reads keeps the old one).\n"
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

// The state folder is the agent's alone: numbers, last values and the client id. One that
// another user owns or others may write could have its files swapped for links to any file
// the agent would then overwrite: it is refused, not mended behind the owner's back.
bool PrepareStateFolder(const TAgentConfig &config, QString *stateFile, QString *error)
{
    const QByteArray path = QFile::encodeName(config.StateFolder);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        if (errno != ENOENT || !QDir().mkpath(QFileInfo(config.StateFolder).absolutePath())
            || (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) || ::stat(path.constData(), &info) != 0) {
            AgentLog(QStringLiteral("state folder %1 cannot be made (%2); disk numbers are kept in memory only")
                         .arg(config.StateFolder, QString::fromLocal8Bit(std::strerror(errno))));
            stateFile->clear();
            return true;
        }
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = QStringLiteral("state folder %1 is not a folder").arg(config.StateFolder);
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        *error = QStringLiteral("state folder %1 belongs to user %2, not to the agent's user %3; give it to the agent (chown) or choose another StateFolder")
                     .arg(config.StateFolder)
                     .arg(info.st_uid)
                     .arg(::geteuid());
        return false;
    }
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        *error = QStringLiteral("state folder %1 may be written by other users (mode %2); make it the agent's alone (chmod 700)")
                     .arg(config.StateFolder)
                     .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return false;
    }
    *stateFile = config.StateFile();
    return true;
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
        // The usual cause of a report without disks, said where the person who ran it looks.
        if (const qsizetype denied = report.count("Permission denied"); denied > 0)
            Print(stderr, QStringLiteral("korvanel-agent: smartctl was refused access to %1 device%2 (Permission denied); "
                                         "run the agent as root (sudo korvanel-agent --once)\n")
                              .arg(denied)
                              .arg(denied == 1 ? QString() : QStringLiteral("s")));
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
    // A collection's buffers of a page or more (a disk's output, a parsed document's nodes,
    // the report being written) that find no room in the heap are mapped on their own and
    // given back whole when freed, rather than growing the heap around the readings that
    // stay; the heap is given back from its top without a reserve.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024);
    mallopt(M_TOP_PAD, 0);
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
                                     ? InstallAgentService(control, QCoreApplication::applicationFilePath(), args.Config, config)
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
    QString stateFile;
    if (!PrepareStateFolder(config, &stateFile, &error)) {
        AgentLog(error);
        return 1;
    }
    TSmartctlRunner runner(config.SmartctlPath, config.SmartctlTimeoutSeconds * 1000);
    TCollector collector(config, &runner, stateFile);
    // What the collection's last steps freed on their way out (the last run, its process)
    // goes back too, once the loop is idle again.
    QObject::connect(&collector, &TCollector::Collected, &app, [] { QTimer::singleShot(0, [] { malloc_trim(0); }); });
    TAgentServerOptions options;
    options.IsService = args.Service;
    // A poll's allocations land in the heap's free pages and would keep them resident
    // until the next collection.
    options.Idle = [] { malloc_trim(0); };
    TAgentServer server(config, options, &collector, &runner);
    if (!server.Listen(&error)) {
        AgentLog(error);
        return 1;
    }
    std::unique_ptr<TPushClient> push;
    const auto startPush = [&](const TAgentConfig &with) {
        push.reset();
        if (with.PushAddress.isEmpty())
            return;
        QString why;
        const QString id = LoadOrMakeClientId(with.ClientIdFile(), &why);
        if (id.isEmpty()) {
            AgentLog(why + QStringLiteral("; reports are not pushed"));
            return;
        }
        push = std::make_unique<TPushClient>(with.PushAddress, id);
        push->CAFile = with.PushCAFile;
        QObject::connect(&collector, &TCollector::Collected, push.get(), &TPushClient::Push);
        QObject::connect(push.get(), &TPushClient::Delivered, &collector,
                         [&collector, address = with.PushAddress](const QByteArray &report) {
                             collector.Delivered(QStringLiteral("push ") + address, report);
                         });
    };
    startPush(config);
    TAgentConfig current = config;
    // SIGHUP reads the configuration again, as smartd does; a file that no longer reads
    // leaves the agent as it was.
    const auto reload = [&] {
        const kvl::Result<TAgentConfig> again = LoadAgentConfig(args.Config, !args.ConfigGiven);
        if (!again) {
            AgentLog(QStringLiteral("SIGHUP: the configuration no longer reads (%1); the old one is kept").arg(again.Error()));
            return;
        }
        const TAgentConfig &next = again.Value();
        QString why;
        if (!server.Reconfigure(next, &why)) {
            AgentLog(QStringLiteral("SIGHUP: %1; the old configuration is kept").arg(why));
            return;
        }
        const QStringList before = DescribeAgentConfig(current).split(QLatin1Char('\n'));
        QStringList changed;
        for (const QString &line : DescribeAgentConfig(next).split(QLatin1Char('\n'))) {
            if (!before.contains(line) && line.contains(QLatin1Char('=')))
                changed << line.section(QLatin1Char('='), 0, 0);
        }
        SetAgentLogFile(next.LogFile);
        collector.SetConfig(next);
        runner.SetProgram(next.SmartctlPath, next.SmartctlTimeoutSeconds * 1000);
        if (next.PushAddress != current.PushAddress || next.PushCAFile != current.PushCAFile
            || next.StateFolder != current.StateFolder)
            startPush(next);
        const bool stateMoved = next.StateFolder != current.StateFolder;
        current = next;
        AgentLog(QStringLiteral("SIGHUP: configuration %1 read again (%2)%3")
                     .arg(args.Config,
                          changed.isEmpty() ? QStringLiteral("no change") : QStringLiteral("changed: ") + changed.join(QStringLiteral(", ")),
                          stateMoved ? QStringLiteral("; the new StateFolder is used from the next start") : QString()));
    };
    // SIGTERM and SIGINT stop; SIGUSR1 collects at once (after a disk was changed, say).
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        QSocketNotifier *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&collector, &reload] {
            char byte = 0;
            if (::read(g_signalPipe[0], &byte, 1) != 1)
                return;
            if (byte == char(SIGUSR1)) {
                if (!collector.CollectNow())
                    AgentLog(QStringLiteral("a collection is running already"));
                return;
            }
            if (byte == char(SIGHUP)) {
                reload();
                return;
            }
            AgentLog(QStringLiteral("stopping"));
            QCoreApplication::quit();
        });
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGINT, OnSignal);
        std::signal(SIGUSR1, OnSignal);
        std::signal(SIGHUP, OnSignal);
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
