/*
 * Runs a callback from a system timer, either repeatedly with a period or once after a delay, and
 * exposes this through a C entry point. The system timer calls a static routine with the object's
 * address, which forwards to the stored callback and logs what it throws. SetPeriod, Pause and
 * Resume share the m_running flag, which tells whether a periodic schedule is in force.
 * CreateTimer stores the period but does not call Resume itself.
 */
#include <Core/ErrorCode.h>
#include <Data/Variant.h>
#include <Platform/AppResult.h>
#include <Platform/Threading/Timer.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Platform::Threading {

namespace impl {

using namespace Platform::Logger;

TimerImpl::TimerImpl(std::function<void()> callback) : m_callback(std::move(callback)) {
    // The timer keeps this raw address, so the object must stay in place until the destructor has
    // destroyed the timer. The callback is already stored by now.
    m_timer = ZRSystem_CreateTimer(&TimerImpl::CompletionRoutine, this);
    if (m_timer == nullptr) {
        AppResult failed(LevelFatal, "Platform::Threading::impl::TimerImpl::TimerImpl", __FILE__, __LINE__,
                         "Failed to create the timer!");
        LogStackTrace();
        // A throwing constructor means the destructor does not run, so the null handle never
        // reaches ZRSystem_DestroyTimer.
        throw std::runtime_error("Failed to create the timer!");
    }
}

TimerImpl::~TimerImpl() {
    // After this the routine never runs again.
    ZRSystem_DestroyTimer(m_timer);
}

void TimerImpl::CompletionRoutine(void* data) {
    if (data == nullptr)
        return;
    try {
        // An empty callback throws std::bad_function_call, which ends up in the log through the
        // handler below.
        static_cast<TimerImpl*>(data)->m_callback();
    } catch (const std::exception& e) {
        AppResult(LevelError, "Platform::Threading::impl::TimerImpl::CompletionRoutine", __FILE__, __LINE__,
                  "Exception: %s [Tid: %d]", e.what(), static_cast<int>(ZRSystem_GetCurrentThreadId()));
    } catch (...) {
        AppResult(LevelError, "Platform::Threading::impl::TimerImpl::CompletionRoutine", __FILE__, __LINE__,
                  "Unknown Exception! [Tid: %d]", static_cast<int>(ZRSystem_GetCurrentThreadId()));
    }
}

void TimerImpl::SetPeriod(std::uint32_t periodMs) {
    m_period = periodMs;
    // A stopped timer only remembers the period for its next Resume. A running one is rearmed,
    // since the system timer was given the old value; a change from 500 to 0 arms it once more and
    // leaves m_running false.
    if (m_running) {
        Pause();
        Resume();
    }
}

void TimerImpl::Reserved() { throw std::logic_error("Not implemented"); }

void TimerImpl::Pause() {
    if (!m_running)
        return;
    m_running = false;
    ZRSystem_CancelTimer(m_timer);
}

void TimerImpl::Resume() {
    if (m_running)
        return;
    m_running = true;
    const int rc = ZRSystem_SetTimer(m_timer, 0, m_period);
    if (rc != 0)
        AppResult(LevelError, "Platform::Threading::impl::TimerImpl::Resume", __FILE__, __LINE__,
                  "SetWaitableTimer failed! %d: %s", rc, std::strerror(rc));
    // Period 0 arms a single run, so the timer does not count as running and a later Resume can
    // arm it again.
    if (m_period == 0)
        m_running = false;
}

void TimerImpl::ExecuteIn(double delayNs) {
    // Fractions are cut off and anything not above zero becomes 0: 2500.7 gives 2500, while -5 and
    // NaN give 0.
    const std::int64_t due = delayNs > 0 ? static_cast<std::int64_t>(delayNs) : 0;
    const int rc = ZRSystem_SetTimer(m_timer, due, 0);
    if (rc != 0)
        AppResult(LevelError, "Platform::Threading::impl::TimerImpl::ExecuteIn", __FILE__, __LINE__,
                  "SetWaitableTimer failed! %d: %s", rc, std::strerror(rc));
}

} // namespace impl

Core::Ptr<Interfaces::ITimer> CreateTimer(std::uint32_t periodMs, std::function<void()> callback) {
    auto timer = Core::Ptr<Interfaces::ITimer>::Adopt(new impl::TimerImpl(std::move(callback)));
    timer->SetPeriod(periodMs);
    return timer;
}

} // namespace Platform::Threading

extern "C" void Platform_CreateTimer(std::uint32_t periodMs, Platform_TimerCallback callback,
                                     const Data::Structures::_VARIANT* argument,
                                     Platform::Interfaces::ITimer** timer, Core::IErrorCode** error) {
    Core::CallBoundaryVoid(error, [&] {
        Core::CheckNotNull(reinterpret_cast<const void*>(callback));
        Data::Variant copy;
        // Without an argument the callback still gets a valid pointer, to a default Variant.
        if (argument != nullptr) {
            if (Data::Structures::TypeOf(*argument) > Data::Structures::MaxValueType)
                throw std::runtime_error("Variant type is undefined! Did you forget to zero out the VARIANT "
                                         "structure? It appears uninitialized!");
            copy = Data::Variant(argument);
        }
        auto created = Platform::Threading::CreateTimer(periodMs, [callback, copy] {
            // A fresh error holder for each run, so one failure is not reported again by the next.
            // There is no caller to return it to, hence the log.
            Core::Ptr<Core::IErrorCode> failure;
            callback(&copy, failure.GetAddressOf());
            if (failure)
                Platform::Logger::AppResult(Platform::Logger::LevelError,
                                            "Platform_CreateTimer::<lambda_1>::()::<lambda_1>::operator ()", __FILE__,
                                            __LINE__, "%s", failure->GetMessage());
        });
        created.MoveTo(timer);
    });
}
