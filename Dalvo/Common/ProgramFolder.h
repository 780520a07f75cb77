#pragma once

#include <unistd.h>

#include <string>

namespace Dalvo {

// The folder of the running program (its shaders, language file and help lie beside it);
// "." when the system does not say.
inline std::string ProgramFolder() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    const std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.find_last_of('/');
    return slash == 0 ? "/" : program.substr(0, slash);
}

} // namespace Dalvo
