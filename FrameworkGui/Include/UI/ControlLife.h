#pragma once

#include <mutex>

namespace UI::Internal {

// Shared by a control and the registry entries of its window: a control released on
// another thread marks itself gone before its members go, and the window's thread
// checks the mark (under the same lock) before it hands a message on.
struct ControlLife {
    std::recursive_mutex Mutex;
    bool Alive = true;
};

} // namespace UI::Internal
