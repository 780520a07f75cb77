#pragma once

#include <signal.h>

#include <initializer_list>

namespace Platform {

// One handler for a few signals while it is installed, taken only by the signals whose action
// is the default: a signal that the process ignores or handles itself is left to it. The
// handler runs once (SA_RESETHAND, so that raising the signal again ends the process as the
// default would) with all of the signals blocked. Uninstall gives back the earlier action
// where the handler is still the one in place: a handler installed since is its owner's to
// restore. Callers serialise Install and Uninstall.
class DefaultSignalHandlers {
public:
    static constexpr int MaxSignals = 8;

    DefaultSignalHandlers(std::initializer_list<int> signals, void (*handler)(int)) noexcept;

    void Install() noexcept;
    void Uninstall() noexcept;

private:
    int m_signals[MaxSignals] = {};
    int m_count = 0;
    void (*m_handler)(int);
    struct sigaction m_previous[MaxSignals] = {};
    bool m_installed[MaxSignals] = {};
};

} // namespace Platform
