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
        return Whole(static_cast<char*>(destination), count, [&](char* at, std::size_t left, std::uint64_t done) {
            return ::pread(m_fd, at, left, static_cast<off_t>(offset + done));
        });
    }
    // Reads up to count bytes at offset, stopping at the end of the file or an error;
    // the count read.
    std::size_t ReadUpTo(void* destination, std::size_t count, std::uint64_t offset) const noexcept {
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n =
                ::pread(m_fd, static_cast<char*>(destination) + got, count - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }
    // Writes exactly count bytes at offset.
    bool WriteAt(const void* source, std::size_t count, std::uint64_t offset) const noexcept {
        return Whole(static_cast<const char*>(source), count,
                     [&](const char* at, std::size_t left, std::uint64_t done) {
                         return ::pwrite(m_fd, at, left, static_cast<off_t>(offset + done));
                     });
    }
    // Writes exactly count bytes at the current position.
    bool Write(const void* source, std::size_t count) const noexcept {
        return Whole(static_cast<const char*>(source), count,
                     [&](const char* at, std::size_t left, std::uint64_t) { return ::write(m_fd, at, left); });
    }

private:
    // Repeats a read or write call until count bytes have moved, retrying on EINTR;
    // false on an error or a call that moves nothing.
    template <class Byte, class Call>
    static bool Whole(Byte* at, std::size_t count, Call call) noexcept {
        std::uint64_t done = 0;
        while (count > 0) {
            const ssize_t moved = call(at, count, done);
            if (moved < 0 && errno == EINTR)
                continue;
            if (moved <= 0)
                return false;
            at += moved;
            count -= static_cast<std::size_t>(moved);
            done += static_cast<std::uint64_t>(moved);
        }
        return true;
    }

    int m_fd = -1;
};

} // namespace Dalvo
