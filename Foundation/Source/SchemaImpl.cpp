/*
 * Implements the in-memory column schema: setters file each setting in a map under the column
 * name, getters read it back, and the whole can be checked, written as JSON or cloned. Calls that
 * take an error pointer run their body inside Core::CallBoundary and signal bad input there by
 * throwing. Per-column setters pass through RegisterColumnName, which keeps the name list, the
 * name set and the first identifier column in step. AddColumn creates the settings that Validate
 * asks for and overwrites earlier ones, so it belongs before the single setters. The copy helpers
 * at the top serve MakeClone.
 */
#include "SchemaImpl.h"

#include "AllowedValueImpl.h"
#include "DocumentBase.h"
#include "SchemaDocument.h"
#include "SchemaJsonSchema.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <Data/Structures/ValueType.h>

#include <stdexcept>
#include <utility>

namespace Data::impl {

namespace {

using Structures::ValueType;

// Shared by Lookup and Validate, so a getter asked for an absent setting and a check that finds an
// incomplete column raise the same exception with the same text.
[[noreturn]] void ThrowMissingKey() { throw std::out_of_range("invalid unordered_map<K, T> key"); }

// Finds without inserting: a failed read must not create an entry, because the Has methods and
// Validate go by the presence of entries. The result refers into the map, so it holds only while
// that entry stays in place.
template <class Map>
const typename Map::mapped_type& Lookup(const Map& map, const std::string& name) {
    auto found = map.find(name);
    if (found == map.end())
        ThrowMissingKey();
    return found->second;
}

// Names and texts arrive as C strings; a null one is refused before anything changes.
std::string Name(const char* name) {
    Core::CheckNotNull(name);
    return std::string(name);
}

// Takes charge of the reference that a creating call left in a raw out pointer. The null check
// catches a creation that produced nothing before the callers use the object.
template <class T>
Core::Ptr<T> Adopted(T* object) {
    auto result = Core::Ptr<T>::Adopt(object);
    Core::CheckNotNull(result.GetRaw());
    return result;
}

Core::Ptr<Interfaces::IObjectList> NewObjectList() {
    Interfaces::IObjectList* list = nullptr;
    Data_CreateObjectList(&list);
    return Adopted(list);
}

Core::Ptr<Interfaces::IString> NewString(const std::string& text) {
    Interfaces::IString* created = nullptr;
    Data_CreateString(&created);
    auto result = Adopted(created);
    result->SetUtf8(text.data(), text.size());
    return result;
}

// The only creating function here that reports through an error pointer, hence the detour through
// Core::CallChecked. The flag is passed on as it is: false for the "{}" default and the built-in
// JSON Schema, true for text that SchemaDocument::Write has just produced.
Core::Ptr<Interfaces::IJsonDocument> NewJsonDocument(const std::string& text, bool trusted) {
    Interfaces::IJsonDocument* created = nullptr;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateJsonDocument1(text.data(), text.size(), trusted, &created, error);
    });
    return Adopted(created);
}

Core::Ptr<Interfaces::IXmlDocument> NewXmlDocument(const std::string& text) {
    Interfaces::IXmlDocument* created = nullptr;
    Data_CreateXmlDocument(&created);
    auto result = Adopted(created);
    result->SetText(text.data(), text.size());
    return result;
}

std::string TextOf(Interfaces::IString* text) { return std::string(GetDocumentBytes(text)); }

// A copy that shares no object that can be changed: arrays, date-times, documents
// and object-held texts are duplicated; other objects are shared.
Variant CopyValue(const Variant& value) {
    // Values not held as an object, and null references, have nothing to duplicate, so a plain
    // Variant copy is enough.
    if (value.GetKind() != Structures::ValueKind::Reference || value.GetObject() == nullptr)
        return value;
    switch (value.GetType()) {
    case ValueType::Array: {
        Core::Ptr<Interfaces::IArray> source = value.ToArray().GetInterface();
        Interfaces::IArray* created = nullptr;
        Data_CreateArray(&created);
        auto copy = Adopted(created);
        copy->Assign(source->GetData(), source->GetElementSize(), source->GetCount());
        return Variant(copy);
    }
    case ValueType::DateTime: {
        Interfaces::IDateTime* created = nullptr;
        value.GetDateTime()->Clone(&created);
        return Variant(Adopted(created));
    }
    case ValueType::JsonDocument: {
        Interfaces::IJsonDocument* source = value.GetJsonDocument();
        Interfaces::IJsonDocument* created = nullptr;
        Data_CreateJsonDocument(&created);
        auto copy = Adopted(created);
        const std::string text = TextOf(source->GetText());
        // SetText is called only when the source has a text object; a document without one leaves
        // the copy in the state it was created with.
        if (source->GetText() != nullptr)
            copy->SetText(text.data(), text.size());
        return Variant(copy);
    }
    case ValueType::XmlDocument: {
        Interfaces::IXmlDocument* source = value.GetXmlDocument();
        Interfaces::IXmlDocument* created = nullptr;
        Data_CreateXmlDocument(&created);
        auto copy = Adopted(created);
        const std::string text = TextOf(source->GetText());
        if (source->GetText() != nullptr)
            copy->SetText(text.data(), text.size());
        return Variant(copy);
    }
    // Reached only for texts held as an object, since the test at the top has already returned the
    // others.
    case ValueType::String:
        return Variant(NewString(value.GetString()));
    default:
        return value;
    }
}

// Must name the same types as the cases in CopyValue. A type added only there would still be
// shared between clones, because CopyAllowedValue asks this function first.
bool HoldsChangeableObject(const Variant& value) {
    if (value.GetKind() != Structures::ValueKind::Reference || value.GetObject() == nullptr)
        return false;
    switch (value.GetType()) {
    case ValueType::Array:
    case ValueType::DateTime:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument:
    case ValueType::String:
        return true;
    default:
        return false;
    }
}

// Allowed values are immutable and shared between clones, unless their value is an
// object that can be changed: those get an allowed value of their own.
Core::Ptr<Interfaces::IAllowedValue> CopyAllowedValue(const Core::Ptr<Interfaces::IAllowedValue>& source) {
    Variant value;
    source->GetValue(&value);
    // An allowed value that holds an inline integer comes back as the same pointer. One that holds
    // a date-time becomes a new AllowedValueImpl with a cloned date-time and the same comparison
    // and texts.
    if (!HoldsChangeableObject(value))
        return source;
    return Core::MakeObject<AllowedValueImpl>(CopyValue(value), source->GetComparison(), source->GetDisplayName(),
                                              source->GetDescription(), source->GetCategory(),
                                              source->GetHelpUri());
}

} // namespace

SchemaImpl::SchemaImpl(const Structures::_UUID& uuid, std::string title, std::string description)
    : m_uuid(uuid), m_title(std::move(title)), m_description(std::move(description)) {}

// A known name is left where it is. The first name also becomes the identifier column unless one
// was set before: on an empty schema, registering "fid" and then "name" gives that order and the
// identifier "fid", but after SetIdentifierColumn("id") the identifier stays "id".
void SchemaImpl::RegisterColumnName(const std::string& name) {
    if (m_columnNameSet.count(name) != 0)
        return;
    // Testing the name list as well limits this to the first column, so an identifier that was
    // cleared later is not filled in again by the next new column.
    if (m_columnNames.empty() && m_identifierColumn.empty())
        m_identifierColumn = name;
    // The vector keeps the order and the set answers the test above. Both must gain the name
    // together, or a name could be listed twice or not at all.
    m_columnNames.push_back(name);
    m_columnNameSet.insert(name);
}

// The Has methods take no error pointer, so a null name simply counts as absent. True means that
// an entry exists, not that it holds anything: after AddColumn the allowed-value list is present
// but empty.
bool SchemaImpl::HasAllowedValues(const char* name) const {
    return name != nullptr && m_allowedValues.count(name) != 0;
}

bool SchemaImpl::HasDefaultValue(const char* name) const {
    return name != nullptr && m_defaultValues.count(name) != 0;
}

bool SchemaImpl::HasUpdateExpression(const char* name) const {
    return name != nullptr && m_updateExpressions.count(name) != 0;
}

bool SchemaImpl::HasInsertExpression(const char* name) const {
    return name != nullptr && m_insertExpressions.count(name) != 0;
}

bool SchemaImpl::HasUnit(const char* name) const { return name != nullptr && m_units.count(name) != 0; }

// Null keeps the current title; an empty string is what clears it. SetDescription follows the same
// rule.
void SchemaImpl::SetTitle(const char* title) {
    if (title != nullptr)
        m_title = title;
}

void SchemaImpl::SetDescription(const char* description) {
    if (description != nullptr)
        m_description = description;
}

// Unlike the title, null clears the value here. The name is neither registered nor compared with
// the known columns, so it can be set before its column is added.
void SchemaImpl::SetIdentifierColumn(const char* name) { m_identifierColumn = name == nullptr ? "" : name; }

bool SchemaImpl::GetColumnNames(Interfaces::IObjectList** out, Core::IErrorCode** error) const {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        auto list = NewObjectList();
        for (const std::string& name : m_columnNames)
            list->Add(NewString(name).GetRaw());
        // The list is handed over only once it is full, so a failure halfway through never gives
        // the caller a partial list.
        list.MoveTo(out);
        return true;
    });
}

// Leaves an empty list under the name, even for a column not seen before, so GetAllowedValues then
// returns an empty list instead of failing.
bool SchemaImpl::ClearAllowedValues(const char* name, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        const std::string key = Name(name);
        RegisterColumnName(key);
        m_allowedValues[key].clear();
        return true;
    });
}

bool SchemaImpl::AddAllowedValue(const char* name, Interfaces::IAllowedValue* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        const std::string key = Name(name);
        // Checked before the name is registered, so a refused value leaves no new column behind.
        Core::CheckNotNull(value);
        RegisterColumnName(key);
        // There is no search for duplicates: adding the same value twice gives two entries, in
        // call order.
        m_allowedValues[key].emplace_back(value);
        return true;
    });
}

bool SchemaImpl::SetAllowedValues(const char* name, Interfaces::IObjectList* values, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        const std::string key = Name(name);
        RegisterColumnName(key);
        AllowedValueList& list = m_allowedValues[key];
        list.clear();
        // A null list means no allowed values and ends in the same state as ClearAllowedValues.
        if (values == nullptr)
            return true;
        AllowedValueList incoming;
        const std::size_t count = values->GetCount();
        incoming.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            incoming.push_back(Core::Ptr<Core::IObject>(values->GetAt(i)).Cast<Interfaces::IAllowedValue>());
        list = std::move(incoming);
        return true;
    });
}

// The list is new on each call, so adding to it or removing from it does not change the schema. It
// is filled from the stored pointers, not from copies of the allowed values.
bool SchemaImpl::GetAllowedValues(const char* name, Interfaces::IObjectList** out, Core::IErrorCode** error) const {
    return Core::CallBoundary(error, [&] {
        const std::string key = Name(name);
        Core::CheckOutPointer(out);
        const AllowedValueList& values = Lookup(m_allowedValues, key);
        auto list = NewObjectList();
        for (const auto& value : values)
            list->Add(value.GetRaw());
        list.MoveTo(out);
        return true;
    });
}

// Produces the setter and getter for one text map. The setter checks both name and text before it
// registers the column, so a null in either changes nothing. The getter returns a pointer into the
// stored string, which holds only until that setting is written again or the schema is destroyed;
// Lookup throws when the column lacks the setting.
#define ZR_SCHEMA_TEXT_SETTING(Setter, Getter, map)                                                          \
    bool SchemaImpl::Setter(const char* name, const char* text, Core::IErrorCode** error) {                  \
        return Core::CallBoundary(error, [&] {                                                               \
            const std::string key = Name(name);                                                              \
            Core::CheckNotNull(text);                                                                        \
            RegisterColumnName(key);                                                                         \
            map[key] = text;                                                                                 \
            return true;                                                                                     \
        });                                                                                                  \
    }                                                                                                        \
    const char* SchemaImpl::Getter(const char* name, Core::IErrorCode** error) const {                       \
        return Core::CallBoundary(error, [&]() -> const char* { return Lookup(map, Name(name)).c_str(); }); \
    }

// The same pair for settings returned by value, so no pointer can outlive the map. The value is
// stored without a range check; negative widths and decimals must pass, as AddColumn itself uses
// -1.
#define ZR_SCHEMA_VALUE_SETTING(Setter, Getter, map, T)                                             \
    bool SchemaImpl::Setter(const char* name, T value, Core::IErrorCode** error) {                  \
        return Core::CallBoundary(error, [&] {                                                      \
            const std::string key = Name(name);                                                     \
            RegisterColumnName(key);                                                                \
            map[key] = value;                                                                       \
            return true;                                                                            \
        });                                                                                         \
    }                                                                                               \
    T SchemaImpl::Getter(const char* name, Core::IErrorCode** error) const {                        \
        return Core::CallBoundary(error, [&]() -> T { return Lookup(map, Name(name)); });          \
    }

// Each setter makes the name known but fills one map only. On an empty schema, SetWidth("a", 10)
// registers "a" and makes it the identifier column; GetWidth("a") then gives 10, while
// GetDecimals("a") still fails.
ZR_SCHEMA_TEXT_SETTING(SetColumnDescription, GetColumnDescription, m_columnDescriptions)
ZR_SCHEMA_TEXT_SETTING(SetUpdateExpression, GetUpdateExpression, m_updateExpressions)
ZR_SCHEMA_TEXT_SETTING(SetUnit, GetUnit, m_units)
ZR_SCHEMA_TEXT_SETTING(SetInsertExpression, GetInsertExpression, m_insertExpressions)
ZR_SCHEMA_TEXT_SETTING(SetDisplayName, GetDisplayName, m_displayNames)
ZR_SCHEMA_TEXT_SETTING(SetGroup, GetGroup, m_groups)
ZR_SCHEMA_TEXT_SETTING(SetHelpUri, GetHelpUri, m_helpUris)

ZR_SCHEMA_VALUE_SETTING(SetAllowAnyValue, GetAllowAnyValue, m_allowAnyValue, bool)
ZR_SCHEMA_VALUE_SETTING(SetWidth, GetWidth, m_widths, std::int32_t)
ZR_SCHEMA_VALUE_SETTING(SetDecimals, GetDecimals, m_decimals, std::int32_t)
ZR_SCHEMA_VALUE_SETTING(SetReadOnly, GetReadOnly, m_readOnly, bool)
ZR_SCHEMA_VALUE_SETTING(SetVisible, GetVisible, m_visible, bool)
ZR_SCHEMA_VALUE_SETTING(SetDisplayAttribute, GetDisplayAttribute, m_displayAttribute, bool)

#undef ZR_SCHEMA_TEXT_SETTING
#undef ZR_SCHEMA_VALUE_SETTING

namespace {

// A code that names no value type would only fail later, when the schema is written.
void CheckTypeCode(std::int32_t type, const std::string& name) {
    // Both ends are included: 0 and 27 pass, -1 and 28 throw.
    if (type < 0 || type > 27)
        throw std::runtime_error(Core::StringFormat("Unknown schema type code %d for column %s!", type, name));
}

} // namespace

// Changes the type code alone. The default value, width and decimals stay as they were, whereas
// AddColumn would reset them along with the type.
bool SchemaImpl::SetType(const char* name, std::int32_t type, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        const std::string key = Name(name);
        // Comes before the registration, so a bad code leaves neither a column nor a type entry.
        CheckTypeCode(type, key);
        RegisterColumnName(key);
        m_types[key] = type;
        return true;
    });
}

std::int32_t SchemaImpl::GetType(const char* name, Core::IErrorCode** error) const {
    return Core::CallBoundary(error, [&]() -> std::int32_t { return Lookup(m_types, Name(name)); });
}

bool SchemaImpl::SetNullable(const char* name, bool nullable, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        const std::string key = Name(name);
        RegisterColumnName(key);
        m_nullable[key] = nullable;
        return true;
    });
}

// A missing entry reads as false instead of failing like the other getters. AddColumn creates no
// such entry, so this is the normal case until SetNullable is called.
bool SchemaImpl::GetNullable(const char* name, Core::IErrorCode** error) const {
    return Core::CallBoundary(error, [&] {
        auto found = m_nullable.find(Name(name));
        return found != m_nullable.end() && found->second;
    });
}

bool SchemaImpl::SetDefaultValue(const char* name, const Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        const std::string key = Name(name);
        Core::CheckNotNull(value);
        RegisterColumnName(key);
        // Built in full before the map is touched, so a failed copy leaves the earlier default
        // value in place.
        Variant copy(value);
        m_defaultValues[key] = std::move(copy);
        return true;
    });
}

bool SchemaImpl::GetDefaultValue(const char* name, Structures::_VARIANT* out, Core::IErrorCode** error) const {
    return Core::CallBoundary(error, [&] {
        const std::string key = Name(name);
        Core::CheckNotNull(out);
        Lookup(m_defaultValues, key).CopyTo(out);
        return true;
    });
}

// Objects are created afresh on each call, so two columns of one type do not share an array,
// date-time or document. Codes without a case, such as 0 or 16, get an empty Variant.
Variant SchemaImpl::MakeDefaultValue(std::int32_t type) {
    switch (type) {
    // All eight codes share one 32-bit zero; among the integer zeros, only codes 6 and 10 get a
    // wider one.
    case 3: case 4: case 5: case 7: case 8: case 9: case 11: case 12:
        return Variant(std::int32_t{0});
    case 6:
        return Variant(Int128{});
    case 10:
        return Variant(UInt128{});
    case 13:
        return Variant(0.0);
    case 14:
        return Variant(0.0f);
    case 15:
        return Variant(false);
    case 18: {
        Interfaces::IArray* created = nullptr;
        Data_CreateArray(&created);
        return Variant(Adopted(created));
    }
    case 19:
        return Variant::FromString("");
    case 20: {
        Interfaces::IDateTime* created = nullptr;
        // Posix time 0 is 1970-01-01 00:00 UTC, so the default is a fixed date and does not depend
        // on when the column was added.
        Data_CreateDateTimeFromPosixTime(0, &created);
        return Variant(Adopted(created));
    }
    case 21:
        // An empty object is used because an empty text is not valid JSON.
        return Variant(NewJsonDocument("{}", false));
    case 22:
        return Variant(NewXmlDocument("<?xml version=\"1.0\" ?>"));
    default:
        return Variant();
    }
}

void SchemaImpl::AddColumn(const std::string& name, std::int32_t type, std::int32_t width, std::int32_t decimals) {
    // Everything that can fail comes first, so a failure changes nothing.
    CheckTypeCode(type, name);
    Variant defaultValue = MakeDefaultValue(type);
    // A name that is already known keeps its place in the column order and only has its settings
    // reset.
    RegisterColumnName(name);
    m_types[name] = type;
    m_widths[name] = width;
    m_decimals[name] = decimals;
    m_displayNames[name] = name;
    // Indexing creates the entry and clear empties an old one. Without the entry,
    // GetColumnDescription and Validate would fail for a new column.
    m_columnDescriptions[name].clear();
    m_allowAnyValue[name] = true;
    m_allowedValues[name].clear();
    m_readOnly[name] = false;
    m_visible[name] = true;
    m_displayAttribute[name] = false;
    m_groups[name] = "Attribute Properties";
    m_helpUris[name].clear();
    m_defaultValues[name] = std::move(defaultValue);
}

// Columns added this way get -1 for both width and decimals.
bool SchemaImpl::AddColumn(const char* name, const char* group, const char* displayName, std::int32_t type,
                           const char* description, const char* unit, Core::IErrorCode** error) {
    return AddColumn(name, group, displayName, type, -1, -1, description, unit, error);
}

bool SchemaImpl::AddColumn(const char* name, const char* group, const char* displayName, std::int32_t type,
                           std::int32_t width, std::int32_t decimals, const char* description, const char* unit,
                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        const std::string key = Name(name);
        // The texts are checked up front: once AddColumn has run, the column exists, and a null
        // found later would leave it half filled.
        Core::CheckNotNull(group);
        Core::CheckNotNull(displayName);
        Core::CheckNotNull(description);
        Core::CheckNotNull(unit);
        AddColumn(key, type, width, decimals);
        // These come after AddColumn, which would otherwise overwrite three of them with its own
        // defaults, such as the column name for the display name. The unit is the one it never
        // touches, so HasUnit is true from here on even when the unit is empty.
        m_columnDescriptions[key] = description;
        m_units[key] = unit;
        m_groups[key] = group;
        m_displayNames[key] = displayName;
        return true;
    });
}

// Stores no unit, so for a new column HasUnit stays false and GetUnit fails until SetUnit is
// called.
bool SchemaImpl::AddColumn(const char* name, std::int32_t type, std::int32_t width, std::int32_t decimals,
                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        AddColumn(Name(name), type, width, decimals);
        return true;
    });
}

bool SchemaImpl::ToJsonDocument(Interfaces::IJsonDocument** out, Core::IErrorCode** error) const {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        // The writer's own text: trusted, not parsed again.
        NewJsonDocument(SchemaDocument::Write(*this), true).MoveTo(out);
        return true;
    });
}

bool SchemaImpl::GetJsonSchema(Interfaces::IJsonDocument** out, Core::IErrorCode** error) const {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        const std::string text(LayerSchemaJsonSchema);
        auto document = NewJsonDocument(text, false);
        // A malformed constant shows up here as an error that carries the text, before any
        // document is handed out.
        if (!document->IsValid())
            Core::ThrowFormatted("Json schema is invalid: %s", text);
        document.MoveTo(out);
        return true;
    });
}

// Checks that settings are present, not what they hold. It stops at the first incomplete column,
// and the error does not say which one that was.
bool SchemaImpl::Validate(Core::IErrorCode** error) const {
    return Core::CallBoundary(error, [&] {
        for (const std::string& name : m_columnNames) {
            // Type, nullable, visible and display attribute do not count as use. A column known
            // only from SetType is skipped, while one known only from SetUnit is used, has no
            // width and so fails.
            const bool used = m_allowedValues.count(name) || m_columnDescriptions.count(name) ||
                              m_allowAnyValue.count(name) || m_defaultValues.count(name) ||
                              m_updateExpressions.count(name) || m_insertExpressions.count(name) ||
                              m_units.count(name) || m_widths.count(name) || m_decimals.count(name) ||
                              m_readOnly.count(name) || m_displayNames.count(name) || m_groups.count(name) ||
                              m_helpUris.count(name);
            if (!used)
                continue;
            // Ten settings are required, all of them created by AddColumn. Unit and expressions
            // are optional and therefore not asked for.
            const bool complete = m_allowedValues.count(name) && m_columnDescriptions.count(name) &&
                                  m_allowAnyValue.count(name) && m_defaultValues.count(name) &&
                                  m_widths.count(name) && m_decimals.count(name) && m_readOnly.count(name) &&
                                  m_displayNames.count(name) && m_groups.count(name) && m_helpUris.count(name);
            if (!complete)
                ThrowMissingKey();
        }
        return true;
    });
}

// Fills the maps directly, not through the setters, so a per-column map added to the class must be
// added here too or clones will lack it.
Core::Ptr<SchemaImpl> SchemaImpl::MakeClone(const Structures::_UUID& uuid) const {
    auto copy = Core::MakeObject<SchemaImpl>(uuid, m_title, m_description);
    for (const auto& [name, values] : m_allowedValues) {
        // Indexing creates the entry before the loop runs, so a column with an empty list has an
        // empty list in the clone as well, not a missing one.
        AllowedValueList& target = copy->m_allowedValues[name];
        for (const auto& value : values)
            target.push_back(CopyAllowedValue(value));
    }
    // Assigning the map as a whole would share arrays, date-times and documents, and a change made
    // through one schema would show in the other.
    for (const auto& [name, value] : m_defaultValues)
        copy->m_defaultValues.emplace(name, CopyValue(value));
    copy->m_columnDescriptions = m_columnDescriptions;
    copy->m_displayNames = m_displayNames;
    copy->m_groups = m_groups;
    copy->m_helpUris = m_helpUris;
    copy->m_updateExpressions = m_updateExpressions;
    copy->m_insertExpressions = m_insertExpressions;
    copy->m_units = m_units;
    copy->m_widths = m_widths;
    copy->m_decimals = m_decimals;
    copy->m_readOnly = m_readOnly;
    copy->m_allowAnyValue = m_allowAnyValue;
    copy->m_visible = m_visible;
    copy->m_displayAttribute = m_displayAttribute;
    copy->m_nullable = m_nullable;
    copy->m_types = m_types;
    // The set and the list must be copied together: without the set, the clone would register its
    // existing names a second time.
    copy->m_columnNameSet = m_columnNameSet;
    copy->m_columnNames = m_columnNames;
    copy->m_identifierColumn = m_identifierColumn;
    copy->m_version = m_version;
    return copy;
}

bool SchemaImpl::Clone(const Structures::_UUID* uuid, Interfaces::ISchema** out, Core::IErrorCode** error) const {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::CheckNotNull(uuid);
        Core::Ptr<Interfaces::ISchema>(MakeClone(*uuid)).MoveTo(out);
        return true;
    });
}

// The clone carries the same uuid as this schema, so the two cannot be told apart by it. Use the
// other overload to give the clone an identity of its own.
bool SchemaImpl::Clone(Interfaces::ISchema** out, Core::IErrorCode** error) const {
    return Clone(&m_uuid, out, error);
}

bool SchemaImpl::GetUuid(Structures::_UUID* out, Core::IErrorCode** error) const {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(out);
        *out = m_uuid;
        return true;
    });
}

} // namespace Data::impl
