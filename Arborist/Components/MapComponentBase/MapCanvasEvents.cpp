/*
 * Connects the map canvas to the component: SetCanvasEvents hands the canvas one callback per
 * render, target, key and mouse event, and the other methods carry them out. A frame runs
 * DrawScene for the map itself and DrawOverlay for labels and legend. A left press stores its
 * pixel and either starts a pan, adds a measured point or creates the selection band; moves
 * stretch that band, and the release reads it, removes it and selects. Input changes the drawings
 * first and commits the renderers afterwards, so the next frame shows the new state. Status bar
 * texts written on moves and wheel turns share one time limit, kept by ReadOutDue.
 */
#include <Arb/Components/MapComponentBase.h>

#include <Outside/Direct3D9/D3D9.h>
#include <Outside/User/User.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace Arb::Components::impl {

namespace {

using Mouse = ZR::Renderers::GraphicsEngine::Mouse;

// The virtual-key code of Ctrl, as WM_KEYDOWN delivers it in its WPARAM.
constexpr int ControlKey = 17;
// Bit 30 of WM_KEYDOWN's LPARAM: set when the key was already down before the message, so it marks
// the auto-repeats of a held key.
constexpr std::int64_t RepeatBit = 0x40000000;

Geometry::Point2<int> PixelOf(const Mouse& mouse) { return {static_cast<int>(mouse.X), static_cast<int>(mouse.Y)}; }

// The canvas hands a button press the flags of the mouse message before it: Ctrl and Shift
// pressed since then are read from the keyboard.
Mouse WithHeldKeys(Mouse mouse) {
    // GetKeyState sets the high bit of its 16-bit result while the key is down, which makes the
    // value negative. Flags are only added here, so one the message already carries stays.
    if (GetKeyState(VK_CONTROL) < 0)
        mouse.KeyState |= Mouse::Control;
    if (GetKeyState(VK_SHIFT) < 0)
        mouse.KeyState |= Mouse::Shift;
    return mouse;
}

// Both overloads cut the text at 127 characters plus the terminator, so an extreme coordinate
// shortens the read-out instead of overrunning the buffer.
std::string Format(const char* format, double a, double b) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string Format(const char* format, double a) {
    char text[128];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

} // namespace

// ---- set-up

void MapUIComponentBaseImpl::SetCanvasEvents() {
    // Without a canvas there is nothing to connect, and the frame rate check below needs one as
    // well.
    if (!m_canvasControl)
        return;
    LimitFrameRateOnSoftwareAdapter();
    // The handlers capture a plain pointer, which does not keep the component alive: they must not
    // run after its destruction.
    MapUIComponentBaseImpl* raw = this;
    CanvasControl& canvas = *m_canvasControl;
    canvas.SetRenderHandler(Guard([raw](ZR::Renderers::GraphicsEngine::Camera&) { raw->DrawScene(); }));
    canvas.SetPostRenderHandler(Guard([raw](ZR::Renderers::GraphicsEngine::Camera&, Graphics::RenderTarget target) {
        // An empty target gives a size of zero, so the overlay is still drawn, but with no area.
        const float width = target.IsEmpty() ? 0.0f : static_cast<float>(target->GetWidth());
        const float height = target.IsEmpty() ? 0.0f : static_cast<float>(target->GetHeight());
        const Geometry::Point2<float> dpi = raw->m_overlayCanvas->GetDpi();
        // Pixels become units of 1/96 inch: 1920 pixels at 144 dpi are 1920 * 96 / 144 = 1280
        // units. A dpi of zero or less counts as 96, which leaves the pixel size as it is and
        // avoids a division by zero.
        raw->DrawOverlay(width * 96.0f / (dpi.x > 0 ? dpi.x : 96.0f), height * 96.0f / (dpi.y > 0 ? dpi.y : 96.0f));
    }));
    // This handler has to return an answer even on failure, so it catches for itself instead of
    // going through Guard.
    canvas.SetBusyHandler([raw] {
        try {
            return raw->IsSceneBusy();
        } catch (const std::exception&) {
            // A failed check counts as busy, so a scene of unknown state is not reported as
            // finished.
            return true;
        }
    });
    canvas.SetTargetsCreatedHandler(
        Guard([raw](Graphics::RenderTarget target) { raw->OnRenderTargetCreated(target.GetPtr()); }));
    canvas.SetTargetsReleasedHandler(Guard([raw] { raw->OnRenderTargetReleased(); }));
    // Handlers are added to a list, unlike the Set calls above, so the old ones go first.
    // Otherwise a second call of SetCanvasEvents would make each key press act twice. The same
    // holds for WM_KEYUP below.
    canvas.RemoveMessageHandlers(WM_KEYDOWN);
    canvas.AddMessageHandler(WM_KEYDOWN, Guard([raw](HWND, WPARAM key, LPARAM data, LRESULT&) {
                                 return raw->OnCanvasKeyDown(static_cast<int>(key), static_cast<std::int64_t>(data));
                             }));
    canvas.RemoveMessageHandlers(WM_KEYUP);
    canvas.AddMessageHandler(WM_KEYUP, Guard([raw](HWND, WPARAM key, LPARAM, LRESULT&) {
                                 return raw->OnCanvasKeyUp(static_cast<int>(key));
                             }));
    canvas.SetMouseHandler(CanvasControl::MouseMove,
                           Guard([raw](const CanvasControl::Mouse& mouse) { raw->OnCanvasMouseMove(mouse); }));
    canvas.SetMouseHandler(CanvasControl::LeftButtonDown,
                           Guard([raw](const CanvasControl::Mouse& mouse) { raw->OnCanvasLeftPress(mouse); }));
    canvas.SetMouseHandler(CanvasControl::LeftButtonUp,
                           Guard([raw](const CanvasControl::Mouse& mouse) { raw->OnCanvasRelease(mouse); }));
    canvas.SetMouseHandler(CanvasControl::RightButtonDown,
                           Guard([raw](const CanvasControl::Mouse& mouse) { raw->OnCanvasRightPress(mouse); }));
    canvas.SetMouseHandler(CanvasControl::RightButtonUp,
                           Guard([raw](const CanvasControl::Mouse& mouse) { raw->OnCanvasRightRelease(mouse); }));
    canvas.SetMouseWheelHandler(
        Guard([raw](const CanvasControl::Mouse& mouse, int delta) { raw->OnCanvasWheel(mouse, delta); }));
}

// Slows the canvas's render timer to one tick in 1000 ms when the first adapter is a software one.
// No infrastructure or no adapter leaves the timer unchanged.
void MapUIComponentBaseImpl::LimitFrameRateOnSoftwareAdapter() {
    Graphics::IGraphicsInfrastructure* infrastructure = m_graphicsInfrastructure.GetPtr().GetRaw();
    if (infrastructure == nullptr || infrastructure->GetAdapterCount() == 0)
        return;
    // Adapter 0 alone decides: a software adapter listed after a hardware one does not slow the
    // canvas.
    Graphics::IGraphicsAdapter* first = infrastructure->GetAdapter(0);
    if (first == nullptr || first->GetAdapterType() != Graphics::AdapterType::Software)
        return;
    Platform::Logger::Log(Platform::Logger::LevelInfo, "Arb::Components::impl::MapUIComponentBaseImpl::SetCanvasEvents",
                          "Components/MapComponentBase", __LINE__,
                          "No GPU found. Software rendering is in use and frame rate of the component will be "
                          "limited to 1 Hz");
    // Timer 1 is the canvas's render timer.
    m_softwareRendering = m_canvasControl->ChangeTimer(1, 1000);
}

// Gives the new target to the label renderer and the overlay canvas. Labels are placed again only
// if a release came before; the exchange clears the flag, so one release leads to one update.
void MapUIComponentBaseImpl::OnRenderTargetCreated(const Core::Ptr<Graphics::IRenderTarget>& target) {
    m_labelRenderer->SetRenderTarget(target);
    m_overlayCanvas->SetRenderTarget(target.GetRaw());
    // The labels went with the target: the shown map places them again.
    if (std::exchange(m_labelsReleased, false))
        m_labelRenderer->Update();
}

void MapUIComponentBaseImpl::OnRenderTargetReleased() {
    // The hidden map's labels, their layouts and the legend's pictures go with the target.
    m_labelRenderer->ReleaseRenderTarget();
    // The overlay canvas must not keep the old target, which would otherwise stay referenced after
    // its release.
    m_overlayCanvas->SetRenderTarget(nullptr);
    m_labelsReleased = true;
}

// ---- frames

void MapUIComponentBaseImpl::DrawScene() {
    // With the depth test off, a later draw covers an earlier one, so the order of the calls below
    // is the stacking order of the map. Moving a line here changes what hides what.
    if (IDirect3DDevice9* device = m_engineDevice.GetPtr() ? m_engineDevice->GetNativeDevice() : nullptr)
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
    m_baseMapRenderer->Draw();
    // Overlays are drawn only while the camera is nearer than OverlayDistance. The absolute value
    // makes the sign of z irrelevant.
    if (std::fabs(m_camera->GetPosition().z) < OverlayDistance)
        m_overlayRenderer->Draw();
    m_rasterRenderer->Draw();
    // Edited shapes above product shapes, both above rasters and base maps.
    m_supportRenderer->CommitLayerObjects(false);
    // Each renderer commits just before it draws, so changes made since the last frame are already
    // in this one.
    m_supportRenderer->Draw();
    m_shapeRenderer->CommitLayerObjects(false);
    m_shapeRenderer->Draw();
}

// Answers true at the first sign of unfinished work: pending requests of a visible map layer, a
// renderer held by the loader, a layer object not yet built or uploaded, or labels still being
// placed. Hidden map layers do not count, since nobody waits for them.
bool MapUIComponentBaseImpl::IsSceneBusy() {
    for (const Core::Ptr<MapLayerRenderer>& renderer : {m_baseMapRenderer, m_overlayRenderer})
        if (renderer)
            for (const auto& layer : *renderer)
                if (layer && layer->IsVisible() && layer->GetPendingCount() > 0)
                    return true;
    for (const Core::Ptr<ShapeRenderer>& renderer : {m_shapeRenderer, m_supportRenderer}) {
        // The loader's pass holds the list: it is at work then.
        if (!renderer)
            continue;
        // Trying the lock instead of waiting keeps the caller from stalling behind the loader's
        // pass.
        if (!renderer->TryLock())
            return true;
        // The result is gathered in a variable rather than returned from inside the loops, because
        // Unlock must come first.
        bool building = false;
        for (const auto* objects : {&renderer->GetRegularObjects(), &renderer->GetSupportObjects()})
            for (const ZR::Renderers::Shape::LayerObject* object : *objects)
                building = building || object->GetPendingFlag() == 0 || object->GetUploadedFlag() == 0;
        // The object lists may be read only under the lock, so it is released after the loops and
        // before either return.
        renderer->Unlock();
        if (building)
            return true;
    }
    // Without a label renderer there are no labels to wait for, and the scene counts as finished.
    return m_labelRenderer && !m_labelRenderer->IsIdle();
}

void MapUIComponentBaseImpl::DrawOverlay(float width, float height) {
    // Rebuilt for each frame, so layers added or removed since the last one are followed without
    // extra bookkeeping.
    std::vector<Core::Ptr<ShapeLayer>> layers;
    const auto collect = [&](const ShapeDrawing& drawing, bool onlyWithShapes) {
        for (auto layer = drawing.LayersBegin(); layer != drawing.LayersEnd(); ++layer) {
            // A cast to the class, not to an interface: the label renderer takes the shape
            // model's own layers, whose handler lists (which IShapeLayer3 does not carry) it joins
            // to follow their changes.
            auto* impl = ZR::Spatial::Shape::AsMemoryLayer(layer->GetRaw());
            // Layers that are not memory layers come back as null and get no labels.
            if (impl != nullptr && (!onlyWithShapes || impl->GetShapeObjectCount() > 0))
                layers.emplace_back(impl);
        }
    };
    // The four passes fix the order of the list. With shape layers A (3 shapes) and B (none) and
    // support layer S, the list is A, S, A, B, followed by the measurement layers.
    collect(*m_shapeDrawing, true);
    collect(*m_supportDrawing, false);
    collect(*m_shapeDrawing, false);
    collect(*m_measurementDrawing, false);
    // With nothing collected, SetLayers is not called and the label renderer keeps the layers it
    // had.
    if (!layers.empty()) {
        m_labelRenderer->SetTextLayoutOptions(2, 0, 2, {1000.0f, 500.0f});
        m_labelRenderer->SetLayers(layers);
    }
    // The legend is drawn after the labels and so lies over them where they meet.
    m_labelRenderer->Draw();
    m_legend.Draw(width, height);
}

// ---- read-outs

bool MapUIComponentBaseImpl::ReadOutDue() {
    // A clock set in m_clock takes the place of the steady clock, so the passing of time can be
    // controlled from outside.
    const auto now = m_clock ? m_clock() : std::chrono::steady_clock::now();
    // Exactly ReadOutInterval after the last read-out is still too early; only a longer gap is
    // due.
    if (now - m_lastReadOutTime <= ReadOutInterval)
        return false;
    // A true answer uses up the interval: a second call right after it returns false. Ask once per
    // event and keep the result.
    m_lastReadOutTime = now;
    return true;
}

// Stores the text in m_readOuts first and then passes it to the status bar if there is one, so the
// text is kept even without a bar. Reading the stored entry first preserves its other fields.
void MapUIComponentBaseImpl::WriteText(const std::string& item, const std::string& text) {
    ReadOut readOut = GetReadOut(item);
    readOut.text = text;
    m_readOuts[item] = readOut;
    const ZR::UI::Components::StatusBarD2D bar = GetStatusBar();
    if (bar.GetImpl())
        bar.SetItemText(item, text);
}

void MapUIComponentBaseImpl::WritePositionReadOuts(const Geometry::Point3<double>& point) {
    WriteText("coordinates", Format("%.2f m\n%.2f m", point.x, point.y));
    // The transformation is built at the first read-out and then reused. A failure is remembered
    // too, so a module without a usable reference system does not repeat the attempt at each
    // read-out.
    if (!m_toGeographic && !m_geographicFailed) {
        try {
            const Core::Ptr<ZR::Interfaces::ICrs> crs =
                GetModuleInstance().GetPtr() ? GetModuleInstance()->GetCrs() : Core::Ptr<ZR::Interfaces::ICrs>();
            // EPSG 4326 is WGS 84 in geographic coordinates, in degrees.
            const Core::Ptr<ZR::Interfaces::ICrs> geographic = ZR::Spatial::Projection::CrsFromEpsg(4326);
            // Throwing here leads a missing system into the same handler as a failed creation, so
            // both set m_geographicFailed.
            if (!crs || !geographic)
                throw std::runtime_error("no reference system");
            m_toGeographic = ZR::Spatial::Shape::CreateCrsTransformation(crs.GetRaw(), geographic.GetRaw());
        } catch (const std::exception&) {
            // Without a transformation the geographic read-out stays as it is.
            m_geographicFailed = true;
        }
    }
    if (m_toGeographic) {
        // TransformPlanar changes its argument, so it works on a copy: the height written below
        // still comes from the original point.
        Geometry::Point3<double> geographic = point;
        try {
            m_toGeographic->TransformPlanar(geographic);
            WriteText("longlat", Format("%f °\n%f °", geographic.x, geographic.y));
        } catch (const std::exception&) {
            // A point the projection cannot carry (far outside the system) shows nothing new.
        }
    }
    WriteText("zoom", Format("📐 %.2f", std::fabs(m_camera->GetPosition().z)));
    WriteText("height", Format("▲ %.2f m", point.z));
}

void MapUIComponentBaseImpl::CommitRenderers() {
    m_shapeRenderer->CommitLayerObjects(true);
    m_supportRenderer->CommitLayerObjects(true);
}

// ---- keys

bool MapUIComponentBaseImpl::OnCanvasKeyDown(int key, std::int64_t keyData) {
    // Shortcuts run before the repeat check, so a held key executes its shortcut again with each
    // auto-repeat.
    if (const Core::Ptr<ICommandShortcuts> shortcuts = GetShortcuts())
        shortcuts->Execute(key);
    // Repeats stop here with true. Only the first press reaches the drawings and returns false.
    if ((keyData & RepeatBit) != 0)
        return true;
    // True while a shape or a measurement is being drawn or shapes are being transformed.
    const bool drawing = m_shapeDrawing->GetDrawingMode() != 0 || m_measurementDrawing->GetDrawingMode() != 0 ||
                         m_shapeDrawing->GetTransformMode() != 0;
    if (key == ControlKey && drawing) {
        // Pressing Ctrl sends no mouse message, so the drawings get a move at the last known
        // pointer position. The figure follows at once instead of waiting for the mouse.
        const Geometry::Point3<double> point = ScreenToWorld({m_lastMouseX, m_lastMouseY});
        m_shapeDrawing->OnMouseMove(Mouse::Control, point);
        m_measurementDrawing->OnMouseMove(Mouse::Control, point);
        m_canvasControl->SetCursorType(UI::Cross);
    } else {
        m_canvasControl->SetCursorType(UI::Arrow);
    }
    m_shapeDrawing->OnKeyDown(static_cast<std::uint32_t>(key));
    m_measurementDrawing->OnKeyDown(static_cast<std::uint32_t>(key));
    // A key may have changed the measured figure, so its read-out is renewed after both drawings
    // have handled the key.
    if (m_measurementMode != 0)
        RefreshMeasurementReadOut();
    return false;
}

bool MapUIComponentBaseImpl::OnCanvasKeyUp(int key) {
    m_shapeDrawing->OnKeyUp(static_cast<std::uint32_t>(key));
    m_measurementDrawing->OnKeyUp(static_cast<std::uint32_t>(key));
    m_canvasControl->SetCursorType(UI::Arrow);
    if (m_measurementMode != 0)
        RefreshMeasurementReadOut();
    return false;
}

// ---- the mouse

// The band as the class: its moves raise the point-changed handlers (AfterPointsMoved), which
// IShapeObject2 does not; its "id" is read through the interfaces.
MapUIComponentBaseImpl::ShapeObject* MapUIComponentBaseImpl::FindSelectionRectangle() const {
    // Searches the band's layer for the shape whose "id" equals SelectionRectangleId. Returns null
    // before the first band has created the header and while no band exists, so callers must
    // check.
    ShapeLayer& layer = *m_selectionRectangleLayer;
    ZR::Interfaces::IAttributeHeader* id = layer.GetAttributeHeader("id");
    if (id == nullptr)
        return nullptr;
    const auto count = static_cast<std::uint64_t>(layer.GetShapeObjectCount());
    for (std::uint64_t i = 0; i < count; ++i) {
        ShapeObject* shape = layer.GetShapeObjectAt(i);
        Data::Variant value;
        // The value is compared only after it was read successfully; null shapes and shapes
        // without the attribute are passed over.
        if (shape != nullptr && shape->GetAttributeVariantByHeader(id, &value, nullptr) &&
            value.ToInt64() == SelectionRectangleId)
            return shape;
    }
    return nullptr;
}

void MapUIComponentBaseImpl::OnCanvasMouseMove(const CanvasControl::Mouse& mouse) {
    // Stored before anything else: the conversion below, the band and a later Ctrl press all read
    // this position.
    m_lastMouseX = static_cast<int>(mouse.X);
    m_lastMouseY = static_cast<int>(mouse.Y);
    const Geometry::Point3<double> world = ScreenToWorld({m_lastMouseX, m_lastMouseY});
    // Only the texts are limited in rate. Band, hover and commits below run on each move.
    if (ReadOutDue()) {
        WritePositionReadOuts(AdjustInputPoint(world));
        if (m_measurementMode != 0)
            RefreshMeasurementReadOut();
        const ZR::UI::Components::StatusBarD2D bar = GetStatusBar();
        if (bar.GetImpl())
            bar.Render();
    }
    const bool control = mouse.HasFlags(Mouse::Control);
    if (control && mouse.HasFlags(Mouse::LeftButton)) {
        // Both corners are converted from pixels now, so they agree with the current view even if
        // it changed since the press.
        const auto a = m_georeferencer->ScreenToWorld(m_pressX, m_pressY);
        const auto b = m_georeferencer->ScreenToWorld(m_lastMouseX, m_lastMouseY);
        // The drag may go in either direction: corners (10, 5) and (4, 9) give a minimum of (4, 5)
        // and a maximum of (10, 9).
        const double minX = std::min(a.x, b.x), maxX = std::max(a.x, b.x);
        const double minY = std::min(a.y, b.y), maxY = std::max(a.y, b.y);
        const int mode = m_shapeDrawing->GetDrawingMode();
        // Modes 2 and 3 are those in which the release selects by rectangle: objects in 2, points
        // in 3.
        if (mode == 2 || mode == 3) {
            if (ShapeObject* band = FindSelectionRectangle(); band != nullptr && band->CountParts() > 0) {
                // A closed ring: the fifth point repeats the first. The count matches the five
                // points the band was created with.
                const Geometry::Point3<double> ring[5] = {
                    {minX, minY, 0.0}, {maxX, minY, 0.0}, {maxX, maxY, 0.0}, {minX, maxY, 0.0}, {minX, minY, 0.0}};
                band->SetPartPoints(0, ring, 5, nullptr);
                band->AfterPointsMoved(-1, -1);
            }
        }
    }
    // The drawings follow the pointer only with Ctrl held; a plain move just clears their hover
    // marks.
    if (control) {
        const Geometry::Point3<double> point = AdjustInputPoint(world);
        m_shapeDrawing->OnMouseMove(mouse.KeyState, point);
        m_measurementDrawing->OnMouseMove(mouse.KeyState, point);
        PostProcessInputPoint(point);
    } else {
        m_shapeDrawing->ClearHover();
        m_measurementDrawing->ClearHover();
    }
    // Commits come after the drawings have taken the move, so what they changed is included.
    CommitRenderers();
    UpdatePickTolerance();
    OnCursorMoved(world);
    if (mouse.HasFlags(Mouse::LeftButton))
        m_labelRenderer->Update();
}

// Without Ctrl the press starts a pan; with Ctrl it measures if a measurement mode is on, and
// otherwise creates the band and passes the press to the shape drawing.
void MapUIComponentBaseImpl::OnCanvasLeftPress(const CanvasControl::Mouse& message) {
    const Mouse mouse = WithHeldKeys(message);
    m_pressX = static_cast<int>(mouse.X);
    m_pressY = static_cast<int>(mouse.Y);
    m_pressWorld = m_georeferencer->ScreenToWorld(m_pressX, m_pressY);
    if (!mouse.HasFlags(Mouse::Control)) {
        m_panning = true;
        // While measuring, a plain press may be a click or the start of a pan. The release decides
        // by the distance moved.
        m_measureClickPending = m_measurementMode != 0;
        m_canvasControl->SetCursorType(UI::SizeAll);
        return;
    }
    if (m_measurementMode != 0) {
        AddMeasurementPoint(mouse.KeyState, m_pressWorld);
        return;
    }
    ShapeLayer& layer = *m_selectionRectangleLayer;
    ZR::Interfaces::IAttributeHeader* id = layer.GetAttributeHeader("id");
    // The header is created with the first band and found again for later ones.
    if (id == nullptr)
        id = layer.AddAttributeHeader("id", static_cast<std::int32_t>(Data::Structures::ValueType::Int64), nullptr);
    // Five zero points reserve the ring that moves fill in. If the mouse never moves, the band
    // keeps an area of zero and the release selects nothing.
    const std::vector<Geometry::Point3<double>> empty(5, Geometry::Point3<double>{0.0, 0.0, 0.0});
    const Data::Variant rectangle(SelectionRectangleId);
    if (ShapeObject* band = layer.AddShapeObject(std::span<const Geometry::Point3<double>>(empty)); band && id)
        band->SetAttributeValueByHeader(id, &rectangle, nullptr);
    const Geometry::Point3<double> point = AdjustInputPoint(m_pressWorld);
    m_shapeDrawing->OnLeftButtonDown(mouse.KeyState, point);
    // A component may end the figure on the point just set (a line of two points).
    PostProcessInputPoint(point);
}

void MapUIComponentBaseImpl::AddMeasurementPoint(std::uint32_t keyState, const Geometry::Point3<double>& world) {
    // An empty drawn object means a new figure begins, so the finished measurement before it is
    // removed first.
    if (m_measurementDrawing->IsDrawnObjectEmpty())
        m_measurementLayer->RemoveAllShapeObjects();
    // Ctrl is added because a plain click also ends up here; the drawing then gets the same flag
    // as from a Ctrl press.
    m_measurementDrawing->OnLeftButtonDown(keyState | Mouse::Control, AdjustInputPoint(world));
    RefreshMeasurementReadOut();
}

// Finishes whatever the left press began. The order matters: the band's extent is read before its
// removal, the selection is made before the layers are updated, and the renderers are committed
// after that.
void MapUIComponentBaseImpl::OnCanvasRelease(const CanvasControl::Mouse& mouse) {
    const Geometry::Point3<double> world =
        m_georeferencer->ScreenToWorld(static_cast<int>(mouse.X), static_cast<int>(mouse.Y));
    if (m_measureClickPending) {
        m_measureClickPending = false;
        // The movement is checked on each axis by itself and the limit is included, so a diagonal
        // drag of MeasureClickSlop pixels both ways still counts as a click.
        const bool click = std::abs(static_cast<int>(mouse.X) - m_pressX) <= MeasureClickSlop &&
                           std::abs(static_cast<int>(mouse.Y) - m_pressY) <= MeasureClickSlop;
        // The point under the pointer now: a few pixels of drag moved the map with it.
        if (click && m_measurementMode != 0)
            AddMeasurementPoint(mouse.KeyState & ~Mouse::LeftButton, world);
    }
    // Without a band the box is the single point under the pointer, with zero area, and no
    // rectangle selection is made.
    Box2 box{{world.x, world.y}, {world.x, world.y}};
    if (ShapeObject* band = FindSelectionRectangle()) {
        Box2 extent = Box2::Empty();
        for (std::uint64_t part = 0; part < band->CountParts(); ++part) {
            const auto index = static_cast<std::int32_t>(part);
            const auto* points = band->GetPartPointsConst(index);
            for (std::uint64_t i = 0; points != nullptr && i < band->CountPartPoints(index); ++i)
                extent.Extend({points[i].x, points[i].y});
        }
        // An extent without points has its minimum above its maximum; the point box is kept then.
        if (extent.min.x <= extent.max.x)
            box = extent;
        // The band is removed in every mode, so none is left on the map. The pointer must not be
        // used after this.
        m_selectionRectangleLayer->RemoveShapeObject(band);
    }
    const int mode = m_shapeDrawing->GetDrawingMode();
    if (mode == 1) {
        m_shapeDrawing->UpdateLayer(m_shapeDrawing->GetSelectedLayer());
    } else if ((mode == 2 || mode == 3) && mouse.HasFlags(Mouse::Control)) {
        // Both sides must be longer than zero: 6 by 4 gives 24 and selects, while a straight drag
        // of 0 by 4 gives 0 and leaves the selection alone.
        if ((box.max.x - box.min.x) * (box.max.y - box.min.y) > 0.0) {
            // With Shift held, the call is told not to replace the earlier selection.
            const bool replace = !mouse.HasFlags(Mouse::Shift);
            if (mode == 2)
                m_shapeDrawing->SelectObjectsInRectangle(box, replace);
            else
                m_shapeDrawing->SelectPointsInRectangle(box, replace);
        }
        OnSelectionChanged();
    }
    if (auto* object = m_shapeRenderer->FindLayerObject(m_selectionRectangleLayer.GetRaw()))
        object->ClearPending();
    m_shapeDrawing->UpdateAllLayers();
    m_shapeDrawing->UpdateLayer(m_shapeDrawing->GetSelectedLayer());
    m_measurementDrawing->UpdateAllLayers();
    CommitRenderers();
    if (m_panning) {
        OnViewExtentChanged();
        if (m_viewChanged) {
            // Called through a copy, so the callback may set or clear m_viewChanged without
            // destroying the function that is running.
            const std::function<void()> callback = m_viewChanged;
            callback();
        }
        // Cleared after the notifications, so during them m_panning still reads true.
        m_panning = false;
    }
    m_canvasControl->SetCursorType(UI::Arrow);
}

void MapUIComponentBaseImpl::OnCanvasRightPress(const CanvasControl::Mouse& message) {
    const Mouse mouse = WithHeldKeys(message);
    // A plain right click finishes a figure being measured, as with Ctrl.
    const bool finishesMeasurement = m_measurementMode != 0 && !m_measurementDrawing->IsDrawnObjectEmpty();
    // A plain press outside a measurement only notes that a menu is wanted; the release opens it.
    // With Ctrl, or with a figure being measured, the press goes to the drawings and no menu
    // follows.
    if (!mouse.HasFlags(Mouse::Control) && !finishesMeasurement) {
        m_contextMenuPending = true;
        return;
    }
    m_shapeDrawing->OnRightButtonDown();
    m_measurementDrawing->OnRightButtonDown();
    m_shapeRenderer->CommitLayerObjects(true);
    RefreshMeasurementReadOut();
}

void MapUIComponentBaseImpl::ShowContextMenu(UI::ContextMenu menu, Geometry::Point2<int> pixel) {
    // A component that adds nothing shows nothing.
    if (menu->GetCommands().empty())
        return;
    // The menu is placed in screen coordinates, while mouse events carry canvas pixels.
    const auto [x, y] = m_canvasControl->ClientToScreen(pixel.x, pixel.y);
    menu->Show(m_canvasControl.GetRaw(), x, y);
}

void MapUIComponentBaseImpl::OnCanvasRightRelease(const CanvasControl::Mouse& message) {
    const Mouse mouse = WithHeldKeys(message);
    const Geometry::Point2<int> pixel = PixelOf(mouse);
    if (m_contextMenuPending) {
        // Cleared before the menu is filled and shown, so another release arriving meanwhile
        // cannot open it again.
        m_contextMenuPending = false;
        UI::ContextMenu menu;
        // The component adds its commands here; if it adds none, ShowContextMenu returns without
        // showing anything.
        OnCanvasContextMenu(menu, pixel);
        ShowContextMenu(menu, pixel);
    }
    const Geometry::Point3<double> world = m_georeferencer->ScreenToWorld(pixel.x, pixel.y);
    // The drawings receive the release in any case, also after a context menu.
    m_shapeDrawing->OnRightButtonUp(mouse.KeyState, world);
    m_measurementDrawing->OnRightButtonUp(mouse.KeyState, world);
    if (mouse.HasFlags(Mouse::Control))
        OnSelectionChanged();
}

// Neither the pointer nor the wheel step is used: the zoom text comes from the camera's present
// distance. The projection is refreshed first, before the commits and the pick tolerance.
void MapUIComponentBaseImpl::OnCanvasWheel(const CanvasControl::Mouse&, int) {
    RefreshProjection();
    CommitRenderers();
    // Shares its interval with the mouse moves, so a quick series of wheel steps may skip the
    // text; the next read-out that is due writes the current zoom.
    if (ReadOutDue()) {
        WriteText("zoom", Format("📐 %.2f", std::fabs(m_camera->GetPosition().z)));
        const ZR::UI::Components::StatusBarD2D bar = GetStatusBar();
        if (bar.GetImpl())
            bar.Render();
    }
    UpdatePickTolerance();
}

} // namespace Arb::Components::impl
