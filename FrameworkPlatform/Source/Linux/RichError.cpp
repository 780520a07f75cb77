/*
 * Turns error codes into text and reports them by logging at fatal level, logging the stack trace
 * and throwing std::runtime_error. On this platform the Win32 kind carries errno values, so
 * GetLastError simply reads errno, and it must be called before other work can change that.
 * HRESULT texts come from a fixed table or from registered message sources, which are shared by
 * all threads under a mutex. SetWin32Error and MakeWin32Error give the same text as an error
 * object instead of an exception. The last two functions read I/O counters and CPU time of a
 * process and report failures through these helpers.
 */
#include <Platform/RichError.h>

#include <Core/StringFormat.h>
#include <Platform/AppResult.h>
#include <Platform/FileEvents.h>
#include <Platform/Logger.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace Platform::Windows {

namespace {

// The returned pointer must be used, not the buffer, which may stay empty when the text is a
// static one. Converting to std::string copies it before the buffer goes out of scope.
std::string SystemMessage(std::int32_t code) {
    char buffer[256];
    buffer[0] = '\0';
    // The GNU variant returns the text, in the buffer or a static one.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    if (text == nullptr || *text == '\0')
        return "<Error message could not be obtained>";
    return text;
}

// Win32 codes that this layer reports itself and that no errno value stands for.
std::string Win32Message(std::int32_t code) {
    // Tested first because strerror_r knows only errno values and would give an unrelated or
    // unknown text for this code.
    if (code == Platform::IO::NotifyEnumDir)
        return "Change events were lost; the folder must be enumerated to find the changes";
    return SystemMessage(code);
}

// The code is printed unsigned, so an HRESULT held as -2147467259 appears as 2147500037.
std::string KindText(const char* name, std::uint32_t code, const std::string& message) {
    return Core::StringFormat("[%s(%u)] %s", name, code, message);
}

} // namespace

// Builds "[kind(code)] message" and puts a non-empty context with "::" in front. Code 2 of the
// Win32 kind with context "Open" gives "Open::[Win32(2)] No such file or directory". An unknown
// kind yields a fixed text and does not throw.
std::string RichError::GetErrorText(std::uint32_t kind, std::int32_t code, const std::string& context) {
    std::string text;
    const auto unsignedCode = static_cast<std::uint32_t>(code);
    switch (kind) {
    case KindNone:
        text = "no error";
        break;
    case KindWin32: text = KindText("Win32", unsignedCode, Win32Message(code)); break;
    case KindNtStatus:
        // No native status table exists on this platform.
        text = KindText("NTSTATUS", unsignedCode, "<Error message could not be obtained from Ntdll.dll>");
        break;
    case KindWinHttp:
        text = KindText("WinHttp", unsignedCode, "<Error message could not be obtained from WinHttp.dll>");
        break;
    case KindHResult:
        text = KindText("HResult", unsignedCode, "<Error message could not be obtained>");
        break;
    case KindCustom:
        if (code == 0)
            text = KindText("Custom", 0, "No error");
        else if (code == 1)
            text = KindText("Custom", 1, "Start can be called only once");
        else
            text = KindText("Custom", 1, "Invalid error code");
        break;
    default:
        text = "INVALID ERROR TYPE";
        break;
    }
    if (!context.empty())
        return context + "::" + text;
    return text;
}

std::string RichError::GetMessage() const { return GetErrorText(m_kind, m_code, std::string()); }

// The exception carries only the formatted text. A caller that needs the number itself should use
// SetWin32Error or MakeWin32Error, which pass the code on separately.
void RichError::ThrowWin32(std::int32_t code, const std::string& context) {
    Logger::AppResult result(Logger::LevelFatal, "Platform::Windows::RichError::ThrowWin32", __FILE__, 60, "%d: %s",
                             code, GetErrorText(KindWin32, code, context));
    Logger::LogStackTrace();
    throw std::runtime_error(result.Message);
}

// The context is already built when errno is read here, so building a costly context at the call
// site can overwrite the value to be reported. Callers in these sources pass an empty string.
void RichError::ThrowLastWin32(const std::string& context) { ThrowWin32(GetLastError(), context); }

void RichError::ThrowWinHttp(std::int32_t code, const std::string& context) {
    Logger::AppResult result(Logger::LevelFatal, "Platform::Windows::RichError::ThrowWinHttp", __FILE__, 70, "%d: %s",
                             code, GetErrorText(KindWinHttp, code, context));
    Logger::LogStackTrace();
    throw std::runtime_error(result.Message);
}

namespace {

// The system's descriptions of the common HRESULTs.
const char* HResultDescription(std::uint32_t code) {
    // Codes of the form 0x8007xxxx carry a Win32 code in their low 16 bits: 0x80070005 holds 5,
    // access denied.
    switch (code) {
    case 0x00000000u: return "The operation completed successfully.";
    case 0x80004001u: return "Not implemented";
    case 0x80004002u: return "No such interface supported";
    case 0x80004003u: return "Invalid pointer";
    case 0x80004004u: return "Operation aborted";
    case 0x80004005u: return "Unspecified error";
    case 0x8000FFFFu: return "Catastrophic failure";
    case 0x80070005u: return "Access is denied.";
    case 0x80070006u: return "The handle is invalid.";
    case 0x8007000Eu: return "Not enough memory resources are available to complete this operation.";
    case 0x80070057u: return "The parameter is incorrect.";
    default: return "<Error message could not be obtained>";
    }
}

} // namespace

// Prints the code signed, unlike GetErrorText: 0x80004005 appears here as -2147467259.
std::string RichError::GetHResultText(std::int32_t code) {
    return Core::StringFormat("[HResult(%d)] %s", code, HResultDescription(static_cast<std::uint32_t>(code)));
}

void RichError::ThrowHResult(std::int32_t code, const std::string& context) {
    const std::string text = GetHResultText(code);
    const std::string message = context.empty() ? text : context + "::" + text;
    // The text already contains the code, so the log format is a plain "%s" and the exception gets
    // the message itself.
    Logger::AppResult result(Logger::LevelFatal, "Platform::Windows::RichError::ThrowHResult", __FILE__, 75, "%s",
                             message.c_str());
    Logger::LogStackTrace();
    throw std::runtime_error(message);
}

namespace {

// A local static is built on first use, so a source can be registered even while other static
// objects are still being initialised.
std::mutex& SourcesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Touch the list only while holding SourcesMutex; the reference itself gives no protection.
std::vector<RichError::MessageSource>& Sources() {
    static std::vector<RichError::MessageSource> sources;
    return sources;
}

} // namespace

// Null and already known sources are ignored, so registering twice is harmless. The order of
// registration is the order in which GetSystemMessage asks.
void RichError::AddMessageSource(MessageSource source) {
    if (source == nullptr)
        return;
    std::lock_guard lock(SourcesMutex());
    for (MessageSource known : Sources())
        if (known == source)
            return;
    Sources().push_back(source);
}

std::string RichError::GetSystemMessage(std::int32_t code) {
    std::vector<MessageSource> sources;
    {
        // The list is copied under the lock and the sources are called after it is released. A
        // source may therefore call AddMessageSource itself, which would deadlock on this
        // non-recursive mutex otherwise.
        std::lock_guard lock(SourcesMutex());
        sources = Sources();
    }
    for (MessageSource source : sources) {
        // An empty text means that the source does not know the code; the first non-empty answer
        // wins, and the built-in table is the last resort.
        std::string text = source(code);
        if (!text.empty())
            return text;
    }
    return HResultDescription(static_cast<std::uint32_t>(code));
}

void RichError::ThrowHResultIfFailed(std::int32_t code, const std::string& context) {
    // Failure codes have the top bit set and are negative as signed numbers. Zero and positive
    // results such as S_FALSE, which is 1, count as success.
    if (code >= 0)
        return;
    const std::string message = GetSystemMessage(code);
    Logger::AppResult result(Logger::LevelFatal, "Platform::Windows::RichError::ThrowHResultIfFailed", __FILE__,
                             __LINE__, "%d: %s", code, message.c_str());
    // The context goes to the log as a record of its own and is not part of the exception text,
    // unlike in ThrowHResult.
    if (!context.empty())
        Logger::LogRecord(Logger::LevelFatal, "Platform::Windows::RichError::ThrowHResultIfFailed", __FILE__, __LINE__,
                          "%s", context.c_str());
    Logger::LogStackTrace();
    throw std::runtime_error(result.Message);
}

void RichError::ThrowWin32IfFailed(bool failed, const std::string& context) {
    if (!failed)
        return;
    // Read before anything else in this function, since formatting and logging may change errno.
    // With failed set but errno at zero the function returns normally, so callers can't count on
    // it to throw.
    const std::int32_t code = GetLastError();
    if (code == 0)
        return;
    const std::string message = Win32Message(code);
    Logger::AppResult result(Logger::LevelFatal, "Platform::Windows::RichError::ThrowWin32IfFailed", __FILE__, __LINE__,
                             "%d: %s", code, message.c_str());
    if (!context.empty())
        Logger::LogRecord(Logger::LevelFatal, "Platform::Windows::RichError::ThrowWin32IfFailed", __FILE__, __LINE__,
                          "%s", context.c_str());
    Logger::LogStackTrace();
    throw std::runtime_error(result.Message);
}

// errno is kept per thread, so this sees only errors of the calling thread.
std::int32_t GetLastError() noexcept { return errno; }

// An error that is already stored is kept, so the first cause survives later failures. A null
// error pointer means the caller wants no details.
void SetWin32Error(std::int32_t code, const std::string& context, Core::IErrorCode** error) noexcept {
    if (error == nullptr || *error != nullptr)
        return;
    // Building the text may throw, for example when memory runs out. Letting that out of a
    // noexcept function would end the program, so it is dropped.
    try {
        Core::StoreError(error, code,
                         Core::StringFormat("%d: %s", code, RichError::GetErrorText(RichError::KindWin32, code, context)));
    } catch (...) {
    }
}

// Uses the same text as SetWin32Error but returns the object, and it may throw because it is not
// noexcept.
Core::Ptr<Core::IErrorCode> MakeWin32Error(std::int32_t code, const std::string& context) {
    return Core::MakeError(code,
                           Core::StringFormat("%d: %s", code, RichError::GetErrorText(RichError::KindWin32, code, context)));
}

namespace {

std::string ProcFolder(pid_t process) {
    return process == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(process);
}

} // namespace

bool ReadProcessIoCounters(pid_t process, Interfaces::Structures::_PROCESS_IO_COUNTERS* counters,
                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(counters);
        std::ifstream io(ProcFolder(process) + "/io");
        if (!io) {
            // A stream is not bound to set errno when opening fails, so ENOENT stands in for zero
            // and the report never claims success.
            const std::int32_t code = errno != 0 ? errno : ENOENT;
            RichError::ThrowWin32(code, std::string());
        }
        // Values are gathered in a zeroed local and copied out at the end. The caller's structure
        // stays untouched on failure, and a key that does not appear leaves a zero.
        Interfaces::Structures::_PROCESS_IO_COUNTERS read{};
        std::string key;
        std::uint64_t value = 0;
        // Each line is a key with its colon and a number, so "syscr: 42" sets ReadOperationCount
        // to 42. Other keys are read and skipped.
        while (io >> key >> value) {
            if (key == "syscr:")
                read.ReadOperationCount = value;
            else if (key == "syscw:")
                read.WriteOperationCount = value;
            else if (key == "rchar:")
                read.ReadTransferCount = value;
            else if (key == "wchar:")
                read.WriteTransferCount = value;
        }
        *counters = read;
        return true;
    });
}

// The result is CPU time in nanoseconds, not processor cycles, and process 0 means the caller.
std::uint64_t ReadProcessCycleTime(pid_t process, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint64_t {
        clockid_t clock = CLOCK_PROCESS_CPUTIME_ID;
        if (process != 0) {
            // This call returns its error code and does not set errno, so rc is passed on
            // directly; clock_gettime below does use errno.
            const int rc = clock_getcpuclockid(process, &clock);
            if (rc != 0)
                RichError::ThrowWin32(rc, std::string());
        }
        timespec now{};
        if (clock_gettime(clock, &now) != 0)
            RichError::ThrowLastWin32(std::string());
        // The cast makes the product 64 bits wide: 5 s is already 5000000000 ns, more than 32 bits
        // can hold.
        return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec);
    });
}

} // namespace Platform::Windows
