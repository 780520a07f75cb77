#pragma once

#include <Core/DownCast.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IInstance.h>
#include <Platform/Threading/ThreadWorker.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Platform::Windows::Application::impl {

// The "Application Worker" over the thread that creates the instance: its loop is the main loop,
// dispatching window messages and running work posted to the worker.
class ApplicationInstanceImpl final : public Core::impl::ObjectImpl<Interfaces::IInstance> {
public:
    // Must run on the thread that is to become the UI thread.
    explicit ApplicationInstanceImpl(void* module);

    std::int32_t Run(std::int32_t showCommand, const char* commandLine, Core::IErrorCode** error) override;
    void Exit(std::int32_t exitCode) override;

    Platform::Threading::ThreadWorker GetWorker() const { return m_worker; }
    // Run, in order, whenever the loop's wait times out.
    void AddIdleCallback(std::function<void()> callback) { m_idleCallbacks.push_back(std::move(callback)); }
    const std::string& GetProgramPath() const noexcept { return m_programPath; }

private:
    ~ApplicationInstanceImpl() override;
    void PumpMessages();

    std::vector<std::function<void()>> m_idleCallbacks;
    void* m_module = nullptr;
    Platform::Threading::ThreadWorker m_worker;
    std::uint32_t m_messageHandlerId = 0;
    std::uint32_t m_afterWorkHandlerId = 0;
    std::uint32_t m_idleHandlerId = 0;
    std::int32_t m_exitCode = 0;
    bool m_comJoined = false;
    std::string m_programPath;
};

} // namespace Platform::Windows::Application::impl

namespace Platform::Windows::Application {

// The application instance behind an instance interface, or null for any other (and for null): the
// one named way from another library to its implementation. A const pointer gives a const one.
template <class From>
auto AsApplicationInstanceImpl(From* from) noexcept {
    return Core::DownCast<impl::ApplicationInstanceImpl>(from);
}

} // namespace Platform::Windows::Application
