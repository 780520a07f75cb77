/*
 * Guards the small files kept beside a LAS file: one function vets the target before a side file
 * is written, the other reads a side file under a size cap. Both open the path first and then
 * question the open descriptor, so type, size and content all come from the same file.
 */
#include "SideFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZR::Spatial::Lidar::impl {

namespace {

// An open descriptor, closed on scope exit.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

void CheckSideFileTarget(const std::filesystem::path& lasPath, const std::filesystem::path& sidePath) {
    Descriptor las;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; S_ISREG then
    // turns it away.
    las.fd = ::open(lasPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    char signature[4] = {};
    if (las.fd < 0 || ::fstat(las.fd, &info) != 0 || !S_ISREG(info.st_mode) || ::pread(las.fd, signature, 4, 0) != 4 ||
        std::memcmp(signature, "LASF", 4) != 0)
        throw std::runtime_error("No side file is written for " + lasPath.string() +
                                 ": it is not an existing LAS file");
    std::error_code error;
    // The overload with an error code returns false for a side file that does not exist yet, where
    // the other would throw. Links to the LAS file count as equivalent.
    if (std::filesystem::equivalent(lasPath, sidePath, error))
        throw std::runtime_error("The side file " + sidePath.string() + " is the LAS file itself");
}

std::optional<std::string> ReadSmallTextFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                             const char* limitName) {
    Descriptor file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
        throw std::runtime_error(path.string() + " is longer than the limit " + limitName + " (" +
                                 std::to_string(maxBytes) + " bytes)");
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        // read may deliver less than asked, so the next pass resumes at done. A file that shrank
        // since fstat ends the loop early, and resize drops the unfilled zeros.
        const ssize_t got = ::read(file.fd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    return text;
}

} // namespace ZR::Spatial::Lidar::impl
