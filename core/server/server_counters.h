#pragma once
// Running totals of what the server did since it started, for the web view's metrics.
// Counted where the work happens, in the main thread; read from any thread.
#include <QtGlobal>

#include <array>
#include <atomic>

namespace kvl {

struct TServerCounters {
    std::atomic<quint64> Polls{0};       // report downloads that ended, pushed ones included
    std::atomic<quint64> FailedPolls{0}; // of those, the ones that brought no report
    std::atomic<quint64> PushedReports{0};
    std::atomic<quint64> MailsQueued{0}; // alerts put into the mail queue
    std::atomic<quint64> MailsSent{0};   // alerts that left in a mail
    // Events by their code (1 to 9 the event types, higher the command and job codes).
    std::array<std::atomic<quint64>, 256> Events{};
};

// The process has one server; tests that start several read differences.
TServerCounters &ServerCounters();

} // namespace kvl
