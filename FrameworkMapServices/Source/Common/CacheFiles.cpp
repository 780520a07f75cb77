/*
 * Makes the folders of a disk cache and reads and replaces files in it, over POSIX calls, and
 * turns text into a fixed-length hex digest. Folder creation walks a path piece by piece and
 * treats its two halves differently: links are followed in the base and refused below it. Reads go
 * through one size-limited routine, which the string reader wraps. No state is kept between calls.
 * Failures of system calls mostly surface as exceptions carrying errno, but a file that cannot be
 * opened is an empty result.
 */
#include <Common/CacheFiles.h>

#include <Core/ReplaceFile.h>
#include <Data/Exports.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace MapServices::impl::CacheFiles {

namespace {

// Takes the error code from errno, so call it straight after the failing call, before anything
// else can overwrite it.
std::system_error SystemError(const char* what, const std::filesystem::path& path) {
    return std::system_error(errno, std::generic_category(), std::string(what) + " " + path.string());
}

// mkdir with mode 0700; an existing folder is fine.
void MakeFolder(const std::filesystem::path& path, bool refuseLinks) {
    if (mkdir(path.c_str(), 0700) == 0)
        return;
    // EEXIST also comes back for a plain file or a link of that name, so the type is checked
    // below. A folder that already exists keeps its mode.
    if (errno != EEXIST)
        throw SystemError("create_directories", path);
    struct stat info {};
    // lstat describes the link itself, so even a link to a folder fails the S_ISDIR test; stat
    // describes what the link points to.
    const int rc = refuseLinks ? lstat(path.c_str(), &info) : stat(path.c_str(), &info);
    if (rc != 0)
        throw SystemError("exists", path);
    if (!S_ISDIR(info.st_mode))
        throw std::runtime_error("Error path not found: " + path.string());
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            close(m_fd);
    }
    // A copy would close the same descriptor twice.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const noexcept { return m_fd; }
    int Release() noexcept {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

} // namespace

std::filesystem::path DefaultCacheRoot() {
    // An empty or relative value counts as unset and falls through to HOME.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
        return xdg;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::filesystem::path(home) / ".cache";
    throw std::runtime_error("No cache folder: neither XDG_CACHE_HOME nor HOME is an absolute path");
}

void CreatePrivateDirectories(const std::filesystem::path& base, const std::filesystem::path& relative) {
    std::filesystem::path current;
    // The base may lie behind symbolic links the user made (a moved ~/.cache).
    for (const auto& piece : base.lexically_normal()) {
        current /= piece;
        // The root needs no mkdir, and a trailing slash yields an empty last piece.
        if (piece == current.root_path() || piece.empty())
            continue;
        MakeFolder(current, false);
    }
    for (const auto& piece : relative.lexically_normal()) {
        // Normalising has already folded inner dots: "a/../b" arrives as "b", while "../b" keeps
        // its ".." and is refused. The base folders exist by then.
        if (piece.empty() || piece == "." || piece == "..")
            throw std::runtime_error("Error path not found: " + (base / relative).string());
        current /= piece;
        MakeFolder(current, true);
    }
}

void WriteFileAtomically(const std::filesystem::path& target, const void* data, std::uint64_t size) {
    Core::ReplaceFile(target, std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size)), 0600);
}

Core::Ptr<Data::Interfaces::IArray> ReadFileNoFollow(const std::filesystem::path& path, std::uint64_t maxBytes) {
    FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0)
        return {};
    struct stat info {};
    // Asks the open descriptor, not the path, so the checks and the read concern the same file
    // even if the path is replaced meanwhile.
    if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > maxBytes)
        throw std::length_error("file_size: " + path.string() + " holds " + std::to_string(size) +
                                " bytes, more than MaxTileBytes (" + std::to_string(maxBytes) + ")");
    Core::Ptr<Data::Interfaces::IArray> array;
    if (!Data_CreateArray(array.GetAddressOf()) || !array)
        throw std::runtime_error("Cannot create an array");
    array->Resize(1, size);
    auto* buffer = static_cast<unsigned char*>(array->GetBuffer());
    std::uint64_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd.Get(), buffer + done, static_cast<std::size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw SystemError("read", path);
        if (n == 0)
            break; // shrunk meanwhile: keep what was there
        done += static_cast<std::uint64_t>(n);
    }
    // With 1000 bytes expected and 600 read, the array shrinks to 600. Bytes appended after fstat
    // are not read.
    if (done < size)
        array->Resize(1, done);
    return array;
}

std::string ReadSmallFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
    Core::Ptr<Data::Interfaces::IArray> array = ReadFileNoFollow(path, maxBytes);
    // A missing file and an empty one look the same to the caller; one over the limit throws.
    if (!array || array->GetSize() == 0)
        return {};
    return std::string(static_cast<const char*>(array->GetData()), static_cast<std::size_t>(array->GetSize()));
}

std::string Sha256Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static const char hex[] = "0123456789abcdef";
    std::string result;
    for (unsigned int i = 0; i < length; ++i) {
        // High four bits first: byte 0xA7 becomes "a7", so the 32-byte digest gives 64 characters.
        result += hex[digest[i] >> 4];
        result += hex[digest[i] & 15];
    }
    return result;
}

} // namespace MapServices::impl::CacheFiles
