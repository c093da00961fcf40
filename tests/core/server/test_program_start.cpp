// The service step of an interactive start with a service manager kept in memory.
#include "core/server/program_start.h"

#include "support/fake_service_control.h"

#include <gtest/gtest.h>

using namespace kvl;

namespace {
const QString kName = ServiceNameOf(QString::fromLatin1(kServiceDisplayName));
}

// One row: the service the fake starts with, the stop switch passed in, and the expected outcome
// and whether the service is still in the fake's map afterwards.
struct TPreCheckCase {
    const char *Title;
    int State; // -1: no service
    bool RefuseDelete;
    bool StopSwitch;
    bool EndProcess;
    bool ErrorBox;
    bool ServiceRemains;
};

class PreCheck : public ::testing::TestWithParam<TPreCheckCase> {};

TEST_P(PreCheck, DecidesWhetherTheStartGoesOn)
{
    const TPreCheckCase &c = GetParam();
    test::TFakeServiceControl control;
    // With State -1 the map gets no entry, so RefuseDelete plays no part in the two no-service
    // rows.
    if (c.State >= 0) {
        control.Services[kName].State = c.State;
        control.Services[kName].RefuseDelete = c.RefuseDelete;
    }
    int pauses = 0;
    // The pause callback only counts its calls, so no case waits in real time; the count shows how
    // often stopping and removal were polled.
    const TPreCheckOutcome outcome = ServicePreCheck(control, kName, c.StopSwitch, [&] { ++pauses; });
    EXPECT_EQ(outcome.EndProcess, c.EndProcess) << c.Title;
    // The box is checked here only for being non-empty; its exact text is compared only in rows
    // that expect one.
    EXPECT_EQ(!outcome.ErrorBox.isEmpty(), c.ErrorBox) << c.Title;
    if (c.ErrorBox) {
        EXPECT_EQ(outcome.ErrorBox, QLatin1String(kServiceRemoveErrorText));
    }
    EXPECT_EQ(control.Services.contains(kName), c.ServiceRemains) << c.Title;
    // What a window start that finds the folder held advises: the service manager only
    // for a service it knows.
    EXPECT_EQ(outcome.ServiceInstalled, c.ServiceRemains) << c.Title;
    // Bound for every row: at most one polling round for the stop and one for the removal.
    EXPECT_LE(pauses, 2 * kServicePollLimit);
}

// The refused removal ends the start only when the service was running; a stopped one shows the
// box and goes on, and a stop-pending one under the switch is neither stopped nor removed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreCheck,
    ::testing::Values(
        TPreCheckCase{"no service", -1, false, false, false, false, false},
        TPreCheckCase{"no service, switch", -1, false, true, false, false, false},
        TPreCheckCase{"running: the start ends", ServiceStateRunning, false, false, true, false, true},
        TPreCheckCase{"running, switch: stopped, removed, start goes on", ServiceStateRunning, false, true, false,
                      false, false},
        TPreCheckCase{"running, switch, removal refused: ends", ServiceStateRunning, true, true, true, true, true},
        TPreCheckCase{"stopped: start goes on", ServiceStateStopped, false, false, false, false, true},
        TPreCheckCase{"stopped, switch, removal refused: box, goes on", ServiceStateStopped, true, true, false, true,
                      true},
        TPreCheckCase{"stop pending, switch: left alone", ServiceStateStopPending, false, true, false, false, true}));

TEST(PreCheckPolls, AServiceThatDoesNotStopIsPolledAtMost51Times)
{
    // A service manager whose service stays in "stop pending".
    struct TStuck : test::TFakeServiceControl {
        // Every stop leaves the service pending.
        bool StopServiceByName(const QString &, const QString &serviceName) override
        {
            Services[serviceName].State = ServiceStateStopPending;
            return true;
        }
        // Each delete reports success but leaves the map entry, so the removal round also runs to
        // its limit.
        bool DeleteServiceByName(const QString &, const QString &) override { return true; }
    } control;
    control.Services[kName].State = ServiceStateRunning;
    int pauses = 0;
    const TPreCheckOutcome outcome = ServicePreCheck(control, kName, true, [&] { ++pauses; });
    // Stop: 51 polls; removal that never shows the service gone: 51 more; the start ends.
    EXPECT_EQ(pauses, 2 * kServicePollLimit);
    EXPECT_TRUE(outcome.EndProcess);
}
