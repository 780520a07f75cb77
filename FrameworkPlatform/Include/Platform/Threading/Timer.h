/*
 * Declares a timer that keeps its work in a function object and pairs it with a static routine
 * taking an untyped pointer, the shape a C-style timer can call back.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Outside/System/ThreadContext.h>
#include <Core/IErrorCode.h>
#include <Data/Structures/Variant.h>
#include <Platform/Interfaces/ITimer.h>

#include <cstdint>
#include <functional>

namespace Platform::Threading {

namespace impl {

class TimerImpl final : public Core::impl::ObjectImpl<Interfaces::ITimer> {
public:
    explicit TimerImpl(std::function<void()> callback);

    void SetPeriod(std::uint32_t periodMs) override;
    void Reserved() override;
    void Pause() override;
    void Resume() override;
    // Takes nanoseconds, while SetPeriod takes milliseconds: a wait of 5 ms is 5000000 here and 5
    // there.
    void ExecuteIn(double delayNs) override;
    bool IsRunning() override { return m_running; }

private:
    // Private, so code outside the class can neither delete a timer directly nor place one on the
    // stack.
    ~TimerImpl() override;
    static void CompletionRoutine(void* data);

    std::function<void()> m_callback;
    bool m_running = false;
    std::uint32_t m_period = 0;
    ZRSystem_Timer* m_timer = nullptr;
};

} // namespace impl

// A stopped timer with the period set; Resume or ExecuteIn arms it on the calling thread.
Core::Ptr<Interfaces::ITimer> CreateTimer(std::uint32_t periodMs, std::function<void()> callback);

} // namespace Platform::Threading

using Platform_TimerCallback = void (*)(const Data::Structures::_VARIANT* argument, Core::IErrorCode** error);

extern "C" void Platform_CreateTimer(std::uint32_t periodMs, Platform_TimerCallback callback,
                                     const Data::Structures::_VARIANT* argument,
                                     Platform::Interfaces::ITimer** timer, Core::IErrorCode** error);
