/*
 * Reads and writes whole files and finds the path behind an open descriptor. The local Read and
 * Write do the work, and the functions in the three namespaces are thin wrappers that differ in
 * how they report failure. Read logs its failures, while Write only returns false. The last
 * function runs a loader and reports its exception with a message in front.
 */
#include <Platform/FileUtils.h>

#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace Platform::Windows::IO::FileUtils {

namespace {

std::optional<std::string> Read(const std::string& path) {
    // The "e" in the mode makes the descriptor close on exec, so child programs don't inherit it.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"), &std::fclose);
    if (!file) {
        // errno is saved before formatting and logging, either of which may change it.
        const int error = errno;
        Logger::Log(Logger::LevelError, "ReadTextFile", __FILE__, __LINE__,
                    Core::StringFormat("Failed to read from file: %s (Error %d: %s)", path, error, std::strerror(error))
                        .c_str());
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0)
        text.append(buffer, got);
    // fread returns 0 both at the end and on an error, and only ferror tells them apart. Without
    // this test a partly read file would pass as complete.
    if (std::ferror(file.get())) {
        const int error = errno;
        Logger::Log(Logger::LevelError, "ReadTextFile", __FILE__, __LINE__,
                    Core::StringFormat("Failed to read from file: %s (Error %d: %s)", path, error, std::strerror(error))
                        .c_str());
        return std::nullopt;
    }
    // Drops a UTF-8 byte order mark. Searching backwards from position 0 can match only at the
    // very start, so the same bytes further on are kept.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    return text;
}

bool Write(const std::string& path, const void* data, std::size_t size) {
    // The old content is gone as soon as the file is opened, so a write that fails later leaves a
    // shortened file. The mode applies only to a new file and is reduced by the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const char* bytes = static_cast<const char*>(data);
    bool ok = true;
    // write may take fewer bytes than asked, so the loop moves on by what was written. An
    // interrupted call is repeated; other errors end the loop.
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    // close comes first in the condition so that it runs even after a failed write. Its own error
    // counts too, since some file systems report a failed write only then.
    return ::close(fd) == 0 && ok;
}

} // namespace

// An unreadable file and an empty one both give an empty string; Platform::ReadTextFile returns an
// optional that keeps them apart.
std::string ReadTextFile(const std::string& path) { return Read(path).value_or(std::string()); }

bool WriteTextFile(const std::string& path, const std::string& text) { return Write(path, text.data(), text.size()); }

std::string GetFileNameFromHandle(int fd) {
    if (fd < 0)
        throw std::runtime_error("Failed to read filename from mapped file!");
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
    // The length is tested first, because target is not filled when readlink fails. Descriptors
    // without a path, such as "pipe:[123]", don't start with a slash and are refused.
    if (length <= 0 || target[0] != '/')
        throw std::runtime_error("Failed to read filename from mapped file!");
    // readlink adds no terminating zero, so the length has to be passed.
    return std::string(target, static_cast<std::size_t>(length));
}

} // namespace Platform::Windows::IO::FileUtils

namespace Platform::IO {

bool WriteAllBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    return Windows::IO::FileUtils::Write(path, bytes.data(), bytes.size());
}

} // namespace Platform::IO

namespace Platform {

std::optional<std::string> ReadTextFile(const std::string& path) { return Windows::IO::FileUtils::Read(path); }

bool WriteTextFile(const std::string& path, const std::string& text) {
    return Windows::IO::FileUtils::WriteTextFile(path, text);
}

// Only exceptions derived from std::exception get the message put in front; others pass through
// unchanged.
void call_and_rethrow(const std::function<void()>& loader, const std::string& message) {
    try {
        loader();
    } catch (const std::exception& e) {
        const std::string text = Core::StringFormat("%s\n\t%s", message, e.what());
        Logger::Fatal("call_and_rethrow", __FILE__, __LINE__, text, Logger::StackTrace::Omitted);
    }
}

} // namespace Platform
