/*
 * Draws a row of coloured text cells into a window's swap chain through Direct2D, behind a public
 * handle that forwards its calls to the implementation. The window is created first, then the swap
 * chain, font and brushes that depend on it, and items can be added only after that. Items are
 * found by name in a map, while a separate list of names sets their order from left to right.
 * Changing an item's colours redraws at once; changes to text, visibility or the bar's background
 * wait for the next Render.
 */
#include "StatusBarD2DImpl.h"

#include <ZR/UI/Components/StatusBarD2D.h>

#include <Core/Utf.h>
#include <UI/Theme.h>

#include <Outside/User/User.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ZR::UI::Components {

namespace impl {

namespace {

constexpr int BackendDirect2D = Graphics::CanvasRendererDirect2D;
constexpr int AlignCenter = 2;

// 0xAARRGGBB to an opaque colour: the alpha byte is ignored.
void SetPacked(Graphics::ISolidBrush* brush, std::uint32_t color) {
    // Each channel is shifted down, masked to 8 bits and scaled to 0..1: 0xFF3366CC gives red 0x33
    // / 255 = 0.2, green 0.4 and blue 0.8.
    brush->SetColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                    static_cast<float>(color & 0xFF) / 255.0f, 1.0f);
}

} // namespace

// The brushes and the pen come from the bar's renderer, which later draws with them; the text
// layout comes from the item's own renderer and uses the bar's font. The first brush colours are
// placeholders, replaced below by the arguments.
StatusBarItemImpl::StatusBarItemImpl(Graphics::CanvasRenderer& bar, const std::string& text, int width,
                                     Graphics::IFont* font, const Geometry::Color4<float>& textColor,
                                     const Geometry::Color4<float>& backgroundColor)
    : m_canvasRenderer(BackendDirect2D, false), m_font(font), m_width(width) {
    m_backgroundBrush = bar.CreateSolidBrush(1, 1, 1, 1);
    m_textBrush = bar.CreateSolidBrush(0, 0, 0, 1);
    m_backgroundPen = bar.CreatePen();
    m_backgroundPen->SetWidth(2.0f);
    m_backgroundPen->SetStrokeStyle(Graphics::StrokeStyle{});
    // The border uses the background brush, so a cell's edge has the same colour as its fill.
    m_backgroundPen->SetBrush(m_backgroundBrush.GetRaw());
    m_textLayout = m_canvasRenderer.CreateTextLayout(text, font);
    m_textLayout->SetTextAlignment(AlignCenter);
    m_textLayout->SetParagraphAlignment(AlignCenter);
    m_textBrush->SetColor(textColor);
    m_backgroundBrush->SetColor(backgroundColor);
    m_backgroundPen->SetBrush(m_backgroundBrush.GetRaw());
}

StatusBarD2DImpl::StatusBarD2DImpl() : m_canvasRenderer(BackendDirect2D, false) {}

// The host window must exist before Initialize, which creates the swap chain for its handle. The
// id is not used.
void StatusBarD2DImpl::CreateInParent(int, ::UI::IControl* parent) {
    CreateHost(parent);
    CreateEvents();
}

void StatusBarD2DImpl::CreateEvents() {
    // WM_SIZE carries the new client width in the low word of lParam and the height in the high
    // word. A size or paint message that comes before Initialize has no effect, because OnSize and
    // Render both return while there is no swap chain.
    AddMessageHandler(WM_SIZE, [this](HWND, WPARAM, LPARAM lParam, LRESULT&) {
        OnSize(LOWORD(lParam), HIWORD(lParam));
        return false;
    });
    AddMessageHandler(WM_PAINT, [this](HWND, WPARAM, LPARAM, LRESULT&) {
        Render();
        return false;
    });
}

// Needs the window from CreateInParent. The steps build on each other: font, swap chain, back
// buffer, DPI, native resources, and last the brushes and the pen.
void StatusBarD2DImpl::Initialize(const Graphics::GraphicsInfrastructure& infrastructure,
                                  const Graphics::GraphicsDevice& device) {
    m_infrastructure = infrastructure;
    m_device = device;
    const auto [width, height] = GetClientSize();
    m_canvasRenderer = Graphics::CanvasRenderer(BackendDirect2D, false);

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    // The metrics are requested for 96 DPI because the renderer is told the real DPI in UpdateDpi;
    // a font height already scaled for the monitor would be enlarged twice. If the call fails, the
    // variant without a DPI argument fills the structure.
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, 96))
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // lfHeight is negative when it states the character height, so -12 becomes a size of 12.
    const auto fontSize = static_cast<float>(std::abs(metrics.lfMessageFont.lfHeight));
    m_font = m_canvasRenderer.CreateFont("Segoe UI Emoji", fontSize);

    // Starts at 10 by 10 and is fitted to the client area just below. A window that still has no
    // area therefore gets a valid swap chain too, and a later WM_SIZE gives it the real size.
    m_swapChain = m_infrastructure
                      .CreateDxgiSwapChain(m_device, m_window,
                                           Graphics::SwapChainDescription(10, 10, Graphics::FormatR8G8B8A8, 1,
                                                                          Graphics::SampleQuality::None),
                                           false)
                      .GetPtr();
    if (width > 0 && height > 0)
        m_swapChain->Resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    AttachBackBuffer();
    UpdateDpi();
    m_canvasRenderer->CreateNativeResources();

    const Geometry::Color4<float> background = ::UI::GetThemeColors().windowBackground;
    m_backgroundBrush = m_canvasRenderer.CreateSolidBrush(background.r, background.g, background.b, 1.0f);
    m_outlinePen = m_canvasRenderer.CreatePen();
    m_outlinePen->SetBrush(m_backgroundBrush.GetRaw());
    m_outlinePen->SetWidth(1.0f);
}

// Takes the current back buffer, creates a view on it and makes it the renderer's target. It has
// to run again after each resize, and the caller creates the renderer's native resources
// afterwards.
void StatusBarD2DImpl::AttachBackBuffer() {
    Core::Ptr<Graphics::IRenderTarget> buffer;
    m_swapChain->GetRenderTarget(buffer.GetAddressOf());
    m_backBuffer = buffer;
    Core::Ptr<Graphics::IRenderTargetView> view;
    m_device->CreateRenderTargetView(m_backBuffer.GetRaw(), view.GetAddressOf());
    m_renderTargetView = view;
    m_canvasRenderer->SetRenderTarget(m_backBuffer.GetRaw());
}

void StatusBarD2DImpl::OnSize(int width, int height) {
    // A zero width or height leaves the existing buffers as they are, since there is nothing to
    // show.
    if (width == 0 || height == 0 || !m_swapChain)
        return;
    // DXGI refuses to resize a swap chain while references to its buffers remain. The renderer's
    // native resources, its target, the view and the buffer pointer must therefore all be released
    // before Resize.
    m_canvasRenderer->ReleaseNativeResources();
    m_canvasRenderer->SetRenderTarget(nullptr);
    m_renderTargetView.Reset();
    m_backBuffer.Reset();
    m_swapChain->Resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    AttachBackBuffer();
    m_canvasRenderer->CreateNativeResources();
    // The window shows the last frame of the old size until the bar draws again, and an owner
    // may have taken the paint handler away: the new buffers are drawn now.
    Render();
}

// With the DPI set, drawing coordinates count in units of 1/96 inch: at 144 DPI a length of 100
// covers 150 pixels. Nothing is redrawn here.
void StatusBarD2DImpl::UpdateDpi() {
    const auto dpi = static_cast<float>(GetDpi());
    m_canvasRenderer->SetDpi({dpi, dpi});
}

// Has no effect until Initialize has created the brush, and the new colour shows at the next
// Render.
void StatusBarD2DImpl::SetBackgroundColor(std::uint32_t color) {
    if (m_backgroundBrush)
        SetPacked(m_backgroundBrush.GetRaw(), color);
}

void StatusBarD2DImpl::AddItem(const std::string& name, const std::string& text, int width,
                               const Geometry::Color4<float>& textColor,
                               const Geometry::Color4<float>& backgroundColor) {
    // The item takes the bar's font and renderer, so Initialize must have run before. The bar is
    // not redrawn here.
    auto item =
        Core::MakeObject<StatusBarItemImpl>(m_canvasRenderer, text, width, m_font.GetRaw(), textColor, backgroundColor);
    // A name that is already there keeps its first item, but is drawn once more.
    m_items.try_emplace(name, std::move(item));
    m_itemOrder.push_back(name);
}

// Returns null for an unknown name; the setters then do nothing, and the getters answer false or
// an empty string. The map keeps ownership, so callers only borrow the pointer.
StatusBarItemImpl* StatusBarD2DImpl::Find(const std::string& name) const {
    const auto found = m_items.find(name);
    return found == m_items.end() ? nullptr : found->second.GetRaw();
}

// A hidden item keeps its place in the order but takes no room, so the cells to its right move
// left at the next drawing.
void StatusBarD2DImpl::SetItemVisible(const std::string& name, bool visible) {
    if (StatusBarItemImpl* item = Find(name))
        item->m_visible = visible;
}

bool StatusBarD2DImpl::IsItemVisible(const std::string& name) const {
    const StatusBarItemImpl* item = Find(name);
    return item != nullptr && item->m_visible;
}

// The cell width is not updated here; DrawItems measures the text anew for each frame.
void StatusBarD2DImpl::SetItemText(const std::string& name, const std::string& text) {
    if (StatusBarItemImpl* item = Find(name))
        item->m_textLayout->SetText(text);
}

std::string StatusBarD2DImpl::GetItemText(const std::string& name) const {
    const StatusBarItemImpl* item = Find(name);
    return item != nullptr ? Core::Utf::ToUtf8(item->m_textLayout->GetText()) : std::string();
}

void StatusBarD2DImpl::SetItemBackgroundColor(const std::string& name, std::uint32_t color) {
    StatusBarItemImpl* item = Find(name);
    if (item == nullptr)
        return;
    SetPacked(item->m_backgroundBrush.GetRaw(), color);
    // The pen is handed the brush again after the recolouring, as in the item's constructor, so
    // that border and fill stay the same colour.
    item->m_backgroundPen->SetBrush(item->m_backgroundBrush.GetRaw());
    Render();
}

void StatusBarD2DImpl::SetItemTextColor(const std::string& name, std::uint32_t color) {
    StatusBarItemImpl* item = Find(name);
    if (item == nullptr)
        return;
    SetPacked(item->m_textBrush.GetRaw(), color);
    item->m_backgroundPen->SetBrush(item->m_backgroundBrush.GetRaw());
    Render();
}

void StatusBarD2DImpl::Render() {
    const auto [width, height] = GetClientSize();
    // Nothing is drawn for an empty or hidden window, nor before the swap chain exists.
    if (width == 0 || height == 0 || !IsWindowVisible(m_window) || !m_swapChain)
        return;
    m_canvasRenderer->BeginDraw();
    const Graphics::CanvasBox whole{{0.0f, 0.0f}, {static_cast<float>(width), static_cast<float>(height)}};
    m_canvasRenderer->FillRectangle(m_backgroundBrush.GetRaw(), whole);
    m_canvasRenderer->DrawRectangle(m_outlinePen.GetRaw(), whole);
    const int dpi = GetDpi();
    // Converts the client height from pixels to the 96-DPI units of the renderer: 33 pixels at 144
    // DPI give 33 * 96 / 144 = 22. The integer division drops any fraction, and a DPI of 0 is
    // treated as 96 to avoid dividing by zero.
    DrawItems(static_cast<float>(height * 96 / (dpi > 0 ? dpi : 96)));
    m_canvasRenderer->EndDraw();
    m_swapChain->Present();
}

// Lays the visible items side by side from the left edge, each as high as the given height. x is
// not compared with the bar's width, so cells that do not fit run past the right edge.
void StatusBarD2DImpl::DrawItems(float height) {
    float x = 0.0f;
    for (const std::string& name : m_itemOrder) {
        StatusBarItemImpl* item = Find(name);
        if (item == nullptr || !item->m_visible)
            continue;
        // Drawing sizes the layout to its cell: measure the text on one line again, or a text
        // made longer since the last frame would be measured wrapped to the old cell.
        item->m_textLayout->SetMaxSize(std::numeric_limits<float>::max(), height);
        const Graphics::CanvasBox bounds = item->m_textLayout->GetBounds();
        const float textWidth = bounds.max.x - bounds.min.x;
        // The item's width is a minimum: with a width of 80, a text 60 wide gives 80 plus the
        // margin, and a text 95 wide gives 95 plus the margin.
        const float cellWidth = m_cellMargin + std::max(static_cast<float>(item->m_width), textWidth);
        const Graphics::CanvasBox cell{{x, 0.0f}, {x + cellWidth, height}};
        // Fill, border and text are drawn in this order so that the text ends up on top.
        m_canvasRenderer->FillRectangle(item->m_backgroundBrush.GetRaw(), cell);
        m_canvasRenderer->DrawRectangle(item->m_backgroundPen.GetRaw(), cell);
        m_canvasRenderer->DrawTextLayout(item->m_textLayout.GetRaw(), cell, item->m_textBrush.GetRaw());
        x += cellWidth;
    }
}

} // namespace impl

// On return the bar has its window and drawing resources, so items can be added straight away.
StatusBarD2D::StatusBarD2D(int id, ::UI::IControl* parent, const Graphics::GraphicsInfrastructure& infrastructure,
                           const Graphics::GraphicsDevice& device)
    : m_impl(Core::MakeObject<impl::StatusBarD2DImpl>()) {
    m_impl->CreateInParent(id, parent);
    m_impl->Initialize(infrastructure, device);
}

// Creates no bar; one has to be assigned to the handle before the forwarding methods below are
// used.
StatusBarD2D::StatusBarD2D() noexcept = default;
// Copying a handle copies only the pointer, so both handles act on the same bar and an item added
// through one is there for the other.
StatusBarD2D::StatusBarD2D(const StatusBarD2D& other) noexcept = default;
StatusBarD2D& StatusBarD2D::operator=(const StatusBarD2D& other) noexcept = default;
StatusBarD2D::~StatusBarD2D() = default;

impl::StatusBarD2DImpl& StatusBarD2D::Impl() const { return *m_impl; }

// The forwarding methods are const because they change the bar behind the pointer, not the handle
// itself.
void StatusBarD2D::SetBackgroundColor(std::uint32_t color) const { Impl().SetBackgroundColor(color); }
void StatusBarD2D::AddItem(const std::string& name, const std::string& text, int width,
                           const Geometry::Color4<float>& textColor,
                           const Geometry::Color4<float>& backgroundColor) const {
    Impl().AddItem(name, text, width, textColor, backgroundColor);
}
void StatusBarD2D::SetItemVisible(const std::string& name, bool visible) const { Impl().SetItemVisible(name, visible); }
bool StatusBarD2D::IsItemVisible(const std::string& name) const { return Impl().IsItemVisible(name); }
void StatusBarD2D::SetItemText(const std::string& name, const std::string& text) const {
    Impl().SetItemText(name, text);
}
std::string StatusBarD2D::GetItemText(const std::string& name) const { return Impl().GetItemText(name); }
void StatusBarD2D::SetItemBackgroundColor(const std::string& name, std::uint32_t color) const {
    Impl().SetItemBackgroundColor(name, color);
}
void StatusBarD2D::SetItemTextColor(const std::string& name, std::uint32_t color) const {
    Impl().SetItemTextColor(name, color);
}
void StatusBarD2D::Render() const { Impl().Render(); }
// To be followed by Render if the new scale should show at once.
void StatusBarD2D::UpdateDpi() const { Impl().UpdateDpi(); }
::UI::IControl* StatusBarD2D::GetControl() const { return &Impl(); }

} // namespace ZR::UI::Components
