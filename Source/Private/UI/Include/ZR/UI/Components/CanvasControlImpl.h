#pragma once

#include <ZR/UI/Components/Direct3DSurfaceImpl.h>

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace ZR::UI::Components {

namespace impl {

// The map view: a Direct3D map surface that pans by a left drag, zooms by the wheel and
// hands mouse, wheel and key events to its owner's handlers, camera movement first.
class CanvasControlImpl : public Direct3DSurfaceImpl {
public:
    using Mouse = Renderers::GraphicsEngine::Mouse;
    using MouseHandler = std::function<void(const Mouse&)>;
    using WheelHandler = std::function<void(const Mouse&, int)>;
    using KeyHandler = std::function<void(const std::uint8_t*)>;

    // Mouse event kinds.
    static constexpr std::int32_t MouseMove = 0;
    static constexpr std::int32_t LeftButtonUp = 1;
    static constexpr std::int32_t LeftButtonDown = 2;
    static constexpr std::int32_t RightButtonUp = 3;
    static constexpr std::int32_t RightButtonDown = 4;
    // Key event kinds.
    static constexpr std::int32_t KeyDown = 0;
    static constexpr std::int32_t KeyUp = 1;

    // The application's wheel-zoom factor.
    static inline double WheelZoomFactor = 1.0;

    CanvasControlImpl() = default;
    ~CanvasControlImpl() override;

    void OnLeftButtonDown(std::uint32_t flags, int x, int y) override;
    void OnLeftButtonUp(std::uint32_t flags, int x, int y) override;
    void OnRightButtonDown(std::uint32_t flags, int x, int y) override;
    void OnRightButtonUp(std::uint32_t flags, int x, int y) override;
    std::int64_t OnMouseWheel(std::uint32_t flags, int delta, int x, int y) override;
    void OnMouseMove(std::uint32_t flags, int x, int y) override;
    void OnKeyUp(WPARAM key, LPARAM lParam) override;
    void OnKeyDown(WPARAM key, LPARAM lParam) override;

    // Each kind keeps the handler given last.
    void SetMouseHandler(std::int32_t kind, MouseHandler handler);
    void SetMouseWheelHandler(WheelHandler handler);
    // Key handlers get the key-state table, 256 bytes by virtual-key code, 1 while down.
    void SetKeyHandler(std::int32_t kind, KeyHandler handler);

    const Mouse& GetMouse() const noexcept { return m_mouse; }
    bool Orbit = false;

private:
    void Record(int x, int y);
    void Dispatch(std::int32_t kind);

    std::unordered_map<std::int32_t, std::vector<KeyHandler>> m_keyHandlers;
    std::unordered_map<std::int32_t, std::vector<MouseHandler>> m_mouseHandlers;
    std::vector<WheelHandler> m_wheelHandlers;
};

} // namespace impl

using CanvasControl = Core::Ptr<impl::CanvasControlImpl>;

// A map canvas as a child of `parent`, drawing every 16 ms; a failed initialisation shows in
// the log and in IsInitialized.
CanvasControl CreateCanvasControl(const Core::Ptr<Renderers::GraphicsEngine::IGraphicsDevice>& engineDevice,
                                  const Graphics::GraphicsDevice& graphicsDevice, HWND parent);

} // namespace ZR::UI::Components
