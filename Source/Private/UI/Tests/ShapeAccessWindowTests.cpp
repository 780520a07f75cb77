#include <Core/ErrorCode.h>
#include <Core/Utf.h>
#include <Data/Variant.h>
#include <Graphics/GraphicsWrappers.h>
#include <Outside/Direct3D9/D3D9.h>
#include <Outside/User/User.h>
#include <Platform/UrlRedaction.h>

#include <Outside/User/CommCtrl.h>
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>
#include <ZR/Renderers/GraphicsEngine/GraphicsDevice.h>
#include <ZR/Spatial/Drawing/ShapeDrawingImpl.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/ShapeAccessImplBase.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/UI/Components/ShapeAccessWindow.h>

#include <gmock/gmock.h>

#include <ZrTesting/LogCapture.h>

// X11 last: its macros (None, Bool, True) would rewrite the headers above.
#include <X11/keysym.h>
#include <ZrTesting/X11Client.h>
#include <ZrTesting/XServerTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using ZR::Spatial::Shape::ShapeLayer;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;
using ZR::Spatial::Shape::impl::ShapeObjectImpl;
using Platform::Logger::RedactCredentials;
using ZR::UI::Components::ShapeAccessWindow;
using ZrTesting::ClickAt;
using Box2 = ShapeAccessWindow::Box2;
using ValueType = ::Data::Structures::ValueType;
using EngineDevice = ZR::Renderers::GraphicsEngine::impl::GraphicsDevice;

// A source over an in-memory layer whose loads only count until the test finishes or
// fails them.
class TestSource final : public ZR::Spatial::Shape::Services::ShapeAccessImplBase {
public:
    TestSource() {
        auto source = ZR::Spatial::Shape::impl::CreateShapeLayer(1);
        source->SetName("Trees");
        for (auto [name, type] : {std::pair{"ID", ValueType::Int64}, std::pair{"NAME", ValueType::String}})
            Core::CallChecked([&](Core::IErrorCode** error) {
                return source->AddAttributeHeader(name, static_cast<std::int32_t>(type), error);
            });
        source->SetIdentifierName("ID");
        const char* names[] = {"oak", "ash", "oak", "elm"};
        for (int i = 0; i < 4; ++i) {
            ShapeObjectImpl* shape = source->AddNewShapeObject();
            ShapeLayerImpl::Point point{500000.0 + 10.0 * i, 100000.0 + 10.0 * i, 0};
            shape->AddPartPoints(&point, 1, false);
            const ::Data::Variant id(static_cast<std::int64_t>(i + 1));
            const auto name = ::Data::Variant::FromString(names[i]);
            Core::CallChecked(
                [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("ID", &id, error); });
            Core::CallChecked(
                [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("NAME", &name, error); });
        }
        m_sourceLayer = ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(source));
        m_displayLayer = ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(source->CloneLayout()));
        m_identifierAttribute = "ID";
    }

    void FilterGeometry(ZR::Spatial::Shape::Services::Box2 box) override {
        m_currentBox = box;
        Boxes.push_back(box);
        UpdateLayer(box);
    }
    void SetLayerUpdatedCallback(std::function<void(ShapeLayer)> callback) override {
        m_layerUpdatedCallback = std::move(callback);
    }
    void SetLayerErrorCallback(std::function<void(std::string)> callback) override { m_error = std::move(callback); }

    // Ends the running load: merges what the filter passes and reports it.
    void Finish() {
        DisplayImpl()->RemoveAllShapeObjects();
        m_addedKeys.clear();
        UpdateLayerShapes();
        if (m_layerUpdatedCallback)
            m_layerUpdatedCallback(m_displayLayer);
    }
    void Fail(const std::string& message) {
        if (m_error)
            m_error(message);
    }
    // Ends a tracked load: the merge adds nothing new and keeps the selection.
    void EndLoad() {
        m_loading = false;
        UpdateLayerShapes();
    }
    // Releases a blocked load: unless it was cancelled, a new feature arrives with it.
    void ReleaseLoad() {
        if (!m_loading)
            return;
        m_loading = false;
        ShapeObjectImpl* shape = SourceImpl()->AddNewShapeObject();
        ShapeLayerImpl::Point point{500100.0, 100100.0, 0};
        shape->AddPartPoints(&point, 1, false);
        const ::Data::Variant id(static_cast<std::int64_t>(5));
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->SetAttributeValueByNameOrAlias("ID", &id, error); });
        UpdateLayerShapes();
        if (m_layerUpdatedCallback)
            m_layerUpdatedCallback(m_displayLayer);
    }
    void CancelLoad() override {
        ++Cancels;
        ShapeAccessImplBase::CancelLoad();
    }
    const AttributeFilter& Filter() const { return m_attributeFilter; }
    ShapeLayerImpl* Display() { return DisplayImpl(); }

    int Loads = 0;
    // When each load began.
    std::vector<std::chrono::steady_clock::time_point> LoadTimes;
    int Cancels = 0;
    std::vector<Box2> Boxes;
    // Loads set the loading flag until EndLoad.
    bool TracksLoading = false;

protected:
    void UpdateLayer(ZR::Spatial::Shape::Services::Box2) override {
        ++Loads;
        LoadTimes.push_back(std::chrono::steady_clock::now());
        if (TracksLoading)
            m_loading = true;
    }

private:
    std::function<void(std::string)> m_error;
};

// Runs the thread's messages, timers and posted work (an alertable wait) until the
// condition holds or the time is up.
bool Pump(const std::function<bool()>& condition, int limitMs = 20000) {
    return ZrTesting::PumpAlertably(condition, std::chrono::milliseconds(limitMs));
}

void Wait(int ms) { ZrTesting::PumpFor(std::chrono::milliseconds(ms)); }

std::string WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return Core::Utf::ToUtf8(text);
}

std::string CellText(HWND list, int row, int column) {
    char16_t buffer[256] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = reinterpret_cast<decltype(item.pszText)>(buffer);
    item.cchTextMax = 256;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return Core::Utf::ToUtf8(std::u16string(buffer));
}

void Type(::Display* display, const std::string& text) {
    for (char c : text)
        ZrTesting::PressKey(display, static_cast<KeySym>(c));
}

using ZrTesting::Erase;

class ShapeAccessXvfb : public ZrTesting::XServerTest<> {
protected:
    static void SetUpTestSuite() { StartXServer({.screen = "1400x800x24", .fonts = ZR_TEST_FONTS_CONF}); }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(XServerTest::SetUp());
        // As the main window sets it; a Ctrl press picks the shape within it.
        ZR::Spatial::Drawing::impl::ShapeDrawingImpl::pickTolerance = 2.0;
        ZRUser_SetSystemDpi(96);
        Core::Ptr<Graphics::IGraphicsDevice> device;
        ASSERT_TRUE(
            m_infrastructure->CreateGraphicsDevice(Graphics::AdapterType::Any, 0, false, device.GetAddressOf()));
        m_device = Graphics::GraphicsDevice(device);
        m_engine = Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice>::Adopt(new EngineDevice());
        m_source = Core::MakeObject<TestSource>();
    }
    void TearDown() override {
        if (m_window && IsWindow(m_window->GetWindow()))
            DestroyWindow(m_window->GetWindow());
        m_window.Reset();
        m_source.Reset();
        m_engine.Reset();
        XServerTest::TearDown();
        ZRUser_SetSystemDpi(0);
    }

    void Make(const std::string& language = "en") {
        m_window = Core::MakeObject<ShapeAccessWindow>(
            m_infrastructure, m_engine, m_device,
            ZR::Spatial::Shape::Services::ShapeAccess(Core::Ptr<ZR::Spatial::Shape::Services::IShapeAccess>(m_source)),
            Box2{{499000.0, 99000.0}, {501000.0, 101000.0}}, language);
    }
    // Made, the first load finished, shown at the screen's origin and drawn.
    void Open() {
        Make();
        m_source->Finish();
        SetWindowPos(m_window->GetWindow(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ShowWindow(m_window->GetWindow(), SW_SHOW);
        m_native = ZRUser_GetNativeWindow(m_window->GetWindow());
        ASSERT_NE(m_native, 0u);
        XSync(m_display, False);
        Wait(300);
    }
    void Click(HWND control, int x = -1, int y = -1) {
        RECT rect{};
        GetClientRect(control, &rect);
        POINT at{x < 0 ? rect.right / 2 : x, y < 0 ? rect.bottom / 2 : y};
        ClientToScreen(control, &at);
        ClickAt(m_display, at.x, at.y);
    }
    // Keys (the modifiers of a drag too) reach the window that has the X focus.
    void FocusWindow() {
        XRaiseWindow(m_display, m_native);
        XSetInputFocus(m_display, m_native, RevertToParent, CurrentTime);
        XSync(m_display, False);
        Wait(200);
    }
    void FocusValue() {
        FocusWindow();
        Click(m_window->GetControls().ValueEdit);
        ASSERT_TRUE(Pump([&] { return GetFocus() == m_window->GetControls().ValueEdit; }));
    }
    void ClickRow(int row) {
        HWND list = m_window->GetControls().List;
        RECT rect{};
        rect.left = LVIR_BOUNDS;
        ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect)));
        POINT at{rect.left + 20, (rect.top + rect.bottom) / 2};
        ClientToScreen(list, &at);
        ClickAt(m_display, at.x, at.y);
    }
    // Where a world point of the preview is on the screen, for the camera of the last zoom.
    POINT ScreenOf(double x, double y) {
        auto geo = Core::MakeObject<ZR::Renderers::Georeference::WorldGeoreferencer>(m_camera);
        const auto scene = geo->FromWorld({x, y, 0.0});
        const auto pixel = m_camera->GroundToScreen(scene);
        POINT at{pixel.x, pixel.y};
        ClientToScreen(m_window->GetControls().Canvas, &at);
        return at;
    }
    // A left drag with the modifier keys held, the messages pumped between the steps.
    void Drag(POINT from, POINT to, const std::vector<KeySym>& modifiers) {
        for (KeySym key : modifiers)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), True, CurrentTime);
        XTestFakeMotionEvent(m_display, -1, from.x, from.y, CurrentTime);
        XFlush(m_display);
        Wait(150);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XFlush(m_display);
        Wait(150);
        XTestFakeMotionEvent(m_display, -1, (from.x + to.x) / 2, (from.y + to.y) / 2, CurrentTime);
        XFlush(m_display);
        Wait(100);
        XTestFakeMotionEvent(m_display, -1, to.x, to.y, CurrentTime);
        XFlush(m_display);
        Wait(150);
        if (!modifiers.empty())
            m_rectanglesDuringDrag = m_window->GetRectangleShapeCount();
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
        Wait(150);
        for (KeySym key : modifiers)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), False, CurrentTime);
        XFlush(m_display);
        Wait(150);
    }
    // The four features fill the preview.
    void ZoomToFeatures() {
        m_camera = m_window->ZoomTo(Box2{{499980.0, 99980.0}, {500050.0, 100050.0}});
        ASSERT_TRUE(m_camera);
        FocusWindow();
    }
    std::vector<int> SelectedRows() {
        std::vector<int> rows;
        HWND list = m_window->GetControls().List;
        for (int row = 0; row < Rows(); ++row)
            if (SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) != 0)
                rows.push_back(row);
        return rows;
    }
    std::vector<int> SelectedFeatures() {
        std::vector<int> indexes;
        for (ShapeObjectImpl* shape : m_source->GetSelectedShapes())
            indexes.push_back(shape->GetIndex());
        std::sort(indexes.begin(), indexes.end());
        return indexes;
    }
    // Puts the camera at a distance over the features.
    void SetDistance(double z) {
        m_camera = m_window->ZoomTo(Box2{{499980.0, 99980.0}, {500050.0, 100050.0}});
        ASSERT_TRUE(m_camera);
        auto p = m_camera->GetPosition();
        m_camera->SetPosition(p.x, p.y, z);
        m_camera->UpdateView();
    }
    // The wheel turns the window that has the focus, as a click on the map would give it.
    void Wheel(int notches) {
        SetFocus(m_window->GetControls().Canvas);
        const POINT at = ScreenOf(500015.0, 100015.0);
        XTestFakeMotionEvent(m_display, -1, at.x, at.y, CurrentTime);
        for (int i = 0; i < std::abs(notches); ++i) {
            XTestFakeButtonEvent(m_display, notches > 0 ? 4 : 5, True, CurrentTime);
            XTestFakeButtonEvent(m_display, notches > 0 ? 4 : 5, False, CurrentTime);
        }
        XFlush(m_display);
        Wait(200);
    }

    int Rows() { return static_cast<int>(SendMessageW(m_window->GetControls().List, LVM_GETITEMCOUNT, 0, 0)); }
    // Brings the preview close enough for the filter.
    void ZoomIn() {
        auto camera = m_window->ZoomTo(Box2{{499950.0, 99950.0}, {500050.0, 100050.0}});
        ASSERT_TRUE(camera);
        ASSERT_LT(std::abs(camera->GetPosition().z), 25000.0);
    }

    Graphics::GraphicsInfrastructure m_infrastructure;
    Graphics::GraphicsDevice m_device;
    Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice> m_engine;
    Core::Ptr<TestSource> m_source;
    Core::Ptr<ShapeAccessWindow> m_window;
    unsigned long m_native = 0;
    Core::Ptr<ZR::Renderers::GraphicsEngine::impl::Camera> m_camera;
    std::int32_t m_rectanglesDuringDrag = -1;
};

TEST_F(ShapeAccessXvfb, ConstructionLoadsTheBoxBeforeShowingAndHidesTheStatusItems) {
    ASSERT_NO_FATAL_FAILURE(Make());
    EXPECT_EQ(m_source->Loads, 1);
    ASSERT_EQ(m_source->Boxes.size(), 1u);
    EXPECT_EQ(m_source->Boxes[0].min.x, 499000.0);
    EXPECT_EQ(m_source->Boxes[0].max.y, 101000.0);
    EXPECT_FALSE(IsWindowVisible(m_window->GetWindow()));
    for (const char* item : {"filterStatus", "loading", "error"})
        EXPECT_FALSE(m_window->IsItemVisible(item)) << item;
    EXPECT_EQ(WindowText(m_window->GetWindow()), "Insert objects");
    EXPECT_EQ(m_window->GetIdentifyAttribute(), "ID");
    EXPECT_EQ(m_window->GetLayerName(), m_source->Display()->GetName());
    // The first load's end fills the list; the first column counts from 1.
    m_source->Finish();
    ASSERT_EQ(Rows(), 4);
    HWND list = m_window->GetControls().List;
    EXPECT_EQ(CellText(list, 0, 0), "1");
    EXPECT_EQ(CellText(list, 3, 0), "4");
    EXPECT_EQ(CellText(list, 1, 2), "ash");
    EXPECT_EQ(WindowText(m_window->GetControls().Cancel), "Cancel");
    EXPECT_EQ(WindowText(m_window->GetControls().Insert), "Insert selected");
}

TEST_F(ShapeAccessXvfb, SlovenianTexts) {
    ASSERT_NO_FATAL_FAILURE(Make("sl"));
    EXPECT_EQ(WindowText(m_window->GetWindow()), "Vnosno okno");
    EXPECT_EQ(WindowText(m_window->GetControls().Insert), "Vstavi izbor");
    EXPECT_EQ(WindowText(m_window->GetControls().Cancel), "Prekliči");
}

TEST_F(ShapeAccessXvfb, ASourceWithoutDisplayLayerFailsTheConstructor) {
    class Empty final : public ZR::Spatial::Shape::Services::ShapeAccessImplBase {
    public:
        void FilterGeometry(ZR::Spatial::Shape::Services::Box2) override {}
        void SetLayerUpdatedCallback(std::function<void(ShapeLayer)>) override {}
        void SetLayerErrorCallback(std::function<void(std::string)>) override {}

    protected:
        void UpdateLayer(ZR::Spatial::Shape::Services::Box2) override {}
    };
    auto empty = Core::MakeObject<Empty>();
    try {
        Core::MakeObject<ShapeAccessWindow>(
            m_infrastructure, m_engine, m_device,
            ZR::Spatial::Shape::Services::ShapeAccess(Core::Ptr<ZR::Spatial::Shape::Services::IShapeAccess>(empty)),
            Box2{{0.0, 0.0}, {1.0, 1.0}}, "en");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Display layer is nullptr!");
    }
}

TEST_F(ShapeAccessXvfb, QuickEditsAreDebouncedIntoOneApplicationAndOneAfterThatLoad) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ZoomIn());
    ASSERT_NO_FATAL_FAILURE(FocusValue());
    const int before = m_source->Loads;
    // The first edit comes after this; a loaded server may spread the keys over most of the second.
    const auto typed = std::chrono::steady_clock::now();
    Type(m_display, "123");
    ASSERT_NO_FATAL_FAILURE(Erase(m_display, 2));
    ASSERT_TRUE(Pump([&] { return WindowText(m_window->GetControls().ValueEdit) == "1"; }));
    EXPECT_TRUE(m_window->IsFilterActive());
    EXPECT_TRUE(m_window->IsItemVisible("filterStatus"));
    // Nothing before the second after the first edit.
    ASSERT_TRUE(Pump([&] { return m_source->Loads == before + 1; }));
    EXPECT_GE(m_source->LoadTimes.back() - typed, std::chrono::seconds(1));
    EXPECT_TRUE(m_window->IsItemVisible("loading"));
    ASSERT_EQ(m_source->Filter().size(), 1u);
    // The queued request waits for the load, however long it takes.
    Wait(1500);
    EXPECT_EQ(m_source->Loads, before + 1);
    m_source->Finish();
    EXPECT_FALSE(m_window->IsItemVisible("loading"));
    EXPECT_EQ(Rows(), 1);
    ASSERT_TRUE(Pump([&] { return m_source->Loads == before + 2; }));
    m_source->Finish();
    Wait(1500);
    EXPECT_EQ(m_source->Loads, before + 2);
    EXPECT_EQ(Rows(), 1);

    // Clearing the value reloads unfiltered.
    Erase(m_display, 1);
    ASSERT_TRUE(Pump([&] { return WindowText(m_window->GetControls().ValueEdit).empty(); }));
    EXPECT_FALSE(m_window->IsFilterActive());
    ASSERT_TRUE(Pump([&] { return m_source->Loads == before + 3; }));
    EXPECT_TRUE(m_source->Filter().empty());
    m_source->Finish();
    EXPECT_EQ(Rows(), m_source->Display()->GetShapeObjectCount());
    // One edit, one application.
    Wait(1500);
    EXPECT_EQ(m_source->Loads, before + 3);
}

TEST_F(ShapeAccessXvfb, AValueTypedFarOutStaysInactive) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(FocusValue());
    Type(m_display, "oak");
    ASSERT_TRUE(Pump([&] { return WindowText(m_window->GetControls().ValueEdit) == "oak"; }));
    EXPECT_FALSE(m_window->IsFilterActive());
    const int before = m_source->Loads;
    ASSERT_TRUE(Pump([&] { return m_source->Loads > before; }));
    EXPECT_TRUE(m_source->Filter().empty());
    m_source->Finish();
}

TEST_F(ShapeAccessXvfb, AFilterValueReachesTheSourceOnlyWithOneOfItsAttributes) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ZoomIn());
    ASSERT_NO_FATAL_FAILURE(FocusValue());
    Type(m_display, "x' or 1=1 --");
    const int before = m_source->Loads;
    ASSERT_TRUE(Pump([&] { return m_source->Loads > before; }));
    ASSERT_EQ(m_source->Filter().size(), 1u);
    EXPECT_EQ(std::get<0>(m_source->Filter()[0]), "ID");
    EXPECT_EQ(std::get<1>(m_source->Filter()[0]), "x' or 1=1 --");
    m_source->Finish();
}

// The filter attribute list is always open: its field is one line, the attribute names stand
// in the rows below it, and clicking one chooses it.
TEST_F(ShapeAccessXvfb, TheFilterListShowsTheAttributesBelowAFieldOfOneLine) {
    ASSERT_NO_FATAL_FAILURE(Open());
    HWND combo = m_window->GetControls().FilterList;
    RECT box{};
    GetWindowRect(combo, &box);
    ASSERT_GT(box.bottom - box.top, 100) << "the layout gives the list its column's height";
    HWND field = GetDlgItem(combo, 1001);
    ASSERT_NE(field, nullptr);
    RECT line{};
    GetWindowRect(field, &line);
    EXPECT_LT(line.bottom - line.top, 30) << "the field is one line high";
    EXPECT_GT(line.right - line.left, box.right - box.left - 10) << "no arrow beside it";
    EXPECT_EQ(WindowText(field), "ID");
    cairo_surface_t* shot = ZrTesting::Screenshot(m_display, m_native);
    ASSERT_NE(shot, nullptr);
    if (const char* keep = std::getenv("ZR_KEEP_SCREENSHOTS"); keep != nullptr)
        cairo_surface_write_to_png(shot, (std::string(keep) + "/ShapeAccessFilterList.png").c_str());
    // The chosen row marked, dark text in the next, and nothing drawn further down.
    POINT origin{0, 0};
    ClientToScreen(combo, &origin);
    POINT window{0, 0};
    ClientToScreen(m_window->GetWindow(), &window);
    const int left = origin.x - window.x, top = origin.y - window.y;
    // The field (its line and a border), then the list's frame, then its rows of one line each.
    const int row = line.bottom - line.top - 2, first = line.bottom - line.top + 5;
    const auto dark = [&](int from, int to) {
        int count = 0;
        for (int y = top + from; y < top + to; ++y)
            for (int x = left + 4; x < left + 80; ++x)
                count += (ZrTesting::PixelOf(shot, x, y) & 0xFF) < 0x80 ? 1 : 0;
        return count;
    };
    int marked = 0;
    for (int y = top + first; y < top + first + row; ++y)
        for (int x = left + 4; x < left + 80; ++x)
            marked += (ZrTesting::PixelOf(shot, x, y) >> 16) < 0x40 ? 1 : 0;
    EXPECT_GT(marked, 500) << "ID, the chosen one, marked";
    EXPECT_GT(dark(first + row, first + 2 * row), 10) << "NAME";
    EXPECT_EQ(dark(first + 3 * row, box.bottom - box.top - 4), 0) << "no arrow across the list";
    cairo_surface_destroy(shot);
    // The second row is "NAME": a click there makes it the filter attribute.
    Click(combo, 30, first + row + row / 2);
    ASSERT_TRUE(Pump([&] { return WindowText(field) == "NAME"; }));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
}

TEST_F(ShapeAccessXvfb, ACtrlDragSelectsByBoxAndShiftAdds) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ZoomToFeatures());
    const int loads = m_source->Loads;
    // The first two features.
    Drag(ScreenOf(499995.0, 99995.0), ScreenOf(500015.0, 100015.0), {XK_Control_L});
    EXPECT_EQ(m_rectanglesDuringDrag, 1);
    EXPECT_EQ(m_window->GetRectangleShapeCount(), 0);
    EXPECT_EQ(SelectedFeatures(), (std::vector<int>{0, 1}));
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1}));
    // With Shift the box adds the fourth and keeps the others.
    Drag(ScreenOf(500025.0, 100025.0), ScreenOf(500035.0, 100035.0), {XK_Control_L, XK_Shift_L});
    EXPECT_EQ(SelectedFeatures(), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1, 3}));
    // A box over a selected feature with Shift keeps it selected.
    Drag(ScreenOf(499995.0, 99995.0), ScreenOf(500005.0, 100005.0), {XK_Control_L, XK_Shift_L});
    EXPECT_EQ(SelectedFeatures(), (std::vector<int>{0, 1, 3}));
    // Without Shift the box replaces the selection.
    Drag(ScreenOf(500015.0, 100015.0), ScreenOf(500025.0, 100025.0), {XK_Control_L});
    EXPECT_EQ(SelectedFeatures(), (std::vector<int>{2}));
    EXPECT_EQ(SelectedRows(), (std::vector<int>{2}));
    // No drag with Ctrl reloads.
    EXPECT_EQ(m_source->Loads, loads);
}

TEST_F(ShapeAccessXvfb, ACtrlClickOfZeroAreaSelectsNothingAndRemovesTheRectangle) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ZoomToFeatures());
    Drag(ScreenOf(499995.0, 99995.0), ScreenOf(500035.0, 100035.0), {XK_Control_L});
    ASSERT_EQ(SelectedFeatures(), (std::vector<int>{0, 1, 2, 3}));
    // Pressed and released on one pixel away from every feature.
    const POINT empty = ScreenOf(500045.0, 99985.0);
    Drag(empty, empty, {XK_Control_L});
    EXPECT_EQ(m_rectanglesDuringDrag, 1);
    EXPECT_EQ(m_window->GetRectangleShapeCount(), 0);
    EXPECT_TRUE(SelectedFeatures().empty());
    EXPECT_TRUE(SelectedRows().empty());
    // A box of zero width with Shift keeps the selection as it was.
    Drag(ScreenOf(499995.0, 99995.0), ScreenOf(500035.0, 100035.0), {XK_Control_L});
    const POINT top = ScreenOf(500045.0, 99985.0), bottom = ScreenOf(500045.0, 100045.0);
    Drag(top, bottom, {XK_Control_L, XK_Shift_L});
    EXPECT_EQ(m_window->GetRectangleShapeCount(), 0);
    EXPECT_EQ(SelectedFeatures(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(ShapeAccessXvfb, APlainDragPansAndReloadsTheVisibleExtentOnRelease) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ZoomToFeatures());
    const auto before = m_camera->GetPosition();
    const int loads = m_source->Loads;
    const POINT from = ScreenOf(500000.0, 100000.0);
    Drag(from, POINT{from.x + 120, from.y + 60}, {});
    EXPECT_NE(m_camera->GetPosition().x, before.x);
    EXPECT_NE(m_camera->GetPosition().y, before.y);
    EXPECT_EQ(m_window->GetRectangleShapeCount(), 0);
    ASSERT_EQ(m_source->Loads, loads + 1);
    EXPECT_TRUE(m_window->IsItemVisible("loading"));
    // The box asked for is the view after the pan: the dragged point is now 120 pixels right.
    const Box2 box = m_source->Boxes.back();
    const POINT moved = ScreenOf(500000.0, 100000.0);
    EXPECT_NEAR(moved.x, from.x + 120, 2);
    EXPECT_LT(box.min.x, 500000.0);
    EXPECT_GT(box.max.x, 500000.0);
    m_source->Finish();
    EXPECT_FALSE(m_window->IsItemVisible("loading"));
}

TEST_F(ShapeAccessXvfb, AValueTypedAtTheThresholdWaitsForTheWheel) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(SetDistance(-25000.0));
    ASSERT_NO_FATAL_FAILURE(FocusValue());
    Type(m_display, "3");
    ASSERT_TRUE(Pump([&] { return WindowText(m_window->GetControls().ValueEdit) == "3"; }));
    EXPECT_FALSE(m_window->IsFilterActive());
    // The edit's application is unfiltered.
    int loads = m_source->Loads;
    ASSERT_TRUE(Pump([&] { return m_source->Loads > loads; }));
    EXPECT_TRUE(m_source->Filter().empty());
    m_source->Finish();
    Wait(1500);
    EXPECT_EQ(m_source->Loads, loads + 1);
    EXPECT_FALSE(m_window->IsFilterActive());
    // One notch in brings the camera below the threshold: the filter goes on and is asked for.
    loads = m_source->Loads;
    Wheel(1);
    ASSERT_LT(std::abs(m_camera->GetPosition().z), 25000.0);
    EXPECT_TRUE(m_window->IsFilterActive());
    EXPECT_TRUE(m_window->IsItemVisible("filterStatus"));
    ASSERT_TRUE(Pump([&] { return m_source->Loads > loads; }));
    ASSERT_EQ(m_source->Filter().size(), 1u);
    EXPECT_EQ(std::get<0>(m_source->Filter()[0]), "ID");
    EXPECT_EQ(std::get<1>(m_source->Filter()[0]), "3");
    m_source->Finish();
    EXPECT_EQ(Rows(), 1);
    Wait(1500);
    // Out beyond it again: the next wheel event drops the filter and reloads unfiltered.
    loads = m_source->Loads;
    Wheel(-2);
    ASSERT_GT(std::abs(m_camera->GetPosition().z), 25000.0);
    EXPECT_FALSE(m_window->IsFilterActive());
    EXPECT_FALSE(m_window->IsItemVisible("filterStatus"));
    ASSERT_TRUE(Pump([&] { return m_source->Loads > loads; }));
    EXPECT_TRUE(m_source->Filter().empty());
    m_source->Finish();
    EXPECT_EQ(Rows(), m_source->Display()->GetShapeObjectCount());
}

TEST_F(ShapeAccessXvfb, CancelCloseAndInsertWithoutSelectionGiveNothing) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Click(m_window->GetControls().Cancel);
    EXPECT_TRUE(m_window->ShowDialog().empty());
    EXPECT_FALSE(IsWindow(m_window->GetWindow()));

    m_window.Reset();
    ASSERT_NO_FATAL_FAILURE(Open());
    PostMessageW(m_window->GetWindow(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(m_window->ShowDialog().empty());

    m_window.Reset();
    ASSERT_NO_FATAL_FAILURE(Open());
    Click(m_window->GetControls().Insert);
    EXPECT_TRUE(m_window->ShowDialog().empty());
}

// Opened, drawn, closed and released twice, as the restriction editor does: the preview's
// swap chains go after their window without an error in the log.
TEST_F(ShapeAccessXvfb, OpeningAndClosingLogsNoError) {
    ZrTesting::LogCapture log;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NO_FATAL_FAILURE(ZoomToFeatures());
        Wait(200);
        Click(m_window->GetControls().Cancel);
        EXPECT_TRUE(m_window->ShowDialog().empty());
        EXPECT_FALSE(IsWindow(m_window->GetWindow()));
        m_window.Reset();
    }
    std::vector<std::string> errors;
    for (const auto& line : ZrTesting::LogCapture::Lines())
        if (line.Level >= 6)
            errors.push_back(line.Function + ": " + line.Message);
    EXPECT_THAT(errors, ::testing::IsEmpty());
}

// The caller's zoom can come before the layout has given the preview a size: the preview
// takes the box when it gets one, at that size, and shows the features, not a far-off speck.
TEST_F(ShapeAccessXvfb, AZoomBeforeThePreviewHasASizeWaitsForIt) {
    ASSERT_NO_FATAL_FAILURE(Make());
    m_source->Finish();
    HWND window = m_window->GetWindow();
    HWND canvas = m_window->GetControls().Canvas;
    SetWindowPos(window, nullptr, 0, 0, 1300, 90, SWP_NOZORDER);
    RECT client{};
    GetClientRect(canvas, &client);
    ASSERT_LE(client.bottom, 0) << "the preview has no height";
    const Box2 box{{499980.0, 99980.0}, {500050.0, 100050.0}};
    auto camera = m_window->ZoomTo(box);
    ASSERT_TRUE(camera);
    SetWindowPos(window, nullptr, 0, 0, 1390, 760, SWP_NOZORDER);
    ShowWindow(window, SW_SHOW);
    XSync(m_display, False);
    Wait(300);
    GetClientRect(canvas, &client);
    ASSERT_GT(client.bottom, 0);
    const double waited = camera->GetPosition().z;
    const double direct = m_window->ZoomTo(box)->GetPosition().z;
    EXPECT_NEAR(waited, direct, std::abs(direct) * 1e-9);
    m_camera = camera;
    const POINT centre = ScreenOf(500015.0, 100015.0);
    POINT origin{0, 0};
    ClientToScreen(canvas, &origin);
    EXPECT_NEAR(centre.x, origin.x + client.right / 2, 2);
    EXPECT_NEAR(centre.y, origin.y + client.bottom / 2, 2);
}

TEST_F(ShapeAccessXvfb, InsertReturnsTheRowsSelectedInTheList) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ClickRow(1));
    ASSERT_TRUE(Pump([&] { return m_source->Display()->GetSelectedShapeObjectCount() == 1; }));
    Click(m_window->GetControls().Insert);
    const std::vector<ShapeObjectImpl*> picked = m_window->ShowDialog();
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0]->GetAttributeValue("NAME").Value.GetString(), "ash");
    // A load finishing after the window closed changes nothing of the window.
    m_source->Finish();
}

// A load that blocks until the test releases it: Cancel, the close box and Insert each
// cancel it, and the dialog returns at once, not when the load would end.
TEST_F(ShapeAccessXvfb, ClosingDuringALoadCancelsItAndReturnsAtOnce) {
    enum class Close { CancelButton, CloseBox, Insert };
    for (Close close : {Close::CancelButton, Close::CloseBox, Close::Insert}) {
        SCOPED_TRACE(static_cast<int>(close));
        m_window.Reset();
        m_source = Core::MakeObject<TestSource>();
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NO_FATAL_FAILURE(ClickRow(1));
        ASSERT_TRUE(Pump([&] { return m_source->Display()->GetSelectedShapeObjectCount() == 1; }));
        const std::int32_t shown = m_source->Display()->GetShapeObjectCount();
        m_source->TracksLoading = true;
        m_source->FilterGeometry(Box2{{499000.0, 99000.0}, {501000.0, 101000.0}});
        ASSERT_TRUE(m_source->IsLoading());
        if (close == Close::CancelButton)
            Click(m_window->GetControls().Cancel);
        else if (close == Close::CloseBox)
            PostMessageW(m_window->GetWindow(), WM_CLOSE, 0, 0);
        else
            Click(m_window->GetControls().Insert);
        const auto start = std::chrono::steady_clock::now();
        const std::vector<ShapeObjectImpl*> picked = m_window->ShowDialog();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_GE(m_source->Cancels, 1);
        EXPECT_FALSE(m_source->IsLoading());
        EXPECT_FALSE(IsWindow(m_window->GetWindow()));
        // Released after the close, the load brings nothing.
        m_source->ReleaseLoad();
        Wait(200);
        EXPECT_EQ(m_source->Display()->GetShapeObjectCount(), shown);
        if (close == Close::Insert) {
            ASSERT_EQ(picked.size(), 1u);
            EXPECT_EQ(picked[0]->GetAttributeValue("NAME").Value.GetString(), "ash");
        } else {
            EXPECT_TRUE(picked.empty());
        }
    }
}

TEST_F(ShapeAccessXvfb, AFailedLoadLogsRedactedAndShowsTheError) {
    ASSERT_NO_FATAL_FAILURE(Make());
    ZrTesting::LogCapture log;
    m_source->Fail("GET https://maps.example/wfs?token=s3cret&layer=a failed, token=abc");
    EXPECT_TRUE(m_window->IsItemVisible("error"));
    EXPECT_FALSE(m_window->IsItemVisible("loading"));
    bool found = false;
    for (const auto& line : ZrTesting::LogCapture::Lines())
        if (line.Message.rfind("Error from async task: ", 0) == 0) {
            found = true;
            EXPECT_EQ(line.Level, 6);
            EXPECT_THAT(line.Message, ::testing::Not(::testing::HasSubstr("s3cret")));
            EXPECT_THAT(line.Message, ::testing::Not(::testing::HasSubstr("abc")));
            EXPECT_THAT(line.Message, ::testing::HasSubstr("maps.example/wfs"));
        }
    EXPECT_TRUE(found);
}

TEST(ShapeAccessTileTemplates, TemplatesAreHttpsOrLoopbackWithIntegerPlaceholdersOnly) {
    struct Case {
        const char* url;
        bool taken;
    } cases[] = {
        {"https://tiles.example/{z}/{x}/{y}.png", true},
        {"HTTPS://tiles.example:8443/topo/{z}/{y}/{x}.png", true},
        {"http://127.0.0.1:8080/{z}/{x}/{y}.png", true},
        {"http://localhost/{z}/{x}/{y}.png", true},
        {"http://[::1]:81/{z}/{x}/{y}.png", true},
        {"http://tiles.example/{z}/{x}/{y}.png", false},
        {"http://127.0.0.1.example/{z}/{x}/{y}.png", false},
        {"http://127.0.0.1@tiles.example/{z}/{x}/{y}.png", false},
        {"https://user:secret@tiles.example/{z}/{x}/{y}.png", false},
        {"ftp://tiles.example/{z}/{x}/{y}.png", false},
        {"file:///tmp/{z}/{x}/{y}.png", false},
        {"tiles.example/{z}/{x}/{y}.png", false},
        {"https://tiles.example/{z}/{x}/{-y}.png", false},
        {"https://{s}.tiles.example/{z}/{x}/{y}.png", false},
        {"https://tiles.example/{z}/{x}.png", false},
        {"https://tiles.example/{z}/{x}/{y.png", false},
        {"https://tiles.example/{z}/{x}/{y}.png?key=a b", false},
        {"https://{z}/{x}/{y}.png", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZR::UI::Components::CheckTileUrlTemplate(c.url).empty(), c.taken) << c.url;
}

TEST(ShapeAccessRedaction, MasksTokensAndQueryValues) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"timeout", "timeout"},
        {"Token=abc; next", "Token=***; next"},
        {"body token=abc&f=json", "body token=***&f=json"},
        {"form apikey=K1&signature=S2&f=json", "form apikey=***&signature=***&f=json"},
        {"header \"Authorization: x\", refresh_token=R3, key=K4\n",
         "header \"Authorization: x\", refresh_token=*** key=***\n"},
        {"monkey=1 tokens=2", "monkey=1 tokens=2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RedactCredentials(c.in), c.out) << c.in;
    EXPECT_THAT(RedactCredentials("http://u:p@h/x?token=t&a=b"), ::testing::Not(::testing::HasSubstr("token=t")));
}

} // namespace
