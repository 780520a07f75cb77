/*
 * Answers the Windows Ribbon framework's COM callbacks from tables of std::function objects keyed
 * by command id. A new command is given the combo-box or gallery handler if one of them knows its
 * id, otherwise the application object. Execute then runs the stored action, and UpdateProperty
 * asks a stored provider and packs the result into a PROPVARIANT. The two special handlers pass
 * property keys they do not answer back to the application. List contents reach the ribbon as
 * small property-set objects added to the collection it supplies.
 */
#include <UI/RibbonApplication.h>

#include <Outside/Com/OleAuto.h>

#include <cmath>
#include <new>

namespace UI::impl {
namespace {

bool Is(REFPROPERTYKEY a, REFPROPERTYKEY b) { return IsEqualPropertyKey(a, b); }

// A key of the table, with the value type it is defined with.
bool IsKey(REFPROPERTYKEY key, REFPROPERTYKEY expected) { return Is(key, expected) && key.pid == expected.pid; }

HRESULT Boolean(bool value, PROPVARIANT* out) { return InitPropVariantFromBoolean(value ? TRUE : FALSE, out); }

HRESULT Unsigned(std::uint32_t value, PROPVARIANT* out) { return InitPropVariantFromUInt32(value, out); }

// A task-memory copy of the text: an empty value and E_OUTOFMEMORY when it cannot be made.
HRESULT Text(const std::u16string& text, PROPVARIANT* out) {
    // Starting from an empty variant and setting vt last means a failure leaves nothing to free.
    // The buffer has to be task memory because PropVariantClear frees a VT_LPWSTR with
    // CoTaskMemFree; "abc" takes (3 + 1) * 2 = 8 bytes.
    PropVariantInit(out);
    auto* copy = static_cast<char16_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(char16_t)));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    out->vt = VT_LPWSTR;
    out->pwszVal = copy;
    return S_OK;
}

// The decimal value of v at the scale: 10^scale × |v| rounded, halves away from zero.
HRESULT Decimal(double v, std::int32_t scale, PROPVARIANT* out) {
    PropVariantInit(out);
    out->decVal.scale = static_cast<BYTE>(scale);
    // A DECIMAL keeps its sign apart from the magnitude, hence the fabs below: -2.25 at scale 1
    // becomes 22.5, is rounded to 23 and reads back as -2.3.
    out->decVal.sign = v < 0 ? DECIMAL_NEG : 0;
    out->decVal.Hi32 = 0;
    out->decVal.Lo64 = static_cast<uint64_t>(std::round(std::pow(10.0, scale) * std::fabs(v)));
    out->vt = VT_DECIMAL;
    return S_OK;
}

HRESULT FromR8(double v, PROPVARIANT* out) {
    PropVariantInit(out);
    // The DECIMAL shares its storage with the whole PROPVARIANT, and its reserved word lies where
    // vt is. The type can therefore be set only after the conversion has written decVal.
    const HRESULT hr = VarDecFromR8(v, &out->decVal);
    if (SUCCEEDED(hr))
        out->vt = VT_DECIMAL;
    return hr;
}

// The text of a key of a property set (empty when it is not there).
std::u16string TextOf(IUISimplePropertySet* set, REFPROPERTYKEY key) {
    PROPVARIANT value;
    PropVariantInit(&value);
    std::u16string text;
    if (SUCCEEDED(set->GetValue(key, &value)) && value.vt == VT_LPWSTR && value.pwszVal != nullptr)
        text = value.pwszVal;
    PropVariantClear(&value);
    return text;
}

// The framework's collection in the current value, or null.
IUICollection* CollectionOf(const PROPVARIANT* currentValue) {
    // A non-null result carries a reference from QueryInterface, which the caller must release.
    if (currentValue == nullptr || currentValue->vt != VT_UNKNOWN || currentValue->punkVal == nullptr)
        return nullptr;
    IUICollection* collection = nullptr;
    currentValue->punkVal->QueryInterface(IID_IUICollection, reinterpret_cast<void**>(&collection));
    return collection;
}

} // namespace

// The inverse of Decimal above: Lo64 of 1234 with scale 2 gives 12.34, negated when the sign is
// DECIMAL_NEG. It reads the low 64 bits of the magnitude, the part that Decimal fills in.
double DecimalToDouble(const DECIMAL& value) {
    const double magnitude = static_cast<double>(value.Lo64);
    return (value.sign == DECIMAL_NEG ? -magnitude : magnitude) / std::pow(10.0, value.scale);
}

// RibbonApplication

RibbonApplication::~RibbonApplication() {
    if (m_comboBox != nullptr)
        m_comboBox->Release();
    if (m_gallery != nullptr)
        m_gallery->Release();
}

HRESULT RibbonApplication::QueryInterface(REFIID riid, void** object) {
    void* pointer = nullptr;
    // COM requires the same pointer for IUnknown on every query, so it goes through
    // IUIApplication. The casts matter because the two base interfaces lie at different addresses
    // within the object.
    if (riid == IID_IUnknown || riid == IID_IUIApplication)
        pointer = static_cast<IUIApplication*>(this);
    else if (riid == IID_IUICommandHandler)
        pointer = static_cast<IUICommandHandler*>(this);
    return Give(pointer, object);
}

// Takes a reference to each handler that is not null and gives it a way back for property keys it
// does not answer. That back pointer is set without an AddRef, since counted references in both
// directions would keep the objects alive for good.
void RibbonApplication::SetHandlers(CComboBoxCommandHandler* comboBox, CGalleryCommandHandler* gallery) {
    m_comboBox = comboBox;
    m_gallery = gallery;
    if (m_comboBox != nullptr) {
        m_comboBox->AddRef();
        m_comboBox->m_application = static_cast<IUICommandHandler*>(this);
    }
    if (m_gallery != nullptr) {
        m_gallery->AddRef();
        m_gallery->m_application = static_cast<IUICommandHandler*>(this);
    }
}

HRESULT RibbonApplication::OnViewChanged(UINT viewId, UI_VIEWTYPE, IUnknown*, UI_VIEWVERB verb, INT) {
    // Only size changes of view 0 are handled. Until RibbonFrameworkImpl::Initialize has stored
    // the host, they are accepted and ignored.
    if (viewId != 0 || verb != UI_VIEWVERB_SIZE)
        return E_NOTIMPL;
    if (!m_host)
        return S_OK;
    // The callback runs first, then the host gets a WM_SIZE so that it can lay itself out around
    // the new ribbon height. The size sent is that of the whole window: a rectangle from (100, 50)
    // to (900, 650) goes out as 800 by 600.
    if (m_resized)
        m_resized();
    RECT rect{};
    GetWindowRect(m_host.GetHandle(), &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    SendMessageW(m_host.GetHandle(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    return S_OK;
}

namespace {

// While the application hands a call to its combo-box or gallery handler.
thread_local bool t_handingOver = false;
// Holds the flag for one scope and clears it on an early return or an exception too. Both users
// create it only while the flag is clear, so the destructor need not restore an earlier value.
struct HandingOver {
    HandingOver() { t_handingOver = true; }
    ~HandingOver() { t_handingOver = false; }
    HandingOver(const HandingOver&) = delete;
    HandingOver& operator=(const HandingOver&) = delete;
};

} // namespace

HRESULT RibbonApplication::OnCreateUICommand(UINT commandId, UI_COMMANDTYPE, IUICommandHandler** handler) {
    // The callback comes before the lookup, so entries it adds for this command already count in
    // the Knows tests below.
    if (m_commandCreated)
        m_commandCreated(static_cast<int>(commandId));
    const int command = static_cast<int>(commandId);
    // The combo box is tried before the gallery, so a command registered with both belongs to the
    // combo box.
    if (m_comboBox != nullptr && m_comboBox->Knows(command))
        return m_comboBox->QueryInterface(IID_IUICommandHandler, reinterpret_cast<void**>(handler));
    if (m_gallery != nullptr && m_gallery->Knows(command))
        return m_gallery->QueryInterface(IID_IUICommandHandler, reinterpret_cast<void**>(handler));
    return QueryInterface(IID_IUICommandHandler, reinterpret_cast<void**>(handler));
}

HRESULT RibbonApplication::OnDestroyUICommand(UINT, UI_COMMANDTYPE, IUICommandHandler*) { return S_OK; }

HRESULT RibbonApplication::Execute(UINT commandId, UI_EXECUTIONVERB verb, const PROPERTYKEY* key,
                                   const PROPVARIANT* currentValue, IUISimplePropertySet* commandExecutionProperties) {
    const int command = static_cast<int>(commandId);
    // A combo box or gallery whose handlers came after the ribbon made its command (once: the
    // handlers hand back what they do not answer).
    if (!t_handingOver) {
        // Lives to the end of this block: it covers the handler's call but is gone when the
        // application goes on to its own tables below.
        const HandingOver once;
        if (m_comboBox != nullptr && m_comboBox->Knows(command))
            return m_comboBox->Execute(commandId, verb, key, currentValue, commandExecutionProperties);
        if (m_gallery != nullptr && m_gallery->Knows(command))
            return m_gallery->Execute(commandId, verb, key, currentValue, commandExecutionProperties);
    }
    if (verb == UI_EXECUTIONVERB_EXECUTE) {
        // A plain action takes precedence: a command found in m_execute does not run its decimal
        // action. A missing current value reaches the decimal action as 0, since the zeroed
        // DECIMAL is 0 / 10^0.
        if (auto found = m_execute.find(command); found != m_execute.end()) {
            found->second();
        } else if (auto decimal = m_decimalExecute.find(command); decimal != m_decimalExecute.end()) {
            DECIMAL value{};
            if (currentValue != nullptr)
                value = currentValue->decVal;
            decimal->second(DecimalToDouble(value));
        }
    }
    if (key != nullptr && Is(*key, UI_PKEY_ColorType)) {
        std::uint32_t type = 0;
        if (currentValue != nullptr && currentValue->vt == VT_UI4)
            type = currentValue->ulVal;
        int color = 0;
        // Only an RGB choice carries a color, and it sits in the execution properties, not in the
        // current value. Automatic is passed on as 8; in other cases, or when the color cannot be
        // read, the handler receives 0.
        if (type == UI_SWATCHCOLORTYPE_AUTOMATIC) {
            color = 8;
        } else if (type == UI_SWATCHCOLORTYPE_RGB && commandExecutionProperties != nullptr) {
            PROPVARIANT value;
            PropVariantInit(&value);
            if (SUCCEEDED(commandExecutionProperties->GetValue(UI_PKEY_Color, &value)) && value.vt == VT_UI4)
                color = static_cast<int>(value.ulVal);
            PropVariantClear(&value);
        }
        if (auto found = m_colorExecute.find(command); found != m_colorExecute.end())
            found->second(color);
    }
    return S_OK;
}

// Asks the provider once and keeps its answer, so that the keys of one spinner are answered from
// the same set of values. SetOnSpinnerValues drops the cached answer; an invalidation alone does
// not. Null means that the command has no spinner entry or no provider. The pointer refers into
// the table and must not be kept past another SetOnSpinnerValues call.
const SpinnerInitValues* RibbonApplication::SpinnerValues(int command) {
    auto found = m_spinners.find(command);
    if (found == m_spinners.end())
        return nullptr;
    Spinner& spinner = found->second;
    if (!spinner.cached) {
        if (!spinner.provider)
            return nullptr;
        spinner.cached = spinner.provider();
    }
    return &*spinner.cached;
}

HRESULT RibbonApplication::UpdateProperty(UINT commandId, REFPROPERTYKEY key, const PROPVARIANT* currentValue,
                                          PROPVARIANT* newValue) {
    if (newValue == nullptr)
        return E_POINTER;
    const int command = static_cast<int>(commandId);
    // As in Execute.
    if (!t_handingOver) {
        // Needed because the special handlers call this method again for keys they do not answer,
        // such as UI_PKEY_Label. The second entry finds the flag set, skips this block and reads
        // the application's own tables; without the flag the two would call each other without
        // end.
        const HandingOver once;
        if (m_comboBox != nullptr && m_comboBox->Knows(command))
            return m_comboBox->UpdateProperty(commandId, key, currentValue, newValue);
        if (m_gallery != nullptr && m_gallery->Knows(command))
            return m_gallery->UpdateProperty(commandId, key, currentValue, newValue);
    }
    // Tests for an entry before operator[] is used. Indexing with an unknown command would insert
    // an empty function, and calling that throws std::bad_function_call.
    const auto provider = [command](auto& table) { return table.find(command) != table.end(); };
    if (IsKey(key, UI_PKEY_BooleanValue))
        return provider(m_booleanValue) ? Boolean(m_booleanValue[command](), newValue) : E_FAIL;
    if (IsKey(key, UI_PKEY_Enabled))
        return provider(m_enabled) ? Boolean(m_enabled[command](), newValue) : E_FAIL;
    if (IsKey(key, UI_PKEY_DecimalValue)) {
        if (!provider(m_decimalValue))
            return E_FAIL;
        // The value is rounded to the spinner's decimal places: 12.34 with one place is sent as
        // 123 at scale 1. Without spinner values it is rounded to a whole number, here 12.
        const double value = m_decimalValue[command]();
        const SpinnerInitValues* spinner = SpinnerValues(command);
        return Decimal(value, spinner != nullptr ? spinner->decimalPlaces : 0, newValue);
    }
    if (IsKey(key, UI_PKEY_MinValue) || IsKey(key, UI_PKEY_MaxValue) || IsKey(key, UI_PKEY_Increment)) {
        const SpinnerInitValues* spinner = SpinnerValues(command);
        if (spinner == nullptr)
            return E_FAIL;
        return FromR8(IsKey(key, UI_PKEY_MinValue)   ? spinner->minValue
                      : IsKey(key, UI_PKEY_MaxValue) ? spinner->maxValue
                                                     : spinner->increment,
                      newValue);
    }
    if (IsKey(key, UI_PKEY_DecimalPlaces)) {
        const SpinnerInitValues* spinner = SpinnerValues(command);
        return spinner != nullptr ? Unsigned(static_cast<std::uint32_t>(spinner->decimalPlaces), newValue) : E_FAIL;
    }
    if (IsKey(key, UI_PKEY_FormatString) || IsKey(key, UI_PKEY_RepresentativeString)) {
        const SpinnerInitValues* spinner = SpinnerValues(command);
        if (spinner == nullptr)
            return E_FAIL;
        Text(IsKey(key, UI_PKEY_FormatString) ? spinner->formatString : spinner->representativeString, newValue);
        return S_OK;
    }
    if (IsKey(key, UI_PKEY_ContextAvailable))
        return provider(m_contextAvailable) ? Unsigned(m_contextAvailable[command](), newValue) : E_FAIL;
    // The answer is RGB whether or not the command has a color provider; the color itself is asked
    // for through UI_PKEY_Color.
    if (IsKey(key, UI_PKEY_ColorType))
        return Unsigned(UI_SWATCHCOLORTYPE_RGB, newValue);
    if (IsKey(key, UI_PKEY_Color))
        return provider(m_color) ? Unsigned(static_cast<std::uint32_t>(m_color[command]()), newValue) : E_FAIL;
    if (IsKey(key, UI_PKEY_StringValue))
        return provider(m_stringValue) ? Text(m_stringValue[command](), newValue) : E_FAIL;
    if (IsKey(key, UI_PKEY_Label))
        return provider(m_label) ? Text(m_label[command](), newValue) : E_FAIL;
    return E_FAIL;
}

// CComboBoxCommandHandler

HRESULT CComboBoxCommandHandler::QueryInterface(REFIID riid, void** object) {
    return Give(riid == IID_IUnknown || riid == IID_IUICommandHandler ? static_cast<IUICommandHandler*>(this) : nullptr,
                object);
}

// One entry in any table is enough to claim the command. This decides both which handler
// OnCreateUICommand returns and which calls the application passes on.
bool CComboBoxCommandHandler::Knows(int command) const {
    return m_execute.count(command) != 0 || m_items.count(command) != 0 || m_text.count(command) != 0 ||
           m_enabled.count(command) != 0;
}

HRESULT CComboBoxCommandHandler::Execute(UINT commandId, UI_EXECUTIONVERB verb, const PROPERTYKEY*, const PROPVARIANT*,
                                         IUISimplePropertySet* commandExecutionProperties) {
    if (verb != UI_EXECUTIONVERB_EXECUTE || commandExecutionProperties == nullptr)
        return S_OK;
    auto found = m_execute.find(static_cast<int>(commandId));
    if (found != m_execute.end())
        found->second(TextOf(commandExecutionProperties, UI_PKEY_Label));
    return S_OK;
}

HRESULT CComboBoxCommandHandler::UpdateProperty(UINT commandId, REFPROPERTYKEY key, const PROPVARIANT* currentValue,
                                                PROPVARIANT* newValue) {
    if (newValue == nullptr)
        return E_POINTER;
    const int command = static_cast<int>(commandId);
    if (IsKey(key, UI_PKEY_Enabled)) {
        // A combo box needs its own entry here: a miss is answered with E_FAIL and does not fall
        // back to the application's m_enabled.
        auto found = m_enabled.find(command);
        return found != m_enabled.end() ? Boolean(found->second(), newValue) : E_FAIL;
    }
    if (IsKey(key, UI_PKEY_ItemsSource)) {
        auto found = m_items.find(command);
        if (found == m_items.end())
            return E_FAIL;
        std::vector<std::u16string> texts;
        found->second(texts);
        // The list is filled in place in the ribbon's own collection, so newValue is left alone.
        // Clear comes before the additions, otherwise a refresh would append the new items to the
        // old ones.
        IUICollection* collection = CollectionOf(currentValue);
        if (collection == nullptr)
            return E_FAIL;
        collection->Clear();
        for (const std::u16string& text : texts) {
            auto* item = new (std::nothrow) CItemProperties(text);
            if (item == nullptr)
                continue;
            item->AddRef();
            collection->Add(static_cast<IUISimplePropertySet*>(item));
            item->Release();
        }
        collection->Release();
        return S_OK;
    }
    if (IsKey(key, UI_PKEY_SelectedItem))
        return Unsigned(0, newValue);
    if (IsKey(key, UI_PKEY_StringValue)) {
        auto found = m_text.find(command);
        return found != m_text.end() ? Text(found->second(), newValue) : E_FAIL;
    }
    if (m_application == nullptr)
        return E_FAIL;
    return m_application->UpdateProperty(commandId, key, currentValue, newValue);
}

// CGalleryCommandHandler

HRESULT CGalleryCommandHandler::QueryInterface(REFIID riid, void** object) {
    return Give(riid == IID_IUnknown || riid == IID_IUICommandHandler ? static_cast<IUICommandHandler*>(this) : nullptr,
                object);
}

bool CGalleryCommandHandler::Knows(int command) const {
    return m_execute.count(command) != 0 || m_items.count(command) != 0 || m_categories.count(command) != 0 ||
           m_selection.count(command) != 0 || m_enabled.count(command) != 0;
}

HRESULT CGalleryCommandHandler::Execute(UINT commandId, UI_EXECUTIONVERB verb, const PROPERTYKEY*, const PROPVARIANT*,
                                        IUISimplePropertySet* commandExecutionProperties) {
    if (verb != UI_EXECUTIONVERB_EXECUTE || commandExecutionProperties == nullptr)
        return S_OK;
    // The action gets the item's value and not its label, the same string that
    // UI_PKEY_SelectedItem compares with.
    auto found = m_execute.find(static_cast<int>(commandId));
    if (found != m_execute.end())
        found->second(TextOf(commandExecutionProperties, UI_PKEY_StringValue));
    return S_OK;
}

HRESULT CGalleryCommandHandler::UpdateProperty(UINT commandId, REFPROPERTYKEY key, const PROPVARIANT* currentValue,
                                               PROPVARIANT* newValue) {
    if (newValue == nullptr)
        return E_POINTER;
    const int command = static_cast<int>(commandId);
    if (IsKey(key, UI_PKEY_Enabled)) {
        auto found = m_enabled.find(command);
        return found != m_enabled.end() ? Boolean(found->second(), newValue) : E_FAIL;
    }
    if (IsKey(key, UI_PKEY_ItemsSource)) {
        auto found = m_items.find(command);
        if (found == m_items.end())
            return E_FAIL;
        // The items are kept after this call because UI_PKEY_SelectedItem searches them to turn a
        // value into an index. Clearing first hands the provider an empty vector.
        std::vector<RibbonItem>& cache = m_itemCache[command];
        cache.clear();
        found->second(cache);
        IUICollection* collection = CollectionOf(currentValue);
        if (collection == nullptr)
            return E_FAIL;
        collection->Clear();
        for (const RibbonItem& item : cache) {
            auto* set = new (std::nothrow) CPropertySet();
            if (set == nullptr)
                continue;
            // Stays null when the item has no bitmap or the factory cannot be created, and the
            // item is then added without a picture. UI_OWNERSHIP_COPY makes the ribbon copy the
            // bitmap, so the item's image object still owns its handle.
            IUIImage* image = nullptr;
            if (item.image && item.image->GetHandle() != nullptr) {
                IUIImageFromBitmap* factory = nullptr;
                if (SUCCEEDED(CoCreateInstance(CLSID_UIRibbonImageFromBitmapFactory, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IUIImageFromBitmap, reinterpret_cast<void**>(&factory)))) {
                    factory->CreateImage(item.image->GetHandle(), UI_OWNERSHIP_COPY, &image);
                    factory->Release();
                }
            }
            set->Initialize(item.label, item.value, item.categoryId, image);
            if (image != nullptr)
                image->Release();
            collection->Add(set);
            set->Release();
        }
        collection->Release();
        return S_OK;
    }
    if (IsKey(key, UI_PKEY_Categories)) {
        auto found = m_categories.find(command);
        if (found == m_categories.end())
            return E_FAIL;
        std::vector<RibbonCategory> categories;
        found->second(categories);
        IUICollection* collection = CollectionOf(currentValue);
        if (collection == nullptr)
            return E_FAIL;
        collection->Clear();
        for (const RibbonCategory& category : categories) {
            auto* set = new (std::nothrow) CPropertySet();
            if (set == nullptr)
                continue;
            // A category uses the same kind of property set as an item, with only its label and id
            // filled in.
            set->Initialize(category.label, std::u16string(), category.id, nullptr);
            collection->Add(set);
            set->Release();
        }
        collection->Release();
        return S_OK;
    }
    if (IsKey(key, UI_PKEY_SelectedItem)) {
        // Becomes the index of the first cached item whose value equals the selected one: values
        // a, b, c with b selected give 1. Without a provider or a match, or before the items have
        // been asked for, it stays 0.
        std::uint32_t index = 0;
        auto found = m_selection.find(command);
        if (found != m_selection.end()) {
            const std::u16string selected = found->second();
            const std::vector<RibbonItem>& cache = m_itemCache[command];
            for (std::size_t i = 0; i < cache.size(); ++i)
                if (cache[i].value == selected) {
                    index = static_cast<std::uint32_t>(i);
                    break;
                }
        }
        return Unsigned(index, newValue);
    }
    if (m_application == nullptr)
        return E_FAIL;
    return m_application->UpdateProperty(commandId, key, currentValue, newValue);
}

// CItemProperties

HRESULT CItemProperties::QueryInterface(REFIID riid, void** object) {
    return Give(riid == IID_IUnknown || riid == IID_IUISimplePropertySet ? static_cast<IUISimplePropertySet*>(this)
                                                                         : nullptr,
                object);
}

HRESULT CItemProperties::GetValue(REFPROPERTYKEY key, PROPVARIANT* value) {
    if (value == nullptr)
        return E_POINTER;
    if (!Is(key, UI_PKEY_Label))
        return E_NOTIMPL;
    return Text(m_label, value);
}

// CPropertySet

CPropertySet::~CPropertySet() {
    if (m_image != nullptr)
        m_image->Release();
}

HRESULT CPropertySet::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IUISimplePropertySet) {
        *object = static_cast<IUISimplePropertySet*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

void CPropertySet::Initialize(const std::u16string& label, const std::u16string& value, std::int32_t categoryId,
                              IUIImage* image) {
    m_label = label;
    m_value = value;
    m_categoryId = categoryId;
    // The new image is referenced before the old one is released, so passing the image already
    // held does not destroy it in between.
    if (image != nullptr)
        image->AddRef();
    if (m_image != nullptr)
        m_image->Release();
    m_image = image;
}

HRESULT CPropertySet::GetValue(REFPROPERTYKEY key, PROPVARIANT* value) {
    if (value == nullptr)
        return E_POINTER;
    // Emptied up front, so the S_FALSE and E_FAIL paths leave nothing for the caller to free.
    PropVariantInit(value);
    if (Is(key, UI_PKEY_ItemImage)) {
        if (m_image == nullptr)
            return S_FALSE;
        // The variant carries its own reference, which the caller gives back with
        // PropVariantClear.
        m_image->AddRef();
        value->vt = VT_UNKNOWN;
        value->punkVal = m_image;
        return S_OK;
    }
    if (Is(key, UI_PKEY_Label))
        return Text(m_label, value);
    if (Is(key, UI_PKEY_StringValue))
        return Text(m_value, value);
    if (Is(key, UI_PKEY_CategoryId))
        return Unsigned(static_cast<std::uint32_t>(m_categoryId), value);
    if (Is(key, UI_PKEY_CommandId)) {
        // -1 marks a set without a command; S_FALSE with an empty value says so without reporting
        // an error.
        if (m_commandId == -1)
            return S_FALSE;
        return Unsigned(static_cast<std::uint32_t>(m_commandId), value);
    }
    if (Is(key, UI_PKEY_CommandType))
        return Unsigned(static_cast<std::uint32_t>(m_commandType), value);
    return E_FAIL;
}

} // namespace UI::impl
