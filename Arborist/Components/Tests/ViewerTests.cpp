/*
 * Drives the viewer component and its shape-view handler through a real component host on an
 * offscreen window backend, then reads back camera, drawings, layout rules and window styles. One
 * base fixture prepares the environment and owns the host; one derived fixture calls the handler's
 * events directly on a recording component, the other works the viewer through canvas messages and
 * context menus. Both start from the same viewport and zoom extent, so expected positions can be
 * written as fixed map coordinates. Layers placed in the shape or support drawing during set-up
 * are the shared state that picks, selections and clearing act on.
 */
#include "ComponentHost.h"

#include <Arb/Components/ViewerComponent.h>
#include <Core/Utf.h>
#include <ZrTesting/LogCapture.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

namespace {

using Arb::Components::impl::ShapeViewHandler;
using Arb::Components::impl::ViewerComponentImpl;
using ComponentTests::ComponentHost;
using ComponentTests::RecordingComponent;
using ShapeLayer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ShapeObject = ZR::Spatial::Shape::impl::ShapeObjectImpl;
using Zoom = ZR::UI::Components::SelectionZoomType;
using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;

// Runs the command through the shell and returns its standard output without the trailing line
// ends. The exit status is not looked at: a command that fails without printing gives an empty
// string, the same as a pipe that could not be opened.
std::string Shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    // fread returns 0 at the end of the output or on an error, which ends the loop. Appending by
    // count keeps a short last block exact, since the buffer has no terminator.
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    pclose(pipe);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

class Offscreen : public ::testing::Test {
protected:
    // The host is a member initializer, so it is built with each test object. The variables have
    // to be set before that, which this suite-level hook guarantees; the final 1 overwrites values
    // already in the environment.
    static void SetUpTestSuite() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
    }
    // Members of a derived fixture are destroyed before those of its base, so without this reset
    // the component pointers would be let go while the host still stood. Here the host goes first
    // and the fixture's pointers follow.
    void TearDown() override { host.reset(); }
    std::unique_ptr<ComponentHost> host = std::make_unique<ComponentHost>();
};

// ---- the shape-view handler

class Handler : public Offscreen {
protected:
    void SetUp() override {
        component = host->Make();
        component->GetCamera()->SetViewport(1000, 800);
        // The middle of this extent is (397500, 108000), 1000 east of the triangle's middle, so
        // centring on the triangle shows as a change in x while y stays.
        component->ZoomToExtent({{395000, 107000}, {400000, 109000}});
        handler = Core::MakeObject<ShapeViewHandler>(component.GetRaw());
        edited = Core::MakeObject<ShapeLayer>(3);
        // The bounding box of this triangle has its middle at (396500, 108000), whereas its
        // centroid is near (396666.7, 107833.3). The expected positions below therefore tell the
        // two apart: picks go to the middle of the box.
        edited->AddShapeObjectFromWkt("POLYGON ((396000 107500, 397000 107500, 397000 108500, 396000 107500))");
        // The point is held by the support drawing alone, while the other two layers are in the
        // shape drawing; the selection tests rely on this split.
        support = Core::MakeObject<ShapeLayer>(1);
        support->AddShapeObjectFromWkt("POINT (398000 108200)");
        other = Core::MakeObject<ShapeLayer>(2);
        other->AddShapeObjectFromWkt("LINESTRING (395500 107200, 395600 107300)");
        component->GetShapeDrawing()->AddShapeLayer(other);
        component->GetShapeDrawing()->AddShapeLayer(edited);
        component->GetSupportDrawing()->AddShapeLayer(support);
    }
    // The camera's position in world coordinates. The z is put back to the camera's own height
    // after the conversion, so that comparing z tells whether the zoom changed.
    Geometry::Point3<double> Centre() {
        const auto p = component->GetCamera()->GetPosition();
        auto world = component->GetGeoreferencer()->ToWorld({p.x, p.y, 0});
        world.z = p.z;
        return world;
    }
    ShapeObject* First(const Core::Ptr<ShapeLayer>& layer) { return layer->GetShapeObjectAt(std::uint64_t{0}); }

    Core::Ptr<RecordingComponent> component;
    Core::Ptr<ShapeViewHandler> handler;
    Core::Ptr<ShapeLayer> edited, support, other;
};

// None leaves the map alone, Center moves it at the same zoom, and Fit on a shape or layer also
// changes the zoom. A single point has no size to fit, so Fit keeps the zoom there. Parts and
// vertices react to Center but not to Fit, and null, empty or out-of-range picks leave the view as
// it was.
TEST_F(Handler, PicksMoveTheMapByModeAndKind) {
    struct Case {
        const char* name;
        std::function<void()> pick;
        // When this is false the loop compares with the view before the pick, and x, y and
        // keepsZoom of the row are not read.
        bool moves;
        double x, y;
        bool keepsZoom;
    };
    const Case cases[] = {
        {"shape 0", [&] { handler->OnShapeSelected(nullptr, First(edited), Zoom::None); }, false, 0, 0, true},
        {"shape 1", [&] { handler->OnShapeSelected(nullptr, First(edited), Zoom::Center); }, true, 396500, 108000,
         true},
        {"shape 2", [&] { handler->OnShapeSelected(nullptr, First(edited), Zoom::Fit); }, true, 396500, 108000, false},
        {"null shape", [&] { handler->OnShapeSelected(nullptr, nullptr, Zoom::Fit); }, false, 0, 0, true},
        {"one point 2", [&] { handler->OnShapeSelected(nullptr, First(support), Zoom::Fit); }, true, 398000, 108200,
         true},
        {"layer 1", [&] { handler->OnLayerSelected(nullptr, edited.GetRaw(), Zoom::Center); }, true, 396500, 108000,
         true},
        {"layer 2", [&] { handler->OnLayerSelected(nullptr, edited.GetRaw(), Zoom::Fit); }, true, 396500, 108000,
         false},
        {"null layer", [&] { handler->OnLayerSelected(nullptr, nullptr, Zoom::Fit); }, false, 0, 0, true},
        {"empty layer",
         [&] {
             // This layer has no shapes and belongs to no drawing, so there is no extent to move
             // to even with Fit.
             auto empty = Core::MakeObject<ShapeLayer>(3);
             handler->OnLayerSelected(nullptr, empty.GetRaw(), Zoom::Fit);
         },
         false, 0, 0, true},
        {"part 1", [&] { handler->OnPartSelected(nullptr, First(edited), 0, Zoom::Center); }, true, 396500, 108000,
         true},
        {"part 2", [&] { handler->OnPartSelected(nullptr, First(edited), 0, Zoom::Fit); }, false, 0, 0, true},
        {"vertex 1", [&] { handler->OnPointSelected(nullptr, First(edited), 0, 1, Zoom::Center); }, true, 397000,
         107500, true},
        {"vertex 2", [&] { handler->OnPointSelected(nullptr, First(edited), 0, 1, Zoom::Fit); }, false, 0, 0, true},
        {"vertex past the part", [&] { handler->OnPointSelected(nullptr, First(edited), 0, 9, Zoom::Center); }, false,
         0, 0, true},
        {"negative vertex", [&] { handler->OnPointSelected(nullptr, First(edited), 0, -1, Zoom::Center); }, false, 0, 0,
         true},
        {"part past the shape", [&] { handler->OnPointSelected(nullptr, First(edited), 3, 0, Zoom::Center); }, false, 0,
         0, true},
        {"null vertex shape", [&] { handler->OnPointSelected(nullptr, nullptr, 0, 0, Zoom::Center); }, false, 0, 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts from the same view; otherwise a row that expects no move, or a changed
        // zoom, would depend on the rows before it.
        component->ZoomToExtent({{395000, 107000}, {400000, 109000}});
        const auto before = Centre();
        c.pick();
        const auto after = Centre();
        if (!c.moves) {
            EXPECT_NEAR(after.x, before.x, 1e-6);
            EXPECT_NEAR(after.y, before.y, 1e-6);
            // The height is compared exactly: a pick that must not zoom may not even recompute it
            // to a nearly equal value.
            EXPECT_EQ(after.z, before.z);
            continue;
        }
        EXPECT_NEAR(after.x, c.x, 1e-6);
        EXPECT_NEAR(after.y, c.y, 1e-6);
        if (c.keepsZoom)
            EXPECT_EQ(after.z, before.z);
        else
            EXPECT_NE(after.z, before.z);
    }
}

TEST_F(Handler, APickedLayerBecomesTheLayerUnderEditOfTheDrawingsThatHoldIt) {
    const auto shapes = component->GetShapeDrawing();
    const auto supports = component->GetSupportDrawing();
    // Another layer is selected first, so that the edited layer becoming the selected one can come
    // only from the pick.
    shapes->SelectLayer(other);
    handler->OnLayerSelected(nullptr, edited.GetRaw(), Zoom::None);
    EXPECT_EQ(shapes->GetSelectedLayer().GetRaw(), edited.GetRaw()) << "also in mode 0";
    handler->OnLayerSelected(nullptr, support.GetRaw(), Zoom::None);
    EXPECT_EQ(supports->GetSelectedLayer().GetRaw(), support.GetRaw());
    EXPECT_EQ(shapes->GetSelectedLayer().GetRaw(), edited.GetRaw()) << "a support-only layer leaves the shape drawing";
}

TEST_F(Handler, AClearedSelectionClearsTheMapsSelections) {
    // One shape is selected in each drawing, because a single cleared event has to reach both the
    // support and the shape drawing.
    support->SelectShapeObject(First(support), false);
    edited->SelectShapeObject(First(edited), false);
    handler->OnSelectionCleared(nullptr);
    EXPECT_EQ(support->GetSelectedShapeObjectCount(), 0u);
    EXPECT_EQ(edited->GetSelectedShapeObjectCount(), 0u);
    // No result is checked for these three events; the test passes when they return normally with
    // a null sender.
    handler->OnViewEvent(nullptr);
    handler->OnViewEmptied(nullptr);
    handler->OnShapeModified(nullptr, First(edited));
}

// ---- the viewer

class Viewer : public Offscreen {
protected:
    void SetUp() override {
        viewer = host->MakeAs<ViewerComponentImpl>();
        // Counts the viewer's requests for a new layout, from before the first zoom and layer
        // change on; the inquiry test compares the running total.
        viewer->SetLayoutUpdateCallback([this] { ++layoutUpdates; });
        viewer->GetCamera()->SetViewport(1000, 800);
        viewer->ZoomToExtent({{395000, 107000}, {400000, 109000}});
        towers = Core::MakeObject<ShapeLayer>(1);
        towers->SetName("Stolpi");
        for (int i = 0; i < 40; ++i)
            towers->AddShapeObjectFromWkt("POINT (" + std::to_string(X(i)) + " " + std::to_string(Y(i)) + ")");
        viewer->SetVectorProductLayers({towers});
        viewer->GetCanvasControl()->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    }
    // Reads the window's own style bit. IsWindowVisible would also depend on the parents being
    // visible, which says nothing about whether the view itself was opened.
    static bool Shown(HWND window) { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_VISIBLE) != 0; }
    // Towers farther apart than the pick tolerance of the view.
    static double X(int i) { return 395100.0 + 12000.0 * i; }
    // Neighbours differ by 35 in y, less than the tolerance (about 84 for a 5000 by 2000 view), so
    // it is the 12000 step in x that separates them. Tower 10 stands at (515100, 107650).
    static double Y(int i) { return 107300.0 + 35.0 * i; }
    UI::SizeRule Rule(std::size_t index) { return viewer->GetWindow()->GetRule(index); }
    // Goes from world to scene to screen. The result is in whole pixels, so converting it back
    // does not give exactly the same world point; tests that compare positions convert the pixel
    // again.
    Geometry::Point2<int> PixelOf(double x, double y) {
        const auto scene = viewer->GetGeoreferencer()->FromWorld({x, y, 0});
        const auto pixel = viewer->GetCamera()->GroundToScreen(scene);
        return {pixel.x, pixel.y};
    }
    std::vector<std::string> MenuTexts(UI::ContextMenu& menu) {
        std::vector<std::string> texts;
        const int count = GetMenuItemCount(menu->GetHandle());
        for (int i = 0; i < count; ++i) {
            char16_t text[128] = {};
            // Made anew for each item because GetMenuItemInfoW overwrites cch with the length of
            // the text; reusing it would shrink the buffer size given for the next item.
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_STRING;
            info.dwTypeData = text;
            info.cch = 128;
            GetMenuItemInfoW(menu->GetHandle(), static_cast<UINT>(i), TRUE, &info);
            texts.push_back(Core::Utf::ToUtf8(text));
        }
        return texts;
    }
    // Finds the command id of the item at this position and invokes it directly, without showing
    // the menu. A failed assertion leaves just this helper, and the calling test goes on.
    void Choose(UI::ContextMenu& menu, int index) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID;
        ASSERT_TRUE(GetMenuItemInfoW(menu->GetHandle(), static_cast<UINT>(index), TRUE, &info));
        menu->InvokeCommand(static_cast<int>(info.wID));
    }

    Core::Ptr<ViewerComponentImpl> viewer;
    Core::Ptr<ShapeLayer> towers;
    int layoutUpdates = 0;
};

TEST_F(Viewer, StartsWithTheShapeViewClosedAndNoMapKeys) {
    EXPECT_FALSE(Shown(viewer->GetShapeView().GetHandle()));
    host->Select(viewer);
    EXPECT_FALSE(Shown(viewer->GetShapeView().GetHandle())) << "activation shows the panel, not the closed view";
    EXPECT_EQ(Rule(0).kind, 3);
    EXPECT_EQ(Rule(0).value, 0.0);
    EXPECT_TRUE(viewer->GetShapeViewHandler());
    // Letter key codes equal the upper-case ASCII letters, so the characters can be sent as they
    // are. All three modes must still be 0 afterwards.
    for (int key : {'S', 'W', 'T', 'R', 'V', 'I', 'C', 'D', 'F', 'G', 'P'})
        viewer->GetCanvasControl()->SendMessage(WM_KEYDOWN, static_cast<WPARAM>(key), 1);
    EXPECT_EQ(viewer->GetShapeDrawing()->GetDrawingMode(), 0);
    EXPECT_EQ(viewer->GetShapeDrawing()->GetTransformMode(), 0);
    EXPECT_EQ(viewer->GetShapeDrawing()->GetSnapMode(), 0);
}

TEST_F(Viewer, TheMenuHoldsTheFourInquiriesInOrderAndEachCallsItsCallback) {
    std::vector<std::pair<Geometry::Point2<double>, bool>> identified;
    std::vector<Geometry::Point2<int>> opened;
    viewer->SetIdentifyAtPointCallback(
        [&](Geometry::Point2<double> point, bool growth) { identified.emplace_back(point, growth); });
    viewer->SetOpenViewer3DAtPixelCallback([&](Geometry::Point2<int> pixel) { opened.push_back(pixel); });
    UI::ContextMenu menu;
    viewer->OnCanvasContextMenu(menu, {321, 234});
    EXPECT_EQ(MenuTexts(menu),
              (std::vector<std::string>{"Prikaži vrednosti geoobjektov", "Prikaži vrednosti vidnih rastrov",
                                        "Prikaži prirastek vegetacije", "Prikaži 3D vizualizacijo"}));
    // Entries 1 and 2 share the identify callback and differ in its flag, false and then true;
    // entry 3 hands over the pixel itself. Entry 0 has no callback here and is covered by the
    // tolerance test.
    Choose(menu, 1);
    Choose(menu, 2);
    Choose(menu, 3);
    const auto world = viewer->GetGeoreferencer()->ScreenToWorld(321, 234);
    ASSERT_EQ(identified.size(), 2u);
    // Exact equality holds because the view has not changed since the menu was opened and the same
    // conversion gives both values.
    EXPECT_EQ(identified[0].first.x, world.x);
    EXPECT_EQ(identified[0].first.y, world.y);
    EXPECT_FALSE(identified[0].second);
    EXPECT_TRUE(identified[1].second);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].x, 321);
    EXPECT_EQ(opened[0].y, 234);
}

TEST_F(Viewer, AnInquiryWithoutItsCallbackOnlyWarns) {
    // Stands before the choice so that the warning falls within the capture; the test expects
    // exactly one.
    ZrTesting::LogCapture capture;
    UI::ContextMenu menu;
    viewer->OnCanvasContextMenu(menu, {1, 1});
    Choose(menu, 3);
    EXPECT_EQ(ZrTesting::LogCapture::Messages(Platform::Logger::LevelWarn, "Callback not set!").size(), 1u);
}

TEST_F(Viewer, TheFirstInquiryShowsTheSupportShapesWithinTheToleranceAndEscapeClosesThem) {
    const double tolerance = viewer->GetPickTolerance();
    Box2 extent = Box2::Empty();
    viewer->GetGeoreferencer()->GetViewExtent(extent);
    // The expected tolerance, the view's diagonal divided by 64, is worked out by numpy in a
    // separate process. Seventeen significant digits carry a double through text without loss. The
    // machine needs python3 with numpy at this path: without output, std::stod throws and the test
    // fails.
    char script[256];
    std::snprintf(script, sizeof script,
                  "/usr/bin/python3 -c 'import numpy; print(repr(float(numpy.hypot(%.17g, %.17g) / 64)))'",
                  extent.max.x - extent.min.x, extent.max.y - extent.min.y);
    EXPECT_DOUBLE_EQ(tolerance, std::stod(Shell(script)));

    const auto pixel = PixelOf(X(10), Y(10));
    UI::ContextMenu menu;
    viewer->OnCanvasContextMenu(menu, pixel);
    Choose(menu, 0);
    // The inquiry works from the whole pixel, so the expected towers are counted around the point
    // that pixel maps to, not around the tower's own coordinates.
    const auto world = viewer->GetGeoreferencer()->ScreenToWorld(pixel.x, pixel.y);
    std::size_t expected = 0;
    for (int i = 0; i < 40; ++i)
        expected += std::fabs(X(i) - world.x) <= tolerance && std::fabs(Y(i) - world.y) <= tolerance;
    // These bounds keep the check meaningful: a pick that hits nothing, or one that takes in a
    // large share of the 40 towers, would prove little about the tolerance.
    ASSERT_GT(expected, 0u);
    ASSERT_LT(expected, 5u) << tolerance;
    // The picked shapes are in the view (which clears the map's selection as it fills).
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(viewer->GetShapeView()->ContainsShape(towers->GetShapeObjectAt(static_cast<std::uint64_t>(i))),
                  std::fabs(X(i) - world.x) <= tolerance && std::fabs(Y(i) - world.y) <= tolerance)
            << i;
    EXPECT_TRUE(Shown(viewer->GetShapeView().GetHandle()));
    // Opening the view gives the first rule the value 400 and switches the second to kind 0.
    // Closing it has to restore both, 0 for the first and kind 2 for the second, as checked after
    // Escape.
    EXPECT_EQ(Rule(0).kind, 3);
    EXPECT_EQ(Rule(0).value, 400.0);
    EXPECT_EQ(Rule(1).kind, 0);
    EXPECT_EQ(Rule(1).value, 1.0);
    EXPECT_EQ(layoutUpdates, 1);

    // A second pick shows only its own features.
    const auto far = PixelOf(X(35), Y(35));
    // A fresh menu, so that entry 0 is the one built for the second pixel and not the one left
    // from the first pick.
    UI::ContextMenu again;
    viewer->OnCanvasContextMenu(again, far);
    Choose(again, 0);
    EXPECT_FALSE(viewer->GetShapeView()->ContainsShape(towers->GetShapeObjectAt(std::uint64_t{10})));
    EXPECT_TRUE(viewer->GetShapeView()->ContainsShape(towers->GetShapeObjectAt(std::uint64_t{35})));

    viewer->GetCanvasControl()->SendMessage(WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_FALSE(Shown(viewer->GetShapeView().GetHandle()));
    EXPECT_FALSE(viewer->GetShapeView()->ContainsShape(towers->GetShapeObjectAt(std::uint64_t{35})));
    EXPECT_EQ(Rule(0).kind, 3);
    EXPECT_EQ(Rule(0).value, 0.0);
    EXPECT_EQ(Rule(1).kind, 2);
    EXPECT_EQ(Rule(1).value, 1.0);
    EXPECT_EQ(towers->GetSelectedShapeObjectCount(), 0u);
    // One update was counted after the first pick; the second pick and the closing together add
    // two.
    EXPECT_EQ(layoutUpdates, 3);

    // Escape on a closed view clears the selection again.
    towers->SelectShapeObject(towers->GetShapeObjectAt(std::uint64_t{0}), false);
    viewer->GetCanvasControl()->SendMessage(WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_EQ(towers->GetSelectedShapeObjectCount(), 0u);
}

// ---- the lists

TEST_F(Viewer, VectorProductsAreAddedRemovedAndReorderedKeepingTheOthers) {
    const auto drawing = viewer->GetSupportDrawing();
    auto a = Core::MakeObject<ShapeLayer>(1), b = Core::MakeObject<ShapeLayer>(2), c = Core::MakeObject<ShapeLayer>(3);
    // The list given replaces the earlier one: the towers set by the fixture are gone, as the
    // count is 3 and not 4.
    viewer->SetVectorProductLayers({a, b, c});
    ASSERT_EQ(drawing->GetLayerCount(), 3);
    // One call both drops b and reverses the remaining two. Comparing raw pointers shows that the
    // drawing holds the very objects passed in.
    viewer->SetVectorProductLayers({c, a});
    ASSERT_EQ(drawing->GetLayerCount(), 2);
    EXPECT_EQ(drawing->GetLayerAt(0).GetRaw(), c.GetRaw());
    EXPECT_EQ(drawing->GetLayerAt(1).GetRaw(), a.GetRaw());
    // Here b has to go between two layers already present, and those two have to change places;
    // appending the missing layer would give c, a, b.
    viewer->SetVectorProductLayers({a, b, c});
    EXPECT_EQ(drawing->GetLayerAt(0).GetRaw(), a.GetRaw());
    EXPECT_EQ(drawing->GetLayerAt(1).GetRaw(), b.GetRaw());
    EXPECT_EQ(drawing->GetLayerAt(2).GetRaw(), c.GetRaw());
    // An empty list is a valid request and leaves the support drawing without layers.
    viewer->SetVectorProductLayers({});
    EXPECT_EQ(drawing->GetLayerCount(), 0);
}

} // namespace
