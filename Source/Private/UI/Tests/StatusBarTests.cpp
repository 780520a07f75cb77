#include "StatusBarD2DImpl.h"

#include <ZR/UI/Components/ColorFromHex.h>
#include <ZR/UI/Components/StatusBarD2D.h>

#include <ZrTesting/Exceptions.h>

#include <Core/TypeName.h>
#include <Graphics/GraphicsWrappers.h>
#include <Outside/User/User.h>

#include <gtest/gtest.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include "GraphicsDeviceSuite.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using ZR::UI::Components::StatusBarD2D;
using ZrTesting::PixelAt;
using ZrTesting::PumpUntil;

constexpr unsigned long Rgb(int r, int g, int b) { return (r << 16) | (g << 8) | b; }

constexpr unsigned long Green = Rgb(5, 193, 40);
constexpr unsigned long Blue = Rgb(16, 88, 146);
constexpr unsigned long Red = Rgb(145, 15, 18);
constexpr unsigned long Dark = Rgb(16, 16, 16);
const Geometry::Color4<float> White{1, 1, 1, 1};

// One X server and one graphics device for the suite; every test its own window and bar.
class StatusBarXvfb : public UITesting::GraphicsDeviceSuite {
protected:
    static void SetUpTestSuite() { StartXServer({.screen = "1024x256x24", .fonts = ZR_TEST_FONTS_CONF}); }
    StatusBarXvfb() : GraphicsDeviceSuite(u"status bar") {}
    void TearDown() override {
        m_bar = StatusBarD2D();
        GraphicsDeviceSuite::TearDown();
    }

    // A shown top-level window of width x height pixels with the bar filling it.
    void MakeBar(int width = 800, int height = 45) {
        ASSERT_NO_FATAL_FAILURE(MakeParent(width, height));
        m_bar = StatusBarD2D(m_parent->NextControlId(), m_parent.GetRaw(), m_infrastructure, m_device);
        m_bar.SetBackgroundColor(0x00101010);
    }
    // The three items of the bar: a and c shown, b hidden between them.
    void AddItems() {
        m_bar.AddItem("a", "", 70, White, ZR::UI::Components::ColorFromHex("#05c128"));
        m_bar.AddItem("b", "", 150, White, ZR::UI::Components::ColorFromHex("#105892"));
        m_bar.SetItemVisible("b", false);
        m_bar.AddItem("c", "", 50, White, ZR::UI::Components::ColorFromHex("#910f12"));
    }
    // Waits for a pixel, running the thread's messages meanwhile.
    ::testing::AssertionResult Shows(int x, int y, unsigned long color) {
        if (PumpUntil([&] { return Pixel(x, y) == color; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the pixel at " << x << ", " << y << " is " << std::hex << Pixel(x, y)
                                             << " drawn " << ZRUser_ReadPixel(m_parent->GetHandle(), x, y);
    }

    StatusBarD2D m_bar;
};

TEST_F(StatusBarXvfb, CellsArePackedFromTheLeftAndHiddenOnesTakeNoRoom) {
    MakeBar();
    AddItems();
    m_bar.Render();
    ASSERT_TRUE(Shows(45, 22, Green));
    EXPECT_EQ(Pixel(125, 22), Red);
    EXPECT_EQ(Pixel(300, 22), Dark);
    EXPECT_EQ(Pixel(5, 2), Green);
    EXPECT_EQ(Pixel(150, 43), Red);
    EXPECT_EQ(Pixel(170, 22), Dark);

    m_bar.SetItemVisible("b", true);
    m_bar.Render();
    ASSERT_TRUE(Shows(165, 22, Blue));
    EXPECT_EQ(Pixel(45, 22), Green);
    // c now starts at 90 + 170 = 260.
    EXPECT_EQ(Pixel(258, 22), Blue);
    EXPECT_EQ(Pixel(260, 22), Red);
    EXPECT_EQ(Pixel(325, 22), Red);
    EXPECT_EQ(Pixel(335, 22), Dark);
}

TEST_F(StatusBarXvfb, TextVisibilityAndBackgroundWaitForRenderWhileItemColoursShowAtOnce) {
    MakeBar();
    AddItems();
    m_bar.Render();
    ASSERT_TRUE(Shows(125, 22, Red));

    // No message runs here, so nothing but these calls can draw.
    m_bar.SetItemText("a", "A text much wider than the seventy pixels of its cell");
    m_bar.SetItemVisible("b", true);
    m_bar.SetBackgroundColor(0xFF204060);
    EXPECT_EQ(Pixel(125, 22), Red);
    EXPECT_EQ(Pixel(300, 22), Dark);
    m_bar.Render();
    // a's cell now fits its text on one line; b and c follow it.
    EXPECT_EQ(Pixel(125, 3), Green);
    int blue = 0;
    while (blue < 800 && Pixel(blue, 3) != Blue)
        ++blue;
    EXPECT_GT(blue, 250);
    EXPECT_LT(blue, 500);
    EXPECT_EQ(Pixel(blue + 172, 3), Red);
    EXPECT_EQ(Pixel(790, 22), Rgb(32, 64, 96));

    // Alpha bytes are ignored: 0x00... is as opaque as 0xFF...
    m_bar.SetItemBackgroundColor("a", 0x00FFFF00);
    EXPECT_EQ(Pixel(3, 3), Rgb(255, 255, 0));
    m_bar.SetItemTextColor("a", 0x000000FF);
    EXPECT_EQ(Pixel(3, 3), Rgb(255, 255, 0));
    // Names the bar does not hold change nothing and draw nothing.
    m_bar.SetBackgroundColor(0x00000000);
    m_bar.SetItemBackgroundColor("zz", 0x00FFFFFF);
    m_bar.SetItemTextColor("zz", 0x00FFFFFF);
    m_bar.SetItemText("zz", "x");
    m_bar.SetItemVisible("zz", true);
    EXPECT_EQ(Pixel(790, 22), Rgb(32, 64, 96));
}

TEST_F(StatusBarXvfb, ASecondItemUnderOneNameDrawsTheFirstItemAgain) {
    MakeBar();
    AddItems();
    m_bar.AddItem("a", "other", 300, White, ZR::UI::Components::ColorFromHex("#ffffff"));
    m_bar.Render();
    // a (90) then c (70) then a again (90).
    ASSERT_TRUE(Shows(45, 22, Green));
    EXPECT_EQ(Pixel(125, 22), Red);
    EXPECT_EQ(Pixel(205, 22), Green);
    EXPECT_EQ(Pixel(255, 22), Dark);
    m_bar.SetItemBackgroundColor("a", 0x00FFFF00);
    EXPECT_EQ(Pixel(205, 22), Rgb(255, 255, 0));
    EXPECT_EQ(Pixel(45, 22), Rgb(255, 255, 0));
}

TEST_F(StatusBarXvfb, AnEmptySizeKeepsTheBuffersAndAHiddenOrEmptyBarDrawsNothing) {
    MakeBar();
    AddItems();
    auto* bar = m_bar.GetImpl().GetRaw();
    const Core::Ptr<Graphics::IRenderTarget> before = bar->GetBackBuffer();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->GetWidth(), 800u);
    EXPECT_EQ(before->GetHeight(), 45u);
    SendMessageW(bar->GetHandle(), WM_SIZE, 0, MAKELPARAM(0, 45));
    SendMessageW(bar->GetHandle(), WM_SIZE, 0, MAKELPARAM(800, 0));
    EXPECT_EQ(bar->GetBackBuffer().GetRaw(), before.GetRaw());
    SendMessageW(bar->GetHandle(), WM_SIZE, 0, MAKELPARAM(640, 40));
    ASSERT_TRUE(bar->GetBackBuffer());
    EXPECT_EQ(bar->GetBackBuffer()->GetWidth(), 640u);
    EXPECT_EQ(bar->GetBackBuffer()->GetHeight(), 40u);
    SendMessageW(bar->GetHandle(), WM_SIZE, 0, MAKELPARAM(800, 45));
    m_bar.Render();
    ASSERT_TRUE(Shows(45, 22, Green));

    // Hidden: the parent's own drawing stays.
    m_bar.GetControl()->Show(SW_HIDE);
    ASSERT_TRUE(PumpUntil([&] { return Pixel(45, 22) != Green; }));
    const unsigned long parent = Pixel(45, 22);
    m_bar.SetItemBackgroundColor("a", 0x00FFFF00);
    m_bar.Render();
    EXPECT_EQ(Pixel(45, 22), parent);

    // Shown again but of no size: nothing to draw either.
    m_bar.GetControl()->Show(SW_SHOW);
    m_bar.GetControl()->SetSize(0, 0);
    m_bar.SetItemBackgroundColor("a", 0x00FF00FF);
    m_bar.Render();
    EXPECT_NE(Pixel(45, 22), Rgb(255, 0, 255));
}

// The main window takes the bar's paint handler away and draws it when told: a bar made wider
// shows its new width at once, not the old width's frame with nothing beside it.
TEST_F(StatusBarXvfb, ABarWithoutItsPaintHandlerDrawsItsNewWidthOnAResize) {
    MakeBar(500, 45);
    AddItems();
    auto* bar = m_bar.GetImpl().GetRaw();
    bar->RemoveMessageHandlers(WM_PAINT);
    m_bar.Render();
    ASSERT_TRUE(Shows(45, 22, Green));
    ASSERT_TRUE(Shows(450, 22, Dark));
    SetWindowPos(m_parent->GetHandle(), nullptr, 0, 0, 800, 45, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(bar->GetHandle(), nullptr, 0, 0, 800, 45, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(Shows(700, 22, Dark)) << "the bar right of its old width";
    EXPECT_EQ(Pixel(45, 22), Green);
    EXPECT_EQ(Pixel(125, 22), Red);
}

TEST_F(StatusBarXvfb, At144DpiSizesAreDeviceIndependentPixels) {
    ZRUser_SetSystemDpi(144);
    MakeBar();
    EXPECT_EQ(m_bar.GetControl()->GetDpi(), 144);
    m_bar.AddItem("a", "ab", 70, White, ZR::UI::Components::ColorFromHex("#05c128"));
    m_bar.AddItem("c", "", 50, White, ZR::UI::Components::ColorFromHex("#910f12"));
    m_bar.UpdateDpi();
    m_bar.Render();
    // 45 pixels are 30 DIPs, the whole height; a cell of width 70 is 90 DIPs, 135 pixels.
    ASSERT_TRUE(Shows(2, 43, Green));
    EXPECT_EQ(Pixel(132, 22), Green);
    EXPECT_EQ(Pixel(138, 22), Red);
    EXPECT_EQ(Pixel(235, 22), Red);
    EXPECT_EQ(Pixel(245, 22), Dark);
}

TEST_F(StatusBarXvfb, WideTextsWidenTheirCellsAndDrawAsStored) {
    MakeBar();
    m_bar.AddItem("Loading", "\u23F3 Nalaganje podatkov...", 70, White, ZR::UI::Components::ColorFromHex("#105892"));
    m_bar.AddItem("Error", "\u2716 Napaka pri nalaganju podatkov!", 70, White,
                  ZR::UI::Components::ColorFromHex("#910f12"));
    m_bar.AddItem("Filter", "\u2139 Filter aktiven", 70, Geometry::Color4<float>{0, 0, 0, 1},
                  ZR::UI::Components::ColorFromHex("#05c128"));
    m_bar.AddItem("Zoom", "", 70, White, ZR::UI::Components::ColorFromHex("#efefef"));
    m_bar.Render();
    ASSERT_TRUE(Shows(3, 22, Blue));
    // Each text is wider than 70: the cells are text width + 20 and lie further right than 3 x 90.
    int red = 0, green = 0;
    for (int x = 0; x < 800; ++x) {
        red += Pixel(x, 3) == Red;
        green += Pixel(x, 3) == Green;
    }
    EXPECT_GT(red, 200);
    EXPECT_GT(green, 100);
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/StatusBar.png");
}

TEST(StatusBar, AnEmptyWrapperCannotBeUsed) {
    const StatusBarD2D empty;
    const std::string message =
        "Interface is not accessible: " + Core::TypeName<ZR::UI::Components::impl::StatusBarD2DImpl>();
    ZR_EXPECT_THROW_MESSAGE(empty.Render(), message);
    ZR_EXPECT_THROW_MESSAGE(empty.AddItem("a", "", 1, White, White), message);
}

} // namespace
