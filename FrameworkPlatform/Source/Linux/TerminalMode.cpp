#include <Platform/TerminalMode.h>

#include <Platform/DefaultSignalHandlers.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace Platform {

namespace {

// What the handler restores: read as it stands, no lock.
std::atomic<int> g_descriptor{-1};
termios g_saved{};
std::mutex g_lock;

extern "C" void RestoreTerminalOnSignal(int signal) {
    const int saved = errno;
    if (const int descriptor = g_descriptor.load(); descriptor >= 0)
        ::tcsetattr(descriptor, TCSANOW, &g_saved);
    // The action is the default again (SA_RESETHAND): raised once more, the signal ends the
    // process as soon as the handler returns.
    ::raise(signal);
    errno = saved;
}

DefaultSignalHandlers g_handlers({SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT}, RestoreTerminalOnSignal);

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
            g_handlers.Install();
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
    g_handlers.Uninstall();
    g_descriptor.store(-1);
}

} // namespace Platform
