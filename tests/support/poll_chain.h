#pragma once
// The monitoring chain of the server over real polls: simulated agents on loopback, the
// poll schedule with its downloads, the completion, report loading and the event logs,
// driven tick by tick on a manual clock. Tests of what sits on top of the chain derive
// their fixtures from it.
#include "core/alerts/events.h"
#include "core/model/containers.h"
#include "core/model/host_keys.h"
#include "core/model/report_loader.h"
#include "core/server/poll_complete.h"
#include "core/server/poll_schedule.h"
#include "core/server/settings.h"
#include "core/server/tcp_report_downloads.h"
#include "support/agent_sim_process.h"
#include "support/recording_alert_delivery.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace kvl::test {

class TPollChain {
public:
    TPollChain()
        : events(model, settings, delivery, clock), loader(model, settings, events, clock),
          schedule(model, settings, downloads, clock), completion(model, settings, loader, events, schedule, clock)
    {
        settings.Freq = 0; // a one-second cycle
        schedule.SetExternalTicks(true);
    }

    // Starts the agents and puts every one of them in the poll list.
    void StartAgents(int count)
    {
        ASSERT_TRUE(sim.Start(count));
        QStringList lines;
        for (int port : sim.Ports)
            lines.append(MakePollListLine("127.0.0.1", QString::number(port)));
        schedule.PollList().SetNames(lines);
    }

    // One tick, then the event loop until every download it started has been applied.
    void TickAndSettle()
    {
        clock.AdvanceMs(TPollSchedule::TickInterval);
        schedule.Timer1Timer();
        const QDeadlineTimer deadline(TAgentSimProcess::WaitMs);
        QTimer wake;
        wake.start(50);
        while (schedule.RunningDownloads() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ASSERT_EQ(schedule.RunningDownloads(), 0);
    }

    // Changes an agent through the simulator's control port.
    QJsonObject Control(const char *cmd, int agent, QJsonObject fields = {})
    {
        fields.insert("cmd", cmd);
        fields.insert("agent", agent);
        return sim.Control(fields);
    }

    TTempDataFolder folder;
    TAgentSimProcess sim;
    TDataModel model;
    TServerSettings settings;
    TRecordingAlertDelivery delivery;
    TManualClock clock{QDateTime::currentDateTime()};
    TEventProcessor events;
    TReportLoader loader;
    TTCPReportDownloads downloads;
    TPollSchedule schedule;
    TReportCompletion completion;
};

} // namespace kvl::test
