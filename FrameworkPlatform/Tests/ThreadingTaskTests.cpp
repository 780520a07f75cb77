/*
 * Checks which status changes a task accepts, how results and errors are read back, where status
 * callbacks arrive and how continuations are chained. Tasks are either made bare and driven by
 * hand with Complete, Fail or SetTaskStatus, or come from work posted to a worker. Callbacks and
 * continuations go to the thread that set them up and run there during its alertable waits, so the
 * tests use PumpUntil or WaitAlertable to see them; a plain wait leaves them pending.
 */
#include "ThreadingSupport.h"

#include <thread>

using namespace PlatformTests;
using Platform::Threading::AsyncTask;
using Platform::Threading::CreateThreadWorker;
namespace Interfaces = Platform::Interfaces;
namespace Callback = Platform::Threading::AsyncTaskStatusCallback;

namespace {

class AsyncTaskTest : public LocalLogFixture {};

// A bare task with no worker behind it: it stays unfinished until the test itself changes its
// status.
Core::Ptr<Interfaces::IAsyncTask> NewTask() {
    return Core::Ptr<Interfaces::IAsyncTask>::Adopt(new Platform::Threading::impl::AsyncTaskImpl());
}

// The text put in Message is what tests read back through GetErrorMessage or the failed handler.
Platform::Logger::AppResult Failure(const std::string& message) {
    Platform::Logger::AppResult failed(false);
    failed.Message = message;
    return failed;
}

// Counts notifications and the threads they arrive on.
struct Recorder {
    // Each handler raises its counter last, so a count of 1 means that the details of that call
    // are already stored. Thread, Error and Result are plain fields, to be read on the thread
    // where the handlers run.
    std::atomic<int> Completed{0};
    std::atomic<int> Failed{0};
    std::atomic<int> Cancelled{0};
    std::uint32_t Thread = 0;
    std::string Error;
    Data::Variant Result;

    // The handlers capture this, so the recorder has to stay in place and outlive any delivery
    // that can still come.
    Core::Ptr<Platform::Threading::impl::AsyncTaskStatusCallbackImpl> Make() {
        auto callback = Callback::Create();
        Callback::SetOnCompleted(callback, [this](AsyncTask, Data::Variant result) {
            Result = result;
            Thread = ZRSystem_GetCurrentThreadId();
            ++Completed;
        });
        Callback::SetOnFailed(callback, [this](AsyncTask, Core::ErrorCode error) {
            Error = std::string(error.GetMessage());
            Thread = ZRSystem_GetCurrentThreadId();
            ++Failed;
        });
        Callback::SetOnCancelled(callback, [this](AsyncTask) {
            Thread = ZRSystem_GetCurrentThreadId();
            ++Cancelled;
        });
        return callback;
    }
    // Sums all three kinds, so a test also notices a notification of the wrong kind.
    int Total() const { return Completed + Failed + Cancelled; }
};

} // namespace

TEST_F(AsyncTaskTest, FinishedTasksStayFinished) {
    auto task = NewTask();
    Platform::Threading::Complete(task, Data::Variant(5));
    task->Cancel();
    EXPECT_EQ(task->GetStatus(), Interfaces::Completed);
    EXPECT_TRUE(task->IsCompleted());
    EXPECT_EQ(AsyncTask(task).GetResult().ToInt32(), 5);
    // The status setter itself refuses to leave a finished state, not just Cancel.
    task->SetTaskStatus(Interfaces::Failed);
    EXPECT_EQ(task->GetStatus(), Interfaces::Completed);
}

TEST_F(AsyncTaskTest, InQueueIsOnlyAcceptedFromCreated) {
    auto task = NewTask();
    task->SetTaskStatus(Interfaces::Running);
    task->SetTaskStatus(Interfaces::InQueue);
    EXPECT_EQ(task->GetStatus(), Interfaces::Running);
    // The refusal throws nothing. It is logged with the current status as a number, here 2 for
    // Running, and the status stays as it was.
    EXPECT_TRUE(ContainsLine(Lines(), "ERROR: Task status is in 2 and cannot be set to InQueue!"));
}

TEST_F(AsyncTaskTest, CancelBeforeRunningSkipsTheWork) {
    auto worker = CreateThreadWorker("Cancel", true, Helpers::Infinite);
    Platform::Threading::AlertableEvent gate;
    // Keeps the worker busy so that the second function is still queued when it is cancelled; a
    // free worker might have run it already.
    AsyncTask blocker = worker->Post([&] { Helpers::WaitForSingleObject(gate, Helpers::Infinite, false, false); });
    bool ran = false;
    AsyncTask cancelled = worker->Post([&] { ran = true; });
    Recorder recorder;
    cancelled->SetStatusCallback(recorder.Make().GetRaw());
    cancelled.Cancel();
    // True at once, while the worker is still held. The final Cancelled status may come only when
    // the worker reaches the task, hence the SpinUntil after the gate opens.
    EXPECT_TRUE(cancelled.IsCancelled());
    gate.Set();
    ASSERT_TRUE(blocker.Wait(-1));
    EXPECT_TRUE(SpinUntil([&] { return cancelled.GetStatus() == Interfaces::Cancelled; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(PumpUntil([&] { return recorder.Total() == 1; }));
    EXPECT_EQ(recorder.Cancelled.load(), 1);
    // The worker skipped the task, yet the handler ran on this thread, inside PumpUntil.
    EXPECT_EQ(recorder.Thread, ZRSystem_GetCurrentThreadId());
}

TEST_F(AsyncTaskTest, CallbacksRunOnTheCreatingThreadOnce) {
    auto worker = CreateThreadWorker("Callbacks", true, Helpers::Infinite);
    Recorder recorder;
    AsyncTask task = worker->Post([] { return Data::Variant(3); });
    // The work may or may not be finished by now; in both cases exactly one notification has to
    // come.
    task->SetStatusCallback(recorder.Make().GetRaw());
    ASSERT_TRUE(task.Wait(-1));
    EXPECT_TRUE(PumpUntil([&] { return recorder.Total() >= 1; }));
    // More waits deliver nothing more.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(recorder.Completed.load(), 1);
    EXPECT_EQ(recorder.Total(), 1);
    EXPECT_EQ(recorder.Result.ToInt32(), 3);
    EXPECT_EQ(recorder.Thread, ZRSystem_GetCurrentThreadId());
}

// The runner stores the success, completes, tells and lets go of the callback in one step.
TEST_F(AsyncTaskTest, RunnerReplacesAnEarlierErrorAndTellsItsCallbackOnce) {
    auto worker = CreateThreadWorker("Runner", true, Helpers::Infinite);
    Platform::Threading::AlertableEvent gate;
    AsyncTask task = worker->Post([&] {
        Helpers::WaitForSingleObject(gate, Helpers::Infinite, false, false);
        return Data::Variant(7);
    });
    Recorder recorder;
    task->SetStatusCallback(recorder.Make().GetRaw());
    // Set while the work is held at the gate, so the later success has to clear an error that is
    // already stored: the text ends up empty and the result is 7.
    task->SetError(Failure("stale"));
    EXPECT_STREQ(task->GetErrorMessage(), "stale");
    gate.Set();
    ASSERT_TRUE(task.Wait(-1));
    EXPECT_EQ(task.GetStatus(), Interfaces::Completed);
    EXPECT_EQ(task.GetErrorMessage(), "");
    EXPECT_EQ(task.GetResult().ToInt32(), 7);
    EXPECT_TRUE(PumpUntil([&] { return recorder.Total() >= 1; }));
    // A second notification would need an alertable wait to show itself, so 50 ms more are pumped
    // before counting.
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(recorder.Completed.load(), 1);
    EXPECT_EQ(recorder.Total(), 1);
    // Detached: a status set later tells nobody.
    task->SetTaskStatus(Interfaces::CancelRequested);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(recorder.Total(), 1);
}

TEST_F(AsyncTaskTest, CallbackOnAFailedTaskIsToldAtOnce) {
    auto task = NewTask();
    Platform::Threading::Fail(task, Failure("went wrong"));
    Recorder recorder;
    // The task failed before anyone listened and no further status change will follow, so setting
    // the callback has to trigger the notification itself.
    task->SetStatusCallback(recorder.Make().GetRaw());
    EXPECT_TRUE(PumpUntil([&] { return recorder.Total() == 1; }));
    EXPECT_EQ(recorder.Failed.load(), 1);
    EXPECT_EQ(recorder.Error, "went wrong");
    EXPECT_STREQ(task->GetErrorMessage(), "went wrong");
}

TEST_F(AsyncTaskTest, HandlerOfAnEndedThreadNeverRuns) {
    Recorder recorder;
    auto task = NewTask();
    // After join the thread that made and set the callback is gone, so it will never wait
    // alertably again.
    std::thread([&] { task->SetStatusCallback(recorder.Make().GetRaw()); }).join();
    // The notification cannot be queued to the ended thread. That is only logged, and the task
    // completes all the same.
    Platform::Threading::Complete(task, Data::Variant(1));
    EXPECT_EQ(task->GetStatus(), Interfaces::Completed);
    EXPECT_EQ(recorder.Total(), 0);
    EXPECT_TRUE(ContainsLine(Lines(), "QueueUserAPC Error"));
}

TEST_F(AsyncTaskTest, WrapperMisuseThrowsItsTexts) {
    auto task = NewTask();
    EXPECT_THROW(task->GetResult(nullptr), std::runtime_error);
    try {
        task->GetResult(nullptr);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot be nullptr!");
    }

    // Leaves the task without a result. Wrapping it is still allowed; the exception comes from
    // GetValue.
    task->Cancel();
    Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray> typed{AsyncTask(task)};
    try {
        typed.GetValue();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Result is nullptr! Did you set the result? Cancelled tasks do not have any result!");
    }

    AsyncTask holder(NewTask());
    Core::Ptr<Interfaces::IAsyncTask> occupied = NewTask();
    Interfaces::IAsyncTask* before = occupied.GetRaw();
    Interfaces::IAsyncTask* raw = before;
    // The target already holds a pointer, so MoveTo refuses. It must change neither side: raw
    // keeps its value and holder keeps its task, so nothing is lost or overwritten.
    EXPECT_THROW(holder.MoveTo(&raw), std::runtime_error);
    EXPECT_EQ(raw, before);
    EXPECT_FALSE(holder.IsEmpty());

    AsyncTask empty;
    try {
        // Using an empty wrapper throws with the name of the interface instead of going through a
        // null pointer.
        empty.GetStatus();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Interface is not accessible: struct Platform::Interfaces::IAsyncTask");
    }
}

TEST_F(AsyncTaskTest, TypedResultsReadValuesAndErrors) {
    // A task from FromResult is finished from the start, so its value can be read without a wait.
    Platform::Threading::AsyncTaskWithResultValue<int> number{AsyncTask::FromResult(Data::Variant(41))};
    EXPECT_EQ(number.GetValue(), 41);
    // An error code can itself be the result of a task. GetValue then throws the code's message
    // and does not try to convert it to int.
    Platform::Threading::AsyncTaskWithResultValue<int> error{
        AsyncTask::FromResult(Data::Variant::FromErrorCode(Core::MakeError(0, "query failed")))};
    try {
        error.GetValue();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "query failed");
    }
}

TEST_F(AsyncTaskTest, ThenRunsTheContinuationWithThePreviousResult) {
    auto worker = CreateThreadWorker("Chain", true, Helpers::Infinite);
    AsyncTask first = worker->Post([] { return Data::Variant(20); });
    // A plain variable is enough, because the continuation runs on this thread during
    // WaitAlertable and not on the worker.
    std::uint32_t ranOn = 0;
    AsyncTask chain = first.Then([&](Data::Variant previous) {
        ranOn = ZRSystem_GetCurrentThreadId();
        return Data::Variant(previous.ToInt32() + 1);
    });
    ASSERT_TRUE(chain.WaitAlertable(false));
    EXPECT_EQ(chain.GetStatus(), Interfaces::Completed);
    // The 20 returned on the worker arrives as previous, and the continuation adds 1.
    EXPECT_EQ(chain.GetResult().ToInt32(), 21);
    EXPECT_EQ(ranOn, ZRSystem_GetCurrentThreadId());
}

TEST_F(AsyncTaskTest, ContinuationReturningATaskEndsWithThatTasksResult) {
    auto worker = CreateThreadWorker("Chain task", true, Helpers::Infinite);
    AsyncTask first = worker->Post([] {});
    AsyncTask chain = first.Then([&](Data::Variant) {
        AsyncTask second = worker->Post([] { return Data::Variant::FromString("second"); });
        // Hands the task back as an interface inside the variant. The chain recognises it, stays
        // unfinished until that task ends and takes over its result, so the caller sees the text
        // and not a task.
        return Data::Variant(second.GetInterface());
    });
    ASSERT_TRUE(chain.WaitAlertable(false));
    EXPECT_EQ(chain.GetResult().GetString(), "second");

    AsyncTask next = AsyncTask::FromResult(Data::Variant(9));
    // Then also accepts a task in place of a function; joined ends with that task's 9, whatever
    // the first step returned.
    AsyncTask joined = worker->Post([] {}).Then(next);
    ASSERT_TRUE(joined.WaitAlertable(false));
    EXPECT_EQ(joined.GetResult().ToInt32(), 9);
}

TEST_F(AsyncTaskTest, ThrowingContinuationCompletesWithAnErrorResult) {
    AsyncTask chain = AsyncTask::FromResult(Data::Variant(1)).Then([](Data::Variant) -> Data::Variant {
        throw std::runtime_error("continuation failed");
    });
    ASSERT_TRUE(chain.WaitAlertable(false));
    // Unlike posted work that throws, a throwing continuation leaves the chain Completed with the
    // error as its result. Checking the status alone would miss the failure.
    EXPECT_EQ(chain.GetStatus(), Interfaces::Completed);
    Platform::Threading::AsyncTaskWithResultBase<Core::IErrorCode> typed{chain};
    try {
        // Throws even though the wrapper is typed for the error interface, so the error object is
        // not returned as a value.
        typed.GetValue();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "continuation failed");
    }
}

namespace {

// Passes the previous result on unchanged, so the chain's result shows what the chain handed to
// its function. It ignores its first argument and reports no error.
void Identity(const Data::Structures::_VARIANT*, const Data::Structures::_VARIANT* previous,
              Data::Structures::_VARIANT* result, Core::IErrorCode**) {
    Data::Variant(previous).CopyTo(result);
}

// Calls the export directly, because its fallback argument decides how a chain ends after a failed
// or cancelled task. Null means that there is no fallback.
AsyncTask Chain(const Core::Ptr<Interfaces::IAsyncTask>& first, const Data::Variant* fallback) {
    Core::Ptr<Interfaces::IAsyncTask> chain;
    Core::ErrorCode error;
    EXPECT_TRUE(Platform_CreateTaskChain(first.GetRaw(), &Identity, nullptr, fallback, chain.GetAddressOf(),
                                         error.GetAddressOf()));
    return AsyncTask(chain);
}

} // namespace

TEST_F(AsyncTaskTest, ChainsOfFailedAndCancelledTasks) {
    struct Case {
        const char* Name;
        bool Cancel;
        bool WithFallback;
        std::int32_t Status;
        std::string Text;
    };
    // Without a fallback the chain fails, with the first task's own text or a fixed one after a
    // cancel. With one it completes with 99, and Text is not compared.
    const Case cases[] = {
        {"failed without fallback", false, false, Interfaces::Failed, "x"},
        {"failed with fallback", false, true, Interfaces::Completed, ""},
        {"cancelled without fallback", true, false, Interfaces::Failed, "Task was cancelled!"},
        {"cancelled with fallback", true, true, Interfaces::Completed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto first = NewTask();
        Data::Variant fallback(99);
        // The chain is made while first is unfinished, so it has to react to the change of status
        // that follows.
        AsyncTask chain = Chain(first, c.WithFallback ? &fallback : nullptr);
        if (c.Cancel) {
            first->Cancel();
            // Cancel is only a request. No worker stands behind this task to act on it, so the
            // test sets the final status itself.
            first->SetTaskStatus(Interfaces::Cancelled);
        } else {
            Platform::Threading::Fail(first, Failure("x"));
        }
        ASSERT_TRUE(chain.WaitAlertable(false));
        EXPECT_EQ(chain.GetStatus(), c.Status);
        if (c.WithFallback)
            EXPECT_EQ(chain.GetResult().ToInt32(), 99);
        else
            EXPECT_EQ(chain.GetErrorMessage(), c.Text);
    }
}

TEST_F(AsyncTaskTest, ChainOnACompletedTaskRunsAtTheNextAlertableWait) {
    auto first = NewTask();
    Platform::Threading::Complete(first, Data::Variant(4));
    AsyncTask chain = Chain(first, nullptr);
    // The chain is unfinished although first was complete before the chain existed: its function
    // waits for this thread, and 20 ms of plain waiting do not run it.
    EXPECT_FALSE(chain.Wait(20)); // a plain wait runs nothing
    ASSERT_TRUE(chain.WaitAlertable(false));
    EXPECT_EQ(chain.GetResult().ToInt32(), 4);
}

TEST_F(AsyncTaskTest, UpdatingAContextWithoutATaskLogs) {
    auto context = Core::MakeObject<Platform::Threading::impl::TaskContextImpl>();
    context->GetEvent().Set();
    // With no task set, the call logs and returns, and the same context can still be used below.
    context->UpdateTask();
    EXPECT_TRUE(ContainsLine(Lines(), "ERROR: Task is not set so nothing can be updated!"));

    auto task = NewTask();
    context->SetTask(task);
    context->SetResult(Data::Variant(12));
    context->UpdateTask();
    EXPECT_EQ(AsyncTask(task).GetResult().ToInt32(), 12);
}
