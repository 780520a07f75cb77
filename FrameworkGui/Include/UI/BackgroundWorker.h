#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/ObjectImpl.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace Tasks {

// An object that owns one thread running a body on a period until it is stopped.
struct ZR_INTERFACE IBackgroundWorker : Core::IObject {
    virtual bool IsStopped() = 0;
    virtual void Stop() = 0;
    virtual void Start() = 0;
};

// Base of such workers: the derived class sets the name, the period and the body in its
// constructor. Start and Stop are called from the owner's thread, never the worker's.
class BackgroundWorker : public Core::impl::ObjectImpl<IBackgroundWorker> {
public:
    // True before the first Start and from the moment Stop is called.
    bool IsStopped() override;
    // Returns once the thread has ended; the body does not run after that.
    void Stop() override;
    // Nothing when a thread exists or the body is empty.
    void Start() override;

    const std::string& GetName() const { return m_name; }
    std::uint32_t GetPeriod() const { return m_period; }

protected:
    BackgroundWorker() = default;
    ~BackgroundWorker() override;

    std::function<void()> m_stopHook;
    std::unique_ptr<std::thread> m_thread;
    std::function<void()> m_body;
    std::atomic<bool> m_running{false};
    std::uint32_t m_period = 0;
    std::string m_name;

private:
    // The worker thread's context, to end its wait at once on Stop.
    std::atomic<void*> m_context{nullptr};
};

} // namespace Tasks
