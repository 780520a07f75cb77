#pragma once

// A database suite's host shown on an X server of the suite's own: 1280x800 under openbox, the
// window system at 96 DPI, the suite's servers started after the X server. Under openbox the
// host is a pop-up without a caption, which the manager does not stack; a framed question box
// shows above it. Base starts its servers (StartServers) and makes the host in its SetUp, shown
// where ShowHost is set.

#include <Outside/User/User.h>
#include <ZR/Renderers/Shape/LayerRenderer.h>
#include <ZrTesting/XServerTest.h>

namespace ComponentTests {

template <class Base>
class HostOnXServer : public ZrTesting::XServerTest<Base> {
protected:
    using Fixture = ZrTesting::XServerTest<Base>;

    static void SetUpTestSuite() {
        Fixture::StartXServer({.screen = "1280x800x24", .fonts = ZR_TEST_FONTS_CONF});
        Base::StartServers();
    }
    HostOnXServer() { this->ShowHost = true; }
    void SetUp() override {
        ZRUser_SetSystemDpi(96);
        Fixture::SetUp();
        if (!this->IsSkipped() && !this->HasFatalFailure())
            m_native = ZRUser_GetNativeWindow(this->host->Window());
    }
    void TearDown() override {
        if (m_loader)
            m_loader->Stop();
        m_loader.Reset();
        Fixture::TearDown();
        ZRUser_SetSystemDpi(0);
    }

    // The loader of the layers a test shows, stopped before the server goes.
    Core::Ptr<ZR::Renderers::Shape::impl::LayerLoader> m_loader;
    unsigned long m_native = 0;
};

} // namespace ComponentTests
