#include <Platform/TerminalMode.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace Platform {

namespace {

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
constexpr int SignalCount = sizeof Signals / sizeof Signals[0];

// What the handler restores: read as it stands, no lock.
std::atomic<int> g_descriptor{-1};
termios g_saved{};

std::mutex g_lock;
struct sigaction g_previous[SignalCount] {};
bool g_installed[SignalCount] = {};

extern "C" void RestoreTerminalOnSignal(int signal) {
    const int saved = errno;
    if (const int descriptor = g_descriptor.load(); descriptor >= 0)
        ::tcsetattr(descriptor, TCSANOW, &g_saved);
    // The action is the default again (SA_RESETHAND): raised once more, the signal ends the
    // process as soon as the handler returns.
    ::raise(signal);
    errno = saved;
}

void Install() {
    for (int i = 0; i < SignalCount; ++i) {
        struct sigaction current {};
        if (::sigaction(Signals[i], nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = RestoreTerminalOnSignal;
        sigemptyset(&action.sa_mask);
        for (const int other : Signals)
            sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESETHAND;
        g_installed[i] = ::sigaction(Signals[i], &action, &g_previous[i]) == 0;
    }
}

void Uninstall() {
    for (int i = 0; i < SignalCount; ++i) {
        if (!g_installed[i])
            continue;
        g_installed[i] = false;
        struct sigaction current {};
        // A handler installed since is its owner's to restore.
        if (::sigaction(Signals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == RestoreTerminalOnSignal)
            ::sigaction(Signals[i], &g_previous[i], nullptr);
    }
}

} // namespace

TerminalMode::TerminalMode(int descriptor, const std::function<void(termios&)>& change) : m_descriptor(descriptor) {
    if (::isatty(descriptor) == 0 || ::tcgetattr(descriptor, &m_saved) != 0)
        return;
    termios changed = m_saved;
    change(changed);
    {
        const std::lock_guard lock(g_lock);
        if (g_descriptor.load() < 0) {
            // Saved before the handler can run, and before the settings change.
            g_saved = m_saved;
            g_descriptor.store(descriptor);
            m_outermost = true;
            Install();
        }
    }
    m_active = ::tcsetattr(descriptor, TCSANOW, &changed) == 0;
}

TerminalMode::~TerminalMode() {
    if (m_active)
        ::tcsetattr(m_descriptor, TCSANOW, &m_saved);
    if (!m_outermost)
        return;
    const std::lock_guard lock(g_lock);
    Uninstall();
    g_descriptor.store(-1);
}

} // namespace Platform
