#pragma once

#include <termios.h>

#include <functional>

namespace Platform {

// A terminal's settings changed for a while (raw keys, no echo). The saved settings come
// back when the object ends, and also when SIGINT, SIGTERM, SIGHUP, SIGQUIT or SIGABRT end
// the process meanwhile: the handler restores them and the signal then ends the process as
// it would have. A signal that the process ignores or handles itself is left to it. While
// modes nest, a signal restores the settings from before the outermost one.
class TerminalMode {
public:
    // Applies `change` to the descriptor's settings; does nothing on a descriptor that is no
    // terminal or whose settings cannot be set.
    TerminalMode(int descriptor, const std::function<void(termios&)>& change);
    ~TerminalMode();
    TerminalMode(const TerminalMode&) = delete;
    TerminalMode& operator=(const TerminalMode&) = delete;

    // Whether the changed settings are in force.
    bool Active() const { return m_active; }

private:
    int m_descriptor;
    termios m_saved{};
    bool m_active = false;
    bool m_outermost = false;
};

} // namespace Platform
