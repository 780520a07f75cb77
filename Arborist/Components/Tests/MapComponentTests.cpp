/*
 * Drives a map component through shortcuts, ribbon commands, zooms and measurements, and checks
 * the modes, camera positions, read-out texts and log messages that result. The fixture makes a
 * host and one initialized component for its tests; a test that needs extra shortcuts makes its
 * own with Make(false), sets ExtraShortcuts and then calls Initialize. Modifiers come from the
 * keyboard state that HoldKeys sets, so it has to run before the key is executed or sent to the
 * canvas. Lengths, areas, the pick tolerance and the projection's name are compared with what
 * outside tools print, run through Shell.
 */
#include "ComponentHost.h"

#include <Core/ObjectLock.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/LogCapture.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include <unistd.h>

namespace {

using ComponentTests::ComponentHost;
using ComponentTests::RecordingComponent;
using ComponentTests::RunQueued;
using ZrTesting::LogCapture;
using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;

// Replaces the whole keyboard state, so keys not listed count as released and HoldKeys({}) lets go
// of everything. The list takes virtual key codes, which index a table of 256 entries.
void HoldKeys(std::initializer_list<int> keys) {
    BYTE state[256] = {};
    // The high bit of an entry marks the key as down.
    for (int key : keys)
        state[key] = 0x80;
    SetKeyboardState(state);
}

// Gives what a command writes to its standard output. The exit status and standard error are not
// passed on, so a command that cannot start or fails before printing gives an empty string, which
// callers check or let fail in their comparison.
std::string Shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    // The buffer has no terminator, so just the n bytes read are appended; a read of 0 bytes ends
    // the loop.
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    pclose(pipe);
    // Only line ends at the very end are cut. Those between lines stay, which the corridor test
    // needs to split one output into four values.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

// Turns "61,68" into {61, 68}. An empty list gives no numbers and empty items are skipped, so
// "5,,7" gives {5, 7}; an item that does not start with a number makes std::stoi throw.
std::vector<int> Numbers(const std::string& list) {
    std::vector<int> numbers;
    std::stringstream stream(list);
    std::string item;
    while (std::getline(stream, item, ','))
        if (!item.empty())
            numbers.push_back(std::stoi(item));
    return numbers;
}

// The mask drops the top byte, so 0xFF8ACC6D becomes "8ACC6D". It also bounds the text at six
// digits, which fit the buffer with their terminator.
std::string Hex(std::uint32_t color) {
    char text[8];
    std::snprintf(text, sizeof text, "%06X", color & 0xFFFFFFu);
    return text;
}

// Gives each test a host and a component of its own. The keyboard state belongs to the thread and
// not to the host, so it is cleared before and after a test to keep a held modifier from reaching
// the next one.
class MapComponent : public ::testing::Test {
protected:
    // Runs once, before the first host exists, so that the variables are in place when the window
    // system and OpenGL read them. The last argument makes setenv overwrite values from the
    // caller's environment.
    static void SetUpTestSuite() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("ZR_WINDOW_BACKEND", "offscreen", 1);
    }
    void SetUp() override {
        host = std::make_unique<ComponentHost>();
        component = host->Make();
        HoldKeys({});
    }
    void TearDown() override {
        HoldKeys({});
        // The component's reference goes before the host that made it; tests that replace the host
        // keep to the same order.
        component.Reset();
        host.reset();
    }
    // A key-down message as the canvas gets it; auto-repeat sets bit 30.
    void Press(int key, bool repeat = false) {
        // SendMessage returns after the window has handled the message, so a test can check the
        // effect on its next line. The low word of the last argument is the repeat count, 1 in
        // both cases.
        component->GetCanvasControl()->SendMessage(WM_KEYDOWN, static_cast<WPARAM>(key), repeat ? 0x40000001 : 1);
    }
    // A layer with one triangle whose bounding box is 200 by 200: x from 395100 to 395300, y from
    // 107100 to 107300. The zoom test derives its expected distance from this size.
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> PolygonLayer() {
        auto layer = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(3);
        layer->AddShapeObjectFromWkt("POLYGON ((395100 107100, 395300 107100, 395300 107300, 395100 107100))");
        return layer;
    }
    // Two polygon layers in a first view, each with a layer object: one of the shape renderer
    // and one of the support renderer, made its support layer.
    struct LayerObjects {
        // The renderers are handed raw pointers to these layers, so the struct holds a reference
        // to each for as long as the test uses the layer objects.
        Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> Shapes, Support;
        ZR::Renderers::Shape::LayerObject* Object = nullptr;
        ZR::Renderers::Shape::LayerObject* Supporting = nullptr;
    };
    // Fills its argument instead of returning a value because ASSERT_NE needs a void function. A
    // failed assertion leaves just this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE before they use the pointers.
    void MakeLayerObjects(LayerObjects& made) {
        // The viewport is set before the zoom because the distance that fits a box depends on the
        // viewport's size.
        component->GetCamera()->SetViewport(1000, 800);
        component->ZoomToExtent({{395000, 107000}, {396000, 107500}});
        made.Shapes = PolygonLayer();
        made.Support = PolygonLayer();
        made.Object = component->GetShapeRenderer()->CreateLayerObject(made.Shapes.GetRaw());
        made.Supporting = component->GetSupportRenderer()->CreateLayerObject(made.Support.GetRaw());
        ASSERT_NE(made.Object, nullptr);
        ASSERT_NE(made.Supporting, nullptr);
        component->GetSupportRenderer()->ChangeToSupportLayer(made.Support.GetRaw());
    }

    std::unique_ptr<ComponentHost> host;
    Core::Ptr<RecordingComponent> component;
};

// ---- keyboard shortcuts

TEST_F(MapComponent, TheStandardShortcutsFollowTheHeldModifiers) {
    // Modifiers must match a binding exactly: S toggles the drawing mode, Ctrl+S saves, and
    // Shift+S finds nothing, so Execute returns false and the count of saves stays at 1.
    const auto shortcuts = component->GetShortcuts();
    const auto drawing = component->GetShapeDrawing();
    EXPECT_TRUE(shortcuts->Execute('S'));
    EXPECT_EQ(drawing->GetDrawingMode(), 2);
    HoldKeys({VK_CONTROL});
    EXPECT_TRUE(shortcuts->Execute('S'));
    EXPECT_EQ(component->Count("SaveChanges"), 1);
    EXPECT_EQ(drawing->GetDrawingMode(), 2) << "Ctrl+S does not toggle the mode";
    EXPECT_FALSE(shortcuts->Execute('W')) << "Ctrl+W";
    HoldKeys({VK_SHIFT});
    EXPECT_FALSE(shortcuts->Execute('S'));
    EXPECT_EQ(component->Count("SaveChanges"), 1);
    HoldKeys({});
    EXPECT_FALSE(shortcuts->Execute('Q'));
    EXPECT_EQ(drawing->GetDrawingMode(), 2);
    // 27 is the virtual key code of Escape.
    EXPECT_TRUE(shortcuts->Execute(27));
    EXPECT_EQ(component->Count("OnSelectionChanged"), 1) << "Escape clears the selection";
    // The modes expected after a single key on a new component. T, for example, leaves drawing at
    // 0 and sets transform to 3 and snap to 1, while D gives snap 1 alone and 0 with Ctrl held.
    const struct {
        int Key;
        std::initializer_list<int> Held;
        int Draw, Transform, Snap;
    } cases[] = {{'W', {}, 1, 0, 0}, {'T', {}, 0, 3, 1},          {'R', {}, 0, 4, 1}, {'V', {}, 3, 0, 1},
                 {'I', {}, 4, 0, 3}, {'C', {}, 0, 1, 1},          {'F', {}, 0, 0, 3}, {'G', {}, 0, 0, 4},
                 {'D', {}, 0, 0, 1}, {'D', {VK_CONTROL}, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        // Modes stay set on a component, so each case starts with a new one; otherwise a row would
        // depend on the rows before it.
        auto fresh = host->Make();
        HoldKeys(c.Held);
        EXPECT_TRUE(fresh->GetShortcuts()->Execute(c.Key));
        EXPECT_EQ(fresh->GetShapeDrawing()->GetDrawingMode(), c.Draw);
        EXPECT_EQ(fresh->GetShapeDrawing()->GetTransformMode(), c.Transform);
        EXPECT_EQ(fresh->GetShapeDrawing()->GetSnapMode(), c.Snap);
    }
}

TEST_F(MapComponent, KeysReachTheShortcutsThroughTheCanvasAutoRepeatIncluded) {
    // The keys go in as window messages here, not through Execute, so the canvas has to pass them
    // on to the component's shortcut table. The modifiers still come from the keyboard state.
    Press('S');
    EXPECT_EQ(component->GetShapeDrawing()->GetDrawingMode(), 2);
    Press('S', true);
    Press('S', true);
    EXPECT_EQ(component->GetShapeDrawing()->GetDrawingMode(), 2) << "three presses toggle three times";
    HoldKeys({VK_CONTROL});
    Press('S');
    EXPECT_EQ(component->Count("SaveChanges"), 1);
}

TEST_F(MapComponent, AComponentShortcutOnAStandardKeyRunsAfterTheStandardOne) {
    // Make(false) leaves the component uninitialized, so that the extra shortcut is in place when
    // Initialize runs.
    auto other = host->Make(false);
    int modeSeen = -1;
    other->ExtraShortcuts = [&](CommandShortcuts* table) {
        // Records the drawing mode at the moment the added binding runs. A value of 2 shows that
        // the standard S had already switched the mode; -1 would mean that the binding never ran.
        table->AddShortcut('S', {}, "Izberi", "", [&] { modeSeen = other->GetShapeDrawing()->GetDrawingMode(); });
    };
    other->Initialize();
    EXPECT_TRUE(other->GetShortcuts()->Execute('S'));
    EXPECT_EQ(modeSeen, 2);
}

TEST_F(MapComponent, AnExceptionOfABindingBecomesAnErrorBoxOverTheParent) {
    component.Reset();
    host = std::make_unique<ComponentHost>(true);
    auto failing = host->Make(false);
    failing->ExtraShortcuts = [](CommandShortcuts* table) {
        table->AddShortcut('K', {}, "Napaka", "", [] { throw std::runtime_error("zapis ni uspel"); });
    };
    failing->Initialize();
    // The timer callback is a plain function pointer and its lambda can capture nothing, so it
    // hands its findings over through statics. They are reset here because statics keep their
    // values when the test is repeated in one process.
    static HWND owner;
    static std::u16string caption;
    owner = nullptr;
    caption.clear();
    // The key message below does not return while the error box is open, so the box has to be read
    // and closed from inside its own message loop. The timer is therefore set first: when it
    // fires, it notes the box's caption and parent and presses Return.
    const UINT_PTR timer = SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
        HWND box = GetForegroundWindow();
        // A timer set with SetTimer keeps firing until it is killed; one shot is enough here.
        KillTimer(nullptr, id);
        char16_t text[64] = {};
        GetWindowTextW(box, text, 64);
        caption = text;
        owner = GetParent(box);
        ZRUser_InjectKey(box, 36, TRUE); // Return (an X key code)
        ZRUser_InjectKey(box, 36, FALSE);
    });
    ASSERT_NE(timer, 0u);
    // Created before the key is sent, so that the error logged while the message is handled is
    // captured.
    LogCapture capture;
    failing->GetCanvasControl()->SendMessage(WM_KEYDOWN, 'K', 1);
    const auto errors = LogCapture::Messages(Platform::Logger::LevelError, "Napaka: ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Napaka: zapis ni uspel");
    EXPECT_EQ(caption, u"Napaka");
    EXPECT_EQ(owner, host->Window()) << "the parent control's window";
}

TEST_F(MapComponent, ACanvasThatOutlivesItsComponentReachesItNoMore) {
    component.Reset();
    // The host's list holds references of its own to the components it made, so releasing the
    // fixture's pointer alone would not free the component.
    host->Components.clear();
    static int pressed;
    pressed = 0;
    auto counting = host->Make(false);
    counting->ExtraShortcuts = [](CommandShortcuts* table) { table->AddShortcut('K', {}, "K", "", [] { ++pressed; }); };
    counting->Initialize();
    // Canvas and drawing are held by separate references, so that messages can still be sent and
    // the mode still read after the component is released.
    auto canvas = counting->GetCanvasControl();
    const auto drawing = counting->GetShapeDrawing();
    // Shows that the key reaches the binding while the component lives; without this, an unchanged
    // counter at the end would prove nothing.
    canvas->SendMessage(WM_KEYDOWN, 'K', 1);
    ASSERT_EQ(pressed, 1) << "the shortcut reaches a live component";
    const int mode = drawing->GetDrawingMode();
    // The host's list and the test's pointer both have to let go before the messages below are
    // sent.
    host->Components.clear();
    counting.Reset();
    canvas->SendMessage(WM_KEYDOWN, 'K', 1);
    // S would toggle the drawing mode if a standard shortcut still ran. The mouse messages
    // exercise the canvas's other handlers, the wheel with a delta of 120, which is one notch.
    canvas->SendMessage(WM_KEYDOWN, 'S', 1);
    canvas->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    canvas->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(5, 5));
    // No handler of the released component ran.
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(drawing->GetDrawingMode(), mode);
}

// ---- zooms

TEST_F(MapComponent, ZoomsFollowTheBoxAndKeepTheDistanceWhereAsked) {
    const auto camera = component->GetCamera();
    camera->SetViewport(1000, 800);
    EXPECT_EQ(camera->GetPosition().z, -300000.0);
    const auto before = camera->GetPosition();
    // Neither box may move the camera: the first is empty, the second has its minimum above its
    // maximum on both axes.
    component->ZoomToExtent(Box2::Empty());
    component->ZoomToExtent({{396000, 108000}, {395000, 107000}});
    EXPECT_EQ(camera->GetPosition(), before) << "an empty or inverted box";
    component->ZoomToExtent({{395000, 107000}, {396000, 107500}});
    // The axis that needs more room decides. The box takes 1000/1000 = 1.0 of the width and
    // 500/800 = 0.625 of the height, so the distance is 1.0 * 1024.
    EXPECT_DOUBLE_EQ(camera->GetPosition().z, -1024.0);
    // The camera works in local coordinates, so its position is converted to world coordinates
    // before it is compared with the box's centre, (395500, 107250).
    const auto centre = component->GetGeoreferencer()->ToWorld({camera->GetPosition().x, camera->GetPosition().y, 0});
    EXPECT_NEAR(centre.x, 395500.0, 1e-6);
    EXPECT_NEAR(centre.y, 107250.0, 1e-6);

    // Zooming to a point moves the centre and keeps the distance of the zoom before it.
    component->ZoomToPoint({397000, 108000});
    EXPECT_DOUBLE_EQ(camera->GetPosition().z, -1024.0);
    const auto point = component->GetGeoreferencer()->ToWorld({camera->GetPosition().x, camera->GetPosition().y, 0});
    EXPECT_NEAR(point.x, 397000.0, 1e-6);
    EXPECT_NEAR(point.y, 108000.0, 1e-6);

    auto layer = Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(1);
    const auto* single = layer->AddShapeObjectFromWkt("POINT (398000 108500)");
    ASSERT_NE(single, nullptr);
    component->ZoomToShapeObject(Core::Ptr<ZR::Spatial::Shape::impl::ShapeObjectImpl>(
                                     const_cast<ZR::Spatial::Shape::impl::ShapeObjectImpl*>(single)),
                                 false);
    EXPECT_DOUBLE_EQ(camera->GetPosition().z, -1024.0) << "a single point only centres";
    const auto moved = component->GetGeoreferencer()->ToWorld({camera->GetPosition().x, camera->GetPosition().y, 0});
    EXPECT_NEAR(moved.x, 398000.0, 1e-6);

    const auto still = camera->GetPosition();
    // A shape object without points and a layer without shapes have no extent to zoom to, so the
    // camera has to stay where the point left it.
    component->ZoomToShapeObject(
        Core::Ptr<ZR::Spatial::Shape::impl::ShapeObjectImpl>::Adopt(layer->CreateShapeObjectImpl()), false);
    component->ZoomToShapeLayer(Core::MakeObject<ZR::Spatial::Shape::impl::ShapeLayerImpl>(3), false);
    EXPECT_EQ(camera->GetPosition(), still) << "no points, an empty layer";

    component->ZoomToShapeLayer(PolygonLayer(), false);
    // The triangle's box is 200 by 200. Its height takes 200/800 = 0.25 of the viewport and its
    // width 200/1000 = 0.2, so the height decides: 0.25 * 1024 = 256, the same as 512 * (400/800).
    EXPECT_DOUBLE_EQ(camera->GetPosition().z, -512.0 * (400.0 / 800.0));
}

// A layer object holds the shapes of the view it was built for: a zoom hands every one of
// both renderers back to the loader, also those of layers in no drawing.
TEST_F(MapComponent, AZoomRebuildsTheLayersTheRenderersCarryWithoutADrawing) {
    LayerObjects made;
    ASSERT_NO_FATAL_FAILURE(MakeLayerObjects(made));
    auto* object = made.Object;
    auto* supporting = made.Supporting;
    // Success of IsPending reads true once a layer object is built and false while it waits for a
    // build. Both are built by hand first, so that the false after the zoom can be put down to the
    // zoom.
    for (auto* built : {object, supporting}) {
        built->Rebuild();
        ASSERT_TRUE(built->IsPending().Success) << "built for the first view";
    }
    component->ZoomToExtent({{395000, 107000}, {400000, 109000}});
    EXPECT_FALSE(object->IsPending().Success);
    EXPECT_FALSE(supporting->IsPending().Success);
}

// A shown work mode builds its layers' geometry itself, without the main window's loader.
TEST_F(MapComponent, AShownComponentBuildsItsLayersByItself) {
    LayerObjects made;
    ASSERT_NO_FATAL_FAILURE(MakeLayerObjects(made));
    auto* object = made.Object;
    auto* supporting = made.Supporting;
    // Nothing here calls Rebuild: once the component is selected, both layer objects have to be
    // built while RunUntil waits.
    host->Select(component);
    EXPECT_TRUE(
        ComponentTests::RunUntil([&] { return object->IsPending().Success && supporting->IsPending().Success; }, 5000));
    // A new view is built again.
    component->ZoomToExtent({{395000, 107000}, {400000, 109000}});
    // The zoom sets the layer object back to waiting, as the test before shows, so a true here
    // stands for a second build and not for the first.
    EXPECT_TRUE(ComponentTests::RunUntil([&] { return object->IsPending().Success; }, 5000));
}

TEST_F(MapComponent, PixelsGoToTheGroundAndBackWithinAPixel) {
    const auto camera = component->GetCamera();
    camera->SetViewport(1000, 800);
    component->ZoomToExtent({{395000, 107000}, {400000, 109000}});
    // The corners, the middle and one uneven pixel of the 1000 by 800 viewport; its last pixel is
    // (999, 799). Screen positions are whole numbers, so the way back may be off by one through
    // rounding.
    for (const auto pixel : {Geometry::Point2<int>{0, 0}, {500, 400}, {999, 799}, {123, 654}}) {
        const auto world = component->ScreenToWorld(pixel);
        EXPECT_EQ(world.z, 0.0);
        const auto back = camera->GroundToScreen(component->GetGeoreferencer()->FromWorld(world));
        EXPECT_LE(std::abs(back.x - pixel.x), 1) << pixel.x;
        EXPECT_LE(std::abs(back.y - pixel.y), 1) << pixel.y;
    }
}

TEST_F(MapComponent, TheToleranceFollowsTheViewAfterAMove) {
    EXPECT_EQ(component->GetPickTolerance(), 100.0) << "until first computed";
    component->GetCamera()->SetViewport(1000, 800);
    component->ZoomToExtent({{395000, 107000}, {400000, 109000}});
    // The mouse move is what makes the component compute the tolerance for the new view; until
    // then it reports 100.
    component->GetCanvasControl()->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    Box2 extent = Box2::Empty();
    component->GetGeoreferencer()->GetViewExtent(extent);
    char script[256];
    // The tolerance is the diagonal of the view's extent divided by 64: an extent of 3200 by 2400
    // has a diagonal of 4000 and gives 62.5. With %.17g the doubles reach Python without loss, and
    // repr prints the result so that it reads back exactly.
    std::snprintf(script, sizeof script,
                  "/usr/bin/python3 -c 'import numpy; print(repr(float(numpy.hypot(%.17g, %.17g) / 64)))'",
                  extent.max.x - extent.min.x, extent.max.y - extent.min.y);
    const double expected = std::stod(Shell(script));
    EXPECT_DOUBLE_EQ(component->GetPickTolerance(), expected);
    // The tolerance is also kept in a static member, shared by the drawings.
    EXPECT_DOUBLE_EQ(ZR::Spatial::Drawing::impl::ShapeDrawingImpl::pickTolerance, expected);
    for (const auto& drawing :
         {component->GetShapeDrawing(), component->GetMeasurementDrawing(), component->GetSupportDrawing()}) {
        auto* sketch = dynamic_cast<ZR::Spatial::Shape::impl::ShapeLayerImpl*>(drawing->GetLineSketchLayer().GetRaw());
        ASSERT_NE(sketch, nullptr);
        // For a tolerance of 62.5 the marker size is 62.5 / 8 * 3 = 23.4375. It is stored as a
        // float, hence the cast and the float comparison.
        EXPECT_FLOAT_EQ(sketch->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::LineDirection].Size,
                        static_cast<float>(expected / 8.0 * 3.0))
            << "markers of an eighth, auxiliary ones three times that";
    }
}

// ---- the editing commands

TEST_F(MapComponent, CommandsChangeTheModesCheckedStatesAndReadOuts) {
    // The commands whose checked state is compared, in ascending order. The checked list comes out
    // sorted for that reason, and the list from the case file is sorted to match.
    const std::vector<int> all = {60, 61, 63, 65, 67, 68, 69, 70, 71, 72, 75, 76, 77, 78, 79};
    // A case has 15 fields: 0 its name, 1 the commands to run in order, 2 to 5 the drawing,
    // transform, snap and measurement modes, 6 the checked commands, 7 to 10 the text, visibility,
    // background and text colour of the grab read-out, 11 and 12 text and visibility of the snap
    // read-out, 13 and 14 those of the measurement read-out.
    for (const auto& c : ZrTesting::ReadCaseFiles("Components", ".cases")) {
        SCOPED_TRACE(c.Where() + " " + c.Fields.at(0));
        ASSERT_EQ(c.Fields.size(), 15u);
        auto fresh = host->Make();
        // The ribbon's record is emptied before Activate, so that what it holds afterwards comes
        // from this case's component.
        host->Ribbon->Forget();
        fresh->Activate();
        for (int command : Numbers(c.Fields[1]))
            host->Ribbon->Execute(command);
        const auto drawing = fresh->GetShapeDrawing();
        EXPECT_EQ(drawing->GetDrawingMode(), std::stoi(c.Fields[2]));
        EXPECT_EQ(drawing->GetTransformMode(), std::stoi(c.Fields[3]));
        EXPECT_EQ(drawing->GetSnapMode(), std::stoi(c.Fields[4]));
        EXPECT_EQ(fresh->GetMeasurementMode(), std::stoi(c.Fields[5]));
        std::vector<int> checked;
        for (int command : all)
            if (host->Ribbon->Checked(command))
                checked.push_back(command);
        auto expected = Numbers(c.Fields[6]);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(checked, expected);
        const auto grab = fresh->GetReadOut("drawGrabMode");
        EXPECT_EQ(grab.text, c.Fields[7]);
        EXPECT_EQ(grab.visible, c.Fields[8] == "1");
        EXPECT_EQ(Hex(grab.background), c.Fields[9]);
        EXPECT_EQ(Hex(grab.textColor), c.Fields[10]);
        const auto snap = fresh->GetReadOut("snapModemode");
        EXPECT_EQ(snap.text, c.Fields[11]);
        EXPECT_EQ(snap.visible, c.Fields[12] == "1");
        EXPECT_EQ(Hex(snap.background), snap.visible ? "8ACC6D" : "EFEFEF");
        const auto measure = fresh->GetReadOut("distanceAndAreaDisplayIcon");
        // A dash in the case file means that the text is not compared.
        if (c.Fields[13] != "-") {
            EXPECT_EQ(measure.text, c.Fields[13]);
        }
        EXPECT_EQ(measure.visible, c.Fields[14] == "1");
        EXPECT_EQ(Hex(measure.background), "CB84D6");
    }
}

TEST_F(MapComponent, TheStyleTogglesActOnTheLayerUnderEdit) {
    auto layer = PolygonLayer();
    // The layer is added to the drawing and selected before the activation; the style commands act
    // on the selected layer.
    component->GetShapeDrawing()->AddShapeLayer(layer);
    component->GetShapeDrawing()->SelectLayer(layer);
    component->Activate();
    auto* style = layer->GetStyleRecord();
    {
        // The component's layer loader runs from the activation.
        Core::ObjectLock hold(layer.GetRaw());
        for (int part : {0, 2, 3})
            style->Symbols[part].Enable = style->Symbols[part].Show = true;
    }
    // Command 75 switches symbol 0, 76 symbol 2 and 77 symbol 3; the numbers do not run in step,
    // as symbol 1 has no command here.
    const struct { int Command, Part; } toggles[] = {{75, 0}, {76, 2}, {77, 3}};
    for (const auto& t : toggles) {
        SCOPED_TRACE(t.Command);
        EXPECT_TRUE(host->Ribbon->Checked(t.Command));
        host->Ribbon->Execute(t.Command);
        EXPECT_FALSE(style->Symbols[t.Part].Enable || style->Symbols[t.Part].Show);
        EXPECT_FALSE(host->Ribbon->Checked(t.Command));
        host->Ribbon->Execute(t.Command);
        EXPECT_TRUE(host->Ribbon->Checked(t.Command));
    }
    {
        Core::ObjectLock hold(layer.GetRaw());
        // Just one of the two flags is cleared: a command counts as checked only while its symbol
        // is both enabled and shown.
        style->Symbols[0].Show = false;
    }
    EXPECT_FALSE(host->Ribbon->Checked(75)) << "enabled but not shown";
}

// A toggle replaces the style record through the layer's style extension, which tells the
// layer's style handlers (the label renderer among them) the symbol that changed.
TEST_F(MapComponent, AStyleToggleTellsTheLayersStyleHandlersItsSymbol) {
    auto layer = PolygonLayer();
    component->GetShapeDrawing()->AddShapeLayer(layer);
    component->GetShapeDrawing()->SelectLayer(layer);
    component->Activate();
    std::vector<std::uint32_t> told;
    const std::uint64_t id = layer->NextHandlerId();
    // The handler writes to a local vector by reference, so it is removed before the test ends.
    layer->StyleChangedHandlers.Add(id, [&](auto*, auto*, auto*, std::uint32_t flags) {
        told.push_back(flags);
        return false;
    });
    for (int command : {75, 76, 77})
        host->Ribbon->Execute(command);
    layer->RemoveHandler(id);
    // Each toggle reports one bit, shifted by its symbol's index: 75 gives 1, 76 gives 4 and 77
    // gives 8.
    EXPECT_EQ(told, (std::vector<std::uint32_t>{1u << 0, 1u << 2, 1u << 3}));
}

TEST_F(MapComponent, TheMeasurementReadOutMatchesShapely) {
    component->Activate();
    // Command 78 measures length and 79 area.
    host->Ribbon->Execute(78);
    const auto layer = component->GetMeasurementLayer();
    // Edits of a shown component's layers hold the layer's lock: its loader builds them.
    const auto addUnderLock = [&](const char* text) {
        Core::ObjectLock hold(layer.GetRaw());
        layer->AddShapeObjectFromWkt(text);
    };
    addUnderLock("LINESTRING (395000 107000, 395300.25 107400.5, 395310 107800)");
    // The shape went straight into the layer and not through the drawing, so the test asks for the
    // new figure itself. The line's two parts are about 500.55 and 399.62 long, 900.17 together.
    component->RefreshMeasurementReadOut();
    const std::string length =
        Shell("/usr/bin/python3 -c \"from shapely import wkt; print('%.2f' % wkt.loads('LINESTRING (395000 "
              "107000, 395300.25 107400.5, 395310 107800)').length)\"");
    EXPECT_EQ(component->GetReadOut("distanceAndAreaDisplayIcon").text, "📏 Dolžina: " + length + " m");
    host->Ribbon->Execute(79);
    EXPECT_EQ(component->GetReadOut("distanceAndAreaDisplayIcon").text, "📐 Površina: 0.00 m²")
        << "the switch empties the figure";
    // A rectangle with a triangular hole, to show that holes are subtracted: 400 * 300.5 = 120200,
    // less 100 * 100 / 2 = 5000, leaves 115200.
    const char* wkt = "POLYGON ((395000 107000, 395400 107000, 395400 107300.5, 395000 107300.5, 395000 107000), "
                      "(395100 107100, 395200 107100, 395200 107200, 395100 107100))";
    addUnderLock(wkt);
    component->RefreshMeasurementReadOut();
    const std::string area = Shell(
        std::string("/usr/bin/python3 -c \"from shapely import wkt; print('%.2f' % wkt.loads('") + wkt + "').area)\"");
    EXPECT_EQ(component->GetReadOut("distanceAndAreaDisplayIcon").text, "📐 Površina: " + area + " m²");
}

TEST_F(MapComponent, TheMeasuredTowersOfTheCorridorMatchShapely) {
    // The process id keeps runs at the same time from writing to one folder.
    const std::string folder = ::testing::TempDir() + "corridor-" + std::to_string(getpid());
    const std::string script = ZrTesting::CaseFolder("Corridor").string() + "/make_corridor.py";
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + folder).c_str()), 0);
    // The first four towers of the 110 kV line as a line, its length and the area of their ring.
    const std::string peer =
        Shell("/usr/bin/python3 -c \"from osgeo import ogr; from shapely.geometry import LineString, Polygon; "
              "d = ogr.Open('" +
              folder +
              "/corridor.gpkg'); l = d.GetLayerByName('towers'); "
              "l.SetAttributeFilter('Voltage = 110'); "
              "p = [(f.GetGeometryRef().GetX(), f.GetGeometryRef().GetY()) for f in l][:4]; "
              "print(LineString(p).wkt); print(Polygon(p).wkt); "
              "print('%.2f' % LineString(p).length); print('%.2f' % Polygon(p).area)\"");
    std::stringstream lines(peer);
    std::string line, ring, length, area;
    std::getline(lines, line);
    std::getline(lines, ring);
    std::getline(lines, length);
    std::getline(lines, area);
    // The area is printed last, so if it is there, the other three lines are too; otherwise the
    // message shows what was printed.
    ASSERT_FALSE(area.empty()) << peer;
    component->Activate();
    host->Ribbon->Execute(78);
    ASSERT_NE(component->GetMeasurementLayer()->AddShapeObjectFromWkt(line), nullptr);
    component->RefreshMeasurementReadOut();
    EXPECT_EQ(component->GetReadOut("distanceAndAreaDisplayIcon").text, "📏 Dolžina: " + length + " m");
    // Switching to area empties the measurement, so the line added before does not count along
    // with the ring.
    host->Ribbon->Execute(79);
    ASSERT_NE(component->GetMeasurementLayer()->AddShapeObjectFromWkt(ring), nullptr);
    component->RefreshMeasurementReadOut();
    EXPECT_EQ(component->GetReadOut("distanceAndAreaDisplayIcon").text, "📐 Površina: " + area + " m²");
    std::filesystem::remove_all(folder);
}

TEST_F(MapComponent, TheRibbonGetsTheStateFunctionsAndActionsInOrderAndTheLastComponentOwnsThem) {
    host->Ribbon->Forget();
    host->Select(component);
    EXPECT_EQ(host->Ribbon->BooleanOrder,
              (std::vector<int>{61, 68, 69, 60, 71, 70, 72, 63, 65, 67, 78, 79, 75, 76, 77}));
    EXPECT_EQ(host->Ribbon->ActionOrder,
              (std::vector<int>{61, 68, 69, 60, 72, 70, 71, 63, 65, 67, 66, 73, 74, 75, 76, 77, 64, 78, 79}));
    std::vector<int> invalidated;
    // The first 24 entries are twelve pairs, a command's negative number followed by the number
    // itself. With fewer entries, at() throws and the test fails.
    for (int i = 0; i < 24; ++i)
        invalidated.push_back(host->Ribbon->Invalidated.at(i));
    EXPECT_EQ(invalidated, (std::vector<int>{-61, 61, -68, 68, -69, 69, -60, 60, -65, 65, -63, 63,
                                             -71, 71, -70, 70, -72, 72, -78, 78, -79, 79, -67, 67}));
    // Selecting another component hands the ribbon over to it: command 60 now changes the mode of
    // the second one and leaves the first at 0.
    auto next = host->Make();
    host->Select(next);
    host->Ribbon->Execute(60);
    EXPECT_EQ(next->GetShapeDrawing()->GetDrawingMode(), 2);
    EXPECT_EQ(component->GetShapeDrawing()->GetDrawingMode(), 0);
    EXPECT_TRUE(host->Ribbon->Checked(60));
    // Selecting the first component again makes the ribbon report that component's state, in which
    // 60 was never switched on.
    host->Select(component);
    EXPECT_FALSE(host->Ribbon->Checked(60)) << "modes persist per component";
}

TEST_F(MapComponent, TheProjectionReadOutNamesTheSystemAsProjDoes) {
    // The expected name comes from PROJ's own projinfo, so the test follows the installed database
    // and not a fixed text.
    const std::string name =
        Shell("/usr/bin/python3 -c \"import json, subprocess; print(json.loads(subprocess.check_output("
              "['projinfo', 'EPSG:3794', '-o', 'PROJJSON', '-q']))['name'])\"");
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(component->GetReadOut("projection").text, "🌍 EPSG:3794\n(" + name + ")");
}

TEST(MapComponentFonts, TheTestFontsCoverTheReadOutSymbols) {
    // Lists the fonts of the test configuration that contain the character U+1F80A; no output
    // means that none does.
    const std::string fonts = Shell(std::string("FONTCONFIG_FILE=") + ZR_TEST_FONTS_CONF + " fc-list ':charset=1f80a'");
    EXPECT_FALSE(fonts.empty());
}

} // namespace

// A hidden mode keeps no window-sized drawing targets, nor the overlay chain with its frames;
// shown again it makes them at the canvas's size and draws.
TEST_F(MapComponent, AHiddenComponentGivesItsDrawingTargetsBackAndMakesThemAgainWhenShown) {
    component->Activate();
    const auto canvas = component->GetCanvasControl();
    ASSERT_TRUE(canvas);
    ASSERT_NE(canvas->GetDirect3DSwapChain(), nullptr);
    ASSERT_TRUE(canvas->GetSwapChain());
    component->Deactivate();
    EXPECT_EQ(canvas->GetDirect3DSwapChain(), nullptr);
    // The chain object itself outlives the hiding; just the swap chain in it is gone.
    EXPECT_EQ(canvas->GetChain()->SwapChain, nullptr);
    EXPECT_EQ(canvas->GetSharedHandle(), nullptr);
    EXPECT_FALSE(canvas->GetSwapChain());
    component->Activate();
    ASSERT_NE(canvas->GetDirect3DSwapChain(), nullptr);
    D3DPRESENT_PARAMETERS made{};
    ASSERT_EQ(canvas->GetDirect3DSwapChain()->GetPresentParameters(&made), S_OK);
    // A client rectangle starts at (0, 0), so its right and bottom are the width and height the
    // new targets must have.
    RECT client{};
    GetClientRect(canvas->GetHandle(), &client);
    EXPECT_EQ(made.BackBufferWidth, static_cast<UINT>(client.right));
    EXPECT_EQ(made.BackBufferHeight, static_cast<UINT>(client.bottom));
    ASSERT_TRUE(canvas->GetSwapChain());
    // The overlay has a swap chain of its own, so its size is checked apart from the Direct3D one.
    const Graphics::RenderTarget overlay = Graphics::SwapChain(canvas->GetSwapChain()).GetRenderTarget();
    EXPECT_EQ(overlay->GetWidth(), static_cast<std::uint32_t>(client.right));
    EXPECT_EQ(overlay->GetHeight(), static_cast<std::uint32_t>(client.bottom));
    EXPECT_NO_THROW(canvas->Draw());
}
