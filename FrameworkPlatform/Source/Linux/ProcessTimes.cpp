/*
 * Reads creation, exit, kernel and user times of a process or thread from the proc file system and
 * hands them out as 100 ns counts. The two Read functions choose a stat path and decide whether
 * the target is the caller itself; ReadTimes then does the work for both. It combines the start
 * ticks from that file with the boot time from /proc/stat, and takes CPU times from getrusage for
 * the caller or from the stat ticks for others. The two Get functions wrap this and return an
 * ExecutionTimes value.
 */
#include <Platform/ProcessTimes.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Platform/RichError.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Platform::Windows {

namespace {

// The distance from 1601-01-01, where file times begin, to 1970-01-01, where Unix times begin, in
// 100 ns units: 11644473600 seconds times 10000000.
constexpr std::uint64_t UnixEpochFileTime = 116444736000000000ull;

// All three values are in clock ticks, and StartTicks counts from boot, not from 1970. They mean
// nothing as times until divided by the ticks per second.
struct StatTimes {
    std::uint64_t UserTicks = 0;
    std::uint64_t KernelTicks = 0;
    std::uint64_t StartTicks = 0;
};

// Fields of /proc/.../stat after the command name, which may itself hold spaces.
StatTimes ReadStat(const std::string& path) {
    std::ifstream file(path);
    std::string content;
    if (!file || !std::getline(file, content))
        RichError::ThrowWin32(ESRCH, std::string());
    // The search runs from the end because the name may contain parentheses too. In "12 (a) b) S
    // 1" only the last one closes the name, so the fields begin at "S".
    const auto close = content.rfind(')');
    if (close == std::string::npos)
        RichError::ThrowWin32(EINVAL, std::string());
    std::istringstream fields(content.substr(close + 1));
    std::vector<std::string> values;
    for (std::string value; fields >> value;)
        values.push_back(value);
    // values[0] is field 3 (state): utime is field 14, stime 15, starttime 22.
    if (values.size() < 20)
        RichError::ThrowWin32(EINVAL, std::string());
    StatTimes times;
    // The index is the field number minus 3, so field 14 sits at 11, and the highest one used, 19,
    // is what the size test of 20 covers.
    times.UserTicks = std::stoull(values[11]);
    times.KernelTicks = std::stoull(values[12]);
    times.StartTicks = std::stoull(values[19]);
    return times;
}

std::uint64_t BootTimeSeconds() {
    std::ifstream file("/proc/stat");
    // Reads word by word, not line by line, so the number wanted is simply the word that follows
    // "btime".
    for (std::string key; file >> key;) {
        if (key == "btime") {
            std::uint64_t seconds = 0;
            file >> seconds;
            return seconds;
        }
    }
    RichError::ThrowWin32(ENOENT, std::string());
}

// Example: 1 s and 500000 us give 10000000 + 5000000 = 15000000. The casts come first so that the
// arithmetic is done in 64 unsigned bits.
std::uint64_t ToHundredNanoseconds(const timeval& time) {
    return static_cast<std::uint64_t>(time.tv_sec) * 10000000ull + static_cast<std::uint64_t>(time.tv_usec) * 10ull;
}

// The usage argument matters only when current is true, since getrusage can report on the caller
// but not on some other process or thread.
bool ReadTimes(const std::string& statPath, int usage, bool current, std::uint64_t* creationTime,
               std::uint64_t* exitTime, std::uint64_t* kernelTime, std::uint64_t* userTime, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(creationTime);
        Core::CheckNotNull(exitTime);
        Core::CheckNotNull(kernelTime);
        Core::CheckNotNull(userTime);
        const StatTimes stat = ReadStat(statPath);
        const auto ticksPerSecond = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
        // Boot time and start ticks add up to the creation time. With 100 ticks per second, 250
        // start ticks become 250 * 10000000 / 100 = 25000000, or 2.5 s after boot. Multiplying
        // before dividing keeps the fraction of a second.
        const std::uint64_t boot = BootTimeSeconds();
        *creationTime = UnixEpochFileTime + boot * 10000000ull + stat.StartTicks * 10000000ull / ticksPerSecond;
        // A running process or thread has no exit time.
        *exitTime = 0;
        if (current) {
            rusage used{};
            if (::getrusage(usage, &used) != 0)
                RichError::ThrowLastWin32(std::string());
            *kernelTime = ToHundredNanoseconds(used.ru_stime);
            *userTime = ToHundredNanoseconds(used.ru_utime);
        } else {
            *kernelTime = stat.KernelTicks * 10000000ull / ticksPerSecond;
            *userTime = stat.UserTicks * 10000000ull / ticksPerSecond;
        }
        return true;
    });
}

ExecutionTimes ToExecutionTimes(std::uint64_t creation, std::uint64_t exit, std::uint64_t kernel, std::uint64_t user) {
    ExecutionTimes times;
    times.CreationTime = Data::DateTime::FromFileTime(creation);
    times.ExitTime = Data::DateTime::FromFileTime(exit);
    times.KernelTime = kernel;
    times.UserTime = user;
    return times;
}

} // namespace

ProcessHandle GetCurrentProcess() noexcept { return ::getpid(); }
// This is the kernel's thread id, not a pthread_t, because that id names the folder under
// /proc/self/task.
ThreadHandle GetCurrentThread() noexcept { return static_cast<ThreadHandle>(::syscall(SYS_gettid)); }

bool ReadProcessTimes(ProcessHandle process, std::uint64_t* creationTime, std::uint64_t* exitTime,
                      std::uint64_t* kernelTime, std::uint64_t* userTime, Core::IErrorCode** error) {
    // Zero stands for the calling process, as does its own id; both take the getrusage path.
    const bool current = process == 0 || process == ::getpid();
    const std::string path = current ? std::string("/proc/self/stat") : "/proc/" + std::to_string(process) + "/stat";
    return ReadTimes(path, RUSAGE_SELF, current, creationTime, exitTime, kernelTime, userTime, error);
}

bool ReadThreadTimes(ThreadHandle thread, std::uint64_t* creationTime, std::uint64_t* exitTime,
                     std::uint64_t* kernelTime, std::uint64_t* userTime, Core::IErrorCode** error) {
    const ThreadHandle self = GetCurrentThread();
    const bool current = thread == 0 || thread == self;
    // The path stays inside this process, so the id of a thread in another process finds no file
    // and ends as ESRCH in ReadStat.
    const std::string path = "/proc/self/task/" + std::to_string(current ? self : thread) + "/stat";
    return ReadTimes(path, RUSAGE_THREAD, current, creationTime, exitTime, kernelTime, userTime, error);
}

ExecutionTimes GetProcessExecutionTimes(ProcessHandle process) {
    std::uint64_t creation = 0, exit = 0, kernel = 0, user = 0;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ReadProcessTimes(process, &creation, &exit, &kernel, &user, error);
    });
    return ToExecutionTimes(creation, exit, kernel, user);
}

ExecutionTimes GetThreadExecutionTimes(ThreadHandle thread) {
    std::uint64_t creation = 0, exit = 0, kernel = 0, user = 0;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ReadThreadTimes(thread, &creation, &exit, &kernel, &user, error);
    });
    return ToExecutionTimes(creation, exit, kernel, user);
}

} // namespace Platform::Windows
