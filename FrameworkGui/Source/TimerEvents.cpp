#include <UI/TimerEvents.h>

#include <Core/LogRecord.h>
#include <Outside/System/ThreadContext.h>
#include <Outside/User/User.h>
#include <Platform/Threading/Timer.h>

namespace Platform::Windows::Threading::ThreadHelpers {

namespace {
constexpr DWORD QueueTimer = 0x0010; // QS_TIMER

// Runs one message; false for the quit message, which is put back for the loop outside.
bool Serve(MSG& msg) {
    if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
    }
    if (msg.hwnd == nullptr || !IsDialogMessageW(msg.hwnd, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

// The due timer messages; every other message stays queued for the thread's own reads,
// as the wait ends for timers only.
bool ServeMessages() {
    MSG msg;
    // The quit message passes any filter.
    while (PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE))
        if (!Serve(msg))
            return false;
    return true;
}
} // namespace

void DoTimerEvents(std::uint32_t periodMs, std::function<void()> callback, const std::atomic<bool>& running) {
    Core::Ptr<Platform::Interfaces::ITimer> timer = Platform::Threading::CreateTimer(periodMs, std::move(callback));
    timer->Resume();
    while (running.load()) {
        try {
            // Timer callbacks run inside this wait.
            const DWORD rc =
                MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QueueTimer, MWMO_ALERTABLE | MWMO_INPUTAVAILABLE);
            if (rc == WAIT_OBJECT_0 && !ServeMessages())
                break;
        } catch (...) {
            Platform::Logger::LogRecord(
                Platform::Logger::LevelError, "Platform::Windows::Threading::ThreadHelpers::DoTimerEvents",
                "FrameworkPlatform/Source/Windows/Threading", __LINE__, "Unknown SEH Exception! [Tid: %d]",
                static_cast<int>(ZRSystem_GetCurrentThreadId()));
        }
    }
    timer = nullptr;
}

} // namespace Platform::Windows::Threading::ThreadHelpers
