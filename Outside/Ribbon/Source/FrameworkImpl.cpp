/*
 * Implements the framework's life cycle, its command properties and its theme store. LoadUI reads
 * the markup, makes one Command per distinct id and asks each handler for its first values; later
 * changes come in through SetUICommandProperty or through queued invalidations that a flush turns
 * into UpdateProperty calls. Each answer passes through Coerce, which brings it to the type its
 * key demands, before it is stored and the ribbon is laid out again. A non-null m_application
 * marks the initialized state and a non-null m_window the loaded one, and most entry points test
 * one of them first.
 */
#include "FrameworkImpl.h"

#include <Outside/Com/OleAuto.h>
#include <Outside/Gdi/Images.h>
#include <Outside/Resources/Resources.h>

#include <cairo.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace Outside::Ribbon {

// The object has two interface bases, each at its own address, so every id needs the matching
// static_cast. IUnknown resolves to the IUIFramework base each time, because COM identity requires
// one stable IUnknown pointer. An unknown id leaves the pointer null for Give.
HRESULT FrameworkImpl::QueryInterface(REFIID riid, void** object) {
    void* pointer = nullptr;
    if (riid == IID_IUnknown || riid == IID_IUIFramework)
        pointer = static_cast<IUIFramework*>(this);
    else if (riid == IID_IPropertyStore)
        pointer = static_cast<IPropertyStore*>(this);
    return Give(pointer, object);
}

HRESULT FrameworkImpl::Initialize(HWND frame, IUIApplication* application) {
    if (frame == nullptr || application == nullptr || !IsWindow(frame))
        return E_INVALIDARG;
    // One application at a time: a second call fails until Destroy has cleared the member.
    if (m_application != nullptr)
        return E_FAIL;
    m_host = frame;
    m_application = application;
    m_application->AddRef();
    return S_OK;
}

HRESULT FrameworkImpl::Destroy() {
    // Makes repeated calls harmless, which the destructor depends on because it calls Destroy
    // again.
    if (m_application == nullptr)
        return S_OK;
    if (m_popup != nullptr)
        DestroyWindow(m_popup);
    if (m_window != nullptr) {
        // The application hears of the end while the window and the view still exist, so it can
        // still use the view inside this callback.
        m_application->OnViewChanged(0, UI_VIEWTYPE_RIBBON, static_cast<IUIRibbon*>(&m_view), UI_VIEWVERB_DESTROY, 0);
        Unhook();
        HWND window = m_window;
        // Cleared before DestroyWindow, so code that runs while the window is being torn down
        // already sees the ribbon as gone.
        m_window = nullptr;
        DestroyWindow(window);
    }
    // Has to run before the commands are cleared, since it needs their ids and handlers. Commands
    // whose creation the application refused have no handler and are not reported.
    for (auto& command : m_commands)
        if (command->Handler != nullptr)
            m_application->OnDestroyUICommand(command->Id, TypeOf(command->Kind), command->Handler);
    m_commands.clear();
    m_byId.clear();
    IUIApplication* application = m_application;
    // The member is nulled before Release: if the release runs application code that calls Destroy
    // again, that call returns at once.
    m_application = nullptr;
    application->Release();
    return S_OK;
}

HRESULT FrameworkImpl::LoadUI(HINSTANCE instance, LPCWSTR name) {
    if (m_application == nullptr || name == nullptr)
        return E_FAIL;
    if (m_window != nullptr)
        return E_FAIL;
    HRSRC resource = FindResourceW(instance, name, u"UIFILE");
    // Each step passes null on, so a missing resource, a failed load and a failed lock all end in
    // the one check below. The resulting code is 0x80070716, as 1814 is 0x716.
    HGLOBAL loaded = resource != nullptr ? LoadResource(instance, resource) : nullptr;
    const auto* bytes = loaded != nullptr ? static_cast<const std::uint8_t*>(LockResource(loaded)) : nullptr;
    if (bytes == nullptr)
        return HRESULT_FROM_WIN32(1814); // ERROR_RESOURCE_NAME_NOT_FOUND
    std::optional<Markup> markup = ReadMarkup(bytes, SizeofResource(instance, resource));
    if (!markup)
        return E_FAIL;
    m_markup = std::move(*markup);
    // Needs m_markup in place, as the commands are built from its nodes.
    CreateCommands();
    if (!CreateRibbonWindow())
        return E_FAIL;
    // The first tab without a parent starts out selected. Tabs nested under another node, such as
    // a tab group, are passed over.
    for (std::size_t i = 0; i < m_markup.Nodes.size(); ++i)
        if (m_markup.Nodes[i].Kind == NodeKind::Tab && m_markup.Nodes[i].Parent < 0) {
            m_selectedTab = static_cast<int>(i);
            break;
        }
    m_application->OnViewChanged(0, UI_VIEWTYPE_RIBBON, static_cast<IUIRibbon*>(&m_view), UI_VIEWVERB_CREATE, 0);
    Relayout(true);
    return S_OK;
}

HRESULT FrameworkImpl::GetView(UINT viewId, REFIID riid, void** view) {
    if (view == nullptr)
        return E_POINTER;
    *view = nullptr;
    // Only view 0 exists, the same id that OnViewChanged reports, and only while the ribbon is
    // loaded.
    if (viewId != 0 || m_window == nullptr)
        return E_FAIL;
    return m_view.QueryInterface(riid, view);
}

HRESULT FrameworkImpl::GetUICommandProperty(UINT commandId, REFPROPERTYKEY key, PROPVARIANT* value) {
    if (value == nullptr)
        return E_POINTER;
    // Emptied first, so the caller gets a valid VT_EMPTY value on the failure paths as well.
    PropVariantInit(value);
    Command* command = Find(commandId);
    if (command == nullptr)
        return E_INVALIDARG;
    // A stored value wins. Without one, Enabled defaults to TRUE and Label to the markup text;
    // other keys fail. The handler is not asked here.
    if (const PROPVARIANT* stored = command->Find(key))
        return PropVariantCopy(value, stored);
    if (IsEqualPropertyKey(key, UI_PKEY_Enabled))
        return InitPropVariantFromBoolean(TRUE, value);
    if (IsEqualPropertyKey(key, UI_PKEY_Label))
        return InitPropVariantFromString(command->MarkupLabel.c_str(), value);
    return E_FAIL;
}

HRESULT FrameworkImpl::SetUICommandProperty(UINT commandId, REFPROPERTYKEY key, REFPROPVARIANT value) {
    Command* command = Find(commandId);
    if (command == nullptr)
        return E_INVALIDARG;
    PROPVARIANT copy;
    // The stored value is a converted copy, so the caller keeps ownership of its own. A double is
    // fine for a decimal key, while a string for UI_PKEY_Enabled is refused.
    if (!Coerce(key, value, copy))
        return E_INVALIDARG;
    command->Store(key, copy);
    Relayout(false);
    return S_OK;
}

HRESULT FrameworkImpl::InvalidateUICommand(UINT commandId, UI_INVALIDATIONS flags, const PROPERTYKEY* key) {
    // VALUE and PROPERTY mean nothing without a key. With a null key, flags 0x6 fail, while 0xE
    // passes because ALLPROPERTIES covers them, and 0x1 passes because STATE implies its own key.
    if ((flags & (UI_INVALIDATIONS_VALUE | UI_INVALIDATIONS_PROPERTY)) != 0 && key == nullptr &&
        (flags & UI_INVALIDATIONS_ALLPROPERTIES) == 0)
        return E_INVALIDARG;
    const Pending invalidation{commandId, flags, key != nullptr ? std::optional<PROPERTYKEY>(*key) : std::nullopt};
    // Invalidations wait for the next flush, where each property is asked for once.
    if (std::find(m_pending.begin(), m_pending.end(), invalidation) == m_pending.end())
        m_pending.push_back(invalidation);
    // A burst of invalidations posts a single message. Without a window nothing is posted, and the
    // entries stay queued until a flush is called or a later invalidation posts one.
    if (m_window != nullptr && !m_flushPosted) {
        m_flushPosted = true;
        PostMessageW(m_window, FlushMessage, 0, 0);
    }
    return S_OK;
}

HRESULT FrameworkImpl::FlushPendingInvalidations() {
    std::vector<Pending> pending;
    // Taking the queue away first lets handlers invalidate again during the loop: their entries
    // land in the new, empty m_pending instead of changing the vector being walked. The flag is
    // reset for the same reason, so such an entry posts its own message.
    pending.swap(m_pending);
    m_flushPosted = false;
    std::set<AskedProperty> asked;
    // Puts the previous m_asked back on leaving the function. A flush started from inside a
    // handler thus uses its own set and then returns to the outer one, and m_asked never points at
    // a dead local.
    struct Asking {
        std::set<AskedProperty>*& Current;
        std::set<AskedProperty>* Outer;
        ~Asking() { Current = Outer; }
    } asking{m_asked, m_asked};
    m_asked = &asked;
    for (const Pending& p : pending)
        for (auto& command : m_commands) {
            if (p.Command != UI_ALL_COMMANDS && p.Command != command->Id)
                continue;
            // Flags are handled one after another and may overlap. With 0x9, Enabled is asked here
            // and would be asked again by RefreshAll, but Refresh finds the pair of id and key in
            // the set and skips it.
            if (p.Flags & UI_INVALIDATIONS_STATE)
                Refresh(*command, UI_PKEY_Enabled);
            if ((p.Flags & UI_INVALIDATIONS_ALLPROPERTIES) != 0)
                RefreshAll(*command);
            else if ((p.Flags & (UI_INVALIDATIONS_VALUE | UI_INVALIDATIONS_PROPERTY)) != 0 && p.Key)
                Refresh(*command, *p.Key);
        }
    // One layout serves the whole batch; an empty flush costs none.
    if (!pending.empty())
        Relayout(false);
    return S_OK;
}

// The property store side counts and lists only theme keys that have been set, in the order they
// were first set.
HRESULT FrameworkImpl::GetCount(DWORD* count) {
    if (count == nullptr)
        return E_POINTER;
    *count = static_cast<DWORD>(m_theme.size());
    return S_OK;
}

HRESULT FrameworkImpl::GetAt(DWORD index, PROPERTYKEY* key) {
    if (key == nullptr)
        return E_POINTER;
    if (index >= m_theme.size())
        return E_INVALIDARG;
    *key = m_theme[index].first;
    return S_OK;
}

HRESULT FrameworkImpl::GetValue(REFPROPERTYKEY key, PROPVARIANT* value) {
    if (value == nullptr)
        return E_POINTER;
    PropVariantInit(value);
    for (const auto& [k, v] : m_theme)
        if (IsEqualPropertyKey(k, key))
            return PropVariantCopy(value, &v);
    // A key that was never set is not an error: the caller gets S_OK with VT_EMPTY, as is usual
    // for property stores.
    return S_OK;
}

HRESULT FrameworkImpl::SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) {
    const bool known =
        IsEqualPropertyKey(key, UI_PKEY_DarkModeRibbon) || IsEqualPropertyKey(key, UI_PKEY_GlobalBackgroundColor) ||
        IsEqualPropertyKey(key, UI_PKEY_GlobalHighlightColor) || IsEqualPropertyKey(key, UI_PKEY_GlobalTextColor) ||
        IsEqualPropertyKey(key, UI_PKEY_ApplicationButtonColor);
    // The key's property id is the required type: VT_BOOL for the dark mode key, VT_UI4 for the
    // four colors. Nothing is converted here, so a color given as VT_I4 is refused, although
    // command properties would accept it.
    if (!known || value.vt != key.pid)
        return E_INVALIDARG;
    for (auto& [k, v] : m_theme)
        if (IsEqualPropertyKey(k, key)) {
            // A plain assignment is enough because the type check lets through only VT_BOOL and
            // VT_UI4, which own no memory. A new theme key holding a string or an object would
            // need PropVariantCopy here and in the append below.
            v = value;
            return S_OK;
        }
    m_theme.emplace_back(key, value);
    return S_OK;
}

HRESULT FrameworkImpl::Commit() {
    // Values count as soon as SetValue stores them; this only requests the repaint, so several can
    // be set and shown together.
    if (m_window != nullptr)
        InvalidateRect(m_window, nullptr, TRUE);
    return S_OK;
}

// Changes only the flag; it neither lays out nor repaints.
HRESULT FrameworkImpl::SetFlag(REFPROPERTYKEY key, REFPROPVARIANT value) {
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

bool FrameworkImpl::ControlRect(UINT commandId, RECT& rect) const {
    // Searches the hit areas, so a command that has none is reported as not found. The first match
    // wins if a command appears more than once.
    for (const Hit& hit : m_hits)
        if (hit.Node >= 0 && m_markup.Nodes[hit.Node].Command == commandId &&
            (hit.Kind == Part::Main || hit.Kind == Part::Tab || hit.Kind == Part::ApplicationMenu ||
             hit.Kind == Part::GroupButton)) {
            rect = {ToPixels(hit.Rect.left), ToPixels(hit.Rect.top), ToPixels(hit.Rect.right),
                    ToPixels(hit.Rect.bottom)};
            return true;
        }
    return false;
}

FrameworkImpl::~FrameworkImpl() {
    // Comes first, because it still calls back into the application and needs the members intact.
    Destroy();
    for (auto& [k, v] : m_theme)
        PropVariantClear(&v);
}

Command* FrameworkImpl::Find(UINT id) {
    // The map holds positions in m_commands, not pointers. That works because commands are only
    // appended and are cleared together with the map.
    auto found = m_byId.find(id);
    return found != m_byId.end() ? m_commands[found->second].get() : nullptr;
}

const MarkupCommand* FrameworkImpl::MarkupOf(UINT id) const {
    for (const MarkupCommand& command : m_markup.Commands)
        if (command.Id == id)
            return &command;
    return nullptr;
}

cairo_surface_t* FrameworkImpl::Decode(const std::vector<std::uint8_t>& bytes) {
    // Markup without this image leaves an empty vector; null then means the command has no such
    // picture.
    if (bytes.empty())
        return nullptr;
    return static_cast<cairo_surface_t*>(ZRGdi_DecodeImage(bytes.data(), bytes.size(), ZRGDI_IMAGE_ANY, nullptr, 0));
}

void FrameworkImpl::CreateCommands() {
    for (const MarkupNode& node : m_markup.Nodes) {
        // Several nodes can share a command id. Only the first creates the Command, so its kind
        // decides which type the application is told and which properties RefreshAll asks for.
        if (node.Command == 0 || m_byId.count(node.Command) != 0)
            continue;
        auto command = std::make_unique<Command>();
        command->Id = node.Command;
        command->Kind = node.Kind;
        if (const MarkupCommand* markup = MarkupOf(node.Command)) {
            command->MarkupLabel = markup->Label;
            command->Large = Decode(markup->LargeImage);
            command->Small = Decode(markup->SmallImage);
            command->Large2x = Decode(markup->LargeImage2x);
            command->Small2x = Decode(markup->SmallImage2x);
        }
        IUICommandHandler* handler = nullptr;
        // On failure the handler stays null, whatever the callback may have written, and Refresh
        // leaves such a command alone.
        if (SUCCEEDED(m_application->OnCreateUICommand(node.Command, TypeOf(node.Kind), &handler)))
            command->Handler = handler;
        // The size before the append is the new command's index: with three commands present, the
        // fourth is recorded as 3. The two lines must stay in this order.
        m_byId[node.Command] = m_commands.size();
        m_commands.push_back(std::move(command));
    }
    // A separate pass, so that a handler asked for one command can already reach all the others
    // through the framework.
    for (auto& command : m_commands)
        RefreshAll(*command);
}

// Asks for the label, the enabled state and what the command's kind needs to show its value.
// Tooltips, keytips and images are not part of the set, so invalidating all properties does not
// ask for them here.
void FrameworkImpl::RefreshAll(Command& command) {
    Refresh(command, UI_PKEY_Label);
    Refresh(command, UI_PKEY_Enabled);
    switch (command.Kind) {
    case NodeKind::ToggleButton:
    case NodeKind::CheckBox: Refresh(command, UI_PKEY_BooleanValue); break;
    case NodeKind::Spinner:
        // The limits, step and format are asked before DecimalValue, so they are stored by the
        // time the value itself arrives.
        for (const PROPERTYKEY& key : {UI_PKEY_MinValue, UI_PKEY_MaxValue, UI_PKEY_Increment, UI_PKEY_DecimalPlaces,
                                       UI_PKEY_FormatString, UI_PKEY_RepresentativeString, UI_PKEY_DecimalValue})
            Refresh(command, key);
        break;
    // The items wait for the list to open: a program fills them after it has loaded its data.
    case NodeKind::ComboBox:
        command.ItemsAsked = false;
        for (const PROPERTYKEY& key : {UI_PKEY_SelectedItem, UI_PKEY_StringValue})
            Refresh(command, key);
        break;
    case NodeKind::DropDownGallery:
        command.ItemsAsked = false;
        Refresh(command, UI_PKEY_SelectedItem);
        break;
    case NodeKind::DropDownColorPicker:
        Refresh(command, UI_PKEY_ColorType);
        Refresh(command, UI_PKEY_Color);
        break;
    case NodeKind::TabGroup: Refresh(command, UI_PKEY_ContextAvailable); break;
    default: break;
    }
}

void FrameworkImpl::Refresh(Command& command, const PROPERTYKEY& key) {
    if (command.Handler == nullptr)
        return;
    // During a flush each pair of command and key is asked once; insert reports false for a
    // repeat. Outside a flush m_asked is null and every call goes through.
    if (m_asked != nullptr && !m_asked->insert({command.Id, key}).second)
        return;
    const bool collection = IsEqualPropertyKey(key, UI_PKEY_ItemsSource) || IsEqualPropertyKey(key, UI_PKEY_Categories);
    if (collection) {
        auto* items = new (std::nothrow) Collection();
        if (items == nullptr)
            return;
        PROPVARIANT current;
        PropVariantInit(&current);
        current.vt = VT_UNKNOWN;
        // The collection goes to the handler as the current value, to be filled in place. The
        // pointer is only lent: current holds no reference of its own and is therefore never
        // cleared.
        current.punkVal = static_cast<IUICollection*>(items);
        PROPVARIANT answer;
        PropVariantInit(&answer);
        const HRESULT hr = command.Handler->UpdateProperty(command.Id, key, &current, &answer);
        PropVariantClear(&answer);
        // Only a successful call replaces the old list and marks the items as asked for. After a
        // failure the previous items stay and ItemsAsked is left as it was.
        if (SUCCEEDED(hr) && IsEqualPropertyKey(key, UI_PKEY_ItemsSource)) {
            ReadItems(command, *items);
            command.ItemsAsked = true;
        } else if (SUCCEEDED(hr)) {
            ReadCategories(command, *items);
        }
        // Gives up the reference held since creation. Entries that are still needed have been
        // taken out by now.
        items->Release();
        return;
    }
    PROPVARIANT answer;
    PropVariantInit(&answer);
    const PROPVARIANT* current = command.Find(key);
    const HRESULT hr = command.Handler->UpdateProperty(command.Id, key, current, &answer);
    PROPVARIANT kept;
    // VT_EMPTY means the handler has nothing to say, and a type that cannot be converted is
    // ignored; in both cases the stored value survives. Since kept is a copy, the answer can be
    // cleared afterwards.
    if (SUCCEEDED(hr) && answer.vt != VT_EMPTY && Coerce(key, answer, kept))
        command.Store(key, kept);
    PropVariantClear(&answer);
}

void FrameworkImpl::ReadCategories(Command& command, IUICollection& items) {
    command.Categories.clear();
    // Starts at zero, so a failing GetCount reads as an empty list.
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
            // A category counts only with both a VT_UI4 id and a label; otherwise it is dropped
            // and its items have no heading to match.
            if (SUCCEEDED(set->GetValue(UI_PKEY_CategoryId, &id)) && id.vt == VT_UI4 &&
                SUCCEEDED(set->GetValue(UI_PKEY_Label, &label)) && label.vt == VT_LPWSTR && label.pwszVal != nullptr)
                command.Categories.emplace_back(id.ulVal, label.pwszVal);
            PropVariantClear(&label);
            PropVariantClear(&id);
            set->Release();
        }
        entry->Release();
    }
}

void FrameworkImpl::ReadItems(Command& command, IUICollection& items) {
    command.ClearItems();
    UINT count = 0;
    items.GetCount(&count);
    for (UINT i = 0; i < count; ++i) {
        IUnknown* entry = nullptr;
        if (FAILED(items.GetItem(i, &entry)))
            continue;
        Item item;
        // The reference from GetItem moves into the item, which is why entry is not released here
        // as it is in ReadCategories.
        item.Set = entry;
        IUISimplePropertySet* set = nullptr;
        // An entry without a property set still becomes an item with default fields, so the
        // entries after it keep their index for UI_PKEY_SelectedItem.
        if (SUCCEEDED(entry->QueryInterface(IID_IUISimplePropertySet, reinterpret_cast<void**>(&set)))) {
            PROPVARIANT v;
            PropVariantInit(&v);
            if (SUCCEEDED(set->GetValue(UI_PKEY_Label, &v)) && v.vt == VT_LPWSTR && v.pwszVal != nullptr)
                item.Label = v.pwszVal;
            // Clearing also resets v to VT_EMPTY, which lets the same variable serve the next
            // query.
            PropVariantClear(&v);
            if (SUCCEEDED(set->GetValue(UI_PKEY_StringValue, &v)) && v.vt == VT_LPWSTR && v.pwszVal != nullptr)
                item.Value = v.pwszVal;
            PropVariantClear(&v);
            if (SUCCEEDED(set->GetValue(UI_PKEY_CategoryId, &v)) && v.vt == VT_UI4)
                item.Category = v.ulVal;
            PropVariantClear(&v);
            // Tests for S_OK exactly, so a set that answers with another success code such as
            // S_FALSE counts as having no image.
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

void FrameworkImpl::ReadRecentItems(Command& command) {
    // Cleared before anything can fail, so a missing handler or a bad answer shows an empty list,
    // not an outdated one.
    command.ClearItems();
    if (command.Handler == nullptr)
        return;
    PROPVARIANT answer;
    PropVariantInit(&answer);
    const HRESULT hr = command.Handler->UpdateProperty(command.Id, UI_PKEY_RecentItems, nullptr, &answer);
    VARTYPE type = VT_EMPTY;
    void* data = nullptr;
    // The checks build on each other: the value must be an array before its dimension and element
    // type are read, and the elements must be interface pointers before data is cast to them.
    if (SUCCEEDED(hr) && answer.vt == (VT_ARRAY | VT_UNKNOWN) && SafeArrayGetDim(answer.parray) == 1 &&
        SUCCEEDED(SafeArrayGetVartype(answer.parray, &type)) && type == VT_UNKNOWN &&
        SUCCEEDED(SafeArrayAccessData(answer.parray, &data))) {
        const ULONG count = answer.parray->rgsabound[0].cElements;
        for (ULONG i = 0; i < count; ++i) {
            // The pointer is borrowed from the array and not released. Null entries and those
            // without a property set are left out.
            IUnknown* entry = static_cast<IUnknown**>(data)[i];
            IUISimplePropertySet* set = nullptr;
            if (entry == nullptr ||
                FAILED(entry->QueryInterface(IID_IUISimplePropertySet, reinterpret_cast<void**>(&set))))
                continue;
            Item item;
            PROPVARIANT label;
            PropVariantInit(&label);
            if (SUCCEEDED(set->GetValue(UI_PKEY_Label, &label)) && label.vt == VT_LPWSTR && label.pwszVal != nullptr)
                item.Label = label.pwszVal;
            PropVariantClear(&label);
            item.Set = set; // the reference the query took
            command.Items.push_back(std::move(item));
        }
        // Must come before the clear below, because a safe array cannot be destroyed while its
        // data is locked.
        SafeArrayUnaccessData(answer.parray);
    }
    PropVariantClear(&answer);
}

// Brings a value to the type named by the key's property id and writes an independent copy to out.
// Returns false when no conversion applies, for example for a string given to a VT_BOOL key.
bool FrameworkImpl::Coerce(const PROPERTYKEY& key, const PROPVARIANT& value, PROPVARIANT& out) {
    PropVariantInit(&out);
    if (value.vt == key.pid)
        return SUCCEEDED(PropVariantCopy(&out, &value));
    if (key.pid == VT_DECIMAL && value.vt == VT_R8) {
        DECIMAL d{};
        if (FAILED(VarDecFromR8(value.dblVal, &d)))
            return false;
        out.decVal = d;
        // Set after decVal, because a DECIMAL overlays the whole PROPVARIANT including vt; the
        // other order would overwrite the type.
        out.vt = VT_DECIMAL;
        return true;
    }
    if (key.pid == VT_UI4 && (value.vt == VT_I4 || value.vt == VT_INT || value.vt == VT_UINT)) {
        out.vt = VT_UI4;
        // The signed and unsigned members share the same 32 bits, so nothing is range checked: 5
        // stays 5, and -1 becomes 0xFFFFFFFF, which is UI_COLLECTION_INVALIDINDEX.
        out.ulVal = value.ulVal;
        return true;
    }
    return false;
}

} // namespace Outside::Ribbon
