#pragma once

// A suite that shows the application's main frame on its own X server (XServerTest.h): the
// frame of resource 100 made, placed at the top left of the screen, shown and waited for until
// the server shows it; TearDown destroys it and drops the quit its end posts, so the next
// test's loop runs. Include it after the frame's headers (X11Client.h: X11's macros).

#include <Outside/Mfc/AfxControlBars.h>

#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

namespace ZrTesting {

template <class Frame>
class FrameOnXServer : public XServerTest<> {
protected:
    // The application's settings under "Halvern" (below $XDG_CONFIG_HOME, set before), its
    // main frame made and shown at width x height. Called as
    // ASSERT_NO_FATAL_FAILURE(ShowFrame(theApp, width, height)).
    void ShowFrame(CWinAppEx& app, int width, int height) {
        app.SetRegistryKey(u"Halvern");
        m_app = &app;
        m_frame = new Frame;
        app.m_pMainWnd = m_frame;
        ASSERT_TRUE(m_frame->LoadFrame(100, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE));
        m_hwnd = m_frame->m_hWnd;
        m_frame->MoveWindow(0, 0, width, height);
        m_frame->ShowWindow(SW_SHOW);
        m_frame->UpdateWindow();
        m_native = ZRUser_GetNativeWindow(m_hwnd);
        ASSERT_TRUE(PumpUntil([&] { return Viewable(m_native); })) << "the server did not show the frame";
    }
    void TearDown() override {
        if (m_app != nullptr)
            m_app->m_pMainWnd = nullptr; // its end does not end the loop of the next test
        if (::IsWindow(m_hwnd))
            ::DestroyWindow(m_hwnd);
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        XServerTest::TearDown();
    }

    bool Viewable(::Window native) const { return ZrTesting::Viewable(m_display, native); }

    CWinAppEx* m_app = nullptr;
    Frame* m_frame = nullptr;
    HWND m_hwnd = nullptr;
    ::Window m_native = 0;
};

} // namespace ZrTesting
