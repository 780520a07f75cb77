/*
 * Drives the map components inside a real window on an X server: keys and mouse go in as XTest
 * events, and results are read back as screen pixels, read-out texts and component state. The
 * fixture builds a fresh host for each test on the suite's one server, and its helpers turn world
 * positions and ribbon commands into screen points to click. Input reaches the program
 * asynchronously, so tests wait with RunUntil for an effect before the next step or check. The
 * measuring tests compare the read-out with lengths and areas computed by Shapely from the clicked
 * positions. The viewer tests share ShowCorridorViewer, and the menu test hands its data to a
 * timer callback through the static members of MenuVisit.
 */
#include "ComponentHost.h"

#include <Arb/Components/ViewerComponent.h>
#include <Outside/Ribbon/UIRibbon.h>
#include <UI/RibbonFramework.h>
#include <ZrTesting/CaseFile.h>

#include <ZrTesting/MapTileFakes.h>
// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <X11/keysym.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using ComponentTests::ComponentHost;
using ComponentTests::RecordingComponent;
using ZrTesting::PixelAt;
using ComponentTests::RunQueued;
using ComponentTests::RunUntil;

// Runs a command and returns its standard output without trailing line ends. The result is empty
// both when the pipe can't be opened and when the command prints nothing, and the exit status is
// dropped, so callers must check for an empty string.
std::string Shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    // fread returns 0 at the end of the output and ends the loop. The count goes to append because
    // the buffer has no terminating null.
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

// The test corridor's towers of one line as "x y" lines, in order.
std::vector<Geometry::Point2<double>> CorridorTowers(const std::string& folder, int voltage) {
    const std::string script = ZrTesting::CaseFolder("Corridor").string() + "/make_corridor.py";
    // A failing script gives an empty list; the tests turn that into a failure by asserting how
    // many towers they need.
    if (std::system(("/usr/bin/python3 " + script + " " + folder).c_str()) != 0)
        return {};
    // Python's repr prints a double with enough digits to read back the same value, so the
    // coordinates lose nothing on their way through text.
    std::istringstream lines(Shell(
        "/usr/bin/python3 -c \"from osgeo import ogr; d = ogr.Open('" + folder +
        "/corridor.gpkg'); l = d.GetLayerByName('towers'); l.SetAttributeFilter('Voltage = " + std::to_string(voltage) +
        "'); [print(repr(f.GetGeometryRef().GetX()), repr(f.GetGeometryRef().GetY())) "
        "for f in l]\""));
    std::vector<Geometry::Point2<double>> towers;
    double x = 0, y = 0;
    // Reads pairs until the text ends or something is not a number, so empty output leaves the
    // list empty.
    while (lines >> x >> y)
        towers.push_back({x, y});
    return towers;
}

// One X server for the suite; the host fills its screen.
class ComponentsXvfb : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() {
        StartXServer({.screen = "1280x800x24", .fonts = ZR_TEST_FONTS_CONF, .softwareGl = true});
    }
    void SetUp() override {
        // A fatal failure in the base SetUp returns from that function only; the macro also stops
        // here, before a window is made without a working server.
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        // Set before the host is made, so that its window is built at 96 DPI and the stored
        // pictures and pixel offsets fit whatever the machine's own setting is.
        ZRUser_SetSystemDpi(96);
        host = std::make_unique<ComponentHost>(true);
        m_native = ZRUser_GetNativeWindow(host->Window());
        ASSERT_NE(m_native, 0u);
    }
    void TearDown() override {
        // The component goes before the host that made it, and both go before the base fixture
        // ends its part.
        component.Reset();
        host.reset();
        XServerTest::TearDown();
        ZRUser_SetSystemDpi(0);
    }

    // A click on the map with Ctrl held, as the user makes it: each step once the program saw
    // the one before.
    template <class C>
    void CtrlClick(const C& component, Geometry::Point2<int> pixel) {
        const HWND canvas = component->GetCanvasControl()->GetHandle();
        const auto& mouse = component->GetCanvasControl()->GetMouse();
        // The pixel counts from the canvas's corner, while XTest motion takes positions on the
        // screen, hence the conversion.
        POINT at{pixel.x, pixel.y};
        ClientToScreen(canvas, &at);
        // XTest sends physical keys, so the keysym has to be mapped to this server's keycode
        // first.
        const auto control = XKeysymToKeycode(m_display, XK_Control_L);
        XTestFakeKeyEvent(m_display, control, True, CurrentTime);
        XFlush(m_display);
        // GetKeyState is negative while the key is down. Without this wait the click could be
        // handled before Ctrl is known to be held, and would count as a plain click.
        ASSERT_TRUE(RunUntil([] { return GetKeyState(VK_CONTROL) < 0; }));
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), at.x, at.y, CurrentTime);
        XFlush(m_display);
        // The mouse is held by reference, so each poll reads its current position; the casts
        // compare whole pixels.
        ASSERT_TRUE(
            RunUntil([&] { return static_cast<int>(mouse.X) == pixel.x && static_cast<int>(mouse.Y) == pixel.y; }));
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
        ZrTesting::ClickPassedOn(m_display);
        // Ctrl is released and seen as released before returning, so that it can't change the
        // meaning of the next input.
        XTestFakeKeyEvent(m_display, control, False, CurrentTime);
        XFlush(m_display);
        ASSERT_TRUE(RunUntil([] { return GetKeyState(VK_CONTROL) >= 0; }));
    }
    // The pointer to a map pixel, then button 1 (or 3) pressed there and released `drag` pixels
    // to the right, as the user does without a key held.
    template <class C>
    void PlainClick(const C& component, Geometry::Point2<int> pixel, int drag = 0, unsigned button = 1) {
        const HWND canvas = component->GetCanvasControl()->GetHandle();
        const auto& mouse = component->GetCanvasControl()->GetMouse();
        POINT at{pixel.x, pixel.y};
        ClientToScreen(canvas, &at);
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), at.x, at.y, CurrentTime);
        XFlush(m_display);
        ASSERT_TRUE(
            RunUntil([&] { return static_cast<int>(mouse.X) == pixel.x && static_cast<int>(mouse.Y) == pixel.y; }));
        XTestFakeButtonEvent(m_display, button, True, CurrentTime);
        XFlush(m_display);
        // The drag moves in steps of 10 pixels with the queue run between them, so the program
        // sees a movement and not one jump. A drag of 80 sends eight motions, at +10 to +80; 25
        // would stop at +20; 0 sends none and leaves a plain click.
        for (int moved = 10; moved <= drag; moved += 10) {
            RunQueued(20);
            XTestFakeMotionEvent(m_display, DefaultScreen(m_display), at.x + moved, at.y, CurrentTime);
            XFlush(m_display);
        }
        RunQueued(20);
        XTestFakeButtonEvent(m_display, button, False, CurrentTime);
        XFlush(m_display);
        ZrTesting::ClickPassedOn(m_display);
    }
    void ClickCommand(int command) {
        // Needs UseRealRibbon to have been called on the host: the cast gives null for any other
        // ribbon implementation.
        IUIFramework* framework = dynamic_cast<UI::impl::RibbonFrameworkImpl*>(host->Real.Get())->GetFramework();
        RECT r{};
        // Waits until the ribbon reports a rectangle with some width, as a control not laid out
        // yet has no place to click.
        ASSERT_TRUE(RunUntil([&] { return ZRRibbon_GetControlRect(framework, command, &r) && r.right > r.left; }));
        // The centre of the control: edges at 100 and 140 give 120. The rectangle is in the host
        // window's coordinates, which the next step turns into screen ones.
        POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(host->Window(), &at);
        ZrTesting::ClickAt(m_display, at.x, at.y);
    }
    template <class C>
    Geometry::Point2<int> PixelOf(const C& component, Geometry::Point2<double> world) {
        // World position to the map's own coordinates at height 0, then through the camera. The
        // result holds only for the current camera, so it must be asked again after a zoom or pan.
        const auto pixel =
            component->GetCamera()->GroundToScreen(component->GetGeoreferencer()->FromWorld({world.x, world.y, 0}));
        return {pixel.x, pixel.y};
    }

    // Sends press and release without waiting for the program; callers wait for the effect of the
    // key.
    void Key(unsigned keysym) {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), True, CurrentTime);
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, keysym), False, CurrentTime);
        XFlush(m_display);
    }
    // Whether a pixel of that colour shows in the middle row of the status bar.
    bool BarShows(unsigned long color) {
        // The status bar is the bottom 30 pixels, the strip the viewer's layout leaves free, so 15
        // up is its middle.
        const int y = ComponentHost::Height - 15;
        // Looks at every second column, which still hits any run of the colour at least two pixels
        // wide. The colour must match exactly.
        for (int x = 0; x < ComponentHost::Width; x += 2)
            if (PixelAt(m_display, m_native, x, y) == color)
                return true;
        return false;
    }

    std::unique_ptr<ComponentHost> host;
    // Stays null in the viewer tests, which keep their components in local variables that are gone
    // before TearDown.
    Core::Ptr<RecordingComponent> component;
    unsigned long m_native = 0;
};

TEST_F(ComponentsXvfb, TheSelectKeyShowsAndHidesTheModeItem) {
    component = host->Make();
    host->Select(component);
    ASSERT_TRUE(RunUntil([&] { return component->Count("DefaultZoom") == 1; }));
    const unsigned long selectColor = 0xD6C884;
    // Checked before the key is sent, so that the colour found afterwards can only come from the
    // mode item.
    EXPECT_FALSE(BarShows(selectColor));
    Key(XK_s);
    ASSERT_TRUE(RunUntil([&] { return BarShows(selectColor); })) << "the select-objects item";
    EXPECT_EQ(component->GetShapeDrawing()->GetDrawingMode(), 2);
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/select_mode.png");
    Key(XK_s);
    ASSERT_TRUE(RunUntil([&] { return !BarShows(selectColor); }));
    EXPECT_EQ(component->GetShapeDrawing()->GetDrawingMode(), 0);
}

} // namespace

TEST_F(ComponentsXvfb, CtrlClicksOnFourTowersMeasureTheirLineAndTheirArea) {
    ASSERT_TRUE(host->UseRealRibbon());
    // The process id keeps test runs at the same time out of each other's folder.
    const std::string folder = ::testing::TempDir() + "corridor-xvfb-" + std::to_string(getpid());
    const auto towers = CorridorTowers(folder, 110);
    std::filesystem::remove_all(folder);
    // The loops below index towers 0 to 3.
    ASSERT_GE(towers.size(), 4u);
    component = host->Make();
    host->Select(component);
    ASSERT_TRUE(RunUntil([&] { return component->Count("DefaultZoom") == 1; }));
    Geometry::BoundingBox<Geometry::Point2<double>> box = Geometry::BoundingBox<Geometry::Point2<double>>::Empty();
    for (int i = 0; i < 4; ++i)
        box.Extend(towers[static_cast<std::size_t>(i)]);
    // A margin of 200 on every side keeps the outermost towers off the edge of the view, where
    // they would be hard to click.
    box.min.x -= 200, box.min.y -= 200, box.max.x += 200, box.max.y += 200;
    component->ZoomToExtent(box);

    // Each row pairs a ribbon command with the read-out's prefix and unit and the Shapely class
    // that computes the same figure: 78 measures a length in mode 1, 79 an area in mode 2.
    const struct {
        int Command;
        const char* Prefix;
        const char* Shapely;
        const char* Unit;
    } figures[] = {{78, "📏 Dolžina: ", "LineString", " m"}, {79, "📐 Površina: ", "Polygon", " m²"}};
    for (const auto& figure : figures) {
        SCOPED_TRACE(figure.Command);
        ClickCommand(figure.Command);
        ASSERT_TRUE(RunUntil([&] { return component->GetMeasurementMode() == (figure.Command == 78 ? 1 : 2); }));
        // Made anew for each figure, so the expected area comes from its own four clicks and none
        // of the length's.
        std::ostringstream points;
        // 17 significant digits are enough for any double to survive being written and read back.
        points.precision(17);
        for (int i = 0; i < 4; ++i) {
            const auto pixel = PixelOf(component, towers[static_cast<std::size_t>(i)]);
            // With no object in the layer yet there is nothing to ask for its points, so the count
            // starts at 0.
            const std::size_t before =
                component->GetMeasurementLayer()->GetShapeObjectCount() == 0
                    ? 0
                    : component->GetMeasurementLayer()->GetShapeObjectAt(std::uint64_t{0})->CountPartPoints(0);
            CtrlClick(component, pixel);
            // Asks for more points than before and not for exactly one more, so it doesn't depend
            // on how a figure stores its points. Each click must have landed before the next is
            // sent.
            ASSERT_TRUE(RunUntil([&] {
                return component->GetMeasurementLayer()->GetShapeObjectCount() == 1 &&
                       component->GetMeasurementLayer()->GetShapeObjectAt(std::uint64_t{0})->CountPartPoints(0) >
                           before;
            })) << i;
            // The expected figure uses the position of the clicked pixel, not the tower's: a tower
            // rarely falls exactly on a pixel, and the difference would show in the two decimals.
            const auto world = component->ScreenToWorld(pixel);
            points << (i ? "," : "") << "(" << world.x << "," << world.y << ")";
        }
        component->RefreshMeasurementReadOut();
        // Builds, for example, LineString([(x0,y0),...]) and prints its length, or the area for
        // Polygon, with two decimals as in the read-out.
        const std::string measure =
            Shell(std::string("/usr/bin/python3 -c \"from shapely.geometry import ") + figure.Shapely +
                  "; g = " + figure.Shapely + "([" + points.str() + "]); print('%.2f' % (g.length if '" +
                  figure.Shapely + "' == 'LineString' else g.area))\"");
        ASSERT_FALSE(measure.empty());
        EXPECT_EQ(component->GetReadOut("distanceAndAreaDisplayIcon").text, figure.Prefix + measure + figure.Unit);
    }
}

TEST_F(ComponentsXvfb, PlainClicksMeasureADragPansAndARightClickEndsTheFigure) {
    ASSERT_TRUE(host->UseRealRibbon());
    const std::string folder = ::testing::TempDir() + "corridor-plain-" + std::to_string(getpid());
    const auto towers = CorridorTowers(folder, 110);
    std::filesystem::remove_all(folder);
    ASSERT_GE(towers.size(), 3u);
    component = host->Make();
    host->Select(component);
    ASSERT_TRUE(RunUntil([&] { return component->Count("DefaultZoom") == 1; }));
    Geometry::BoundingBox<Geometry::Point2<double>> box = Geometry::BoundingBox<Geometry::Point2<double>>::Empty();
    for (int i = 0; i < 3; ++i)
        box.Extend(towers[static_cast<std::size_t>(i)]);
    box.min.x -= 200, box.min.y -= 200, box.max.x += 200, box.max.y += 200;
    component->ZoomToExtent(box);
    ClickCommand(78);
    ASSERT_TRUE(RunUntil([&] { return component->GetMeasurementMode() == 1; }));
    // Counts the points of the first figure's first part, or 0 while the layer is empty; it asks
    // for the layer at each call, so it can be used in waits.
    const auto points = [&]() -> std::uint64_t {
        const auto layer = component->GetMeasurementLayer();
        return layer->GetShapeObjectCount() == 0 ? 0 : layer->GetShapeObjectAt(std::uint64_t{0})->CountPartPoints(0);
    };
    const auto readOut = [&] { return component->GetReadOut("distanceAndAreaDisplayIcon").text; };

    // Three clicks on three towers: the line through them, its length shown at once.
    std::ostringstream line;
    line.precision(17);
    for (int i = 0; i < 3; ++i) {
        const auto pixel = PixelOf(component, towers[static_cast<std::size_t>(i)]);
        const std::uint64_t before = points();
        PlainClick(component, pixel);
        ASSERT_TRUE(RunUntil([&] { return points() > before; })) << i;
        const auto world = component->ScreenToWorld(pixel);
        line << (i ? "," : "") << "(" << world.x << "," << world.y << ")";
    }
    const std::string length = Shell("/usr/bin/python3 -c \"from shapely.geometry import LineString; print('%.2f' % "
                                     "LineString([" +
                                     line.str() + "]).length)\"");
    ASSERT_FALSE(length.empty());
    // Unlike the Ctrl test, nothing refreshes the read-out here: it has to follow the clicks by
    // itself.
    ASSERT_TRUE(RunUntil([&] { return readOut() == "📏 Dolžina: " + length + " m"; })) << readOut();
    // The line on the map: a frame of the software renderer comes once a second.
    RunQueued(2500);
    // Saves a picture for a person to look at only when the variable names a file; no check
    // depends on it.
    if (const char* keep = std::getenv("ZR_KEEP_SCREENSHOT")) {
        cairo_surface_t* shot = ZrTesting::Screenshot(m_display, m_native);
        cairo_surface_write_to_png(shot, keep);
        cairo_surface_destroy(shot);
    }

    // A drag pans the map and adds no point.
    const auto camera = component->GetCamera()->GetPosition();
    PlainClick(component, {200, 300}, 80);
    // The drag is horizontal, so a change in x alone shows that the map moved.
    ASSERT_TRUE(RunUntil([&] { return component->GetCamera()->GetPosition().x != camera.x; }));
    // Gives a point added late by the drag time to appear before the count is checked.
    RunQueued(100);
    EXPECT_EQ(points(), 3u);

    // A right click ends the figure: the next click starts a new one.
    PlainClick(component, {300, 300}, 0, 3);
    // The figure must have ended before the next click, which would otherwise be able to extend
    // it.
    ASSERT_TRUE(RunUntil([&] { return component->GetMeasurementDrawing()->IsDrawnObjectEmpty(); }));
    PlainClick(component, {320, 320});
    // The count falls from 3 to 1: the new figure takes the old one's place in the layer, and a
    // single point has length 0.00.
    ASSERT_TRUE(RunUntil([&] { return points() == 1u; }));
    EXPECT_EQ(component->GetMeasurementLayer()->GetShapeObjectCount(), 1);
    EXPECT_EQ(readOut(), "📏 Dolžina: 0.00 m");
}

namespace {

// What the menu showed while it was open, and the choice made in it.
struct MenuVisit {
    // The members are static because a timer callback gets no pointer to data of its own. The test
    // fills in the display and the picture before it starts the timer.
    static inline HWND Window = nullptr;
    static inline std::string Picture;
    static inline ::Display* XDisplay = nullptr;
    static inline bool Matched = false;
};

// Timer callback that returns at each tick until a menu window exists, then compares its picture
// and picks its first item.
void ChooseFirstItem(HWND, UINT, UINT_PTR id, DWORD) {
    HWND menu = ZRUser_GetMenuWindow();
    if (menu == nullptr)
        return;
    // Stopped before the comparison, so that a later tick can't choose a second time.
    KillTimer(nullptr, id);
    MenuVisit::Window = menu;
    ZrTesting::ExpectLooksLike(MenuVisit::XDisplay, ZRUser_GetNativeWindow(menu), MenuVisit::Picture);
    MenuVisit::Matched = true;
    // Posted, not sent: the callback returns first and the menu then takes the keys in this order,
    // Down to highlight the first item and Return to choose it.
    PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 1);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 1);
}

} // namespace

namespace {

// The viewer over the corridor's 110 kV towers with the legend rows of two raster products of
// the fake fetcher, zoomed onto the sixth tower and drawn.
struct CorridorViewer {
    Core::Ptr<Arb::Components::impl::ViewerComponentImpl> viewer;
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> towers;
    // In the order of the layer's shapes: position 5 belongs to shape object 5.
    std::vector<Geometry::Point2<double>> positions;
    Core::Ptr<MapTileFakes::FakeFetcher> fetcher = Core::MakeObject<MapTileFakes::FakeFetcher>();
};

// Returns its results through the parameter because ASSERT macros need a void function; callers
// wrap the call in ASSERT_NO_FATAL_FAILURE to stop when it fails.
void ShowCorridorViewer(ComponentHost& host, CorridorViewer& made) {
    const std::string folder = ::testing::TempDir() + "corridor-viewer-" + std::to_string(getpid());
    made.positions = CorridorTowers(folder, 110);
    std::filesystem::remove_all(folder);
    ASSERT_GE(made.positions.size(), 6u);
    made.towers = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(1);
    made.towers->SetName("towers");
    for (const auto& p : made.positions) {
        const Geometry::Point3<double> point{p.x, p.y, 0.0};
        made.towers->AddShapeObject(std::span<const Geometry::Point3<double>>(&point, 1));
    }
    auto* viewer = (made.viewer = host.MakeAs<Arb::Components::impl::ViewerComponentImpl>()).GetRaw();
    // The callback is set before the viewer is selected, so it is there for the first layout. It
    // captures a raw pointer, as a counted one kept inside the viewer would hold the viewer alive.
    viewer->SetLayoutUpdateCallback([viewer] {
        viewer->GetWindow()->ArrangeDirect(0, 0, ComponentHost::Width, ComponentHost::Height - 30, nullptr);
    });
    host.Select(made.viewer);
    ASSERT_TRUE(RunUntil([&] { return host.DefaultZooms == 1; }));
    viewer->SetVectorProductLayers({made.towers});

    // Two raster products of the corridor's canopy heights: their legend rows.
    Arb::Components::RasterProductLayer mid, high;
    mid.name = "Srednja vegetacije";
    mid.labels = {"1 m", "", "2 m", "3 m", "4 m", "", "5 m"};
    mid.visualization.colorMap = ZR::Data::ColorMap(ZR::Data::ColorMapType::RedYellowGreen);
    mid.visualization.kind = 1;
    high.name = "Visoka vegetacija";
    high.labels = {"0 m", "10 m", "20 m", "30 m", "40 m"};
    high.visualization.colorMap = ZR::Data::ColorMap(ZR::Data::ColorMapType::Viridis);
    mid.source = high.source = Core::Ptr<MapServices::Interfaces::ITileFetcher>(made.fetcher);
    viewer->SetRasterProductLayers({mid, high});
    ASSERT_EQ(viewer->GetLegend().GetRowCount(), 2u);

    const auto& tower = made.positions[5];
    // A box of 800 by 600 with the tower at its centre.
    viewer->ZoomToExtent({{tower.x - 400, tower.y - 300}, {tower.x + 400, tower.y + 300}});
    // Puts the map's mouse position at a fixed spot in the corner, away from the tower, before the
    // frame is drawn.
    viewer->GetCanvasControl()->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    viewer->GetCanvasControl()->Draw();
    RunQueued(5);
}

} // namespace

TEST_F(ComponentsXvfb, TheViewersMenuOnATowerShowsItInTheShapeViewUntilEscape) {
    CorridorViewer made;
    ASSERT_NO_FATAL_FAILURE(ShowCorridorViewer(*host, made));
    const auto& viewer = made.viewer;
    const auto& towers = made.towers;
    const auto& tower = made.positions[5];
    ZrTesting::ExpectLooksLike(m_display, m_native, std::string(ZR_TEST_PICTURES) + "/viewer_legend.png");

    // A right click on the tower: the menu, its first item.
    const auto pixel = PixelOf(viewer, tower);
    POINT at{pixel.x, pixel.y};
    ClientToScreen(viewer->GetCanvasControl()->GetHandle(), &at);
    MenuVisit::XDisplay = m_display;
    MenuVisit::Picture = std::string(ZR_TEST_PICTURES) + "/viewer_menu.png";
    // Static values outlast a test, so the flag is cleared before each use.
    MenuVisit::Matched = false;
    // Started before the click so that it is already ticking when the menu opens. Without a window
    // the system picks the timer's id, and 0 means failure.
    ASSERT_NE(SetTimer(nullptr, 0, 20, ChooseFirstItem), 0u);
    XTestFakeMotionEvent(m_display, DefaultScreen(m_display), at.x, at.y, CurrentTime);
    XTestFakeButtonEvent(m_display, 3, True, CurrentTime);
    XTestFakeButtonEvent(m_display, 3, False, CurrentTime);
    XFlush(m_display);
    ZrTesting::ClickPassedOn(m_display);
    const HWND view = viewer->GetShapeView().GetHandle();
    // Reads the window's own visible style; IsWindowVisible would also depend on its parents.
    const auto shown = [&] { return (GetWindowLongPtrW(view, GWL_STYLE) & WS_VISIBLE) != 0; };
    ASSERT_TRUE(RunUntil(shown)) << "the first item opens the shape view";
    EXPECT_TRUE(MenuVisit::Matched);
    EXPECT_TRUE(viewer->GetShapeView()->ContainsShape(towers->GetShapeObjectAt(std::uint64_t{5})));
    // The first tower must be absent, which shows that only the clicked one was passed on.
    EXPECT_FALSE(viewer->GetShapeView()->ContainsShape(towers->GetShapeObjectAt(std::uint64_t{0})));

    Key(XK_Escape);
    ASSERT_TRUE(RunUntil([&] { return !shown(); })) << "Escape closes it";
    EXPECT_FALSE(viewer->GetShapeView()->ContainsShape(towers->GetShapeObjectAt(std::uint64_t{5})));
}

namespace {

// Pixels of a rectangle that differ between two pictures by more than a quarter of the scale in
// a channel.
int Differing(cairo_surface_t* a, cairo_surface_t* b, const RECT& area) {
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            // The right and bottom edges of the area are not included.
            const std::uint32_t p = ZrTesting::PixelOf(a, x, y), q = ZrTesting::PixelOf(b, x, y);
            // Compares the three colour bytes and leaves out the top one. 0xFF against 0x80
            // differs by 127 and counts; a difference of exactly 64 does not.
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)) > 64) {
                    // A pixel counts once, however many of its channels differ.
                    ++count;
                    break;
                }
        }
    return count;
}

} // namespace

// A map hidden behind another mode gives its overlay chain back (with the frames the window
// keeps). A mode shown again has its own picture at once, before a tick of its render timer:
// neither the other mode's frame nor its legend stays over it; and it has it after an expose.
TEST_F(ComponentsXvfb, AMapShownAgainHasItsOwnPictureAtOnceAndAfterAnExpose) {
    CorridorViewer made;
    ASSERT_NO_FATAL_FAILURE(ShowCorridorViewer(*host, made));
    const auto& viewer = made.viewer;
    const RECT map{0, 0, ComponentHost::Width, ComponentHost::Height - 30};
    // A part of the map's bottom right corner, 305 by 90 pixels, where the legend is drawn.
    const RECT legend{map.right - 310, map.bottom - 95, map.right - 5, map.bottom - 5};
    const auto shot = [&] {
        // Waits until the server has carried out the requests sent so far on this connection,
        // before the picture is taken.
        XSync(m_display, False);
        return std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>(
            ZrTesting::Screenshot(m_display, m_native), cairo_surface_destroy);
    };
    const auto legendShare = [&](cairo_surface_t* picture) {
        return ZrTesting::DrawnShare(picture, legend.left, legend.top, legend.right - legend.left,
                                     legend.bottom - legend.top);
    };
    // The towers' geometry is built on the layer loader's thread.
    const auto tower = PixelOf(viewer, made.positions[5]);
    const unsigned long ground = PixelAt(m_display, m_native, 5, 5);
    // Draws again at each poll, because geometry that has become ready shows only in a new frame.
    // The pixel at (5, 5) stands for bare ground.
    ASSERT_TRUE(RunUntil([&] {
        viewer->GetCanvasControl()->Draw();
        XSync(m_display, False);
        return PixelAt(m_display, m_native, tower.x, tower.y) != ground;
    })) << "the tower is drawn";
    const auto before = shot();
    ASSERT_TRUE(before);
    // Makes sure the legend is there to begin with; otherwise its absence at the end would prove
    // nothing.
    ASSERT_GT(legendShare(before.get()), 0.05) << "the legend is drawn";

    auto other = host->Make();
    host->Select(other);
    // The count is the host's total, so 2 means the second component has done its own first zoom.
    ASSERT_TRUE(RunUntil([&] { return host->DefaultZooms == 2; }));
    other->GetCanvasControl()->Draw();
    RunQueued(5);
    EXPECT_FALSE(viewer->GetCanvasControl()->GetSwapChain()) << "the hidden map keeps no overlay chain";

    host->Select(viewer);
    // Taken without running the queue after Select, so no timer tick can have drawn the picture in
    // between.
    const auto again = shot();
    EXPECT_LE(Differing(before.get(), again.get(), map), 100) << "the viewer's picture at once";

    // A window over the map and gone again: the map's window draws its picture on the expose.
    const int screen = DefaultScreen(m_display);
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving or framing the cover; the background pixel lets the
    // server paint it without any drawing here.
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(m_display, screen);
    const ::Window cover =
        XCreateWindow(m_display, RootWindow(m_display, screen), 100, 100, 600, 400, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(m_display, cover);
    XSync(m_display, False);
    RunQueued(5);
    XDestroyWindow(m_display, cover);
    // The server has removed the cover once this returns, so the queue run next can find the
    // expose event.
    XSync(m_display, False);
    RunQueued(5);
    const auto exposed = shot();
    EXPECT_LE(Differing(before.get(), exposed.get(), map), 100) << "the viewer's picture after the expose";

    host->Select(other);
    // Again with no queue run: the other map must cover the legend as part of being selected.
    const auto left = shot();
    EXPECT_LT(legendShare(left.get()), 0.01) << "no legend of the viewer on the other mode's map";
}
