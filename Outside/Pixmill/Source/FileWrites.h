/*
 * Writes a block of bytes at a given file position with pwrite, which leaves the descriptor's own
 * offset alone.
 */
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include <unistd.h>

namespace Pixmill::impl {

// Writes all the bytes at the offset, or throws naming the file.
inline void WriteAll(int fd, const std::uint8_t* bytes, std::size_t count, std::uint64_t offset,
                     const std::string& path) {
    while (count > 0) {
        const ssize_t written = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
        // A signal interrupted the call before it wrote anything, so the same range is tried
        // again.
        if (written < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as EIO; retrying could loop forever.
        if (written <= 0)
            throw std::system_error(written < 0 ? errno : EIO, std::generic_category(), "Cannot write " + path);
        bytes += written;
        count -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
}

} // namespace Pixmill::impl
