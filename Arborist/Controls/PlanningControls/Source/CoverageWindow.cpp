// The LiDAR coverage window.

#include "CoverageRun.h"
#include "PlanningWindow.h"

#include <Arb/Controls/CoverageWindow.h>
#include <Arb/Controls/RouteCoverage.h>
#include <Outside/User/WindowText.h>

#include <ZR/UI/Components/CanvasControlImpl.h>
#include <ZR/UI/Components/CanvasControls.h>
#include <ZR/UI/Components/StatusBarD2D.h>

#include <Core/LogRecord.h>
#include <Core/Utf.h>
#include <MapServices/TmsFetcher.h>
#include <Platform/Threading/ThreadDispatcher.h>
#include <Platform/Threading/Threading.h>
#include <UI/Theme.h>
#include <ZR/Renderers/General/ShapeAttributeRenderer.h>
#include <ZR/Renderers/Georeference/WorldGeoreferencer.h>
#include <ZR/Renderers/Maps/MapLayerRenderer.h>
#include <ZR/Renderers/Shape/LayerRenderer.h>
#include <ZR/Spatial/Drawing/ShapeDrawingImpl.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/UI/Components/ColorFromHex.h>
// After the renderers: the shape classes open ZR::Data, which would hide ::Data from their headers.
#include <Arb/ShapeClasses.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace Arb::Controls {

namespace {

using Arb::ShapeLayerClass;
using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;
using CanvasControl = ZR::UI::Components::impl::CanvasControlImpl;

// Appended to the host as it stands. It begins with a slash, which is why SetTopographicMapHost
// strips slashes from the end of the host.
constexpr const char* TilePath = "/ArcGIS/rest/services/World_Topo_Map/MapServer/tile/{z}/{y}/{x}.png";
constexpr const char* ProgressText = "Pripravljam izračun pokritosti vseh tras";
constexpr const char* AllRoutesName = "Vse trase";

std::mutex& HostLock() {
    static std::mutex lock;
    return lock;
}

// Touch the string only while holding HostLock; the reference itself gives no protection.
std::string& Host() {
    static std::string host = "https://server.arcgisonline.com";
    return host;
}

std::function<void(const impl::CoverageWindowProbe&)>& WindowHook() {
    static std::function<void(const impl::CoverageWindowProbe&)> hook;
    return hook;
}

// Read once while a window is being opened, so a clock set later reaches only windows opened after
// that.
std::function<double()>& Clock() {
    static std::function<double()> clock;
    return clock;
}

// The value counts from the steady clock's own epoch, so only differences between two readings
// mean anything, which is all that Throttle uses.
double SteadyMilliseconds() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ShapeLayerClass* LayerImpl(const ZR::Spatial::Shape::ShapeLayer& layer) {
    // The map fitter's zoom and the one-route copy take the shape model's layer class: IShapeLayer's
    // AddShapeObjectCopy copies a shape otherwise than the class's AddShapeObject.
    return layer.IsEmpty() ? nullptr : ZR::Spatial::Shape::AsMemoryLayer(layer.GetInterface().GetRaw());
}

std::string ControlText(HWND window) { return Core::Utf::ToUtf8(Outside::WindowText(window)); }

// The extent in plan; z is ignored. A route without points leaves the box as Empty made it, so the
// caller tests the result with IsValidBox before zooming.
Box2 RouteBox(const ZR::Spatial::Shape::ShapeObject& route) {
    Box2 box = Box2::Empty();
    const auto parts = static_cast<std::int32_t>(route->CountParts());
    for (std::int32_t p = 0; p < parts; ++p) {
        const auto* points = route->GetPartPointsConst(p);
        const std::uint64_t count = route->CountPartPoints(p);
        // The null test stands in the loop condition, so a part without a point array is passed
        // over whatever count it reports.
        for (std::uint64_t i = 0; points != nullptr && i < count; ++i)
            box.Extend({points[i].x, points[i].y});
    }
    return box;
}

// Rejects NaN, infinite and inverted bounds, but accepts equal ones: a box from (5,5) to (5,5) is
// valid, and the caller tells the map fitter about that case separately.
bool IsValidBox(const Box2& box) {
    return std::isfinite(box.min.x) && std::isfinite(box.min.y) && std::isfinite(box.max.x) &&
           std::isfinite(box.max.y) && box.min.x <= box.max.x && box.min.y <= box.max.y;
}

void LogFailure(const char* where, const std::string& message) {
    // The message goes in as an argument of "%s", so a percent sign in an error text is not read
    // as a format. The line logged is this one, so the caller is known by the name it passes in
    // where.
    Platform::Logger::LogRecord(Platform::Logger::LevelError, where, __FILE__, __LINE__, "%s", message.c_str());
}

// What the window's handlers share; lives until the function returns.
struct CoverageWindowState {
    // A list row's number is the index into this vector. Whoever replaces it must also set the
    // list's rows again, as the search handler does.
    std::vector<ZR::Spatial::Shape::ShapeObject> Routes;
    // Summed once over the whole layer when the window opens; a search shortens Routes but leaves
    // this total alone.
    double TotalLength = 0.0;
    // Empty until a run succeeds, and still empty after one that failed, so test it before reading
    // the figures.
    std::optional<CoverageResult> AllRoutes;
    // Set by the delivery on success and on failure alike; until then the window refuses to close.
    bool Done = false;
    // Texts and Shown repeat what was written to the status bar, item by item, so that the probe
    // can answer from them without asking the bar.
    std::unordered_map<std::string, std::string> Texts;
    std::unordered_map<std::string, bool> Shown;
    ZR::UI::Components::StatusBarD2D StatusBar;

    // Changes the text only. The bar is drawn by a separate Render, which lets callers change
    // several items and draw once.
    void SetText(const std::string& item, const std::string& text) {
        Texts[item] = text;
        StatusBar.SetItemText(item, text);
    }
    void SetVisible(const std::string& item, bool visible) {
        Shown[item] = visible;
        StatusBar.SetItemVisible(item, visible);
    }
    void ShowStats(const std::string& name, double length, double area) {
        // This call is given the bar itself and goes past SetText and SetVisible, so the copies in
        // Texts and Shown are filled in by hand below. A change to what it writes must be repeated
        // there.
        ShowRouteStats(StatusBar, name, length, area);
        Texts["route"] = "⚡ " + name;
        Texts["routeStats"] = impl::RouteStatsText(length, area);
        Shown["route"] = Shown["routeStats"] = true;
    }
};

// The window's parts that its handlers reach, made in ShowLidarAcqusitionHistogram, with the
// state they share and the map's read-out throttles; lives until that function returns.
struct CoverageWindow {
    // The reference members point at locals or parameters of the opening function, and the
    // handlers capture this struct by reference. A handler that ran after that function returned
    // would read dead objects, hence the disconnecting after the modal loop.
    const ZR::Spatial::Shape::ShapeLayer& acquisitions;
    const ZR::Spatial::Shape::ShapeLayer& routes;
    // Not null: the opening function throws before it builds this struct when the layer has
    // another class.
    ShapeLayerClass* routeLayer;
    CoverageWindowState& state;
    UI::impl::WindowImpl* frame;
    const ZR::UI::Components::PieChartControl& chartControl;
    // May be null when the control has no chart; test it before drawing a pie.
    Graphics::Canvas::PieChart::impl::PieChartImpl* chart;
    const UI::HwndControl& search;
    int searchId;
    class UI::ListView& list;
    const ZR::UI::Components::CanvasControl& canvas;
    const Core::Ptr<ZR::Renderers::GraphicsEngine::impl::Camera>& camera;
    const Core::Ptr<ZR::Renderers::Georeference::WorldGeoreferencer>& georeferencer;
    const Core::Ptr<ZR::Renderers::Shape::MonoLayerRenderer>& shapeRenderer;
    const Core::Ptr<ZR::Spatial::Drawing::impl::ShapeDrawingImpl>& drawing;
    ZR::Renderers::Georeference::MapViewFitter& mapView;
    const Core::Ptr<ZR::Renderers::Maps::impl::MapLayerRendererImpl>& baseMap;
    const Core::Ptr<ZR::Renderers::General::ShapeAttributeRenderer>& labels;
    const ZR::Renderers::GraphicsEngine::GraphicsDevice& engineDevice;
    std::function<void()> zoomToRoutes;
    // Pointer moves and wheel turns have throttles of their own, so a read-out written for a move
    // does not use up the period of the next wheel turn.
    impl::Throttle readOuts;
    impl::Throttle wheelReadOuts;
    impl::Throttle labelRefresh;
    int labelRefreshes = 0;
};

// Needs state.AllRoutes to hold a value. The delivery assigns it just before calling, and the
// click handler tests it first. The area shown with the total length is that of the corridor, not
// the covered part.
void ShowAllRoutes(CoverageWindow& w) {
    if (w.chart != nullptr)
        ShowCoveragePie(*w.chart, w.state.AllRoutes->PerYearAreas, w.state.AllRoutes->CorridorArea,
                        w.state.AllRoutes->CoveredArea);
    w.state.ShowStats(AllRoutesName, w.state.TotalLength, w.state.AllRoutes->CorridorArea);
}

// A row outside the current routes is put with the other systems instead of being read, so a stale
// row number does no harm here.
int GroupOf(const CoverageWindow& w, int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= w.state.Routes.size())
        return impl::OtherSystemsGroup;
    return impl::RouteGroup(w.state.Routes[static_cast<std::size_t>(row)]);
}

// The list's rows, their groups and the handlers: a route's row shows its coverage and zooms to
// it, a click beside the rows shows the whole network's.
void ConnectRouteList(CoverageWindow& w) {
    CoverageWindowState& state = w.state;
    // Looks into Routes at the moment the list asks, so after a search the same row number gives
    // the new route's name and Id. A row out of range gives an empty text, not an absent one.
    w.list->SetItemTextProvider([&state](int column, const std::string&, int row) -> std::optional<std::string> {
        if (row < 0 || static_cast<std::size_t>(row) >= state.Routes.size())
            return std::string();
        const ZR::Spatial::Shape::ShapeObject& route = state.Routes[static_cast<std::size_t>(row)];
        if (column == 0)
            return impl::RouteName(route);
        if (column == 1)
            return impl::RouteIdText(route);
        return std::string();
    });
    impl::SetRows(w.list, static_cast<int>(state.Routes.size()), [&w](int row) { return GroupOf(w, row); });
    w.list->AddItemSelectionEvent([&w](int, const std::string&, int row, UI::ItemSelectionState) {
        if (row < 0 || static_cast<std::size_t>(row) >= w.state.Routes.size())
            return;
        // Held as a separate handle for the length of the handler, so the route does not depend on
        // the vector's element staying in place.
        const ZR::Spatial::Shape::ShapeObject route = w.state.Routes[static_cast<std::size_t>(row)];
        try {
            // ComputeRouteCoverage works on layers, so the route is put into a layer of its own
            // that takes its layout from the route layer. The computation runs right here on the
            // window's thread, unlike the one for the whole network.
            const Core::Ptr<ShapeLayerClass> single = w.routeLayer->CloneLayout();
            single->AddShapeObject(route.GetInterface().GetRaw());
            const CoverageResult result = ComputeRouteCoverage(
                w.acquisitions, ZR::Spatial::Shape::ShapeLayer(Core::Ptr<ZR::Interfaces::IShapeLayer>(single)));
            if (w.chart != nullptr)
                ShowCoveragePie(*w.chart, result.PerYearAreas, result.CorridorArea, result.CoveredArea);
            // The second argument is true only when the route shrinks to a single point. A route
            // running due north has equal x bounds but different y bounds and is zoomed to as an
            // ordinary box.
            if (const Box2 box = RouteBox(route); IsValidBox(box))
                w.mapView.ZoomToBox(box, box.min.x == box.max.x && box.min.y == box.max.y);
            w.state.ShowStats(impl::RouteName(route), impl::RouteLength(route), result.CorridorArea);
        } catch (const std::exception& error) {
            // The window keeps its previous figures.
            LogFailure("Arb::Controls::ShowLidarAcqusitionHistogram", error.what());
        }
    });
    w.list->AddItemClickedEvent([&w](int, const std::string&, int row) {
        // A negative row means the click fell beside the rows. It does nothing until the
        // background run has delivered, after a failed run, or when the result has no yearly
        // areas.
        if (row >= 0 || !w.state.AllRoutes || w.state.AllRoutes->PerYearAreas.empty())
            return;
        ShowAllRoutes(w);
        w.zoomToRoutes();
    });
}

// The search: the rows become the routes whose names hold the text.
void ConnectSearch(CoverageWindow& w) {
    w.frame->AddMessageHandler(WM_COMMAND, [&w](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
        // For a control's notification the high word is its code, the low word the control's id,
        // and lParam its handle. All three must match, so other commands of the window pass by
        // untouched.
        if (HIWORD(wParam) != EN_CHANGE || LOWORD(wParam) != w.searchId ||
            reinterpret_cast<HWND>(lParam) != w.search.GetHandle())
            return false;
        // The selection goes with the old rows: a kept row number would name another route.
        LVITEMW cleared{};
        // The state bits stay zero while the mask names both, which clears selection and focus;
        // the item number -1 below applies this to the whole list.
        cleared.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(w.list.GetHandle(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&cleared));
        // Searches the full layer, not the rows now shown, so deleting a letter brings back routes
        // that the longer text had left out.
        w.state.Routes = impl::SearchRoutes(w.routes, ControlText(w.search.GetHandle()));
        impl::SetRows(w.list, static_cast<int>(w.state.Routes.size()), [&w](int row) { return GroupOf(w, row); });
        // The rows take their texts from the provider, so the list is repainted to ask for them
        // again, even when the number of rows stayed the same.
        InvalidateRect(w.list.GetHandle(), nullptr, TRUE);
        return false;
    });
}

// The status bar's items, in the theme's colours.
void AddStatusItems(CoverageWindow& w, const Core::Ptr<ZR::Interfaces::ICrs>& crs) {
    CoverageWindowState& state = w.state;
    // Read once while the items are added; the colours chosen below stay for the life of the
    // window.
    const bool dark = UI::IsDarkMode();
    // 0.0627 is 16/255, a very dark grey. It serves as the text colour in the light theme and as
    // the back of the first items in the dark one.
    const Geometry::Color4<float> darkGrey{0.0627f, 0.0627f, 0.0627f, 1.0f};
    const Geometry::Color4<float> lilac = ZR::UI::Components::ColorFromHex("#A997BB");
    const Geometry::Color4<float> text = dark ? lilac : darkGrey;
    const Geometry::Color4<float> projectionBack = dark ? darkGrey : lilac;
    // In the dark theme a dark grey back becomes lilac; other colours come back unchanged.
    const auto swap = [&](const Geometry::Color4<float>& colour) {
        return dark && colour == darkGrey ? lilac : colour;
    };
    // Without a coordinate system the item reads EPSG:0 with empty brackets. A null description is
    // replaced by an empty text, because a std::string must not be built from a null pointer.
    const std::string projection =
        crs ? impl::ProjectionText(crs->GetSrsId(), crs->GetDescription() != nullptr ? crs->GetDescription() : "")
            : impl::ProjectionText(0, "");
    // Adds the item and its entries in Texts and Shown together. An item added to the bar alone
    // would be unknown to the probe until its first change.
    const auto addItem = [&](const char* name, const std::string& initial, int width,
                             const Geometry::Color4<float>& textColour, const Geometry::Color4<float>& back) {
        state.StatusBar.AddItem(name, initial, width, textColour, back);
        state.Texts[name] = initial;
        state.Shown[name] = true;
    };
    addItem("projection", projection, 200, text, projectionBack);
    addItem("coordinatesIcon", "📍", 10, text, projectionBack);
    addItem("coordinates", "CX", 70, text, projectionBack);
    addItem("zoom", "Zoom", 70, text, projectionBack);
    state.StatusBar.SetBackgroundColor(0xEFEFEF);
    addItem("route", "", 300, text, swap(ZR::UI::Components::ColorFromHex("#D4DFD5")));
    addItem("routeStats", "", 150, text, swap(ZR::UI::Components::ColorFromHex("#D4DFD5")));
    addItem("progress", ProgressText, 300, text, swap(ZR::UI::Components::ColorFromHex("#EB9E18")));
    // At first the progress item stands in for the route figures. ShowStats brings those up, and a
    // successful delivery hides the progress.
    state.SetVisible("progress", true);
    state.SetVisible("route", false);
    state.SetVisible("routeStats", false);
}

// The whole network in the background; its delivery runs in the loop's alertable wait.
std::shared_ptr<impl::CoverageRun> StartCoverageRun(CoverageWindow& w) {
    // The handler holds w by reference. That is sound because it runs on this thread inside the
    // modal loop, and Abandon is called before w goes out of scope.
    return impl::CoverageRun::Start(w.acquisitions, w.routes, [&w](const impl::CoverageDelivery& delivery) {
        CoverageWindowState& state = w.state;
        if (delivery.Failed) {
            LogFailure("Arb::Controls::ShowLidarAcqusitionHistogram", delivery.Error);
            // A failed run also counts as done, otherwise the window could not be closed. The
            // error text stays in the bar and AllRoutes stays empty.
            state.Done = true;
            state.SetText("progress", "⛔ " + delivery.Error);
            state.StatusBar.Render();
            return;
        }
        state.AllRoutes = delivery.Result;
        // A route picked while the run was still working keeps its figures on screen; the
        // network's are then reached by a click beside the rows.
        if (w.list->GetSelectedItems().empty())
            ShowAllRoutes(w);
        state.Done = true;
        state.SetVisible("progress", false);
        state.SetText("progress", "");
        state.StatusBar.Render();
    });
}

// The window: closing waits for the delivery, Escape does nothing; the chart draws on a timer
// and the map, labels and bar follow the DPI.
void ConnectWindow(CoverageWindow& w) {
    // The handlers registered earlier are taken out first, so that the test of Done below decides
    // about closing.
    w.frame->RemoveMessageHandlers(WM_CLOSE);
    w.frame->AddMessageHandler(WM_CLOSE, [&state = w.state](HWND, WPARAM, LPARAM, LRESULT& result) {
        // False passes the message on and the window closes as usual; true with a zero result ends
        // it here and the window stays open.
        if (state.Done)
            return false;
        result = 0;
        return true;
    });
    // Command 2 is IDCANCEL, which the Escape key sends in dialog-style keyboard handling; the
    // empty handler makes it do nothing.
    w.frame->AddCommandHandler(2, [] {});
    // A 16 ms period asks for about 60 drawings a second. The closure holds its own reference to
    // the chart control, so it does not depend on w.
    w.frame->AddTimer(16, [chartControl = w.chartControl] { chartControl->Render(); });
    w.frame->AddMessageHandler(WM_DPICHANGED, [&w](HWND, WPARAM wParam, LPARAM, LRESULT&) {
        // The low word of wParam carries the new horizontal DPI, for example 144 at 150 % scaling.
        const int newDpi = static_cast<int>(LOWORD(wParam));
        w.shapeRenderer->SetDpi(newDpi);
        w.labels->SetDpi(newDpi);
        w.state.StatusBar.UpdateDpi();
        return false;
    });
}

// Gives the label renderer the complete list of visible layers afresh, so layers shown or hidden
// since the last refresh are taken up. The counter is there for the probe.
void RefreshLabels(CoverageWindow& w) {
    ++w.labelRefreshes;
    std::vector<Core::Ptr<ShapeLayerClass>> layers;
    for (const auto& layer : w.drawing->GetVisibleLayers())
        // The label renderer takes the shape model's layers, whose handler lists (which IShapeLayer3
        // does not carry) it joins to follow their changes.
        if (auto* impl = ZR::Spatial::Shape::AsMemoryLayer(layer.GetRaw()))
            layers.emplace_back(impl);
    w.labels->SetLayers(layers);
}

// Writes the text without drawing it; both callers render the bar afterwards.
void WriteZoom(CoverageWindow& w) { w.state.SetText("zoom", impl::ZoomText(w.camera->GetPosition().z)); }

// The map's handlers: drawing, labels on their refresh, the read-outs of the pointer and the
// zoom, the cursor while dragging.
void ConnectMap(CoverageWindow& w) {
    const ZR::UI::Components::CanvasControl& canvas = w.canvas;
    canvas->SetRenderHandler([&w](ZR::Renderers::GraphicsEngine::Camera&) {
        // With the depth test off, what is drawn later covers what came before, so the base map
        // must be drawn ahead of the shapes.
        if (IDirect3DDevice9* native = w.engineDevice->GetNativeDevice())
            native->SetRenderState(D3DRS_ZENABLE, FALSE);
        w.baseMap->Draw();
        w.shapeRenderer->CommitLayerObjects(false);
        w.shapeRenderer->Draw();
    });
    canvas->SetPostRenderHandler([&w](ZR::Renderers::GraphicsEngine::Camera&, Graphics::RenderTarget) {
        w.labels->Draw();
        // Without the clip styles the window's drawing covers the bar, which draws only when
        // told: it draws with every frame of the map.
        w.state.StatusBar.Render();
        // Comes after the labels were drawn, so a refreshed set of layers shows from the next
        // frame on.
        if (w.labelRefresh.Pass())
            RefreshLabels(w);
    });
    // The labels follow the drawing on the frames: one is drawn when their refresh is due.
    canvas->SetBusyHandler([&w] { return w.labelRefresh.IsDue(); });
    // The labels draw into the canvas's own target, so they must be given the new one whenever the
    // canvas makes its targets again.
    canvas->SetTargetsCreatedHandler(
        [&w](Graphics::RenderTarget target) { w.labels->SetRenderTarget(target.GetPtr()); });
    canvas->SetMouseHandler(CanvasControl::MouseMove, [&w](const CanvasControl::Mouse& mouse) {
        // From the pixel to a point on the ground in the camera's space, then to map coordinates,
        // which are what the bar shows.
        const Geometry::Point3<double> ground =
            w.camera->ScreenToGround({static_cast<std::int32_t>(mouse.X), static_cast<std::int32_t>(mouse.Y)});
        const Geometry::Point3<double> world = w.georeferencer->ToWorld(ground);
        // Only the read-out is throttled, to one in 64 ms; the commit below runs with each move.
        if (w.readOuts.Pass()) {
            w.state.SetText("coordinates", impl::CoordinatesText(world.x, world.y));
            WriteZoom(w);
            w.state.StatusBar.Render();
        }
        w.shapeRenderer->CommitLayerObjects(false);
    });
    // Shared by the left and the right button, so dragging with either shows the same cursor, and
    // releasing either brings the arrow back.
    const auto pressed = [&w](const CanvasControl::Mouse&) {
        w.canvas->SetCursorType(UI::SizeAll);
        w.labels->Update();
    };
    const auto released = [&w](const CanvasControl::Mouse&) {
        w.canvas->SetCursorType(UI::Arrow);
        w.labels->Update();
    };
    canvas->SetMouseHandler(CanvasControl::LeftButtonDown, pressed);
    canvas->SetMouseHandler(CanvasControl::RightButtonDown, pressed);
    canvas->SetMouseHandler(CanvasControl::LeftButtonUp, released);
    canvas->SetMouseHandler(CanvasControl::RightButtonUp, released);
    canvas->SetMouseWheelHandler([&w](const CanvasControl::Mouse&, int) {
        w.shapeRenderer->CommitLayerObjects(false);
        // A refused turn writes nothing, so during a fast spin the zoom shown can lag until the
        // next turn or pointer move that gets through.
        if (w.wheelReadOuts.Pass()) {
            WriteZoom(w);
            w.state.StatusBar.Render();
        }
    });
}

// What the tests see of the window, handed to the hook they set.
void OfferProbe(CoverageWindow& w) {
    // Without a hook nothing is built, so an ordinary window pays only for this test.
    const auto& hook = WindowHook();
    if (!hook)
        return;
    CoverageWindowState& state = w.state;
    impl::CoverageWindowProbe probe;
    probe.Window = w.frame->GetHandle();
    probe.Search = w.search.GetHandle();
    probe.List = w.list.GetHandle();
    probe.Canvas = w.canvas->GetHandle();
    probe.Chart = w.chart;
    probe.ChartWindow = w.chartControl->GetHandle();
    probe.Camera = w.camera;
    probe.Georeferencer = w.georeferencer;
    // The functions of the probe read the live state by reference, so they may be called only
    // while the window is open. An unknown item gives an empty text here and counts as hidden
    // below.
    probe.Text = [&state](const std::string& item) {
        const auto found = state.Texts.find(item);
        return found == state.Texts.end() ? std::string() : found->second;
    };
    probe.Visible = [&state](const std::string& item) {
        const auto found = state.Shown.find(item);
        return found != state.Shown.end() && found->second;
    };
    probe.Done = [&state] { return state.Done; };
    // Returns a copy of the optional, which is empty until the run has succeeded.
    probe.AllRoutes = [&state] { return state.AllRoutes; };
    probe.RouteCount = [&state] { return state.Routes.size(); };
    probe.Labels = w.labels;
    probe.LabelRefreshes = [&w] { return w.labelRefreshes; };
    probe.MapDpi = [&w] { return w.shapeRenderer->GetDpi(); };
    hook(probe);
}

} // namespace

namespace impl {

void SetCoverageWindowHook(std::function<void(const CoverageWindowProbe&)> hook) { WindowHook() = std::move(hook); }

void SetCoverageClock(std::function<double()> clockMs) { Clock() = std::move(clockMs); }

} // namespace impl

// Slashes at the end are removed, so "maps.example//" is kept as "maps.example". The trimming
// works on a local copy, and the lock is held only for the assignment.
void SetTopographicMapHost(const std::string& host) {
    std::string trimmed = host;
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    const std::lock_guard<std::mutex> hold(HostLock());
    Host() = trimmed;
}

// The return value is copied while the lock is still held, so a concurrent change of the host
// cannot tear it.
std::string GetTopographicMapHost() {
    const std::lock_guard<std::mutex> hold(HostLock());
    return Host();
}

// Builds the window, connects its handlers, runs it as a modal loop and takes everything apart
// again, so the call returns only after closing. Missing acquisitions bring up a message box;
// layers of another class throw std::invalid_argument before a window exists. The parts are locals
// here and CoverageWindow refers to them, so the order of building, connecting and disconnecting
// matters.
void ShowLidarAcqusitionHistogram(const Core::Ptr<Tarsel::IModuleInstance>& module, const UI::Control& parent,
                                  const Graphics::GraphicsInfrastructure& infrastructure,
                                  const ZR::Renderers::GraphicsEngine::GraphicsDevice& engineDevice,
                                  const Graphics::GraphicsDevice& device,
                                  const ZR::Spatial::Shape::ShapeLayer& acquisitions,
                                  const ZR::Spatial::Shape::ShapeLayer& routes) {
    // The empty test must come first, since the count is read through the layer. A route layer
    // without shapes is accepted and gives an empty list.
    if (acquisitions.IsEmpty() || acquisitions->GetShapeObjectCount() <= 0) {
        MessageBoxW(parent.GetHandle(), u"V sistemu ni podatkov o snemanjih LiDAR!", u"Napaka", MB_ICONERROR);
        return;
    }
    ShapeLayerClass* acquisitionLayer = LayerImpl(acquisitions);
    ShapeLayerClass* routeLayer = LayerImpl(routes);
    if (acquisitionLayer == nullptr || routeLayer == nullptr)
        throw std::invalid_argument("The coverage window needs the acquisitions and the routes as shape layers");
    // A null module is allowed and leaves the coordinate system empty, which AddStatusItems
    // handles.
    const Core::Ptr<ZR::Interfaces::ICrs> crs = module ? module->GetCrs() : Core::Ptr<ZR::Interfaces::ICrs>();

    // Static, so the window class is created on the first call and shared by later windows.
    static const Core::Ptr<UI::impl::WindowClassImpl> windowClass = impl::CreateDialogClass(u"LidarHistogramWindow");
    impl::PlanningWindow window = impl::CreatePlanningWindow(windowClass, parent, u"Pokritost snemanj tras", 1400, 700);
    window.Root->SetMargins(10, 10, 10, 0);
    UI::impl::WindowImpl* frame = window.Window.operator->();
    const UI::Control frameControl = window.AsControl();
    // 96 is the DPI of 100 % scaling, taken when the frame reports none.
    const int dpi = frame->GetDpi() > 0 ? frame->GetDpi() : 96;

    // Declared ahead of the chart, list and canvas, so it is destroyed after them.
    CoverageWindowState state;

    // The chart and the status bar.
    const ZR::UI::Components::PieChartControl chartControl =
        ZR::UI::Components::CreatePieChartControl(frame, infrastructure, device, device.GetImmediateDeviceContext());
    Graphics::Canvas::PieChart::impl::PieChartImpl* chart = chartControl->GetChart().GetRaw();
    if (chart != nullptr)
        chart->SetLayout(1);
    // The bar in the state is only default-constructed until here; it needs the frame, and
    // AddStatusItems relies on it being in place.
    state.StatusBar = ZR::UI::Components::StatusBarD2D(frame->NextControlId(), frame, infrastructure, device);

    // The routes.
    state.Routes = impl::SearchRoutes(routes, std::string());
    // Routes still holds the whole layer at this point, so the total covers the network and not a
    // search result.
    for (const ZR::Spatial::Shape::ShapeObject& route : state.Routes)
        state.TotalLength += impl::RouteLength(route);

    // The route panel.
    UI::HwndControl searchLabel = UI::CreateStatic("Iskanje po nazivu trase", frameControl, 0, false);
    // Kept because the search handler recognises the edit control's notifications by this id.
    const int searchId = frame->NextControlId();
    UI::HwndControl search(UI::Edit, frame->GetHandle(), u"", searchId, WS_TABSTOP | ES_AUTOHSCROLL);
    class UI::ListView list = impl::CreateReportList(window);
    // One row at a time, since the chart, the map and the figures show a single route.
    list->AddStyle(LVS_SINGLESEL);
    list->SetExtendedStyle(LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT);
    list->AddColumn("⚡ Trasa", 200);
    list->AddColumn("Identifikator", 160);
    // The group numbers are the values that RouteGroup returns, so a voltage added on one side
    // must be added on the other.
    list->AddGroupEx("110 kV daljnovodni sistemi", 110, false);
    list->AddGroupEx("220 kV daljnovodni sistemi", 220, false);
    list->AddGroupEx("400 kV daljnovodni sistemi", 400, false);
    list->AddGroupEx(impl::OtherSystemsHeader, impl::OtherSystemsGroup, false);

    // The map.
    const ZR::UI::Components::CanvasControl canvas =
        ZR::UI::Components::CreateCanvasControl(engineDevice.GetPtr(), device, frame->GetHandle());
    const Core::Ptr<ZR::Renderers::GraphicsEngine::impl::Camera> camera = canvas->GetCamera();
    // A starting distance only; the zoom posted further down fits the view to the routes. The sign
    // is the reason why ZoomText takes the absolute value.
    camera->SetDistance(-300000.0);
    const auto georeferencer = Core::MakeObject<ZR::Renderers::Georeference::WorldGeoreferencer>(camera);
    georeferencer->SetScale({0.5, -0.5, -0.5});
    georeferencer->SetOrigin({496951.0, 5419167.0, 0.0});
    const auto shapeRenderer = Core::MakeObject<ZR::Renderers::Shape::MonoLayerRenderer>(engineDevice.GetPtr(), camera,
                                                                                         georeferencer.GetRaw());
    shapeRenderer->SetDpi(dpi);
    const auto drawing = Core::MakeObject<ZR::Spatial::Drawing::impl::ShapeDrawingImpl>();
    drawing->Initialize({Core::Ptr<Core::IObject>(shapeRenderer)});
    drawing->SetTargetCrs(crs);
    drawing->AddShapeLayer(acquisitions.GetInterface());
    drawing->AddShapeLayer(routes.GetInterface());
    ZR::Renderers::Georeference::MapViewFitter mapView =
        ZR::Spatial::Drawing::impl::MakeMapViewFitter(camera, georeferencer.GetRaw(), drawing);
    const auto baseMap = Core::MakeObject<ZR::Renderers::Maps::impl::MapLayerRendererImpl>(
        engineDevice.GetPtr(), camera, georeferencer.GetRaw());
    baseMap->SetAnisotropicFiltering(true);
    // Tiles decode as RGBA: a device without 9-on-12 keeps its textures as BGRA.
    const auto* engine =
        dynamic_cast<const ZR::Renderers::GraphicsEngine::impl::GraphicsDevice*>(engineDevice.GetPtr().GetRaw());
    // When the cast fails the engine's mode is unknown and the colours are left unswapped.
    baseMap->SetSwapRedBlue(engine != nullptr && !engine->Is9On12());
    // The same coordinate system as the drawing's, so that tiles and shapes meet on one map.
    baseMap->SetTargetCrs(crs);
    const auto loader = Core::MakeObject<ZR::Renderers::Shape::impl::LayerLoader>();
    loader->AddLayer(Core::Ptr<ZR::Renderers::Shape::LayerRenderer>(shapeRenderer.GetRaw()));
    loader->Start();
    const Core::Ptr<Platform::Threading::impl::ThreadWorker> textWorker =
        Platform::Threading::CreateThreadWorker("TextRendering worker", true, 0xFFFFFFFFu);
    const auto labels = Core::MakeObject<ZR::Renderers::General::ShapeAttributeRenderer>(textWorker);
    labels->SetDpi(dpi);
    labels->SetMaximumLabels(250);
    labels->SetGeoreferencer(georeferencer);
    labels->SetCamera(camera);
    // The host is read here once; a change made while the window is open reaches only the next
    // one.
    const auto tiles = MapServices::CreateTmsFetcher(GetTopographicMapHost() + TilePath, 0);
    tiles->SetMaxZoom(19);
    baseMap->AddLayerObject(tiles);

    // A counted pointer for the zoom closure, so the layer stays alive as long as a copy of that
    // closure does.
    const Core::Ptr<ShapeLayerClass> routeLayerPtr(routeLayer);
    const std::function<double()> clock = Clock() ? Clock() : std::function<double()>(SteadyMilliseconds);
    // Built once its parts exist, because it binds references to them. Designated initialisers
    // must follow the order of the members.
    CoverageWindow w{.acquisitions = acquisitions,
                     .routes = routes,
                     .routeLayer = routeLayer,
                     .state = state,
                     .frame = frame,
                     .chartControl = chartControl,
                     .chart = chart,
                     .search = search,
                     .searchId = searchId,
                     .list = list,
                     .canvas = canvas,
                     .camera = camera,
                     .georeferencer = georeferencer,
                     .shapeRenderer = shapeRenderer,
                     .drawing = drawing,
                     .mapView = mapView,
                     .baseMap = baseMap,
                     .labels = labels,
                     .engineDevice = engineDevice,
                     .zoomToRoutes = [&mapView, routeLayerPtr] { mapView.ZoomToLayer(routeLayerPtr, false); },
                     .readOuts = impl::Throttle(64.0, clock),
                     .wheelReadOuts = impl::Throttle(64.0, clock),
                     .labelRefresh = impl::Throttle(1000.0, clock),
                     .labelRefreshes = 0};
    const Core::Ptr<Platform::Threading::impl::ThreadDispatcher> dispatcher =
        Platform::Threading::CreateThreadDispatcher();
    // The first zoom waits for the loop, when the canvas has its size.
    auto windowAlive = std::make_shared<bool>(true);
    // The closure reaches mapView by reference, so it first asks the shared flag. If the window
    // closes before the call is run, the flag is false and the zoom is skipped.
    dispatcher->PostVoid([windowAlive, zoomToRoutes = w.zoomToRoutes] {
        if (*windowAlive)
            zoomToRoutes();
    });

    ConnectRouteList(w);
    ConnectSearch(w);
    AddStatusItems(w, crs);
    // Started after the rows and status items are in place, because the delivery reads the list's
    // selection and writes to those items.
    const std::shared_ptr<impl::CoverageRun> run = StartCoverageRun(w);

    // The layout.
    UI::StackLayout row(UI::Horizontal);
    // The map takes half the width, the chart and the route panel a quarter each: a row 1000 wide
    // is split into 500, 250 and 250.
    row->AddWindowSized(canvas->GetHandle(), UI::Fraction, 0.5);
    row->AddWindowSized(chartControl->GetHandle(), UI::Fraction, 0.25);
    UI::StackLayout panel(UI::Vertical);
    panel->AddWindowSized(searchLabel.GetHandle(), UI::Scaled, 20);
    panel->AddWindowSized(search.GetHandle(), UI::Scaled, 25);
    panel->AddWindow(list.GetHandle());
    row->AddLayoutSized(panel, UI::Fraction, 0.25);
    window.Root->AddLayout(row);
    window.Root->AddWindowSized(state.StatusBar.GetControl()->GetHandle(), UI::Scaled, 50);

    ConnectWindow(w);
    ConnectMap(w);
    // Fills the labels before the first frame without asking the throttle, whose first Pass is
    // still to come, so the first frame refreshes them once more.
    RefreshLabels(w);
    // Last before the loop, so the hook sees a window whose handlers are connected and whose run
    // has started.
    OfferProbe(w);

    // Blocks until the window closes. The posted zoom and the run's delivery are carried out by
    // the waits of this loop.
    impl::RunModal(window, true);

    // Nothing the background run or the posted zoom delivers may reach the state now.
    run->Abandon();
    *windowAlive = false;
    // The loader works for the shape renderer, so it is stopped before the parts around it are
    // taken down.
    loader->Stop();
    // These handlers hold w by reference, so they are taken off while w still exists. The pointer
    // and wheel handlers are replaced by functions that do nothing.
    canvas->SetRenderHandler({});
    canvas->SetPostRenderHandler({});
    canvas->SetBusyHandler({});
    canvas->SetTargetsCreatedHandler({});
    canvas->SetMouseHandler(CanvasControl::MouseMove, [](const CanvasControl::Mouse&) {});
    canvas->SetMouseWheelHandler([](const CanvasControl::Mouse&, int) {});
    // The layers belong to the caller and outlive the window, so the label renderer gives them up
    // here, and then the canvas's target.
    labels->SetLayers({});
    labels->ReleaseRenderTarget();
    // The chart's timer goes before its window does; removing it also drops the closure's
    // reference to the chart control.
    frame->RemoveAllTimers();
    // Closing may already have destroyed the window, so the handle is tested before it is
    // destroyed here.
    if (IsWindow(frame->GetHandle()))
        DestroyWindow(frame->GetHandle());
}

} // namespace Arb::Controls
