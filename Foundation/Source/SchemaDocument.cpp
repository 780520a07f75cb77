/*
 * Converts a layer schema between JSON text and SchemaImpl. Read parses the text, runs the JSON
 * Schema check, stores its findings as the report, then fills the schema from the "schema" object
 * and passes the elements of "columns" one by one to ReadColumn. Write goes the opposite way
 * through WriteColumn, building a rapidjson document and printing it. Both directions share the
 * numeric type codes and the comparison keyword table, so a change to one mapping needs its
 * counterpart changed too. Default and allowed values travel as JSON strings whatever their type.
 */
#include "SchemaDocument.h"
#include <Data/Internal/NumberConversion.h>
#include <Data/TextForms.h>

#include "AllowedValueImpl.h"
#include "DocumentBase.h"
#include "SchemaJsonSchema.h"
#include "UuidParse.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/UuidText.h>
#include <Data/Exports.h>
#include <Data/Uuid.h>

#include <Data/JsonReader.h>
#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/pointer.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace Data::impl {

namespace {

using rapidjson::Value;

// Allowed values reached through JSON Pointer strings are bounded: many strings
// pointing at one large list would otherwise multiply the document's size.
constexpr std::size_t MaximumReferencedValues = std::size_t{1} << 20;


std::string_view StringOf(const Value& value) { return std::string_view(value.GetString(), value.GetStringLength()); }

// Null means the member is absent; a member holding JSON null still gives a pointer, so callers
// decide whether the two differ. The value passed in must be a JSON object, which rapidjson
// asserts.
const Value* Member(const Value& object, const char* name) {
    auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

// Builds messages such as: Invalid schema document: "width" of a column must be a 32-bit integer!
// Being noreturn, it lets callers use the member right after the check without an else branch.
[[noreturn]] void ThrowMember(const char* member, const char* owner, const char* kind) {
    throw std::runtime_error(
        Core::StringFormat("Invalid schema document: \"%s\" of %s must be %s!", member, owner, kind));
}

std::string RequiredString(const Value& object, const char* name, const char* owner) {
    const Value* member = Member(object, name);
    if (member == nullptr || !member->IsString())
        ThrowMember(name, owner, "a string");
    return std::string(StringOf(*member));
}

std::int32_t RequiredInt(const Value& object, const char* name, const char* owner) {
    const Value* member = Member(object, name);
    // IsInt demands a number stored as an integer and within 32 bits, so 3.0, 2147483648 and the
    // string "3" are refused rather than rounded or cut.
    if (member == nullptr || !member->IsInt())
        ThrowMember(name, owner, "a 32-bit integer");
    return member->GetInt();
}

// Type names of the document. "array" and "xml" are the names the writer uses.
std::int32_t TypeCodeOf(std::string_view name) {
    if (name == "integer")
        return 5;
    if (name == "double")
        return 13;
    if (name == "date")
        return 20;
    if (name == "string")
        return 19;
    if (name == "boolean")
        return 15;
    // Four names fold into one code, so the element type named in the document is not kept;
    // ColumnTypeName writes code 18 back as "array".
    if (name == "byterarray" || name == "integerarray" || name == "doublearray" || name == "array")
        return 18;
    if (name == "jsonobject" || name == "json")
        return 21;
    if (name == "xml")
        return 22;
    // An unknown name, also one in other letter case such as "Integer", is no error while reading:
    // code 1 leads DefaultValueOf to an empty Variant. ColumnTypeName has no name for it, so
    // writing such a column throws.
    return 1;
}

// A keyword's position is its code: "greater" is 2 and "not-equal" is 8. Reader and writer both
// use this table, so reordering it or inserting in the middle would change the meaning of existing
// codes.
constexpr std::array<const char*, 9> ComparisonKeywords = {
    "none", "equal", "greater", "less", "greater-or-equal", "less-or-equal", "like", "not-like", "not-equal"};

std::int32_t ComparisonCodeOf(std::string_view keyword) {
    for (std::size_t i = 0; i < ComparisonKeywords.size(); ++i)
        if (keyword == ComparisonKeywords[i])
            return static_cast<std::int32_t>(i);
    return 0;
}

// Several codes share one document name: a column with code 7 is written as "integer" and comes
// back as 5, and code 14 is written as "double" and comes back as 13. DefaultValueOf,
// ColumnTypeName and AllowedValueForm must agree on these groups, so they all ask here.
bool IsIntegerKind(std::int32_t type) { return (type >= 3 && type <= 12) || type == 23; }
bool IsFloatingKind(std::int32_t type) { return type == 13 || type == 14; }

// An optional minus sign and decimal digits; whatever follows the digits is ignored.
std::optional<std::int64_t> ReadInteger(std::string_view text, std::size_t* used = nullptr) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text that does not start with a number and numbers beyond 64 bits both end here: "+5" and
    // "9223372036854775808" give no value, whereas "12.7" gives 12 with used set to 2. On failure
    // used stays untouched.
    if (error != std::errc())
        return std::nullopt;
    if (used != nullptr)
        *used = static_cast<std::size_t>(end - text.data());
    return value;
}

// The longest prefix that is a decimal or scientific number; no blanks, no plus
// sign, no words for infinity or not-a-number.
std::optional<double> ReadDecimal(std::string_view text, std::size_t* used = nullptr) {
    const std::size_t start = (!text.empty() && text.front() == '-') ? 1 : 0;
    if (start >= text.size())
        return std::nullopt;
    const char first = text[start];
    // from_chars would accept words such as "inf" and "nan", so the first character after the
    // minus must be a digit or a point: "-.5" passes, "-inf" does not.
    if (!((first >= '0' && first <= '9') || first == '.'))
        return std::nullopt;
    double value = 0.0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Out of range counts as failure too: "1e400" gives no value rather than infinity.
    if (error != std::errc())
        return std::nullopt;
    if (used != nullptr)
        *used = static_cast<std::size_t>(end - text.data());
    return value;
}

template <class T>
Core::Ptr<T> Adopted(T* object) {
    // The pointer is wrapped before the check, and the functions below wrap a new document before
    // filling it, so an exception from a later call such as SetText still releases it.
    auto result = Core::Ptr<T>::Adopt(object);
    Core::CheckNotNull(result.GetRaw());
    return result;
}

Variant DateTimeFrom(const std::string& text) {
    Interfaces::IDateTime* created = nullptr;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateDateTimeFromIso8601(text.c_str(), &created, error);
    });
    return Variant(Adopted(created));
}

Variant XmlDocumentFrom(const std::string& text) {
    Interfaces::IXmlDocument* created = nullptr;
    Data_CreateXmlDocument(&created);
    auto document = Adopted(created);
    document->SetText(text.data(), text.size());
    return Variant(document);
}

Variant JsonDocumentFrom(const std::string& text) {
    Interfaces::IJsonDocument* created = nullptr;
    Data_CreateJsonDocument(&created);
    auto document = Adopted(created);
    document->SetText(text.data(), text.size());
    return Variant(document);
}

// A JSON default value is kept as the compact form of what it parses to.
Variant CompactJsonDocumentFrom(const std::string& text) {
    rapidjson::Document parsed;
    // Parsing and printing again drops blanks, so { "a" : 1 } becomes {"a":1}. Text that does not
    // parse throws, and since ReadColumn does not catch it, one bad default fails the whole read.
    if (!Json::Parse(text, parsed))
        throw std::runtime_error("Json content is not valid!");
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    parsed.Accept(writer);
    Interfaces::IJsonDocument* created = nullptr;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateJsonDocument1(buffer.GetString(), buffer.GetSize(), true, &created, error);
    });
    return Variant(Adopted(created));
}

// A null text means the document gave no string. Numbers are lenient: missing or unreadable text
// gives 0, and "12 cm" gives 12. Booleans are true for exactly "true", so "True" and "1" give
// false. Invalid JSON, by contrast, throws.
Variant DefaultValueOf(std::int32_t type, const std::string* text) {
    if (type == 15)
        return Variant(text != nullptr && *text == "true");
    if (IsIntegerKind(type)) {
        std::optional<std::int64_t> value = text != nullptr ? ReadInteger(*text) : std::nullopt;
        return Variant(value.value_or(0));
    }
    if (IsFloatingKind(type)) {
        std::optional<double> value = text != nullptr ? ReadDecimal(*text) : std::nullopt;
        return Variant(value.value_or(0.0));
    }
    switch (type) {
    case 20:
        return text != nullptr ? DateTimeFrom(*text) : SchemaImpl::MakeDefaultValue(20);
    case 21:
        return text != nullptr ? CompactJsonDocumentFrom(*text) : SchemaImpl::MakeDefaultValue(21);
    case 22:
        return text != nullptr ? XmlDocumentFrom(*text) : SchemaImpl::MakeDefaultValue(22);
    case 19:
        return Variant::FromString(text != nullptr ? std::string_view(*text) : std::string_view(""));
    case 18:
        // The text form of an array holds no content: always a new empty array.
        return SchemaImpl::MakeDefaultValue(18);
    default:
        return Variant();
    }
}

std::string OptionalText(const Value& object, const char* name) {
    const Value* member = Member(object, name);
    return member != nullptr && member->IsString() ? std::string(StringOf(*member)) : std::string();
}

// Stricter than DefaultValueOf: for the types with a case below, "value" must be a JSON string, so
// a bare 5 is refused, and a number that does not read throws instead of becoming 0. Trailing
// characters are still ignored, so "5 m" reads as 5.
Core::Ptr<Interfaces::IAllowedValue> ReadAllowedValue(const Value& object) {
    const char* owner = "an allowed value";
    const std::int32_t type = TypeCodeOf(RequiredString(object, "type", owner));
    Variant value;
    switch (type) {
    case 5: {
        auto number = ReadInteger(RequiredString(object, "value", owner));
        if (!number)
            throw std::runtime_error("Parsing failed!");
        value = Variant(*number);
        break;
    }
    case 13: {
        auto number = ReadDecimal(RequiredString(object, "value", owner));
        if (!number)
            throw std::runtime_error("Parsing failed!");
        value = Variant(*number);
        break;
    }
    case 15:
        value = Variant(RequiredString(object, "value", owner) == "true");
        break;
    case 19:
        value = Variant::FromString(RequiredString(object, "value", owner));
        break;
    case 20:
        value = DateTimeFrom(RequiredString(object, "value", owner));
        break;
    case 21:
        value = JsonDocumentFrom(RequiredString(object, "value", owner));
        break;
    // Codes without a case, such as 1, 18 and 22, keep the empty Variant, and their "value" member
    // is not even looked at.
    default:
        break;
    }
    // The writer leaves the member out for codes without a keyword; those read as "none".
    std::int32_t comparison = 0;
    if (const Value* member = Member(object, "comparison")) {
        if (!member->IsString())
            ThrowMember("comparison", owner, "a string");
        comparison = ComparisonCodeOf(StringOf(*member));
    }
    return Core::MakeObject<AllowedValueImpl>(std::move(value), comparison, OptionalText(object, "displayName"),
                                              OptionalText(object, "description"), OptionalText(object, "category"),
                                              OptionalText(object, "helpUri"));
}

// Allowed values of one column: objects inline, and strings that are JSON Pointers
// to an array elsewhere in the same document.
void ReadAllowedValues(SchemaImpl::AllowedValueList& list, const Value& values, const Value& root,
                       std::size_t& referenced) {
    for (const Value& element : values.GetArray()) {
        if (element.IsObject()) {
            list.push_back(ReadAllowedValue(element));
            continue;
        }
        // Elements that are neither object nor string, malformed pointers and pointers that do not
        // lead to an array are skipped without an error.
        if (!element.IsString())
            continue;
        const rapidjson::Pointer pointer(element.GetString(), element.GetStringLength());
        if (!pointer.IsValid())
            continue;
        const Value* target = pointer.Get(root);
        if (target == nullptr || !target->IsArray())
            continue;
        for (const Value& item : target->GetArray()) {
            if (!item.IsObject())
                continue;
            // The count runs on across the columns of one read and covers just the values reached
            // by pointer. 1000 strings pointing at a list of 2000 objects would ask for 2000000
            // values; the read stops at value 1048577, before it is stored.
            if (++referenced > MaximumReferencedValues)
                throw std::runtime_error("Invalid schema document: too many allowed values are referenced!");
            list.push_back(ReadAllowedValue(item));
        }
    }
}

// What checking the document against the JSON Schema found; empty when it passed.
std::string CheckAgainstJsonSchema(const rapidjson::Document& document) {
    // A failing document is reported as three lines: the location in the JSON Schema, the keyword
    // that refused it and the place in the document. The result is text rather than an exception,
    // since Read keeps it as the report and goes on.
    rapidjson::Document schemaJson;
    if (!Json::Parse(LayerSchemaJsonSchema, schemaJson))
        return "Invalid schema: #\n";
    const rapidjson::SchemaDocument schema(schemaJson);
    rapidjson::SchemaValidator validator(schema);
    if (document.Accept(validator))
        return std::string();
    rapidjson::StringBuffer schemaPointer;
    validator.GetInvalidSchemaPointer().StringifyUriFragment(schemaPointer);
    rapidjson::StringBuffer documentPointer;
    validator.GetInvalidDocumentPointer().StringifyUriFragment(documentPointer);
    return Core::StringFormat("Invalid schema: %s\n", std::string(schemaPointer.GetString())) +
           Core::StringFormat("Invalid keyword: %s\n", std::string(validator.GetInvalidSchemaKeyword())) +
           Core::StringFormat("Invalid document: %s\n", std::string(documentPointer.GetString()));
}

} // namespace

void SchemaDocument::ReadColumn(SchemaImpl& schema, const rapidjson::Value& column, const rapidjson::Value& root,
                                std::size_t& referenced) {
    const char* owner = "a column";
    if (!column.IsObject())
        throw std::runtime_error("Invalid schema document: every column must be an object!");
    const std::string name = RequiredString(column, "name", owner);
    const std::int32_t type = TypeCodeOf(RequiredString(column, "type", owner));
    const std::int32_t width = RequiredInt(column, "width", owner);
    const std::int32_t decimals = RequiredInt(column, "decimals", owner);
    // Registers the name and starts the column over from the defaults.
    schema.AddColumn(name, type, width, decimals);

    // A member of another kind is ignored and the value set by AddColumn stays; nothing is thrown
    // for these optional texts.
    const auto text = [&](const char* member, std::unordered_map<std::string, std::string>& map) {
        if (const Value* value = Member(column, member); value != nullptr && value->IsString())
            map[name] = std::string(StringOf(*value));
    };
    text("displayName", schema.m_displayNames);
    text("description", schema.m_columnDescriptions);
    text("group", schema.m_groups);
    text("helpUri", schema.m_helpUris);
    // Presence decides here: a value that is not a boolean, such as "yes", stores false, whereas
    // flag below leaves the existing setting alone for it.
    if (const Value* value = Member(column, "readOnly"))
        schema.m_readOnly[name] = value->IsTrue();
    if (const Value* value = Member(column, "allowAnyValue"))
        schema.m_allowAnyValue[name] = value->IsTrue();

    // A default written as a bare number or boolean counts as missing: with type "integer", 7
    // gives 0 and "7" gives 7. The entry is assigned in both cases.
    const Value* defaultValue = Member(column, "defaultValue");
    std::optional<std::string> defaultText;
    if (defaultValue != nullptr && defaultValue->IsString())
        defaultText = std::string(StringOf(*defaultValue));
    schema.m_defaultValues[name] = DefaultValueOf(type, defaultText ? &*defaultText : nullptr);

    text("updateExpression", schema.m_updateExpressions);
    text("insertExpression", schema.m_insertExpressions);
    text("unit", schema.m_units);

    const auto flag = [&](const char* member, std::unordered_map<std::string, bool>& map) {
        if (const Value* value = Member(column, member); value != nullptr && value->IsBool())
            map[name] = value->GetBool();
    };
    flag("visible", schema.m_visible);
    flag("displayAttribute", schema.m_displayAttribute);
    flag("nullable", schema.m_nullable);

    // Absent and null both leave the list that AddColumn made; WriteColumn looks that entry up, so
    // it must exist even for a column without allowed values.
    const Value* allowed = Member(column, "allowedValues");
    if (allowed == nullptr || allowed->IsNull())
        return;
    if (!allowed->IsArray())
        ThrowMember("allowedValues", "a column", "an array or null");
    SchemaImpl::AllowedValueList list;
    ReadAllowedValues(list, *allowed, root, referenced);
    schema.m_allowedValues[name] = std::move(list);
}

Core::Ptr<SchemaImpl> SchemaDocument::Read(std::string_view text) {
    rapidjson::Document document;
    if (!Json::Parse(text, document))
        throw std::runtime_error("Json content is not valid!");
    if (!document.IsObject())
        throw std::runtime_error("Invalid schema document: the root must be a JSON object!");
    const Value* info = Member(document, "schema");
    if (info == nullptr || !info->IsObject())
        ThrowMember("schema", "the root", "an object");

    Structures::_UUID fresh{};
    Data_NewUuid(&fresh);
    auto schema = Core::MakeObject<SchemaImpl>(fresh, std::string(), std::string());
    // The check does not stop the read. Whatever it finds, the members required below are tested
    // on their own, and those tests are what can throw.
    schema->SetReport(CheckAgainstJsonSchema(document));

    const char* owner = "\"schema\"";
    // An identifier that does not read keeps the fresh one.
    const std::string uuidText = RequiredString(*info, "uuid", owner);
    ParseUuid(Core::UuidTextCore(uuidText, "\t\n\v\f\r {}"), schema->m_uuid);

    schema->m_title = RequiredString(*info, "title", owner);
    schema->m_description = RequiredString(*info, "description", owner);
    schema->m_version = RequiredInt(*info, "version", owner);
    if (const Value* identifier = Member(*info, "identifierColumn")) {
        if (!identifier->IsString())
            ThrowMember("identifierColumn", owner, "a string");
        schema->m_identifierColumn = std::string(StringOf(*identifier));
    }

    const Value* columns = Member(document, "columns");
    // A schema without "columns" is complete; a null there is refused, unlike a null
    // "allowedValues".
    if (columns == nullptr)
        return schema;
    if (!columns->IsArray())
        ThrowMember("columns", "the root", "an array");
    std::size_t referenced = 0;
    for (const Value& column : columns->GetArray())
        ReadColumn(*schema, column, document, referenced);
    return schema;
}

namespace {

// The allocator overload copies the text into the document, so callers may pass temporaries such
// as the string from ToString. The size type of rapidjson can be narrower than size_t, and the
// cast alone would cut a huge text short, hence the check.
Value TextValue(std::string_view text, rapidjson::Document::AllocatorType& allocator) {
    if (text.size() > std::numeric_limits<rapidjson::SizeType>::max())
        throw std::runtime_error("Invalid schema document: a text is too long!");
    return Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

using Data::Internal::Decimal128;

// The text form of a value; 128-bit integers are written as their decimal number,
// which the generic text form does not give, and doubles in the shortest form that
// reads back to the same value (the generic form keeps six decimals: 1e-7 would
// read back as 0).
std::string ValueText(const Variant& value) {
    if (value.GetKind() == Structures::ValueKind::Value) {
        if (value.GetType() == Structures::ValueType::Double)
            return ShortestText(value.ToDouble());
        // Casting back to float gives the shorter form, so a float 0.1 becomes 0.1 and not
        // 0.10000000149011612.
        if (value.GetType() == Structures::ValueType::Float)
            return ShortestText(static_cast<float>(value.ToDouble()));
        if (value.GetType() == Structures::ValueType::Int128) {
            const Int128 number = value.ToInt128();
            // High passes through an unsigned type so that the shift works on plain bits. For -1
            // both halves are all ones; negating the 128 bits gives the magnitude 1, and the sign
            // goes separately. Unsigned negation also holds for the smallest value, whose
            // magnitude does not fit a signed 128-bit integer.
            const unsigned __int128 bits =
                (static_cast<unsigned __int128>(static_cast<std::uint64_t>(number.High)) << 64) | number.Low;
            const bool negative = number.High < 0;
            return Decimal128(negative, negative ? -bits : bits);
        }
        if (value.GetType() == Structures::ValueType::UInt128) {
            const UInt128 number = value.ToUInt128();
            return Decimal128(false, (static_cast<unsigned __int128>(number.High) << 64) | number.Low);
        }
    }
    return value.ToString();
}

// A boolean column may hold a default of another type: a number counts as true when it is not
// zero, so 0.5 gives "true"; other values count by their text, which must be exactly "true".
std::string BooleanText(const Variant& value) {
    bool set = false;
    if (value.GetType() == Structures::ValueType::Bool || value.IsNumeric())
        set = value.GetType() == Structures::ValueType::Bool ? value.ToString() == "true" : value.ToDouble() != 0.0;
    else
        set = value.ToString() == "true";
    return set ? "true" : "false";
}

// Null marks a code the document has no name for, such as 1; WriteColumn then throws. The names
// are literals, so the pointer stays usable without a copy.
const char* ColumnTypeName(std::int32_t type) {
    if (type == 15)
        return "boolean";
    if (IsIntegerKind(type))
        return "integer";
    if (IsFloatingKind(type))
        return "double";
    switch (type) {
    case 18: return "array";
    case 19: return "string";
    case 20: return "date";
    case 21: return "json";
    case 22: return "xml";
    default: return nullptr;
    }
}

// Type name and text of an allowed value. A number whose text the reader would not
// take back whole (a 128-bit value out of range, an identifier, infinity) is
// written as a string instead of failing the next read.
std::pair<const char*, std::string> AllowedValueForm(const Variant& value) {
    const auto type = static_cast<std::int32_t>(value.GetType());
    if (type == 15)
        return {"boolean", BooleanText(value)};
    std::string text = ValueText(value);
    std::size_t used = 0;
    // Both tests matter: 18446744073709551615 is digits throughout but overflows 64 bits, and a
    // text such as 12ab reads as a number yet leaves used at 2 of 4. Either one goes out as
    // "string".
    if (IsIntegerKind(type))
        return {ReadInteger(text, &used) && used == text.size() ? "integer" : "string", std::move(text)};
    if (IsFloatingKind(type))
        return {ReadDecimal(text, &used) && used == text.size() ? "double" : "string", std::move(text)};
    if (type == 20)
        return {"date", std::move(text)};
    if (type == 21)
        return {"json", std::move(text)};
    return {"string", std::move(text)};
}

// Throws on a missing key instead of inserting a default as operator[] would, so a column lacking
// a setting stops the write. The result refers into the map and holds as long as the entry does.
template <class Map>
const typename Map::mapped_type& Lookup(const Map& map, const std::string& name) {
    auto found = map.find(name);
    if (found == map.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return found->second;
}

} // namespace

void SchemaDocument::WriteColumn(const SchemaImpl& schema, const std::string& name, rapidjson::Document& document,
                                 Value& columns) {
    auto& allocator = document.GetAllocator();
    // Every setting is looked up before anything is written.
    const std::int32_t type = Lookup(schema.m_types, name);
    const std::int32_t width = Lookup(schema.m_widths, name);
    const std::int32_t decimals = Lookup(schema.m_decimals, name);
    const bool readOnly = Lookup(schema.m_readOnly, name);
    const bool allowAnyValue = Lookup(schema.m_allowAnyValue, name);
    const bool visible = Lookup(schema.m_visible, name);
    const bool displayAttribute = Lookup(schema.m_displayAttribute, name);
    const std::string& displayName = Lookup(schema.m_displayNames, name);
    const std::string& description = Lookup(schema.m_columnDescriptions, name);
    const std::string& group = Lookup(schema.m_groups, name);
    const std::string& helpUri = Lookup(schema.m_helpUris, name);
    const Variant& defaultValue = Lookup(schema.m_defaultValues, name);
    const SchemaImpl::AllowedValueList& allowedValues = Lookup(schema.m_allowedValues, name);

    const char* typeName = ColumnTypeName(type);
    if (typeName == nullptr)
        Core::ThrowFormatted("Unsupported schema type! %s", name);

    Value column(rapidjson::kObjectType);
    column.AddMember("name", TextValue(name, allocator), allocator);
    column.AddMember("group", TextValue(group, allocator), allocator);
    column.AddMember("displayName", TextValue(displayName, allocator), allocator);
    column.AddMember("description", TextValue(description, allocator), allocator);
    column.AddMember("helpUri", TextValue(helpUri, allocator), allocator);
    // StringRef stores the pointer without copying; that works because type names and comparison
    // keywords are literals, while texts from the schema go through TextValue.
    column.AddMember("type", rapidjson::StringRef(typeName), allocator);
    // The column's type decides, not the value's: a boolean column whose default is the number 1
    // is written as "true", which DefaultValueOf recognises, where "1" would read as false.
    const std::string defaultText = type == 15 ? BooleanText(defaultValue) : ValueText(defaultValue);
    column.AddMember("defaultValue", TextValue(defaultText, allocator), allocator);

    // Left out when unset, so writing and reading does not turn an absent expression or unit into
    // an empty one.
    const auto optionalText = [&](const char* member, const std::unordered_map<std::string, std::string>& map) {
        auto found = map.find(name);
        if (found != map.end())
            column.AddMember(rapidjson::StringRef(member), TextValue(found->second, allocator), allocator);
    };
    optionalText("updateExpression", schema.m_updateExpressions);
    optionalText("insertExpression", schema.m_insertExpressions);
    optionalText("unit", schema.m_units);

    column.AddMember("width", width, allocator);
    column.AddMember("decimals", decimals, allocator);
    column.AddMember("readOnly", readOnly, allocator);
    column.AddMember("allowAnyValue", allowAnyValue, allocator);
    column.AddMember("displayAttribute", displayAttribute, allocator);
    column.AddMember("visible", visible, allocator);
    if (auto nullable = schema.m_nullable.find(name); nullable != schema.m_nullable.end())
        column.AddMember("nullable", nullable->second, allocator);

    if (!allowedValues.empty()) {
        Value list(rapidjson::kArrayType);
        for (const auto& allowed : allowedValues) {
            Variant value;
            allowed->GetValue(&value);
            auto [valueType, valueText] = AllowedValueForm(value);
            Value entry(rapidjson::kObjectType);
            entry.AddMember("value", TextValue(valueText, allocator), allocator);
            entry.AddMember("type", rapidjson::StringRef(valueType), allocator);
            const std::int32_t comparison = allowed->GetComparison();
            // The range test protects the table index; with nine keywords, codes 0 to 8 are
            // written, and -1 or 9 leave the member out.
            if (comparison >= 0 && comparison < static_cast<std::int32_t>(ComparisonKeywords.size()))
                entry.AddMember("comparison", rapidjson::StringRef(ComparisonKeywords[comparison]), allocator);
            entry.AddMember("displayName", TextValue(allowed->GetDisplayName(), allocator), allocator);
            entry.AddMember("description", TextValue(allowed->GetDescription(), allocator), allocator);
            entry.AddMember("category", TextValue(allowed->GetCategory(), allocator), allocator);
            entry.AddMember("helpUri", TextValue(allowed->GetHelpUri(), allocator), allocator);
            // PushBack and AddMember move their argument and leave it null, so entry, list and
            // column must be filled completely first.
            list.PushBack(entry, allocator);
        }
        column.AddMember("allowedValues", list, allocator);
    }
    columns.PushBack(column, allocator);
}

std::string SchemaDocument::Write(const SchemaImpl& schema) {
    rapidjson::Document document(rapidjson::kObjectType);
    auto& allocator = document.GetAllocator();
    document.AddMember("$schema", "./zr.schema.layer.json", allocator);

    Value info(rapidjson::kObjectType);
    info.AddMember("uuid", TextValue(Uuid(schema.m_uuid).ToString(), allocator), allocator);
    info.AddMember("title", TextValue(schema.m_title, allocator), allocator);
    info.AddMember("description", TextValue(schema.m_description, allocator), allocator);
    info.AddMember("identifierColumn", TextValue(schema.m_identifierColumn, allocator), allocator);
    info.AddMember("version", schema.m_version, allocator);
    document.AddMember("schema", info, allocator);

    // Columns follow m_columnNames, since the setting maps are unordered. With none, the member is
    // left out, which Read accepts.
    if (!schema.m_columnNames.empty()) {
        Value columns(rapidjson::kArrayType);
        for (const std::string& name : schema.m_columnNames)
            WriteColumn(schema, name, document, columns);
        document.AddMember("columns", columns, allocator);
    }

    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 4);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace Data::impl
