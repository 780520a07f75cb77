#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Dalvo {

// An open file descriptor, closed on destruction.
class PosixFile {
public:
    PosixFile() = default;
    PosixFile(const std::string& path, int flags, mode_t mode = 0644)
        : m_fd(::open(path.c_str(), flags | O_CLOEXEC, mode)) {}
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;
    ~PosixFile() { Close(); }

    bool IsOpen() const noexcept { return m_fd >= 0; }
    int Fd() const noexcept { return m_fd; }
    void Close() noexcept {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Size in bytes, or -1.
    std::int64_t Size() const noexcept {
        struct stat st {};
        return ::fstat(m_fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    }
    // Reads exactly count bytes at offset; false on a short read or an error.
    bool ReadAt(void* destination, std::size_t count, std::uint64_t offset) const noexcept {
        auto* out = static_cast<char*>(destination);
        while (count > 0) {
            ssize_t got = ::pread(m_fd, out, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            out += got;
            count -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }
    // Writes exactly count bytes at offset.
    bool WriteAt(const void* source, std::size_t count, std::uint64_t offset) const noexcept {
        auto* in = static_cast<const char*>(source);
        while (count > 0) {
            ssize_t put = ::pwrite(m_fd, in, count, static_cast<off_t>(offset));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            in += put;
            count -= static_cast<std::size_t>(put);
            offset += static_cast<std::uint64_t>(put);
        }
        return true;
    }
    // Writes exactly count bytes at the current position.
    bool Write(const void* source, std::size_t count) const noexcept {
        auto* in = static_cast<const char*>(source);
        while (count > 0) {
            ssize_t put = ::write(m_fd, in, count);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            in += put;
            count -= static_cast<std::size_t>(put);
        }
        return true;
    }

private:
    int m_fd = -1;
};

} // namespace Dalvo
