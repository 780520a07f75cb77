#include "ChildProcess.h"

#include "H5Library.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ZR::Data::H5 {

namespace {

std::string SignalText(int signal) {
    const char* name = ::strsignal(signal);
    return "signal " + std::to_string(signal) + (name != nullptr ? std::string(" (") + name + ")" : std::string());
}

// The anonymous memory a process holds, from its status ("RssAnon: N kB"); 0 when unknown.
std::uint64_t AnonymousBytes(pid_t process) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0)
            return std::strtoull(line.c_str() + 8, nullptr, 10) * 1024;
    return 0;
}

// Processor time the process has used, user and system, in seconds.
// A reading child that waits instead of working ends after this many times its bound.
constexpr int WaitingBackstopFactor = 4;

double ProcessorSeconds(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t name = text.rfind(')');
    if (name == std::string::npos)
        return 0;
    // After the name: the state, then ten numbers before utime and stime.
    const char* at = text.c_str() + name + 1;
    char* next = nullptr;
    std::strtol(at + 2, &next, 10);
    for (int field = 0; field < 9; ++field)
        std::strtoull(next, &next, 10);
    const unsigned long long user = std::strtoull(next, &next, 10);
    const unsigned long long system = std::strtoull(next, &next, 10);
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<double>(user + system) / static_cast<double>(ticks) : 0.0;
}

// Seconds the process has been on a processor or ready for one (the kernel's scheduler
// statistics); a negative answer where the kernel keeps none.
double ScheduledSeconds(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/schedstat");
    unsigned long long running = 0;
    unsigned long long ready = 0;
    if (!(stat >> running >> ready))
        return -1.0;
    return static_cast<double>(running + ready) / 1e9;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSanitizer = true;
#else
constexpr bool AddressSanitizer = false;
#endif
#else
constexpr bool AddressSanitizer = false;
#endif

// The child's address space may grow by the bound and no more. Under AddressSanitizer the
// shadow's reservation is address space too, so only the watch from the parent holds.
void LimitAddressSpace(std::uint64_t bytes) {
    if (AddressSanitizer)
        return;
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    if (!(statm >> pages))
        return;
    const std::uint64_t now = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGE_SIZE));
    const rlimit limit{now + bytes, now + bytes};
    ::setrlimit(RLIMIT_AS, &limit);
}

} // namespace

SharedBytes::SharedBytes(std::size_t size) : m_size(size) {
    void* mapped =
        ::mmap(nullptr, std::max<std::size_t>(size, 1), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    m_data = static_cast<unsigned char*>(mapped);
}

SharedBytes::~SharedBytes() { ::munmap(m_data, std::max<std::size_t>(m_size, 1)); }

void WriteAll(int descriptor, const std::string& bytes) noexcept {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written <= 0 && errno != EINTR)
            return;
        done += written > 0 ? static_cast<std::size_t>(written) : 0;
    }
}

std::string RunInChild(const std::string& path, const std::string& what, const ChildBounds& bounds,
                       std::size_t reportBytes, const std::function<void(int report)>& work) {
    const std::string damaged = "HDF5 file " + path + " is damaged: " + what;
    const std::string bounded = "HDF5 file " + path + " cannot be read: " + what;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("Cannot read HDF5 file " + path + ": no pipe to a reading process (" +
                                 std::strerror(errno) + ")");
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        throw std::runtime_error("Cannot read HDF5 file " + path + ": no reading process (" + std::strerror(error) +
                                 ")");
    }
    if (child == 0) {
        // Only this thread goes on: nothing of the parent is unwound or flushed. What the
        // library does wrong here ends in the exit status; its own reports are not shown.
        ::close(ends[0]);
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0) {
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
        }
        LibraryLock::RenewInChild();
        LimitAddressSpace(bounds.MemoryBytes);
        try {
            work(ends[1]);
        } catch (...) {
            // The work reports what it can; an error it could not report is met again here.
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    // The child's report, until the pipe's write end closes as the child ends; its memory
    // is looked at between reads.
    // The bound is the child's processor time, so that a busy machine does not make a sound
    // file's reading look endless; a child that waits instead of working ends at the backstop.
    // The backstop counts only the time the child neither ran nor was ready to run: a
    // machine too busy to give it a processor does not end it there.
    pollfd wait{ends[0], POLLIN, 0};
    const auto begun = std::chrono::steady_clock::now();
    const double backstop = static_cast<double>(bounds.Seconds) * WaitingBackstopFactor;
    const std::uint64_t start = AnonymousBytes(child);
    enum class End { Ended, Time, Clock, Memory, Failed } end = End::Failed;
    std::string report;
    for (;;) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        const double scheduled = elapsed > backstop ? ScheduledSeconds(child) : 0.0;
        if (elapsed - std::max(scheduled, 0.0) > backstop) {
            end = End::Clock;
            break;
        }
        if (ProcessorSeconds(child) > static_cast<double>(bounds.Seconds)) {
            end = End::Time;
            break;
        }
        const std::uint64_t now = AnonymousBytes(child);
        if (now > start && now - start > bounds.MemoryBytes) {
            end = End::Memory;
            break;
        }
        const int ready = ::poll(&wait, 1, 10);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[65536];
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got == 0) {
            end = End::Ended;
            break;
        }
        if (got > 0 && report.size() < reportBytes)
            report.append(buffer, std::min(static_cast<std::size_t>(got), reportBytes - report.size()));
        if (got < 0 && errno != EINTR && errno != EAGAIN)
            break;
    }
    ::close(ends[0]);
    if (end != End::Ended)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    switch (end) {
    case End::Ended: break;
    case End::Time:
        throw std::runtime_error(bounded + " took more than " + std::to_string(bounds.Seconds) +
                                 " s of processor time (" + bounds.SecondsLimit + ")");
    case End::Clock:
        throw std::runtime_error(bounded + " did not end within " +
                                 std::to_string(bounds.Seconds * WaitingBackstopFactor) + " s");
    case End::Memory:
        throw std::runtime_error(bounded + " took more than " + std::to_string(bounds.MemoryBytes) +
                                 " bytes of memory (MaxReadMemoryBytes)");
    case End::Failed: throw std::runtime_error(damaged + " failed: the reading process could not be followed");
    }
    if (WIFSIGNALED(status)) {
        // The address-space limit ends an allocation that would pass it as an abort.
        throw std::runtime_error(damaged + " stopped with " + SignalText(WTERMSIG(status)));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(damaged + " failed with exit code " +
                                 std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    return report;
}

} // namespace ZR::Data::H5
