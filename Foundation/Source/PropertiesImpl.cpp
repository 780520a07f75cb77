#include "PropertiesImpl.h"

#include "PropertyValueConversion.h"
#include "VariantListImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Fnv.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/Exports.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace Data::impl {

namespace {

using Structures::_VARIANT;
using Structures::ValueType;

constexpr const char* MissingProperty = "Property %s does not exists in the current implementation!";
constexpr const char* MissingForRename = "Property %s does not exists!!";
constexpr const char* MissingForEdit = "Property %s does not exists";

// Stands in for the value of a secret property in error texts.
constexpr const char* HiddenValue = "***";


const char* CheckedText(const char* text) {
    Core::CheckNotNull(text);
    return text;
}

// A checked copy of a caller's record: null and undefined type codes are refused.
Variant CheckedCopy(const _VARIANT* value) {
    Core::CheckNotNull(value);
    return Variant(value);
}

bool ContainsFolded(std::string_view text, std::string_view word) noexcept {
    if (word.size() > text.size())
        return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < word.size() && Core::ToLower(text[i + j]) == word[j])
            ++j;
        if (j == word.size())
            return true;
    }
    return false;
}

// Properties that hold protected strings (passwords, keys, tokens) declare the
// secure string's class or interface as their expected type.
bool IsSecretType(std::string_view classType, std::string_view interfaceType) noexcept {
    return ContainsFolded(classType, "securestring") || ContainsFolded(interfaceType, "securestring");
}

Core::Ptr<Interfaces::IString> NewString(std::string_view text) {
    Core::Ptr<Interfaces::IString> string;
    Data_CreateString(string.GetAddressOf());
    if (string.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IString>());
    string->SetUtf8(text.data(), text.size());
    return string;
}

// --- copies for clones: objects that can change are duplicated ---

Core::Ptr<Interfaces::IString> CopyString(Interfaces::IString* source) {
    Core::Ptr<Interfaces::IString> copy;
    Data_CreateString(copy.GetAddressOf());
    if (copy.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IString>());
    const std::uint64_t length = source->GetLength();
    if (length != 0 && source->GetSize() == (length + 1) * sizeof(char16_t)) {
        copy->SetUtf16(static_cast<const char16_t*>(source->GetData()), static_cast<std::size_t>(length));
    } else if (const char* text = source->GetUtf8(); text != nullptr) {
        copy->SetUtf8(text, static_cast<std::size_t>(source->GetLength()));
    }
    return copy;
}

Core::Ptr<Core::IObject> CopyArray(Interfaces::IArray* source) {
    Core::Ptr<Interfaces::IArray> copy;
    if (!Data_CreateArray(copy.GetAddressOf()))
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IArray>());
    const std::uint64_t elementSize = source->GetElementSize();
    const std::uint64_t count = source->GetCount();
    std::uint64_t bytes = 0;
    if (!__builtin_mul_overflow(elementSize, count, &bytes) && bytes == source->GetSize())
        copy->Assign(source->GetData(), elementSize, count);
    else
        copy->Assign(source->GetData(), 1, source->GetSize());
    return Core::Ptr<Core::IObject>(copy.GetRaw());
}

template <class Document>
void CopyDocumentText(Document* source, Document* copy) {
    if (Interfaces::IString* text = source->GetText()) {
        const char* utf8 = text->GetUtf8();
        copy->SetText(utf8 != nullptr ? utf8 : "", utf8 != nullptr ? static_cast<std::size_t>(text->GetLength()) : 0);
    }
}

Core::Ptr<Core::IObject> CopyList(Interfaces::IObjectList* source, bool strings) {
    Core::Ptr<Interfaces::IObjectList> copy;
    if (!Data_CreateObjectList(copy.GetAddressOf()))
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IObjectList>());
    for (std::size_t i = 0, count = source->GetCount(); i < count; ++i) {
        Core::IObject* item = source->GetAt(i);
        auto* string = strings ? dynamic_cast<Interfaces::IString*>(item) : nullptr;
        if (string != nullptr)
            copy->Add(CopyString(string).GetRaw());
        else
            copy->Add(item);
    }
    return Core::Ptr<Core::IObject>(copy.GetRaw());
}

// The object a clone keeps in place of the source's, or null to share it
// (objects that do not change, or of a kind unknown here).
Core::Ptr<Core::IObject> CopyObject(ValueType type, Core::IObject* object) {
    switch (type) {
    case ValueType::Array:
        if (auto* array = dynamic_cast<Interfaces::IArray*>(object))
            return CopyArray(array);
        break;
    case ValueType::String:
        if (auto* string = dynamic_cast<Interfaces::IString*>(object))
            return Core::Ptr<Core::IObject>(CopyString(string).GetRaw());
        break;
    case ValueType::DateTime:
        if (auto* dateTime = dynamic_cast<Interfaces::IDateTime*>(object)) {
            Core::Ptr<Interfaces::IDateTime> copy;
            dateTime->Clone(copy.GetAddressOf());
            if (copy.IsEmpty())
                Core::detail::ThrowNull(Core::TypeName<Interfaces::IDateTime>());
            return Core::Ptr<Core::IObject>(copy.GetRaw());
        }
        break;
    case ValueType::JsonDocument:
        if (auto* document = dynamic_cast<Interfaces::IJsonDocument*>(object)) {
            Core::Ptr<Interfaces::IJsonDocument> copy;
            if (!Data_CreateJsonDocument(copy.GetAddressOf()))
                Core::detail::ThrowNull(Core::TypeName<Interfaces::IJsonDocument>());
            CopyDocumentText(document, copy.GetRaw());
            return Core::Ptr<Core::IObject>(copy.GetRaw());
        }
        break;
    case ValueType::XmlDocument:
        if (auto* document = dynamic_cast<Interfaces::IXmlDocument*>(object)) {
            Core::Ptr<Interfaces::IXmlDocument> copy;
            if (!Data_CreateXmlDocument(copy.GetAddressOf()))
                Core::detail::ThrowNull(Core::TypeName<Interfaces::IXmlDocument>());
            CopyDocumentText(document, copy.GetRaw());
            return Core::Ptr<Core::IObject>(copy.GetRaw());
        }
        break;
    case ValueType::ObjectList:
    case ValueType::StringList:
        if (auto* list = dynamic_cast<Interfaces::IObjectList*>(object))
            return CopyList(list, type == ValueType::StringList);
        break;
    default:
        break;
    }
    return Core::Ptr<Core::IObject>();
}

// Whether a clone keeps a copy of the value's object in place of it (see CopyObject).
bool ClonesCopy(const Variant& value) noexcept {
    if (Structures::KindOf(value) != static_cast<std::uint16_t>(Structures::ValueKind::Reference))
        return false;
    void* address;
    std::memcpy(&address, value.Value, sizeof address);
    if (address == nullptr)
        return false;
    switch (value.GetType()) {
    case ValueType::Array:
    case ValueType::String:
    case ValueType::DateTime:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument:
    case ValueType::ObjectList:
    case ValueType::StringList: return true;
    default: return false;
    }
}

Variant DetachedCopy(const Variant& value) {
    if (Structures::KindOf(value) != static_cast<std::uint16_t>(Structures::ValueKind::Reference))
        return value;
    void* address;
    std::memcpy(&address, value.Value, sizeof address);
    if (address == nullptr)
        return value;
    Core::Ptr<Core::IObject> copy = CopyObject(value.GetType(), static_cast<Core::IObject*>(address));
    if (copy.IsEmpty())
        return value;
    // Same type code and kind, the new object in place of the old one.
    Structures::_VARIANT record = value;
    Core::IObject* raw = copy.GetRaw();
    std::memcpy(record.Value, &raw, sizeof raw);
    return Variant(&record);
}

template <class F>
bool Boundary(Core::IErrorCode** error, F&& body) noexcept {
    return Core::CallBoundary(error, [&]() -> bool { return body(); });
}

} // namespace

std::size_t PropertyNameHash::operator()(std::string_view name) const noexcept {
    std::uint64_t hash = Core::Fnv1a64Basis;
    for (char c : name)
        hash = Core::Fnv1a64Add(hash, static_cast<unsigned char>(Core::ToLower(c)));
    return static_cast<std::size_t>(hash);
}

bool PropertyNameEqual::operator()(std::string_view left, std::string_view right) const noexcept {
    return Core::EqualsIgnoreCase(left, right);
}

const std::string& PropertiesImpl::TextsHolder::Get(std::string Texts::*field) const {
    static const std::string empty;
    return m_texts ? (*m_texts).*field : empty;
}

void PropertiesImpl::TextsHolder::Assign(std::string description, std::string classType, std::string interfaceType) {
    if (description.empty() && classType.empty() && interfaceType.empty()) {
        m_texts.reset();
        return;
    }
    // Only while an entry still holds it: the record goes with the last entry, not with the thread.
    thread_local std::weak_ptr<const Texts> last;
    std::shared_ptr<const Texts> shared = last.lock();
    if (!shared || shared->Description != description || shared->ClassType != classType ||
        shared->InterfaceType != interfaceType) {
        shared = std::make_shared<const Texts>(
            Texts{std::move(description), std::move(classType), std::move(interfaceType)});
        last = shared;
    }
    m_texts = std::move(shared);
}

void PropertiesImpl::TextsHolder::Set(std::string Texts::*field, std::string text) {
    Texts texts = m_texts ? *m_texts : Texts{};
    texts.*field = std::move(text);
    Assign(std::move(texts.Description), std::move(texts.ClassType), std::move(texts.InterfaceType));
}

std::size_t PropertiesImpl::State::Position(std::string_view name) const noexcept {
    if (index.empty()) {
        for (std::size_t i = 0; i < properties.size(); ++i)
            if (PropertyNameEqual()(properties[i].Name, name))
                return i;
        return NoEntry;
    }
    const std::size_t mask = index.size() - 1;
    for (std::size_t slot = PropertyNameHash()(name) & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t entry = index[slot];
        if (entry == 0)
            return NoEntry;
        if (PropertyNameEqual()(properties[entry - 1].Name, name))
            return entry - 1;
    }
}

void PropertiesImpl::State::IndexAt(std::size_t position) noexcept {
    const std::size_t mask = index.size() - 1;
    std::size_t slot = PropertyNameHash()(properties[position].Name) & mask;
    while (index[slot] != 0)
        slot = (slot + 1) & mask;
    index[slot] = static_cast<std::uint32_t>(position + 1);
}

void PropertiesImpl::State::RebuildIndex() {
    const std::size_t slots = SlotsFor(properties.size());
    if (slots == 0) {
        std::vector<std::uint32_t>().swap(index);
        return;
    }
    index.assign(slots, 0);
    for (std::size_t i = 0; i < properties.size(); ++i)
        IndexAt(i);
}

std::size_t PropertiesImpl::SlotsFor(std::size_t entries) noexcept {
    if (entries < IndexedFrom)
        return 0;
    std::size_t slots = 16;
    while (slots < entries * 2)
        slots *= 2;
    return slots;
}

std::uint64_t PropertiesImpl::NewLayout() noexcept {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::size_t PropertiesImpl::HintedPosition(const char* name, Data_PropertyHint& hint) const noexcept {
    // The entry the hint names is taken when it is spelled as asked (any other spelling is searched).
    if (hint.layout == m_state->layout && hint.position < m_state->properties.size()) {
        const std::string& listed = m_state->properties[hint.position].Name;
        std::size_t i = 0;
        while (i < listed.size() && name[i] == listed[i])
            ++i;
        if (i == listed.size() && name[i] == '\0')
            return hint.position;
    }
    const std::size_t position = m_state->Position(name);
    if (position != NoEntry)
        hint = {m_state->layout, position};
    return position;
}

bool PropertiesImpl::SetValueAt(const char* name, Data_PropertyHint& hint, const Structures::_VARIANT* value,
                                Core::IErrorCode** error) {
    return Boundary(error, [&] {
        CheckedText(name);
        Variant copy = CheckedCopy(value);
        const std::size_t position = HintedPosition(name, hint);
        if (position == NoEntry)
            throw std::runtime_error(Core::StringFormat(MissingProperty, name));
        Store(name, Own().properties[position], copy);
        return true;
    });
}

bool PropertiesImpl::GetRawValueAt(const char* name, Data_PropertyHint& hint, Structures::_VARIANT* value,
                                   std::int32_t* type, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        CheckedText(name);
        Core::CheckNotNull(value);
        const std::size_t position = HintedPosition(name, hint);
        if (position == NoEntry)
            throw std::runtime_error(Core::StringFormat(MissingProperty, name));
        const Property& property = m_state->properties[position];
        property.Value.CopyTo(value);
        *type = property.ValueType;
        return true;
    });
}

PropertiesImpl::PropertiesImpl() : m_state(new State()) {}

PropertiesImpl::~PropertiesImpl() { Leave(m_state); }

void PropertiesImpl::Leave(State* state) noexcept {
    if (state != nullptr && state->sharers.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete state;
}

bool PropertiesImpl::Shareable() const noexcept {
    return std::none_of(m_state->properties.begin(), m_state->properties.end(),
                        [](const Property& property) { return ClonesCopy(property.Value); });
}

PropertiesImpl::State& PropertiesImpl::Own() {
    // Another set that shared the entries and let go of them has finished reading them.
    if (m_state->sharers.load(std::memory_order_acquire) == 1)
        return *m_state;
    auto copy = std::make_unique<State>();
    copy->properties = m_state->properties;
    copy->index = m_state->index;
    copy->layout = m_state->layout;
    Leave(m_state);
    m_state = copy.release();
    return *m_state;
}

const PropertiesImpl::Property& PropertiesImpl::Find(const char* name, const char* missingFormat) const {
    const std::size_t position = m_state->Position(name);
    if (position == NoEntry)
        throw std::runtime_error(Core::StringFormat(missingFormat, name));
    return m_state->properties[position];
}

PropertiesImpl::Property& PropertiesImpl::FindOwned(const char* name, const char* missingFormat) {
    // A missing name is refused before anything is copied.
    const std::size_t position = m_state->Position(name);
    if (position == NoEntry)
        throw std::runtime_error(Core::StringFormat(missingFormat, name));
    return Own().properties[position];
}

bool PropertiesImpl::GetNames(Interfaces::IVariantList** names, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckOutPointer(names);
        Core::Ptr<Interfaces::IVariantList> list = Core::MakeObject<VariantListImpl>();
        for (const Property& property : m_state->properties) {
            Variant text = Variant::FromString(property.Name);
            list->Add(&text);
        }
        list.MoveTo(names);
        return true;
    });
}

void PropertiesImpl::Store(const char* name, Property& property, const Variant& value) {
    if (Structures::IsNullOrEmpty(value) && !property.Required) {
        property.Value = value;
        return;
    }
    const std::uint16_t type = Structures::TypeOf(value);
    if (type != static_cast<std::uint16_t>(ValueType::IObject) && !IsCompatibleValueType(type, property.ValueType)) {
        const std::string text =
            IsSecretType(property.Extra.Get(&Texts::ClassType), property.Extra.Get(&Texts::InterfaceType))
                ? std::string(HiddenValue)
                : value.ToString();
        throw std::runtime_error(Core::StringFormat(
            "Type %s of the input value %s is not compatible with property %s which expects value type of %s",
            Structures::ValueTypeName(type), text, name, Structures::ValueTypeName(property.ValueType)));
    }
    if (!ConvertValue(property.Value, value, static_cast<ValueType>(property.ValueType)))
        throw std::runtime_error("Not supported!");
}

bool PropertiesImpl::SetValue(const char* name, const Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        CheckedText(name);
        Variant copy = CheckedCopy(value);
        Property& property = FindOwned(name, MissingProperty);
        Store(name, property, copy);
        return true;
    });
}

bool PropertiesImpl::GetValueOf(const char* name, Structures::_VARIANT* value, bool checkRequired,
                                Core::IErrorCode** error) {
    return Boundary(error, [&] {
        CheckedText(name);
        Core::CheckNotNull(value);
        const Property& property = Find(name, MissingProperty);
        if (checkRequired && property.Required && Structures::IsNullOrEmpty(property.Value))
            throw std::runtime_error(
                Core::StringFormat("Property %s does not have its value set which is required!", name));
        property.Value.CopyTo(value);
        return true;
    });
}

bool PropertiesImpl::GetValue(const char* name, Structures::_VARIANT* value, Core::IErrorCode** error) {
    return GetValueOf(name, value, true, error);
}

bool PropertiesImpl::GetRawValue(const char* name, Structures::_VARIANT* value, Core::IErrorCode** error) {
    return GetValueOf(name, value, false, error);
}

bool PropertiesImpl::GetText(const char* name, Interfaces::IString** text, std::string Texts::*field,
                             Core::IErrorCode** error) {
    return Boundary(error, [&] {
        CheckedText(name);
        Core::CheckOutPointer(text);
        const Property& property = Find(name, MissingProperty);
        Core::Ptr<Interfaces::IString> string = NewString(property.Extra.Get(field));
        string.MoveTo(text);
        return true;
    });
}

bool PropertiesImpl::GetDescription(const char* name, Interfaces::IString** text, Core::IErrorCode** error) {
    return GetText(name, text, &Texts::Description, error);
}

bool PropertiesImpl::GetClassType(const char* name, Interfaces::IString** text, Core::IErrorCode** error) {
    return GetText(name, text, &Texts::ClassType, error);
}

bool PropertiesImpl::GetInterfaceType(const char* name, Interfaces::IString** text, Core::IErrorCode** error) {
    return GetText(name, text, &Texts::InterfaceType, error);
}

std::int32_t PropertiesImpl::GetValueType(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::int32_t {
        CheckedText(name);
        return Find(name, MissingProperty).ValueType;
    });
}

bool PropertiesImpl::Exists(const char* name) {
    if (name == nullptr)
        return false;
    return m_state->Position(name) != NoEntry;
}

bool PropertiesImpl::RegisterProperty(const char* name, const char* description, std::int32_t valueType,
                                      const char* classType, const char* interfaceType, bool isRequired,
                                      Core::IErrorCode** error) {
    return Boundary(error, [&] {
        CheckedText(name);
        CheckedText(description);
        const auto lowBits = static_cast<std::uint16_t>(static_cast<std::uint32_t>(valueType));
        if (lowBits > static_cast<std::uint16_t>(ValueType::StringList) || valueType < 3)
            throw std::runtime_error(Core::StringFormat(
                "Unsupported variantValueType (%d)! Use valid value from Structures::ValueType which is not null, "
                "unknown, invalid or reserved!",
                valueType));
        CheckedText(classType);
        CheckedText(interfaceType);
        if (Exists(name))
            throw std::runtime_error(Core::StringFormat("Property %s is already registered!!", name));

        Property property;
        property.Name = name;
        property.ValueType = lowBits;
        property.Extra.Assign(description, classType, interfaceType);
        property.Required = isRequired;
        State& state = Own();
        // Growing by half keeps registering linear and small sets small.
        if (state.properties.size() == state.properties.capacity())
            state.properties.reserve(state.properties.size() + state.properties.size() / 2 + 1);
        // Room for the index first, so that nothing can fail once the entry is in.
        const std::size_t slots = SlotsFor(state.properties.size() + 1);
        const bool reindex = slots != state.index.size();
        std::vector<std::uint32_t> grown;
        if (reindex)
            grown.reserve(slots);
        state.properties.push_back(std::move(property));
        state.layout = NewLayout();
        if (reindex) {
            state.index.swap(grown);
            state.RebuildIndex();
        } else if (!state.index.empty()) {
            state.IndexAt(state.properties.size() - 1);
        }
        return true;
    });
}

PropertiesImpl::State* PropertiesImpl::CopiedState() const {
    auto state = std::make_unique<State>();
    state->properties = m_state->properties;
    for (std::size_t i = 0; i < m_state->properties.size(); ++i)
        state->properties[i].Value = DetachedCopy(m_state->properties[i].Value);
    state->index = m_state->index;
    state->layout = m_state->layout;
    return state.release();
}

bool PropertiesImpl::Clone(Interfaces::IProperties** copy, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckOutPointer(copy);
        Core::Ptr<PropertiesImpl> clone;
        if (Shareable()) {
            clone = Core::Ptr<PropertiesImpl>::Adopt(new PropertiesImpl(m_state));
        } else {
            std::unique_ptr<State> state(CopiedState());
            clone = Core::MakeObject<PropertiesImpl>();
            Leave(std::exchange(clone->m_state, state.release()));
        }
        Core::Ptr<Interfaces::IProperties> result(std::move(clone));
        result.MoveTo(copy);
        return true;
    });
}

bool PropertiesImpl::SameEntries(const State& a, const State& b) noexcept {
    if (a.properties.size() != b.properties.size())
        return false;
    for (std::size_t i = 0; i < a.properties.size(); ++i) {
        const Property& left = a.properties[i];
        const Property& right = b.properties[i];
        if (left.ValueType != right.ValueType || left.Required != right.Required || left.Name != right.Name ||
            !left.Extra.SameAs(right.Extra))
            return false;
    }
    return true;
}

bool PropertiesImpl::ResetTo(const PropertiesImpl& source) {
    // Another reference could read the values, or take a clone of them, meanwhile.
    if (GetReferenceCount() != 1)
        return false;
    // Shared entries are still those of the source: no change was made since.
    if (m_state == source.m_state)
        return true;
    if (!source.Shareable()) {
        // Objects a clone copies are copied before anything changes.
        Leave(std::exchange(m_state, source.CopiedState()));
        return true;
    }
    if (m_state->sharers.load(std::memory_order_acquire) == 1 && SameEntries(*m_state, *source.m_state)) {
        // Entries of their own with the source's names: only the values go back.
        for (std::size_t i = 0; i < m_state->properties.size(); ++i)
            m_state->properties[i].Value = source.m_state->properties[i].Value;
        return true;
    }
    source.m_state->sharers.fetch_add(1, std::memory_order_relaxed);
    Leave(std::exchange(m_state, source.m_state));
    return true;
}

bool PropertiesImpl::IsRequired(const char* name, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        CheckedText(name);
        return Find(name, MissingProperty).Required;
    });
}

bool PropertiesImpl::SetRawValue(const char* name, const Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        CheckedText(name);
        Variant copy = CheckedCopy(value);
        FindOwned(name, MissingProperty).Value = std::move(copy);
        return true;
    });
}

bool PropertiesImpl::Clear() {
    if (m_state->sharers.load(std::memory_order_acquire) != 1) {
        // The shared entries stay with the other sets.
        State* empty = new State();
        Leave(m_state);
        m_state = empty;
        return true;
    }
    m_state->properties.clear();
    m_state->index.clear();
    m_state->layout = NewLayout();
    return true;
}

bool PropertiesImpl::Rename(const char* name, const char* newName, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        CheckedText(name);
        CheckedText(newName);
        if (!Exists(name))
            throw std::runtime_error(Core::StringFormat(MissingForRename, name));
        if (Exists(newName))
            throw std::runtime_error(
                Core::StringFormat("Property %s already exists so %s cannot be renamed!!", newName, name));

        // The renamed entry is listed last. Everything that can fail comes before the list
        // changes.
        State& state = Own();
        const std::size_t old = state.Position(name);
        std::string listedName(newName);
        std::vector<std::uint32_t> index(state.index.size());
        std::rotate(state.properties.begin() + static_cast<std::ptrdiff_t>(old),
                    state.properties.begin() + static_cast<std::ptrdiff_t>(old) + 1, state.properties.end());
        state.properties.back().Name.swap(listedName);
        state.layout = NewLayout();
        state.index.swap(index);
        state.RebuildIndex();
        return true;
    });
}

bool PropertiesImpl::Remove(const char* name, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        CheckedText(name);
        if (!Exists(name))
            throw std::runtime_error(Core::StringFormat(MissingForRename, name));
        State& state = Own();
        const std::size_t found = state.Position(name);
        std::vector<std::uint32_t> index(state.index.size());
        state.properties.erase(state.properties.begin() + static_cast<std::ptrdiff_t>(found));
        state.layout = NewLayout();
        state.index.swap(index);
        state.RebuildIndex();
        return true;
    });
}

bool PropertiesImpl::SetDescription(const char* name, const char* description, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        CheckedText(name);
        Property& property = FindOwned(name, MissingForEdit);
        property.Extra.Set(&Texts::Description, description != nullptr ? description : "");
        return true;
    });
}

bool PropertiesImpl::SetType(const char* name, std::int32_t valueType, const char* classType,
                             const char* interfaceType, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        CheckedText(name);
        CheckedText(classType);
        CheckedText(interfaceType);
        Property& property = FindOwned(name, MissingForEdit);
        // The new texts are made before anything changes.
        TextsHolder texts = property.Extra;
        texts.Set(&Texts::ClassType, classType);
        texts.Set(&Texts::InterfaceType, interfaceType);
        const auto lowBits = static_cast<std::uint16_t>(static_cast<std::uint32_t>(valueType));
        property.ValueType = lowBits == 0 ? static_cast<std::uint16_t>(ValueType::IObject) : lowBits;
        property.Extra = std::move(texts);
        return true;
    });
}

bool PropertiesImpl::SetRequired(const char* name, bool isRequired, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        CheckedText(name);
        FindOwned(name, MissingForEdit).Required = isRequired;
        return true;
    });
}

} // namespace Data::impl
