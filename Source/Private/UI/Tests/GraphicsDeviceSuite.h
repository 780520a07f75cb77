#pragma once

// A suite on an X server of its own with one graphics device, at 96 DPI; every test makes its
// own windows. Include it after the window system's headers (X11Client.h: X11's macros).

#include <Graphics/GraphicsWrappers.h>
#include <Outside/User/User.h>
#include <UI/ControlBase.h>

#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <string>

namespace UITesting {

class GraphicsDeviceSuite : public ZrTesting::XServerTest<> {
protected:
    // The tests' windows have this title; the test thread's windows are per-monitor DPI aware
    // unless the suite asks otherwise.
    explicit GraphicsDeviceSuite(const char16_t* title = u"window", bool dpiAware = true)
        : m_title(title), m_dpiAware(dpiAware) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        if (m_dpiAware)
            SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        ZRUser_SetSystemDpi(96);
        Core::Ptr<Graphics::IGraphicsDevice> device;
        ASSERT_TRUE(
            m_infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, device.GetAddressOf()));
        m_device = Graphics::GraphicsDevice(device);
        m_context = m_device.GetImmediateDeviceContext();
    }
    void TearDown() override {
        m_parent.Reset();
        XServerTest::TearDown();
        ZRUser_SetSystemDpi(0);
    }

    // A shown top-level window of width x height pixels.
    void MakeParent(int width, int height) {
        m_parent = Core::MakeObject<UI::impl::BasicControlImpl>();
        m_parent->CreateEx(0, m_title, WS_POPUP | WS_CLIPCHILDREN, 0, 0, width, height, nullptr);
        m_parent->Show(SW_SHOW);
        m_native = ZRUser_GetNativeWindow(m_parent->GetHandle());
        ASSERT_NE(m_native, 0u);
    }
    // A pixel (0xRRGGBB) of the window as the server shows it, and a wait until it is one colour.
    unsigned long Pixel(int x, int y) { return ZrTesting::PixelAt(m_display, m_native, x, y); }
    ::testing::AssertionResult Shows(int x, int y, unsigned long color) {
        if (ZrTesting::PumpUntil([&] { return Pixel(x, y) == color; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the pixel at " << x << ", " << y << " is " << std::hex << Pixel(x, y);
    }
    // A stored picture of the suite's.
    static std::string Picture(const char* name) { return std::string(ZR_TEST_PICTURES) + "/" + name; }

    Graphics::GraphicsInfrastructure m_infrastructure;
    Graphics::GraphicsDevice m_device;
    Graphics::DeviceContext m_context;
    Core::Ptr<UI::impl::BasicControlImpl> m_parent;
    unsigned long m_native = 0;

private:
    const char16_t* m_title;
    bool m_dpiAware;
};

} // namespace UITesting
