/*
 * Runs background tasks, their progress rows and periodic workers against real Win32 windows,
 * threads and message queues, and checks what they show, log and call back. The task tests share a
 * fixture that opens a 600 by 300 top-level window and routes log calls into g_log, which LinesOf
 * reads back by function name. Task bodies run on other threads while the test thread pumps
 * messages in PumpUntil; completions and posted callbacks arrive on that thread, so a test that
 * waited without pumping would hold them up. The worker and timer tests wait for plain thread
 * progress and poll with WaitFor instead.
 */
#include <UI/ContextExecution.h>
#include <UI/TaskManager.h>

#include <Core/LogRecord.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/System/ThreadContext.h>
#include <Platform/Threading/Threading.h>
#include <UI/BackgroundWorker.h>
#include <UI/TimerEvents.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Tasks::impl::ContextExecutionImpl;
using UI::impl::BasicControlImpl;
using UI::impl::ProgressWindowImpl;

// Holds copies of the hook's char pointers as strings, so a stored line does not depend on how
// long the logger keeps its buffers.
struct LogLine {
    std::int32_t Level;
    std::string Function;
    std::string File;
    std::string Message;
};

// Taken by the hook, by LinesOf and by SetUp, so a line logged on a task's thread cannot race with
// a test that reads or clears g_log.
std::mutex g_logMutex;
std::vector<LogLine> g_log;

// Has the signature of the log hook; the unnamed fourth argument is dropped. The three strings
// must not be null, because std::string is built from them.
void Capture(std::int32_t level, const char* function, const char* file, std::int32_t, const char* message) {
    std::lock_guard lock(g_logMutex);
    g_log.push_back({level, function, file, message});
}

// Matches the whole function name and keeps the order of logging. The result is a copy, so the
// caller can walk it without the lock while other threads go on logging.
std::vector<LogLine> LinesOf(const std::string& function) {
    std::lock_guard lock(g_logMutex);
    std::vector<LogLine> found;
    for (const LogLine& line : g_log)
        if (line.Function == function)
            found.push_back(line);
    return found;
}

// Runs the thread's messages (and the messages other threads send it) until the
// condition holds or ten seconds pass.
bool PumpUntil(const std::function<bool()>& condition) {
    // The steady clock does not jump when the system time is changed, so the limit stays ten
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        // The limit is checked between rounds. A handler that blocks or opens a modal box is not
        // interrupted by it, which is why most task tests switch the completion message off.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Wakes on a message, on an asynchronous procedure call or after 20 ms. The timeout
        // matters for conditions that another thread changes without sending a message.
        // MWMO_INPUTAVAILABLE also returns for input that is already queued but was seen before;
        // without it the call would wait for newer input.
        MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, MWMO_INPUTAVAILABLE | MWMO_ALERTABLE);
        MSG msg;
        // PeekMessageW also delivers messages sent by other threads, so a worker waiting in
        // SendMessage gets its answer here. The null window takes thread messages too, including
        // timers without a window, whose callbacks DispatchMessageW then calls.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

// The extra element makes room for the terminator, and the resize cuts the string back to the
// count really copied: "Cancel" has length 6, gets a buffer of 7 and ends with 6. An empty caption
// still has a buffer of 1 to write into.
std::u16string TextOf(HWND window) {
    std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Gives each test an empty log, the capturing hook and a visible parent window, and puts the
// previous hook back afterwards so that later tests log as before.
class TaskFixture : public ::testing::Test {
protected:
    void SetUp() override {
        {
            // Lines left by an earlier test would upset the tests that compare exact line counts.
            std::lock_guard lock(g_logMutex);
            g_log.clear();
        }
        m_previous = Platform::Logger::SetLogHook(&Capture);
        m_top = Core::MakeObject<BasicControlImpl>();
        m_top->Create(u"Tasks", 600, 300);
        m_top->Show(SW_SHOW);
    }
    void TearDown() override {
        PumpUntil([] { return true; });
        // A window can be destroyed only by the thread that created it; SetUp and TearDown run on
        // the same one. Child windows still under it go with it.
        if (m_top && IsWindow(m_top->GetHandle()))
            DestroyWindow(m_top->GetHandle());
        m_top = nullptr;
        // Restored last, so that lines logged while the window is torn down still go to g_log.
        Platform::Logger::SetLogHook(m_previous);
    }

    // A context execution with its progress window on the test's top-level window.
    Core::Ptr<ContextExecutionImpl> MakeExecution(ContextExecutionImpl::Body body,
                                                  std::function<void(bool)> completion) {
        auto execution = Core::MakeObject<ContextExecutionImpl>(std::move(body), completion);
        auto window = Core::MakeObject<ProgressWindowImpl>();
        // The row gets its host before the execution receives it, so a test can take the handles
        // of its controls as soon as this function returns.
        window->CreateHost(m_top.Get());
        execution->SetProgressWindow(window);
        return execution;
    }

    // Parent of the rows and task managers. The widths and heights expected in the tests follow
    // from its client area of 600 by 300.
    Core::Ptr<BasicControlImpl> m_top;
    // The hook that was active before SetUp, kept for TearDown.
    Platform::Logger::LogHook m_previous = nullptr;
};

using ContextExecution = TaskFixture;

TEST_F(ContextExecution, TheProgressRowHoldsItsFourControlsSideBySide) {
    auto window = Core::MakeObject<ProgressWindowImpl>();
    window->CreateHost(m_top.Get());
    EXPECT_EQ(window->GetTitleLabel()->GetText(), u"Title: ");
    EXPECT_EQ(window->GetMessageLabel()->GetText(), u"Description");
    EXPECT_EQ(window->GetCancelButton()->GetText(), u"Cancel");
    EXPECT_EQ(window->GetCancelButton()->GetId(), 12);
    const auto [width, height] = window->GetClientSize();
    EXPECT_EQ(width, 600);
    EXPECT_GT(height, 0);
    // 200, the rest, 150 and 70 pixels at 96 DPI, left to right.
    auto box = [&](const Core::Ptr<UI::impl::HwndControlImpl>& control) {
        RECT rect{};
        GetWindowRect(control->GetHandle(), &rect);
        // GetWindowRect answers in screen coordinates. Mapping from the null window, the screen,
        // to the row makes the left edge relative to the row; the RECT is passed as two points,
        // hence the count of 2.
        MapWindowPoints(nullptr, window->GetHandle(), reinterpret_cast<POINT*>(&rect), 2);
        return std::vector<int>{rect.left, rect.right - rect.left};
    };
    EXPECT_EQ(box(window->GetTitleLabel()), (std::vector<int>{0, 200}));
    // The description takes what the others leave: 600 - 200 - 150 - 70 = 180. It starts at 200,
    // so the bar follows at 380 and the button at 530.
    EXPECT_EQ(box(window->GetMessageLabel()), (std::vector<int>{200, 180}));
    EXPECT_EQ(box(window->GetProgressBar()), (std::vector<int>{380, 150}));
    EXPECT_EQ(box(window->GetCancelButton()), (std::vector<int>{530, 70}));
}

TEST_F(ContextExecution, ProgressIsScaledToTheBarsThousandSteps) {
    // The body is empty and no task is created; the setters are called straight from the test
    // thread.
    auto execution = MakeExecution([](auto, auto) {}, [](bool) {});
    HWND bar = execution->GetProgressWindow()->GetProgressBar()->GetHandle();
    auto position = [&] { return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)); };
    execution->SetProgressRange(0, 10);
    // With FALSE as its first argument PBM_GETRANGE returns the upper limit. The bar keeps 1000
    // steps although the range set was 0 to 10.
    EXPECT_EQ(static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0)), 1000);
    struct Case {
        int Value;
        int Position;
    };
    // The position is the value's share of the range times 1000, held between 0 and 1000: 3 of 10
    // gives 300, 12 stops at 1000 and -3 at 0.
    for (const Case& c : {Case{5, 500}, Case{10, 1000}, Case{12, 1000}, Case{0, 0}, Case{-3, 0}, Case{3, 300}}) {
        execution->SetProgress(c.Value);
        EXPECT_EQ(position(), c.Position) << c.Value;
    }
    // The lower end counts: 0 lies 5 units into the 10 from -5 to 5, so the bar stands at half,
    // 500.
    execution->SetProgressRange(-5, 5);
    execution->SetProgress(0);
    EXPECT_EQ(position(), 500);
    // Equal ends make the width zero, and dividing by it has to be avoided. Both the value at the
    // end, 7, and one far beyond it, 100, leave the bar at 0.
    execution->SetProgressRange(7, 7);
    execution->SetProgress(7);
    EXPECT_EQ(position(), 0) << "an empty range keeps the bar at its start";
    execution->SetProgress(100);
    EXPECT_EQ(position(), 0);

    // 1 of 4 puts the bar at 250 before the marquee starts, so the last position check shows that
    // switching it on and off again brings the old position back.
    execution->SetProgressRange(0, 4);
    execution->SetProgress(1);
    execution->SetMarquee(true);
    EXPECT_NE(GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE, 0);
    execution->SetMarquee(false);
    EXPECT_EQ(GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE, 0);
    EXPECT_EQ(position(), 250);

    // The message is UTF-8: the two bytes C3 BC must reach the label as the single character
    // U+00FC.
    execution->SetMessage("F\xC3\xBCr Trasse 3");
    EXPECT_EQ(TextOf(execution->GetProgressWindow()->GetMessageLabel()->GetHandle()), u"F\u00FCr Trasse 3");
    // No task ran, so no completion destroys this row; the test does it.
    DestroyWindow(execution->GetProgressWindow()->GetHandle());
}

TEST_F(ContextExecution, WithoutAProgressWindowEveryOperationFails) {
    auto execution = Core::MakeObject<ContextExecutionImpl>([](auto, auto) {}, [](bool) {});
    // Built with the same type name helper instead of a fixed spelling, so only the wording before
    // it is pinned down.
    const std::string type = "Interface is not accessible: " + Core::TypeName<ProgressWindowImpl>();
    // Returns the text of a runtime_error, or an empty string when nothing was thrown, so a call
    // that wrongly succeeds shows up as a mismatch. Other exception types pass through and fail
    // the test.
    auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message([&] { execution->CreateTask(false); }), type);
    EXPECT_EQ(message([&] { execution->SetProgress(1); }), type);
    EXPECT_EQ(message([&] { execution->SetProgressRange(0, 1); }), type);
    EXPECT_EQ(message([&] { execution->SetMessage("a"); }), type);
    EXPECT_EQ(message([&] { execution->SetMarquee(true); }), type);
    bool ran = false;
    // Unlike the calls above, this one is expected neither to throw nor to run the callable.
    execution->PostToWindow([&] { ran = true; });
    EXPECT_FALSE(ran) << "dropped without a window";
}

TEST_F(ContextExecution, ASerialBodyRunsOnTheTaskWorkerAndCompletesOnTheUiThread) {
    const std::uint32_t ui = ZRSystem_GetCurrentThreadId();
    std::atomic<std::uint32_t> bodyThread{0};
    // Needs no atomic: it is written by the completion, which runs on the thread that pumps and
    // reads.
    std::uint32_t completionThread = 0;
    // Empty means not completed yet, which a plain bool could not tell apart from completed
    // without cancelling.
    std::optional<bool> completed;
    bool posted = false;
    auto execution = MakeExecution(
        [&](Core::Ptr<ContextExecutionImpl> context, Concurrency::cancellation_token token) {
            bodyThread = ZRSystem_GetCurrentThreadId();
            EXPECT_FALSE(token.is_canceled());
            context->SetProgressRange(0, 2);
            context->SetProgress(1);
            // The flag is checked right after the completion has been seen, so a posted callback
            // has to be served before the completion runs.
            context->PostToWindow([&] { posted = ZRSystem_GetCurrentThreadId() == ui; });
        },
        [&](bool cancelled) {
            completionThread = ZRSystem_GetCurrentThreadId();
            completed = cancelled;
        });
    // With the message on, a modal box would open inside PumpUntil and wait for an answer that
    // nobody gives.
    execution->SetShowCompletionMessage(false);
    execution->SetName("Export");
    HWND window = execution->GetProgressWindow()->GetHandle();
    // False queues the body on the shared "Task worker" thread; true runs it in parallel, away
    // from that thread.
    execution->CreateTask(false);
    // The completion needs this thread to pump, and it has not done so yet, so the task must still
    // hold its reference next to the test's own.
    EXPECT_GE(execution->GetReferenceCount(), 2) << "the running task holds one";
    ASSERT_TRUE(PumpUntil([&] { return completed.has_value(); }));
    EXPECT_FALSE(*completed);
    EXPECT_TRUE(posted);
    EXPECT_EQ(completionThread, ui);
    EXPECT_EQ(bodyThread.load(), Platform::Threading::GetThreadWorker("Task worker")->GetThreadId());
    EXPECT_FALSE(IsWindow(window)) << "completion destroys the progress window";
    // Exactly the test's pointer is left, so the task has let go of the execution.
    EXPECT_EQ(execution->GetReferenceCount(), 1);

    const auto lines = LinesOf("Tasks::impl::ContextExecutionImpl::Execution");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Level, Platform::Logger::LevelInfo);
    EXPECT_EQ(lines[0].File, "FrameworkGui/Source/ContextExecution");
    // "%f": six decimals.
    const std::string& text = lines[0].Message;
    const std::string prefix = "Task: Export completed in ";
    // Searching backwards from position 0 can only match at the start, so this is a starts-with
    // test.
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    // The shortest possible rest is "0.000000" with 8 characters plus " ms" with 3. Stopping here
    // keeps the substr calls below within the text.
    ASSERT_GE(text.size(), prefix.size() + 11);
    EXPECT_EQ(text.substr(text.size() - 3), " ms");
    const std::string number = text.substr(prefix.size(), text.size() - prefix.size() - 3);
    // Six decimals put the point seven characters before the end: "12.345678" has 9 characters and
    // its point at index 2.
    EXPECT_EQ(number.find('.'), number.size() - 7) << number;
    EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << number;
}

TEST_F(ContextExecution, CancelTurnsTheButtonAndTheBodyEndsEarly) {
    std::atomic<bool> running{false};
    std::optional<bool> completed;
    auto execution = MakeExecution(
        [&](auto, Concurrency::cancellation_token token) {
            running = true;
            // Cancelling is cooperative: the body ends because it polls its token, here every 2
            // ms, and then returns normally.
            while (!token.is_canceled())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        [&](bool cancelled) { completed = cancelled; });
    execution->SetShowCompletionMessage(false);
    Core::Ptr<ProgressWindowImpl> window = execution->GetProgressWindow();
    HWND button = window->GetCancelButton()->GetHandle();
    execution->CreateTask(true);
    // The click has to come after the body has begun, because a task cancelled earlier completes
    // without running its body.
    ASSERT_TRUE(PumpUntil([&] { return running.load(); }));
    // Sent on the button's own thread, the click is handled before the call returns, so its text
    // and its disabled state can be checked without pumping.
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(TextOf(button), u"Cancelling...");
    EXPECT_FALSE(IsWindowEnabled(button));
    ASSERT_TRUE(PumpUntil([&] { return completed.has_value(); }));
    // The body returned normally; the flag tells that the token was cancelled, not how the body
    // ended.
    EXPECT_TRUE(*completed);
    EXPECT_EQ(LinesOf("Tasks::impl::ContextExecutionImpl::Execution").size(), 1u) << "an early return still logs";
}

TEST_F(ContextExecution, ClosingTheWindowCancelsInsteadOfClosing) {
    std::atomic<bool> running{false};
    std::optional<bool> completed;
    auto execution = MakeExecution(
        [&](auto, Concurrency::cancellation_token token) {
            running = true;
            while (!token.is_canceled())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        [&](bool cancelled) { completed = cancelled; });
    execution->SetShowCompletionMessage(false);
    HWND window = execution->GetProgressWindow()->GetHandle();
    execution->CreateTask(false);
    ASSERT_TRUE(PumpUntil([&] { return running.load(); }));
    // Handled directly on this thread, so the next two checks see the effect before any message is
    // pumped: the token is cancelled while the window still stands. The window goes later, with
    // the completion.
    EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(execution->GetToken().is_canceled());
    ASSERT_TRUE(PumpUntil([&] { return completed.has_value(); }));
    EXPECT_TRUE(*completed);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(ContextExecution, AThrowingBodyIsLoggedAndStillCompletes) {
    std::optional<bool> completed;
    auto execution = MakeExecution([](auto, auto) { throw std::runtime_error("broken body"); },
                                   [&](bool cancelled) { completed = cancelled; });
    execution->SetShowCompletionMessage(false);
    HWND window = execution->GetProgressWindow()->GetHandle();
    execution->CreateTask(false);
    ASSERT_TRUE(PumpUntil([&] { return completed.has_value(); }));
    // An exception is not a cancellation, so the completion gets false just as after a normal end.
    EXPECT_FALSE(*completed);
    EXPECT_FALSE(IsWindow(window));
    const auto lines = LinesOf("Tasks::impl::ContextExecutionImpl::Execution");
    // The error with the exception's text comes first, then the info line that is also logged for
    // bodies that do not throw.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].Level, Platform::Logger::LevelError);
    EXPECT_EQ(lines[0].Message, "broken body");
    EXPECT_EQ(lines[1].Level, Platform::Logger::LevelInfo);
}

// Answers the message box that is in front, from inside its modal loop.
std::u16string g_boxCaption;
// These values are globals because a timer callback is a plain function and cannot capture a
// test's locals.
bool g_progressAliveAtBox = false;
HWND g_progressWindow = nullptr;
// Called by the timer through whichever loop the thread is running, so it also fires inside the
// box's modal loop, where the test itself is stuck.
void AnswerBox(HWND, UINT, UINT_PTR id, DWORD) {
    // The foreground window may be null or belong to something else. The caption check skips
    // those, and the timer keeps trying.
    HWND box = GetForegroundWindow();
    if (box == nullptr || TextOf(box) != u"Execution completed")
        return;
    // Stopped before the answer, so that a later tick does not answer again. The id comes in as a
    // parameter because the system chose it.
    KillTimer(nullptr, id);
    g_boxCaption = TextOf(box);
    g_progressAliveAtBox = IsWindow(g_progressWindow) != FALSE;
    // Posted, not sent, so the box closes after this callback has returned. IDOK is the command
    // its OK button would give.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST_F(ContextExecution, TheCompletionMessageComesBeforeTheWindowGoes) {
    std::optional<bool> completed;
    auto execution = MakeExecution([](auto, auto) {}, [&](bool cancelled) { completed = cancelled; });
    g_progressWindow = execution->GetProgressWindow()->GetHandle();
    g_boxCaption.clear();
    g_progressAliveAtBox = false;
    // Has to be set before the task starts, because once the box is up the test cannot run another
    // line until it is answered. Without a window the id 0 is ignored and the system picks one.
    SetTimer(nullptr, 0, 10, &AnswerBox);
    execution->CreateTask(false);
    ASSERT_TRUE(PumpUntil([&] { return completed.has_value(); }));
    EXPECT_EQ(g_boxCaption, u"Execution completed");
    EXPECT_TRUE(g_progressAliveAtBox);
    EXPECT_FALSE(IsWindow(g_progressWindow));
}

// While the completion box of one task is up, another task's body keeps reporting
// progress: the box's modal loop serves the messages the body sends.
std::atomic<int>* g_progressSeen = nullptr;
HWND g_otherBar = nullptr;
// -1 is no position of a bar, so it stands for not read yet.
int g_positionWhileBox = -1;
bool g_progressMovedInBox = false;
// Leaves the box up until the other body has got five more progress calls through, then answers
// it. If that does not happen within five seconds, it answers anyway and the flag stays false, so
// the test fails instead of hanging.
void AnswerWhenProgressMoves(HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = GetForegroundWindow();
    if (box == nullptr || TextOf(box) != u"Execution completed")
        return;
    // Kept between ticks; -1 means the box has not been seen yet. If the counter stands at 40 on
    // first sight, the box is answered once it reaches 45.
    static int atBox = -1;
    static auto since = std::chrono::steady_clock::now();
    if (atBox < 0) {
        atBox = g_progressSeen->load();
        since = std::chrono::steady_clock::now();
    }
    g_progressMovedInBox = g_progressSeen->load() >= atBox + 5;
    if (!g_progressMovedInBox && std::chrono::steady_clock::now() - since < std::chrono::seconds(5))
        return; // the other body is still sending
    // Reset so that the next use of the callback starts counting afresh.
    atBox = -1;
    KillTimer(nullptr, id);
    // Read while the box is still open, since the answer is posted afterwards.
    g_positionWhileBox = static_cast<int>(SendMessageW(g_otherBar, PBM_GETPOS, 0, 0));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST_F(ContextExecution, MessagesSentFromABodyAreServedInsideTheCompletionBox) {
    std::optional<bool> first, second;
    std::atomic<int> sent{0};
    // Read by the other task's thread, which must not look at the plain optional beside it.
    std::atomic<bool> firstDone{false};
    auto boxed = MakeExecution([](auto, auto) {},
                               [&](bool cancelled) {
                                   first = cancelled;
                                   firstDone = true;
                               });
    auto reporting = MakeExecution(
        [&](Core::Ptr<ContextExecutionImpl> context, auto) {
            context->SetProgressRange(0, 100);
            // Until the box has been answered, keep sending.
            for (int i = 1; !firstDone; ++i) {
                // The remainder keeps the value between 0 and 99, within the range set above.
                context->SetProgress(i % 100);
                // Counted after SetProgress has returned, so a call still waiting for the window's
                // thread does not count as progress.
                ++sent;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        [&](bool cancelled) { second = cancelled; });
    reporting->SetShowCompletionMessage(false);
    g_progressSeen = &sent;
    g_otherBar = reporting->GetProgressWindow()->GetProgressBar()->GetHandle();
    g_positionWhileBox = -1;
    g_progressMovedInBox = false;
    SetTimer(nullptr, 0, 10, &AnswerWhenProgressMoves);
    // This body loops until the other task has completed. On the serial worker it would keep that
    // task from ever starting, so it runs in parallel.
    reporting->CreateTask(true);
    boxed->CreateTask(false);
    ASSERT_TRUE(PumpUntil([&] { return first.has_value() && second.has_value(); }));
    EXPECT_TRUE(g_progressMovedInBox) << "five more progress messages were served while the box was up";
    EXPECT_GT(g_positionWhileBox, 0);
    // The counter it points to is a local of this test.
    g_progressSeen = nullptr;
}

TEST_F(ContextExecution, ATaskCancelledBeforeItStartsCompletesWithoutItsBody) {
    // The first task holds the serial worker until the second one is cancelled.
    std::atomic<bool> release{false}, firstRunning{false}, secondRan{false};
    std::optional<bool> first, second;
    auto blocking = MakeExecution(
        [&](auto, auto) {
            firstRunning = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        [&](bool cancelled) { first = cancelled; });
    auto queued = MakeExecution([&](auto, auto) { secondRan = true; }, [&](bool cancelled) { second = cancelled; });
    // Only the blocking task is silenced. The queued one keeps its message on, so a box for it
    // would show up as a stalled test.
    blocking->SetShowCompletionMessage(false);
    HWND queuedWindow = queued->GetProgressWindow()->GetHandle();
    blocking->CreateTask(false);
    queued->CreateTask(false);
    ASSERT_TRUE(PumpUntil([&] { return firstRunning.load(); }));
    // The worker is still held by the first body here, so the second is cancelled for certain
    // before it could start.
    SendMessageW(queuedWindow, WM_CLOSE, 0, 0);
    release = true;
    ASSERT_TRUE(PumpUntil([&] { return first.has_value() && second.has_value(); }));
    EXPECT_FALSE(*first);
    EXPECT_TRUE(*second);
    EXPECT_FALSE(secondRan);
    EXPECT_FALSE(IsWindow(queuedWindow)) << "no box for a body that never ran, and the window goes";
    EXPECT_EQ(queued->GetReferenceCount(), 1);
}

using TaskManager = TaskFixture;

// The task manager's rows that are visible, top first.
std::vector<HWND> RowsOf(HWND manager) {
    // The callback has a single data argument, so the manager's handle and the list travel
    // together as a pair.
    std::pair<HWND, std::vector<HWND>> rows{manager, {}};
    EnumChildWindows(
        manager,
        [](HWND child, LPARAM data) {
            auto* list = reinterpret_cast<std::pair<HWND, std::vector<HWND>>*>(data);
            // EnumChildWindows also visits the controls inside the rows; the parent check keeps
            // direct children alone. IsWindowVisible is false as well when a parent is hidden, so
            // a hidden manager yields no rows.
            if (GetParent(child) == list->first && IsWindowVisible(child))
                list->second.push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&rows));
    return rows.second;
}

TEST_F(TaskManager, SerialTasksShowTheirRowsAtOnceAndRunInOrder) {
    Tasks::TaskManager manager{UI::Control(m_top)};
    EXPECT_FALSE(IsWindowVisible(manager->GetHandle())) << "hidden until a task runs";
    int started = 0, finished = 0;
    manager->SetOnTaskStarted([&] { ++started; });
    manager->SetOnTaskFinished([&] { ++finished; });
    std::atomic<bool> release{false};
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<bool> completions;
    // The bodies record from the worker, hence the lock. The test reads the events without it, but
    // not until both tasks have completed.
    auto record = [&](const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    };
    manager->AddTask(
        "First", "one", false,
        [&](Tasks::ContextExecution, Concurrency::cancellation_token) {
            record("first begins");
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            record("first ends");
        },
        [&](bool cancelled) { completions.push_back(cancelled); });
    {
        // Nothing has been pumped since AddTask, so the row must have been created and laid out
        // before that call returned.
        const std::vector<HWND> rows = RowsOf(manager->GetHandle());
        ASSERT_EQ(rows.size(), 1u);
        RECT rect{};
        GetClientRect(rows[0], &rect);
        EXPECT_EQ(rect.bottom, 300) << "the first row, added while the manager was hidden, takes the height";
    }
    manager->AddTask(
        "Second", "two", false,
        [&](Tasks::ContextExecution, Concurrency::cancellation_token) { record("second begins"); },
        [&](bool cancelled) { completions.push_back(cancelled); });
    // A queued task counts as running, although its body has not begun.
    EXPECT_EQ(manager->GetRunningCount(), 2);
    EXPECT_EQ((*manager->GetRowsLayout())->GetEntryCount(), 2u) << "both rows show while the first runs";
    EXPECT_TRUE(IsWindowVisible(manager->GetHandle()));
    EXPECT_EQ(started, 2);

    // The rows share the height; their labels carry the name and the description.
    const std::vector<HWND> rows = RowsOf(manager->GetHandle());
    ASSERT_EQ(rows.size(), 2u);
    std::vector<std::u16string> texts;
    std::vector<int> tops, heights;
    for (HWND row : rows) {
        std::vector<HWND> labels;
        // Collects the controls of one row; the expected texts show the title coming first and the
        // description second.
        EnumChildWindows(
            row,
            [](HWND child, LPARAM data) {
                reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&labels));
        // The two lines below index into the list, so a wrong count has to stop the test here.
        ASSERT_EQ(labels.size(), 4u);
        texts.push_back(TextOf(labels[0]) + u"/" + TextOf(labels[1]));
        RECT rect{};
        GetWindowRect(row, &rect);
        MapWindowPoints(nullptr, manager->GetHandle(), reinterpret_cast<POINT*>(&rect), 2);
        tops.push_back(rect.top);
        heights.push_back(rect.bottom - rect.top);
    }
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"First/one", u"Second/two"}));
    // Two rows share the height of 300, so the second starts at 150.
    EXPECT_EQ(tops, (std::vector<int>{0, 150}));
    EXPECT_EQ(heights, (std::vector<int>{150, 150}));
    release = true;
    ASSERT_TRUE(PumpUntil([&] { return completions.size() == 2; }));
    // The second body begins only after the first has ended, even though both rows were visible
    // from the start.
    EXPECT_EQ(events, (std::vector<std::string>{"first begins", "first ends", "second begins"}));
    EXPECT_EQ(completions, (std::vector<bool>{false, false}));
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(manager->GetRunningCount(), 0);
    EXPECT_EQ((*manager->GetRowsLayout())->GetEntryCount(), 0u);
    EXPECT_FALSE(IsWindowVisible(manager->GetHandle())) << "hidden again at 0";
    EXPECT_EQ(LinesOf("Tasks::impl::ContextExecutionImpl::Execution").size(), 2u);
}

TEST_F(TaskManager, AParallelRowShowsWhenItsBodyStarts) {
    Tasks::TaskManager manager{UI::Control(m_top)};
    std::atomic<bool> release{false};
    // -1 means the posted callback has not run. Once it has, the value is the number of rows.
    std::atomic<int> rowsInBody{-1};
    std::optional<bool> completed;
    std::atomic<std::uint32_t> bodyThread{0};
    manager->AddTask(
        "Parallel", "", true,
        [&](Tasks::ContextExecution context, Concurrency::cancellation_token) {
            bodyThread = ZRSystem_GetCurrentThreadId();
            // The layout belongs to the window's thread, so the count is taken in a posted
            // callback. The body is still held by release, so its own row is among those counted.
            context.PostToWindow([&] { rowsInBody = static_cast<int>((*manager->GetRowsLayout())->GetEntryCount()); });
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        [&](bool cancelled) { completed = cancelled; });
    ASSERT_TRUE(PumpUntil([&] { return rowsInBody.load() >= 0; }));
    EXPECT_EQ(rowsInBody.load(), 1);
    const std::vector<HWND> rows = RowsOf(manager->GetHandle());
    ASSERT_EQ(rows.size(), 1u);
    RECT rect{};
    GetClientRect(rows[0], &rect);
    EXPECT_EQ(rect.bottom, 300) << "the one row takes the whole height";
    EXPECT_NE(bodyThread.load(), ZRSystem_GetCurrentThreadId());
    EXPECT_NE(bodyThread.load(), Platform::Threading::GetThreadWorker("Task worker")->GetThreadId());
    release = true;
    ASSERT_TRUE(PumpUntil([&] { return completed.has_value(); }));
    EXPECT_FALSE(*completed);
    EXPECT_EQ((*manager->GetRowsLayout())->GetEntryCount(), 0u);
    EXPECT_FALSE(IsWindowVisible(manager->GetHandle()));
}

TEST_F(TaskManager, AThrowingBodyIsLoggedOnceAndTheTaskFinishes) {
    Tasks::TaskManager manager{UI::Control(m_top)};
    std::vector<bool> completions;
    // The log names the function by its lambda nesting, so moving the catch within AddTask changes
    // this string and LinesOf then finds nothing.
    const std::string function =
        "Tasks::impl::TaskManagerImpl::AddTask::<lambda_1>::()::<lambda_1>::()::<lambda_2>::operator ()";
    manager->AddTask(
        "Throws", "", false, [](auto, auto) { throw std::runtime_error("x"); },
        [&](bool cancelled) { completions.push_back(cancelled); });
    // An int is no std::exception, so there is no text to log and the line reads "Unknown
    // Exception".
    manager->AddTask(
        "Throws other", "", true, [](auto, auto) { throw 7; },
        [&](bool cancelled) { completions.push_back(cancelled); });
    ASSERT_TRUE(PumpUntil([&] { return completions.size() == 2; }));
    EXPECT_EQ(completions, (std::vector<bool>{false, false}));
    std::vector<std::string> messages;
    for (const LogLine& line : LinesOf(function)) {
        EXPECT_EQ(line.Level, Platform::Logger::LevelError);
        EXPECT_EQ(line.File, "FrameworkGui/Source/TaskManager");
        messages.push_back(line.Message);
    }
    // One task is serial and the other parallel, so their lines come in no fixed order. Sorting
    // puts the capital U before the x.
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{"Unknown Exception", "x"}));
    EXPECT_EQ(manager->GetRunningCount(), 0);
    EXPECT_EQ((*manager->GetRowsLayout())->GetEntryCount(), 0u);
    EXPECT_FALSE(IsWindowVisible(manager->GetHandle()));
}

TEST_F(TaskManager, ATaskCancelledWhileQueuedStillLeavesTheManager) {
    Tasks::TaskManager manager{UI::Control(m_top)};
    std::atomic<bool> release{false}, running{false}, queuedRan{false};
    std::vector<bool> completions;
    int finished = 0;
    manager->SetOnTaskFinished([&] { ++finished; });
    manager->AddTask(
        "Blocking", "", false,
        [&](auto, auto) {
            running = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        [&](bool cancelled) { completions.push_back(cancelled); });
    manager->AddTask(
        "Queued", "", false, [&](auto, auto) { queuedRan = true; },
        [&](bool cancelled) { completions.push_back(cancelled); });
    ASSERT_TRUE(PumpUntil([&] { return running.load(); }));
    const std::vector<HWND> rows = RowsOf(manager->GetHandle());
    ASSERT_EQ(rows.size(), 2u);
    // The second row belongs to the queued task, and closing a row cancels its task. The first
    // body still holds the worker at this point.
    SendMessageW(rows[1], WM_CLOSE, 0, 0);
    release = true;
    ASSERT_TRUE(PumpUntil([&] { return completions.size() == 2; }));
    EXPECT_EQ(completions, (std::vector<bool>{false, true}));
    EXPECT_FALSE(queuedRan);
    // The finished callback also runs for the task whose body was skipped.
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(manager->GetRunningCount(), 0);
    EXPECT_EQ((*manager->GetRowsLayout())->GetEntryCount(), 0u);
    EXPECT_FALSE(IsWindowVisible(manager->GetHandle()));
}

// A caller that waits for no running task (a component's tear-down, the program's end) must
// find every completion run by then, serial or parallel, ended or cancelled while queued.
TEST_F(TaskManager, NoTaskCountsAsEndedBeforeItsCompletionHasRun) {
    Tasks::TaskManager manager{UI::Control(m_top)};
    int added = 0, completions = 0, finished = 0;
    manager->SetOnTaskFinished([&] { ++finished; });
    for (const bool parallel : {false, true}) {
        // The order of ending and completing is a matter of timing, so several rounds give a wrong
        // order more chances to show.
        for (int round = 0; round < 5; ++round) {
            manager->AddTask(
                "Short", "", parallel, [](auto, auto) {}, [&](bool) { ++completions; });
            ++added;
            // Stops pumping as soon as the count is seen at 0, so a completion still waiting in
            // the queue would be missed by the checks that follow.
            ASSERT_TRUE(PumpUntil([&] { return manager->GetRunningCount() == 0; }));
            EXPECT_EQ(completions, added) << (parallel ? "parallel" : "serial") << ", round " << round;
            EXPECT_EQ(finished, added);
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return completions == added; }));
}

TEST_F(TaskManager, TasksAddedFromAnotherThreadAreSetUpOnTheWindowsThread) {
    Tasks::TaskManager manager{UI::Control(m_top)};
    const std::uint32_t ui = ZRSystem_GetCurrentThreadId();
    std::atomic<std::uint32_t> startedOn{0};
    manager->SetOnTaskStarted([&] { startedOn = ZRSystem_GetCurrentThreadId(); });
    std::atomic<bool> added{false};
    std::optional<bool> completed;
    std::thread adder([&] {
        manager->AddTask(
            "From afar", "", false, [](auto, auto) {}, [&](bool cancelled) { completed = cancelled; });
        // Read straight after AddTask returns: a thread id other than 0 proves that the started
        // callback had already run.
        added = startedOn.load() != 0; // set up before AddTask returned
    });
    ASSERT_TRUE(PumpUntil([&] { return completed.has_value(); }));
    // Joined after pumping, because AddTask on the other thread needs this one to serve its
    // messages; joining first would leave both waiting.
    adder.join();
    EXPECT_TRUE(added.load());
    EXPECT_EQ(startedOn.load(), ui);
}

// A worker counting its ticks, with the threads they ran on.
class CountingWorker final : public Tasks::BackgroundWorker {
public:
    // Fills in the settings the base class works with. Without withBody the body stays empty,
    // which is the case of a worker with nothing to run.
    explicit CountingWorker(bool withBody) {
        m_name = "LayerLoader";
        m_period = 5;
        if (withBody)
            m_body = [this] {
                // The guard is released even when the body throws below, so a failing tick does
                // not lock out the next one. The tick is counted before the throw, so failing
                // ticks count too.
                std::lock_guard lock(Mutex);
                ++Ticks;
                Threads.insert(ZRSystem_GetCurrentThreadId());
                if (Throw)
                    throw std::runtime_error("tick fails");
            };
        m_stopHook = [this] { ++Hooks; };
    }
    // Takes the mutex itself, so it must not be called by a thread that already holds it;
    // std::mutex is not recursive.
    int TickCount() {
        std::lock_guard lock(Mutex);
        return Ticks;
    }
    // Guards Ticks and Threads; the two atomics below need no lock.
    std::mutex Mutex;
    int Ticks = 0;
    std::set<std::uint32_t> Threads;
    std::atomic<bool> Throw{false};
    std::atomic<int> Hooks{0};
};

// Like PumpUntil but serves no messages, so it suits conditions that other threads can meet
// without this one's help.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(BackgroundWorker, StartsOneThreadAndNeverRunsAfterStop) {
    auto worker = Core::MakeObject<CountingWorker>(true);
    EXPECT_TRUE(worker->IsStopped());
    worker->Stop();
    EXPECT_EQ(worker->Hooks.load(), 0) << "never started: only the flag";
    worker->Start();
    worker->Start();
    EXPECT_FALSE(worker->IsStopped());
    ASSERT_TRUE(WaitFor([&] { return worker->TickCount() >= 3; }));
    worker->Stop();
    EXPECT_TRUE(worker->IsStopped());
    // Two calls to Start and one real stop run the hook once; the Stop before the first Start left
    // it at 0.
    EXPECT_EQ(worker->Hooks.load(), 1);
    // Taken after Stop has returned and before the lock below, which TickCount would need as well.
    const int ticks = worker->TickCount();
    {
        std::lock_guard lock(worker->Mutex);
        EXPECT_EQ(worker->Threads.size(), 1u) << "Start twice starts one thread";
        EXPECT_EQ(worker->Threads.count(ZRSystem_GetCurrentThreadId()), 0u);
    }
    // No tick arrives once Stop has returned: give a few periods the chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(worker->TickCount(), ticks);

    // Started again, on a new thread; a throwing body does not end it.
    worker->Throw = true;
    worker->Start();
    ASSERT_TRUE(WaitFor([&] { return worker->TickCount() >= ticks + 3; }));
    worker->Stop();
    std::lock_guard lock(worker->Mutex);
    // The set still holds the thread of the first run, so the second run adds one more.
    EXPECT_EQ(worker->Threads.size(), 2u);
}

// Window timers the body sets arrive as timer messages of the worker's loop.
std::atomic<int> g_windowTimerTicks{0};
std::atomic<std::uint32_t> g_windowTimerThread{0};
void CountWindowTimer(HWND, UINT, UINT_PTR, DWORD) {
    ++g_windowTimerTicks;
    g_windowTimerThread = ZRSystem_GetCurrentThreadId();
}

// The body runs once per 1000 ms while its window timer fires at 10 ms, so the ticks counted must
// come from the worker's loop dispatching between two runs of the body.
class TimerSettingWorker final : public Tasks::BackgroundWorker {
public:
    TimerSettingWorker() {
        m_period = 1000;
        m_body = [this] {
            Thread = ZRSystem_GetCurrentThreadId();
            // The body runs again with each period; the flag keeps it from adding another timer
            // each time.
            if (!m_set)
                m_set = SetTimer(nullptr, 0, 10, &CountWindowTimer) != 0;
            // Posted messages of other kinds do not keep the loop busy.
            PostThreadMessageW(ZRSystem_GetCurrentThreadId(), WM_USER, 0, 0);
        };
    }
    std::atomic<std::uint32_t> Thread{0};

private:
    bool m_set = false;
};

TEST(BackgroundWorker, WindowTimersOfTheBodyRunOnItsThread) {
    // The counter is global, so ticks from an earlier run must not count.
    g_windowTimerTicks = 0;
    auto worker = Core::MakeObject<TimerSettingWorker>();
    worker->Start();
    ASSERT_TRUE(WaitFor([&] { return g_windowTimerTicks.load() >= 3; }));
    worker->Stop();
    EXPECT_EQ(g_windowTimerThread.load(), worker->Thread.load());
}

// A quit posted to a timer thread ends its loop and stays queued for the loop outside it.
TEST(TimerEvents, AQuitMessageEndsTheLoopAndIsLeftQueued) {
    // Stays true while the loop is being watched, so the quit message alone can end it.
    std::atomic<bool> running{true};
    std::atomic<bool> returned{false};
    std::atomic<int> ticks{0};
    WPARAM quitCode = 0;
    bool quitLeft = false;
    std::thread thread([&] {
        Platform::Windows::Threading::ThreadHelpers::DoTimerEvents(
            10,
            [&] {
                // Only the first tick posts the quit; its code, 3, is looked for after the loop.
                if (++ticks == 1)
                    PostQuitMessage(3);
            },
            running);
        returned = true;
        MSG msg{};
        // The filter takes nothing but WM_QUIT. If none is left the result is false and the code
        // stays 0 from the empty message.
        quitLeft = PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
        quitCode = msg.wParam;
    });
    // The result is kept rather than asserted here, because leaving with the thread unjoined would
    // end the whole program. Clearing running then stops a loop that ignored the quit.
    const bool ended = WaitFor([&] { return returned.load(); });
    running = false;
    thread.join();
    EXPECT_TRUE(ended) << "the loop ran on past the quit message";
    EXPECT_TRUE(quitLeft);
    EXPECT_EQ(quitCode, 3u);
}

// Thread messages are the thread's own: the loop serves timers only and leaves them queued,
// whether the thread posted them itself or another thread did, for the body to read.
TEST(TimerEvents, ThreadMessagesStayQueuedForTheBody) {
    // The two numbers are neighbours, so one range filter in PeekMessageW reads both.
    constexpr UINT Own = WM_APP + 1;
    constexpr UINT Other = WM_APP + 2;
    std::atomic<bool> running{true};
    std::atomic<std::uint32_t> threadId{0};
    std::atomic<bool> otherPosted{false};
    std::atomic<int> ticksAfterPost{0};
    std::vector<std::pair<UINT, WPARAM>> read;
    std::mutex readMutex;
    // Used on the timer thread alone, which creates the window on its first tick and destroys it
    // after the loop.
    HWND window = nullptr;
    std::thread thread([&] {
        Platform::Windows::Threading::ThreadHelpers::DoTimerEvents(
            10,
            [&] {
                if (window == nullptr) {
                    // A window makes the thread reachable from others.
                    window = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
                    PostThreadMessageW(ZRSystem_GetCurrentThreadId(), Own, 7, 0);
                    // Set last, so that the test thread posts only after the window and the first
                    // message exist.
                    threadId = ZRSystem_GetCurrentThreadId();
                    return;
                }
                // A few ticks pass first, each a wake of the loop with the messages queued.
                if (!otherPosted.load() || ++ticksAfterPost < 5)
                    return;
                MSG msg{};
                std::lock_guard lock(readMutex);
                // Takes both kinds in the order they were posted and leaves other messages alone.
                while (PeekMessageW(&msg, nullptr, Own, Other, PM_REMOVE))
                    read.emplace_back(msg.message, msg.wParam);
                // The body ends its own loop here; the test thread sees the same flag and stops
                // waiting.
                running = false;
            },
            running);
        DestroyWindow(window);
    });
    ASSERT_TRUE(WaitFor([&] { return threadId.load() != 0; }));
    EXPECT_TRUE(PostThreadMessageW(threadId.load(), Other, 9, 0));
    // Set after the post, so the five ticks are counted with both messages already in the queue.
    otherPosted = true;
    const bool ended = WaitFor([&] { return !running.load(); });
    running = false;
    thread.join();
    ASSERT_TRUE(ended);
    std::lock_guard lock(readMutex);
    const std::vector<std::pair<UINT, WPARAM>> expected{{Own, 7}, {Other, 9}};
    EXPECT_EQ(read, expected);
}

// Start leaves the worker in its stopped state, so Stop finds no thread to end and the hook does
// not run. The name and the period are readable all the same.
TEST(BackgroundWorker, WithoutABodyStartDoesNothing) {
    auto worker = Core::MakeObject<CountingWorker>(false);
    worker->Start();
    EXPECT_TRUE(worker->IsStopped());
    worker->Stop();
    EXPECT_EQ(worker->Hooks.load(), 0);
    EXPECT_EQ(worker->GetName(), "LayerLoader");
    EXPECT_EQ(worker->GetPeriod(), 5u);
}

} // namespace
