#pragma once
// A packet run over simulated agents: host records of loopback agents in a private data
// folder, their event logs, and the run itself with time-outs short enough for tests.
#include "core/alerts/event_log_lines.h"
#include "core/alerts/events.h"
#include "core/jobs/packet_run.h"
#include "core/model/containers.h"
#include "core/model/host_keys.h"
#include "core/server/poll_list.h"
#include "core/server/settings.h"
#include "foundation/clock.h"
#include "support/recording_alert_delivery.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace kvl::test {

struct TPacketRunWorld {
    TPacketRunWorld()
    {
        THostProcessSettings jobs;
        jobs.PacketTimeouts = {5000, 5000, 0};
        jobs.TextReplyTimeouts = {5000, 5000, 1500};
        jobs.Clock = &Clock;
        Run = std::make_unique<TPacketRun>(TPacketRunContext{Model, Events, PollList, jobs, Cancel, 5, DefaultAgentPort});
        QObject::connect(Run.get(), &TPacketRun::JobStarted, Run.get(), [this] {
            ++JobsOut;
            MostAtOnce = std::max(MostAtOnce, JobsOut);
        });
        QObject::connect(Run.get(), &TPacketRun::JobEnded, Run.get(), [this] { --JobsOut; });
    }

    PHostData AddHost(const QString &name, int port, const QString &description = QString())
    {
        auto record = std::make_unique<THostData>();
        record->HostName = name;
        record->Port = port;
        record->HostKey = MakeHostKey(name, port);
        record->Description = description;
        const QString folder = Data.Path() + QStringLiteral("HostData/") + record->HostKey;
        QDir().mkpath(folder);
        record->EventLogFile = folder + QStringLiteral("/log.txt");
        return Model.HostList.Append(std::move(record));
    }

    // The host's log lines from their code on.
    static QStringList HostLog(const THostData &host)
    {
        QStringList lines;
        for (const QString &line : host.EventLog.Lines())
            lines.append(line.mid(EventLineCodePos));
        return lines;
    }

    // Runs the event loop until the condition holds and no job is out, at most a minute;
    // the jobs that ended are freed.
    bool WaitFor(const std::function<bool()> &done)
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done() && JobsOut == 0)
                loop.quit();
        });
        poll.start(5);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return done() && JobsOut == 0;
    }

    TTempDataFolder Data;
    TDataModel Model;
    TServerSettings Settings;
    TRecordingAlertDelivery Delivery;
    TManualClock Clock{QDateTime(QDate(2026, 1, 15), QTime(10, 0, 5))};
    TEventProcessor Events{Model, Settings, Delivery, Clock};
    TPollList PollList;
    std::atomic<bool> Cancel{false};
    std::unique_ptr<TPacketRun> Run;
    int JobsOut = 0;
    int MostAtOnce = 0;
};

} // namespace kvl::test
