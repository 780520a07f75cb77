// The console of a program without one: every operation does nothing.
#include <Platform/Console.h>

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>

namespace Platform::Windows::Console {

namespace impl {

// Implements IConsole2 and not just IConsole, so the cast in Console::ReadLine succeeds on it too.
class ConsoleNullImpl final : public Core::impl::ObjectImpl<Interfaces::IConsole2> {
public:
    void SetTextColor(std::uint32_t) override {}
    void WriteUtf8(const char*, std::size_t) override {}
    void ResetTextColor() override {}
    void WriteWide(const char16_t*, std::size_t) override {}
    // The operations with a result answer false and leave the out pointers and the error
    // untouched, so callers must not read those afterwards.
    bool SetVirtualTerminalProcessing(bool) override { return false; }
    bool SetCursorPosition(std::int32_t, std::int32_t, Core::IErrorCode**) override { return false; }
    bool GetCursorPosition(std::int32_t*, std::int32_t*, Core::IErrorCode**) override { return false; }
    bool GetBufferSize(std::int32_t*, std::int32_t*, Core::IErrorCode**) override { return false; }
    bool ReadLine(Data::Interfaces::IString**, Core::IErrorCode**) override { return false; }

private:
    // Private, so the object cannot live on the stack or be deleted through this class; it has to
    // be made with new.
    ~ConsoleNullImpl() override = default;
};

} // namespace impl

// Same contract as CreateConsole, so either can fill an IConsole pointer.
bool CreateNullConsole(Interfaces::IConsole** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer<Interfaces::IConsole>(out);
        *out = new impl::ConsoleNullImpl();
        return true;
    });
}

} // namespace Platform::Windows::Console
