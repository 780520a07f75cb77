/*
 * Gives the program one object through which it drives the Windows Ribbon. Initialize creates the
 * COM framework and the RibbonApplication that answers its callbacks; the setters then store
 * handlers and providers in that object's tables, and LoadMarkup loads the ribbon resource and
 * applies the theme. When the data behind a provider changes, the invalidating methods mark
 * property keys as stale and the ribbon fetches them again through the stored providers. Context
 * menus are collected separately and built on request.
 */
#include <UI/RibbonFramework.h>

#include <UI/Theme.h>

#include <Outside/Gdi/Utf16.h>
#include <Outside/Resources/Resources.h>
#include <Platform/AppResult.h>
#include <Platform/Logger.h>
#include <Platform/RichError.h>

#include <cmath>
#include <new>
#include <stdexcept>

namespace UI {

bool CreateRibbonFramework(IRibbonFramework** out) {
    if (out == nullptr)
        return false;
    *out = new impl::RibbonFrameworkImpl();
    return true;
}

RibbonFramework::RibbonFramework(const Control& host) {
    IRibbonFramework* created = nullptr;
    CreateRibbonFramework(&created);
    static_cast<Core::Ptr<IRibbonFramework>&>(*this) = Core::Ptr<IRibbonFramework>::Adopt(created);
    (*this)->Initialize(host);
}

namespace impl {
namespace {

constexpr std::int32_t LevelFatal = 7;
constexpr const char* SourceFile = "FrameworkGui/Source/RibbonFramework";

PROPVARIANT Boolean(bool value) {
    PROPVARIANT v;
    InitPropVariantFromBoolean(value ? TRUE : FALSE, &v);
    return v;
}

PROPVARIANT Unsigned(std::uint32_t value) {
    PROPVARIANT v;
    InitPropVariantFromUInt32(value, &v);
    return v;
}

} // namespace

// Packs a color with hue in the low byte, saturation in the next and brightness in the third. Pure
// red (255, 0, 0) has l = 127, a saturation of 257 capped at 255, hue 0 and brightness 152, which
// gives 0x98FF00. The grey 180 used by ApplyDarkTheme has no saturation and a brightness of 204,
// which gives 0xCC0000.
std::uint32_t ToRibbonHsb(const Geometry::Color4<float>& color) {
    const int r = static_cast<int>(color.r * 255.0);
    const int g = static_cast<int>(color.g * 255.0);
    const int b = static_cast<int>(color.b * 255.0);
    const int max = std::max({r, g, b}), min = std::min({r, g, b});
    const int l = (max + min) / 2;
    int h = 0, s = 0, brightness = 0;
    if (max != 0) {
        // A smallest component of exactly 1 counts as grey, as the ribbon's own conversion does.
        if (min != 1) {
            // d is 0 at both ends of the range, for instance for max 1 with min 0, so it is tested
            // before the division. Because l is rounded down, the quotient can pass 255, hence the
            // cap.
            const int d = l <= 127 ? l : 255 - l;
            s = d == 0 ? 0 : std::min(((max - l) * 255) / d, 255);
        }
        // A non-zero saturation means that max is above l and so above min, which rules out a
        // division by zero in the hue.
        if (s != 0) {
            const int delta = max - min;
            int hue;
            if (max == r)
                hue = (g - b) * 43 / delta;
            else if (max == g)
                hue = (b - r) * 43 / delta + 85;
            else
                hue = (r - g) * 43 / delta - 85;
            // Hues can come out negative: pure blue gives -85, which wraps to 171.
            h = ((hue % 256) + 256) % 256;
        }
        // The curve is logarithmic, and the two limits keep it within a byte: at l = 45 it would
        // fall below 0, and at 254 it would give 256 and spill into the bits above.
        if (l < 46)
            brightness = 0;
        else if (l > 249)
            brightness = 255;
        else
            brightness = static_cast<int>(149.9 * std::log(l / 255.0) + 257.0);
    }
    return static_cast<std::uint32_t>(h) + static_cast<std::uint32_t>(s) * 256 +
           static_cast<std::uint32_t>(brightness) * 65536;
}

RibbonFrameworkImpl::~RibbonFrameworkImpl() {
    m_host = Control();
    if (m_framework != nullptr)
        m_framework->Release();
}

// Guards the setters: the tables they fill exist only after Initialize has succeeded, so an early
// call throws instead of using a null pointer.
RibbonApplication& RibbonFrameworkImpl::Application() {
    if (m_application == nullptr)
        throw std::runtime_error("The ribbon framework is not initialized");
    return *m_application;
}

IUIFramework& RibbonFrameworkImpl::Framework() {
    if (m_framework == nullptr || m_application == nullptr)
        throw std::runtime_error("The ribbon framework is not initialized");
    return *m_framework;
}

bool RibbonFrameworkImpl::Initialize(const Control& host) {
    IUIFramework* framework = nullptr;
    if (FAILED(CoCreateInstance(CLSID_UIRibbonFramework, nullptr, CLSCTX_INPROC_SERVER, IID_IUIFramework,
                                reinterpret_cast<void**>(&framework))))
        return false;
    if (m_framework != nullptr)
        m_framework->Release();
    m_framework = framework;
    auto* application = new (std::nothrow) RibbonApplication();
    if (application == nullptr)
        return false;
    application->SetHandlers(new (std::nothrow) CComboBoxCommandHandler(), new (std::nothrow) CGalleryCommandHandler());
    // The framework keeps the application object; it goes with the framework's reference.
    application->AddRef();
    const HRESULT hr = m_framework->Initialize(host.GetHandle(), application);
    // The Release gives back the reference taken above. m_application is assigned only on success,
    // which is what Application() tests.
    if (FAILED(hr)) {
        application->Release();
        return false;
    }
    // A borrowed pointer, valid for as long as the framework holds its reference. The host is
    // stored only after the framework has started, so OnViewChanged ignores size notices that
    // arrive earlier.
    m_application = application;
    m_application->m_host = host;
    m_host = host;
    application->Release();
    return true;
}

// LoadMarkup makes the ribbon create its commands, so the callback has to be set before that to
// hear of them.
void RibbonFrameworkImpl::SetOnCommandCreated(std::function<void(int)> callback) {
    Application().m_commandCreated = std::move(callback);
}

// A second call for the same command replaces the first handler, as in the other setters.
void RibbonFrameworkImpl::SetOnCommandExecute(int command, std::function<void()> handler) {
    Application().m_execute[command] = std::move(handler);
}

// Stores an entry under its menu and submenu names, which BuildContextMenu later turns into a real
// menu. The entry takes the command's Execute handler from the table at this moment, so
// SetOnCommandExecute must have been called for the command before.
void RibbonFrameworkImpl::AddContextMenuItem(int command, const std::string& menu, const std::string& subMenu,
                                             const std::string& text) {
    auto& handlers = Application().m_execute;
    auto found = handlers.find(command);
    if (found == handlers.end()) {
        const Platform::Logger::AppResult result(
            LevelFatal, "UI::impl::RibbonFrameworkImpl::AddContextMenuItem", SourceFile, __LINE__,
            "Command %d does not have Execute handler set. Make sure to call SetOnCommandExecute before adding it to "
            "context menu",
            command);
        // The stack trace is logged before the throw, while the caller's frames are still there.
        Platform::Logger::LogStackTrace();
        throw std::runtime_error(result.Message);
    }
    m_contextMenus[menu][subMenu].push_back({found->second, text});
}

// Runs only for a command without a plain Execute handler, which takes precedence in
// RibbonApplication::Execute.
void RibbonFrameworkImpl::SetOnDecimalExecute(int command, std::function<void(double)> handler) {
    Application().m_decimalExecute[command] = std::move(handler);
}

void RibbonFrameworkImpl::SetOnColorExecute(int command, std::function<void(int)> handler) {
    Application().m_colorExecute[command] = std::move(handler);
}

// An entry in the combo-box handler's tables also makes that handler claim the command, so its
// calls go there first. The gallery setters work in the same way.
void RibbonFrameworkImpl::SetOnComboBoxExecute(int command, std::function<void(const std::u16string&)> handler) {
    Application().m_comboBox->m_execute[command] = std::move(handler);
}

void RibbonFrameworkImpl::SetOnComboBoxItems(int command, std::function<void(std::vector<std::u16string>&)> provider) {
    Application().m_comboBox->m_items[command] = std::move(provider);
}

void RibbonFrameworkImpl::SetOnComboBoxText(int command, std::function<std::u16string()> provider) {
    Application().m_comboBox->m_text[command] = std::move(provider);
}

void RibbonFrameworkImpl::SetOnSpinnerValues(int command, std::function<SpinnerInitValues()> provider) {
    auto& spinner = Application().m_spinners[command];
    spinner.provider = std::move(provider);
    // Without the reset, SpinnerValues would go on answering with the values of the old provider.
    spinner.cached.reset();
}

void RibbonFrameworkImpl::SetOnBooleanValue(int command, std::function<bool()> provider) {
    Application().m_booleanValue[command] = std::move(provider);
}

void RibbonFrameworkImpl::SetOnDecimalValue(int command, std::function<double()> provider) {
    Application().m_decimalValue[command] = std::move(provider);
}

void RibbonFrameworkImpl::SetOnStringValue(int command, std::function<std::u16string()> provider) {
    Application().m_stringValue[command] = std::move(provider);
}

void RibbonFrameworkImpl::SetOnEnabled(int command, std::function<bool()> provider) {
    Application().m_enabled[command] = std::move(provider);
}

// SetOnEnabled does not reach a combo box, because its handler answers UI_PKEY_Enabled from this
// table alone. Galleries have SetOnGalleryEnabled for the same reason.
void RibbonFrameworkImpl::SetOnComboBoxEnabled(int command, std::function<bool()> provider) {
    Application().m_comboBox->m_enabled[command] = std::move(provider);
}

void RibbonFrameworkImpl::SetOnLabel(int command, std::function<std::u16string()> provider) {
    Application().m_label[command] = std::move(provider);
}

void RibbonFrameworkImpl::SetOnColor(int command, std::function<int()> provider) {
    Application().m_color[command] = std::move(provider);
}

void RibbonFrameworkImpl::SetOnContextAvailable(int command, std::function<unsigned char()> provider) {
    Application().m_contextAvailable[command] = std::move(provider);
}

void RibbonFrameworkImpl::SetOnRibbonResized(std::function<void()> callback) {
    Application().m_resized = std::move(callback);
}

void RibbonFrameworkImpl::SetOnGalleryItems(int command, std::function<void(std::vector<RibbonItem>&)> provider) {
    Application().m_gallery->m_items[command] = std::move(provider);
}

void RibbonFrameworkImpl::SetOnGalleryCategories(int command,
                                                 std::function<void(std::vector<RibbonCategory>&)> provider) {
    Application().m_gallery->m_categories[command] = std::move(provider);
}

void RibbonFrameworkImpl::SetOnGalleryExecute(int command, std::function<void(const std::u16string&)> handler) {
    Application().m_gallery->m_execute[command] = std::move(handler);
}

// The provider returns the value of a RibbonItem, not its label or index; the gallery handler
// finds the index among the items it last supplied.
void RibbonFrameworkImpl::SetOnGallerySelection(int command, std::function<std::u16string()> provider) {
    Application().m_gallery->m_selection[command] = std::move(provider);
}

void RibbonFrameworkImpl::SetOnGalleryEnabled(int command, std::function<bool()> provider) {
    Application().m_gallery->m_enabled[command] = std::move(provider);
}

// Writes the state into the framework directly and leaves the stored providers as they are.
HRESULT RibbonFrameworkImpl::SetCommandEnabled(int command, bool enabled) {
    const PROPVARIANT value = Boolean(enabled);
    return Framework().SetUICommandProperty(static_cast<UINT>(command), UI_PKEY_Enabled, value);
}

// False also stands for a property that cannot be read or is not a boolean.
bool RibbonFrameworkImpl::IsCommandEnabled(int command) {
    PROPVARIANT value;
    PropVariantInit(&value);
    if (FAILED(Framework().GetUICommandProperty(static_cast<UINT>(command), UI_PKEY_Enabled, &value)))
        return false;
    const bool enabled = value.vt == VT_BOOL && value.boolVal != VARIANT_FALSE;
    PropVariantClear(&value);
    return enabled;
}

bool RibbonFrameworkImpl::GetBooleanValue(int command) {
    PROPVARIANT value;
    PropVariantInit(&value);
    if (FAILED(Framework().GetUICommandProperty(static_cast<UINT>(command), UI_PKEY_BooleanValue, &value)))
        return false;
    const bool checked = value.vt == VT_BOOL && value.boolVal != VARIANT_FALSE;
    PropVariantClear(&value);
    return checked;
}

// Marks the values that the command has providers for; the ribbon then asks UpdateProperty for
// them later, or at once when FlushPendingInvalidations is called. For a combo box this covers the
// text, while its list needs InvalidateItemsSource or InvalidateProperties.
void RibbonFrameworkImpl::InvalidateValue(int command) {
    const UINT id = static_cast<UINT>(command);
    const auto invalidate = [&](const PROPERTYKEY& key) {
        Framework().InvalidateUICommand(id, UI_INVALIDATIONS_VALUE, &key);
    };
    if (Application().m_booleanValue.count(command) != 0)
        invalidate(UI_PKEY_BooleanValue);
    if (Application().m_decimalValue.count(command) != 0)
        invalidate(UI_PKEY_DecimalValue);
    if (Application().m_stringValue.count(command) != 0)
        invalidate(UI_PKEY_StringValue);
    if (Application().m_color.count(command) != 0)
        invalidate(UI_PKEY_Color);
    if (Application().m_comboBox->Knows(command))
        invalidate(UI_PKEY_StringValue);
}

void RibbonFrameworkImpl::InvalidateProperties(int command) {
    const UINT id = static_cast<UINT>(command);
    const auto invalidate = [&](const PROPERTYKEY& key) {
        Framework().InvalidateUICommand(id, UI_INVALIDATIONS_PROPERTY, &key);
    };
    if (Application().m_enabled.count(command) != 0)
        invalidate(UI_PKEY_Enabled);
    if (Application().m_booleanValue.count(command) != 0)
        invalidate(UI_PKEY_BooleanValue);
    if (Application().m_label.count(command) != 0)
        invalidate(UI_PKEY_Label);
    if (Application().m_contextAvailable.count(command) != 0)
        invalidate(UI_PKEY_ContextAvailable);
    // The ribbon asks for these again, but SpinnerValues answers from its cache, so new limits
    // need a SetOnSpinnerValues call first.
    if (Application().m_spinners.count(command) != 0)
        for (const PROPERTYKEY& key : {UI_PKEY_MinValue, UI_PKEY_MaxValue, UI_PKEY_Increment, UI_PKEY_DecimalPlaces,
                                       UI_PKEY_FormatString, UI_PKEY_RepresentativeString})
            invalidate(key);
    if (Application().m_comboBox->Knows(command))
        for (const PROPERTYKEY& key : {UI_PKEY_SelectedItem, UI_PKEY_Enabled, UI_PKEY_ItemsSource})
            invalidate(key);
    if (Application().m_gallery->Knows(command))
        for (const PROPERTYKEY& key : {UI_PKEY_Enabled, UI_PKEY_SelectedItem, UI_PKEY_ItemsSource, UI_PKEY_Categories})
            invalidate(key);
}

// Enabled providers live in separate tables for plain commands, combo boxes and galleries, so all
// three are checked.
void RibbonFrameworkImpl::InvalidateState(int command) {
    const UINT id = static_cast<UINT>(command);
    const auto invalidate = [&] { Framework().InvalidateUICommand(id, UI_INVALIDATIONS_STATE, &UI_PKEY_Enabled); };
    if (Application().m_enabled.count(command) != 0)
        invalidate();
    if (Application().m_comboBox->Knows(command))
        invalidate();
    if (Application().m_gallery->Knows(command))
        invalidate();
}

// Makes the ribbon ask for the index again. A gallery looks it up in its cached items, so a
// changed list needs InvalidateItemsSource as well.
HRESULT RibbonFrameworkImpl::InvalidateSelectedItem(int command) {
    return Framework().InvalidateUICommand(static_cast<UINT>(command), UI_INVALIDATIONS_PROPERTY,
                                           &UI_PKEY_SelectedItem);
}

HRESULT RibbonFrameworkImpl::InvalidateItemsSource(int command) {
    return Framework().InvalidateUICommand(static_cast<UINT>(command), UI_INVALIDATIONS_PROPERTY, &UI_PKEY_ItemsSource);
}

HRESULT RibbonFrameworkImpl::InvalidateCategories(int command) {
    return Framework().InvalidateUICommand(static_cast<UINT>(command), UI_INVALIDATIONS_PROPERTY, &UI_PKEY_Categories);
}

// The view exists only after the markup has been loaded; before that the call does nothing. Both
// interfaces are released before a failed SetValue is turned into an exception, because the throw
// leaves the function.
void RibbonFrameworkImpl::SetRibbonFlag(const PROPERTYKEY& key, bool value) {
    IUIRibbon* ribbon = nullptr;
    if (FAILED(Framework().GetView(0, IID_IUIRibbon, reinterpret_cast<void**>(&ribbon))))
        return;
    IPropertyStore* store = nullptr;
    if (FAILED(ribbon->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store)))) {
        ribbon->Release();
        return;
    }
    const HRESULT hr = store->SetValue(key, Boolean(value));
    if (FAILED(hr)) {
        store->Release();
        ribbon->Release();
        Platform::Windows::RichError::ThrowHResult(hr, std::string());
    }
    store->Commit();
    store->Release();
    ribbon->Release();
}

void RibbonFrameworkImpl::MinimizeRibbon() { SetRibbonFlag(UI_PKEY_Minimized, true); }
void RibbonFrameworkImpl::RestoreRibbon() { SetRibbonFlag(UI_PKEY_Minimized, false); }
void RibbonFrameworkImpl::ShowRibbon() { SetRibbonFlag(UI_PKEY_Viewable, true); }
void RibbonFrameworkImpl::HideRibbon() { SetRibbonFlag(UI_PKEY_Viewable, false); }

// Tests m_framework itself instead of calling Framework(), so layout code may call this before
// Initialize and gets 0 instead of an exception.
std::uint32_t RibbonFrameworkImpl::GetRibbonHeight() {
    if (m_framework == nullptr)
        return 0;
    IUIRibbon* ribbon = nullptr;
    if (FAILED(m_framework->GetView(0, IID_IUIRibbon, reinterpret_cast<void**>(&ribbon))))
        return 0;
    UINT height = 0;
    ribbon->GetHeight(&height);
    ribbon->Release();
    return height;
}

// 0.0 is also the answer when the property cannot be read.
double RibbonFrameworkImpl::GetDecimalValue(int command) {
    PROPVARIANT value;
    PropVariantInit(&value);
    if (FAILED(Framework().GetUICommandProperty(static_cast<UINT>(command), UI_PKEY_DecimalValue, &value)))
        return 0.0;
    const double result = DecimalToDouble(value.decVal);
    PropVariantClear(&value);
    return result;
}

std::u16string RibbonFrameworkImpl::GetStringValue(int command) {
    PROPVARIANT value;
    PropVariantInit(&value);
    if (FAILED(Framework().GetUICommandProperty(static_cast<UINT>(command), UI_PKEY_StringValue, &value)))
        return {};
    std::u16string text;
    if (value.vt == VT_LPWSTR && value.pwszVal != nullptr)
        text = value.pwszVal;
    PropVariantClear(&value);
    return text;
}

HRESULT RibbonFrameworkImpl::SetDecimalValue(int command, double value) {
    PROPVARIANT v;
    InitPropVariantFromDouble(value, &v);
    return Framework().SetUICommandProperty(static_cast<UINT>(command), UI_PKEY_DecimalValue, v);
}

HRESULT RibbonFrameworkImpl::SetStringValue(int command, const std::u16string& value) {
    PROPVARIANT v;
    // If the copy cannot be made, an empty value is sent instead. On success v owns the copied
    // string, which is why it is cleared after the call.
    if (FAILED(InitPropVariantFromString(value.c_str(), &v)))
        PropVariantInit(&v);
    const HRESULT hr = Framework().SetUICommandProperty(static_cast<UINT>(command), UI_PKEY_StringValue, v);
    PropVariantClear(&v);
    return hr;
}

void RibbonFrameworkImpl::ApplyLightTheme() { ApplyTheme(false, {}, {}, {}, {}); }

void RibbonFrameworkImpl::ApplyDarkTheme() {
    // Text and application button share this light grey; background and highlight are passed
    // empty, so ApplyTheme does not set them.
    const Geometry::Color4<float> grey{180.0f / 255.0f, 180.0f / 255.0f, 180.0f / 255.0f, 1.0f};
    ApplyTheme(true, {}, {}, grey, grey);
}

void RibbonFrameworkImpl::ApplyTheme(bool dark, const RibbonColor& background, const RibbonColor& highlight,
                                     const RibbonColor& text, const RibbonColor& applicationButton) {
    IPropertyStore* store = nullptr;
    if (FAILED(Framework().QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store))))
        return;
    const HWND window = m_host.GetHandle();
    const Internal::DarkModeFunctions& functions = Internal::GetDarkModeFunctions();
    bool immersive = false;
    // The function pointers can be null, so they are tested before use. The window property below
    // becomes 1 only if dark mode is allowed for the window, apps use dark mode and high contrast
    // is off.
    if (functions.AllowDarkModeForWindow != nullptr) {
        functions.AllowDarkModeForWindow(window, dark);
        immersive = functions.IsDarkModeAllowedForWindow != nullptr && functions.ShouldAppsUseDarkMode != nullptr &&
                    functions.IsDarkModeAllowedForWindow(window) && functions.ShouldAppsUseDarkMode() &&
                    !IsHighContrast();
    }
    SetPropW(window, u"UseImmersiveDarkModeColors",
             reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(immersive ? 1 : 0)));
    if (IsWindows10OrGreater()) {
        // The mode is committed on its own before the colors are set and committed.
        store->SetValue(UI_PKEY_DarkModeRibbon, Boolean(dark));
        store->Commit();
        const std::pair<const RibbonColor*, const PROPERTYKEY*> colours[] = {
            {&background, &UI_PKEY_GlobalBackgroundColor},
            {&highlight, &UI_PKEY_GlobalHighlightColor},
            {&text, &UI_PKEY_GlobalTextColor},
            {&applicationButton, &UI_PKEY_ApplicationButtonColor},
        };
        for (const auto& [colour, key] : colours)
            if (*colour)
                store->SetValue(*key, Unsigned(ToRibbonHsb(**colour)));
        store->Commit();
    } else {
        // Before Windows 10 the colors passed in are not used, and the ribbon gets these fixed
        // values in both modes.
        store->SetValue(UI_PKEY_GlobalBackgroundColor, Unsigned(0x7F));
        store->SetValue(UI_PKEY_GlobalHighlightColor, Unsigned(0xA00000));
        store->SetValue(UI_PKEY_GlobalTextColor, Unsigned(0xFF007F));
    }
    store->Release();
}

// Invalidated properties are normally fetched later; this makes the ribbon process them now.
HRESULT RibbonFrameworkImpl::FlushPendingInvalidations() { return Framework().FlushPendingInvalidations(); }

// The markup comes from the resources of the running executable, which is what a null module name
// stands for. The theme is applied after the load and is left alone if the load fails.
bool RibbonFrameworkImpl::LoadMarkup(const std::string& resourceName) {
    const std::u16string name = Outside::ToUtf16(resourceName);
    if (FAILED(Framework().LoadUI(GetModuleHandleW(nullptr), name.c_str())))
        return false;
    if (IsDarkMode())
        ApplyDarkTheme();
    else
        ApplyLightTheme();
    return true;
}

bool RibbonFrameworkImpl::LoadApplicationRibbon() { return LoadMarkup("APPLICATION_RIBBON"); }

// Builds two levels below target: one submenu per menu name, and inside it one per submenu name
// that holds the items. The stored entries are not consumed, so another target can be filled
// later.
void RibbonFrameworkImpl::BuildContextMenu(ContextMenu& target) {
    for (const auto& [menuName, subMenus] : m_contextMenus) {
        ContextMenu menu;
        for (const auto& [subMenuName, items] : subMenus) {
            ContextMenu subMenu;
            for (const ContextMenuItem& item : items)
                subMenu->AddItem(item.text, item.handler);
            menu->AddSubMenu(subMenuName, subMenu.GetPtr());
        }
        target->AddSubMenu(menuName, menu.GetPtr());
    }
}

} // namespace impl
} // namespace UI
