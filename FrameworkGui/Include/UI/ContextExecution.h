#pragma once

#include <UI/DynamicLayout.h>
#include <UI/HwndControl.h>
#include <UI/Window.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Threading/Concurrency.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Tasks::impl {
class ContextExecutionImpl;
}

namespace UI::impl {

// One row of the task manager: the task's name, its message, a progress bar and Cancel.
class ProgressWindowImpl : public WindowImpl {
public:
    ProgressWindowImpl() = default;

    using BasicControlImpl::CreateHost;
    // Creates the window as the base does, then its controls.
    void CreateHost(IControl* parent) override;
    void InitControls();

    const Core::Ptr<HwndControlImpl>& GetTitleLabel() const { return m_title; }
    const Core::Ptr<HwndControlImpl>& GetMessageLabel() const { return m_message; }
    const Core::Ptr<HwndControlImpl>& GetProgressBar() const { return m_progressBar; }
    const Core::Ptr<HwndControlImpl>& GetCancelButton() const { return m_cancelButton; }

private:
    friend class ::Tasks::impl::ContextExecutionImpl;

    Core::Ptr<HwndControlImpl> m_title;
    Core::Ptr<HwndControlImpl> m_message;
    Core::Ptr<HwndControlImpl> m_progressBar;
    Core::Ptr<HwndControlImpl> m_cancelButton;
    std::optional<StackLayout> m_row;
    std::int32_t m_rangeMinimum = 0;
    std::int32_t m_rangeMaximum = 0;
    std::int32_t m_barResolution = 1000;
};

} // namespace UI::impl

namespace Tasks {

inline constexpr UINT WM_TASK_COMPLETED = WM_USER + 1;

namespace impl {

// Runs one task body off the user interface thread, with progress and cancellation
// on its progress window, and completes it back on that thread.
class ContextExecutionImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using Body = std::function<void(Core::Ptr<ContextExecutionImpl>, Concurrency::cancellation_token)>;

    ContextExecutionImpl(Body body, const std::function<void(bool)>& completion);

    void SetProgressWindow(const Core::Ptr<UI::impl::ProgressWindowImpl>& window) { m_progressWindow = window; }
    const Core::Ptr<UI::impl::ProgressWindowImpl>& GetProgressWindow() const { return m_progressWindow; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetName() const { return m_name; }
    void SetShowCompletionMessage(bool show) { m_showCompletionMessage = show; }
    void SetCompletionMessage(const std::string& text, const std::string& caption) {
        m_completionText = text;
        m_completionCaption = caption;
    }
    Concurrency::cancellation_token GetToken() const { return m_cancellation.get_token(); }

    // UI thread, once, with a progress window attached.
    void CreateTask(bool parallel);
    // The executing thread.
    void Execution();

    // Callable from the body's thread; each waits until the UI thread has done it.
    void SetProgressRange(std::int32_t minimum, std::int32_t maximum);
    void SetProgress(std::int32_t value);
    void SetMessage(const std::string& text);
    void SetMarquee(bool on);
    // Runs the callable on the progress window's thread and returns after it ran;
    // dropped without a progress window.
    void PostToWindow(std::function<void()> function);

private:
    ~ContextExecutionImpl() override = default;

    bool OnCompleted(LRESULT& result);

    Body m_body;
    std::function<void(bool)> m_completion;
    Core::Ptr<UI::impl::ProgressWindowImpl> m_progressWindow;
    std::string m_completionText = "Execution completed";
    std::string m_completionCaption = "Execution completed";
    Concurrency::cancellation_token_source m_cancellation;
    Concurrency::task m_task;
    bool m_showCompletionMessage = true;
    std::string m_name = "Task";
    std::atomic<bool> m_bodyRan{false};
};

} // namespace impl

// What a task body gets: the progress operations of its execution.
class ContextExecution {
public:
    explicit ContextExecution(Core::Ptr<impl::ContextExecutionImpl> execution) : m_execution(std::move(execution)) {}
    impl::ContextExecutionImpl* operator->() const { return m_execution.operator->(); }
    const Core::Ptr<impl::ContextExecutionImpl>& GetPtr() const { return m_execution; }

    void SetProgressRange(std::int32_t minimum, std::int32_t maximum) const {
        m_execution->SetProgressRange(minimum, maximum);
    }
    void SetProgress(std::int32_t value) const { m_execution->SetProgress(value); }
    void SetMessage(const std::string& text) const { m_execution->SetMessage(text); }
    void SetMarquee(bool on) const { m_execution->SetMarquee(on); }
    void PostToWindow(std::function<void()> function) const { m_execution->PostToWindow(std::move(function)); }

private:
    Core::Ptr<impl::ContextExecutionImpl> m_execution;
};

} // namespace Tasks
