#include "foundation/platform/signal_bridge.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

namespace kvl {

namespace {

// The signal handler may only write; the event loop reads the signal number back.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

TSignalBridge::TSignalBridge(std::vector<int> signalNumbers, std::function<void(int)> handler)
    : m_signals(std::move(signalNumbers)), m_previous(m_signals.size()), m_handler(std::move(handler))
{
    if (g_signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
        char byte = 0;
        if (::read(g_signalPipe[0], &byte, 1) == 1 && m_handler)
            m_handler(int(byte));
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < m_signals.size(); ++i) {
        sigaction(m_signals[i], nullptr, &m_previous[i]);
        // A hang-up that whoever started the program set to be ignored (nohup) stays
        // ignored: that start asked to outlive its terminal.
        if (m_signals[i] == SIGHUP && m_previous[i].sa_handler == SIG_IGN)
            continue;
        sigaction(m_signals[i], &action, nullptr);
    }
}

TSignalBridge::~TSignalBridge()
{
    if (!m_notifier)
        return;
    for (size_t i = 0; i < m_signals.size(); ++i)
        sigaction(m_signals[i], &m_previous[i], nullptr);
    m_notifier.reset();
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

} // namespace kvl
