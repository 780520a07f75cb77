#pragma once

// The Direct2D status bar: a child control with a row of named cells ("items") drawn into a
// DXGI swap chain of its own window. Items are re-worded, re-coloured and hidden by name;
// names the bar does not hold are ignored.

#include <Core/Ptr.h>
#include <Geometry/Color4.h>
#include <Graphics/GraphicsWrappers.h>
#include <UI/IControl.h>

#include <cstdint>
#include <string>

namespace ZR::UI::Components {

namespace impl {
class StatusBarD2DImpl;
}

class StatusBarD2D {
public:
    // Creates the bar's window as a child filling the parent's client area and its swap chain;
    // the id is the parent's next free child-control id. Fails with "Window could not be
    // created" when the window cannot be made.
    StatusBarD2D(int id, ::UI::IControl* parent, const Graphics::GraphicsInfrastructure& infrastructure,
                 const Graphics::GraphicsDevice& device);
    StatusBarD2D() noexcept;
    StatusBarD2D(const StatusBarD2D& other) noexcept;
    StatusBarD2D& operator=(const StatusBarD2D& other) noexcept;
    ~StatusBarD2D();

    // Colours 0xAARRGGBB; the alpha byte is ignored (always opaque).
    void SetBackgroundColor(std::uint32_t color) const;
    void AddItem(const std::string& name, const std::string& text, int width, const Geometry::Color4<float>& textColor,
                 const Geometry::Color4<float>& backgroundColor) const;
    void SetItemVisible(const std::string& name, bool visible) const;
    // False for an item the bar does not have.
    bool IsItemVisible(const std::string& name) const;
    void SetItemText(const std::string& name, const std::string& text) const;
    // Empty for an item the bar does not have.
    std::string GetItemText(const std::string& name) const;
    // These two redraw at once.
    void SetItemBackgroundColor(const std::string& name, std::uint32_t color) const;
    void SetItemTextColor(const std::string& name, std::uint32_t color) const;
    void Render() const;
    void UpdateDpi() const;

    // The bar's control (its window, size, visibility); an empty wrapper throws.
    ::UI::IControl* GetControl() const;
    const Core::Ptr<impl::StatusBarD2DImpl>& GetImpl() const noexcept { return m_impl; }

private:
    impl::StatusBarD2DImpl& Impl() const;

    Core::Ptr<impl::StatusBarD2DImpl> m_impl;
};

} // namespace ZR::UI::Components
