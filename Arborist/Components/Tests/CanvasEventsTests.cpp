/*
 * Tests how the map component reacts to canvas messages, what its read-outs, overlay labels and
 * raster layers show, and how the legend is drawn. The CanvasEvents fixture sends window messages
 * to the canvas of an offscreen component and then inspects the camera, the layers, the cursor and
 * the counted callbacks. Time comes from the fixture's own clock, so throttling is tested without
 * waiting. Some expected values are computed by outside programs, numpy and cs2cs, which must be
 * installed. The LegendDrawing fixture needs no component: it draws into a recording canvas and
 * compares the recorded calls.
 */
#include "ComponentHost.h"
#include "RecordingCanvas.h"

#include <ZrTesting/LogCapture.h>

#include <ZrTesting/MapTileFakes.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

namespace {

using ComponentTests::ComponentHost;
using ComponentTests::RecordingCanvas;
using ComponentTests::RecordingComponent;
using ZrTesting::LogCapture;
using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;
using ShapeLayer = ZR::Spatial::Shape::impl::ShapeLayerImpl;

// Runs a command and returns its standard output without trailing line ends. A pipe that cannot be
// opened gives an empty string, and the exit status is not passed on, so callers have to notice a
// failed command by its output.
std::string Shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

// Formats one or two numbers. A format with a single placeholder is fine, since printf ignores
// surplus arguments; the zoom checks pass 0 as the unused second one. Text beyond 127 characters
// would be cut off.
std::string Format(const char* format, double a, double b) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Packs a pixel position as mouse messages carry it: x in the low word, y in the high word.
LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

// Each test gets a fresh host and component with a known view, so selections, counters and the
// clock do not carry over between tests.
class CanvasEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The environment is set once for the suite, before the first SetUp creates a component,
        // because the choice of renderer and window backend has to be in place by then.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
    }
    void SetUp() override {
        host = std::make_unique<ComponentHost>();
        component = host->Make();
        canvas = component->GetCanvasControl();
        // The viewport is set before the zoom because the fit depends on it. The box is 5000 m by
        // 2000 m; on 1000 by 800 pixels the width decides, which gives about 5 m per pixel with
        // 397500, 108000 in the middle.
        component->GetCamera()->SetViewport(1000, 800);
        component->ZoomToExtent({{395000, 107000}, {400000, 109000}});
        // The read-outs take their time from the fixture's field, so a test moves time on by
        // adding to now.
        component->SetReadOutClock([this] { return now; });
    }
    // The canvas and the component are released before the host that made them.
    void TearDown() override {
        canvas.Reset();
        component.Reset();
        host.reset();
    }
    LRESULT Send(UINT message, WPARAM flags, int x, int y) { return canvas->SendMessage(message, flags, At(x, y)); }
    // A layer of points at the world positions of a grid of pixels.
    Core::Ptr<ShapeLayer> Towers() {
        // Builds 10 columns (x 50 to 950) by 10 rows (y 40 to 760), so 100 towers. The positions
        // are converted with the current view, so call this after any zoom or pan that the test
        // relies on.
        auto layer = Core::MakeObject<ShapeLayer>(1);
        for (int x = 50; x < 1000; x += 100)
            for (int y = 40; y < 800; y += 80) {
                const auto world = component->ScreenToWorld({x, y});
                layer->AddShapeObject(std::span<const Geometry::Point3<double>>(&world, 1));
            }
        return layer;
    }
    // Casts the count so that it compares with PeerCount without mixing signed and unsigned
    // values.
    std::size_t Selected(const Core::Ptr<ShapeLayer>& layer) {
        return static_cast<std::size_t>(layer->GetSelectedShapeObjectCount());
    }
    // numpy's count of the layer's points inside the world box of two pixels.
    std::size_t PeerCount(const Core::Ptr<ShapeLayer>& layer, Geometry::Point2<int> a, Geometry::Point2<int> b) {
        // The two corners may come in any order, and screen y runs opposite to world y, so the
        // script takes the minimum and maximum per axis. Points on the border count as inside.
        const auto p = component->GetGeoreferencer()->ScreenToWorld(a.x, a.y);
        const auto q = component->GetGeoreferencer()->ScreenToWorld(b.x, b.y);
        std::ostringstream points;
        // Seventeen significant digits reproduce a double exactly, so numpy judges the same
        // coordinates as the component, even for a tower close to the border.
        points.precision(17);
        for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(layer->GetShapeObjectCount()); ++i) {
            const auto* point = layer->GetShapeObjectAt(i)->GetPartPointsConst(0);
            points << (i ? "," : "") << "(" << point->x << "," << point->y << ")";
        }
        std::ostringstream script;
        script.precision(17);
        script << "/usr/bin/python3 -c 'import numpy as n; p=n.array([" << points.str() << "]); "
               << "lo=n.minimum([" << p.x << "," << p.y << "],[" << q.x << "," << q.y << "]); "
               << "hi=n.maximum([" << p.x << "," << p.y << "],[" << q.x << "," << q.y << "]); "
               << "print(int(n.all((p>=lo)&(p<=hi),axis=1).sum()))'";
        // stoul throws on empty output, so a missing Python or numpy fails the test instead of
        // counting as zero towers.
        return static_cast<std::size_t>(std::stoul(Shell(script.str())));
    }
    // System cursors loaded with a null instance are shared, so repeated loads give the same
    // handle and can be compared with GetCursor.
    HCURSOR Cursor(LPCWSTR id) { return LoadCursorW(nullptr, id); }

    std::unique_ptr<ComponentHost> host;
    Core::Ptr<RecordingComponent> component;
    Core::Ptr<Arb::Components::impl::MapUIComponentBaseImpl::CanvasControl> canvas;
    // Starts an hour after the clock's zero point rather than at zero, and changes only when a
    // test adds to it.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
};

// ---- input

TEST_F(CanvasEvents, APlainDragPansAndReportsTheNewViewOnce) {
    // Counts the callback separately from the component's own OnViewExtentChanged: both must fire
    // once per drag, at the release and not at each move.
    int viewChanged = 0;
    component->SetViewChangedCallback([&] { ++viewChanged; });
    const auto before = component->GetCamera()->GetPosition();
    Send(WM_LBUTTONDOWN, MK_LBUTTON, 500, 400);
    EXPECT_EQ(GetCursor(), Cursor(IDC_SIZEALL));
    Send(WM_MOUSEMOVE, MK_LBUTTON, 520, 380);
    Send(WM_MOUSEMOVE, MK_LBUTTON, 560, 350);
    EXPECT_EQ(component->Count("OnViewExtentChanged"), 0);
    Send(WM_LBUTTONUP, 0, 560, 350);
    EXPECT_NE(component->GetCamera()->GetPosition().x, before.x) << "the camera moved";
    EXPECT_EQ(component->Count("OnViewExtentChanged"), 1);
    EXPECT_EQ(viewChanged, 1);
    EXPECT_EQ(GetCursor(), Cursor(IDC_ARROW));
    // A second release with no press before it must leave the count at 1, which shows that the
    // first release ended the drag.
    Send(WM_LBUTTONUP, 0, 560, 350);
    EXPECT_EQ(component->Count("OnViewExtentChanged"), 1) << "a release without a press pans nothing";
    EXPECT_EQ(component->GetSelectionRectangleLayer()->GetShapeObjectCount(), 0);
}

// Covers three boxes in turn: a first selection, a second one added with Shift, and a third that
// replaces both. Each expected count comes from PeerCount, not from the component's own hit test.
TEST_F(CanvasEvents, ACtrlDragSelectsTheTowersInItsBandAndShiftGrowsTheSelection) {
    auto towers = Towers();
    component->GetShapeDrawing()->AddShapeLayer(towers);
    component->GetShapeDrawing()->SelectLayer(towers);
    component->ExecuteMapCommand(60);
    // Stops the test if the command did not switch the drawing mode, since the later failures
    // would then say little about the selection.
    ASSERT_EQ(component->GetShapeDrawing()->GetDrawingMode(), 2);

    const UINT held = MK_LBUTTON | MK_CONTROL;
    // The canvas hands a press the flags of the move before it, as the user's Ctrl move gives.
    Send(WM_MOUSEMOVE, MK_CONTROL, 120, 100);
    Send(WM_LBUTTONDOWN, held, 120, 100);
    Send(WM_MOUSEMOVE, held, 380, 300);
    const auto band = component->GetSelectionRectangleLayer();
    ASSERT_EQ(band->GetShapeObjectCount(), 1);
    auto* rubber = band->GetShapeObjectAt(std::uint64_t{0});
    EXPECT_EQ(rubber->GetAttributeValue("id").Value.ToInt64(), 16);
    const auto a = component->GetGeoreferencer()->ScreenToWorld(120, 100);
    const auto b = component->GetGeoreferencer()->ScreenToWorld(380, 300);
    // A closed rectangle has five points, the last repeating the first. The comparison below also
    // fixes the order: from the minimum corner along x, then up y, and back.
    ASSERT_EQ(rubber->CountPartPoints(0), 5u);
    const auto* ring = rubber->GetPartPointsConst(0);
    const double ring0[5][2] = {{std::min(a.x, b.x), std::min(a.y, b.y)},
                                {std::max(a.x, b.x), std::min(a.y, b.y)},
                                {std::max(a.x, b.x), std::max(a.y, b.y)},
                                {std::min(a.x, b.x), std::max(a.y, b.y)},
                                {std::min(a.x, b.x), std::min(a.y, b.y)}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(ring[i].x, ring0[i][0]) << i;
        EXPECT_DOUBLE_EQ(ring[i].y, ring0[i][1]) << i;
    }
    // The button flag is absent on release, as Windows reports the state after the button has gone
    // up, while Ctrl is still held.
    Send(WM_LBUTTONUP, MK_CONTROL, 380, 300);
    EXPECT_EQ(band->GetShapeObjectCount(), 0) << "the band goes on release";
    // In pixels, the columns 150, 250 and 350 and the rows 120, 200 and 280 lie in the box, so 9
    // towers are expected. The check for more than zero keeps an empty box from passing as a
    // match.
    const std::size_t first = PeerCount(towers, {120, 100}, {380, 300});
    ASSERT_GT(first, 0u);
    EXPECT_EQ(Selected(towers), first);
    EXPECT_EQ(component->Count("OnSelectionChanged"), 1);

    // With Shift a box elsewhere adds its towers.
    Send(WM_MOUSEMOVE, MK_CONTROL | MK_SHIFT, 600, 450);
    Send(WM_LBUTTONDOWN, held | MK_SHIFT, 600, 450);
    Send(WM_MOUSEMOVE, held | MK_SHIFT, 900, 700);
    Send(WM_LBUTTONUP, MK_CONTROL | MK_SHIFT, 900, 700);
    const std::size_t second = PeerCount(towers, {600, 450}, {900, 700});
    ASSERT_GT(second, 0u);
    // The counts may simply be added because the two boxes share no tower. The second holds
    // columns 650, 750 and 850 and rows 520, 600 and 680, again 9, so 18 are selected in all.
    EXPECT_EQ(Selected(towers), first + second);

    // Without Shift the box replaces the selection.
    Send(WM_MOUSEMOVE, MK_CONTROL, 600, 450);
    Send(WM_LBUTTONDOWN, held, 600, 450);
    Send(WM_MOUSEMOVE, held, 900, 700);
    Send(WM_LBUTTONUP, MK_CONTROL, 900, 700);
    // Falling back from 18 to 9 shows that the old selection was dropped; had it been kept, the
    // count would have stayed at 18.
    EXPECT_EQ(Selected(towers), second);
    // One report for each of the three releases, none for the presses or moves.
    EXPECT_EQ(component->Count("OnSelectionChanged"), 3);
}

TEST_F(CanvasEvents, ACtrlClickMakesNoBoxYetReportsTheSelection) {
    auto towers = Towers();
    component->GetShapeDrawing()->AddShapeLayer(towers);
    component->ExecuteMapCommand(60);
    // A click between four towers.
    Send(WM_MOUSEMOVE, MK_CONTROL, 100, 80);
    Send(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 100, 80);
    // The selection is what the drawing made of the press; the release adds no box.
    const std::size_t pressed = Selected(towers);
    Send(WM_LBUTTONUP, MK_CONTROL, 100, 80);
    EXPECT_EQ(Selected(towers), pressed);
    EXPECT_EQ(component->Count("OnSelectionChanged"), 1);
    EXPECT_EQ(component->GetSelectionRectangleLayer()->GetShapeObjectCount(), 0);
    EXPECT_EQ(component->Count("OnViewExtentChanged"), 0) << "no pan";
}

// The canvas normally relies on the flags of the last move. Here that move carried no Ctrl, so the
// press can be recognised as an edit just by the keyboard state.
TEST_F(CanvasEvents, ACtrlPressedSinceTheLastMoveStillEdits) {
    component->ExecuteMapCommand(60);
    Send(WM_MOUSEMOVE, 0, 200, 200);
    BYTE keys[256] = {};
    // The high bit of an entry marks the key as held down, as in the array that GetKeyboardState
    // fills.
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    Send(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, 200, 200);
    // The key is released again straight after the press, so that the remaining messages and later
    // tests do not run with Ctrl held.
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_EQ(component->GetSelectionRectangleLayer()->GetShapeObjectCount(), 1) << "no pan: the band is begun";
    Send(WM_MOUSEMOVE, MK_CONTROL, 200, 200);
    Send(WM_LBUTTONUP, MK_CONTROL, 200, 200);
    EXPECT_EQ(component->Count("OnViewExtentChanged"), 0);
}

// Plays four complete Ctrl clicks, with key down, move, press, release and key up. The key
// messages in between must neither end the figure nor begin a new one.
TEST_F(CanvasEvents, CtrlClicksWhileMeasuringAddPointsToOneFigure) {
    component->ExecuteMapCommand(78);
    const Geometry::Point2<int> clicks[] = {{100, 100}, {300, 120}, {500, 400}, {700, 300}};
    std::size_t n = 0;
    for (const auto& click : clicks) {
        // The plain move ends a few pixels away, so that each click is preceded by a move without
        // Ctrl and then by one with it.
        Send(WM_MOUSEMOVE, 0, click.x - 3, click.y - 3);
        canvas->SendMessage(WM_KEYDOWN, VK_CONTROL, 1);
        Send(WM_MOUSEMOVE, MK_CONTROL, click.x, click.y);
        Send(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, click.x, click.y);
        Send(WM_LBUTTONUP, MK_CONTROL, click.x, click.y);
        canvas->SendMessage(WM_KEYUP, VK_CONTROL, 0xC0000001);
        ++n;
        const auto layer = component->GetMeasurementLayer();
        // The figure count must stay at 1 while its point count grows by one per click: 1, 2, 3
        // and 4. The assertion also protects the access to object 0 below.
        ASSERT_EQ(layer->GetShapeObjectCount(), 1);
        EXPECT_EQ(layer->GetShapeObjectAt(std::uint64_t{0})->CountPartPoints(0), n);
    }
}

// Checks three right-button sequences against the same counter. A plain click opens the menu,
// while a click with Ctrl and a release without a press leave the count at 1.
TEST_F(CanvasEvents, TheMenuOpensOnlyOnAPlainRightClick) {
    Send(WM_RBUTTONDOWN, MK_RBUTTON, 300, 300);
    Send(WM_RBUTTONUP, 0, 300, 300);
    EXPECT_EQ(component->Count("OnCanvasContextMenu"), 1);
    // The move comes first because the press takes over the modifier flags of the move before it;
    // the plain move further down clears them in the same way.
    Send(WM_MOUSEMOVE, MK_CONTROL, 300, 300);
    Send(WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, 300, 300);
    Send(WM_RBUTTONUP, MK_CONTROL, 300, 300);
    EXPECT_EQ(component->Count("OnCanvasContextMenu"), 1);
    EXPECT_EQ(component->Count("OnSelectionChanged"), 1) << "a Ctrl release reports the selection";
    Send(WM_MOUSEMOVE, 0, 300, 300);
    Send(WM_RBUTTONUP, 0, 300, 300);
    EXPECT_EQ(component->Count("OnCanvasContextMenu"), 1) << "a release without its press";
}

TEST_F(CanvasEvents, ARepeatedKeyRunsOnlyItsShortcut) {
    component->ExecuteMapCommand(61);
    SetCursor(Cursor(IDC_ARROW));
    // Bit 30 of the key message's lParam says that the key was already down, which marks an
    // auto-repeat; the low word is the repeat count. The same message without that bit, sent next,
    // counts as a first press.
    canvas->SendMessage(WM_KEYDOWN, VK_CONTROL, 0x40000001);
    EXPECT_EQ(GetCursor(), Cursor(IDC_ARROW)) << "auto-repeat changes no cursor";
    canvas->SendMessage(WM_KEYDOWN, VK_CONTROL, 1);
    EXPECT_EQ(GetCursor(), Cursor(IDC_CROSS)) << "Ctrl in a drawing mode";
    canvas->SendMessage(WM_KEYUP, VK_CONTROL, 0xC0000001);
    EXPECT_EQ(GetCursor(), Cursor(IDC_ARROW));
    // The shortcut itself repeats.
    canvas->SendMessage(WM_KEYDOWN, 'S', 1);
    // This message is a repeat, yet it must run the shortcut again. If it were ignored, the mode
    // switched on by the first S would remain and the check for mode 0 would fail.
    canvas->SendMessage(WM_KEYDOWN, 'S', 0x40000001);
    EXPECT_EQ(component->GetShapeDrawing()->GetDrawingMode(), 0) << "S twice: on and off";
}

// ---- read-outs

TEST_F(CanvasEvents, TheReadOutsFollowTheCursorOncePer64Milliseconds) {
    // The recording component supplies this height when the input point is adjusted, so seeing
    // 12.50 in the read-out shows that the adjustment ran before the text was written.
    component->AdjustedHeight = 12.5;
    Send(WM_MOUSEMOVE, 0, 300, 200);
    const auto world = component->ScreenToWorld({300, 200});
    EXPECT_EQ(component->GetReadOut("coordinates").text, Format("%.2f m\n%.2f m", world.x, world.y));
    EXPECT_EQ(component->GetReadOut("height").text, "▲ 12.50 m") << "after AdjustInputPoint";
    // The camera's z is negative when it looks at the map, as the SetDistance calls with negative
    // values show, so the read-out uses the absolute value.
    EXPECT_EQ(component->GetReadOut("zoom").text,
              Format("📐 %.2f", std::fabs(component->GetCamera()->GetPosition().z), 0));
    // One hundred steps of 0.5 ms make 50 ms, below the 64 ms limit, so the text must still show
    // the first position although the cursor has moved on.
    for (int i = 1; i <= 100; ++i) {
        now += std::chrono::microseconds(500);
        Send(WM_MOUSEMOVE, 0, 300 + i, 200 + i);
    }
    EXPECT_EQ(component->GetReadOut("coordinates").text, Format("%.2f m\n%.2f m", world.x, world.y))
        << "100 moves in 50 ms write once";
    // Adds up to 65 ms since the last write, just past the limit, so the next move is written.
    now += std::chrono::milliseconds(15);
    Send(WM_MOUSEMOVE, 0, 700, 600);
    const auto later = component->ScreenToWorld({700, 600});
    EXPECT_EQ(component->GetReadOut("coordinates").text, Format("%.2f m\n%.2f m", later.x, later.y));

    // The wheel rewrites only the zoom, on the same clock.
    now += std::chrono::milliseconds(65);
    // The high word carries the wheel distance, and 120 is one notch. Another 65 ms have passed,
    // so the wheel may write; the unchanged coordinates show that it touches the zoom alone.
    canvas->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), At(700, 600));
    EXPECT_EQ(component->GetReadOut("zoom").text,
              Format("📐 %.2f", std::fabs(component->GetCamera()->GetPosition().z), 0));
    EXPECT_EQ(component->GetReadOut("coordinates").text, Format("%.2f m\n%.2f m", later.x, later.y));
}

// Compares the transformation with an independent program at two opposite corners and the centre
// of the view, so an error that grows with distance or swaps the axes would show.
TEST_F(CanvasEvents, TheGeographicReadOutIsCs2csLongitudeThenLatitude) {
    const Geometry::Point2<int> pixels[] = {{0, 0}, {500, 400}, {999, 799}};
    for (const auto& pixel : pixels) {
        // Each step exceeds the 64 ms limit; without it the second and third moves would leave the
        // text of the first pixel in place.
        now += std::chrono::milliseconds(100);
        Send(WM_MOUSEMOVE, 0, pixel.x, pixel.y);
        const auto world = component->ScreenToWorld(pixel);
        char command[256];
        // The doubled percent sign leaves a literal "%.9f" for cs2cs to read. Six decimals of a
        // metre are far finer than the tolerance of 1e-6 degrees, which is about a tenth of a
        // metre.
        std::snprintf(command, sizeof command, "echo '%.6f %.6f' | cs2cs -f '%%.9f' EPSG:3794 OGC:CRS84", world.x,
                      world.y);
        std::istringstream peer(Shell(command));
        double longitude = 0, latitude = 0;
        peer >> longitude >> latitude;
        // If cs2cs is missing or fails, the numbers stay near zero, and this stops the test with
        // the command in the message.
        ASSERT_GT(longitude, 5.0) << command;
        double readLongitude = 0, readLatitude = 0;
        const std::string text = component->GetReadOut("longlat").text;
        ASSERT_EQ(std::sscanf(text.c_str(), "%lf °\n%lf °", &readLongitude, &readLatitude), 2) << text;
        EXPECT_NEAR(readLongitude, longitude, 1e-6);
        EXPECT_NEAR(readLatitude, latitude, 1e-6);
        // sscanf lets a newline in its format match any white space or none, so the exact
        // separator needs this check of its own.
        EXPECT_NE(text.find(" °\n"), std::string::npos);
    }
}

// Nothing is drawn between the zoom and the checks, so a scale that was refreshed only by a frame
// would still be the old one here.
TEST_F(CanvasEvents, RightAfterAZoomPicksAndTheToleranceUseTheNewScale) {
    component->ZoomToExtent({{396000, 108000}, {397000, 108500}});
    Send(WM_MOUSEMOVE, 0, 10, 10);
    Box2 extent = Box2::Empty();
    component->GetGeoreferencer()->GetViewExtent(extent);
    // The box is 1000 m by 500 m, and the width of 1000 pixels decides, giving 1 m per pixel. The
    // view is then about 1000 m by 800 m and the tolerance about 1281 / 64, or 20 m.
    EXPECT_GE(extent.max.x - extent.min.x, 999.0);
    EXPECT_LE(extent.max.x - extent.min.x, 1001.0) << "the box fills the width";
    EXPECT_NEAR(component->GetPickTolerance(),
                std::hypot(extent.max.x - extent.min.x, extent.max.y - extent.min.y) / 64, 1e-9);
    const auto centre = component->ScreenToWorld({500, 400});
    EXPECT_NEAR(centre.x, 396500.0, 1.0);
    EXPECT_NEAR(centre.y, 108250.0, 1.0);
}

TEST_F(CanvasEvents, ASoftwareAdapterLimitsEveryComponentToOneFrameASecond) {
    // Capturing starts before the two components are made. The fixture's own component was created
    // earlier in SetUp and is not among the two expected lines.
    LogCapture capture;
    auto first = host->Make();
    auto second = host->Make();
    const auto lines = LogCapture::Messages(Platform::Logger::LevelInfo, "No GPU found");
    ASSERT_EQ(lines.size(), 2u) << "once per component";
    EXPECT_EQ(lines[0], "No GPU found. Software rendering is in use and frame rate of the component will be limited "
                        "to 1 Hz");
    EXPECT_TRUE(first->IsSoftwareRendering());
}

// ---- layers and legend

TEST_F(CanvasEvents, TheOverlayLabelsTheDrawingsLayersWithTheMapsTextSettings) {
    const auto labels = component->GetLabelRenderer();
    EXPECT_EQ(labels->GetMaximumLabels(), 500);
    component->DrawOverlay(1000, 800);
    EXPECT_EQ(labels->GetAlignments(), (std::array<std::int32_t, 3>{2, 0, 2})) << "nothing collected: the defaults";
    auto edited = Core::MakeObject<ShapeLayer>(1), empty = Core::MakeObject<ShapeLayer>(1),
         support = Core::MakeObject<ShapeLayer>(1);
    edited->AddShapeObjectFromWkt("POINT (396000 108000)");
    // The empty layer is added before the one with a shape, so finding the edited layer at the
    // front of the list proves a reordering and not just the order of insertion.
    component->GetShapeDrawing()->AddShapeLayer(empty);
    component->GetShapeDrawing()->AddShapeLayer(edited);
    component->GetSupportDrawing()->AddShapeLayer(support);
    component->DrawOverlay(1000, 800);
    EXPECT_EQ(labels->GetMaxLayoutSize(), (std::array<float, 2>{1000.0f, 500.0f}));
    const auto& list = labels->GetLayerList();
    // Two layers of the shape drawing, one of the support drawing and the measurement layer. The
    // size is asserted first because the lines below index up to 3.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].GetRaw(), edited.GetRaw()) << "the edited layers with shapes first";
    EXPECT_EQ(list[1].GetRaw(), support.GetRaw());
    EXPECT_EQ(list[2].GetRaw(), empty.GetRaw());
    EXPECT_EQ(list[3].GetRaw(), component->GetMeasurementLayer().GetRaw());
}

// Follows one list through repetition, reordering, shrinking and emptying. Layers are compared by
// address, because keeping the same layer object, and not an equal new one, is what is being
// tested.
TEST_F(CanvasEvents, RasterProductListsKeepTheirLayersAndFollowTheListsOrder) {
    using Fetcher = MapTileFakes::FakeFetcher;
    auto a = Core::MakeObject<Fetcher>(), b = Core::MakeObject<Fetcher>(), c = Core::MakeObject<Fetcher>();
    const auto entry = [](const char* name, const Core::Ptr<Fetcher>& fetcher) {
        Arb::Components::RasterProductLayer e;
        e.name = name;
        e.labels = {"0 m", "5 m"};
        e.source = Core::Ptr<MapServices::Interfaces::ITileFetcher>(fetcher);
        return e;
    };
    // Reads the order through the tile fetchers, which the test owns and can tell apart, since the
    // layers themselves are created by the component.
    const auto order = [&] {
        std::vector<const void*> fetchers;
        for (const auto& layer : *component->GetOverlayRenderer())
            fetchers.push_back(layer->GetTileFetcher().GetRaw());
        return fetchers;
    };
    const std::vector<const void*> abc = {a.GetRaw(), b.GetRaw(), c.GetRaw()};
    component->SetRasterProductLayers({entry("A", a), entry("B", b), entry("C", c)});
    ASSERT_EQ(order(), abc);
    std::vector<const void*> layers;
    for (const auto& layer : *component->GetOverlayRenderer()) {
        EXPECT_EQ(layer->GetFillCoarserLevels(), 0) << "overlays fetch at the view's level";
        layers.push_back(layer.GetRaw());
    }
    component->SetBaseMaps({Core::Ptr<MapServices::Interfaces::ITileFetcher>(Core::MakeObject<Fetcher>())});
    ASSERT_EQ(component->GetBaseMapRenderer()->GetLayers().size(), 1u);
    // Base maps have the flag set to 1 where the overlays above have 0, so the two renderers must
    // not share one default.
    EXPECT_EQ(component->GetBaseMapRenderer()->GetLayers()[0]->GetFillCoarserLevels(), 1);

    component->SetRasterProductLayers({entry("A", a), entry("B", b), entry("C", c)});
    std::vector<const void*> again;
    for (const auto& layer : *component->GetOverlayRenderer())
        again.push_back(layer.GetRaw());
    EXPECT_EQ(again, layers) << "the same list keeps its layers";
    EXPECT_EQ(component->GetLegend().GetBuildCount(), 2u) << "and rebuilds the legend";

    component->SetRasterProductLayers({entry("C", c), entry("A", a), entry("B", b)});
    EXPECT_EQ(order(), (std::vector<const void*>{c.GetRaw(), a.GetRaw(), b.GetRaw()}));
    // After the reordering, the layer found for fetcher A must still be the one recorded first, so
    // moving an entry does not replace its layer.
    EXPECT_EQ(component->GetOverlayRenderer()->FindLayer(a.GetRaw()).GetRaw(), layers[0]);
    // Overlay tiles are asked for only while the camera is near.
    component->GetCamera()->SetDistance(-4000.0);
    // The device is locked around each draw, as the test calls DrawScene directly and outside the
    // component's own frame handling.
    component->GetEngineDevice()->Lock();
    component->DrawScene();
    component->GetEngineDevice()->Unlock();
    // The distant view is drawn first because the fake keeps its requests: once the nearer frame
    // has filled the list, an empty one could no longer be checked. The limit therefore lies
    // between 3000 and 4000.
    EXPECT_TRUE(a->requests.empty()) << "|z| 4000";
    component->GetCamera()->SetDistance(-3000.0);
    component->GetEngineDevice()->Lock();
    component->DrawScene();
    component->GetEngineDevice()->Unlock();
    EXPECT_FALSE(a->requests.empty()) << "|z| 3000";

    component->SetRasterProductLayers({entry("B", b)});
    EXPECT_EQ(order(), (std::vector<const void*>{b.GetRaw()}));
    EXPECT_EQ(component->GetLegend().GetRowCount(), 1u);
    // The empty list has to clear both sides, the renderer's layers and the legend's rows.
    component->SetRasterProductLayers({});
    EXPECT_TRUE(order().empty());
    EXPECT_EQ(component->GetLegend().GetRowCount(), 0u);
}

// Feeds the legend with made-up products and a canvas that writes down each call, so positions and
// texts can be checked without rendering a window.
class LegendDrawing : public ::testing::Test {
protected:
    // Text sizes depend on the fonts found, so the test font configuration is set before the first
    // legend lays out any text.
    static void SetUpTestSuite() { setenv("FONTCONFIG_FILE", ZR_TEST_FONTS_CONF, 1); }
    Arb::Components::RasterProductLayer Entry(const std::string& name, std::vector<std::string> labels) {
        Arb::Components::RasterProductLayer entry;
        entry.name = name;
        entry.labels = std::move(labels);
        entry.visualization.colorMap = ZR::Data::ColorMap(ZR::Data::ColorMapType::Viridis);
        return entry;
    }
    Core::Ptr<RecordingCanvas> recorder = Core::MakeObject<RecordingCanvas>();
};

// Walks through the recorded calls in order with the index i, so the sequence of drawing is
// checked as well as the positions. Inserting or dropping one call in the legend shifts all the
// checks after it.
TEST_F(LegendDrawing, RowsBarsTitlesAndLabelsSitWhereTheLegendPutsThem) {
    Arb::Components::impl::MapLegend legend{Core::Ptr<Graphics::ICanvasRenderer>(recorder)};
    legend.Rebuild({Entry("Visoka vegetacija", {"0 m", "10 m", "20 m", "30 m", "40 m"}), Entry("Teren", {"a", "b"}),
                    Entry("Visoka vegetacija", {"x"}), Entry("Ažurnost", {"2020"})});
    // Four entries give three rows. The duplicate's single label "x" must not appear anywhere in
    // the calls below.
    ASSERT_EQ(legend.GetRowCount(), 3u) << "two entries of one name share a row";
    const float W = 1280, H = 770;
    legend.Draw(W, H);
    const auto& calls = recorder->Calls;
    ASSERT_FALSE(calls.empty());
    // Compares position and size with a small slack, since the boxes are computed in float.
    const auto near = [](const Graphics::CanvasBox& box, float x, float y, float w, float h) {
        return std::fabs(box.min.x - x) < 1e-3 && std::fabs(box.min.y - y) < 1e-3 &&
               std::fabs(box.max.x - box.min.x - w) < 1e-3 && std::fabs(box.max.y - box.min.y - h) < 1e-3;
    };
    EXPECT_EQ(calls[0].kind, "fill");
    // The panel is 45 high per row: three rows make 135, so its top is at 770 - 135 - 5 = 630 and
    // its bottom at 765, 5 above the lower edge.
    EXPECT_TRUE(near(calls[0].box, W - 310, H - 45 * 3 - 5, 305, 135));
    EXPECT_FLOAT_EQ(recorder->LastFillAlpha, 0.7f);
    // Row 1 (r = 40): bar, title, two end labels and three between them.
    std::size_t i = 1;
    EXPECT_EQ(calls[i].kind, "image");
    EXPECT_EQ(calls[i].text, "256x20");
    // Rows are counted from the bottom. Row 1 starts at 770 - 40 = 730, with the title at 730, the
    // labels at 745 and the bar from 760 to 765.
    EXPECT_TRUE(near(calls[i].box, W - 305, H - 40 + 30, 295, 5));
    ++i;
    EXPECT_EQ(calls[i].text, "Visoka vegetacija");
    EXPECT_TRUE(near(calls[i].box, W - 305, H - 40, 295, 15));
    ++i;
    EXPECT_EQ(calls[i].text, "0 m");
    EXPECT_EQ(calls[i].alignment, 0) << "leading";
    EXPECT_TRUE(near(calls[i].box, W - 305, H - 40 + 15, 295, 15));
    ++i;
    EXPECT_EQ(calls[i].text, "40 m");
    EXPECT_EQ(calls[i].alignment, 1) << "trailing";
    EXPECT_TRUE(near(calls[i].box, W - 305, H - 40 + 15, 295, 15));
    for (int k = 1; k <= 3; ++k) {
        ++i;
        EXPECT_EQ(calls[i].text, std::to_string(10 * k) + " m");
        EXPECT_EQ(calls[i].alignment, 2);
        const float centre = (calls[i].box.min.x + calls[i].box.max.x) / 2;
        // Five labels divide the 295 wide bar into four parts of 73.75, so the inner ones are
        // centred at 1048.75, 1122.5 and 1196.25.
        EXPECT_NEAR(centre, W - 305 + k * 295.0f / 4, 1e-3) << k;
        EXPECT_GT(calls[i].box.max.x - calls[i].box.min.x, 5.0f);
        EXPECT_NEAR(calls[i].box.min.y, H - 40 + 15, 1e-3);
    }
    // Row 2 (r = 80): two labels are the ends only.
    ++i;
    EXPECT_EQ(calls[i].kind, "image");
    EXPECT_TRUE(near(calls[i].box, W - 305, H - 80 + 30, 295, 5));
    ++i;
    EXPECT_EQ(calls[i].text, "Teren");
    ++i;
    EXPECT_EQ(calls[i].text, "a");
    ++i;
    EXPECT_EQ(calls[i].text, "b");
    // Row 3 (r = 120): one label shows the bar and the title only.
    ++i;
    EXPECT_TRUE(near(calls[i].box, W - 305, H - 120 + 30, 295, 5));
    ++i;
    EXPECT_EQ(calls[i].text, "Ažurnost");
    EXPECT_TRUE(near(calls[i].box, W - 305, H - 120, 295, 15));
    // Nothing may follow the last title: one fill, then seven, four and two calls for the rows, 14
    // in all.
    EXPECT_EQ(calls.size(), i + 1);

    // Frames draw, they do not rebuild.
    const int layouts = recorder->Layouts;
    legend.Draw(W, H);
    legend.Draw(W, H);
    // Text is laid out during Rebuild, so the count of layouts must not move while two more frames
    // are drawn.
    EXPECT_EQ(recorder->Layouts, layouts);
    EXPECT_EQ(legend.GetBuildCount(), 1u);
}

// A filled list comes before the empty one, so the test covers the release of existing rows and
// not just a legend that never had any.
TEST_F(LegendDrawing, AnEmptyListDrawsNothing) {
    Arb::Components::impl::MapLegend legend{Core::Ptr<Graphics::ICanvasRenderer>(recorder)};
    legend.Rebuild({Entry("Teren", {"a", "b"})});
    legend.Rebuild({});
    legend.Draw(800, 600);
    EXPECT_TRUE(recorder->Calls.empty());
    // Drawing must return before it even begins on the canvas, not begin and end an empty pass.
    EXPECT_EQ(recorder->Begins, 0);
    EXPECT_GT(recorder->Removed, 0) << "the previous list's resources are released";
}

// Covers both ways of making the bar, chosen by kind. The checks concern the existence and size of
// the image; the colours are not compared.
TEST_F(LegendDrawing, TheColourBarIsTheMapsBarOrItsStops) {
    Arb::Components::ProductVisualization bar;
    bar.colorMap = ZR::Data::ColorMap(ZR::Data::ColorMapType::Viridis);
    const auto image = Arb::Components::RenderColorScale(bar, 256, 20);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), 256);
    EXPECT_EQ(image->GetHeight(), 20);
    bar.kind = 1;
    const auto stops = Arb::Components::RenderColorScale(bar, 256, 20);
    ASSERT_TRUE(stops);
    EXPECT_EQ(stops->GetWidth(), 256);
}

} // namespace
