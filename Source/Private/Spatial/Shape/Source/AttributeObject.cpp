/*
 * Keeps the attribute table of shapes: its columns, their types and formats, and the conversion of
 * values to those types. AttributeObject holds one ordered list of headers plus maps by lower-case
 * name, by alias and by header pointer, and its insert, remove and rename methods must keep these
 * in step. Structural changes draw a new revision number through Revise. A value slot takes its
 * type from its header and passes new values through ConvertToValueType, while an attached schema
 * supplies the restrictions on allowed values.
 */
#include <ZR/Spatial/Shape/AttributeObject.h>

#include <Core/ErrorCode.h>
#include <Core/Fnv.h>
#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>
#include <Data/Errors.h>
#include <Data/Exports.h>
#include <Data/ExportsSchema.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IXmlDocument.h>
#include <ZR/Data/FilterToSql.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace ZR::Spatial::Shape {

using ::Data::Structures::ValueKind;
using ::Data::Structures::ValueType;
using Platform::Logger::AppResult;
namespace AttributeTypes = Api::Spatial::AttributeTypes;

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/AttributeObject";

[[noreturn]] void ThrowMissingKey() { throw std::out_of_range("invalid unordered_map<K, T> key"); }

::Data::Variant RecordOf(ValueType type, ValueKind kind, Core::IObject* object) {
    ::Data::Structures::_VARIANT record{};
    record.TypeAndKind = ::Data::Structures::MakeTypeAndKind(type, kind);
    // Copies the pointer itself, not the object, into the value bytes of the record.
    std::memcpy(record.Value, &object, sizeof object);
    return ::Data::Variant(&record);
}

// Turns a null result of a factory call into an exception, so that callers can use the returned
// pointer without a further test.
template <class T>
Core::Ptr<T> Required(Core::Ptr<T> object) {
    if (!object)
        Core::detail::ThrowNull(Core::TypeName<T>());
    return object;
}

} // namespace

std::string DataTypeName(std::int32_t dataType) {
    static constexpr const char* names[] = {"Null",     "Boolean",      "Integer",   "Double",       "String",
                                            "DateTime", "JsonDocument", "ByteArray", "IntegerArray", "DoubleArray"};
    // The position in the table is the type code, so 4 gives String. Codes outside 0 to 9 give
    // Invalid, which covers the -1 that ValueTypeToAttributeType returns for a type it cannot map.
    return dataType >= 0 && dataType <= 9 ? names[dataType] : "Invalid";
}

std::int32_t AttributeTypeToValueType(std::int32_t dataType) {
    switch (dataType) {
    case AttributeTypes::Null: return static_cast<std::int32_t>(ValueType::Null);
    case AttributeTypes::Boolean: return static_cast<std::int32_t>(ValueType::Bool);
    case AttributeTypes::Integer: return static_cast<std::int32_t>(ValueType::Int64);
    case AttributeTypes::Double: return static_cast<std::int32_t>(ValueType::Double);
    case AttributeTypes::String: return static_cast<std::int32_t>(ValueType::String);
    case AttributeTypes::DateTime: return static_cast<std::int32_t>(ValueType::DateTime);
    case AttributeTypes::JsonDocument: return static_cast<std::int32_t>(ValueType::JsonDocument);
    // The three array types share one value type, so the distinction is lost here: an IntegerArray
    // converted there and back comes out as ByteArray.
    case AttributeTypes::ByteArray:
    case AttributeTypes::IntegerArray:
    case AttributeTypes::DoubleArray: return static_cast<std::int32_t>(ValueType::Array);
    default: return static_cast<std::int32_t>(ValueType::Invalid);
    }
}

std::int32_t ValueTypeToAttributeType(std::int32_t valueType) {
    // The integer types are folded together before the switch. The way back is therefore not
    // exact: Int32 becomes Integer, and Integer becomes Int64.
    if (::Data::Structures::IsIntegerType(static_cast<ValueType>(valueType)))
        return AttributeTypes::Integer;
    switch (static_cast<ValueType>(valueType)) {
    case ValueType::Null: return AttributeTypes::Null;
    case ValueType::Double: return AttributeTypes::Double;
    case ValueType::Bool: return AttributeTypes::Boolean;
    case ValueType::Array: return AttributeTypes::ByteArray;
    case ValueType::String: return AttributeTypes::String;
    case ValueType::DateTime: return AttributeTypes::DateTime;
    case ValueType::JsonDocument: return AttributeTypes::JsonDocument;
    default: return -1;
    }
}

::Data::Variant MakeDefaultValue(std::int32_t valueType) {
    switch (static_cast<ValueType>(valueType)) {
    case ValueType::Int16: return ::Data::Variant(std::int16_t{0});
    case ValueType::UInt16: return ::Data::Variant(std::uint16_t{0});
    case ValueType::Int32: return ::Data::Variant(std::int32_t{0});
    case ValueType::UInt32: return ::Data::Variant(std::uint32_t{0});
    case ValueType::Float: return ::Data::Variant(0.0f);
    case ValueType::Bool: return ::Data::Variant(false);
    case ValueType::Int64: return ::Data::Variant(std::int64_t{0});
    case ValueType::UInt64: return ::Data::Variant(std::uint64_t{0});
    case ValueType::Double: return ::Data::Variant(0.0);
    case ValueType::Byte: return ::Data::Variant(std::uint8_t{0});
    case ValueType::SByte: return ::Data::Variant(std::int8_t{0});
    // The reference types without a natural empty object get a record with a null pointer; the
    // cases below that create an object must not end up with null and go through Required.
    case ValueType::Pointer: return RecordOf(ValueType::Pointer, ValueKind::Pointer, nullptr);
    case ValueType::IObject: return RecordOf(ValueType::IObject, ValueKind::Reference, nullptr);
    case ValueType::ErrorCode: return RecordOf(ValueType::ErrorCode, ValueKind::Reference, nullptr);
    case ValueType::Array: {
        Core::Ptr<::Data::Interfaces::IArray> array;
        Data_CreateArray(array.GetAddressOf());
        return ::Data::Variant(Required(std::move(array)));
    }
    case ValueType::DateTime: {
        Core::Ptr<::Data::Interfaces::IDateTime> time;
        Data_CreateDateTimeFromPosixTime(0, time.GetAddressOf());
        return ::Data::Variant(Required(std::move(time)));
    }
    case ValueType::JsonDocument: {
        Core::Ptr<::Data::Interfaces::IJsonDocument> document;
        Data_CreateJsonDocument(document.GetAddressOf());
        // The document gets an empty JSON object as its text, so the default can be parsed.
        Required(document)->SetText("{}", 2);
        return ::Data::Variant(document);
    }
    case ValueType::XmlDocument: {
        static constexpr char declaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
        Core::Ptr<::Data::Interfaces::IXmlDocument> document;
        Data_CreateXmlDocument(document.GetAddressOf());
        // sizeof counts the terminating zero of the array, which is not part of the text, hence
        // the minus one.
        Required(document)->SetText(declaration, sizeof declaration - 1);
        return ::Data::Variant(document);
    }
    case ValueType::ObjectList:
    case ValueType::StringList: {
        Core::Ptr<::Data::Interfaces::IObjectList> list;
        Data_CreateObjectList(list.GetAddressOf());
        // The pointer returned by Required is a temporary that lives until the end of the full
        // expression, so the list still exists while the variant is built from its raw pointer.
        return RecordOf(static_cast<ValueType>(valueType), ValueKind::Reference, Required(std::move(list)).GetRaw());
    }
    default: {
        ::Data::Structures::_VARIANT record{};
        // Remaining types get a zeroed record that carries only the type. A number outside 0 to
        // MaxValueType is replaced by Invalid before it is packed.
        record.TypeAndKind = ::Data::Structures::MakeTypeAndKind(
            valueType >= 0 && valueType <= ::Data::Structures::MaxValueType ? static_cast<ValueType>(valueType)
                                                                            : ValueType::Invalid,
            ValueKind::Value);
        return ::Data::Variant(&record);
    }
    }
}

::Data::Variant ConvertToValueType(const ::Data::Variant& value, std::int32_t valueType) {
    // A value that already has the wanted type is returned as it is, without passing through the
    // converter.
    if (static_cast<std::int32_t>(value.GetType()) == valueType)
        return value;
    ::Data::Variant converted;
    // The range is checked before the cast, so an out-of-range type number never reaches
    // ConvertValue.
    if (valueType >= 0 && valueType <= ::Data::Structures::MaxValueType &&
        ZR::Data::Sql::ConvertValue(converted, value, static_cast<ValueType>(valueType)))
        return converted;
    // A date-time no value holds (infinity, a year before Christ or past 9999) stays the
    // text its source gave, so that it shows and goes back as it came.
    if (valueType == static_cast<std::int32_t>(ValueType::DateTime) && value.GetType() == ValueType::String &&
        !value.ToString().empty())
        return value;
    // An empty variant is the result of a failed conversion; no exception is raised here, so
    // callers have to look at the type of what they get.
    return ::Data::Variant();
}

// ---------------------------------------------------------------- AttributeHeader

namespace impl {

// Creates a column from a value type and derives the width and decimals from the matching
// attribute type. The value type is kept as given: an Int16 column stays Int16 although it gets
// the format of Integer.
AttributeHeader::AttributeHeader(std::string_view name, std::int32_t valueType)
    : m_lowerName(Core::ToLowerInLocale(name)), m_name(name), m_dataType(valueType) {
    switch (ValueTypeToAttributeType(valueType)) {
    case AttributeTypes::Boolean: SetFormat(AttributeTypes::Boolean, 1, 0); break;
    case AttributeTypes::Integer: SetFormat(AttributeTypes::Integer, 9, 0); break;
    case AttributeTypes::Double: SetFormat(AttributeTypes::Double, 9, 10); break;
    case AttributeTypes::String: SetFormat(AttributeTypes::String, 254, 0); break;
    case AttributeTypes::DateTime: SetFormat(AttributeTypes::DateTime, 8, 0); break;
    // Types without a default format, arrays and JSON documents among them, get -1 for both width
    // and decimals.
    default: SetFormat(-1, -1, -1); break;
    }
}

// Here the attribute type leads and the value type follows from it, so an Integer column stores
// Int64 whatever width is passed.
AttributeHeader::AttributeHeader(std::string_view name, AttributeTypes::DataType dataType, std::int32_t width,
                                 std::int32_t decimals)
    : m_lowerName(Core::ToLowerInLocale(name)), m_name(name), m_dataType(AttributeTypeToValueType(dataType)) {
    SetFormat(dataType, width, decimals);
}

AttributeHeader::AttributeHeader(std::string_view name, DbfFieldType fieldType, std::int32_t width,
                                 std::int32_t decimals)
    : m_lowerName(Core::ToLowerInLocale(name)), m_name(name) {
    // Stays -1 for a field code not listed below. The column is then still created, with the value
    // type Invalid.
    std::int32_t dataType = -1;
    switch (fieldType.Code) {
    case 0:
    case 17: dataType = AttributeTypes::String; break;
    case 1: dataType = AttributeTypes::Integer; break;
    case 2: dataType = AttributeTypes::Double; break;
    case 3: dataType = AttributeTypes::Boolean; break;
    case 16: dataType = AttributeTypes::DateTime; break;
    default: break;
    }
    m_dataType = AttributeTypeToValueType(dataType);
    SetFormat(dataType, width, decimals);
}

// The format is kept as named properties, where GetProperty and the property lists find it.
// Writing a name again replaces its value, and only text columns get TEXT_LENGTH, equal to the
// width.
void AttributeHeader::SetFormat(std::int32_t dataType, std::int32_t width, std::int32_t decimals) {
    m_properties["SHAPE_WIDTH"] = width;
    m_properties["SHAPE_DECIMALS"] = decimals;
    if (dataType == AttributeTypes::String)
        m_properties["TEXT_LENGTH"] = width;
}

bool AttributeHeader::SetProperties(::Data::Interfaces::IVariantList* pairs, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(pairs);
        const std::size_t count = pairs->GetCount();
        // The list alternates key and value. With 3 entries the first pair is stored, then index 2
        // has no partner and the call throws; pairs stored before that stay in the map.
        for (std::size_t i = 0; i < count; i += 2) {
            if (i + 1 >= count)
                throw std::runtime_error("ObjectList index out of bounds");
            ::Data::Variant key, value;
            pairs->GetAt(i, &key);
            pairs->GetAt(i + 1, &value);
            m_properties[key.ToString()] = value.ToInt32();
        }
        return true;
    });
}

bool AttributeHeader::GetProperties(::Data::Interfaces::IVariantList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<::Data::Interfaces::IVariantList> list;
        if (!Data_CreateVariantList(list.GetAddressOf()) || !list)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IVariantList>());
        // Writes name and number alternately, the same layout that SetProperties reads.
        for (const auto& [key, value] : m_properties) {
            ::Data::Variant name = ::Data::Variant::FromString(key);
            ::Data::Variant number(value);
            list->Add(&name);
            list->Add(&number);
        }
        *out = list.Detach();
        return true;
    });
}

bool AttributeHeader::GetRangeMinimum(::Data::Structures::_VARIANT* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(out);
        // Hands the caller a copy through CopyTo, so the stored bound is not exposed. The range is
        // only stored by these accessors; CheckValueType does not consult it.
        m_rangeMinimum.CopyTo(out);
        return true;
    });
}

bool AttributeHeader::SetRangeMinimum(const ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(value);
        m_rangeMinimum = value;
        return true;
    });
}

bool AttributeHeader::GetRangeMaximum(::Data::Structures::_VARIANT* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(out);
        m_rangeMaximum.CopyTo(out);
        return true;
    });
}

bool AttributeHeader::SetRangeMaximum(const ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(value);
        m_rangeMaximum = value;
        return true;
    });
}

ZR::Interfaces::IColorMap* AttributeHeader::GetColorMap() { return m_colorMap.GetRaw(); }

void AttributeHeader::SetColorMap(ZR::Interfaces::IColorMap* colorMap) { m_colorMap = colorMap; }

// Wraps CheckValueType in an AppResult: the message of a mismatch becomes an error result, and a
// match gives plain success. Only the type is judged, not the range or the allowed values.
Platform::Logger::AppResult AttributeHeader::ValidateValue(const ::Data::Variant& value) const {
    auto [valid, message] = CheckValueType(value);
    if (valid)
        return Platform::Logger::AppResult(true);
    return {Platform::Logger::LevelError,
            "ZR::Spatial::Shape::impl::AttributeObject::ValidateValue",
            "Source/Private/Spatial/Shape/AttributeObject",
            __LINE__,
            "%s",
            message};
}

std::vector<std::pair<std::string, std::int32_t>> AttributeHeader::GetNamedValues() const {
    // Works on a copy and sorts it by name, so the result has a stable order that does not depend
    // on how the map iterates.
    std::vector<std::pair<std::string, std::int32_t>> values(m_properties.begin(), m_properties.end());
    std::sort(values.begin(), values.end());
    return values;
}

// Decides whether a value may go into this column. Two types whose codes both fall in the group
// tested by isValueKind may be mixed freely; outside that group the types must be equal and appear
// in the list below. On a mismatch the message names both types and the value.
std::pair<bool, std::string> AttributeHeader::CheckValueType(const ::Data::Variant& value) const {
    const auto type = static_cast<std::int32_t>(value.GetType());
    auto isValueKind = [](std::int32_t code) { return (code >= 3 && code <= 15) || code == 23; };
    bool compatible = false;
    if (isValueKind(type) && isValueKind(m_dataType))
        compatible = true;
    else if (type == m_dataType) {
        switch (static_cast<ValueType>(type)) {
        case ValueType::Array:
        case ValueType::String:
        case ValueType::DateTime:
        case ValueType::JsonDocument:
        case ValueType::XmlDocument:
        case ValueType::ErrorCode:
        case ValueType::ObjectList:
        case ValueType::StringList: compatible = true; break;
        default: break;
        }
    }
    if (compatible)
        return {true, std::string()};
    std::string text;
    // The text is only for the message. If the value cannot be written as text, the mismatch is
    // still reported, with the text left empty.
    try {
        text = value.ToString();
    } catch (const std::exception&) {
    }
    return {false, Core::StringFormat("Type mismatch! Attribute [%s]::[%s]; Value [%s]::[%s]", m_lowerName,
                                      DataTypeName(ValueTypeToAttributeType(m_dataType)), text,
                                      DataTypeName(ValueTypeToAttributeType(type)))};
}

void AttributeHeader::SetName(const std::string& name) {
    // Both spellings change together, because the table uses the lower-case one as its map key. A
    // header already in a table must be renamed through RenameHeaderObject, or its old key stays
    // in the map.
    m_name = name;
    m_lowerName = Core::ToLowerInLocale(name);
}

std::int32_t AttributeHeader::GetProperty(const std::string& key, std::int32_t fallback) const {
    auto found = m_properties.find(key);
    // The fallback is returned only for a missing key; a stored 0 or -1 comes back as stored.
    return found == m_properties.end() ? fallback : found->second;
}

void AttributeHeader::SetAllowedValues(bool allowAnyValue,
                                       std::vector<Core::Ptr<::Data::Interfaces::IAllowedValue>> values) {
    m_allowAnyValue = allowAnyValue;
    m_allowedValues = std::move(values);
}

} // namespace impl

// ---------------------------------------------------------------- values

AttributeValueSlot::AttributeValueSlot(impl::AttributeHeader* header)
    : Header(header), Value(header != nullptr ? MakeDefaultValue(header->GetDataType()) : ::Data::Variant()) {}

// Stores a value after converting it to the column's type. Without a header the slot keeps the
// type of its present value. The changed mark is set even if the new value equals the old one or
// the conversion left it empty.
void AttributeValueSlot::Set(const ::Data::Variant& value) {
    const std::int32_t target = Header ? Header->GetDataType() : static_cast<std::int32_t>(Value.GetType());
    Value = ConvertToValueType(value, target);
    SetChanged(true);
}

namespace impl {

bool AttributeValueImpl::GetValue(::Data::Structures::_VARIANT* out) const {
    Core::CheckNotNull(out);
    m_slot.Value.CopyTo(out);
    return true;
}

void AttributeValueImpl::SetValue(const ::Data::Structures::_VARIANT* value) {
    ::Data::Structures::_VARIANT null{};
    // A null pointer stands for a zeroed record, so it takes the same path through Set as any
    // other value.
    m_slot.Set(::Data::Variant(value != nullptr ? value : &null));
}

// ---------------------------------------------------------------- AttributeObject

std::size_t LowerNameHash::operator()(const std::string& lowerName) const noexcept {
    // Hashes the characters as they are, so the key must already be in lower case. Two spellings
    // of one name would otherwise land on different entries.
    return static_cast<std::size_t>(Core::Fnv1a64(lowerName));
}

namespace {

// Creates an empty schema under a newly generated id, so two schemas with the same title still
// have different ids.
Core::Ptr<::Data::Interfaces::ISchema> NewSchema(const char* title, const char* description) {
    ::Data::Structures::_UUID uuid{};
    Data_NewUuid(&uuid);
    Core::Ptr<::Data::Interfaces::ISchema> schema;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSchema(&uuid, title, description, schema.GetAddressOf(), error);
    });
    return Required(std::move(schema));
}

std::vector<Core::Ptr<::Data::Interfaces::IAllowedValue>> AllowedValuesOf(::Data::Interfaces::ISchema* schema,
                                                                          const char* name) {
    std::vector<Core::Ptr<::Data::Interfaces::IAllowedValue>> values;
    // An empty list covers three cases: the schema names no allowed values, it delivers no list,
    // or the list has no entry of the expected interface.
    if (!schema->HasAllowedValues(name))
        return values;
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return schema->GetAllowedValues(name, list.GetAddressOf(), error); });
    if (!list)
        return values;
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        // Entries that are not IAllowedValue are skipped, so the result can be shorter than the
        // list.
        if (auto* value = dynamic_cast<::Data::Interfaces::IAllowedValue*>(list->GetAt(i)))
            values.emplace_back(value);
    }
    return values;
}

// True when the schema has a column of the name.
bool SchemaHasColumn(::Data::Interfaces::ISchema* schema, const char* name) {
    // The type itself is not needed. The lookup signals an unknown column through the error
    // object, so the absence of an error is the answer.
    Core::Ptr<Core::IErrorCode> error;
    schema->GetType(name, error.GetAddressOf());
    return !error;
}

} // namespace

// The schema is built from the headers, so a new table starts with one that has no columns.
AttributeObject::AttributeObject() : m_schema(CreateSchema()) { Revise(); }

// Gives this table a number that no table has had before. The counter is shared by the whole
// process, so equal revisions mean the same table in the same state as far as Revise is called.
// Relaxed order is enough, since only the uniqueness of the number matters.
void AttributeObject::Revise() noexcept {
    static std::atomic<std::uint64_t> last{0};
    m_revision = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

AttributeObject::~AttributeObject() {
    m_nameMap.clear();
    m_aliasMap.clear();
    m_headers.clear();
    m_indexMap.clear();
}

void AttributeObject::Clear() {
    m_nameMap.clear();
    m_headers.clear();
    m_indexMap.clear();
    // Aliases go too: they would otherwise keep columns alive that are no longer in the table.
    m_aliasMap.clear();
    // The old schema described the removed columns, so a fresh one without columns takes its
    // place.
    m_schema = NewSchema("Undefined", "Undefined schema");
    Revise();
}

// Enters a new header in the list and both lookup maps. Callers must have checked that the
// lower-case name is free: emplace would keep an existing entry, while the header would still be
// appended to the list.
AttributeHeader* AttributeObject::Insert(Core::Ptr<AttributeHeader> header, bool applySchema) {
    if (applySchema && m_schema && SchemaHasColumn(m_schema.GetRaw(), header->GetName())) {
        Core::Ptr<Core::IErrorCode> error;
        const bool allowAny = m_schema->GetAllowAnyValue(header->GetName(), error.GetAddressOf());
        // Restrictions are taken over only if the schema answered without error and limits the
        // values; otherwise the header keeps its own setting.
        if (!error && !allowAny)
            header->SetAllowedValues(false, AllowedValuesOf(m_schema.GetRaw(), header->GetName()));
    }
    m_nameMap.emplace(header->GetLowerCaseName(), header);
    // The size before push_back is the position the header is about to get: with two columns
    // present, the third is recorded as 2. Swapping these two lines would shift the index by one.
    m_indexMap[header.GetRaw()] = static_cast<std::int32_t>(m_headers.size());
    m_headers.push_back(header);
    Revise();
    return header.GetRaw();
}

// Returns the column of that name or creates it. Names are compared in lower case, so Depth and
// DEPTH are one column, and an existing column is returned unchanged even if it has another type.
// Only this overload applies the schema's restrictions.
AttributeHeader* AttributeObject::AddHeaderObject(std::string_view name, std::int32_t valueType) {
    auto found = m_nameMap.find(Core::ToLowerInLocale(name));
    if (found != m_nameMap.end())
        return found->second.GetRaw();
    return Insert(Core::Ptr<AttributeHeader>::Adopt(new AttributeHeader(name, valueType)), true);
}

AttributeHeader* AttributeObject::AddHeaderObject(std::string_view name, AttributeTypes::DataType dataType,
                                                  std::int32_t width, std::int32_t decimals) {
    auto found = m_nameMap.find(Core::ToLowerInLocale(name));
    if (found != m_nameMap.end())
        return found->second.GetRaw();
    // The type and format come from the caller here, so the schema is not consulted. A column that
    // already exists keeps its own width and decimals.
    return Insert(Core::Ptr<AttributeHeader>::Adopt(new AttributeHeader(name, dataType, width, decimals)), false);
}

AttributeHeader* AttributeObject::AddHeaderObject(std::string_view name, DbfFieldType fieldType, std::int32_t width,
                                                  std::int32_t decimals) {
    auto found = m_nameMap.find(Core::ToLowerInLocale(name));
    if (found != m_nameMap.end())
        return found->second.GetRaw();
    return Insert(Core::Ptr<AttributeHeader>::Adopt(new AttributeHeader(name, fieldType, width, decimals)), false);
}

// Finds a column by name first and by alias second, so a name hides an equal alias. Names ignore
// case, but aliases must match exactly. Returns null if neither fits.
AttributeHeader* AttributeObject::FindAttribute(std::string_view nameOrAlias) const {
    auto byName = m_nameMap.find(Core::ToLowerInLocale(nameOrAlias));
    if (byName != m_nameMap.end())
        return byName->second.GetRaw();
    auto byAlias = m_aliasMap.find(std::string(nameOrAlias));
    return byAlias != m_aliasMap.end() ? byAlias->second.GetRaw() : nullptr;
}

// Maps a header from outside to one of this table. A header the table owns is recognised by its
// address; any other, such as one from another layer, is matched by its lower-case name and may
// give null.
AttributeHeader* AttributeObject::ResolveHeaderObject(const ZR::Interfaces::IAttributeHeader* header) const {
    if (header == nullptr)
        return nullptr;
    auto* own = dynamic_cast<const AttributeHeader*>(header);
    if (own != nullptr && m_indexMap.count(own) != 0)
        return const_cast<AttributeHeader*>(own);
    return FindAttribute(header->GetLowerCaseName());
}

std::int32_t AttributeObject::IndexOf(const AttributeHeader* header) const {
    // Looks up by address, not by name. A header of another table throws even if a column here has
    // the same name; ResolveHeaderObject can map it first.
    auto found = m_indexMap.find(header);
    if (found == m_indexMap.end())
        ThrowMissingKey();
    return found->second;
}

bool AttributeObject::Contains(const std::string& name) const {
    return m_nameMap.count(Core::ToLowerInLocale(name)) != 0;
}

// Returns a reference to the entry in the name map. Assigning to it would replace the header there
// but leave the list and the index map with the old one. Unlike FindAttribute, it ignores aliases
// and throws for an unknown name.
Core::Ptr<AttributeHeader>& AttributeObject::At(const std::string& name) {
    auto found = m_nameMap.find(Core::ToLowerInLocale(name));
    if (found == m_nameMap.end())
        ThrowMissingKey();
    return found->second;
}

bool AttributeObject::HasAlias(const char* alias) const {
    if (alias == nullptr)
        return false;
    auto found = m_aliasMap.find(alias);
    // An entry with a null header does not count as an alias, so AddAlias can use the header
    // behind it without a test.
    return found != m_aliasMap.end() && found->second;
}

AppResult AttributeObject::RemoveHeaderObject(std::string_view name) {
    static constexpr const char* function = "ZR::Spatial::Shape::impl::AttributeObject::RemoveHeaderObject";
    auto found = m_nameMap.find(Core::ToLowerInLocale(name));
    if (found == m_nameMap.end())
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                         "Key (%s) does not exist in current object!", std::string(name));
    if (!found->second)
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Unallocated attribute (%s)!",
                         std::string(name));
    const AttributeHeader* header = found->second.GetRaw();
    // Starts at the largest value, so a header missing from the list reaches the index overload as
    // out of bounds and comes back as an error.
    std::size_t index = static_cast<std::size_t>(-1);
    for (std::size_t i = 0; i < m_headers.size(); ++i) {
        if (m_headers[i].GetRaw() == header) {
            index = i;
            break;
        }
    }
    return RemoveHeaderObject(index);
}

AppResult AttributeObject::RemoveHeaderObject(std::size_t index) {
    static constexpr const char* function = "ZR::Spatial::Shape::impl::AttributeObject::RemoveHeaderObject";
    if (index >= m_headers.size())
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Index out of bounds!");
    // This reference keeps the header alive while the maps and the list drop theirs; its name is
    // still needed to erase the map entry.
    Core::Ptr<AttributeHeader> header = m_headers[index];
    m_indexMap.erase(header.GetRaw());
    RemoveAliases(header.GetRaw());
    m_nameMap.erase(header->GetLowerCaseName());
    m_headers.erase(m_headers.begin() + static_cast<std::ptrdiff_t>(index));
    // Columns behind the gap move up by one and their recorded positions must follow: after
    // removing position 2 of 5, the former 3 and 4 become 2 and 3.
    for (std::size_t i = index; i < m_headers.size(); ++i)
        m_indexMap[m_headers[i].GetRaw()] = static_cast<std::int32_t>(i);
    Revise();
    return AppResult(true);
}

// Removes by name, not by address, so a header with the same name from elsewhere removes this
// table's column. The caller's pointer is cleared only on success, because the header may be gone
// by then.
AppResult AttributeObject::RemoveHeaderObject(AttributeHeader*& header) {
    if (header == nullptr)
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Shape::impl::AttributeObject::RemoveHeaderObject",
                         SourceFile, __LINE__, "Nullptr!");
    AppResult result = RemoveHeaderObject(std::string_view(header->GetLowerCaseName()));
    if (result.Success)
        header = nullptr;
    return result;
}

AppResult AttributeObject::RenameHeaderObject(const std::string& oldName, const std::string& newName) {
    static constexpr const char* function = "ZR::Spatial::Shape::impl::AttributeObject::RenameHeaderObject";
    auto found = m_nameMap.find(Core::ToLowerInLocale(oldName));
    if (found == m_nameMap.end())
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                         "Param oldName is invalid! Attribute %s does not exists.", oldName);
    // Rejects an empty name as well as one made up of white space only.
    if (newName.find_first_not_of(" \t\n\v\f\r") == std::string::npos)
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Invalid size for new name %s!",
                         newName);
    // The column's own name is still in the map here, so a new name that differs from the old one
    // only in case is refused as a duplicate.
    if (m_nameMap.count(Core::ToLowerInLocale(newName)) != 0)
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                         "Param newName is invalid! Attribute %s already exists. Name must be unique! Rename failed "
                         "for attribute %s",
                         newName, oldName);
    // Holds the header while it is in no name entry. The entry must be erased and added again
    // because its key is the old name; the list position, index and aliases depend on the header
    // itself and stay valid.
    Core::Ptr<AttributeHeader> header = found->second;
    m_nameMap.erase(found);
    header->SetName(newName);
    m_nameMap.emplace(header->GetLowerCaseName(), header);
    Revise();
    return AppResult(true);
}

AppResult AttributeObject::ModifyHeaderObjectDataType(const std::string& name, std::int32_t dataType) {
    static constexpr const char* function = "ZR::Spatial::Shape::impl::AttributeObject::ModifyHeaderObjectDataType";
    auto found = m_nameMap.find(Core::ToLowerInLocale(name));
    if (found == m_nameMap.end())
        return AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                         "Param headerName is invalid! Attribute %s does not exists.", name);
    // Compares attribute types, not value types, so asking for Integer on an Int16 column changes
    // nothing and leaves the narrower type.
    if (dataType == ValueTypeToAttributeType(found->second->GetDataType()))
        return AppResult(Platform::Logger::LevelInfo, function, SourceFile, __LINE__,
                         "New data type is of existing type. No need to modify anything.");
    found->second->SetDataType(AttributeTypeToValueType(dataType));
    return AppResult(true);
}

// Attaches an alias to the column of this table that has the header's name. The header passed in
// may belong to another table; the map stores the resolved one. An alias names one column only, so
// adding it again moves it, with a warning in the log.
bool AttributeObject::AddAlias(ZR::Interfaces::IAttributeHeader* header, const char* alias) {
    static constexpr const char* function = "ZR::Spatial::Shape::impl::AttributeObject::AddAlias";
    if (header == nullptr || alias == nullptr) {
        AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__, "Params must not be null!");
        return false;
    }
    AttributeHeader* resolved = FindAttribute(header->GetName());
    if (resolved == nullptr) {
        AppResult(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                  "Failed to add alias to the header %s. Header does not exist in the current layer",
                  std::string(header->GetName()));
        return false;
    }
    if (HasAlias(alias))
        Platform::Logger::LogRecord(Platform::Logger::LevelWarn, function, SourceFile, __LINE__,
                                    "Alias %s will be removed for attribute %s and added for attribute %s!",
                                    std::string(alias), std::string(m_aliasMap[alias]->GetName()),
                                    std::string(header->GetName()));
    m_aliasMap[alias] = resolved;
    Revise();
    return true;
}

void AttributeObject::RemoveAliases(const AttributeHeader* header) {
    // erase returns the next valid iterator, so the loop advances by hand only when it keeps an
    // entry.
    for (auto it = m_aliasMap.begin(); it != m_aliasMap.end();) {
        if (it->second.GetRaw() == header)
            it = m_aliasMap.erase(it);
        else
            ++it;
    }
    Revise();
}

bool AttributeObject::RemoveAlias(const std::string& alias) {
    Revise();
    return m_aliasMap.erase(alias) != 0;
}

std::vector<std::string> AttributeObject::GetAliases() const {
    std::vector<std::string> aliases;
    aliases.reserve(m_aliasMap.size());
    for (const auto& entry : m_aliasMap)
        aliases.push_back(entry.first);
    return aliases;
}

// Replaces the schema and sets the restrictions of all present columns anew. Columns the new
// schema does not know lose their old limits and accept any value again, as do those for which the
// query reports an error.
void AttributeObject::SetSchema(Core::Ptr<::Data::Interfaces::ISchema> schema) {
    m_schema = std::move(schema);
    for (const auto& header : m_headers) {
        if (m_schema && SchemaHasColumn(m_schema.GetRaw(), header->GetName())) {
            Core::Ptr<Core::IErrorCode> error;
            const bool allowAny = m_schema->GetAllowAnyValue(header->GetName(), error.GetAddressOf());
            header->SetAllowedValues(error ? true : allowAny, AllowedValuesOf(m_schema.GetRaw(), header->GetName()));
        } else {
            header->SetAllowedValues(true, {});
        }
    }
}

// Describes the present columns in a new schema and leaves m_schema untouched. CallChecked wraps
// each step. A column has to be added before its default value and its rule for other values can
// be set, as both refer to it by name.
Core::Ptr<::Data::Interfaces::ISchema> AttributeObject::CreateSchema() const {
    Core::Ptr<::Data::Interfaces::ISchema> schema = NewSchema("New schema", "New schema description");
    for (const auto& header : m_headers) {
        const char* name = header->GetName();
        Core::CallChecked([&](Core::IErrorCode** error) {
            // A header without width or decimals is entered with 0 for the missing one.
            return schema->AddColumn(name, header->GetDataType(), header->GetProperty("SHAPE_WIDTH", 0),
                                     header->GetProperty("SHAPE_DECIMALS", 0), error);
        });
        ::Data::Variant initial = MakeDefaultValue(header->GetDataType());
        Core::CallChecked([&](Core::IErrorCode** error) { return schema->SetDefaultValue(name, &initial, error); });
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return schema->SetAllowAnyValue(name, header->AllowsAnyValue(), error); });
    }
    return schema;
}

} // namespace impl

} // namespace ZR::Spatial::Shape
