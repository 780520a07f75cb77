/*
 * Builds a map view and steers it through its life. The constructor creates the canvas and takes
 * its camera, adds one georeferencer, and gives both to the shape, raster and tile renderers, so
 * these layers follow the same view; the drawings sit on top of the renderers. Activate starts the
 * layer loader, connects the ribbon and restores the canvas targets that Deactivate let go. Zoom
 * requests end in ZoomToExtent, which moves the camera under its lock and then has the layers
 * rebuilt. The destructor stops the loader and detaches the canvas before the members go.
 */
#include <Arb/Components/MapComponentBase.h>

#include <Core/ObjectLock.h>
#include <Outside/User/User.h>
#include <Platform/Threading/Threading.h>

#include <cmath>
#include <cstdio>
#include <utility>

namespace Arb::Components::impl {

namespace {

// Falls back to 96, the Windows default, when there is no parent or it reports no usable DPI.
int ParentDpi(const UI::Control& parent) {
    const int dpi = parent ? parent->GetDpi() : 0;
    return dpi > 0 ? dpi : 96;
}

// Rejects NaN, infinite and inverted boxes before they reach the camera. A box of zero size
// passes, so a single point is still a valid target.
bool IsValidBox(const MapUIComponentBaseImpl::Box2& box) {
    return std::isfinite(box.min.x) && std::isfinite(box.min.y) && std::isfinite(box.max.x) &&
           std::isfinite(box.max.y) && box.min.x <= box.max.x && box.min.y <= box.max.y;
}

} // namespace

// The order of the body matters: the camera comes from the canvas, the georeferencer needs the
// camera, and the renderers need both. m_legend takes its pointer from m_overlayCanvas, which
// therefore has to be declared before it in the class.
MapUIComponentBaseImpl::MapUIComponentBaseImpl(const ComponentArguments& arguments)
    : UIComponentBaseImpl(arguments.moduleInstance, arguments.parentControl, arguments.ribbon, arguments.taskManager,
                          arguments.statusBar),
      m_engineDevice(arguments.rendererDevice), m_graphicsDevice(arguments.graphicsDevice),
      m_graphicsInfrastructure(arguments.graphicsInfrastructure),
      m_overlayCanvas(Graphics::CanvasRendererDirect2D, false), m_legend(m_overlayCanvas.GetPtr()) {
    const UI::Control parent = GetParentControl();
    const int dpi = ParentDpi(parent);
    const Core::Ptr<ZR::Renderers::GraphicsEngine::IGraphicsDevice>& device = m_engineDevice.GetPtr();

    m_canvasControl = ZR::UI::Components::CreateCanvasControl(device, m_graphicsDevice, parent.GetHandle());
    m_camera = m_canvasControl->GetCamera();
    m_camera->SetDistance(-300000.0);

    m_georeferencer = Core::MakeObject<Georeferencer>(m_camera);
    // X and y have opposite signs, so y turns over between world and scene. ZoomToExtent allows
    // for this by rebuilding its box from converted corners.
    m_georeferencer->SetScale({0.5, -0.5, -0.5});
    m_georeferencer->SetOrigin({400000.0, 109000.0, 0.0});

    m_shapeRenderer = Core::MakeObject<ShapeRenderer>(device, m_camera, m_georeferencer.GetRaw());
    m_shapeRenderer->SetDpi(dpi);
    m_supportRenderer = Core::MakeObject<ShapeRenderer>(device, m_camera, m_georeferencer.GetRaw());
    m_supportRenderer->SetDpi(dpi);

    const auto asObject = [](const auto& renderer) {
        return std::vector<Core::Ptr<Core::IObject>>{Core::Ptr<Core::IObject>(renderer)};
    };
    // The main and the measurement drawing share m_shapeRenderer, while the support drawing has a
    // renderer of its own. The loader is given these two renderers only.
    m_shapeDrawing = Core::MakeObject<ShapeDrawing>();
    m_shapeDrawing->Initialize(asObject(m_shapeRenderer));
    m_measurementDrawing = Core::MakeObject<ShapeDrawing>();
    m_measurementDrawing->Initialize(asObject(m_shapeRenderer));
    m_measurementLayer = Core::MakeObject<ShapeLayer>(3);
    m_measurementDrawing->AddShapeLayer(m_measurementLayer);
    // The measurement drawing has this one layer, selected once here; SetMeasurementMode later
    // empties it and changes its type but never replaces it.
    m_measurementDrawing->SelectLayer(m_measurementLayer);
    m_supportDrawing = Core::MakeObject<ShapeDrawing>();
    m_supportDrawing->Initialize(asObject(m_supportRenderer));
    m_layerLoader = Core::MakeObject<ZR::Renderers::Shape::impl::LayerLoader>();
    m_layerLoader->AddLayer(m_shapeRenderer);
    m_layerLoader->AddLayer(m_supportRenderer);

    m_baseMapRenderer = Core::MakeObject<MapLayerRenderer>(device, m_camera, m_georeferencer.GetRaw());
    m_overlayRenderer = Core::MakeObject<MapLayerRenderer>(device, m_camera, m_georeferencer.GetRaw());
    // Tiles decode as RGBA: a device without 9-on-12 keeps its textures as BGRA.
    const auto* engine = dynamic_cast<const ZR::Renderers::GraphicsEngine::impl::GraphicsDevice*>(device.GetRaw());
    // A device of another class leaves engine null and counts as not BGRA, so ColorOrderFlag alone
    // then decides about the swap.
    const bool bgraTextures = engine != nullptr && !engine->Is9On12();
    for (const auto& renderer : {m_baseMapRenderer, m_overlayRenderer}) {
        renderer->SetAnisotropicFiltering(true);
        // Red and blue stay as they are only when ColorOrderFlag is set and the textures are not
        // BGRA; every other combination swaps them.
        renderer->SetSwapRedBlue(!ColorOrderFlag || bgraTextures);
    }

    m_rasterRenderer = Core::MakeObject<RasterRenderer>(device, m_camera, m_georeferencer.GetRaw());
    m_rasterDrawing = Core::MakeObject<RasterDrawing>();
    m_rasterDrawing->Initialize(asObject(m_rasterRenderer));

    m_textWorker = Platform::Threading::CreateThreadWorker("TextRendering worker", true, 0xFFFFFFFFu);
    m_labelRenderer = Core::MakeObject<LabelRenderer>(m_textWorker);
    m_labelRenderer->SetDpi(dpi);
    m_labelRenderer->SetMaximumLabels(500);
    m_labelRenderer->SetGeoreferencer(m_georeferencer);
    m_labelRenderer->SetCamera(m_camera);

    m_overlayCanvas->SetDpi({static_cast<float>(dpi), static_cast<float>(dpi)});

    m_selectionRectangleLayer = Core::MakeObject<ShapeLayer>(4099);
    // Switched off before the renderer is given the layer, so the rectangle's corners get no point
    // symbols.
    if (auto* style = m_selectionRectangleLayer->GetStyleRecord())
        style->Symbols[ZR::Structures::_STYLE::Point].Enable = false;
    m_shapeRenderer->CreateLayerObject(m_selectionRectangleLayer.GetRaw());
    m_shapeRenderer->ChangeToSupportLayer(m_selectionRectangleLayer.GetRaw());

    m_shapeDrawing->SetDrawingMode(0);
    m_measurementDrawing->SetDrawingMode(0);

    // Comes last because SetTargetCrs reaches both tile renderers and all four drawings, which
    // must exist by then. Without a module they get no target system here.
    if (GetModuleInstance().GetPtr())
        SetTargetCrs(GetModuleInstance()->GetCrs());
}

// The loader is stopped first, while the renderers it was given are still alive.
MapUIComponentBaseImpl::~MapUIComponentBaseImpl() {
    if (m_layerLoader)
        m_layerLoader->Stop();
    // The panel's layouts may keep the canvas alive: none of its handlers may reach this
    // component any more.
    if (m_canvasControl) {
        m_canvasControl->SetRenderHandler({});
        m_canvasControl->SetPostRenderHandler({});
        m_canvasControl->SetBusyHandler({});
        m_canvasControl->SetTargetsCreatedHandler({});
        m_canvasControl->SetTargetsReleasedHandler({});
        m_canvasControl->RemoveMessageHandlers(WM_KEYDOWN);
        m_canvasControl->RemoveMessageHandlers(WM_KEYUP);
        // Mouse handlers are replaced by functions that do nothing and capture nothing, so a late
        // mouse event from the canvas ends there.
        for (std::int32_t kind : {CanvasControl::MouseMove, CanvasControl::LeftButtonUp, CanvasControl::LeftButtonDown,
                                  CanvasControl::RightButtonUp, CanvasControl::RightButtonDown})
            m_canvasControl->SetMouseHandler(kind, [](const CanvasControl::Mouse&) {});
        m_canvasControl->SetMouseWheelHandler([](const CanvasControl::Mouse&, int) {});
    }
}

// Ribbon callbacks are registered at each activation, ahead of RefreshCommandStates, so that the
// ribbon's new queries reach this component.
void MapUIComponentBaseImpl::Activate() {
    FirstTimeActivate();
    if (m_layerLoader)
        m_layerLoader->Start();
    SetRibbonExecuteEvents();
    SetRibbonUpdateEvents();
    // Has to be read before RestoreTargets, which brings the targets back; afterwards a map shown
    // again could not be told from one shown for the first time.
    const bool restored = m_canvasControl && m_canvasControl->AreTargetsReleased();
    if (m_canvasControl) {
        m_canvasControl->RestoreTargets();
        SetFocus(m_canvasControl->GetHandle());
    }
    GetWindow()->SetVisible(true);
    // The main window adds its status items after the components are made: the projection
    // written while initialising went nowhere.
    WriteProjectionReadOut();
    RefreshCommandStates();
    OnActivate();
    // The hidden map's frames went with its targets: the map shown again has one at once, not
    // at the render timer's next tick. A map shown for the first time is drawn once the layout
    // gives it its size.
    if (restored)
        m_canvasControl->Draw();
}

void MapUIComponentBaseImpl::Deactivate() {
    UIComponentBaseImpl::Deactivate();
    // A hidden mode keeps no window-sized targets: several modes' worth of them is most of the
    // memory a visit to every mode would keep.
    if (m_canvasControl)
        m_canvasControl->ReleaseTargetsWhileHidden();
}

// The controls hook runs before the canvas events are connected, so whatever it creates is there
// when the first event arrives.
void MapUIComponentBaseImpl::SetEvents() {
    OnInitializeControls();
    WriteProjectionReadOut();
    SetCanvasEvents();
}

// Without a coordinate system the earlier text stays. An id of 3794 gives "🌍 EPSG:3794" with the
// description in brackets on a second line, and a null description leaves the brackets empty.
// Nothing is rendered here; in Activate the following RefreshCommandStates does that.
void MapUIComponentBaseImpl::WriteProjectionReadOut() {
    const Core::Ptr<ZR::Interfaces::ICrs> crs =
        GetModuleInstance().GetPtr() ? GetModuleInstance()->GetCrs() : Core::Ptr<ZR::Interfaces::ICrs>();
    if (!crs)
        return;
    const char* name = crs->GetDescription();
    ReadOut readOut = GetReadOut("projection");
    readOut.text = "🌍 EPSG:" + std::to_string(crs->GetSrsId()) + "\n(" + (name != nullptr ? name : "") + ")";
    readOut.visible = true;
    m_readOuts["projection"] = readOut;
    const ZR::UI::Components::StatusBarD2D bar = GetStatusBar();
    if (bar.GetImpl())
        bar.SetItemText("projection", readOut.text);
}

// Keys are Windows virtual-key codes: 87 is W, 27 is Escape, and 17 as a modifier is Ctrl. The
// same key may appear with and without Ctrl, as 68 does: D snaps to a point, Ctrl+D duplicates.
// The hook comes last, after the common shortcuts are in place.
void MapUIComponentBaseImpl::InitializeShortcuts(CommandShortcuts* shortcuts) {
    const auto add = [&](int key, std::vector<int> modifiers, const char* label, std::function<void()> action) {
        shortcuts->AddShortcut(key, modifiers, label, "", Guard(std::move(action)));
    };
    add(87, {}, "Vstavi objekte", [this] { ExecuteMapCommand(MapCommands::Draw); });
    add(84, {}, "Premakni objekte", [this] { ExecuteMapCommand(MapCommands::Move); });
    add(82, {}, "Rotiraj objekte", [this] { ExecuteMapCommand(MapCommands::Rotate); });
    add(83, {}, "Izberi objekte", [this] { ExecuteMapCommand(MapCommands::Select); });
    add(86, {}, "Izeri točke", [this] { ExecuteMapCommand(MapCommands::SelectPoints); });
    add(73, {}, "Vstavi točko", [this] { ExecuteMapCommand(MapCommands::InsertPoints); });
    add(67, {}, "Premakni točko/linijo", [this] { ExecuteMapCommand(MapCommands::MovePoints); });
    add(68, {}, "Pripni na točko", [this] { ExecuteMapCommand(MapCommands::SnapPoint); });
    add(70, {}, "Pripni na linijo", [this] { ExecuteMapCommand(MapCommands::SnapLine); });
    add(71, {}, "Odpni točko", [this] { ExecuteMapCommand(MapCommands::Unsnap); });
    add(80, {}, "Pripni izbor", [this] { ExecuteMapCommand(MapCommands::SnapSelected); });
    add(90, {17}, "Razveljavi", [this] { ExecuteMapCommand(MapCommands::Undo); });
    add(89, {17}, "Uveljavi", [this] { ExecuteMapCommand(MapCommands::Redo); });
    add(68, {17}, "Podvoji", [this] { ExecuteMapCommand(MapCommands::DuplicateObject); });
    add(27, {}, "Escape", [this] { ClearEditSelection(); });
    add(83, {17}, "Shrani", [this] { SaveChanges(); });
    OnInitializeShortcuts(shortcuts);
}

// Clears the main drawing only, then announces the change and updates its layers.
// ClearAllSelections covers all three drawings but does neither of these.
void MapUIComponentBaseImpl::ClearEditSelection() {
    m_shapeDrawing->ClearSelection(true);
    OnSelectionChanged();
    m_shapeDrawing->UpdateAllLayers();
}

void MapUIComponentBaseImpl::OnCursorMoved(Geometry::Point3<double>) {}

Geometry::Point3<double> MapUIComponentBaseImpl::AdjustInputPoint(Geometry::Point3<double> point) { return point; }

Geometry::Point3<double> MapUIComponentBaseImpl::PostProcessInputPoint(Geometry::Point3<double> point) { return point; }

// Goes from pixel to scene through the camera and from scene to world through the georeferencer.
// The height is dropped, so callers get a plan position with z = 0.
Geometry::Point3<double> MapUIComponentBaseImpl::ScreenToWorld(Geometry::Point2<int> pixel) {
    const Geometry::Point3<double> ground = m_camera->ScreenToGround({pixel.x, pixel.y});
    Geometry::Point3<double> world = m_georeferencer->ToWorld(ground);
    world.z = 0.0;
    return world;
}

// The pointer is passed by value, so Reset gives up this parameter's reference and leaves a
// pointer the caller still holds untouched.
void MapUIComponentBaseImpl::ReleaseObject(Core::Ptr<Core::IObject> object) { object.Reset(); }

void MapUIComponentBaseImpl::SaveChanges() {}

// ---- the view

void MapUIComponentBaseImpl::ZoomToExtent(const Box2& box) { ZoomToExtent(box, false); }

// An invalid box leaves the view as it is. With keepDistance the camera only moves over the centre
// of the box and its height stays.
void MapUIComponentBaseImpl::ZoomToExtent(const Box2& box, bool keepDistance) {
    if (!IsValidBox(box))
        return;
    const auto a = m_georeferencer->FromWorld({box.min.x, box.max.y, 0.0});
    const auto b = m_georeferencer->FromWorld({box.max.x, box.min.y, 0.0});
    // Extend sorts the converted corners into minimum and maximum, whichever way the axes run in
    // the scene.
    Box2 scene = Box2::Empty();
    scene.Extend({a.x, a.y});
    scene.Extend({b.x, b.y});
    {
        // One change of the view for the layer loader's snapshot.
        Core::ObjectLock<ZR::Renderers::GraphicsEngine::impl::Camera> hold(m_camera.GetRaw());
        // Read before the camera's ZoomToExtent replaces it, and put back below if the caller
        // wants to keep the distance; UpdateView then applies it.
        const double distance = m_camera->GetPosition().z;
        m_camera->ZoomToExtent(scene);
        if (keepDistance) {
            m_camera->SetDistance(distance);
            m_camera->UpdateView();
        }
        RefreshProjection();
    }
    // The layers are updated after the lock is released and the projection refreshed, so they are
    // built for the final view.
    m_shapeDrawing->UpdateAllLayers();
    m_supportDrawing->UpdateAllLayers();
    // Layer objects hold only the shapes of the view they were built for: those the
    // renderers carry without a drawing (the LiDAR footprints) are rebuilt for the new view too.
    CommitRenderers();
}

void MapUIComponentBaseImpl::RefreshProjection() {
    // The camera scales its projection by the distance only when its viewport is set (every
    // frame): picks and read-outs right after a zoom would use the previous scale.
    const auto& viewport = m_camera->GetViewport();
    // Before the first layout the viewport has no size and there is no projection to renew.
    if (viewport.width > 0 && viewport.height > 0)
        m_camera->SetViewport(viewport.width, viewport.height);
}

// The box only carries the centre: x = 500000 gives 499990 to 500010, whose middle is the point
// again. Its size has no effect, since the distance is kept.
void MapUIComponentBaseImpl::ZoomToPoint(Geometry::Point2<double> point) {
    ZoomToExtent(Box2{{point.x - 10.0, point.y - 10.0}, {point.x + 10.0, point.y + 10.0}}, true);
}

void MapUIComponentBaseImpl::ZoomToShapeLayer(const Core::Ptr<ShapeLayer>& layer, bool keepDistance) {
    if (!layer)
        return;
    const Box2 extent = layer->GetExtent();
    if (IsValidBox(extent))
        ZoomToExtent(extent, keepDistance);
}

// Frames all parts of the object, not just the first. A null object or one without any points
// leaves the view alone.
void MapUIComponentBaseImpl::ZoomToShapeObject(const Core::Ptr<ShapeObject>& object, bool keepDistance) {
    if (!object)
        return;
    Box2 box = Box2::Empty();
    std::uint64_t points = 0;
    for (std::uint64_t part = 0; part < object->CountParts(); ++part) {
        const auto index = static_cast<std::int32_t>(part);
        const auto* data = object->GetPartPointsConst(index);
        const std::uint64_t count = object->CountPartPoints(index);
        for (std::uint64_t i = 0; data != nullptr && i < count; ++i)
            box.Extend({data[i].x, data[i].y});
        points += data != nullptr ? count : 0;
    }
    if (points == 0)
        return;
    // An object lying on a single spot has no size to fit, so the distance is kept whatever the
    // caller asked. A level or upright line is not degenerate, because one axis still has an
    // extent.
    const bool degenerate = box.min.x == box.max.x && box.min.y == box.max.y;
    ZoomToExtent(box, degenerate || keepDistance);
}

void MapUIComponentBaseImpl::ClearAllSelections() {
    m_shapeDrawing->ClearSelection(true);
    m_measurementDrawing->ClearSelection(true);
    m_supportDrawing->ClearSelection(true);
}

// Repeats for a new DPI what the constructor set from the parent; a part with its own DPI has to
// be added in both places.
void MapUIComponentBaseImpl::SetDpi(int dpi) {
    m_shapeRenderer->SetDpi(dpi);
    m_supportRenderer->SetDpi(dpi);
    m_labelRenderer->SetDpi(dpi);
    m_overlayCanvas->SetDpi({static_cast<float>(dpi), static_cast<float>(dpi)});
}

void MapUIComponentBaseImpl::SetTargetCrs(const Core::Ptr<ZR::Interfaces::ICrs>& crs) {
    m_baseMapRenderer->SetTargetCrs(crs);
    m_overlayRenderer->SetTargetCrs(crs);
    m_rasterDrawing->SetTargetCrs(crs);
    m_shapeDrawing->SetTargetCrs(crs);
    m_measurementDrawing->SetTargetCrs(crs);
    m_supportDrawing->SetTargetCrs(crs);
}

// Ties the pick distance to the visible area in world units, so it covers about the same stretch
// of screen at any zoom. A view of 800 by 600 has a diagonal of 1000, which gives a tolerance of
// 15.625 and markers of about 1.95.
void MapUIComponentBaseImpl::UpdatePickTolerance() {
    Box2 extent = Box2::Empty();
    m_georeferencer->GetViewExtent(extent);
    const double diagonal = std::hypot(extent.max.x - extent.min.x, extent.max.y - extent.min.y);
    // A view without a finite extent keeps the previous tolerance.
    if (!std::isfinite(diagonal))
        return;
    m_pickTolerance = diagonal / 64.0;
    // A static member, so the value applies to every ShapeDrawing at once, while the marker size
    // is set on each drawing.
    ShapeDrawing::pickTolerance = m_pickTolerance;
    for (const auto& drawing : {m_shapeDrawing, m_measurementDrawing, m_supportDrawing})
        drawing->SetDirectionMarkerSize(m_pickTolerance / 8.0);
}

} // namespace Arb::Components::impl
