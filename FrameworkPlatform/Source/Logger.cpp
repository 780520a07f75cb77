/*
 * Builds log lines and sends them to one of three loggers: one handed over by UseAppLogger, else
 * one from a shared module in the program's folder, else the local one. The choice between module
 * and local logger is made once, on first need, under a mutex, and published through an atomic
 * flag. WriteLog is installed as the log hook and swallows every exception, while GetAppLogger may
 * throw when the module's symbol lookup reports an error. A null logger from GetAppLogger means
 * that nothing is written.
 */
#include <Platform/Logger.h>

#include <Platform/AppLogger.h>
#include <Platform/Fatal.h>
#include <Platform/Module.h>
#include <Platform/PerformanceScope.h>
#include <Platform/RichError.h>
#include <Platform/UrlRedaction.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

namespace Platform::Logger {

LevelStyle GetLevelStyle(std::int32_t level) noexcept {
    switch (level) {
    case LevelTrace:
        return {"TRACE: ", 0x707070};
    case LevelDebug:
        return {"DEBUG: ", 0x707070};
    case LevelInfo:
        return {"INFO: ", 0x707070};
    case LevelWarn:
        return {"WARN: ", 0x38DACD};
    case LevelError:
        return {"ERROR: ", 0x0F1FC5};
    case LevelFatal:
        return {"FATAL: ", 0x0F1FC5};
    case LevelPerformance: // written as they stand
        return {"", 0x00ED00};
    default:
        // A null prefix marks an unknown level, which WriteLog drops. It differs from the empty
        // prefix of LevelPerformance, whose lines are written.
        return {nullptr, 0};
    }
}

namespace {

using GetInstanceFunction = Interfaces::IAppLogger* (*)();

// One-time choice between the shared logger module and the local logger.
struct SharedLoggerState {
    std::mutex Mutex;
    // Set last, with release order: a thread that reads true with acquire order may read Function
    // and ModulePath without the mutex.
    std::atomic<bool> Resolved{false};
    bool ModuleLooked = false;
    Interfaces::IDll* Module = nullptr; // kept for the life of the process
    std::string ModulePath;
    GetInstanceFunction Function = nullptr;
};

SharedLoggerState& State() {
    // Never destroyed: logging may happen while statics are torn down.
    static SharedLoggerState* state = new SharedLoggerState;
    return *state;
}

// Set while this thread resolves the module: the loader's own log lines must not wait for it.
thread_local bool t_resolving = false;

struct ResolvingScope {
    ResolvingScope() { t_resolving = true; }
    // Runs also when Resolve throws; otherwise this thread would be kept on the local logger until
    // the choice was made elsewhere.
    ~ResolvingScope() { t_resolving = false; }
    ResolvingScope(const ResolvingScope&) = delete;
    ResolvingScope& operator=(const ResolvingScope&) = delete;
};

// The logger handed over by UseAppLogger; one reference held for the life of the process.
std::atomic<Interfaces::IAppLogger*> g_usedLogger{nullptr};

Core::Ptr<Interfaces::IAppLogger> LocalLogger() {
    return Core::Ptr<Interfaces::IAppLogger>(impl::AppLogger::GetLocalInstance());
}

// The shared module is only ever taken from the program's own folder; its absence is normal and quiet.
void LookForModule(SharedLoggerState& state) {
    // Set before the attempt, so a missing file or a failed load is not tried again.
    state.ModuleLooked = true;
    try {
        const std::string path =
            Windows::Module::GetProgramFolder() + Windows::Module::ToSharedLibraryName("Platform.dll");
        struct stat info{};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return;
        Interfaces::IDll* module = nullptr;
        if (Windows::Module::GetOrLoadDll(path.c_str(), &module, nullptr) && module != nullptr) {
            state.Module = module;
            state.ModulePath = path;
        }
    } catch (...) {
    }
}

// Expects the caller to hold the state's mutex. If no module was found, Function stays null and
// the local logger is the lasting choice.
void Resolve(SharedLoggerState& state) {
    ResolvingScope scope;
    if (!state.ModuleLooked)
        LookForModule(state);
    if (state.Module != nullptr) {
        Core::Ptr<Core::IErrorCode> error;
        void* symbol = state.Module->GetSymbol("Platform_GetAppLoggerInstance", error.GetAddressOf());
        // Resolved stays false here, so the next call asks for the symbol again, without repeating
        // the file lookup.
        if (error)
            throw std::runtime_error(std::string(error->GetMessage(), error->GetLength()));
        state.Function = reinterpret_cast<GetInstanceFunction>(symbol);
    }
    state.Resolved.store(true, std::memory_order_release);
}

bool StillLoaded(const std::string& path) {
    // RTLD_NOLOAD yields a handle only if the library is already in memory, and does not load it.
    // Such a handle still counts as a reference, which dlclose gives back.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

} // namespace

Core::Ptr<Interfaces::IAppLogger> GetAppLogger() {
    if (Interfaces::IAppLogger* used = g_usedLogger.load(std::memory_order_acquire))
        return Core::Ptr<Interfaces::IAppLogger>(used);
    SharedLoggerState& state = State();
    if (!state.Resolved.load(std::memory_order_acquire)) {
        // Must come before the lock: this thread already holds the mutex, and std::mutex cannot be
        // locked twice by the same thread.
        if (t_resolving)
            return LocalLogger();
        std::lock_guard lock(state.Mutex);
        // Another thread may have finished the choice while this one waited for the mutex.
        if (!state.Resolved.load(std::memory_order_acquire))
            Resolve(state);
    }
    if (state.Function != nullptr) {
        // Function points into the module's code, so calling it after an unload would jump into
        // unmapped memory.
        if (!StillLoaded(state.ModulePath))
            return nullptr;
        return Core::Ptr<Interfaces::IAppLogger>(state.Function());
    }
    return LocalLogger();
}

std::string BuildLogLine(Interfaces::IAppLogger* logger, std::int32_t level, const char* function, const char* file,
                         std::int32_t line, const char* message) {
    const LevelStyle style = GetLevelStyle(level);
    std::string text = style.Prefix != nullptr ? style.Prefix : "";
    // Messages are copied, never interpreted; URLs lose their credentials and query values.
    text += RedactUrls(message != nullptr ? message : "");
    if (logger->GetIncludeFunction()) {
        text += " [";
        text += function != nullptr ? function : "";
        text += "]";
    }
    if (logger->GetIncludeLine() && line > 0)
        text += Core::StringFormat(" (Line: %d)", line);
    if (logger->GetIncludeFile() && file != nullptr && *file != '\0')
        text += Core::StringFormat(" (File: %s)", file);
    return text;
}

void WriteLog(std::int32_t level, const char* function, const char* file, std::int32_t line,
              const char* message) noexcept {
    // Logging never fails its caller, also not from destructors.
    try {
        const LevelStyle style = GetLevelStyle(level);
        if (style.Prefix == nullptr)
            return;
        if (Interfaces::IAppLogger* used = g_usedLogger.load(std::memory_order_acquire)) {
            // The level is tested before the line is built, so suppressed messages cost no
            // formatting or URL redaction.
            if (level < used->GetLevel())
                return;
            const std::string text = BuildLogLine(used, level, function, file, line, message);
            used->Write(text.c_str(), style.Color);
            return;
        }
        // The local logger lives until process exit: no reference is needed to use it.
        const SharedLoggerState& state = State();
        // The order matters: Function may be read only after Resolved was seen as true.
        if (state.Resolved.load(std::memory_order_acquire) && state.Function == nullptr) {
            Interfaces::IAppLogger* local = impl::AppLogger::GetLocalInstance();
            if (local == nullptr || level < local->GetLevel())
                return;
            const std::string text = BuildLogLine(local, level, function, file, line, message);
            local->Write(text.c_str(), style.Color);
            return;
        }
        // Reached while the choice is still open, which this call then settles, or when the shared
        // module supplies the logger.
        Core::Ptr<Interfaces::IAppLogger> logger = GetAppLogger();
        if (!logger)
            return;
        if (level < logger->GetLevel())
            return;
        const std::string text = BuildLogLine(logger.GetRaw(), level, function, file, line, message);
        logger->Write(text.c_str(), style.Color);
    } catch (...) {
    }
}

void LogWithLocation(std::int32_t level, const std::source_location& location, const char* message) {
    Log(level, location.function_name(), location.file_name(), static_cast<std::int32_t>(location.line()), message);
}

void LogStackTrace() {
    try {
        Core::Ptr<Interfaces::IAppLogger> logger = GetAppLogger();
        if (!logger)
            return;
        logger->WriteStackTrace(2, 64);
    } catch (...) {
    }
}

void LogStackTrace(std::int32_t skip, std::int32_t depth) {
    try {
        Core::Ptr<Interfaces::IAppLogger> logger = GetAppLogger();
        if (!logger)
            return;
        // Negative values count as 0, so (-1, 10) is passed on as (0, 10).
        logger->WriteStackTrace(skip < 0 ? 0 : skip, depth < 0 ? 0 : depth);
    } catch (...) {
    }
}

// Never returns normally. The log comes first, because the exception carries only the message,
// without function, file or line. LogStackTrace swallows its own failures, so they cannot replace
// the exception thrown here.
void Fatal(const char* function, const char* file, std::int32_t line, const std::string& message, StackTrace stack) {
    Log(LevelFatal, function, file, line, message.c_str());
    if (stack == StackTrace::Logged)
        LogStackTrace(2, 64);
    throw std::runtime_error(message);
}

void InstallLogFrontEnd() noexcept { SetLogHook(&WriteLog); }

void UseAppLogger(Interfaces::IAppLogger* logger) noexcept {
    // Null is ignored, so a logger once handed over can be replaced but not withdrawn.
    if (logger == nullptr)
        return;
    // Taken before the pointer is published, so no other thread can pick up a logger that is not
    // yet held. Handing over the same logger twice holds two references.
    logger->AddReference();
    // A logger handed over before stays held: a thread may be writing through it.
    g_usedLogger.exchange(logger, std::memory_order_acq_rel);
}

} // namespace Platform::Logger
