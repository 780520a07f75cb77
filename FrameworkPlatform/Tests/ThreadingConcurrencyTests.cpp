/*
 * Covers cancellation tokens, tasks and the registry of named thread workers. Cancelling a source
 * reaches the tokens taken from it, copies included. A task runs its body on another thread and
 * keeps what it throws until get is called. The registry hands out the same running worker for the
 * same name, so work posted through separate references shares one thread.
 */
#include "ThreadingSupport.h"

#include <Platform/Threading/Concurrency.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace PlatformTests;

TEST(Concurrency, TokensSeeTheirSourcesCancellationAndNoneNeverCancels) {
    Concurrency::cancellation_token_source source;
    const Concurrency::cancellation_token token = source.get_token();
    const Concurrency::cancellation_token copy = token;
    EXPECT_TRUE(token.is_cancelable());
    EXPECT_FALSE(token.is_canceled());
    // The join ensures that the cancellation has happened before the checks, so they need no
    // polling.
    std::thread([&] { source.cancel(); }).join();
    EXPECT_TRUE(token.is_canceled());
    EXPECT_TRUE(copy.is_canceled());
    EXPECT_TRUE(source.get_token().is_canceled()) << "a source stays cancelled";
    EXPECT_FALSE(Concurrency::cancellation_token::none().is_canceled());
    EXPECT_FALSE(Concurrency::cancellation_token::none().is_cancelable());
}

TEST(Concurrency, TasksRunAtOnceAlsoWhileOthersBlock) {
    // Bodies that wait for each other: the scheduler must not queue one behind another.
    constexpr int count = 6;
    // Each body blocks until all six have arrived. With fewer than six running at once, the test
    // would hang.
    std::latch all(count);
    std::vector<Concurrency::task> tasks;
    for (int i = 0; i < count; ++i)
        tasks.push_back(Concurrency::create_task([&] { all.arrive_and_wait(); }));
    for (const auto& task : tasks)
        EXPECT_EQ(task.wait(), Concurrency::completed);
    for (const auto& task : tasks)
        EXPECT_TRUE(task.is_done());
}

TEST(Concurrency, WhatABodyThrowsComesBackFromGet) {
    Concurrency::task failing = Concurrency::create_task([] { throw std::runtime_error("x"); });
    // wait reports only that the body has ended, even by an exception; get is what throws it.
    EXPECT_EQ(failing.wait(), Concurrency::completed);
    EXPECT_THROW(
        {
            try {
                failing.get();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "x");
                // Throws on after checking the text, so that the outer EXPECT_THROW still sees the
                // exception.
                throw;
            }
        },
        std::runtime_error);
    EXPECT_THROW(Concurrency::create_task(nullptr), std::bad_function_call);
    // A task without a body is never done, and waiting for it throws instead of blocking forever.
    EXPECT_FALSE(Concurrency::task().is_done());
    EXPECT_THROW(Concurrency::task().wait(), std::invalid_argument);
    // Threads are reused once idle.
    std::atomic<int> ran{0};
    // Waiting inside the loop leaves the thread idle before the next task is created.
    for (int i = 0; i < 50; ++i)
        Concurrency::create_task([&] { ++ran; }).wait();
    EXPECT_EQ(ran.load(), 50);
}

TEST(ThreadWorkerRegistry, OneNameIsOneStartedThread) {
    auto first = Platform::Threading::GetThreadWorker("Registry worker");
    auto second = Platform::Threading::GetThreadWorker("Registry worker");
    auto other = Platform::Threading::GetThreadWorker("Other registry worker");
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_NE(first.Get(), other.Get());
    // Polls because the new thread may need a moment before it reports that it is running.
    EXPECT_TRUE(SpinUntil([&] { return first->IsRunning(); }));
    // Work posted through either reference runs on the one thread, in order.
    std::vector<std::uint32_t> threads;
    first->Post([&] { threads.push_back(ZRSystem_GetCurrentThreadId()); });
    // Waiting for the second item covers the first too, since they run in order. That is why the
    // vector needs no lock.
    ASSERT_TRUE(second->Post([&] { threads.push_back(ZRSystem_GetCurrentThreadId()); }).Wait(-1));
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_EQ(threads[0], first->GetThreadId());
}
