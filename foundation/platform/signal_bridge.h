#pragma once
// Unix signals delivered to the event loop: the handler runs on the thread of the event
// loop, never inside the signal handler, so it may stop timers, write files and quit.
// One bridge at a time per process; the previous dispositions come back when it ends. A
// hang-up that is ignored when the bridge starts (nohup) stays ignored. A signal caught
// before the bridge exists (CatchSignalsEarly) is handed to it once its event loop runs.
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include <csignal>

class QSocketNotifier;

namespace kvl {

// Catches the signals at once, before the program writes anything: from here on such a
// signal no longer ends the process with its default action, and waits for the next
// bridge to take it. For the signals that a bridge later takes, at the very start of the
// program, before any thread exists. False when the signals could not be caught.
bool CatchSignalsEarly(const std::vector<int> &signalNumbers);

class TSignalBridge {
public:
    TSignalBridge(std::vector<int> signalNumbers, std::function<void(int)> handler);
    ~TSignalBridge();
    TSignalBridge(const TSignalBridge &) = delete;
    TSignalBridge &operator=(const TSignalBridge &) = delete;

    bool IsActive() const { return m_notifier != nullptr; }

private:
    std::vector<int> m_signals;
    std::vector<struct sigaction> m_previous;
    std::function<void(int)> m_handler;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace kvl
