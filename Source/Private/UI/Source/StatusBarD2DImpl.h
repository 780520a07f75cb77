/*
 * Declares a status bar control that draws its own cells through a canvas renderer into the back
 * buffer of a swap chain. Each cell is a reference-counted object with its own text layout,
 * brushes, pen, font and width. The bar reaches a cell by name through a map, while a separate
 * list of names fixes the order of drawing, so a change that adds or drops a cell has to keep both
 * in step.
 */
#pragma once

#include <UI/ControlBase.h>

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/Color4.h>
#include <Graphics/Canvas.h>
#include <Graphics/GraphicsWrappers.h>
#include <Graphics/Interfaces.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::UI::Components::impl {

// One cell of the bar. It does not know its name; the bar's map does.
class StatusBarItemImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // Brushes and pen come from the bar's renderer, which draws them.
    StatusBarItemImpl(Graphics::CanvasRenderer& bar, const std::string& text, int width, Graphics::IFont* font,
                      const Geometry::Color4<float>& textColor, const Geometry::Color4<float>& backgroundColor);

    Graphics::CanvasRenderer m_canvasRenderer; // only makes the text layout
    Core::Ptr<Graphics::ITextLayout> m_textLayout;
    Core::Ptr<Graphics::ISolidBrush> m_backgroundBrush;
    Core::Ptr<Graphics::ISolidBrush> m_textBrush;
    Core::Ptr<Graphics::IPen> m_backgroundPen;
    Core::Ptr<Graphics::IFont> m_font;
    std::int32_t m_width = 0;
    bool m_visible = true;
};

class StatusBarD2DImpl : public ::UI::impl::BasicControlImpl {
public:
    StatusBarD2DImpl();

    void CreateInParent(int id, ::UI::IControl* parent);
    void Initialize(const Graphics::GraphicsInfrastructure& infrastructure, const Graphics::GraphicsDevice& device);

    // Takes one packed 32-bit number, as do the two item colour setters, whereas AddItem takes
    // float components.
    void SetBackgroundColor(std::uint32_t color);
    void AddItem(const std::string& name, const std::string& text, int width, const Geometry::Color4<float>& textColor,
                 const Geometry::Color4<float>& backgroundColor);
    void SetItemVisible(const std::string& name, bool visible);
    bool IsItemVisible(const std::string& name) const;
    void SetItemText(const std::string& name, const std::string& text);
    std::string GetItemText(const std::string& name) const;
    void SetItemBackgroundColor(const std::string& name, std::uint32_t color);
    void SetItemTextColor(const std::string& name, std::uint32_t color);
    void Render();
    void UpdateDpi();
    void OnSize(int width, int height);

    // What the bar draws into, for tests.
    const Core::Ptr<Graphics::IRenderTarget>& GetBackBuffer() const noexcept { return m_backBuffer; }

private:
    void CreateEvents();
    void AttachBackBuffer();
    void DrawItems(float height);
    // The pointer is borrowed: the Ptr in m_items keeps the cell alive, so it must not be held
    // across a change of the map.
    StatusBarItemImpl* Find(const std::string& name) const;

    Graphics::CanvasRenderer m_canvasRenderer;
    // Starts around a null pointer, so the bar can be constructed before Initialize receives the
    // real infrastructure.
    Graphics::GraphicsInfrastructure m_infrastructure{Core::Ptr<Graphics::IGraphicsInfrastructure>()};
    Graphics::GraphicsDevice m_device;
    Core::Ptr<Graphics::ISolidBrush> m_backgroundBrush;
    Core::Ptr<Graphics::IPen> m_outlinePen;
    Core::Ptr<Graphics::IFont> m_font;
    Core::Ptr<Graphics::IRenderTargetView> m_renderTargetView;
    Core::Ptr<Graphics::IRenderTarget> m_backBuffer;
    Core::Ptr<Graphics::ISwapChain> m_swapChain;
    // Looked up by name only; the order of drawing is m_itemOrder.
    std::unordered_map<std::string, Core::Ptr<StatusBarItemImpl>> m_items;
    // An unordered_map has no fixed order and may reorder on a rehash, so the sequence of cells
    // has to be kept here.
    std::vector<std::string> m_itemOrder;
    float m_cellMargin = 20.0f;
};

} // namespace ZR::UI::Components::impl
