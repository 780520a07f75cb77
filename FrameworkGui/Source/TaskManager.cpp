#include <UI/TaskManager.h>

#include <Core/LogRecord.h>
#include <Outside/Gdi/Utf16.h>

#include <exception>
#include <memory>

namespace Tasks::impl {

namespace {

constexpr const char* Source = "FrameworkGui/Source/TaskManager";
constexpr const char* BodyFunction =
    "Tasks::impl::TaskManagerImpl::AddTask::<lambda_1>::()::<lambda_1>::()::<lambda_2>::operator ()";

} // namespace

TaskManagerImpl::~TaskManagerImpl() {
    m_rows.reset();
    m_onTaskStarted = nullptr;
    m_onTaskFinished = nullptr;
}

void TaskManagerImpl::InitControls() {
    m_rows.emplace(UI::Control(Core::Ptr<UI::IControl>(static_cast<UI::IControl*>(this))), UI::Vertical);
    Show(SW_HIDE);
}

void TaskManagerImpl::AddTask(const std::string& name, const std::string& description, bool parallel, Body body,
                              std::function<void(bool)> completion) {
    GetDispatchQueue().Push(
        [this, name, description, parallel, body = std::move(body), completion = std::move(completion)] {
            StartTask(name, description, parallel, body, completion);
        });
    SendMessageW(m_window, UI::WM_USER_DISPATCH, 0, 0);
}

void TaskManagerImpl::StartTask(const std::string& name, const std::string& description, bool parallel,
                                const Body& body, const std::function<void(bool)>& completion) {
    auto progress = Core::MakeObject<UI::impl::ProgressWindowImpl>();
    progress->CreateHost(this);
    const HWND row = progress->GetHandle();

    ContextExecutionImpl::Body wrapper = [this, body, parallel](Core::Ptr<ContextExecutionImpl> execution,
                                                                Concurrency::cancellation_token token) {
        if (parallel)
            execution->PostToWindow([this, execution] {
                (*m_rows)->InsertOrReplaceControl(execution->GetProgressWindow(), UI::SizeRule{});
                (*m_rows)->Update();
            });
        try {
            body(Tasks::ContextExecution(execution), token);
        } catch (const std::exception& e) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, BodyFunction, Source, __LINE__, "%s", e.what());
        } catch (...) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError, BodyFunction, Source, __LINE__,
                                        "Unknown Exception");
        }
    };
    // A task counts as running until its completion: a caller that waits for no running task
    // never sees the completion arrive after that.
    auto finished = [this, completion, row](bool cancelled) {
        FinishTask(row);
        completion(cancelled);
    };

    auto execution = Core::MakeObject<ContextExecutionImpl>(std::move(wrapper), finished);
    execution->SetShowCompletionMessage(false);
    m_runningCount.fetch_add(1);
    execution->SetProgressWindow(progress);
    // Named before it starts: the executing thread reads the name when the body ends.
    execution->SetName(name);
    execution->CreateTask(parallel);
    progress->GetTitleLabel()->SetText(Outside::ToUtf16(name));
    progress->GetMessageLabel()->SetText(Outside::ToUtf16(description));
    if (!parallel) {
        (*m_rows)->InsertOrReplaceControl(progress, UI::SizeRule{});
        (*m_rows)->Update();
    }
    const bool wasHidden = !IsVisible();
    Show(SW_SHOW);
    // Rows arranged while the manager was hidden counted as hidden and got no space.
    if (wasHidden)
        (*m_rows)->Update();
    if (m_onTaskStarted)
        m_onTaskStarted();
}

void TaskManagerImpl::FinishTask(HWND row) {
    (*m_rows)->RemoveWindow(row);
    if (m_runningCount.fetch_sub(1) - 1 <= 0) {
        m_runningCount.store(0);
        Show(SW_HIDE);
    }
    (*m_rows)->Update();
    if (m_onTaskFinished)
        m_onTaskFinished();
}

} // namespace Tasks::impl
