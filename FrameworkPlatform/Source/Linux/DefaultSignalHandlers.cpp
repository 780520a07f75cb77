/*
 * Puts one handler on a fixed list of signals, but only where the default action is still in
 * force, and later takes it off again. Install records which signals it changed and what was there
 * before; Uninstall works from those records, so it must follow Install.
 */
#include <Platform/DefaultSignalHandlers.h>

namespace Platform {

DefaultSignalHandlers::DefaultSignalHandlers(std::initializer_list<int> signals, void (*handler)(int)) noexcept
    : m_handler(handler) {
    // Signals beyond MaxSignals are dropped silently.
    for (const int signal : signals)
        if (m_count < MaxSignals)
            m_signals[m_count++] = signal;
}

void DefaultSignalHandlers::Install() noexcept {
    for (int i = 0; i < m_count; ++i) {
        struct sigaction current {};
        // Handlers set by others, and ignored signals, stay as they are.
        if (::sigaction(m_signals[i], nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
            current.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = m_handler;
        sigemptyset(&action.sa_mask);
        // Blocks the listed signals while the handler runs, so it is not interrupted by another of
        // them.
        for (int k = 0; k < m_count; ++k)
            sigaddset(&action.sa_mask, m_signals[k]);
        // The default action is back once the handler starts, so raising the signal again has its
        // normal effect.
        action.sa_flags = SA_RESETHAND;
        m_installed[i] = ::sigaction(m_signals[i], &action, &m_previous[i]) == 0;
    }
}

void DefaultSignalHandlers::Uninstall() noexcept {
    for (int i = 0; i < m_count; ++i) {
        if (!m_installed[i])
            continue;
        m_installed[i] = false;
        struct sigaction current {};
        // Restores only while the handler is still in place; one set since then is kept.
        if (::sigaction(m_signals[i], nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == m_handler)
            ::sigaction(m_signals[i], &m_previous[i], nullptr);
    }
}

} // namespace Platform
