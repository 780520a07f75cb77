// A planning component in the host window on a real X server, worked as its user works it:
// XTest picks a centre, types a filter and selects a power line; the map keeps its plain
// background in the corridor, is dimmed to 0.9 elsewhere in the centre and to 0.45 outside
// it; a tooltip shows over its control after the hover time.
#include "ComponentHost.h"
#include "PlanningTestSupport.h"

#include <ZrTesting/Xvfb.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>

#include <X11/keysym.h>

#include <memory>
#include <string>

namespace {

using namespace PlanningTests;
using ComponentTests::ComponentHost;
using ComponentTests::RunQueued;
using ComponentTests::RunUntil;

class PlanningXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("FONTCONFIG_FILE", ZR_TEST_FONTS_CONF, 1);
        s_server = new ZrTesting::XvfbServer("1280x800x24");
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(s_server->Ready());
        ZRUser_SetSystemDpi(96);
        previousYear = Arb::Components::impl::SetPlanningYearSource([] { return std::int32_t{2025}; });
        m_display = XOpenDisplay(s_server->Display().c_str());
        ASSERT_NE(m_display, nullptr);
        host = std::make_unique<ComponentHost>(true);
        m_native = ZRUser_GetNativeWindow(host->Window());
        ASSERT_NE(m_native, 0u);
        services = Core::MakeObject<EndangeredServices>();
        services->Ids = {5, 7, 10};
        host->Instance->Inner->Services = Core::Ptr<Tarsel::ITarselServices>(services);
        host->Instance->Inner->Parameters = Tarsel::CreateDefaultPipelineConfiguration();
        SetOuterRadius(host->Instance->Inner->Parameters, 40.0);
        component = host->MakeAs<TestPlanning>();
        component->SetLayoutUpdateCallback([this] {
            component->GetWindow()->ArrangeDirect(0, 0, ComponentHost::Width, ComponentHost::Height - 30, nullptr);
        });
        host->Select(component);
        ASSERT_TRUE(RunUntil([&] { return host->DefaultZooms == 1; }));
    }
    void TearDown() override {
        component.Reset();
        host.reset();
        if (m_display != nullptr)
            XCloseDisplay(m_display);
        ZRUser_SetSystemDpi(0);
        Arb::Components::impl::SetPlanningYearSource(previousYear);
    }

    POINT ScreenOf(HWND window, int x, int y) {
        POINT at{x, y};
        ClientToScreen(window, &at);
        return at;
    }
    void Click(HWND window, int x, int y) {
        const POINT at = ScreenOf(window, x, y);
        ZrTesting::ClickAt(m_display, at.x, at.y);
    }
    void Key(unsigned keysym) {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), True, CurrentTime);
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), False, CurrentTime);
        XFlush(m_display);
    }
    // The host window's pixel (0xRRGGBB) over a world point of the map.
    unsigned long MapPixel(double x, double y) {
        const auto pixel = component->GetCamera()->GroundToScreen(component->GetGeoreferencer()->FromWorld({x, y, 0}));
        POINT at{pixel.x, pixel.y};
        MapWindowPoints(component->GetCanvasControl()->GetHandle(), host->Window(), &at, 1);
        return ZrTesting::PixelAt(m_display, m_native, at.x, at.y);
    }
    static bool Scaled(unsigned long pixel, unsigned long background, double factor) {
        for (int shift : {0, 8, 16}) {
            const double expected = static_cast<double>((background >> shift) & 0xFF) * factor;
            if (std::abs(static_cast<double>((pixel >> shift) & 0xFF) - expected) > 3.0)
                return false;
        }
        return true;
    }
    // Draws frames until the pixel over the world point is the background scaled by the factor.
    bool MapShows(double x, double y, unsigned long background, double factor) {
        return RunUntil(
            [&] {
                component->GetCanvasControl()->Draw();
                return Scaled(MapPixel(x, y), background, factor);
            },
            20000);
    }

    static inline ZrTesting::XvfbServer* s_server = nullptr;
    Arb::Components::impl::PlanningYearSource previousYear = nullptr;
    std::unique_ptr<ComponentHost> host;
    Core::Ptr<EndangeredServices> services;
    Core::Ptr<TestPlanning> component;
    ::Display* m_display = nullptr;
    unsigned long m_native = 0;
};

TEST_F(PlanningXvfb, PickACentreFilterSelectALineAndTheMapDarkensAroundIt) {
    // The plain background before the network comes.
    component->ZoomToExtent({{399000, 99000}, {421000, 111000}});
    component->GetCanvasControl()->Draw();
    RunQueued(5);
    const unsigned long background = MapPixel(405000, 105000);
    ASSERT_NE(background, 0xFFFFFFFFul);

    const auto network = MakeSmallNetwork();
    component->SetLayers(network.Centers, network.Lines, network.Spans);
    component->AutoZoom = false; // the view stays where both centres show
    component->ZoomToExtent({{399000, 99000}, {421000, 111000}});

    // The user picks "Center B" with the keyboard, then "Center A" again.
    const HWND combo = component->CenterCombo->GetHandle();
    Click(combo, 10, 10);
    Key(XK_Escape);
    ASSERT_TRUE(RunUntil([&] { return GetFocus() == combo; }));
    Key(XK_Down);
    ASSERT_TRUE(
        RunUntil([&] { return component->SelectedCenter && NameOf(*component->SelectedCenter) == "Center B"; }));
    Key(XK_Up);
    ASSERT_TRUE(
        RunUntil([&] { return component->SelectedCenter && NameOf(*component->SelectedCenter) == "Center A"; }));
    component->ZoomToExtent({{399000, 99000}, {421000, 111000}});

    // Types "dv" into the filter: two rows.
    const HWND filter = component->PowerlineFilterEdit->GetHandle();
    Click(filter, 10, 10);
    ASSERT_TRUE(RunUntil([&] { return GetFocus() == filter; }));
    Key(XK_d);
    Key(XK_v);
    const HWND list = component->PowerlineList->GetHandle();
    ASSERT_TRUE(RunUntil([&] { return SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 2; }));
    EXPECT_EQ(WindowText(filter), "dv");

    // Selects "DV Kleče", the first row.
    RECT row{};
    row.left = LVIR_BOUNDS;
    ASSERT_NE(SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)), 0);
    Click(list, row.left + 20, (row.top + row.bottom) / 2);
    ASSERT_TRUE(RunUntil([&] { return component->Selected.size() == 1; }));
    EXPECT_EQ(component->Selected[0], "DV Kleče");
    // The selection centred the view on the corridor; both centres in view again.
    component->ZoomToExtent({{399000, 99000}, {421000, 111000}});

    EXPECT_TRUE(MapShows(401800, 105000, background, 1.0)) << std::hex << MapPixel(401800, 105000);
    EXPECT_TRUE(MapShows(407000, 108000, background, 0.9)) << std::hex << MapPixel(407000, 108000);
    EXPECT_TRUE(MapShows(405000, 99500, background, 0.45)) << std::hex << MapPixel(405000, 99500);
    // The window is compared once the frame fills the whole canvas, as the user sees it.
    const HWND canvas = component->GetCanvasControl()->GetHandle();
    RECT client{};
    GetClientRect(canvas, &client);
    const unsigned long darkened = MapPixel(405000, 99500);
    EXPECT_TRUE(RunUntil([&] {
        component->GetCanvasControl()->Draw();
        POINT corner{client.right - 4, client.bottom - 4};
        MapWindowPoints(canvas, host->Window(), &corner, 1);
        return ZrTesting::PixelAt(m_display, m_native, corner.x, corner.y) == darkened;
    }));
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/planning_focus.png");
}

// Every heading of the routes list is drawn whole: its text, in the header's font, fits its
// column within the header's margins of 6 pixels on either side. The state column keeps its
// own width where the heading fits in it, as the others do.
TEST_F(PlanningXvfb, TheRoutesListShowsEveryHeadingWhole) {
    const auto network = MakeSmallNetwork();
    component->SetLayers(network.Centers, network.Lines, network.Spans);
    RunQueued(5);
    PlanningTests::ExpectHeadingsWhole(
        component->PowerlineList->GetHandle(),
        {{u"⚡ Trasa", 200}, {u"Stanje", 45}, {u"Dolžina", 100}, {u"Št. sredstva", 100}, {u"Id", 100}});
}

// A pan by a mouse drag, then no input and no call into the component: the canvas's own frames
// show the moved view, with the dimming that the component's own loader builds again over the
// strip the pan uncovered (the mask is clipped to the view it was built for).
TEST_F(PlanningXvfb, AfterAPanTheMapShowsTheNewViewWithoutFurtherInput) {
    component->ZoomToExtent({{399000, 99000}, {421000, 111000}});
    component->GetCanvasControl()->Draw();
    RunQueued(5);
    const unsigned long background = MapPixel(405000, 105000);
    const auto network = MakeSmallNetwork();
    component->SetLayers(network.Centers, network.Lines, network.Spans);
    component->AutoZoom = false;
    component->SelectedPowerline = Core::Ptr<Object>(network.Lines->GetShapeObjectAt(std::uint64_t{0}));
    component->UpdateFocusOverlay();
    component->ZoomToExtent({{399000, 99000}, {421000, 111000}});
    ASSERT_TRUE(MapShows(405000, 99500, background, 0.45)) << std::hex << MapPixel(405000, 99500);
    const unsigned long darkened = MapPixel(405000, 99500);

    const HWND canvas = component->GetCanvasControl()->GetHandle();
    RECT client{};
    GetClientRect(canvas, &client);
    const auto canvasPixel = [&](int x, int y) {
        POINT at{x, y};
        MapWindowPoints(canvas, host->Window(), &at, 1);
        return ZrTesting::PixelAt(m_display, m_native, at.x, at.y);
    };
    const Geometry::Point3<double> centreBefore = component->ScreenToWorld({client.right / 2, client.bottom / 2});
    // The drag: the map follows the pointer 300 pixels left and 200 up, so that a strip of
    // ground the last build did not cover comes in at the right and the bottom.
    const POINT from = ScreenOf(canvas, client.right / 2, client.bottom / 2);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), from.x, from.y, CurrentTime);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    XFlush(m_display);
    constexpr int Steps = 10;
    for (int i = 1; i <= Steps; ++i) {
        RunUntil([] { return false; }, 30);
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), from.x - 300 * i / Steps, from.y - 200 * i / Steps,
                             CurrentTime);
        XFlush(m_display);
    }
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    XFlush(m_display);
    ZrTesting::ClickPassedOn(m_display);
    RunUntil([] { return false; }, 200);
    const Geometry::Point3<double> centreAfter = component->ScreenToWorld({client.right / 2, client.bottom / 2});
    ASSERT_GT(centreAfter.x - centreBefore.x, 1000.0) << "the drag panned east";
    ASSERT_GT(centreBefore.y - centreAfter.y, 1000.0) << "and south";

    // From here on only the message loop runs: its render timer draws the frames.
    const int right = client.right - 4, bottom = client.bottom - 4;
    EXPECT_TRUE(RunUntil([&] { return canvasPixel(right, bottom) == darkened; }, 5000))
        << std::hex << canvasPixel(right, bottom) << " against " << darkened;
    // The centre's dimming moved with the view.
    EXPECT_TRUE(RunUntil([&] { return Scaled(MapPixel(407000, 106000), background, 0.9); }, 5000))
        << std::hex << MapPixel(407000, 106000);
    cairo_surface_t* shot = ZrTesting::Screenshot(m_display, m_native);
    ASSERT_NE(shot, nullptr);
    // Kept beside the test program for a look, not in the shared temporary folder.
    cairo_surface_write_to_png(shot, "planning_panned.png");
    cairo_surface_destroy(shot);
}

TEST_F(PlanningXvfb, HoveringAFilterShowsItsTooltip) {
    const auto network = MakeSmallNetwork();
    component->SetLayers(network.Centers, network.Lines, network.Spans);
    const HWND filter = component->PowerlineFilterEdit->GetHandle();
    component->AddToolTip(UI::Control(component->PowerlineFilterEdit), "Filtriraj daljnovodne sisteme po imenu");
    const HWND tip = component->ToolTips.at(0)->GetHandle();
    const POINT at = ScreenOf(filter, 30, 8);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), at.x, at.y, CurrentTime);
    XFlush(m_display);
    ASSERT_TRUE(RunUntil([&] { return IsWindowVisible(tip) != 0; }, 5000));
    RECT rect{};
    GetWindowRect(tip, &rect);
    EXPECT_GT(rect.top, at.y);
    const unsigned long native = ZRUser_GetNativeWindow(tip);
    ASSERT_NE(native, 0u);
    // The tip's face and its dark text.
    ASSERT_TRUE(RunUntil([&] { return ZrTesting::PixelAt(m_display, native, 2, 2) == 0xFFFFE1; }, 5000));
    bool text = false;
    for (int x = 4; x < rect.right - rect.left - 4 && !text; ++x)
        for (int y = 4; y < rect.bottom - rect.top - 4 && !text; ++y)
            text = (ZrTesting::PixelAt(m_display, native, x, y) & 0xFF) < 0x60;
    EXPECT_TRUE(text);

    // The pointer leaves: the tip goes.
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), at.x + 600, at.y + 300, CurrentTime);
    XFlush(m_display);
    EXPECT_TRUE(RunUntil([&] { return IsWindowVisible(tip) == 0; }, 5000));
}

} // namespace
