#pragma once

// Files a user keeps are written beside the target and renamed over it, so that a failed
// write leaves the old file whole and a crash never leaves half a file under its name.
// Header-level so that every layer, the stand-ins for outside libraries included, writes
// files the same way.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace Core {

// `digits` random lowercase hexadecimal digits, for the name of a new file or folder that must
// not meet another's; each thread draws from a generator of its own.
inline std::string RandomSuffix(std::size_t digits = 16) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string suffix;
    suffix.reserve(digits);
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < digits; ++i, value >>= 4) {
        if (i % 16 == 0)
            value = random();
        suffix += "0123456789abcdef"[value & 15];
    }
    return suffix;
}

namespace detail {

[[noreturn]] inline void ThrowReplaceError(int code, const char* what, const std::filesystem::path& target) {
    throw std::system_error(code, std::generic_category(), std::string(what) + " " + target.string());
}

// Removes a temporary file and the journals a database writer may leave beside it.
inline void RemoveTemporaryFile(const std::filesystem::path& temporary) noexcept {
    ::unlink(temporary.c_str());
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        ::unlink((temporary.string() + suffix).c_str());
}

// A new empty file beside the target, hidden, with the target's extension (writers that
// choose a format by extension accept it). Its mode is `mode` when given, else the old
// file's, else 0666 less the umask. Returns its open descriptor. `naming`, when given, hears
// each name just before a file of that name is made, and an empty path when the name was
// taken by another file.
inline int CreateFileBeside(const std::filesystem::path& target, std::optional<mode_t> mode,
                            std::filesystem::path& temporary,
                            const std::function<void(const std::filesystem::path&)>& naming = {}) {
    const std::filesystem::path folder = target.parent_path();
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary =
            folder / ("." + target.stem().string() + "." + RandomSuffix() + ".tmp" + target.extension().string());
        if (naming)
            naming(temporary);
        fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && naming) {
            const int code = errno;
            naming({});
            errno = code;
        }
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        ThrowReplaceError(errno, "Cannot create a file beside", target);
    struct stat old {};
    const bool replacing = !mode && ::stat(target.c_str(), &old) == 0;
    if ((replacing || mode) && ::fchmod(fd, replacing ? (old.st_mode & 07777) : *mode) != 0) {
        const int code = errno;
        ::close(fd);
        RemoveTemporaryFile(temporary);
        ThrowReplaceError(code, "Cannot create a file beside", target);
    }
    return fd;
}

// Makes the temporary durable and renames it over the target, then makes the rename durable.
inline void CommitFileBeside(int fd, const std::filesystem::path& temporary, const std::filesystem::path& target) {
    // The writer may have written through descriptors of its own, or made the file anew:
    // what is synced is the file that now has the temporary name.
    int code = ::close(fd) != 0 ? errno : 0;
    const int synced = code == 0 ? ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
    if (code == 0 && (synced < 0 || ::fsync(synced) != 0))
        code = errno;
    if (synced >= 0)
        ::close(synced);
    if (code != 0) {
        RemoveTemporaryFile(temporary);
        ThrowReplaceError(code, "Cannot write", target);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        RemoveTemporaryFile(temporary);
        ThrowReplaceError(code, "Cannot replace", target);
    }
    // Journals a database writer left behind belong to the temporary name only.
    RemoveTemporaryFile(temporary);
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

} // namespace detail

// A new empty file beside a target, renamed over the target by Commit and removed otherwise
// (for a writer that commits several files only once all are written). The file is hidden,
// has the target's extension (writers that choose a format by extension accept it) and keeps
// the mode of the file it replaces; a new file gets `mode`, else 0666 less the umask (a given
// `mode` always wins). Failing steps throw std::system_error naming the target.
class FileBeside {
public:
    // `naming` hears the file's name just before the file is made (see CreateFileBeside).
    explicit FileBeside(std::filesystem::path target, std::optional<mode_t> mode = std::nullopt,
                        const std::function<void(const std::filesystem::path&)>& naming = {})
        : m_target(std::move(target)) {
        m_fd = detail::CreateFileBeside(m_target, mode, m_path, naming);
    }
    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;
    ~FileBeside() { Discard(); }

    const std::filesystem::path& Path() const noexcept { return m_path; }
    const std::filesystem::path& Target() const noexcept { return m_target; }

    // Writes bytes at the end of what this object wrote.
    void Write(std::string_view bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t count = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                detail::ThrowReplaceError(count < 0 ? errno : EIO, "Cannot write", m_target);
            done += static_cast<std::size_t>(count);
        }
    }

    // Syncs the file, renames it over the target and syncs the folder.
    void Commit() {
        const int fd = m_fd;
        m_fd = -1;
        const std::filesystem::path path = std::move(m_path);
        m_path.clear();
        detail::CommitFileBeside(fd, path, m_target);
    }

    // Removes the file; the target stays as it was.
    void Discard() noexcept {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (!m_path.empty())
            detail::RemoveTemporaryFile(m_path);
        m_path.clear();
    }

private:
    std::filesystem::path m_target;
    std::filesystem::path m_path;
    int m_fd = -1;
};

// Replaces the file at `target` with one that `write` fills: `write` gets the path of a new
// empty FileBeside (it may truncate, rewrite or copy into it) and returns false to give up.
// Returns false when `write` gave up; a step that fails throws std::system_error naming the
// target, and an exception of `write` passes through. On any failure the temporary file is
// removed and the target is left as it was.
inline bool ReplaceFile(const std::filesystem::path& target,
                        const std::function<bool(const std::filesystem::path& temporary)>& write,
                        std::optional<mode_t> mode = std::nullopt) {
    FileBeside file(target, mode);
    if (!write(file.Path()))
        return false;
    file.Commit();
    return true;
}

// Replaces the file at `target` with the given bytes, as above.
inline void ReplaceFile(const std::filesystem::path& target, std::string_view bytes,
                        std::optional<mode_t> mode = std::nullopt) {
    FileBeside file(target, mode);
    file.Write(bytes);
    file.Commit();
}

} // namespace Core
