#include "Markup.h"
#include "Objects.h"

#include <Outside/Com/OleAuto.h>
#include <Outside/Gdi/Images.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/Resources/Resources.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace Outside::Ribbon {
namespace {

// Sizes in pixels.
constexpr int TabRowHeight = 24;
constexpr int BodyHeight = 94;
constexpr int GroupLabelHeight = 18;
constexpr int SmallRowHeight = 22;
constexpr int PopupRowHeight = 22;
constexpr UINT FlushMessage = WM_APP + 0x3A1;
constexpr const char* FontName = "DejaVu Sans 8";

struct Rgb {
    double R, G, B;
};

// The inverse of the ribbon's colour packing (hue, saturation, brightness bytes).
Rgb FromHsb(UINT value) {
    const double h = (value & 0xFF) / 255.0 * 360.0;
    const double s = ((value >> 8) & 0xFF) / 255.0;
    const int b = (value >> 16) & 0xFF;
    const double l = std::clamp(std::exp((b - 257.0) / 149.9), 0.0, 1.0);
    const double c = (1 - std::fabs(2 * l - 1)) * s;
    const double x = c * (1 - std::fabs(std::fmod(h / 60.0, 2) - 1));
    const double m = l - c / 2;
    double r = 0, g = 0, bl = 0;
    if (h < 60)
        r = c, g = x;
    else if (h < 120)
        r = x, g = c;
    else if (h < 180)
        g = c, bl = x;
    else if (h < 240)
        g = x, bl = c;
    else if (h < 300)
        r = x, bl = c;
    else
        r = c, bl = x;
    return {r + m, g + m, bl + m};
}

void SetColor(cairo_t* cr, const Rgb& c) { cairo_set_source_rgb(cr, c.R, c.G, c.B); }

bool IsControl(NodeKind kind) { return kind >= NodeKind::Button && kind <= NodeKind::DropDownColorPicker; }

UI_COMMANDTYPE TypeOf(NodeKind kind) {
    switch (kind) {
    case NodeKind::Button: return UI_COMMANDTYPE_ACTION;
    case NodeKind::ToggleButton:
    case NodeKind::CheckBox: return UI_COMMANDTYPE_BOOLEAN;
    case NodeKind::Spinner: return UI_COMMANDTYPE_DECIMAL;
    case NodeKind::ComboBox:
    case NodeKind::DropDownGallery: return UI_COMMANDTYPE_COLLECTION;
    case NodeKind::DropDownColorPicker: return UI_COMMANDTYPE_COLORANCHOR;
    case NodeKind::ApplicationMenu: return UI_COMMANDTYPE_ANCHOR;
    case NodeKind::TabGroup: return UI_COMMANDTYPE_CONTEXT;
    default: return UI_COMMANDTYPE_GROUP;
    }
}

double ToDouble(const DECIMAL& d) {
    const double magnitude = static_cast<double>(d.Lo64) + static_cast<double>(d.Hi32) * 18446744073709551616.0;
    return (d.sign & DECIMAL_NEG ? -magnitude : magnitude) / std::pow(10.0, d.scale);
}

struct Item {
    std::u16string Label;
    std::u16string Value;
    cairo_surface_t* Picture = nullptr;
    IUnknown* Set = nullptr; // the handler's property set, handed back on execution
    UINT Category = UI_COLLECTION_INVALIDINDEX;
};

struct Command {
    UINT Id = 0;
    NodeKind Kind = NodeKind::Group;
    IUICommandHandler* Handler = nullptr;
    std::u16string MarkupLabel;
    cairo_surface_t* Large = nullptr;
    cairo_surface_t* Small = nullptr;
    std::vector<std::pair<PROPERTYKEY, PROPVARIANT>> Values;
    std::vector<Item> Items;
    std::vector<std::pair<UINT, std::u16string>> Categories; // id, label

    const PROPVARIANT* Find(const PROPERTYKEY& key) const {
        for (const auto& [k, v] : Values)
            if (IsEqualPropertyKey(k, key))
                return &v;
        return nullptr;
    }
    void Store(const PROPERTYKEY& key, PROPVARIANT& value) {
        for (auto& [k, v] : Values)
            if (IsEqualPropertyKey(k, key)) {
                PropVariantClear(&v);
                v = value;
                PropVariantInit(&value);
                return;
            }
        Values.emplace_back(key, value);
        PropVariantInit(&value);
    }
    bool Bool(const PROPERTYKEY& key, bool otherwise) const {
        const PROPVARIANT* v = Find(key);
        return v != nullptr && v->vt == VT_BOOL ? v->boolVal != VARIANT_FALSE : otherwise;
    }
    UINT Uint(const PROPERTYKEY& key, UINT otherwise) const {
        const PROPVARIANT* v = Find(key);
        return v != nullptr && v->vt == VT_UI4 ? v->ulVal : otherwise;
    }
    double Number(const PROPERTYKEY& key, double otherwise) const {
        const PROPVARIANT* v = Find(key);
        return v != nullptr && v->vt == VT_DECIMAL ? ToDouble(v->decVal) : otherwise;
    }
    std::u16string Text(const PROPERTYKEY& key, const std::u16string& otherwise) const {
        const PROPVARIANT* v = Find(key);
        return v != nullptr && v->vt == VT_LPWSTR && v->pwszVal != nullptr ? std::u16string(v->pwszVal) : otherwise;
    }
    std::u16string Label() const { return Text(UI_PKEY_Label, MarkupLabel); }
    bool Enabled() const { return Bool(UI_PKEY_Enabled, true); }

    void ClearItems() {
        for (Item& item : Items) {
            if (item.Picture != nullptr)
                cairo_surface_destroy(item.Picture);
            if (item.Set != nullptr)
                item.Set->Release();
        }
        Items.clear();
    }
    ~Command() {
        ClearItems();
        for (auto& [k, v] : Values)
            PropVariantClear(&v);
        if (Large != nullptr)
            cairo_surface_destroy(Large);
        if (Small != nullptr)
            cairo_surface_destroy(Small);
        if (Handler != nullptr)
            Handler->Release();
    }
};

enum class Part { Main, Up, Down, Drop, Tab, ApplicationMenu };

struct Hit {
    RECT Rect;
    int Node;
    Part Kind;
};

struct PopupEntry {
    std::u16string Label;
    std::optional<Rgb> Swatch;
    cairo_surface_t* Picture = nullptr; // not owned
    std::function<void()> Action;
    bool Heading = false;
};

struct Pending {
    UINT Command;
    UI_INVALIDATIONS Flags;
    std::optional<PROPERTYKEY> Key;
};

class FrameworkImpl;

// The ribbon view (view 0): its height and its two flags.
class RibbonView final : public IUIRibbon, public IPropertyStore {
public:
    explicit RibbonView(FrameworkImpl& owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetHeight(UINT* height) override;
    HRESULT LoadSettingsFromStream(IStream*) override { return E_NOTIMPL; }
    HRESULT SaveSettingsToStream(IStream*) override { return E_NOTIMPL; }
    HRESULT GetCount(DWORD* count) override;
    HRESULT GetAt(DWORD index, PROPERTYKEY* key) override;
    HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override;
    HRESULT SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override;
    HRESULT Commit() override;

private:
    FrameworkImpl& m_owner;
};

const char16_t* const RibbonClass = u"ZRRibbon";
const char16_t* const PopupClass = u"ZRRibbonPopup";

class FrameworkImpl final : public ComObject<IUIFramework, IPropertyStore> {
public:
    FrameworkImpl() : m_view(*this) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        void* pointer = nullptr;
        if (riid == IID_IUnknown || riid == IID_IUIFramework)
            pointer = static_cast<IUIFramework*>(this);
        else if (riid == IID_IPropertyStore)
            pointer = static_cast<IPropertyStore*>(this);
        return Give(pointer, object);
    }
    ULONG AddRef() override { return ComObject::AddRef(); }
    ULONG Release() override { return ComObject::Release(); }

    HRESULT Initialize(HWND frame, IUIApplication* application) override {
        if (frame == nullptr || application == nullptr || !IsWindow(frame))
            return E_INVALIDARG;
        if (m_application != nullptr)
            return E_FAIL;
        m_host = frame;
        m_application = application;
        m_application->AddRef();
        return S_OK;
    }

    HRESULT Destroy() override {
        if (m_application == nullptr)
            return S_OK;
        if (m_popup != nullptr)
            DestroyWindow(m_popup);
        if (m_window != nullptr) {
            m_application->OnViewChanged(0, UI_VIEWTYPE_RIBBON, static_cast<IUIRibbon*>(&m_view), UI_VIEWVERB_DESTROY,
                                         0);
            Unhook();
            HWND window = m_window;
            m_window = nullptr;
            DestroyWindow(window);
        }
        for (auto& command : m_commands)
            if (command->Handler != nullptr)
                m_application->OnDestroyUICommand(command->Id, TypeOf(command->Kind), command->Handler);
        m_commands.clear();
        m_byId.clear();
        IUIApplication* application = m_application;
        m_application = nullptr;
        application->Release();
        return S_OK;
    }

    HRESULT LoadUI(HINSTANCE instance, LPCWSTR name) override {
        if (m_application == nullptr || name == nullptr)
            return E_FAIL;
        if (m_window != nullptr)
            return E_FAIL;
        HRSRC resource = FindResourceW(instance, name, u"UIFILE");
        HGLOBAL loaded = resource != nullptr ? LoadResource(instance, resource) : nullptr;
        const auto* bytes = loaded != nullptr ? static_cast<const std::uint8_t*>(LockResource(loaded)) : nullptr;
        if (bytes == nullptr)
            return HRESULT_FROM_WIN32(1814); // ERROR_RESOURCE_NAME_NOT_FOUND
        std::optional<Markup> markup = ReadMarkup(bytes, SizeofResource(instance, resource));
        if (!markup)
            return E_FAIL;
        m_markup = std::move(*markup);
        CreateCommands();
        if (!CreateRibbonWindow())
            return E_FAIL;
        for (std::size_t i = 0; i < m_markup.Nodes.size(); ++i)
            if (m_markup.Nodes[i].Kind == NodeKind::Tab && m_markup.Nodes[i].Parent < 0) {
                m_selectedTab = static_cast<int>(i);
                break;
            }
        m_application->OnViewChanged(0, UI_VIEWTYPE_RIBBON, static_cast<IUIRibbon*>(&m_view), UI_VIEWVERB_CREATE, 0);
        Relayout(true);
        return S_OK;
    }

    HRESULT GetView(UINT viewId, REFIID riid, void** view) override {
        if (view == nullptr)
            return E_POINTER;
        *view = nullptr;
        if (viewId != 0 || m_window == nullptr)
            return E_FAIL;
        return m_view.QueryInterface(riid, view);
    }

    HRESULT GetUICommandProperty(UINT commandId, REFPROPERTYKEY key, PROPVARIANT* value) override {
        if (value == nullptr)
            return E_POINTER;
        PropVariantInit(value);
        Command* command = Find(commandId);
        if (command == nullptr)
            return E_INVALIDARG;
        if (const PROPVARIANT* stored = command->Find(key))
            return PropVariantCopy(value, stored);
        if (IsEqualPropertyKey(key, UI_PKEY_Enabled))
            return InitPropVariantFromBoolean(TRUE, value);
        if (IsEqualPropertyKey(key, UI_PKEY_Label))
            return InitPropVariantFromString(command->MarkupLabel.c_str(), value);
        return E_FAIL;
    }

    HRESULT SetUICommandProperty(UINT commandId, REFPROPERTYKEY key, REFPROPVARIANT value) override {
        Command* command = Find(commandId);
        if (command == nullptr)
            return E_INVALIDARG;
        PROPVARIANT copy;
        if (!Coerce(key, value, copy))
            return E_INVALIDARG;
        command->Store(key, copy);
        Relayout(false);
        return S_OK;
    }

    HRESULT InvalidateUICommand(UINT commandId, UI_INVALIDATIONS flags, const PROPERTYKEY* key) override {
        if ((flags & (UI_INVALIDATIONS_VALUE | UI_INVALIDATIONS_PROPERTY)) != 0 && key == nullptr &&
            (flags & UI_INVALIDATIONS_ALLPROPERTIES) == 0)
            return E_INVALIDARG;
        m_pending.push_back({commandId, flags, key != nullptr ? std::optional<PROPERTYKEY>(*key) : std::nullopt});
        if (m_window != nullptr && !m_flushPosted) {
            m_flushPosted = true;
            PostMessageW(m_window, FlushMessage, 0, 0);
        }
        return S_OK;
    }

    HRESULT FlushPendingInvalidations() override {
        std::vector<Pending> pending;
        pending.swap(m_pending);
        m_flushPosted = false;
        for (const Pending& p : pending)
            for (auto& command : m_commands) {
                if (p.Command != UI_ALL_COMMANDS && p.Command != command->Id)
                    continue;
                if (p.Flags & UI_INVALIDATIONS_STATE)
                    Refresh(*command, UI_PKEY_Enabled);
                if ((p.Flags & UI_INVALIDATIONS_ALLPROPERTIES) != 0)
                    RefreshAll(*command);
                else if ((p.Flags & (UI_INVALIDATIONS_VALUE | UI_INVALIDATIONS_PROPERTY)) != 0 && p.Key)
                    Refresh(*command, *p.Key);
            }
        if (!pending.empty())
            Relayout(false);
        return S_OK;
    }

    HRESULT SetModes(INT) override { return S_OK; }

    // The framework's own store: the theme.
    HRESULT GetCount(DWORD* count) override {
        if (count == nullptr)
            return E_POINTER;
        *count = static_cast<DWORD>(m_theme.size());
        return S_OK;
    }
    HRESULT GetAt(DWORD index, PROPERTYKEY* key) override {
        if (key == nullptr)
            return E_POINTER;
        if (index >= m_theme.size())
            return E_INVALIDARG;
        *key = m_theme[index].first;
        return S_OK;
    }
    HRESULT GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
        if (value == nullptr)
            return E_POINTER;
        PropVariantInit(value);
        for (const auto& [k, v] : m_theme)
            if (IsEqualPropertyKey(k, key))
                return PropVariantCopy(value, &v);
        return S_OK;
    }
    HRESULT SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override {
        const bool known =
            IsEqualPropertyKey(key, UI_PKEY_DarkModeRibbon) || IsEqualPropertyKey(key, UI_PKEY_GlobalBackgroundColor) ||
            IsEqualPropertyKey(key, UI_PKEY_GlobalHighlightColor) || IsEqualPropertyKey(key, UI_PKEY_GlobalTextColor) ||
            IsEqualPropertyKey(key, UI_PKEY_ApplicationButtonColor);
        if (!known || value.vt != key.pid)
            return E_INVALIDARG;
        for (auto& [k, v] : m_theme)
            if (IsEqualPropertyKey(k, key)) {
                v = value;
                return S_OK;
            }
        m_theme.emplace_back(key, value);
        return S_OK;
    }
    HRESULT Commit() override {
        if (m_window != nullptr)
            InvalidateRect(m_window, nullptr, TRUE);
        return S_OK;
    }

    // The view's part.
    UINT Height() const { return m_height; }
    bool Minimized() const { return m_minimized; }
    bool Viewable() const { return m_viewable; }
    HRESULT SetFlag(REFPROPERTYKEY key, REFPROPVARIANT value) {
        if (value.vt != VT_BOOL)
            return E_INVALIDARG;
        if (IsEqualPropertyKey(key, UI_PKEY_Minimized))
            m_minimized = value.boolVal != VARIANT_FALSE;
        else if (IsEqualPropertyKey(key, UI_PKEY_Viewable))
            m_viewable = value.boolVal != VARIANT_FALSE;
        else
            return E_INVALIDARG;
        return S_OK;
    }
    void CommitFlags() { Relayout(false); }

    HWND Window() const { return m_window; }

    // Between the window's pixels and the 96-DPI units the ribbon is laid out in.
    int ToPixels(int value) const { return value * m_dpi / 96; }
    int ToLogical(int value) const { return value * 96 / m_dpi; }

    bool ControlRect(UINT commandId, RECT& rect) const {
        for (const Hit& hit : m_hits)
            if (hit.Node >= 0 && m_markup.Nodes[hit.Node].Command == commandId &&
                (hit.Kind == Part::Main || hit.Kind == Part::Tab || hit.Kind == Part::ApplicationMenu)) {
                rect = {ToPixels(hit.Rect.left), ToPixels(hit.Rect.top), ToPixels(hit.Rect.right),
                        ToPixels(hit.Rect.bottom)};
                return true;
            }
        return false;
    }

    static LRESULT RibbonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT PopupProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT HostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    ~FrameworkImpl() override {
        Destroy();
        for (auto& [k, v] : m_theme)
            PropVariantClear(&v);
    }

    Command* Find(UINT id) {
        auto found = m_byId.find(id);
        return found != m_byId.end() ? m_commands[found->second].get() : nullptr;
    }

    const MarkupCommand* MarkupOf(UINT id) const {
        for (const MarkupCommand& command : m_markup.Commands)
            if (command.Id == id)
                return &command;
        return nullptr;
    }

    static cairo_surface_t* Decode(const std::vector<std::uint8_t>& bytes) {
        if (bytes.empty())
            return nullptr;
        return static_cast<cairo_surface_t*>(
            ZRGdi_DecodeImage(bytes.data(), bytes.size(), ZRGDI_IMAGE_ANY, nullptr, 0));
    }

    // Every command the views name gets its handler, once, in the order of the markup.
    void CreateCommands() {
        for (const MarkupNode& node : m_markup.Nodes) {
            if (node.Command == 0 || m_byId.count(node.Command) != 0)
                continue;
            auto command = std::make_unique<Command>();
            command->Id = node.Command;
            command->Kind = node.Kind;
            if (const MarkupCommand* markup = MarkupOf(node.Command)) {
                command->MarkupLabel = markup->Label;
                command->Large = Decode(markup->LargeImage);
                command->Small = Decode(markup->SmallImage);
            }
            IUICommandHandler* handler = nullptr;
            if (SUCCEEDED(m_application->OnCreateUICommand(node.Command, TypeOf(node.Kind), &handler)))
                command->Handler = handler;
            m_byId[node.Command] = m_commands.size();
            m_commands.push_back(std::move(command));
        }
        for (auto& command : m_commands)
            RefreshAll(*command);
    }

    void RefreshAll(Command& command) {
        Refresh(command, UI_PKEY_Label);
        Refresh(command, UI_PKEY_Enabled);
        switch (command.Kind) {
        case NodeKind::ToggleButton:
        case NodeKind::CheckBox: Refresh(command, UI_PKEY_BooleanValue); break;
        case NodeKind::Spinner:
            for (const PROPERTYKEY& key : {UI_PKEY_MinValue, UI_PKEY_MaxValue, UI_PKEY_Increment, UI_PKEY_DecimalPlaces,
                                           UI_PKEY_FormatString, UI_PKEY_RepresentativeString, UI_PKEY_DecimalValue})
                Refresh(command, key);
            break;
        case NodeKind::ComboBox:
            for (const PROPERTYKEY& key : {UI_PKEY_ItemsSource, UI_PKEY_SelectedItem, UI_PKEY_StringValue})
                Refresh(command, key);
            break;
        case NodeKind::DropDownGallery:
            for (const PROPERTYKEY& key : {UI_PKEY_Categories, UI_PKEY_ItemsSource, UI_PKEY_SelectedItem})
                Refresh(command, key);
            break;
        case NodeKind::DropDownColorPicker:
            Refresh(command, UI_PKEY_ColorType);
            Refresh(command, UI_PKEY_Color);
            break;
        case NodeKind::TabGroup: Refresh(command, UI_PKEY_ContextAvailable); break;
        default: break;
        }
    }

    // Asks the command's handler for one property and keeps the answer.
    void Refresh(Command& command, const PROPERTYKEY& key) {
        if (command.Handler == nullptr)
            return;
        const bool collection =
            IsEqualPropertyKey(key, UI_PKEY_ItemsSource) || IsEqualPropertyKey(key, UI_PKEY_Categories);
        if (collection) {
            auto* items = new (std::nothrow) Collection();
            if (items == nullptr)
                return;
            PROPVARIANT current;
            PropVariantInit(&current);
            current.vt = VT_UNKNOWN;
            current.punkVal = static_cast<IUICollection*>(items);
            PROPVARIANT answer;
            PropVariantInit(&answer);
            const HRESULT hr = command.Handler->UpdateProperty(command.Id, key, &current, &answer);
            PropVariantClear(&answer);
            if (SUCCEEDED(hr) && IsEqualPropertyKey(key, UI_PKEY_ItemsSource))
                ReadItems(command, *items);
            else if (SUCCEEDED(hr))
                ReadCategories(command, *items);
            items->Release();
            return;
        }
        PROPVARIANT answer;
        PropVariantInit(&answer);
        const PROPVARIANT* current = command.Find(key);
        const HRESULT hr = command.Handler->UpdateProperty(command.Id, key, current, &answer);
        PROPVARIANT kept;
        if (SUCCEEDED(hr) && answer.vt != VT_EMPTY && Coerce(key, answer, kept))
            command.Store(key, kept);
        PropVariantClear(&answer);
    }

    static void ReadCategories(Command& command, IUICollection& items) {
        command.Categories.clear();
        UINT count = 0;
        items.GetCount(&count);
        for (UINT i = 0; i < count; ++i) {
            IUnknown* entry = nullptr;
            if (FAILED(items.GetItem(i, &entry)))
                continue;
            IUISimplePropertySet* set = nullptr;
            if (SUCCEEDED(entry->QueryInterface(IID_IUISimplePropertySet, reinterpret_cast<void**>(&set)))) {
                PROPVARIANT label, id;
                PropVariantInit(&label);
                PropVariantInit(&id);
                if (SUCCEEDED(set->GetValue(UI_PKEY_CategoryId, &id)) && id.vt == VT_UI4 &&
                    SUCCEEDED(set->GetValue(UI_PKEY_Label, &label)) && label.vt == VT_LPWSTR &&
                    label.pwszVal != nullptr)
                    command.Categories.emplace_back(id.ulVal, label.pwszVal);
                PropVariantClear(&label);
                PropVariantClear(&id);
                set->Release();
            }
            entry->Release();
        }
    }

    static void ReadItems(Command& command, IUICollection& items) {
        command.ClearItems();
        UINT count = 0;
        items.GetCount(&count);
        for (UINT i = 0; i < count; ++i) {
            IUnknown* entry = nullptr;
            if (FAILED(items.GetItem(i, &entry)))
                continue;
            Item item;
            item.Set = entry;
            IUISimplePropertySet* set = nullptr;
            if (SUCCEEDED(entry->QueryInterface(IID_IUISimplePropertySet, reinterpret_cast<void**>(&set)))) {
                PROPVARIANT v;
                PropVariantInit(&v);
                if (SUCCEEDED(set->GetValue(UI_PKEY_Label, &v)) && v.vt == VT_LPWSTR && v.pwszVal != nullptr)
                    item.Label = v.pwszVal;
                PropVariantClear(&v);
                if (SUCCEEDED(set->GetValue(UI_PKEY_StringValue, &v)) && v.vt == VT_LPWSTR && v.pwszVal != nullptr)
                    item.Value = v.pwszVal;
                PropVariantClear(&v);
                if (SUCCEEDED(set->GetValue(UI_PKEY_CategoryId, &v)) && v.vt == VT_UI4)
                    item.Category = v.ulVal;
                PropVariantClear(&v);
                if (set->GetValue(UI_PKEY_ItemImage, &v) == S_OK && v.vt == VT_UNKNOWN && v.punkVal != nullptr) {
                    IUIImage* image = nullptr;
                    HBITMAP bitmap = nullptr;
                    if (SUCCEEDED(v.punkVal->QueryInterface(IID_IUIImage, reinterpret_cast<void**>(&image)))) {
                        if (SUCCEEDED(image->GetBitmap(&bitmap)))
                            item.Picture = static_cast<cairo_surface_t*>(ZRGdi_GetBitmapSurface(bitmap));
                        image->Release();
                    }
                }
                PropVariantClear(&v);
                set->Release();
            }
            command.Items.push_back(std::move(item));
        }
    }

    // The value as the key's type holds it: numbers of a DECIMAL key may come as doubles.
    static bool Coerce(const PROPERTYKEY& key, const PROPVARIANT& value, PROPVARIANT& out) {
        PropVariantInit(&out);
        if (value.vt == key.pid)
            return SUCCEEDED(PropVariantCopy(&out, &value));
        if (key.pid == VT_DECIMAL && value.vt == VT_R8) {
            DECIMAL d{};
            if (FAILED(VarDecFromR8(value.dblVal, &d)))
                return false;
            out.decVal = d;
            out.vt = VT_DECIMAL;
            return true;
        }
        if (key.pid == VT_UI4 && (value.vt == VT_I4 || value.vt == VT_INT || value.vt == VT_UINT)) {
            out.vt = VT_UI4;
            out.ulVal = value.ulVal;
            return true;
        }
        return false;
    }

    // Window and layout.

    bool CreateRibbonWindow() {
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &RibbonProcedure;
            wc.lpszClassName = RibbonClass;
            wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            const bool ribbon = RegisterClassExW(&wc) != 0;
            wc.lpfnWndProc = &PopupProcedure;
            wc.lpszClassName = PopupClass;
            return ribbon && RegisterClassExW(&wc) != 0;
        }();
        if (!registered)
            return false;
        RECT client{};
        GetClientRect(m_host, &client);
        m_window = CreateWindowExW(0, RibbonClass, u"Ribbon", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                   client.right, TabRowHeight + BodyHeight, m_host, nullptr, nullptr, this);
        if (m_window == nullptr)
            return false;
        Hook();
        return true;
    }

    void Hook() {
        m_hostPrevious = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(m_host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostProcedure)));
        SetPropW(m_host, u"ZRRibbonFramework", static_cast<IUIFramework*>(this));
    }

    void Unhook() {
        if (m_host == nullptr || m_hostPrevious == nullptr || !IsWindow(m_host))
            return;
        if (GetWindowLongPtrW(m_host, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&HostProcedure))
            SetWindowLongPtrW(m_host, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_hostPrevious));
        RemovePropW(m_host, u"ZRRibbonFramework");
        m_hostPrevious = nullptr;
    }

    static int TextWidth(cairo_t* cr, const std::u16string& text) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string(FontName);
        pango_layout_set_font_description(layout, font);
        const std::string utf8 = ToUtf8(text);
        pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        pango_font_description_free(font);
        g_object_unref(layout);
        return width;
    }

    // Text in the rectangle, centred when asked, else from its left edge; vertically centred.
    static void DrawText(cairo_t* cr, const std::u16string& text, const RECT& r, bool centre, const Rgb& colour) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string(FontName);
        pango_layout_set_font_description(layout, font);
        const std::string utf8 = ToUtf8(text);
        pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        const int x = centre ? r.left + (r.right - r.left - width) / 2 : r.left;
        const int y = r.top + (r.bottom - r.top - height) / 2;
        SetColor(cr, colour);
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
        pango_font_description_free(font);
        g_object_unref(layout);
    }

    static void DrawPicture(cairo_t* cr, cairo_surface_t* picture, int x, int y, int size, bool enabled) {
        if (picture == nullptr)
            return;
        const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
        if (w <= 0 || h <= 0)
            return;
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, static_cast<double>(size) / w, static_cast<double>(size) / h);
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_paint_with_alpha(cr, enabled ? 1.0 : 0.4);
        cairo_restore(cr);
    }

    std::vector<int> ChildrenOf(int parent) const {
        std::vector<int> children;
        for (std::size_t i = 0; i < m_markup.Nodes.size(); ++i)
            if (m_markup.Nodes[i].Parent == parent)
                children.push_back(static_cast<int>(i));
        return children;
    }

    bool TabShown(int node) const {
        const int parent = m_markup.Nodes[node].Parent;
        if (parent < 0)
            return true;
        Command* group = const_cast<FrameworkImpl*>(this)->Find(m_markup.Nodes[parent].Command);
        return group != nullptr && group->Uint(UI_PKEY_ContextAvailable, 0) != UI_CONTEXTAVAILABILITY_NOTAVAILABLE;
    }

    // Width of one small control's row.
    int SmallWidth(cairo_t* cr, const MarkupNode& node, const Command& command) const {
        const int label = TextWidth(cr, command.Label());
        switch (node.Kind) {
        case NodeKind::Button:
        case NodeKind::ToggleButton: return 24 + label;
        case NodeKind::CheckBox: return 22 + label;
        case NodeKind::Spinner:
            return label + 8 + std::max(60, TextWidth(cr, command.Text(UI_PKEY_RepresentativeString, u"")) + 8) + 14;
        case NodeKind::ComboBox: return label + 8 + 110;
        case NodeKind::DropDownGallery: return label + 24;
        case NodeKind::DropDownColorPicker: return label + 8 + 30;
        default: return label;
        }
    }

    // Lays the ribbon out in a measuring context; reports a change of height to the application.
    void Relayout(bool announce) {
        if (m_window == nullptr)
            return;
        const UINT dpi = GetDpiForWindow(m_host);
        m_dpi = dpi != 0 ? static_cast<int>(dpi) : 96;
        RECT client{};
        GetClientRect(m_host, &client);
        const int pixelWidth = client.right;
        client.right = ToLogical(client.right);
        cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(scratch);
        m_hits.clear();
        // The tab row: the application button, the tabs, the shown contextual tabs.
        int x = 0;
        for (std::size_t i = 0; i < m_markup.Nodes.size(); ++i)
            if (m_markup.Nodes[i].Kind == NodeKind::ApplicationMenu) {
                m_hits.push_back({{0, 0, 56, TabRowHeight}, static_cast<int>(i), Part::ApplicationMenu});
                x = 56;
                break;
            }
        std::vector<int> tabs;
        for (std::size_t i = 0; i < m_markup.Nodes.size(); ++i)
            if (m_markup.Nodes[i].Kind == NodeKind::Tab && TabShown(static_cast<int>(i)))
                tabs.push_back(static_cast<int>(i));
        if (std::find(tabs.begin(), tabs.end(), m_selectedTab) == tabs.end())
            m_selectedTab = tabs.empty() ? -1 : tabs.front();
        for (int tab : tabs) {
            Command* command = Find(m_markup.Nodes[tab].Command);
            const int width = TextWidth(cr, command != nullptr ? command->Label() : u"") + 20;
            m_hits.push_back({{x, 0, x + width, TabRowHeight}, tab, Part::Tab});
            x += width;
        }
        // The groups of the chosen tab.
        x = 4;
        const int top = TabRowHeight + 4;
        for (int group : m_selectedTab >= 0 ? ChildrenOf(m_selectedTab) : std::vector<int>{}) {
            const int groupLeft = x;
            x += 4;
            int row = 0, columnWidth = 0;
            for (int node : ChildrenOf(group)) {
                const MarkupNode& n = m_markup.Nodes[node];
                Command* command = Find(n.Command);
                if (command == nullptr || !IsControl(n.Kind))
                    continue;
                const bool large = (n.Kind == NodeKind::Button || n.Kind == NodeKind::ToggleButton) && !n.Small;
                if (large) {
                    if (row > 0) {
                        x += columnWidth + 4;
                        row = 0;
                        columnWidth = 0;
                    }
                    const int width = std::max(44, TextWidth(cr, command->Label()) + 10);
                    m_hits.push_back({{x, top, x + width, top + BodyHeight - GroupLabelHeight - 8}, node, Part::Main});
                    x += width + 4;
                    continue;
                }
                const int width = SmallWidth(cr, n, *command);
                const int y = top + row * SmallRowHeight;
                const RECT r{x, y, x + width, y + SmallRowHeight - 2};
                // The parts first: a click takes the first rectangle that holds it.
                if (n.Kind == NodeKind::Spinner) {
                    m_hits.push_back({{r.right - 14, r.top, r.right, (r.top + r.bottom) / 2}, node, Part::Up});
                    m_hits.push_back({{r.right - 14, (r.top + r.bottom) / 2, r.right, r.bottom}, node, Part::Down});
                    m_hits.push_back({r, node, Part::Main});
                } else if (n.Kind == NodeKind::ComboBox || n.Kind == NodeKind::DropDownGallery ||
                           n.Kind == NodeKind::DropDownColorPicker) {
                    m_hits.push_back({r, node, Part::Drop});
                    m_hits.push_back({r, node, Part::Main});
                } else {
                    m_hits.push_back({r, node, Part::Main});
                }
                columnWidth = std::max(columnWidth, width);
                if (++row == 3) {
                    x += columnWidth + 4;
                    row = 0;
                    columnWidth = 0;
                }
            }
            if (row > 0)
                x += columnWidth + 4;
            Command* command = Find(m_markup.Nodes[group].Command);
            x = std::max(x, groupLeft + TextWidth(cr, command != nullptr ? command->Label() : u"") + 12);
            m_hits.push_back({{groupLeft, TabRowHeight, x, TabRowHeight + BodyHeight}, group, Part::Main});
            x += 2;
        }
        cairo_destroy(cr);
        cairo_surface_destroy(scratch);
        m_neededWidth = x;
        // Too narrow for its groups, or minimised: only the tab row stays.
        m_collapsed = client.right < m_neededWidth;
        UINT height = TabRowHeight + BodyHeight;
        if (!m_viewable)
            height = 0;
        else if (m_minimized || m_collapsed)
            height = TabRowHeight;
        height = static_cast<UINT>(ToPixels(static_cast<int>(height)));
        const bool changed = height != m_height;
        m_height = height;
        MoveWindow(m_window, 0, 0, pixelWidth, static_cast<int>(height), TRUE);
        ShowWindow(m_window, height > 0 ? SW_SHOWNA : SW_HIDE);
        InvalidateRect(m_window, nullptr, TRUE);
        if ((changed || announce) && m_application != nullptr)
            m_application->OnViewChanged(0, UI_VIEWTYPE_RIBBON, static_cast<IUIRibbon*>(&m_view), UI_VIEWVERB_SIZE, 0);
    }

    std::optional<UINT> Theme(const PROPERTYKEY& key) const {
        for (const auto& [k, v] : m_theme)
            if (IsEqualPropertyKey(k, key) && v.vt == VT_UI4)
                return v.ulVal;
        return std::nullopt;
    }

    bool Dark() const {
        for (const auto& [k, v] : m_theme)
            if (IsEqualPropertyKey(k, UI_PKEY_DarkModeRibbon) && v.vt == VT_BOOL)
                return v.boolVal != VARIANT_FALSE;
        return false;
    }

    void Paint(cairo_t* cr) {
        const bool dark = Dark();
        const Rgb background = Theme(UI_PKEY_GlobalBackgroundColor)
                                   ? FromHsb(*Theme(UI_PKEY_GlobalBackgroundColor))
                                   : (dark ? Rgb{0.17, 0.17, 0.17} : Rgb{0.96, 0.965, 0.97});
        const Rgb text = Theme(UI_PKEY_GlobalTextColor) ? FromHsb(*Theme(UI_PKEY_GlobalTextColor))
                                                        : (dark ? Rgb{0.94, 0.94, 0.94} : Rgb{0.12, 0.12, 0.12});
        const Rgb highlight = Theme(UI_PKEY_GlobalHighlightColor)
                                  ? FromHsb(*Theme(UI_PKEY_GlobalHighlightColor))
                                  : (dark ? Rgb{0.3, 0.3, 0.3} : Rgb{204 / 255.0, 224 / 255.0, 247 / 255.0});
        const Rgb body = dark ? Rgb{0.23, 0.23, 0.23} : Rgb{1.0, 1.0, 1.0};
        const Rgb line = dark ? Rgb{0.35, 0.35, 0.35} : Rgb{0.82, 0.82, 0.82};
        const Rgb grey{0.55, 0.55, 0.55};
        RECT client{};
        GetClientRect(m_window, &client);
        client.right = ToLogical(client.right);
        SetColor(cr, background);
        cairo_paint(cr);
        if (!m_collapsed && !m_minimized) {
            SetColor(cr, body);
            cairo_rectangle(cr, 0, TabRowHeight, client.right, BodyHeight);
            cairo_fill(cr);
            SetColor(cr, line);
            cairo_rectangle(cr, 0.5, TabRowHeight + 0.5, client.right - 1, BodyHeight - 1);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
        for (const Hit& hit : m_hits) {
            const MarkupNode& node = m_markup.Nodes[hit.Node];
            Command* command = Find(node.Command);
            if (command == nullptr)
                continue;
            const RECT& r = hit.Rect;
            const bool inBody = r.top >= TabRowHeight;
            if (inBody && (m_collapsed || m_minimized))
                continue;
            const bool enabled = command->Enabled();
            const Rgb ink = enabled ? text : grey;
            if (hit.Kind == Part::ApplicationMenu) {
                const Rgb button = Theme(UI_PKEY_ApplicationButtonColor)
                                       ? FromHsb(*Theme(UI_PKEY_ApplicationButtonColor))
                                       : Rgb{0.1, 0.36, 0.69};
                SetColor(cr, button);
                cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
                cairo_fill(cr);
                DrawText(cr, command->Label(), r, true, {1, 1, 1});
                continue;
            }
            if (hit.Kind == Part::Tab) {
                if (node.Parent >= 0) {
                    SetColor(cr, {0.93, 0.6, 0.1});
                    cairo_rectangle(cr, r.left, 0, r.right - r.left, 3);
                    cairo_fill(cr);
                }
                if (hit.Node == m_selectedTab && !m_collapsed && !m_minimized) {
                    SetColor(cr, body);
                    cairo_rectangle(cr, r.left, r.top + 3, r.right - r.left, r.bottom - r.top - 2);
                    cairo_fill(cr);
                    SetColor(cr, line);
                    cairo_move_to(cr, r.left + 0.5, r.bottom);
                    cairo_line_to(cr, r.left + 0.5, r.top + 3.5);
                    cairo_line_to(cr, r.right - 0.5, r.top + 3.5);
                    cairo_line_to(cr, r.right - 0.5, r.bottom);
                    cairo_stroke(cr);
                }
                DrawText(cr, command->Label(), r, true, ink);
                continue;
            }
            if (node.Kind == NodeKind::Group) {
                const RECT label{r.left, r.bottom - GroupLabelHeight, r.right, r.bottom - 2};
                DrawText(cr, command->Label(), label, true, grey);
                SetColor(cr, line);
                cairo_move_to(cr, r.right + 0.5, r.top + 4);
                cairo_line_to(cr, r.right + 0.5, r.bottom - 4);
                cairo_stroke(cr);
                continue;
            }
            if (hit.Kind != Part::Main)
                continue;
            PaintControl(cr, node, *command, r, ink, highlight, line, body);
        }
    }

    void PaintControl(cairo_t* cr, const MarkupNode& node, Command& command, const RECT& r, const Rgb& ink,
                      const Rgb& highlight, const Rgb& line, const Rgb& body) {
        const bool enabled = command.Enabled();
        const bool checked = command.Bool(UI_PKEY_BooleanValue, false);
        const bool large = (node.Kind == NodeKind::Button || node.Kind == NodeKind::ToggleButton) && !node.Small;
        if ((node.Kind == NodeKind::ToggleButton && checked) || (m_pressed == &command)) {
            SetColor(cr, highlight);
            cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
            cairo_fill(cr);
        }
        if (large) {
            const int cx = (r.left + r.right) / 2;
            DrawPicture(cr, command.Large != nullptr ? command.Large : command.Small, cx - 16, r.top + 4, 32, enabled);
            DrawText(cr, command.Label(), {r.left, r.top + 40, r.right, r.top + 58}, true, ink);
            return;
        }
        const RECT labelAt{r.left + 22, r.top, r.right, r.bottom};
        switch (node.Kind) {
        case NodeKind::Button:
        case NodeKind::ToggleButton:
            DrawPicture(cr, command.Small != nullptr ? command.Small : command.Large, r.left + 3, r.top + 2, 16,
                        enabled);
            DrawText(cr, command.Label(), labelAt, false, ink);
            break;
        case NodeKind::CheckBox: {
            const double bx = r.left + 3.5, by = (r.top + r.bottom) / 2 - 6.5;
            SetColor(cr, body);
            cairo_rectangle(cr, bx, by, 13, 13);
            cairo_fill_preserve(cr);
            SetColor(cr, ink);
            cairo_stroke(cr);
            if (checked) {
                cairo_move_to(cr, bx + 3, by + 7);
                cairo_line_to(cr, bx + 5.5, by + 10);
                cairo_line_to(cr, bx + 10, by + 3);
                cairo_set_line_width(cr, 2);
                cairo_stroke(cr);
                cairo_set_line_width(cr, 1);
            }
            DrawText(cr, command.Label(), {r.left + 20, r.top, r.right, r.bottom}, false, ink);
            break;
        }
        case NodeKind::Spinner:
        case NodeKind::ComboBox: {
            const int labelWidth = TextWidth(cr, command.Label());
            DrawText(cr, command.Label(), {r.left + 2, r.top, r.left + 2 + labelWidth, r.bottom}, false, ink);
            const RECT box{r.left + labelWidth + 8, r.top + 1, r.right, r.bottom - 1};
            SetColor(cr, body);
            cairo_rectangle(cr, box.left + 0.5, box.top + 0.5, box.right - box.left - 1, box.bottom - box.top - 1);
            cairo_fill_preserve(cr);
            SetColor(cr, line);
            cairo_stroke(cr);
            std::u16string shown;
            if (node.Kind == NodeKind::Spinner) {
                const PROPVARIANT* value = command.Find(UI_PKEY_DecimalValue);
                if (value != nullptr && value->vt == VT_DECIMAL) {
                    const int places = static_cast<int>(std::min<UINT>(command.Uint(UI_PKEY_DecimalPlaces, 0), 10));
                    char buffer[64];
                    const auto done = std::to_chars(buffer, buffer + sizeof buffer, ToDouble(value->decVal),
                                                    std::chars_format::fixed, places);
                    shown = ToUtf16(std::string_view(buffer, static_cast<std::size_t>(done.ptr - buffer)));
                }
                const int mid = (box.top + box.bottom) / 2;
                SetColor(cr, ink);
                cairo_move_to(cr, box.right - 11, mid - 2);
                cairo_line_to(cr, box.right - 7, mid - 6);
                cairo_line_to(cr, box.right - 3, mid - 2);
                cairo_close_path(cr);
                cairo_move_to(cr, box.right - 11, mid + 2);
                cairo_line_to(cr, box.right - 7, mid + 6);
                cairo_line_to(cr, box.right - 3, mid + 2);
                cairo_close_path(cr);
                cairo_fill(cr);
            } else {
                shown = command.Text(UI_PKEY_StringValue, u"");
                DropArrow(cr, box.right - 8, (box.top + box.bottom) / 2, ink);
            }
            DrawText(cr, shown, {box.left + 4, box.top, box.right - 14, box.bottom}, false, ink);
            break;
        }
        case NodeKind::DropDownGallery:
            DrawText(cr, command.Label(), {r.left + 4, r.top, r.right - 14, r.bottom}, false, ink);
            DropArrow(cr, r.right - 8, (r.top + r.bottom) / 2, ink);
            break;
        case NodeKind::DropDownColorPicker: {
            const int labelWidth = TextWidth(cr, command.Label());
            DrawText(cr, command.Label(), {r.left + 4, r.top, r.left + 4 + labelWidth, r.bottom}, false, ink);
            const UINT type = command.Uint(UI_PKEY_ColorType, UI_SWATCHCOLORTYPE_RGB);
            const UINT color = command.Uint(UI_PKEY_Color, 0);
            const int sx = r.left + labelWidth + 10;
            if (type == UI_SWATCHCOLORTYPE_RGB)
                cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                                     ((color >> 16) & 0xFF) / 255.0);
            else
                SetColor(cr, body);
            cairo_rectangle(cr, sx + 0.5, r.top + 4.5, 12, 12);
            cairo_fill_preserve(cr);
            SetColor(cr, ink);
            cairo_stroke(cr);
            DropArrow(cr, r.right - 6, (r.top + r.bottom) / 2, ink);
            break;
        }
        default: break;
        }
    }

    static void DropArrow(cairo_t* cr, int x, int y, const Rgb& ink) {
        SetColor(cr, ink);
        cairo_move_to(cr, x - 4, y - 2);
        cairo_line_to(cr, x + 4, y - 2);
        cairo_line_to(cr, x, y + 2);
        cairo_close_path(cr);
        cairo_fill(cr);
    }

    // Input.

    void Execute(Command& command, const PROPERTYKEY* key, const PROPVARIANT* value, IUISimplePropertySet* set) {
        if (command.Handler == nullptr || !command.Enabled())
            return;
        // The handler may release this framework's last outside reference (closing the window).
        AddRef();
        command.Handler->Execute(command.Id, UI_EXECUTIONVERB_EXECUTE, key, value, set);
        if (m_window != nullptr)
            InvalidateRect(m_window, nullptr, TRUE);
        Release();
    }

    void Click(int x, int y) {
        for (const Hit& hit : m_hits) {
            if (x < hit.Rect.left || x >= hit.Rect.right || y < hit.Rect.top || y >= hit.Rect.bottom)
                continue;
            const MarkupNode& node = m_markup.Nodes[hit.Node];
            if ((m_collapsed || m_minimized) && hit.Rect.top >= TabRowHeight)
                continue;
            Command* command = Find(node.Command);
            if (command == nullptr || node.Kind == NodeKind::Group)
                continue;
            switch (hit.Kind) {
            case Part::Tab:
                m_selectedTab = hit.Node;
                Relayout(false);
                return;
            case Part::ApplicationMenu: OpenApplicationMenu(hit); return;
            case Part::Up:
            case Part::Down: Spin(*command, hit.Kind == Part::Up ? 1 : -1); return;
            case Part::Drop: OpenDrop(hit, *command); return;
            case Part::Main: break;
            }
            if (node.Kind == NodeKind::ToggleButton || node.Kind == NodeKind::CheckBox) {
                if (!command->Enabled())
                    return;
                PROPVARIANT value;
                InitPropVariantFromBoolean(!command->Bool(UI_PKEY_BooleanValue, false), &value);
                PROPVARIANT kept = value;
                command->Store(UI_PKEY_BooleanValue, kept);
                Execute(*command, &UI_PKEY_BooleanValue, &value, nullptr);
            } else if (node.Kind == NodeKind::Button) {
                Execute(*command, nullptr, nullptr, nullptr);
            }
            return;
        }
    }

    void Spin(Command& command, int direction) {
        if (!command.Enabled())
            return;
        const double minimum = command.Number(UI_PKEY_MinValue, 0);
        const double maximum = command.Number(UI_PKEY_MaxValue, 100);
        const double step = command.Number(UI_PKEY_Increment, 1);
        const double next = std::clamp(command.Number(UI_PKEY_DecimalValue, minimum) + direction * step, minimum,
                                       std::max(minimum, maximum));
        PROPVARIANT value;
        PropVariantInit(&value);
        if (FAILED(VarDecFromR8(next, &value.decVal)))
            return;
        value.vt = VT_DECIMAL;
        PROPVARIANT kept = value;
        command.Store(UI_PKEY_DecimalValue, kept);
        Execute(command, &UI_PKEY_DecimalValue, &value, nullptr);
    }

    void OpenApplicationMenu(const Hit& hit) {
        std::vector<PopupEntry> entries;
        for (int group : ChildrenOf(hit.Node))
            for (int node : ChildrenOf(group)) {
                Command* command = Find(m_markup.Nodes[node].Command);
                if (command == nullptr)
                    continue;
                const UINT id = command->Id;
                entries.push_back({command->Label(), std::nullopt, command->Small, [this, id] {
                                       if (Command* c = Find(id))
                                           Execute(*c, nullptr, nullptr, nullptr);
                                   }});
            }
        OpenPopup(hit.Rect, std::move(entries));
    }

    void OpenDrop(const Hit& hit, Command& command) {
        if (!command.Enabled())
            return;
        const UINT id = command.Id;
        std::vector<PopupEntry> entries;
        if (m_markup.Nodes[hit.Node].Kind == NodeKind::DropDownColorPicker) {
            struct Swatch {
                const char16_t* Name;
                UINT Type;
                UINT Color;
            };
            static const Swatch swatches[] = {
                {u"Automatic", UI_SWATCHCOLORTYPE_AUTOMATIC, 0}, {u"No colour", UI_SWATCHCOLORTYPE_NOCOLOR, 0},
                {u"Black", UI_SWATCHCOLORTYPE_RGB, 0x000000},    {u"Red", UI_SWATCHCOLORTYPE_RGB, 0x0000FF},
                {u"Green", UI_SWATCHCOLORTYPE_RGB, 0x00A000},    {u"Blue", UI_SWATCHCOLORTYPE_RGB, 0xFF0000},
                {u"Yellow", UI_SWATCHCOLORTYPE_RGB, 0x00FFFF},   {u"White", UI_SWATCHCOLORTYPE_RGB, 0xFFFFFF},
            };
            for (const Swatch& s : swatches) {
                std::optional<Rgb> swatch;
                if (s.Type == UI_SWATCHCOLORTYPE_RGB)
                    swatch = Rgb{(s.Color & 0xFF) / 255.0, ((s.Color >> 8) & 0xFF) / 255.0,
                                 ((s.Color >> 16) & 0xFF) / 255.0};
                const UINT type = s.Type, color = s.Color;
                entries.push_back({s.Name, swatch, nullptr, [this, id, type, color] { PickColor(id, type, color); }});
            }
        } else {
            // Items under the headings of their categories; items of no known category last.
            const auto add = [&](std::size_t i) {
                const UINT index = static_cast<UINT>(i);
                entries.push_back({command.Items[i].Label, std::nullopt, command.Items[i].Picture,
                                   [this, id, index] { PickItem(id, index); }});
            };
            std::vector<bool> placed(command.Items.size(), false);
            for (const auto& [category, label] : command.Categories) {
                entries.push_back({label, std::nullopt, nullptr, nullptr, true});
                for (std::size_t i = 0; i < command.Items.size(); ++i)
                    if (!placed[i] && command.Items[i].Category == category) {
                        placed[i] = true;
                        add(i);
                    }
            }
            for (std::size_t i = 0; i < command.Items.size(); ++i)
                if (!placed[i])
                    add(i);
        }
        OpenPopup(hit.Rect, std::move(entries));
    }

    void PickItem(UINT id, UINT index) {
        Command* command = Find(id);
        if (command == nullptr || index >= command->Items.size())
            return;
        PROPVARIANT value;
        InitPropVariantFromUInt32(index, &value);
        PROPVARIANT kept = value;
        command->Store(UI_PKEY_SelectedItem, kept);
        if (command->Kind == NodeKind::ComboBox) {
            PROPVARIANT text;
            if (SUCCEEDED(InitPropVariantFromString(command->Items[index].Label.c_str(), &text)))
                command->Store(UI_PKEY_StringValue, text);
        }
        IUISimplePropertySet* set = nullptr;
        command->Items[index].Set->QueryInterface(IID_IUISimplePropertySet, reinterpret_cast<void**>(&set));
        Execute(*command, &UI_PKEY_SelectedItem, &value, set);
        if (set != nullptr)
            set->Release();
    }

    void PickColor(UINT id, UINT type, UINT color) {
        Command* command = Find(id);
        if (command == nullptr)
            return;
        PROPVARIANT typeValue, colorValue;
        InitPropVariantFromUInt32(type, &typeValue);
        InitPropVariantFromUInt32(color, &colorValue);
        PROPVARIANT keptType = typeValue, keptColor = colorValue;
        command->Store(UI_PKEY_ColorType, keptType);
        if (type == UI_SWATCHCOLORTYPE_RGB)
            command->Store(UI_PKEY_Color, keptColor);
        auto* set = new (std::nothrow) ValueSet(UI_PKEY_Color, colorValue);
        Execute(*command, &UI_PKEY_ColorType, &typeValue, type == UI_SWATCHCOLORTYPE_RGB ? set : nullptr);
        if (set != nullptr)
            set->Release();
    }

    void OpenPopup(const RECT& under, std::vector<PopupEntry> entries) {
        ClosePopup();
        if (entries.empty())
            return;
        cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(scratch);
        int width = std::max<int>(under.right - under.left, 80);
        for (const PopupEntry& entry : entries)
            width = std::max(width, TextWidth(cr, entry.Label) + 40);
        cairo_destroy(cr);
        cairo_surface_destroy(scratch);
        POINT corner{ToPixels(under.left), ToPixels(under.bottom)};
        ClientToScreen(m_window, &corner);
        m_entries = std::move(entries);
        m_popup = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, PopupClass, u"", WS_POPUP, corner.x, corner.y,
                                  ToPixels(width), ToPixels(static_cast<int>(m_entries.size()) * PopupRowHeight + 2),
                                  m_window, nullptr, nullptr, this);
        if (m_popup == nullptr) {
            m_entries.clear();
            return;
        }
        ShowWindow(m_popup, SW_SHOWNA);
        SetCapture(m_popup);
    }

    void ClosePopup() {
        if (m_popup == nullptr)
            return;
        HWND popup = m_popup;
        m_popup = nullptr;
        if (GetCapture() == popup)
            ReleaseCapture();
        DestroyWindow(popup);
    }

    void PopupClick(int x, int y) {
        RECT client{};
        GetClientRect(m_popup, &client);
        client.right = ToLogical(client.right);
        client.bottom = ToLogical(client.bottom);
        std::function<void()> action;
        if (x >= 0 && x < client.right && y >= 1 && y < client.bottom - 1) {
            const std::size_t row = static_cast<std::size_t>((y - 1) / PopupRowHeight);
            if (row < m_entries.size())
                action = m_entries[row].Action;
        }
        ClosePopup();
        m_entries.clear();
        if (action)
            action();
    }

    void PaintPopup(cairo_t* cr) {
        RECT client{};
        GetClientRect(m_popup, &client);
        client.right = ToLogical(client.right);
        client.bottom = ToLogical(client.bottom);
        const bool dark = Dark();
        const Rgb back = dark ? Rgb{0.2, 0.2, 0.2} : Rgb{1, 1, 1};
        const Rgb ink = dark ? Rgb{0.94, 0.94, 0.94} : Rgb{0.12, 0.12, 0.12};
        SetColor(cr, back);
        cairo_paint(cr);
        SetColor(cr, {0.6, 0.6, 0.6});
        cairo_rectangle(cr, 0.5, 0.5, client.right - 1, client.bottom - 1);
        cairo_stroke(cr);
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            const int top = 1 + static_cast<int>(i) * PopupRowHeight;
            const PopupEntry& entry = m_entries[i];
            if (entry.Swatch) {
                SetColor(cr, *entry.Swatch);
                cairo_rectangle(cr, 5.5, top + 4.5, 13, 13);
                cairo_fill_preserve(cr);
                SetColor(cr, ink);
                cairo_stroke(cr);
            }
            if (entry.Heading) {
                SetColor(cr, dark ? Rgb{0.28, 0.28, 0.28} : Rgb{0.92, 0.92, 0.92});
                cairo_rectangle(cr, 1, top, client.right - 2, PopupRowHeight);
                cairo_fill(cr);
                DrawText(cr, entry.Label, {6, top, client.right, top + PopupRowHeight}, false, {0.45, 0.45, 0.45});
                continue;
            }
            DrawPicture(cr, entry.Picture, 4, top + 3, 16, true);
            DrawText(cr, entry.Label, {26, top, client.right, top + PopupRowHeight}, false, ink);
        }
    }

    RibbonView m_view;
    HWND m_host = nullptr;
    HWND m_window = nullptr;
    HWND m_popup = nullptr;
    WNDPROC m_hostPrevious = nullptr;
    IUIApplication* m_application = nullptr;
    Markup m_markup;
    std::vector<std::unique_ptr<Command>> m_commands;
    std::map<UINT, std::size_t> m_byId;
    std::vector<std::pair<PROPERTYKEY, PROPVARIANT>> m_theme;
    std::vector<Pending> m_pending;
    bool m_flushPosted = false;
    std::vector<Hit> m_hits;
    std::vector<PopupEntry> m_entries;
    Command* m_pressed = nullptr;
    int m_selectedTab = -1;
    int m_neededWidth = 0;
    int m_dpi = 96;
    UINT m_height = 0;
    bool m_minimized = false;
    bool m_viewable = true;
    bool m_collapsed = false;
};

FrameworkImpl* FromWindow(HWND window) {
    return reinterpret_cast<FrameworkImpl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT FrameworkImpl::RibbonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    FrameworkImpl* self = FromWindow(window);
    if (self == nullptr || self->m_window != window)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (auto* cr = static_cast<cairo_t*>(ZRGdi_GetCairoContext(dc))) {
            cairo_save(cr);
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
            cairo_scale(cr, self->m_dpi / 96.0, self->m_dpi / 96.0);
            self->Paint(cr);
            cairo_restore(cr);
        }
        EndPaint(window, &paint);
        return 0;
    }
    case WM_LBUTTONDOWN:
        self->Click(self->ToLogical(static_cast<short>(LOWORD(lParam))),
                    self->ToLogical(static_cast<short>(HIWORD(lParam))));
        return 0;
    case FlushMessage: self->FlushPendingInvalidations(); return 0;
    case WM_NCDESTROY:
        // Gone with its host: the framework no longer draws or asks about a view.
        self->m_window = nullptr;
        self->m_hits.clear();
        return DefWindowProcW(window, message, wParam, lParam);
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT FrameworkImpl::PopupProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    FrameworkImpl* self = FromWindow(window);
    if (self == nullptr || self->m_popup != window)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        if (auto* cr = static_cast<cairo_t*>(ZRGdi_GetCairoContext(dc))) {
            cairo_save(cr);
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
            cairo_scale(cr, self->m_dpi / 96.0, self->m_dpi / 96.0);
            self->PaintPopup(cr);
            cairo_restore(cr);
        }
        EndPaint(window, &paint);
        return 0;
    }
    case WM_LBUTTONDOWN:
        self->PopupClick(self->ToLogical(static_cast<short>(LOWORD(lParam))),
                         self->ToLogical(static_cast<short>(HIWORD(lParam))));
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE)
            self->PopupClick(-1, -1);
        return 0;
    case WM_NCDESTROY: self->m_popup = nullptr; return DefWindowProcW(window, message, wParam, lParam);
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// The host window's procedure while a ribbon sits on it: the ribbon follows its width.
LRESULT FrameworkImpl::HostProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* framework = static_cast<IUIFramework*>(GetPropW(window, u"ZRRibbonFramework"));
    auto* self = static_cast<FrameworkImpl*>(framework);
    if (self == nullptr || self->m_hostPrevious == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    const WNDPROC previous = self->m_hostPrevious;
    if (message == WM_SIZE && self->m_window != nullptr) {
        self->AddRef();
        const LRESULT result = CallWindowProcW(previous, window, message, wParam, lParam);
        RECT client{};
        GetClientRect(window, &client);
        RECT ribbon{};
        GetClientRect(self->m_window, &ribbon);
        if (ribbon.right != client.right)
            self->Relayout(false);
        self->Release();
        return result;
    }
    if (message == WM_DESTROY) {
        self->Unhook();
        return CallWindowProcW(previous, window, message, wParam, lParam);
    }
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

HRESULT RibbonView::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IUIRibbon)
        *object = static_cast<IUIRibbon*>(this);
    else if (riid == IID_IPropertyStore)
        *object = static_cast<IPropertyStore*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG RibbonView::AddRef() { return m_owner.AddRef(); }
ULONG RibbonView::Release() { return m_owner.Release(); }

HRESULT RibbonView::GetHeight(UINT* height) {
    if (height == nullptr)
        return E_POINTER;
    *height = m_owner.Height();
    return S_OK;
}

HRESULT RibbonView::GetCount(DWORD* count) {
    if (count == nullptr)
        return E_POINTER;
    *count = 2;
    return S_OK;
}

HRESULT RibbonView::GetAt(DWORD index, PROPERTYKEY* key) {
    if (key == nullptr)
        return E_POINTER;
    if (index > 1)
        return E_INVALIDARG;
    *key = index == 0 ? UI_PKEY_Minimized : UI_PKEY_Viewable;
    return S_OK;
}

HRESULT RibbonView::GetValue(REFPROPERTYKEY key, PROPVARIANT* value) {
    if (value == nullptr)
        return E_POINTER;
    if (IsEqualPropertyKey(key, UI_PKEY_Minimized))
        return InitPropVariantFromBoolean(m_owner.Minimized(), value);
    if (IsEqualPropertyKey(key, UI_PKEY_Viewable))
        return InitPropVariantFromBoolean(m_owner.Viewable(), value);
    PropVariantInit(value);
    return S_OK;
}

HRESULT RibbonView::SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) { return m_owner.SetFlag(key, value); }

HRESULT RibbonView::Commit() {
    m_owner.CommitFlags();
    return S_OK;
}

} // namespace

IUIFramework* CreateFramework() { return new (std::nothrow) FrameworkImpl(); }

} // namespace Outside::Ribbon

extern "C" {

HWND ZRRibbon_GetWindow(IUIFramework* framework) {
    auto* self = dynamic_cast<Outside::Ribbon::FrameworkImpl*>(framework);
    return self != nullptr ? self->Window() : nullptr;
}

BOOL ZRRibbon_GetControlRect(IUIFramework* framework, UINT commandId, RECT* rect) {
    auto* self = dynamic_cast<Outside::Ribbon::FrameworkImpl*>(framework);
    if (self == nullptr || rect == nullptr)
        return FALSE;
    return self->ControlRect(commandId, *rect) ? TRUE : FALSE;
}
}
