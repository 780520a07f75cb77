#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace Dalvo {

namespace detail {
// The log in the current folder, never through a symbolic link.
inline bool WriteLog(int flags, const std::string& text) noexcept {
    const int fd = ::open("LOGFile.log", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0)
            break;
        done += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
    return done == text.size();
}
} // namespace detail

// Starts the program log "LOGFile.log" in the current folder: truncated, then its first line.
inline void StartLog() noexcept {
    try {
        detail::WriteLog(O_TRUNC, "Starting application\n");
    } catch (...) {
    }
}

// Appends one message to the program log "LOGFile.log" in the current folder with the
// format "%s \n", opening and closing the file each time; a line that cannot be
// written is dropped.
inline void AppendToLog(const std::string& message) noexcept {
    try {
        detail::WriteLog(O_APPEND, message + " \n");
    } catch (...) {
    }
}

} // namespace Dalvo
