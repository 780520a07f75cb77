#pragma once

// The objects the ribbon framework calls back: the application object (the default
// command handler), the combo-box and gallery handlers and their item property sets.

#include <UI/Window.h>

#include <UI/Bitmap.h>

#include <Outside/Com/ComCounted.h>
#include <Outside/Ribbon/UIRibbon.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace UI {

struct SpinnerInitValues {
    double minValue = 0;
    double maxValue = 0;
    double increment = 0;
    std::int32_t decimalPlaces = 0;
    std::u16string formatString;
    std::u16string representativeString;
};

struct RibbonItem {
    std::u16string label;
    std::u16string value;
    std::int32_t categoryId = 0;
    Bitmap image;
};

struct RibbonCategory {
    std::int32_t id = 0;
    std::u16string label;
};

namespace impl {

// The reference count of the ribbon's objects: interlocked, from 0 as the objects are
// made (the first owner takes the first reference), deleted at zero.
template <class... Interfaces>
class RibbonObject : public Outside::Com::Counted<Interfaces...> {
public:
    ULONG References() const { return this->Count(); }

protected:
    RibbonObject() : Outside::Com::Counted<Interfaces...>(0) {}
};

// A DECIMAL as sign × magnitude (low 64 bits) / 10^scale.
double DecimalToDouble(const DECIMAL& value);

class CComboBoxCommandHandler final : public RibbonObject<IUICommandHandler> {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT Execute(UINT commandId, UI_EXECUTIONVERB verb, const PROPERTYKEY* key, const PROPVARIANT* currentValue,
                    IUISimplePropertySet* commandExecutionProperties) override;
    HRESULT UpdateProperty(UINT commandId, REFPROPERTYKEY key, const PROPVARIANT* currentValue,
                           PROPVARIANT* newValue) override;

    bool Knows(int command) const;

    std::unordered_map<int, std::function<void(const std::u16string&)>> m_execute;
    std::unordered_map<int, std::function<void(std::vector<std::u16string>&)>> m_items;
    std::unordered_map<int, std::function<std::u16string()>> m_text;
    std::unordered_map<int, std::function<bool()>> m_enabled;
    IUICommandHandler* m_application = nullptr; // not counted
};

class CGalleryCommandHandler final : public RibbonObject<IUICommandHandler> {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT Execute(UINT commandId, UI_EXECUTIONVERB verb, const PROPERTYKEY* key, const PROPVARIANT* currentValue,
                    IUISimplePropertySet* commandExecutionProperties) override;
    HRESULT UpdateProperty(UINT commandId, REFPROPERTYKEY key, const PROPVARIANT* currentValue,
                           PROPVARIANT* newValue) override;

    bool Knows(int command) const;

    std::unordered_map<int, std::function<void(const std::u16string&)>> m_execute;
    std::unordered_map<int, std::function<void(std::vector<RibbonItem>&)>> m_items;
    std::unordered_map<int, std::function<void(std::vector<RibbonCategory>&)>> m_categories;
    std::unordered_map<int, std::function<std::u16string()>> m_selection;
    std::unordered_map<int, std::function<bool()>> m_enabled;
    std::unordered_map<int, std::vector<RibbonItem>> m_itemCache;
    IUICommandHandler* m_application = nullptr; // not counted
};

class RibbonApplication final : public RibbonObject<IUIApplication, IUICommandHandler> {
public:
    struct Spinner {
        std::optional<SpinnerInitValues> cached;
        std::function<SpinnerInitValues()> provider;
    };

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return RibbonObject::AddRef(); }
    ULONG Release() override { return RibbonObject::Release(); }

    HRESULT OnViewChanged(UINT viewId, UI_VIEWTYPE typeId, IUnknown* view, UI_VIEWVERB verb, INT reasonCode) override;
    HRESULT OnCreateUICommand(UINT commandId, UI_COMMANDTYPE typeId, IUICommandHandler** handler) override;
    HRESULT OnDestroyUICommand(UINT commandId, UI_COMMANDTYPE typeId, IUICommandHandler* handler) override;
    HRESULT Execute(UINT commandId, UI_EXECUTIONVERB verb, const PROPERTYKEY* key, const PROPVARIANT* currentValue,
                    IUISimplePropertySet* commandExecutionProperties) override;
    HRESULT UpdateProperty(UINT commandId, REFPROPERTYKEY key, const PROPVARIANT* currentValue,
                           PROPVARIANT* newValue) override;

    // The spinner values of a command, asked of its provider once; null without a provider.
    const SpinnerInitValues* SpinnerValues(int command);
    // Takes one reference to each handler and gives it the pointer back.
    void SetHandlers(CComboBoxCommandHandler* comboBox, CGalleryCommandHandler* gallery);

    CComboBoxCommandHandler* m_comboBox = nullptr;
    CGalleryCommandHandler* m_gallery = nullptr;
    std::unordered_map<int, std::function<void()>> m_execute;
    std::unordered_map<int, std::function<void(double)>> m_decimalExecute;
    std::unordered_map<int, std::function<void(int)>> m_colorExecute;
    std::unordered_map<int, std::function<bool()>> m_booleanValue;
    std::unordered_map<int, std::function<double()>> m_decimalValue;
    std::unordered_map<int, std::function<std::u16string()>> m_stringValue;
    std::unordered_map<int, std::function<std::u16string()>> m_label;
    std::unordered_map<int, std::function<int()>> m_color;
    std::unordered_map<int, std::function<bool()>> m_enabled;
    std::unordered_map<int, std::function<unsigned char()>> m_contextAvailable;
    std::unordered_map<int, Spinner> m_spinners;
    std::function<void()> m_resized;
    std::function<void(int)> m_commandCreated;
    Control m_host;

private:
    ~RibbonApplication() override;
};

// The label of one combo-box item.
class CItemProperties final : public RibbonObject<IUISimplePropertySet> {
public:
    explicit CItemProperties(std::u16string label) : m_label(std::move(label)) {}
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override;

private:
    std::u16string m_label;
};

// One gallery item or category.
class CPropertySet final : public Outside::Com::Counted<IUISimplePropertySet> {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override;
    HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override;

    void Initialize(const std::u16string& label, const std::u16string& value, std::int32_t categoryId, IUIImage* image);

private:
    ~CPropertySet();
    std::u16string m_label;
    std::u16string m_value;
    std::int32_t m_categoryId = -1;
    IUIImage* m_image = nullptr;
    std::int32_t m_commandId = -1;
    std::int32_t m_commandType = 0;
};

} // namespace impl
} // namespace UI
