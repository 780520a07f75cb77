#include <Core/ErrorCode.h>
#include <Outside/System/ThreadContext.h>
#include <Outside/User/User.h>
#include <Platform/ApplicationInstance.h>
#include <Platform/Logger.h>

#include <gtest/gtest.h>

#include <ZrTesting/LogCapture.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::Windows::Application::impl::ApplicationInstanceImpl;

Core::Ptr<ApplicationInstanceImpl> MakeInstance() { return Core::MakeObject<ApplicationInstanceImpl>(nullptr); }

std::int32_t RunChecked(ApplicationInstanceImpl& instance) {
    return Core::CallChecked([&](Core::IErrorCode** error) { return instance.Run(1, "", error); });
}

TEST(ApplicationInstance, ExitEndsRunAfterTheQueuedMessages) {
    Platform::Logger::InstallLogFrontEnd();
    const auto instance = MakeInstance();
    std::vector<std::string> order;
    instance->GetWorker()->Post([&] {
        order.push_back("work");
        const ZRSystem_Message message{0, WM_USER + 1, 5, 0, 0};
        ZRSystem_Thread* self = ZRSystem_GetCurrentThread();
        ZRSystem_PostMessage(self, &message);
        ZRSystem_PostMessage(self, &message);
        ZRSystem_ThreadRelease(self);
        instance->Exit(7);
        order.push_back("after exit");
    });
    EXPECT_EQ(RunChecked(*instance), 7);
    EXPECT_EQ(order, (std::vector<std::string>{"work", "after exit"}));
    ZRSystem_Message left{};
    EXPECT_EQ(ZRSystem_PeekPostedMessage(&left, nullptr, nullptr, 0), 0);
    EXPECT_EQ(ZRSystem_GetQuit(nullptr, 0), 0);
    // The loop runs again with a fresh exit code.
    instance->GetWorker()->Post([&] { instance->Exit(0); });
    EXPECT_EQ(RunChecked(*instance), 0);
}

TEST(ApplicationInstance, WorkFromAnotherThreadRunsOnTheUiThread) {
    const auto instance = MakeInstance();
    const std::uint32_t ui = ZRSystem_GetCurrentThreadId();
    std::atomic<std::uint32_t> ranOn{0};
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        instance->GetWorker()->Post([&] {
            ranOn = ZRSystem_GetCurrentThreadId();
            ZRSystem_Message message{};
            EXPECT_EQ(ZRSystem_PeekPostedMessage(&message, nullptr, nullptr, 0), 0);
            instance->Exit(3);
        });
    });
    EXPECT_EQ(RunChecked(*instance), 3);
    other.join();
    EXPECT_EQ(ranOn.load(), ui);
}

TEST(ApplicationInstance, ThrowingWorkIsLoggedAndTheLoopGoesOn) {
    Platform::Logger::InstallLogFrontEnd();
    ZrTesting::LogCapture capture;
    const auto instance = MakeInstance();
    int idle = 0;
    instance->AddIdleCallback([&] {
        if (++idle == 1)
            throw std::runtime_error("bad link");
        instance->Exit(2);
    });
    instance->GetWorker()->Post([&] { instance->GetWorker()->SetTimeout(5); });
    EXPECT_EQ(RunChecked(*instance), 2);
    EXPECT_GE(idle, 2);
    const std::string expected = "Exception: bad link [Tid: " + std::to_string(ZRSystem_GetCurrentThreadId()) + "]";
    EXPECT_EQ(capture.Messages(Platform::Logger::LevelError, "Exception:").size() +
                  capture.Messages(Platform::Logger::LevelFatal, "Exception:").size(),
              1u);
    EXPECT_NE(capture.All().find(expected), std::string::npos) << capture.All();
}

TEST(ApplicationInstance, SecondRunAndForeignThreadAreRefused) {
    Platform::Logger::InstallLogFrontEnd();
    const auto instance = MakeInstance();
    std::string inner;
    std::string foreign;
    instance->GetWorker()->Post([&] {
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_EQ(instance->Run(1, "", error.GetAddressOf()), -1);
        if (error)
            inner = error->GetMessage();
        std::thread([&] {
            try {
                instance->GetWorker()->Start();
            } catch (const std::exception& e) {
                foreign = e.what();
            }
        }).join();
        instance->Exit(0);
    });
    EXPECT_EQ(RunChecked(*instance), 0);
    EXPECT_EQ(inner, "ThreadWorker [Application Worker] is already running!");
    EXPECT_EQ(foreign, "ThreadWorker [Application Worker] cannot start from different thread!");
    EXPECT_NE(instance->GetProgramPath().find("ZR.Platform.ApplicationTests"), std::string::npos);
}

} // namespace
