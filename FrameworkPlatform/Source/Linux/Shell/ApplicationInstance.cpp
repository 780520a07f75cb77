/*
 * Runs the main message loop of an application on top of a thread worker. The constructor joins
 * COM and creates the worker for the calling thread. Run hooks PumpMessages into the worker's
 * input, after-work and timeout events, starts the worker and returns the exit code once it ends.
 * Exit posts a quit message, and the loop stops when PumpMessages takes it from the queue, stores
 * its code and stops the worker.
 */
#include <Platform/ApplicationInstance.h>

#include <Core/ErrorCode.h>
#include <Outside/Com/ComBase.h>
#include <Outside/System/ThreadContext.h>
#include <Outside/User/User.h>
#include <Platform/ProgramInfo.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace Platform::Windows::Application::impl {

ApplicationInstanceImpl::ApplicationInstanceImpl(void* module) : m_module(module) {
    const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE means COM was already initialised on this thread, yet it still needs its own
    // CoUninitialize. Other results must not be balanced by one, so the destructor checks this
    // flag.
    m_comJoined = joined == S_OK || joined == S_FALSE;
    std::error_code ec;
    // With the error code overload a link that can't be read leaves the path empty instead of
    // throwing.
    m_programPath = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    ZRSystem_Thread* thread = ZRSystem_GetCurrentThread();
    try {
        m_worker =
            Core::MakeObject<Platform::Threading::impl::ThreadWorker>("Application Worker", thread, ZRSYSTEM_INFINITE);
    } catch (...) {
        // The thread reference taken above is released on both paths, after the worker has been
        // built or has failed to build.
        ZRSystem_ThreadRelease(thread);
        throw;
    }
    ZRSystem_ThreadRelease(thread);
}

ApplicationInstanceImpl::~ApplicationInstanceImpl() {
    if (m_comJoined)
        CoUninitialize();
    m_worker = nullptr;
    m_idleCallbacks.clear();
}

// Drains the whole queue on each call. A quit message does not break the loop, so messages still
// waiting are dispatched too; if there are several quits, the last one sets the exit code.
void ApplicationInstanceImpl::PumpMessages() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            m_worker->Stop();
            m_exitCode = static_cast<std::int32_t>(message.wParam);
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

std::int32_t ApplicationInstanceImpl::Run(std::int32_t, const char*, Core::IErrorCode** error) {
    using Platform::Threading::ThreadEventKind;
    return Core::CallBoundary(
        error,
        [&] {
            if (m_worker->IsRunning())
                m_worker->Start(); // refuses with the worker's own text
            // Dropping the handler with the remembered id first keeps one pump per event, even if
            // Run is entered again.
            m_worker->RemoveEventHandler(ThreadEventKind::InputAvailable, m_messageHandlerId);
            m_messageHandlerId = m_worker->AddEventHandler(ThreadEventKind::InputAvailable, [this] { PumpMessages(); });
            // A quit or message posted by work run in the wait is seen as soon as that work ends.
            m_worker->RemoveEventHandler(ThreadEventKind::AfterWork, m_afterWorkHandlerId);
            m_afterWorkHandlerId = m_worker->AddEventHandler(ThreadEventKind::AfterWork, [this] { PumpMessages(); });
            m_worker->RemoveEventHandler(ThreadEventKind::Timeout, m_idleHandlerId);
            m_idleHandlerId = m_worker->AddEventHandler(ThreadEventKind::Timeout, [this] {
                // Idle callbacks run each time the worker's wait times out; empty ones are
                // skipped.
                for (const auto& callback : m_idleCallbacks)
                    if (callback)
                        callback();
                PumpMessages();
            });
            // Must come before the pump below, because a quit message that is already queued
            // stores its code there.
            m_exitCode = 0;
            // Messages queued before the loop starts are dispatched first.
            PumpMessages();
            try {
                m_worker->Start();
            } catch (...) {
                // The handlers capture this, so they are removed on failure as well as on a normal
                // end. The exchange sets each id to 0, so a later Run does not remove a stale one.
                m_worker->RemoveEventHandler(ThreadEventKind::InputAvailable, std::exchange(m_messageHandlerId, 0));
                m_worker->RemoveEventHandler(ThreadEventKind::AfterWork, std::exchange(m_afterWorkHandlerId, 0));
                m_worker->RemoveEventHandler(ThreadEventKind::Timeout, std::exchange(m_idleHandlerId, 0));
                throw;
            }
            m_worker->RemoveEventHandler(ThreadEventKind::InputAvailable, std::exchange(m_messageHandlerId, 0));
            m_worker->RemoveEventHandler(ThreadEventKind::AfterWork, std::exchange(m_afterWorkHandlerId, 0));
            m_worker->RemoveEventHandler(ThreadEventKind::Timeout, std::exchange(m_idleHandlerId, 0));
            return m_exitCode;
        },
        -1);
}

// PostQuitMessage posts to the queue of the calling thread, so this has to be called on the thread
// that pumps.
void ApplicationInstanceImpl::Exit(std::int32_t exitCode) { PostQuitMessage(exitCode); }

} // namespace Platform::Windows::Application::impl
