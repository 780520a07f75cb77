#pragma once

// The ribbon host: a ribbon on a top-level window, its commands bound to the program's
// handlers and providers.

#include <UI/ContextMenu.h>
#include <UI/RibbonApplication.h>
#include <UI/Window.h>

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/Color4.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace UI {

using RibbonColor = std::optional<Geometry::Color4<float>>;

struct ZR_INTERFACE IRibbonFramework : Core::IObject {
    virtual void SetOnCommandCreated(std::function<void(int)> callback) = 0;
    virtual void SetOnCommandExecute(int command, std::function<void()> handler) = 0;
    virtual void AddContextMenuItem(int command, const std::string& menu, const std::string& subMenu,
                                    const std::string& text) = 0;
    virtual void SetOnDecimalExecute(int command, std::function<void(double)> handler) = 0;
    virtual void SetOnColorExecute(int command, std::function<void(int)> handler) = 0;
    virtual void SetOnComboBoxExecute(int command, std::function<void(const std::u16string&)> handler) = 0;
    virtual void SetOnComboBoxItems(int command, std::function<void(std::vector<std::u16string>&)> provider) = 0;
    virtual void SetOnComboBoxText(int command, std::function<std::u16string()> provider) = 0;
    virtual void SetOnSpinnerValues(int command, std::function<SpinnerInitValues()> provider) = 0;
    virtual void SetOnBooleanValue(int command, std::function<bool()> provider) = 0;
    virtual void SetOnDecimalValue(int command, std::function<double()> provider) = 0;
    virtual void SetOnStringValue(int command, std::function<std::u16string()> provider) = 0;
    virtual void SetOnEnabled(int command, std::function<bool()> provider) = 0;
    virtual void SetOnComboBoxEnabled(int command, std::function<bool()> provider) = 0;
    virtual void SetOnLabel(int command, std::function<std::u16string()> provider) = 0;
    virtual void SetOnColor(int command, std::function<int()> provider) = 0;
    virtual void SetOnContextAvailable(int command, std::function<unsigned char()> provider) = 0;
    virtual void SetOnRibbonResized(std::function<void()> callback) = 0;
    virtual void SetOnGalleryItems(int command, std::function<void(std::vector<RibbonItem>&)> provider) = 0;
    virtual void SetOnGalleryCategories(int command, std::function<void(std::vector<RibbonCategory>&)> provider) = 0;
    virtual void SetOnGalleryExecute(int command, std::function<void(const std::u16string&)> handler) = 0;
    virtual void SetOnGallerySelection(int command, std::function<std::u16string()> provider) = 0;
    virtual void SetOnGalleryEnabled(int command, std::function<bool()> provider) = 0;
    virtual bool Initialize(const Control& host) = 0;
    virtual HRESULT SetCommandEnabled(int command, bool enabled) = 0;
    virtual bool IsCommandEnabled(int command) = 0;
    virtual bool GetBooleanValue(int command) = 0;
    virtual void InvalidateValue(int command) = 0;
    virtual void InvalidateProperties(int command) = 0;
    virtual void InvalidateState(int command) = 0;
    virtual HRESULT InvalidateSelectedItem(int command) = 0;
    virtual HRESULT InvalidateItemsSource(int command) = 0;
    virtual HRESULT InvalidateCategories(int command) = 0;
    virtual void MinimizeRibbon() = 0;
    virtual void RestoreRibbon() = 0;
    virtual void ShowRibbon() = 0;
    virtual void HideRibbon() = 0;
    virtual std::uint32_t GetRibbonHeight() = 0;
    virtual double GetDecimalValue(int command) = 0;
    virtual std::u16string GetStringValue(int command) = 0;
    virtual HRESULT SetDecimalValue(int command, double value) = 0;
    virtual HRESULT SetStringValue(int command, const std::u16string& value) = 0;
    virtual void ApplyLightTheme() = 0;
    virtual void ApplyDarkTheme() = 0;
    virtual void ApplyTheme(bool dark, const RibbonColor& background, const RibbonColor& highlight,
                            const RibbonColor& text, const RibbonColor& applicationButton) = 0;
    virtual HRESULT FlushPendingInvalidations() = 0;
    virtual bool LoadMarkup(const std::string& resourceName) = 0;
    virtual bool LoadApplicationRibbon() = 0;
    // Adds one sub-menu per context menu of AddContextMenuItem, each holding its sub-menus.
    virtual void BuildContextMenu(ContextMenu& target) = 0;
};

bool CreateRibbonFramework(IRibbonFramework** out);

class RibbonFramework : public Core::Ptr<IRibbonFramework> {
public:
    RibbonFramework() = default;
    // Creates the host and initialises it on the control (the result is not looked at).
    explicit RibbonFramework(const Control& host);
};

namespace impl {

// The ribbon's packed hue, saturation and brightness of a colour.
std::uint32_t ToRibbonHsb(const Geometry::Color4<float>& color);

class RibbonFrameworkImpl final : public Core::impl::ObjectImpl<IRibbonFramework> {
public:
    struct ContextMenuItem {
        std::function<void()> handler;
        std::string text;
    };

    ~RibbonFrameworkImpl() override;

    void SetOnCommandCreated(std::function<void(int)> callback) override;
    void SetOnCommandExecute(int command, std::function<void()> handler) override;
    void AddContextMenuItem(int command, const std::string& menu, const std::string& subMenu,
                            const std::string& text) override;
    void SetOnDecimalExecute(int command, std::function<void(double)> handler) override;
    void SetOnColorExecute(int command, std::function<void(int)> handler) override;
    void SetOnComboBoxExecute(int command, std::function<void(const std::u16string&)> handler) override;
    void SetOnComboBoxItems(int command, std::function<void(std::vector<std::u16string>&)> provider) override;
    void SetOnComboBoxText(int command, std::function<std::u16string()> provider) override;
    void SetOnSpinnerValues(int command, std::function<SpinnerInitValues()> provider) override;
    void SetOnBooleanValue(int command, std::function<bool()> provider) override;
    void SetOnDecimalValue(int command, std::function<double()> provider) override;
    void SetOnStringValue(int command, std::function<std::u16string()> provider) override;
    void SetOnEnabled(int command, std::function<bool()> provider) override;
    void SetOnComboBoxEnabled(int command, std::function<bool()> provider) override;
    void SetOnLabel(int command, std::function<std::u16string()> provider) override;
    void SetOnColor(int command, std::function<int()> provider) override;
    void SetOnContextAvailable(int command, std::function<unsigned char()> provider) override;
    void SetOnRibbonResized(std::function<void()> callback) override;
    void SetOnGalleryItems(int command, std::function<void(std::vector<RibbonItem>&)> provider) override;
    void SetOnGalleryCategories(int command, std::function<void(std::vector<RibbonCategory>&)> provider) override;
    void SetOnGalleryExecute(int command, std::function<void(const std::u16string&)> handler) override;
    void SetOnGallerySelection(int command, std::function<std::u16string()> provider) override;
    void SetOnGalleryEnabled(int command, std::function<bool()> provider) override;
    bool Initialize(const Control& host) override;
    HRESULT SetCommandEnabled(int command, bool enabled) override;
    bool IsCommandEnabled(int command) override;
    bool GetBooleanValue(int command) override;
    void InvalidateValue(int command) override;
    void InvalidateProperties(int command) override;
    void InvalidateState(int command) override;
    HRESULT InvalidateSelectedItem(int command) override;
    HRESULT InvalidateItemsSource(int command) override;
    HRESULT InvalidateCategories(int command) override;
    void MinimizeRibbon() override;
    void RestoreRibbon() override;
    void ShowRibbon() override;
    void HideRibbon() override;
    std::uint32_t GetRibbonHeight() override;
    double GetDecimalValue(int command) override;
    std::u16string GetStringValue(int command) override;
    HRESULT SetDecimalValue(int command, double value) override;
    HRESULT SetStringValue(int command, const std::u16string& value) override;
    void ApplyLightTheme() override;
    void ApplyDarkTheme() override;
    void ApplyTheme(bool dark, const RibbonColor& background, const RibbonColor& highlight, const RibbonColor& text,
                    const RibbonColor& applicationButton) override;
    HRESULT FlushPendingInvalidations() override;
    bool LoadMarkup(const std::string& resourceName) override;
    bool LoadApplicationRibbon() override;
    void BuildContextMenu(ContextMenu& target) override;

    // The context-menu entries added so far (menu, sub-menu, items in order).
    const std::unordered_map<std::string, std::unordered_map<std::string, std::vector<ContextMenuItem>>>&
    GetContextMenuDefinitions() const {
        return m_contextMenus;
    }
    IUIFramework* GetFramework() const { return m_framework; }

private:
    // Throw std::runtime_error before a successful Initialize.
    RibbonApplication& Application();
    IUIFramework& Framework();
    void SetRibbonFlag(const PROPERTYKEY& key, bool value);

    std::unordered_map<std::string, std::unordered_map<std::string, std::vector<ContextMenuItem>>> m_contextMenus;
    IUIFramework* m_framework = nullptr;
    RibbonApplication* m_application = nullptr;
    Control m_host;
};

} // namespace impl
} // namespace UI
