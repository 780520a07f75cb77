#pragma once

// A test suite on its own X server: Xvfb with openbox (or bare), started once for the suite
// (the window system connects to a display once per process), and an X11 connection of the
// test's own for clicks and pixels (X11Client.h). Xlib's header stays out, and its macros
// with it: the connection is declared as Xlib declares it.

#include <ZrTesting/Xvfb.h>

#include <gtest/gtest.h>

#include <cstdlib>

struct _XDisplay;
extern "C" _XDisplay* XOpenDisplay(const char* name);
extern "C" int XCloseDisplay(_XDisplay* display);

namespace ZrTesting {

// How a suite's server is set up.
struct XServerOptions {
    const char* screen = "640x480x24";
    WindowManager manager = WindowManager::Openbox;
    // The suite's fontconfig file (the pictures are of its fonts); none keeps the machine's.
    const char* fonts = nullptr;
    // Mesa's software renderer for OpenGL drawing.
    bool softwareGl = false;
};

// The fixture: a suite with other options starts the server from its own SetUpTestSuite;
// one over another fixture names it as Base. A suite's own SetUp calls this one first
// (ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp())), its TearDown calls this one last.
template <class Base = ::testing::Test>
class XServerTest : public Base {
protected:
    static void SetUpTestSuite() {
        StartXServer({});
        Base::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        Base::TearDownTestSuite();
        StopXServer();
    }

    static void StartXServer(const XServerOptions& options) {
        if (options.softwareGl)
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        if (options.fonts != nullptr)
            setenv("FONTCONFIG_FILE", options.fonts, 1);
        // The programs these tests start draw on X11 too.
        setenv("ZR_WINDOW_BACKEND", "x11", 1);
        delete s_xServer;
        s_xServer = new XvfbServer(options.screen, options.manager);
    }
    static void StopXServer() {
        delete s_xServer;
        s_xServer = nullptr;
    }
    static XvfbServer& XServer() { return *s_xServer; }

    // After the base fixture's set-up (nothing more where it skips): the server runs and the
    // test has its connection.
    void SetUp() override {
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        ASSERT_NE(s_xServer, nullptr);
        ASSERT_TRUE(s_xServer->Ready());
        m_display = XOpenDisplay(s_xServer->Display().c_str());
        ASSERT_NE(m_display, nullptr) << "no connection to " << s_xServer->Display();
    }
    void TearDown() override {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
        m_display = nullptr;
        Base::TearDown();
    }

    _XDisplay* m_display = nullptr;

private:
    static inline XvfbServer* s_xServer = nullptr;
};

} // namespace ZrTesting
