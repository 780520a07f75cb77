#pragma once

// A component suite's host shown on an X server of the suite's own: 1280x800 under openbox, the
// window system at 96 DPI, the suite's servers started after the X server. Under openbox the
// host is a pop-up without a caption, which the manager does not stack; a framed question box
// shows above it. Base starts its servers (StartServers) and makes the host in its SetUp, shown
// where ShowHost is set. Include it after the window system's headers (X11Client.h).

#include "ComponentHost.h"

#include <Outside/User/User.h>
#include <ZR/Renderers/Shape/LayerRenderer.h>
#include <ZrTesting/X11Client.h>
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

    // The main window's layer loader, building the geometry of the component's shape layers.
    template <class C>
    void StartLoader(const C& component) {
        m_loader = Core::MakeObject<ZR::Renderers::Shape::impl::LayerLoader>();
        m_loader->AddLayer(component->GetShapeRenderer());
        m_loader->AddLayer(component->GetSupportRenderer());
        m_loader->Start();
    }
    // A component of the host as the main window shows it: in the host's CRS, its layers
    // loaded, selected and zoomed once to its default extent.
    template <class T>
    Core::Ptr<T> ShowComponent() {
        auto component = this->host->template MakeAs<T>();
        component->SetTargetCrs(this->host->Instance->Crs);
        StartLoader(component);
        this->host->Select(component);
        EXPECT_TRUE(ComponentTests::RunUntil([&] { return this->host->DefaultZooms == 1; }));
        return component;
    }
    // The screen once the frames drawn after the last change are on it.
    template <class C>
    void ShowFrames(const C& component) {
        for (int frame = 0; frame < 3; ++frame) {
            ComponentTests::RunUntil([] { return false; }, 300);
            component->GetCanvasControl()->Draw();
        }
        ComponentTests::RunQueued(5);
    }
    // A left click at a point of a window, and a key pressed and let go, as the user makes them.
    void Click(HWND window, int x, int y) {
        POINT at{x, y};
        ClientToScreen(window, &at);
        ZrTesting::ClickAt(this->m_display, at.x, at.y);
    }
    void Key(unsigned keysym) {
        XTestFakeKeyEvent(this->m_display, XKeysymToKeycode(this->m_display, keysym), True, CurrentTime);
        XTestFakeKeyEvent(this->m_display, XKeysymToKeycode(this->m_display, keysym), False, CurrentTime);
        XFlush(this->m_display);
    }

    // The loader of the layers a test shows, stopped before the server goes.
    Core::Ptr<ZR::Renderers::Shape::impl::LayerLoader> m_loader;
    unsigned long m_native = 0;
};

} // namespace ComponentTests
