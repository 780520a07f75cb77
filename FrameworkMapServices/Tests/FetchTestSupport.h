#pragma once

// What the fetch tests share: pumping this thread's posted work, recording what a callback
// saw, and one WMS/WCS test server per suite.

#include <Data/Array.h>
#include <Pixmill/Interfaces.h>
#include <Platform/Threading/ThreadHelpers.h>

#include <ZrTesting/WmsTestServer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace MapServicesTests {

// Runs this thread's posted work until the condition holds (bounded).
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    Platform::Threading::AlertableEvent never;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, 5, true, false);
    }
    return true;
}

// What one callback saw: how often, on which thread, whether it had a value (an array or
// an image), the image's size and the array's bytes.
struct Seen {
    int Calls = 0;
    bool OnOwnThread = true;
    bool HasValue = false;
    int Width = 0;
    int Height = 0;
    std::string Bytes;
};

inline std::function<void(const Data::Array&)> DataRecorder(const std::shared_ptr<Seen>& seen) {
    const std::thread::id owner = std::this_thread::get_id();
    return [seen, owner](const Data::Array& data) {
        ++seen->Calls;
        seen->OnOwnThread = seen->OnOwnThread && std::this_thread::get_id() == owner;
        seen->HasValue = static_cast<bool>(data.GetInterface());
        if (seen->HasValue && data.GetSize() > 0)
            seen->Bytes.assign(static_cast<const char*>(data.GetData()), static_cast<std::size_t>(data.GetSize()));
    };
}

inline std::function<void(Pixmill::IImage*)> ImageRecorder(const std::shared_ptr<Seen>& seen) {
    const std::thread::id owner = std::this_thread::get_id();
    return [seen, owner](Pixmill::IImage* image) {
        ++seen->Calls;
        seen->OnOwnThread = seen->OnOwnThread && std::this_thread::get_id() == owner;
        seen->HasValue = image != nullptr;
        seen->Width = image != nullptr ? image->GetWidth() : 0;
        seen->Height = image != nullptr ? image->GetHeight() : 0;
    };
}

// Tests of one suite share a WMS/WCS test server; s_server stays null where the tools are missing.
class WmsServerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (WmsTestServer::Available())
            s_server = new WmsTestServer();
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    static bool ServerRunning() { return s_server != nullptr && s_server->IsRunning(); }

    static inline WmsTestServer* s_server = nullptr;
};

} // namespace MapServicesTests
