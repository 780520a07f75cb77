#pragma once

#include <functional>
#include <string>
#include <utility>

namespace Dalvo {

// The debugger output that analysis traces go to. Without a sink installed the text
// is dropped, as it is when no debugger listens.
using DebugSink = std::function<void(const std::string&)>;

inline DebugSink& DebugOutputSink() {
    static DebugSink sink;
    return sink;
}
// Installs sink (or none) and returns the one it replaces.
inline DebugSink SetDebugOutputSink(DebugSink sink) { return std::exchange(DebugOutputSink(), std::move(sink)); }

inline void DebugOutput(const std::string& text) {
    if (const DebugSink& sink = DebugOutputSink())
        sink(text);
}

} // namespace Dalvo
