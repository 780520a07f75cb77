/*
 * Sends each log line to standard error, a console and a log file, as far as each is set up, and
 * ends the log with a line that gives the run time. Start or OpenLogFile opens the file, Write
 * adds to it, and Finish closes it for good, renaming it first if the run was marked as failed.
 * Finish, Start and OpenLogFile call Write while they hold m_mutex, which Write locks again, so
 * the mutex has to be recursive.
 */
#include <Platform/AppLogger.h>

#include <Core/Fnv.h>
#include <Core/StringFormat.h>
#include <Platform/File.h>
#include <Platform/RichError.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace Platform::Logger::impl {

namespace {

// The debugger channel: standard error, when ZR_DEBUG_OUTPUT is set to anything but "0".
bool DebugOutputEnabled() {
    // Read once, when the first line is written, so a later change of the variable has no effect.
    // An empty value counts as off too.
    static const bool enabled = [] {
        const char* value = std::getenv("ZR_DEBUG_OUTPUT");
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    }();
    return enabled;
}

// Loops because write may take just part of the bytes. An interrupted call is repeated; on another
// error or a zero count the rest of the text is dropped without a report.
void WriteAll(int descriptor, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

std::uint32_t ThreadId() noexcept { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

// Set while this thread writes to a log file, so a failing write that logs its
// own failure does not try the file again.
thread_local bool t_writingFile = false;

// Raised at process exit. From then on GetLocalInstance returns null, so its callers have to check
// the pointer.
std::atomic<bool> g_localGone{false};

struct LocalHolder {
    AppLogger* Logger = new AppLogger;
    LocalHolder() = default;
    LocalHolder(const LocalHolder&) = delete;
    LocalHolder& operator=(const LocalHolder&) = delete;
    // The log ends at exit, but the object is never freed: a thread that still logs
    // while the process ends may hold it.
    ~LocalHolder() {
        // The flag goes up before Finish, so a thread that asks for the logger from here on gets
        // null and not one that is closing.
        g_localGone.store(true);
        Logger->Finish();
    }
};

} // namespace

AppLogger::AppLogger() : m_startTime(Data::DateTime::Now()) {}

AppLogger::~AppLogger() {
    Finish();
    Windows::CleanupSymbols();
}

// Does its work once: m_finished turns a second call, such as the destructor's after an explicit
// Finish, into a no-op. Exceptions are swallowed because one leaving a noexcept function would end
// the process.
void AppLogger::Finish() noexcept {
    try {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        std::int64_t ticks = 0;
        if (!m_startTime.IsEmpty())
            ticks = Data::DateTime::Now()->GetTicks() - m_startTime->GetTicks();
        const auto [value, unit] = FormatRuntime(ticks);
        Write(Core::StringFormat("[Log successfully terminated] [Runtime: %.3f %s]", value, unit).c_str(), 0);
        if (m_failed && m_logFile) {
            std::error_code ec;
            // The file is still open here. On Linux an open descriptor follows a renamed file, so
            // the next line lands in the file under its new name.
            std::filesystem::rename(m_logFilePath, m_failedLogFilePath, ec);
            if (!ec) {
                Write(Core::StringFormat("[Log file renamed from [%s] to [%s]", m_logFilePath, m_failedLogFilePath)
                          .c_str(),
                      0);
                ::fsync(static_cast<int>(m_logFile->GetHandle()));
            } else {
                Write(Core::StringFormat("[Log file could not be renamed from [%s] to [%s]: %s]", m_logFilePath,
                                         m_failedLogFilePath, ec.message())
                          .c_str(),
                      0);
            }
        }
        // Let go last, because the closing lines above are still written through it.
        m_logFile = nullptr;
    } catch (...) {
    }
}

// Creates the logger on the first call; the language makes this safe when several threads arrive
// together. If creation throws, the result is null and the next call tries again.
AppLogger* AppLogger::GetLocalInstance() noexcept {
    if (g_localGone.load())
        return nullptr;
    try {
        static LocalHolder holder;
        return holder.Logger;
    } catch (...) {
        return nullptr;
    }
}

void AppLogger::AddReference() noexcept { m_count.fetch_add(1); }

void AppLogger::Release() noexcept {
    // fetch_sub returns the count before the subtraction: an old value of 1 gives 0 and deletes
    // the logger, an old value of 2 gives 1 and returns.
    if (m_count.fetch_sub(1) - 1 > 0)
        return;
    delete this;
}

// Holding the lock over several writes keeps other threads' lines from coming between them in the
// console and the file, but not on standard error, which Write serves before it locks.
void AppLogger::Lock() { m_mutex.lock(); }
bool AppLogger::TryLock() noexcept { return m_mutex.try_lock(); }
void AppLogger::Unlock() noexcept { m_mutex.unlock(); }

// Ticks are 100 ns long. 60 hours are 216000 seconds, then 3600 minutes, then 60 hours, and as 60
// is over 48 the result is 2.5 days. The later limits use whole division, so 120.5 minutes count
// as 120 and stay in minutes.
std::pair<double, const char*> AppLogger::FormatRuntime(std::int64_t ticks) noexcept {
    double value = static_cast<double>(ticks) / 10000000.0;
    const char* unit = "seconds";
    if (value > 120) {
        unit = "minutes";
        value /= 60;
    }
    if (ticks / 600000000LL > 120) {
        unit = "hours";
        value /= 60;
    }
    if (ticks / 36000000000LL > 48) {
        unit = "days";
        value /= 24;
    }
    return {value, unit};
}

std::uint64_t AppLogger::CorrelationOf(std::uint32_t threadId) noexcept {
    // FNV-1a over the id's four bytes, least significant first.
    std::uint64_t hash = Core::Fnv1a64Basis;
    for (int i = 0; i < 4; ++i)
        hash = Core::Fnv1a64Add(hash, static_cast<unsigned char>(threadId >> (8 * i)));
    return hash;
}

// Returns true only when the whole line reached the log file; a line shown just on the console
// gives false. A color of 0 leaves the console's color as it is.
bool AppLogger::Write(const char* text, std::uint32_t color) {
    if (!m_enabled || text == nullptr)
        return false;
    std::string correlation;
    if (m_correlation)
        correlation =
            Core::StringFormat(" (Corr: %x)", static_cast<unsigned>(CorrelationOf(ThreadId()) & 0xFFFFFFFFu));
    std::string line;
    if (m_timestamp) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        char buffer[64] = {};
        if (localtime_r(&now, &local) != nullptr && asctime_r(&local, buffer) != nullptr) {
            // asctime_r ends its text with a newline, which would split the stamp from the
            // message.
            const std::size_t length = std::strlen(buffer);
            if (length > 0 && buffer[length - 1] == '\n')
                buffer[length - 1] = '\0';
        }
        line = Core::StringFormat("%s :: %s%s%s", buffer, text, correlation, "\r\n");
    } else {
        line.reserve(std::strlen(text) + correlation.size() + 2);
        line += text;
        line += correlation;
        line += "\r\n";
    }

    if (DebugOutputEnabled())
        WriteAll(2, line.data(), line.size());

    // The line is built before the lock is taken, so threads wait for each other only during
    // output. Lines from two threads may therefore stand in a different order on standard error
    // than in the file.
    std::lock_guard lock(m_mutex);
    if (m_console) {
        if (color != 0)
            m_console->SetTextColor(color);
        m_console->WriteUtf8(line.data(), line.size());
        m_console->ResetTextColor();
    }
    if (!m_logFile || t_writingFile)
        return false;
    t_writingFile = true;
    const std::uint32_t written = m_logFile->Write(line.data(), line.size(), nullptr);
    t_writingFile = false;
    return written == line.size();
}

bool AppLogger::WriteStackTrace(std::int32_t skip, std::int32_t depth) {
    const std::string trace = Windows::CaptureStackTrace(skip, depth);
    return Write(("STACK_TRACE: [\n" + trace + "]\n").c_str(), 0);
}

void AppLogger::SetConsole(Interfaces::IConsole* console) {
    std::lock_guard lock(m_mutex);
    m_console = console;
}

// Changes m_logFile only on success. The callers hold m_mutex and have checked that no file is
// open.
bool AppLogger::CreateLogFile(const std::string& path) {
    IO::SynchronousFileResult file = IO::ToSynchronousFile(IO::OpenOrCreateFile(
        path.c_str(), IO::GenericWrite, IO::FileShareRead | IO::FileShareDelete, IO::CreateAlways, 0));
    if (!file.first)
        return false;
    m_logFile = std::move(file.first);
    return true;
}

bool AppLogger::Start(const char* path) {
    if (path == nullptr)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_finished || !m_logFilePath.empty() || m_logFile)
        return false;
    if (!CreateLogFile(path))
        return false;
    // Set after the file was created: a failed creation leaves the path empty, so Start can be
    // tried again with another one.
    SetLogFilePath(path);
    m_enabled = true;
    m_timestamp = true;
    Write("[Log successfully started]", 0);
    m_enabled = false;
    m_timestamp = false;
    return true;
}

bool AppLogger::OpenLogFile() {
    std::lock_guard lock(m_mutex);
    // A finished log is never created again: that would empty the file.
    if (m_finished || m_logFilePath.empty() || m_logFile)
        return false;
    if (!CreateLogFile(m_logFilePath))
        return false;
    // Both flags are forced on for the opening line alone and then put back to the caller's
    // settings.
    const bool enabled = m_enabled;
    const bool timestamp = m_timestamp;
    m_enabled = true;
    m_timestamp = true;
    Write("[Log successfully started]", 0);
    m_enabled = enabled;
    m_timestamp = timestamp;
    return true;
}

// The path can be set once. For "logs/run.txt" the name for a failed run is "logs/Failed_run.txt",
// in the same directory so that the rename stays within it. Both names are worked out before
// either member changes, so an exception leaves both untouched.
bool AppLogger::SetLogFilePath(const char* path) {
    if (path == nullptr || !m_logFilePath.empty())
        return false;
    try {
        const std::filesystem::path logPath(path);
        const std::string failedName = Core::StringFormat("Failed_%s", logPath.filename().string());
        std::string failed = (logPath.parent_path() / failedName).string();
        m_logFilePath = path;
        m_failedLogFilePath = std::move(failed);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace Platform::Logger::impl
