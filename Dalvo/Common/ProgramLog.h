#pragma once

#include <cstdio>
#include <string>

namespace Dalvo {

// Appends one message to the program log "LOGFile.log" in the current folder with the
// format "%s \n", opening and closing the file each time; a line that cannot be
// written is dropped.
inline void AppendToLog(const std::string& message) noexcept {
    std::FILE* log = std::fopen("LOGFile.log", "a");
    if (log == nullptr)
        return;
    std::fprintf(log, "%s \n", message.c_str());
    std::fclose(log);
}

} // namespace Dalvo
