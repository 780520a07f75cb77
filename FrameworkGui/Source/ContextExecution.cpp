#include <UI/ContextExecution.h>

#include <Core/LogRecord.h>
#include <Outside/Gdi/Utf16.h>
#include <Platform/Threading/Threading.h>
#include <UI/Theme.h>

#include <chrono>
#include <exception>

namespace UI::impl {

void ProgressWindowImpl::CreateHost(IControl* parent) {
    BasicControlImpl::CreateHost(parent);
    InitControls();
}

void ProgressWindowImpl::InitControls() {
    auto make = [this](int kind, const std::u16string& text, int id) {
        auto control = Core::MakeObject<HwndControlImpl>();
        control->Create(m_window, kind, id, text, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0);
        return control;
    };
    m_title = make(Static, u"Title: ", 0);
    m_message = make(Static, u"Description", 0);
    m_progressBar = make(ProgressBar, u"", 0);
    m_cancelButton = make(Button, u"Cancel", NextControlId());

    m_row.emplace(Control(Core::Ptr<IControl>(static_cast<IControl*>(this))), Horizontal);
    (*m_row)->InsertOrReplaceControl(m_title, SizeRule{200, Scaled});
    (*m_row)->InsertOrReplaceControl(m_message, SizeRule{});
    (*m_row)->InsertOrReplaceControl(m_progressBar, SizeRule{150, Scaled});
    (*m_row)->InsertOrReplaceControl(m_cancelButton, SizeRule{70, Scaled});
    (*m_row)->Update();
}

} // namespace UI::impl

namespace Tasks::impl {

namespace {

constexpr const char* Source = "FrameworkGui/Source/ContextExecution";
constexpr const char* ExecutionFunction = "Tasks::impl::ContextExecutionImpl::Execution";

} // namespace

ContextExecutionImpl::ContextExecutionImpl(Body body, const std::function<void(bool)>& completion)
    : m_body(std::move(body)), m_completion(completion) {}

void ContextExecutionImpl::CreateTask(bool parallel) {
    UI::impl::ProgressWindowImpl& window = *m_progressWindow;
    const int cancelId = (*window.m_cancelButton).GetId();
    AddReference(); // released by the completion handler
    window.AddMessageHandler(static_cast<int>(WM_TASK_COMPLETED),
                             [this](HWND, WPARAM, LPARAM, LRESULT& result) { return OnCompleted(result); });
    window.AddMessageHandler(WM_CLOSE, [this](HWND, WPARAM, LPARAM, LRESULT& result) {
        // The window stays: the task ends through its body.
        m_cancellation.cancel();
        result = 0;
        return true;
    });
    window.AddCommandHandler(cancelId, [this] {
        PostToWindow([this] {
            const Core::Ptr<UI::impl::HwndControlImpl>& button = (*m_progressWindow).m_cancelButton;
            button->SetText(u"Cancelling...");
            button->Enable(false);
        });
        m_cancellation.cancel();
    });
    if (parallel) {
        m_task = Concurrency::create_task([this] { Execution(); });
    } else {
        // One thread for every serial task of the process: they run one after another.
        Platform::Threading::GetThreadWorker("Task worker")->Post([this] { Execution(); });
    }
}

void ContextExecutionImpl::Execution() {
    using namespace Platform::Logger;
    const Concurrency::cancellation_token token = m_cancellation.get_token();
    if (!token.is_canceled()) {
        const auto start = std::chrono::steady_clock::now();
        m_bodyRan = true;
        try {
            m_body(Core::Ptr<ContextExecutionImpl>(this), token);
        } catch (const std::exception& e) {
            // A body that throws still completes: its window and its caller are not left waiting.
            LogRecord(LevelError, ExecutionFunction, Source, __LINE__, "%s", e.what());
        } catch (...) {
            LogRecord(LevelError, ExecutionFunction, Source, __LINE__, "Unknown Exception");
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const double milliseconds =
            static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1000000.0;
        LogRecord(LevelInfo, ExecutionFunction, Source, __LINE__, "Task: %s completed in %f ms", m_name.c_str(),
                  milliseconds);
    }
    // A task cancelled before it started completes as cancelled, without its body.
    SendMessageW(m_progressWindow->GetHandle(), WM_TASK_COMPLETED, 0, 0);
}

bool ContextExecutionImpl::OnCompleted(LRESULT& result) {
    result = 0;
    HWND window = m_progressWindow->GetHandle();
    if (m_showCompletionMessage && m_bodyRan)
        MessageBoxW(window, Outside::ToUtf16(m_completionText).c_str(), Outside::ToUtf16(m_completionCaption).c_str(),
                    MB_ICONINFORMATION | MB_OK);
    DestroyWindow(window);
    const bool cancelled = m_cancellation.get_token().is_canceled();
    try {
        m_completion(cancelled);
    } catch (...) {
        Release();
        throw;
    }
    Release(); // may destroy this
    return true;
}

void ContextExecutionImpl::SetProgressRange(std::int32_t minimum, std::int32_t maximum) {
    UI::impl::ProgressWindowImpl& window = *m_progressWindow;
    window.m_rangeMinimum = minimum;
    window.m_rangeMaximum = maximum;
    SendMessageW((*window.m_progressBar).GetHandle(), PBM_SETRANGE, 0,
                 MAKELPARAM(0, static_cast<WORD>(window.m_barResolution)));
}

void ContextExecutionImpl::SetProgress(std::int32_t value) {
    UI::impl::ProgressWindowImpl& window = *m_progressWindow;
    const std::int32_t minimum = window.m_rangeMinimum, maximum = window.m_rangeMaximum;
    int position = 0;
    if (minimum != maximum)
        position = static_cast<int>(static_cast<double>(static_cast<std::int64_t>(value) - minimum) /
                                    static_cast<double>(static_cast<std::int64_t>(maximum) - minimum) *
                                    window.m_barResolution);
    SendMessageW((*window.m_progressBar).GetHandle(), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void ContextExecutionImpl::SetMessage(const std::string& text) {
    UI::impl::ProgressWindowImpl& window = *m_progressWindow;
    SetWindowTextW((*window.m_message).GetHandle(), Outside::ToUtf16(text).c_str());
}

void ContextExecutionImpl::SetMarquee(bool on) {
    UI::impl::ProgressWindowImpl& window = *m_progressWindow;
    UI::impl::HwndControlImpl& bar = *window.m_progressBar;
    if (on) {
        bar.AddStyle(PBS_MARQUEE);
        SendMessageW(bar.GetHandle(), PBM_SETMARQUEE, TRUE, 0);
    } else {
        SendMessageW(bar.GetHandle(), PBM_SETMARQUEE, FALSE, 0);
        bar.RemoveStyle(PBS_MARQUEE);
    }
}

void ContextExecutionImpl::PostToWindow(std::function<void()> function) {
    if (!m_progressWindow)
        return;
    m_progressWindow->GetDispatchQueue().Push(std::move(function));
    SendMessageW(m_progressWindow->GetHandle(), UI::WM_USER_DISPATCH, 0, 0);
}

} // namespace Tasks::impl
