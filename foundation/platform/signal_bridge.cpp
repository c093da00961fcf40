#include "foundation/platform/signal_bridge.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

namespace kvl {

namespace {

// The signal handler may only write; the event loop reads the signal number back. The
// pair lives as long as the process: a signal caught before any bridge, or between two,
// waits in it for the next bridge. Neither end blocks, so a burst of signals never stalls
// the handler.
int g_signalPipe[2] = {-1, -1};
bool g_bridgeActive = false;

bool HaveSignalPipe()
{
    return g_signalPipe[0] >= 0 ||
           ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) == 0;
}

void OnSignal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// Installs the handler for one signal; gives the disposition it replaced. A hang-up that
// whoever started the program set to be ignored (nohup) stays ignored: that start asked to
// outlive its terminal.
struct sigaction CatchSignal(int number)
{
    struct sigaction previous {};
    sigaction(number, nullptr, &previous);
    if (number == SIGHUP && previous.sa_handler == SIG_IGN)
        return previous;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
    return previous;
}

} // namespace

bool CatchSignalsEarly(const std::vector<int> &signalNumbers)
{
    if (!HaveSignalPipe())
        return false;
    for (const int number : signalNumbers)
        CatchSignal(number);
    return true;
}

TSignalBridge::TSignalBridge(std::vector<int> signalNumbers, std::function<void(int)> handler)
    : m_signals(std::move(signalNumbers)), m_previous(m_signals.size()), m_handler(std::move(handler))
{
    if (g_bridgeActive || !HaveSignalPipe())
        return;
    g_bridgeActive = true;
    m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        char byte = 0;
        if (::read(g_signalPipe[0], &byte, 1) == 1 && m_handler)
            m_handler(int(byte));
    });
    for (size_t i = 0; i < m_signals.size(); ++i)
        m_previous[i] = CatchSignal(m_signals[i]);
}

TSignalBridge::~TSignalBridge()
{
    if (!m_notifier)
        return;
    for (size_t i = 0; i < m_signals.size(); ++i)
        sigaction(m_signals[i], &m_previous[i], nullptr);
    m_notifier.reset();
    g_bridgeActive = false;
}

} // namespace kvl
