/*
 * Runs the viewer: it joins the windows, ribbon, status bar, camera and input state to the scene
 * renderer. A timer drives it, calling Update, which turns input into camera and section state and
 * writes the frame constants, and then Render, which draws with them and presents. Rasters, lines
 * and points arrive through the setters, which convert them to textures or scene coordinates and
 * count the delivery for the progress text. The scene's half sizes and origin are shared globals
 * set during construction, and they must be in place before the mesh is built or data is placed.
 * Close stops the timer, closes the windows and reports the closing once.
 */
#include <Arb/Components/Viewer3D/Viewer3DImpl.h>

#include <Arb/Components/Viewer3D/ViewerMath.h>

#include <Core/TypeName.h>
#include <Core/Utf.h>
#include <Platform/AppResult.h>
#include <Platform/Threading/Timer.h>
#include <UI/Theme.h>
#include <ZR/UI/Components/ColorFromHex.h>

#include <glm/glm.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace Arb::Components::impl {

namespace {

constexpr const char* SourceFile = "Components/Viewer3D";
// The program's icon among the resources (the main window's too).
constexpr std::uint16_t ProgramIcon = 105;

} // namespace

// The first sample of every pixel as a float: 32- and 64-bit floats as they are, unsigned
// integers scaled to [0, 1] as a texture would read them, signed ones as their value. A pixel
// that holds the image's declared no-data value is NaN.
FloatImage ToFloatImage(const Pixmill::ImageBase& image) {
    if (image.IsEmpty())
        return {};
    const Core::Ptr<Pixmill::ITiffImage>& tiff = image.GetImage();
    const int width = image.Width(), height = image.Height();
    if (width <= 0 || height <= 0)
        return {};
    // These are the TIFF sample format numbers: 2 is a signed integer and 3 a floating-point
    // value. The branches below test them together with the sample size.
    const int bits = tiff->GetBitsPerSample();
    const int format = tiff->GetSampleFormat();
    // The no-data value belongs to an extended interface. An image that does not implement it
    // gives a null pointer here and is read as having no missing pixels.
    const auto* declared = dynamic_cast<const Pixmill::ITiffImage2*>(tiff.GetRaw());
    const bool hasNoData = declared != nullptr && declared->HasNoData();
    const double noData = hasNoData ? declared->GetNoData() : 0.0;
    FloatImage result(width, height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const std::uint8_t* at = image.GetPixelAddress(column, row);
            // The stored value, and what the viewer reads of it.
            double raw = 0;
            // Two numbers are kept because scaling changes the value. An 8-bit pixel of 255 with a
            // declared no-data value of 255 must match on the stored 255, although the viewer
            // would read it as 1.0.
            float value = 0;
            if (format == 3 && bits == 32) {
                // Copied bytewise because a pixel address need not be aligned for the type.
                std::memcpy(&value, at, 4);
                raw = value;
            } else if (format == 3 && bits == 64) {
                std::memcpy(&raw, at, 8);
                value = static_cast<float>(raw);
            } else if (bits == 8) {
                // Without a sign 128 becomes about 0.502; as a signed sample the byte 0xFF becomes
                // -1 and is not scaled.
                raw = format == 2 ? static_cast<double>(static_cast<std::int8_t>(*at)) : *at;
                value = format == 2 ? static_cast<float>(raw) : static_cast<float>(raw / 255.0);
            } else if (bits == 16) {
                std::uint16_t stored;
                // The bits are read unsigned and reinterpreted when the format is signed: 0xFFFE
                // is 65534, or -2.
                std::memcpy(&stored, at, 2);
                raw = format == 2 ? static_cast<double>(static_cast<std::int16_t>(stored)) : stored;
                value = format == 2 ? static_cast<float>(raw) : static_cast<float>(raw / 65535.0);
            } else if (bits == 32) {
                std::uint32_t stored;
                std::memcpy(&stored, at, 4);
                raw = format == 2 ? static_cast<double>(static_cast<std::int32_t>(stored)) : stored;
                value = static_cast<float>(raw);
            }
            // A float raster's no-data value is compared as the float it is stored as.
            const bool missing =
                hasNoData && (format == 3 && bits == 32 ? value == static_cast<float>(noData) : raw == noData);
            // NaN marks the gap for later steps. If the declared value is itself NaN the
            // comparison is false, but a float pixel holding it is NaN already and passes through
            // unchanged.
            result.At(column, row) = missing ? std::numeric_limits<float>::quiet_NaN() : value;
        }
    return result;
}

FloatImage RasterHeights(const Core::Ptr<Pixmill::IImage>& raster) {
    return raster ? ToFloatImage(Pixmill::ImageBase(raster)) : FloatImage{};
}

namespace {

// NaN pixels become 0 in the copy and, where it can be written, in the delivered raster.
void ReplaceNoData(FloatRaster& raster, FloatImage& copy) {
    // The emptiness test must come first, because the later ones use the accessor and the image.
    // Only 32-bit float rasters are written back; for the others the zeros exist in the copy
    // alone. Both images must have the same size, since one position addresses both.
    const bool writable = !raster.IsEmpty() && !raster.GetAccessor()->readOnly &&
                          raster.GetImage()->GetSampleFormat() == 3 && raster.GetImage()->GetBitsPerSample() == 32;
    for (int row = 0; row < copy.height; ++row)
        for (int column = 0; column < copy.width; ++column)
            if (std::isnan(copy.At(column, row))) {
                // A NaN left here would spread: linear filtering in the texture makes each sample
                // that touches such a pixel NaN as well.
                copy.At(column, row) = 0;
                if (writable)
                    raster.SetPixel(column, row, 0.0f);
            }
}

} // namespace

// Moves a fade by one frame. Running backwards swaps the two ends and keeps the same curve, so
// closing a layer starts as gently as opening it. The value is computed before the progress is
// increased, so the first frame still shows the start value.
void AnimatedToggle::Advance() {
    if (!animating)
        return;
    const float end = direction ? to : from;
    const float start = direction ? from : to;
    // Smoothstep raised to the fourth power: slow at first, fast towards the end. Halfway,
    // smoothstep is 0.5 and the result 0.0625, so a fade from 0 to 1 is then at about 6 percent.
    const float eased = std::pow(progress * progress * (3.0f - 2.0f * progress), 4.0f);
    value = std::lerp(start, end, eased);
    progress += step;
    // 1 / step frames: the summed float steps may fall just short of 1 on the last one.
    if (progress > 1.0f - 1e-4f) {
        // Set to the exact end, so that no rounding remains in the value, and the progress returns
        // to 0 for the next run.
        value = end;
        animating = false;
        progress = 0;
    }
}

// The order of the steps matters. The native device comes first because the point clouds and the
// scene renderer are created from it, the client size and the half sizes must be known before
// InitializeGraphics uses them, and the layout can be filled only when the render window and the
// status bar exist.
Viewer3DImpl::Viewer3DImpl(Graphics::GraphicsInfrastructure infrastructure, Graphics::GraphicsDevice device,
                           Graphics::DeviceContext context, const std::u16string& title, int width, int height,
                           Geometry::BoundingBox<Geometry::Point2<float>> area)
    // 1-2: the renderer base, the layer toggles and flags (their initial values above).
    : RendererImpl(infrastructure.GetPtr(), device.GetPtr(), context.GetPtr()),
      // 3.
      m_renderWindow(title, width, height), m_width(width), m_height(height),
      // 4.
      m_random(m_randomDevice()),
      // 5.
      m_window(title, width, height),
      // 7 (the overlay).
      m_overlay(area), m_area(area) {
    if (m_infrastructure.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Graphics::IGraphicsInfrastructure>());
    // The renderer below works on Direct3D directly, so another kind of graphics device is refused
    // here, before anything is built on it.
    auto* native = dynamic_cast<Graphics::ID3DGraphicsDevice*>(m_device.GetRaw());
    if (native == nullptr || native->GetNativeDevice() == nullptr)
        throw std::runtime_error("Cannot cast to desired interface: " + Core::TypeName<Graphics::IGraphicsDevice>() +
                                 " -> " + Core::TypeName<Graphics::ID3DGraphicsDevice>());
    m_nativeDevice = native->GetNativeDevice();
    m_nativeDevice->GetImmediateContext(&m_nativeContext);
    // 6.
    m_statusBar =
        ZR::UI::Components::StatusBarD2D(m_window->NextControlId(), m_window.GetPtr().GetRaw(), infrastructure, device);
    // 7.
    m_pointClouds = std::make_unique<PointCloudRenderer>(m_nativeDevice, m_nativeContext.Get());
    m_input = InputState{};
    m_filterTransparency = 70;
    m_camera = ViewerCamera({100, 300, 100}, {0, 2, -1});
    m_vegetationDensity = 3;
    // 8.
    const auto [clientWidth, clientHeight] = m_renderWindow->GetClientSize();
    m_width = clientWidth;
    m_height = clientHeight;
    // 9.
    g_sceneHalfWidth = (area.max.x - area.min.x) / 2.0f;
    g_sceneHalfDepth = (area.max.y - area.min.y) / 2.0f;
    // 10-11.
    InitControls();
    InitializeGraphics();
    // The camera starts over the area, not at a fixed scene point: its height follows with the
    // terrain.
    PlaceHome(0);
    // 12.
    m_window->AddStyle(WS_VISIBLE);
    // A top-level window must lose its frame styles and become a child before SetParent, as
    // Windows does not adjust these styles itself.
    m_renderWindow->RemoveStyle(WS_VISIBLE | WS_OVERLAPPEDWINDOW);
    m_renderWindow->AddStyle(WS_CHILD | WS_VISIBLE);
    m_renderWindow->SetParent(m_window.GetPtr().GetRaw());
    // 13.
    m_ribbon = UI::RibbonFramework(m_window);
    m_layout = UI::StackLayout(m_window, UI::Vertical);
    // An empty entry at the top of the layout that stands for the ribbon. Its height is set in the
    // resize callback, which keeps the render window below the ribbon.
    m_ribbonSpacer = Core::MakeObject<UI::impl::EmptyLayoutImpl>();
    // 14.
    m_layout->AddLayout(m_ribbonSpacer);
    m_layout->AddWindow(m_renderWindow->GetHandle());
    m_layout->AddWindowSized(m_statusBar.GetControl()->GetHandle(), UI::Scaled, 50);
    // 15.
    m_ribbon->SetOnRibbonResized([this] {
        m_layout->SetLayoutSize(m_ribbonSpacer.GetRaw(), UI::Pixels, static_cast<double>(m_ribbon->GetRibbonHeight()));
        m_layout->Update();
    });
    // 16-17.
    AddRibbonControls();
    if (!m_ribbon->LoadMarkup("VIEWER_RIBBON"))
        throw std::runtime_error("Ribbon cannot be loaded");
    // The program's icon in the title bar and the task list, when its resources hold one.
    const HMODULE resources = GetModuleHandleW(nullptr);
    // A missing icon gives a null handle, and the window then keeps its default one.
    if (HANDLE small = LoadImageW(resources, MAKEINTRESOURCEW(ProgramIcon), IMAGE_ICON, 16, 16, 0))
        SendMessageW(m_window->GetHandle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    if (HANDLE big = LoadImageW(resources, MAKEINTRESOURCEW(ProgramIcon), IMAGE_ICON, 32, 32, 0))
        SendMessageW(m_window->GetHandle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    // 18.
    m_window->AddMessageHandler(WM_CLOSE, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        Close();
        return false;
    });
    // 19.
    m_window->Show(SW_MAXIMIZE);
    m_renderWindow->Show(SW_SHOW);
    // Arranged again now that every entry is shown.
    m_layout->Update();
    // 20-23.
    m_statusBar.SetBackgroundColor(UI::IsDarkMode() ? 0x101010 : 0xEFEFEF);
    m_statusBar.AddItem("percentageLoaded", "", 150, ZR::UI::Components::ColorFromHex("#000000FF"),
                        ZR::UI::Components::ColorFromHex("#E5E5E5"));
    m_statusBar.SetItemText("percentageLoaded", "");
    m_statusBar.SetItemVisible("percentageLoaded", true);
    UpdateProgress();
    m_statusBar.AddItem("currentView", "Vizualizacija", 100, ZR::UI::Components::ColorFromHex("#000000FF"),
                        ZR::UI::Components::ColorFromHex("#009999FF"));
    m_statusBar.SetItemText("currentView", "Vizualizacija");
    m_statusBar.SetItemVisible("currentView", true);
    m_statusBar.Render();
}

Viewer3DImpl::~Viewer3DImpl() {
    // The owner lets go of it: nobody is told.
    m_onClosed = nullptr;
    // Must precede the releases below: it stops the timer, whose callback uses the scene, the swap
    // chain and the status bar. It returns at once if the viewer has been closed already.
    Close();
    m_timer.Reset();
    m_scene.reset();
    m_pointClouds.reset();
    m_layout = UI::StackLayout();
    m_ribbonSpacer.Reset();
    m_ribbon = UI::RibbonFramework();
    m_statusBar = ZR::UI::Components::StatusBarD2D();
    m_swapChain = Graphics::SwapChain();
}

// Connects messages to the input state. Mouse and size messages are taken from the render window,
// keys from the main window, and handlers merely record most of it; the timer's Update acts on
// what they recorded.
void Viewer3DImpl::InitControls() {
    UI::impl::WindowImpl& render = *m_renderWindow.GetPtr();
    UI::impl::WindowImpl& main = *m_window.GetPtr();
    render.AddMessageHandler(WM_SIZE, [this](HWND, WPARAM, LPARAM lParam, LRESULT&) {
        m_width = LOWORD(lParam);
        m_height = HIWORD(lParam);
        // Below 100 in either direction the size is recorded but the targets keep theirs: 80 by
        // 600 changes no target, 800 by 600 does.
        if (m_width >= 100 && m_height >= 100)
            Resize(m_width, m_height);
        return false;
    });
    render.AddMessageHandler(WM_CLOSE, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        Close();
        return false;
    });
    render.AddMessageHandler(WM_KILLFOCUS, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        // The key-up message goes to whichever window has the focus by then. Without clearing, a
        // key held while the focus moves away would count as pressed until it is pressed and
        // released again.
        std::memset(m_input.keys, 0, sizeof m_input.keys);
        return false;
    });
    // The keys arrive at the main window: leaving the program clears them there too.
    main.AddMessageHandler(WM_KILLFOCUS, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        std::memset(m_input.keys, 0, sizeof m_input.keys);
        return false;
    });
    // Makes one handler per button and direction. Button numbers 1 and 2 are the bits that
    // OnMouseDown and OnMouseUp test. The coordinates are read as signed, since they can be
    // negative.
    auto mouse = [this](std::uint32_t button, bool down) {
        return [this, button, down](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
            const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
            if (down)
                OnMouseDown(button, static_cast<std::uint32_t>(wParam), x, y);
            else
                OnMouseUp(button, static_cast<std::uint32_t>(wParam), x, y);
            return false;
        };
    };
    render.AddMessageHandler(WM_LBUTTONDOWN, mouse(1, true));
    render.AddMessageHandler(WM_LBUTTONUP, mouse(1, false));
    render.AddMessageHandler(WM_RBUTTONDOWN, mouse(2, true));
    render.AddMessageHandler(WM_RBUTTONUP, mouse(2, false));
    // The low byte of wParam is the virtual key code, which for letters equals the capital letter,
    // so keys['C'] works in Update.
    main.AddMessageHandler(WM_KEYUP, [this](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
        OnKeyUp(static_cast<std::uint32_t>(wParam & 0xFF), static_cast<std::uint32_t>(lParam & 0x4000));
        return true;
    });
    main.AddMessageHandler(WM_KEYDOWN, [this](HWND, WPARAM wParam, LPARAM lParam, LRESULT&) {
        OnKeyDown(static_cast<std::uint32_t>(wParam & 0xFF), static_cast<std::uint32_t>(lParam & 0x4000));
        return true;
    });
    render.AddMessageHandler(WM_MOUSEMOVE, [this](HWND, WPARAM, LPARAM lParam, LRESULT&) {
        OnMouseMove(0, 0, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return false;
    });
    render.AddMessageHandler(WM_DPICHANGED, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        if (!m_statusBar.GetImpl().IsEmpty())
            m_statusBar.UpdateDpi();
        return false;
    });
    // The interval is only a request, so the time passed is measured and handed to Update: a tick
    // after 33 ms gives 0.033 s, and movement does not depend on the frame rate. Update comes
    // first because it writes the constants that Render draws with.
    m_timer = Platform::Threading::CreateTimer(16, [this] {
        const auto now = std::chrono::steady_clock::now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastTick).count();
        m_lastTick = now;
        Update(static_cast<double>(elapsed) / 1000.0);
        Render();
    });
    m_timer->Resume();
}

// Binds command numbers to the state of the viewer. The callbacks capture this object or
// references to its members, so the ribbon must not call them after the viewer is gone; the
// destructor lets go of it.
void Viewer3DImpl::AddRibbonControls() {
    // One row per button: what a click does, and how the ribbon learns whether to show it pressed.
    // Both read the same state, so they cannot disagree.
    struct Toggle {
        int command;
        std::function<void()> execute;
        std::function<bool()> pressed;
    };
    // For layers that fade: a click reverses the fade, and the button shows the wanted state even
    // while the layer is still changing.
    auto layer = [](int command, AnimatedToggle& fade) {
        return Toggle{command, [&fade] { fade.Toggle(!fade.IsEnabled()); }, [&fade] { return fade.IsEnabled(); }};
    };
    // For layers that switch at once. The reference must be to a member, because the callbacks run
    // long after this function has returned.
    auto flag = [](int command, bool& value) {
        return Toggle{command, [&value] { value = !value; }, [&value] { return value; }};
    };
    const Toggle toggles[] = {
        layer(198, m_filterFade),
        flag(200, m_showHighVegetation),
        flag(199, m_showMediumVegetation),
        flag(201, m_showMediumPrediction),
        flag(202, m_showHighPrediction),
        layer(203, m_terrainFade),
        layer(204, m_pointCloudFade),
        layer(205, m_conductorFade),
        flag(193, m_showSectionPlane),
        flag(195, m_showOverlayFrame),
        flag(196, m_showMeasurement),
        Toggle{191,
               [this] {
                   // "Prehodi": at most one change per 30 frames.
                   if (m_framesSinceTransitionToggle >= 30) {
                       // The counter grows by one in Render, so a click 29 frames after the last
                       // change is ignored and one at 30 is accepted.
                       m_camera.SetTransitionAnimated(!m_camera.IsTransitionAnimated());
                       m_framesSinceTransitionToggle = 0;
                   }
               },
               [this] { return m_camera.IsTransitionAnimated(); }},
    };
    for (const Toggle& toggle : toggles)
        m_ribbon->SetOnCommandExecute(toggle.command, toggle.execute);
    for (const Toggle& toggle : toggles)
        m_ribbon->SetOnBooleanValue(toggle.command, toggle.pressed);
    m_ribbon->SetOnCommandExecute(197, [this] { ResetView(); });
    // The same step as the C key. ToggleCrossSection comes first because it may set the view that
    // the camera then turns to. It also sets the latch, and as C is not held, the next Update
    // takes this for a release and flips the mode.
    m_ribbon->SetOnCommandExecute(194, [this] {
        ToggleCrossSection();
        m_camera.ToggleAlternateView();
    });
    // Moves the camera alone; ResetView also clears the keys and leaves cross-section mode.
    m_ribbon->SetOnCommandExecute(192, [this] { m_camera.Reset(); });

    // Per spinner: its range, its value, its new value. New values are clamped to the range: a
    // density below 2 or a field of view of 0 would break the placement and the projection.
    const auto spinnerRange = [this](int command) {
        m_ribbon->SetOnSpinnerValues(command, [command] { return ViewerSpinner(command); });
    };
    spinnerRange(206);
    m_ribbon->SetOnDecimalValue(206, [this] { return m_filterTransparency; });
    m_ribbon->SetOnDecimalExecute(206, [this](double value) { m_filterTransparency = WithinSpinner(206, value); });
    spinnerRange(188);
    // The ribbon works in degrees and the camera in radians, so both directions convert: 45
    // degrees is about 0.785.
    m_ribbon->SetOnDecimalValue(188, [this] { return static_cast<double>(glm::degrees(m_camera.GetFieldOfView())); });
    m_ribbon->SetOnDecimalExecute(188, [this](double value) {
        m_camera.SetFieldOfView(glm::radians(static_cast<float>(WithinSpinner(188, value))));
    });
    spinnerRange(189);
    m_ribbon->SetOnDecimalValue(189, [this] { return static_cast<double>(m_vegetationDensity); });
    // Goes through a method of its own, because a new density also means placing the vegetation
    // again.
    m_ribbon->SetOnDecimalExecute(189, [this](double value) { SetVegetationDensity(value); });
    spinnerRange(190);
    m_ribbon->SetOnDecimalValue(190, [this] { return static_cast<double>(m_camera.GetMoveSpeed()); });
    m_ribbon->SetOnDecimalExecute(
        190, [this](double value) { m_camera.SetMoveSpeed(static_cast<float>(WithinSpinner(190, value))); });
}

// The one table of ranges: the ribbon shows them and WithinSpinner enforces them, so a change here
// reaches both. A command without a range throws, which exposes a wrong number at once.
UI::SpinnerInitValues ViewerSpinner(int command) {
    auto spinner = [](double min, double max, double increment, int decimals) {
        return UI::SpinnerInitValues{min, max, increment, decimals, u"", u"AAAAAAA"};
    };
    switch (command) {
    case 206: return spinner(0, 100, 1, 0);
    case 188: return spinner(30, 120, 0.1, 1);
    case 189: return spinner(2, 10, 1, 0);
    case 190: return spinner(50, 140, 1, 0);
    default: throw std::invalid_argument("Not a spinner of the viewer: " + std::to_string(command));
    }
}

// NaN needs its own case, because std::clamp compares and would return it unchanged. For command
// 189, a value of 1 becomes 2 and 12 becomes 10.
double WithinSpinner(int command, double value) {
    const UI::SpinnerInitValues range = ViewerSpinner(command);
    return std::isnan(value) ? range.minValue : std::clamp(value, range.minValue, range.maxValue);
}

// The scene renderer is created before the targets, because creating those ends in CreateStates,
// which passes the call on to it.
void Viewer3DImpl::InitializeGraphics() {
    // 1.
    m_camera.SetPerspective(glm::radians(45.0f), static_cast<float>(m_width), static_cast<float>(m_height), 0.0625f,
                            2048.0f);
    // 2.
    m_swapChain = m_infrastructure.Get() != nullptr
                      ? Graphics::GraphicsInfrastructure(m_infrastructure)
                            .CreateDxgiSwapChain(Graphics::GraphicsDevice(m_device), m_renderWindow->GetHandle(),
                                                 Graphics::SwapChainDescription(static_cast<std::uint32_t>(m_width),
                                                                                static_cast<std::uint32_t>(m_height),
                                                                                Graphics::FormatB8G8R8A8, 1),
                                                 false)
                      : Graphics::SwapChain();
    // 3: the targets; their end creates the states, which need the pipeline's renderer.
    m_scene =
        std::make_unique<SceneRenderer>(m_nativeDevice, m_nativeContext.Get(), g_sceneHalfWidth, g_sceneHalfDepth);
    // Drawn in parts on the software adapter, whose rasteriser keeps what the frame queues ahead.
    Graphics::IGraphicsAdapter* adapter = m_device->GetAdapter();
    m_scene->SetSoftwareRasterizer(adapter != nullptr && adapter->GetAdapterType() == Graphics::AdapterType::Software);
    CreateTargets(static_cast<std::uint32_t>(m_width), static_cast<std::uint32_t>(m_height));
    // 4-5.
    m_lastTick = std::chrono::steady_clock::now();
    // The centre of the area in map coordinates, kept as a double. Map coordinates can be large:
    // near 500000 a float resolves only about 0.03, so AddPointSet subtracts the origin in double
    // before it narrows the result.
    g_sceneOriginX = static_cast<double>(m_area.min.x) + g_sceneHalfWidth;
    g_sceneOriginY = static_cast<double>(m_area.min.y) + g_sceneHalfDepth;
    // 6-12 are the scene renderer's (layouts, stages, buffers, mesh, section plane); 13.
    m_overlay.CreateResources();
}

bool Viewer3DImpl::OnCreateTargets() {
    CreateStates();
    return true;
}

void Viewer3DImpl::CreateStates() {
    // The targets can be created while there is no scene renderer; its constructor makes the
    // states itself, so nothing is lost.
    if (m_scene)
        m_scene->CreateStates();
}

// Everything that refers to the old buffers lets go first, the overlay included, as a DXGI swap
// chain cannot resize while its buffers are still referenced. The new targets follow, then the
// camera gets the new proportions, and the overlay is attached last because it needs the new
// target.
void Viewer3DImpl::Resize(std::int32_t width, std::int32_t height) {
    m_overlay.DetachTarget();
    m_width = width;
    m_height = height;
    ReleaseTargets();
    if (!m_swapChain.IsEmpty())
        m_swapChain->Resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    CreateTargets(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    m_camera.SetViewportSize(static_cast<float>(width), static_cast<float>(height));
    if (const Core::Ptr<Graphics::IRenderTarget> target = GetRenderTarget())
        m_overlay.AttachTarget(target.GetRaw(), width, height);
}

// One step of the simulation. Section state is settled first, then the camera moves by the input,
// and the constants are written at the end so that they describe the camera as it stands after
// this step.
void Viewer3DImpl::Update(double seconds) {
    m_time += static_cast<float>(seconds);
    m_frameTime = static_cast<float>(seconds);
    const bool keyC = m_input.keys['C'] != 0;
    // One step of the cycle per press: once a press is accepted (the latch), a held C waits for
    // its release, also when the transition ends first (a long press, or one slow frame that
    // covers the whole transition); a second step would leave the mode flipped on the release
    // at odds with the view shown.
    bool stepTaken = false;
    if (keyC && m_axisReady && !m_keyCLatch) {
        ToggleCrossSection();
        // ToggleCrossSection sets the latch only when it accepts the step, so reading it back
        // tells whether the press counted or was refused during a transition.
        stepTaken = m_keyCLatch;
    }
    if (!keyC && m_keyCLatch && m_axisReady) {
        // The mode flips when C is released.
        m_keyCLatch = false;
        m_crossSectionMode = !m_crossSectionMode;
    }
    // R itself is not cleared by ResetView, so holding it resets the view on each tick.
    if (m_input.keys['R'] != 0)
        ResetView();
    // PlaceCrossSection does nothing once a section is placed, so calling it on each tick is
    // cheap, and it tries again while no pair of points has worked. Outside the mode the camera is
    // kept above the ground instead.
    if (m_crossSectionMode) {
        PlaceCrossSection();
        UpdateSectionOverlay();
    } else
        KeepAboveTerrain();
    // Left until after PlaceCrossSection, which may replace the alternate view in this very tick.
    // The camera then turns to the view that is really wanted.
    if (stepTaken)
        m_camera.ToggleAlternateView();
    const glm::vec2 mouse(static_cast<float>(static_cast<int>(m_input.mouse[0])),
                          static_cast<float>(static_cast<int>(m_input.mouse[1])));
    m_camera.Rotate(mouse, m_leftButtonDown, m_rightButtonDown, m_frameTime);
    m_camera.Update(m_input.keys, m_frameTime);
    UpdateFrameConstants();
}

void Viewer3DImpl::ResetView() {
    // Cleared so that a held key neither moves the camera off its home again in this tick nor
    // starts a new section step.
    for (char key : {'W', 'A', 'S', 'D', 'E', 'Q', 'C'})
        m_input.keys[static_cast<std::uint8_t>(key)] = 0;
    m_keyCLatch = false;
    // m_sectionPlaced needs no reset: with the mode off, the next step clears it before the mode
    // turns on.
    m_crossSectionMode = false;
    m_nextIsTopView = true;
    m_camera.SetPerspective(glm::radians(45.0f), static_cast<float>(m_width), static_cast<float>(m_height), 0.0625f,
                            2048.0f);
    m_camera.Reset();
}

// Prepares the next step of the cycle without changing the mode, which Update flips on release.
// When a section gets placed, the first step aims at the top view and the section follows after
// the release. The second clears m_sectionPlaced and m_nextIsTopView, the third keeps the stored
// alternate view, and the fourth sets both flags again. A step during a transition, or before the
// axis has arrived, is refused and leaves the latch as it was.
void Viewer3DImpl::ToggleCrossSection() {
    if (m_camera.IsTransitioning() || !m_axisReady)
        return;
    m_keyCLatch = true;
    const char* view;
    if (!m_crossSectionMode) {
        view = "Prečni prerez";
        if (m_nextIsTopView)
            m_camera.SetAlternateView({0, 1200, 0}, glm::normalize(glm::vec3(0, 1, -0.002f)), 0.0625f, 2048, true,
                                      false);
        m_sectionPlaced = false;
        m_overlay.ResetMeasurement();
    } else {
        view = "Vizualizacija";
        m_sectionPlaced = !m_sectionPlaced;
        m_nextIsTopView = !m_nextIsTopView;
    }
    // The status bar may be gone or not yet made, so the text is also kept in a member.
    if (!m_statusBar.GetImpl().IsEmpty()) {
        m_statusBar.SetItemText("currentView", view);
        m_statusBar.Render();
    }
    m_currentViewText = view;
}

// Picks two neighbouring axis points, places a section from them and gives the camera its view.
// The flags let this happen once per cycle, on the step that began with the top view.
void Viewer3DImpl::PlaceCrossSection() {
    if (!m_nextIsTopView || m_sectionPlaced || m_axisPoints.empty())
        return;
    const std::size_t count = m_axisPoints.size();
    // Reduced by the current count because a newly delivered axis may have fewer points than the
    // index was left at.
    const std::size_t index = static_cast<std::size_t>(m_axisIndex) % count;
    const auto& a = m_axisPoints[index];
    const auto& b = m_axisPoints[(index + 1) % count];
    // Advanced before the pair is tried, so a pair that fails is not tried again at once. With 5
    // points, index 4 uses points 4 and 0 and the next index is 0.
    m_axisIndex = static_cast<int>((index + 1) % count);
    // Two coinciding points give no direction: the camera keeps its view and the next frame
    // tries the next pair.
    const std::optional<SectionPlacement> placed =
        PlaceSection({static_cast<float>(a.x), static_cast<float>(a.z)},
                     {static_cast<float>(b.x), static_cast<float>(b.z)}, m_terrain, g_sceneHalfWidth, g_sceneHalfDepth);
    if (!placed)
        return;
    m_crossSectionPos1 = {placed->pos1.x, placed->pos1.y};
    m_crossSectionPos2 = {placed->pos2.x, placed->pos2.y};
    // The distances 200 and 210 keep a slice 10 deep. The 200 must agree with the distance in
    // UpdateSectionOverlay, and the 210 must stay under the limit of 250 by which the section view
    // is recognised.
    m_camera.SetAlternateView(placed->target, placed->offset, 200, 210, false, true);
    m_sectionPlaced = true;
}

void Viewer3DImpl::UpdateSectionOverlay() {
    // The point 200 m in front of the eye (on the section), in map coordinates of the area.
    // Backward points from the looked-at point to the eye: adding it would name the point
    // mirrored behind the eye, 400 m from the section along the line.
    const glm::vec3 v = m_camera.GetEye() - 200.0f * m_camera.GetBackward();
    // Scene position to map position: with half 500 and an area from 462000 to 463000, -250
    // becomes 462250. A half size of 0 would divide by zero, so it gives the low edge.
    const auto remap = [](float value, float half, float low, float high) {
        return half > 0 ? low + (value + half) / (2 * half) * (high - low) : low;
    };
    const auto hx = static_cast<float>(g_sceneHalfWidth), hz = static_cast<float>(g_sceneHalfDepth);
    // Only the two horizontal values are mapped; scene z runs along map y, and the height v.y is
    // the same in both systems.
    m_overlay.SetSectionPoint(remap(v.x, hx, m_area.min.x, m_area.max.x), v.y,
                              remap(v.z, hz, m_area.min.y, m_area.max.y));
    m_overlay.TrackMeasurement(static_cast<float>(static_cast<int>(m_input.mouse[0])),
                               static_cast<float>(static_cast<int>(m_input.mouse[1])), m_rightButtonDown);
    m_overlay.UpdateRays(m_camera.GetProjection(), m_camera.GetView(), m_camera.GetEye());
}

void Viewer3DImpl::KeepAboveTerrain() {
    // The qualifier is needed: inside the class the plain name finds this member, which takes no
    // arguments, and not the free function.
    impl::KeepAboveTerrain(m_camera, m_terrain, g_sceneHalfWidth, g_sceneHalfDepth);
}

// Fades advance and the matrices are refreshed before MakeConstants reads them; in another order
// the frame would show the values of the previous tick.
void Viewer3DImpl::UpdateFrameConstants() {
    m_filterFade.Advance();
    m_pointCloudFade.Advance();
    m_terrainFade.Advance();
    m_conductorFade.Advance();
    m_camera.UpdateView();
    m_camera.UpdateProjection();
    if (m_scene)
        m_scene->WriteConstants(m_scene->MakeConstants(m_camera, Layers(), m_width, m_height));
}

// A copy of the display state, so the scene renderer does not depend on the viewer. It is taken
// once for the constants and once for drawing, and both must see the same state within a tick.
FrameLayers Viewer3DImpl::Layers() const {
    FrameLayers layers;
    layers.terrainVisible = m_terrainFade.IsVisible();
    layers.showHighVegetation = m_showHighVegetation;
    layers.showMediumVegetation = m_showMediumVegetation;
    layers.showHighPrediction = m_showHighPrediction;
    layers.showMediumPrediction = m_showMediumPrediction;
    layers.pointCloudsVisible = m_pointCloudFade.IsVisible();
    // The user's choice alone is not enough: the layer also needs its data, as do the conductors
    // below.
    layers.filterVisible = m_allowedHeightsTextureReady && m_filterFade.IsVisible();
    layers.conductorsVisible = m_conductorsReady && m_conductorFade.IsVisible();
    layers.showSectionPlane = m_showSectionPlane;
    layers.sectionPlaced = m_sectionPlaced;
    layers.crossSectionMode = m_crossSectionMode;
    // Cross-section mode includes the top view, whose far distance is 2048. The far test singles
    // out the section view itself, and the overlay is drawn only there.
    layers.sectionView = m_crossSectionMode && m_camera.GetFar() < 250;
    layers.terrainAnimation = m_terrainFade.Value();
    layers.filterAnimation = m_filterFade.Value();
    layers.pointCloudAnimation = m_pointCloudFade.Value();
    layers.conductorAnimation = m_conductorFade.Value();
    layers.filterTransparency = m_filterTransparency;
    layers.crossSectionPos1[0] = m_crossSectionPos1.x;
    layers.crossSectionPos1[1] = m_crossSectionPos1.y;
    layers.crossSectionPos2[0] = m_crossSectionPos2.x;
    layers.crossSectionPos2[1] = m_crossSectionPos2.y;
    layers.time = m_time;
    return layers;
}

namespace {

// The renderer's own targets, through the framework's device context.
class RendererTargets final : public FrameTargets {
public:
    // The pointers are borrowed, so the object must not outlive the frame; Render creates it on
    // the stack.
    RendererTargets(Graphics::IDeviceContext* context, Graphics::IRenderTargetView* target,
                    Graphics::IDepthStencilView* depth, std::function<void()> overlay)
        : m_context(context), m_target(target), m_depth(depth), m_overlay(std::move(overlay)) {}
    void DrawOverlay() override {
        if (m_overlay)
            m_overlay();
    }
    void Clear() override {
        // The same colour and depth as NativeFrameTargets, so both ways of drawing give the same
        // background.
        m_context->ClearRenderTargetView(m_target, 0.95f, 0.95f, 0.95f, 1.0f);
        m_context->ClearDepthStencilView(m_depth, Graphics::ClearFlags::Depth, 1.0f, 0);
    }
    void Bind() override { m_context->SetRenderTargets({m_target}, m_depth); }

private:
    Graphics::IDeviceContext* m_context;
    Graphics::IRenderTargetView* m_target;
    Graphics::IDepthStencilView* m_depth;
    std::function<void()> m_overlay;
};

} // namespace

// Draws and presents one frame. BeginPaint and EndPaint mark the window as painted even when
// nothing is drawn, since otherwise Windows would keep sending paint messages.
std::int32_t Viewer3DImpl::Render() {
    ++m_frameCounter;
    ++m_framesSinceTransitionToggle;
    const HWND window = m_renderWindow->GetHandle();
    PAINTSTRUCT paint{};
    BeginPaint(window, &paint);
    // The targets can be absent, for example after their release in Resize, and a hidden window
    // needs no frame.
    if (m_renderWindow->IsVisible() && m_renderTargetView && m_depthStencilView && m_scene) {
        RendererTargets targets(m_context.GetRaw(), m_renderTargetView.GetRaw(), m_depthStencilView.GetRaw(),
                                [this] { m_overlay.DrawOverlay(m_showOverlayFrame, m_showMeasurement); });
        m_scene->Render(targets, m_width, m_height, Layers(), m_pointClouds.get());
        if (!m_swapChain.IsEmpty()) {
            // The scene is drawn into the renderer's own target and copied to the back buffer just
            // before presenting.
            const Graphics::RenderTarget back = m_swapChain.GetRenderTarget();
            if (!back.IsEmpty())
                m_context->CopyRenderTarget(m_renderTarget.GetRaw(), back.Get());
            m_swapChain->Present();
        }
    }
    EndPaint(window, &paint);
    return 0;
}

bool Viewer3DImpl::OnMouseDown(std::uint32_t buttons, std::uint32_t, std::int32_t x, std::int32_t y) {
    // The old position is saved before it is overwritten; reversing the two would make both equal
    // and lose the movement.
    std::memcpy(m_input.previousMouse, m_input.mouse, sizeof m_input.mouse);
    m_input.mouse[0] = static_cast<float>(x);
    m_input.mouse[1] = static_cast<float>(y);
    m_input.mouse[2] = 0;
    // Each bit is tested separately, so one call may carry both buttons, and a button that is not
    // named keeps its state.
    if (buttons & 2)
        m_rightButtonDown = true;
    if (buttons & 1)
        m_leftButtonDown = true;
    return true;
}

bool Viewer3DImpl::OnMouseUp(std::uint32_t buttons, std::uint32_t, std::int32_t x, std::int32_t y) {
    std::memcpy(m_input.previousMouse, m_input.mouse, sizeof m_input.mouse);
    m_input.mouse[0] = static_cast<float>(x);
    m_input.mouse[1] = static_cast<float>(y);
    m_input.mouse[2] = 0;
    if (buttons & 2)
        m_rightButtonDown = false;
    if (buttons & 1)
        m_leftButtonDown = false;
    return true;
}

bool Viewer3DImpl::OnMouseMove(std::uint32_t, std::uint32_t, std::int32_t x, std::int32_t y) {
    std::memcpy(m_input.previousMouse, m_input.mouse, sizeof m_input.mouse);
    m_input.mouse[0] = static_cast<float>(x);
    m_input.mouse[1] = static_cast<float>(y);
    m_input.mouse[2] = 0;
    return true;
}

bool Viewer3DImpl::OnFocusLost() {
    // A button released over another window sends no message here, so both are taken as up.
    m_leftButtonDown = m_rightButtonDown = false;
    return true;
}

bool Viewer3DImpl::OnKeyDown(std::uint32_t key, std::uint32_t) {
    // The mask keeps the index between 0 and 255. Repeated key-down messages from a held key set
    // the same 1 again.
    m_input.keys[key & 0xFF] = 1;
    return true;
}

bool Viewer3DImpl::OnKeyUp(std::uint32_t key, std::uint32_t) {
    m_input.keys[key & 0xFF] = 0;
    return true;
}

// Deliveries.

void Viewer3DImpl::Delivered() {
    ++m_loadedCount;
    UpdateProgress();
}

void Viewer3DImpl::UpdateProgress() {
    if (!m_statusBar.GetImpl().IsEmpty()) {
        const std::wstring text = ProgressText(m_loadedCount); // every character in the BMP
        m_progressText = Core::Utf::ToUtf8(std::u16string(text.begin(), text.end()));
        m_statusBar.SetItemText("percentageLoaded", m_progressText);
        m_statusBar.Render();
    }
}

// This and the setters after it differ in the kind number, which selects the branch in SetTexture.
// The count follows the work, so progress never runs ahead of it.
void Viewer3DImpl::SetTerrainHeights(const Core::Ptr<Pixmill::IImage>& raster) {
    SetTexture(raster, 0);
    Delivered();
}
void Viewer3DImpl::SetTerrainNormals(const Core::Ptr<Pixmill::IImage>& raster) {
    SetTexture(raster, 1);
    Delivered();
}
void Viewer3DImpl::SetLowVegetationHeights(const Core::Ptr<Pixmill::IImage>& raster) {
    SetTexture(raster, 2);
    Delivered();
}
void Viewer3DImpl::SetMediumVegetationHeights(const Core::Ptr<Pixmill::IImage>& raster) {
    SetTexture(raster, 3);
    Delivered();
}
void Viewer3DImpl::SetHighVegetationHeights(const Core::Ptr<Pixmill::IImage>& raster) {
    SetTexture(raster, 4);
    Delivered();
}
void Viewer3DImpl::SetAllowedHeights(const Core::Ptr<Pixmill::IImage>& raster) {
    SetTexture(raster, 5);
    Delivered();
}
void Viewer3DImpl::SetMediumVegetationPrediction(const Core::Ptr<Pixmill::IImage>& raster) {
    SetTexture(raster, 6);
    Delivered();
}
void Viewer3DImpl::SetHighVegetationPrediction(const Core::Ptr<Pixmill::IImage>& raster) {
    SetTexture(raster, 7);
    Delivered();
}

// Kinds 0, 1 and 5 become textures. The others stay in memory as input for placing vegetation: 2,
// 3 and 4 go to slots 0, 1 and 2, and 6 and 7 to slots 3 and 4, because 5 lies between them and
// takes no slot.
void Viewer3DImpl::SetTexture(const Core::Ptr<Pixmill::IImage>& raster, int kind) {
    if (!raster || kind < 0 || kind > 7)
        return;
    switch (kind) {
    case 0: {
        m_terrainHeights = FloatRaster(raster);
        m_terrain = ToFloatImage(m_terrainHeights);
        // Must run before ReplaceNoData: once the gaps are 0, a raster without a single height
        // would pass for flat ground at 0.
        if (!HasHeightData(m_terrain)) {
            const char* format = "Height map is not available for bounding box [%f %f, %f %f]";
            Platform::Logger::AppResult failed(Platform::Logger::LevelFatal,
                                               "Arb::Components::impl::Viewer3DImpl::SetTexture", SourceFile, __LINE__,
                                               format, m_area.min.x, m_area.min.y, m_area.max.x, m_area.max.y);
            throw std::runtime_error(failed.Message);
        }
        ReplaceNoData(m_terrainHeights, m_terrain);
        m_scene->SetHeightTexture(m_terrain);
        // Asked of the renderer and not assumed, because an empty image creates no texture.
        m_heightTextureReady = m_scene->HeightTextureReady();
        // The constructor placed the camera for ground at height 0; now that the terrain is known,
        // the home view moves to its mean height and the camera with it.
        PlaceHome(MeanHeight(m_terrain));
        break;
    }
    case 1:
        m_scene->SetNormalTexture(ToFloatImage(Pixmill::ImageBase(raster)));
        m_normalTextureReady = true;
        break;
    case 2:
    case 3:
    case 4:
        m_vegetationHeights[kind - 2] = FloatRaster(raster);
        m_vegetation[kind - 2] = ToFloatImage(m_vegetationHeights[kind - 2]);
        break;
    case 5: {
        m_allowedHeights = FloatRaster(raster);
        FloatImage allowed = ToFloatImage(m_allowedHeights);
        ReplaceNoData(m_allowedHeights, allowed);
        m_scene->SetAllowedHeightsTexture(allowed);
        m_allowedHeightsTextureReady = m_scene->AllowedHeightsTextureReady();
        break;
    }
    default:
        m_vegetationHeights[kind - 3] = FloatRaster(raster);
        m_vegetation[kind - 3] = ToFloatImage(m_vegetationHeights[kind - 3]);
        break;
    }
}

// Stores the view for later resets and also moves the camera there at once. It uses the current
// field of view, since a narrower one needs more distance to show the same area.
void Viewer3DImpl::PlaceHome(float ground) {
    const HomeView home = AreaHomeView(g_sceneHalfWidth, g_sceneHalfDepth, ground, m_camera.GetFieldOfView());
    m_camera.SetHome(home.target, home.offset);
    m_camera.PlaceAt(home.target, home.offset);
}

// Delivering a raster only stores it; the plants appear or change when this runs, so it has to
// follow the terrain and the three vegetation rasters. It reads slots 0 to 2.
void Viewer3DImpl::RebuildVegetationInstances() {
    const VegetationPoints points = PlaceVegetation(m_terrain, m_vegetation[0], m_vegetation[1], m_vegetation[2],
                                                    g_sceneHalfWidth, g_sceneHalfDepth, m_vegetationDensity, m_random);
    m_highVegetationCount = points.firstCount;
    m_mediumVegetationCount = points.secondCount;
    m_scene->SetVegetation(points);
}

void Viewer3DImpl::SetVegetationDensity(double value) {
    // Clamped first, then cut to a whole number: 3.7 becomes 3 and 1.5 becomes 2.
    m_vegetationDensity = static_cast<int>(WithinSpinner(189, value));
    RebuildVegetationInstances();
}

// Reads slots 3 and 4, filled by kinds 6 and 7, and needs the terrain as well. Afterwards the
// renderer holds a buffer of its own for the predictions, apart from the real vegetation.
void Viewer3DImpl::BuildPredictionInstances() {
    const VegetationPoints points = PlacePrediction(m_terrain, m_vegetation[3], m_vegetation[4], g_sceneHalfWidth,
                                                    g_sceneHalfDepth, m_vegetationDensity, m_random);
    m_highPredictionCount = points.firstCount;
    m_mediumPredictionCount = points.secondCount;
    m_scene->SetPrediction(points);
    m_predictionsReady = true;
}

namespace {

// A layer's objects in layer order, each part's vertices as they are.
std::vector<LineObject> LineObjects(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer) {
    std::vector<LineObject> objects;
    if (!layer)
        return objects;
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
        ZR::Interfaces::IShapeObject* object = layer->GetShapeObjectAt(i);
        // Skipped objects leave no entry, so a position in the result can differ from the one in
        // the layer.
        if (object == nullptr)
            continue;
        LineObject line;
        for (std::uint64_t part = 0; part < object->CountParts(); ++part) {
            const auto index = static_cast<std::int32_t>(part);
            const Geometry::Point3<double>* points = object->GetPartPointsConst(index);
            std::vector<MapPoint3> vertices;
            // A part without points gives an empty list and is still added, so the numbering of
            // the parts within an object is kept.
            for (std::uint64_t p = 0; points != nullptr && p < object->CountPartPoints(index); ++p)
                vertices.push_back({points[p].x, points[p].y, points[p].z});
            line.parts.push_back(std::move(vertices));
        }
        objects.push_back(std::move(line));
    }
    return objects;
}

} // namespace

void Viewer3DImpl::SetConductors(const Core::Ptr<ZR::Interfaces::IShapeLayer>& conductors) {
    SetConductors(LineObjects(conductors));
}

void Viewer3DImpl::SetPowerlineAxis(const Core::Ptr<ZR::Interfaces::IShapeLayer>& axes,
                                    Geometry::BoundingBox<Geometry::Point2<double>> area) {
    SetPowerlineAxis(LineObjects(axes), area);
}

// Uses the terrain's raster size as it is at this moment, so the terrain should be delivered
// first: a later one does not compute the segments again.
void Viewer3DImpl::SetConductors(std::span<const LineObject> conductors) {
    const std::vector<PositionVertex> segments =
        ConductorSegments(conductors, m_area.min.x, m_area.min.y, m_area.max.x, m_area.max.y, m_terrain.width,
                          m_terrain.height, g_sceneHalfWidth, g_sceneHalfDepth);
    m_scene->SetConductors(segments);
    m_conductorVertexCount = static_cast<int>(segments.size());
    m_conductorsReady = true;
    Delivered();
}

// Replaces the axis points. The area argument only selects objects; the conversion to scene
// coordinates uses the viewer's own area.
void Viewer3DImpl::SetPowerlineAxis(std::span<const LineObject> axes,
                                    Geometry::BoundingBox<Geometry::Point2<double>> area) {
    m_axisPoints.clear();
    // Only the objects that touch the area.
    std::vector<LineObject> inside;
    for (const LineObject& object : axes) {
        auto box = Geometry::BoundingBox<Geometry::Point2<double>>::Empty();
        for (const auto& part : object.parts)
            for (const MapPoint3& p : part)
                box.Extend(Geometry::Point2<double>{p.x, p.y});
        // The boxes overlap when they overlap in both directions, edges included. For an area from
        // 0 to 100 in x, an object from 100 to 150 passes this direction and one from 101 does
        // not. A slanting line can be kept although only its box touches the area.
        if (box.min.x <= area.max.x && box.max.x >= area.min.x && box.min.y <= area.max.y && box.max.y >= area.min.y)
            inside.push_back(object);
    }
    for (const MapPoint3& p : AxisPoints(inside, m_area.min.x, m_area.min.y, g_sceneHalfWidth, g_sceneHalfDepth))
        m_axisPoints.push_back({p.x, p.y, p.z});
    // Set even if no point was found; PlaceCrossSection returns on an empty list, so the mode then
    // works without a section.
    m_axisReady = true;
    Delivered();
}

void Viewer3DImpl::AddPoints(std::span<const MapPoint> points, const std::array<float, 4>& colour) {
    m_pointClouds->AddBatch(PointCloudRenderer::CreateBatch(m_nativeDevice, m_nativeContext.Get(), points, colour));
    Delivered();
}

// Points that are not in map coordinates are taken as scene coordinates and none is dropped. Map
// points are moved to the scene's origin, and those outside the area are left out.
void Viewer3DImpl::AddPointSet(std::span<const Geometry::Point3<double>> points, const Geometry::Color4<float>& colour,
                               bool mapCoordinates) {
    std::vector<PositionVertex> vertices;
    vertices.reserve(points.size());
    for (const Geometry::Point3<double>& p : points) {
        if (!mapCoordinates) {
            vertices.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
            continue;
        }
        // Subtracted in double and only then narrowed: 462750.5 minus an origin of 462500 gives
        // exactly 250.5.
        const float x = static_cast<float>(p.x - g_sceneOriginX);
        const float z = static_cast<float>(p.y - g_sceneOriginY);
        // Points exactly on the border are kept.
        if (x < -g_sceneHalfWidth || x > g_sceneHalfWidth || z < -g_sceneHalfDepth || z > g_sceneHalfDepth)
            continue;
        // The scene's y axis points up, so map height goes into y and map y into z. A point 250
        // east and 100 below the origin in map y, at height 312, becomes (250, 312, -100).
        vertices.push_back({x, static_cast<float>(p.z), z});
    }
    m_pointClouds->AddBatch(PointCloudRenderer::CreateBatch(m_nativeDevice, m_nativeContext.Get(), vertices,
                                                            {colour.r, colour.g, colour.b, colour.a}));
    Delivered();
}

Geometry::BoundingBox<Geometry::Point2<double>> Viewer3DImpl::GetArea() const {
    return {{m_area.min.x, m_area.min.y}, {m_area.max.x, m_area.max.y}};
}

// May be reached from either window, from the destructor or from the owner; the first call does
// the work and the rest return.
void Viewer3DImpl::Close() {
    if (m_closed)
        return;
    m_loadedCount = 0;
    // Set before the windows are closed, because closing one can send WM_CLOSE, whose handler
    // calls this method again.
    m_closed = true;
    if (m_timer)
        m_timer->Pause();
    if (m_renderWindow->GetHandle() != nullptr)
        m_renderWindow->Close();
    if (m_window->GetHandle() != nullptr)
        m_window->Close();
    m_timer.Reset();
    // The callback is moved out of the member before it runs, so it is called at most once, and no
    // member is used after it.
    if (std::function<void()> closed = std::exchange(m_onClosed, nullptr))
        closed();
}

} // namespace Arb::Components::impl
