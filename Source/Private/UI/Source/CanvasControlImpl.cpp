/*
 * Turns window messages into camera movement and handler calls for a canvas window. Pointer input
 * first updates the shared m_mouse record, then moves the camera if the gesture asks for it, and
 * last reaches the handlers registered for that kind of event, so handlers see the camera already
 * moved. Keys go through the m_keys table, which the key handlers receive whole. The factory at
 * the end initialises the control before it creates the window.
 */
#include <ZR/UI/Components/CanvasControlImpl.h>

#include <Outside/User/User.h>

#include <cmath>
#include <cstdlib>

namespace ZR::UI::Components {

namespace impl {

CanvasControlImpl::~CanvasControlImpl() {
    m_wheelHandlers.clear();
    m_keyHandlers.clear();
    m_mouseHandlers.clear();
}

// Sets the previous position together with the current one, so the first move after a button event
// is measured from that event and not from an older position.
void CanvasControlImpl::Record(int x, int y) {
    m_mouse.X = static_cast<float>(x);
    m_mouse.Y = static_cast<float>(y);
    m_previousX = m_mouse.X;
    m_previousY = m_mouse.Y;
}

void CanvasControlImpl::Dispatch(std::int32_t kind) {
    const auto found = m_mouseHandlers.find(kind);
    if (found == m_mouseHandlers.end())
        return;
    const std::vector<MouseHandler> handlers = found->second; // a handler may replace the list
    for (const MouseHandler& handler : handlers)
        handler(m_mouse);
}

void CanvasControlImpl::OnLeftButtonDown(std::uint32_t, int x, int y) {
    Record(x, y);
    // Capture keeps moves coming when the pointer leaves the window. OnMouseMove also takes it as
    // the condition for moving the camera.
    SetCapture(m_window);
    Dispatch(LeftButtonDown);
}

void CanvasControlImpl::OnLeftButtonUp(std::uint32_t flags, int x, int y) {
    ReleaseCapture();
    m_mouse.KeyState = flags;
    Record(x, y);
    Dispatch(LeftButtonUp);
}

void CanvasControlImpl::OnRightButtonDown(std::uint32_t, int x, int y) {
    Record(x, y);
    Dispatch(RightButtonDown);
}

void CanvasControlImpl::OnRightButtonUp(std::uint32_t, int x, int y) {
    Record(x, y);
    Dispatch(RightButtonUp);
}

void CanvasControlImpl::OnMouseMove(std::uint32_t flags, int x, int y) {
    m_mouse.KeyState = flags;
    m_mouse.X = static_cast<float>(x);
    m_mouse.Y = static_cast<float>(y);
    Core::Ptr<Renderers::GraphicsEngine::impl::Camera> camera = GetCamera();
    if (GetCapture() == m_window && camera) {
        const Renderers::GraphicsEngine::ScreenPoint now{static_cast<std::int32_t>(m_mouse.X),
                                                         static_cast<std::int32_t>(m_mouse.Y)};
        const Renderers::GraphicsEngine::ScreenPoint before{static_cast<std::int32_t>(m_previousX),
                                                            static_cast<std::int32_t>(m_previousY)};
        // Holding Ctrl turns off both camera gestures, but the handlers still get the move.
        const bool control = (flags & MK_CONTROL) != 0;
        if (!control && (flags & MK_LBUTTON) != 0) {
            // Both screen points are projected to the ground and the camera moves by the opposite
            // of their difference, so the ground follows the pointer. If the pointer moves 3 units
            // east on the ground, the camera goes 3 units west.
            const auto a = camera->ScreenToGround(now), b = camera->ScreenToGround(before);
            const double dx = a.x - b.x, dy = a.y - b.y;
            if (dx != 0.0 || dy != 0.0) {
                const auto& p = camera->GetPosition();
                camera->SetPosition(p.x - dx, p.y - dy, p.z);
                camera->UpdateView();
            }
        } else if (Orbit && !control && (flags & MK_RBUTTON) != 0) {
            const int dx = now.x - before.x, dy = now.y - before.y;
            // Half a degree or other angle unit of Rotate per pixel: a move of 10 pixels passes 5.
            if (dx != 0 || dy != 0)
                camera->Rotate(0.5 * dx, 0.5 * dy);
        }
    }
    Dispatch(MouseMove);
    // Stored last, because the gestures above need the position of the move before this one.
    m_previousX = m_mouse.X;
    m_previousY = m_mouse.Y;
}

std::int64_t CanvasControlImpl::OnMouseWheel(std::uint32_t flags, int delta, int, int) {
    m_mouse.KeyState = flags;
    Core::Ptr<Renderers::GraphicsEngine::impl::Camera> camera = GetCamera();
    if (camera) {
        // Notch by notch, each a share of the distance left, so the camera never reaches
        // the ground however many notches one message carries.
        const int notches = delta / 120;
        // With a WheelZoomFactor of 1 a notch moves about 2 percent of the height (10 / 512), or
        // about 12 percent with Shift. From z = 100, one notch forward gives about 101.95; from z
        // = -100 it gives about -98.05.
        const double share = ((flags & MK_SHIFT) != 0 ? 60.0 : 10.0) / 512.0 * WheelZoomFactor;
        auto p = camera->GetPosition();
        for (int i = 0; i < std::abs(notches); ++i) {
            const double moved = p.z + std::abs(p.z) * share * (notches > 0 ? 1.0 : -1.0);
            // A share of 1 or more could land on zero or change the sign of z. The loop then stops
            // and keeps the last valid height.
            if (moved == 0.0 || (moved < 0.0) != (p.z < 0.0))
                break;
            p.z = moved;
        }
        if (notches != 0) {
            camera->SetPosition(p.x, p.y, p.z);
            camera->UpdateView();
        }
    }
    const std::vector<WheelHandler> handlers = m_wheelHandlers;
    for (const WheelHandler& handler : handlers)
        handler(m_mouse, delta);
    return 1;
}

void CanvasControlImpl::OnKeyDown(WPARAM key, LPARAM) {
    // The state is set before the handlers run, so they see the new key as down. Codes beyond the
    // table are not recorded.
    if (key < m_keys.size())
        m_keys[key] = 1;
    const auto found = m_keyHandlers.find(KeyDown);
    if (found != m_keyHandlers.end())
        for (const KeyHandler& handler : std::vector<KeyHandler>(found->second))
            handler(m_keys.data());
}

void CanvasControlImpl::OnKeyUp(WPARAM key, LPARAM) {
    const auto found = m_keyHandlers.find(KeyUp);
    if (found != m_keyHandlers.end())
        for (const KeyHandler& handler : std::vector<KeyHandler>(found->second))
            handler(m_keys.data());
    // Cleared only after the handlers have run, so they can still see which key is being released.
    if (key < m_keys.size())
        m_keys[key] = 0;
}

// Replaces the list, so a kind has at most one handler set this way.
void CanvasControlImpl::SetMouseHandler(std::int32_t kind, MouseHandler handler) {
    auto& list = m_mouseHandlers[kind];
    list.clear();
    list.push_back(std::move(handler));
}

void CanvasControlImpl::SetMouseWheelHandler(WheelHandler handler) {
    m_wheelHandlers.clear();
    m_wheelHandlers.push_back(std::move(handler));
}

void CanvasControlImpl::SetKeyHandler(std::int32_t kind, KeyHandler handler) {
    auto& list = m_keyHandlers[kind];
    list.clear();
    list.push_back(std::move(handler));
}

} // namespace impl

CanvasControl CreateCanvasControl(const Core::Ptr<Renderers::GraphicsEngine::IGraphicsDevice>& engineDevice,
                                  const Graphics::GraphicsDevice& graphicsDevice, HWND parent) {
    auto control = Core::MakeObject<impl::CanvasControlImpl>();
    control->Initialize(engineDevice, graphicsDevice, parent, 16);
    control->Create(parent);
    return control;
}

} // namespace ZR::UI::Components
