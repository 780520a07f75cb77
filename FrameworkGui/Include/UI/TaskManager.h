#pragma once

#include <UI/ContextExecution.h>
#include <UI/DynamicLayout.h>

#include <Core/Ptr.h>
#include <Platform/Threading/Concurrency.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Tasks {

namespace impl {

// The child window that runs named tasks off the user interface thread, one progress
// row per running task, shown while any task runs.
class TaskManagerImpl : public UI::impl::BasicControlImpl {
public:
    using Body = std::function<void(Tasks::ContextExecution, Concurrency::cancellation_token)>;

    TaskManagerImpl() = default;
    ~TaskManagerImpl() override;

    void InitControls();
    // Callable from any thread; returns once the task is set up and started on the
    // window's thread. The completion receives true when the task was cancelled.
    void AddTask(const std::string& name, const std::string& description, bool parallel, Body body,
                 std::function<void(bool)> completion);
    void SetOnTaskStarted(std::function<void()> callback) { m_onTaskStarted = std::move(callback); }
    void SetOnTaskFinished(std::function<void()> callback) { m_onTaskFinished = std::move(callback); }

    std::int32_t GetRunningCount() const { return m_runningCount.load(); }
    const std::optional<UI::StackLayout>& GetRowsLayout() const { return m_rows; }

private:
    void StartTask(const std::string& name, const std::string& description, bool parallel, const Body& body,
                   const std::function<void(bool)>& completion);
    void FinishTask(HWND row);

    std::function<void()> m_onTaskStarted;
    std::function<void()> m_onTaskFinished;
    std::optional<UI::StackLayout> m_rows;
    std::atomic<std::int32_t> m_runningCount{0};
};

} // namespace impl

class TaskManager {
public:
    // Creates the task manager's window filling the parent's client area, hidden.
    explicit TaskManager(const UI::Control& parent) : m_manager(Core::MakeObject<impl::TaskManagerImpl>()) {
        m_manager->CreateHost(parent.Get());
        m_manager->InitControls();
    }
    impl::TaskManagerImpl* operator->() const { return m_manager.operator->(); }
    const Core::Ptr<impl::TaskManagerImpl>& GetPtr() const { return m_manager; }
    operator UI::Control() const { return UI::Control(m_manager); }

private:
    Core::Ptr<impl::TaskManagerImpl> m_manager;
};

} // namespace Tasks
