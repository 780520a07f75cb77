#include <UI/BackgroundWorker.h>

#include <UI/TimerEvents.h>

#include <Outside/System/ThreadContext.h>

namespace Tasks {

BackgroundWorker::~BackgroundWorker() { Stop(); }

bool BackgroundWorker::IsStopped() { return !m_running.load(); }

void BackgroundWorker::Stop() {
    m_running.exchange(false);
    if (m_thread == nullptr || !m_thread->joinable())
        return;
    if (m_stopHook)
        m_stopHook();
    // End the current wait at once rather than at the next tick.
    if (auto* context = static_cast<ZRSystem_Thread*>(m_context.exchange(nullptr))) {
        ZRSystem_WakeThread(context);
        ZRSystem_ThreadRelease(context);
    }
    m_thread->join();
    m_thread.reset();
}

void BackgroundWorker::Start() {
    if (m_thread != nullptr || !m_body)
        return;
    m_running.exchange(true);
    // Throws std::system_error when no thread can be made; the flag then stays set.
    m_thread = std::make_unique<std::thread>([this] {
        m_context.store(ZRSystem_GetCurrentThread());
        Platform::Windows::Threading::ThreadHelpers::DoTimerEvents(m_period, m_body, m_running);
        if (auto* context = static_cast<ZRSystem_Thread*>(m_context.exchange(nullptr)))
            ZRSystem_ThreadRelease(context);
    });
}

} // namespace Tasks
