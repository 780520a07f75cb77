#pragma once

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/ProcessStructures.h>

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace Platform::Windows {

// A system error number with the family it comes from. Here the "Win32" family
// holds errno values; its texts come from strerror_r.
class RichError {
public:
    enum Kind : std::uint32_t {
        KindNone = 0,
        KindWin32 = 1,
        KindNtStatus = 2,
        KindWinHttp = 3,
        KindHResult = 4,
        KindCustom = 5,
    };

    RichError() noexcept = default;
    RichError(std::uint32_t kind, std::int32_t code) noexcept : m_kind(kind), m_code(code) {}

    std::uint32_t GetKind() const noexcept { return m_kind; }
    std::int32_t GetCode() const noexcept { return m_code; }

    // "[Win32(2)] No such file or directory" and the like.
    std::string GetMessage() const;

    // The kind text, after "context::" when a context is given.
    static std::string GetErrorText(std::uint32_t kind, std::int32_t code, const std::string& context);

    // Log at FATAL with a stack trace, then throw std::runtime_error.
    [[noreturn]] static void ThrowWin32(std::int32_t code, const std::string& context);
    [[noreturn]] static void ThrowLastWin32(const std::string& context);
    [[noreturn]] static void ThrowWinHttp(std::int32_t code, const std::string& context);
    // "[HResult(-2147467259)] Unspecified error": the code as a signed decimal and the system's
    // description of it; "<Error message could not be obtained>" for a code it does not describe.
    static std::string GetHResultText(std::int32_t code);
    // Throws std::runtime_error with the HRESULT's text, after "context::" when a context is given.
    [[noreturn]] static void ThrowHResult(std::int32_t code, const std::string& context);
    // Nothing for a zero or positive code; a negative one is logged at FATAL (with the context)
    // and thrown as "%d: %s", the code as a signed decimal and its system message.
    static void ThrowHResultIfFailed(std::int32_t code, const std::string& context);
    // When failed is set and the thread's last error is not zero: logged at FATAL and thrown
    // as "%d: %s" with the code and its system message.
    static void ThrowWin32IfFailed(bool failed, const std::string& context);
    // The system's message of a status code: the first registered source that knows it, else
    // the description of the common HRESULTs.
    static std::string GetSystemMessage(std::int32_t code);
    // A source of status messages (a layer's own codes); it gives the empty text for codes it
    // does not know. Sources are kept for the life of the process.
    using MessageSource = std::string (*)(std::int32_t code);
    static void AddMessageSource(MessageSource source);

private:
    std::uint32_t m_kind = KindNone;
    std::int32_t m_code = 0;
};

// The last error of the calling thread (errno).
std::int32_t GetLastError() noexcept;

// "%d: %s" of the code and the error text, stored into an empty error out-parameter; nothing is logged.
void SetWin32Error(std::int32_t code, const std::string& context, Core::IErrorCode** error) noexcept;
Core::Ptr<Core::IErrorCode> MakeWin32Error(std::int32_t code, const std::string& context);

// The current call stack, one "\t[i]. [0x...]" line per frame, symbolised where symbols exist.
std::string CaptureStackTrace(std::int32_t skip, std::int32_t depth);

// Releases the symbol tables of the stack capture, when they were loaded.
void CleanupSymbols() noexcept;

// Counters of a process; 0 stands for the calling process.
bool ReadProcessIoCounters(pid_t process, Interfaces::Structures::_PROCESS_IO_COUNTERS* counters,
                           Core::IErrorCode** error);
// Processor time the process has used, in nanoseconds (there is no portable cycle counter); 0 on failure.
std::uint64_t ReadProcessCycleTime(pid_t process, Core::IErrorCode** error);

} // namespace Platform::Windows
