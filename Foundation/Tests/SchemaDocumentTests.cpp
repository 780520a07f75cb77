/*
 * Checks that a schema survives the trip between its object model and its JSON document, and that
 * both agree with the JSON Schema the library embeds. The helpers turn calls with output pointers
 * and error codes into plain return values: text goes through JsonOf and Parse to a schema, Write
 * turns a schema back into text, and Describe flattens the model into a string for comparison.
 * Violation checks text with RapidJSON alone, so an error shared by the library's writer and
 * reader can still be found. Other tests fix the defaults, the refusals with their messages, and
 * the places where the reader and the JSON Schema deliberately give different verdicts.
 */
#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ExportsSchema.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>

#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/schema.h>
#include <rapidjson/stringbuffer.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using Data::Variant;
using Data::Interfaces::IAllowedValue;
using Data::Interfaces::IJsonDocument;
using Data::Interfaces::IObjectList;
using Data::Interfaces::ISchema;
using Data::Structures::_UUID;
using Data::Structures::ValueType;

namespace {

// The JSON Schema draft-07 meta-schema, as published at json-schema.org.
constexpr const char* Draft07MetaSchema = R"json({
    "$schema": "http://json-schema.org/draft-07/schema#",
    "$id": "http://json-schema.org/draft-07/schema#",
    "title": "Core schema meta-schema",
    "definitions": {
        "schemaArray": {"type": "array", "minItems": 1, "items": {"$ref": "#"}},
        "nonNegativeInteger": {"type": "integer", "minimum": 0},
        "nonNegativeIntegerDefault0": {"allOf": [{"$ref": "#/definitions/nonNegativeInteger"}, {"default": 0}]},
        "simpleTypes": {"enum": ["array", "boolean", "integer", "null", "number", "object", "string"]},
        "stringArray": {"type": "array", "items": {"type": "string"}, "uniqueItems": true, "default": []}
    },
    "type": ["object", "boolean"],
    "properties": {
        "$id": {"type": "string", "format": "uri-reference"},
        "$schema": {"type": "string", "format": "uri"},
        "$ref": {"type": "string", "format": "uri-reference"},
        "$comment": {"type": "string"},
        "title": {"type": "string"},
        "description": {"type": "string"},
        "default": true,
        "readOnly": {"type": "boolean", "default": false},
        "writeOnly": {"type": "boolean", "default": false},
        "examples": {"type": "array", "items": true},
        "multipleOf": {"type": "number", "exclusiveMinimum": 0},
        "maximum": {"type": "number"},
        "exclusiveMaximum": {"type": "number"},
        "minimum": {"type": "number"},
        "exclusiveMinimum": {"type": "number"},
        "maxLength": {"$ref": "#/definitions/nonNegativeInteger"},
        "minLength": {"$ref": "#/definitions/nonNegativeIntegerDefault0"},
        "pattern": {"type": "string", "format": "regex"},
        "additionalItems": {"$ref": "#"},
        "items": {"anyOf": [{"$ref": "#"}, {"$ref": "#/definitions/schemaArray"}], "default": true},
        "maxItems": {"$ref": "#/definitions/nonNegativeInteger"},
        "minItems": {"$ref": "#/definitions/nonNegativeIntegerDefault0"},
        "uniqueItems": {"type": "boolean", "default": false},
        "contains": {"$ref": "#"},
        "maxProperties": {"$ref": "#/definitions/nonNegativeInteger"},
        "minProperties": {"$ref": "#/definitions/nonNegativeIntegerDefault0"},
        "required": {"$ref": "#/definitions/stringArray"},
        "additionalProperties": {"$ref": "#"},
        "definitions": {"type": "object", "additionalProperties": {"$ref": "#"}, "default": {}},
        "properties": {"type": "object", "additionalProperties": {"$ref": "#"}, "default": {}},
        "patternProperties": {"type": "object", "additionalProperties": {"$ref": "#"},
                              "propertyNames": {"format": "regex"}, "default": {}},
        "dependencies": {"type": "object",
                         "additionalProperties": {"anyOf": [{"$ref": "#"}, {"$ref": "#/definitions/stringArray"}]}},
        "propertyNames": {"$ref": "#"},
        "const": true,
        "enum": {"type": "array", "items": true, "minItems": 1, "uniqueItems": true},
        "type": {"anyOf": [{"$ref": "#/definitions/simpleTypes"},
                           {"type": "array", "items": {"$ref": "#/definitions/simpleTypes"},
                            "minItems": 1, "uniqueItems": true}]},
        "format": {"type": "string"},
        "contentMediaType": {"type": "string"},
        "contentEncoding": {"type": "string"},
        "if": {"$ref": "#"},
        "then": {"$ref": "#"},
        "else": {"$ref": "#"},
        "allOf": {"$ref": "#/definitions/schemaArray"},
        "anyOf": {"$ref": "#/definitions/schemaArray"},
        "oneOf": {"$ref": "#/definitions/schemaArray"},
        "not": {"$ref": "#"}
    },
    "default": true
})json";

// Copies the bytes into a string of its own and maps a null text to an empty string, so callers
// can compare the result directly.
std::string TextOf(IJsonDocument* document) {
    Data::Interfaces::IString* text = document->GetText();
    return text == nullptr ? std::string() : std::string(text->GetUtf8());
}

// Creation is expected to succeed even for text that is not JSON: ReadFailures sends "not json"
// through here and relies on Data_ParseSchema to report it. The length is passed along, so the
// view needs no terminating zero.
Core::Ptr<IJsonDocument> JsonOf(std::string_view text) {
    Core::Ptr<IJsonDocument> document;
    Core::ErrorCode error;
    EXPECT_TRUE(Data_CreateJsonDocument1(text.data(), text.size(), false, document.GetAddressOf(),
                                         error.GetAddressOf()))
        << error.GetMessage();
    return document;
}

// Holds either a schema or an error, never both and never neither; Parse checks this on each call.
struct Parsed {
    Core::Ptr<ISchema> schema;
    Core::ErrorCode error;
};

Parsed Parse(std::string_view text) {
    Parsed result;
    auto document = JsonOf(text);
    const bool ok = Data_ParseSchema(document.GetRaw(), result.schema.GetAddressOf(), result.error.GetAddressOf());
    // The return value, the error and the output pointer must tell the same story. This runs for
    // refused documents too, so a failure that leaves a schema behind, or a success that leaves an
    // error, is caught in every test that parses.
    EXPECT_EQ(ok, result.error.IsEmpty());
    EXPECT_EQ(ok, !result.schema.IsEmpty());
    return result;
}

Core::Ptr<ISchema> ParseOk(std::string_view text) {
    Parsed parsed = Parse(text);
    // EXPECT lets the test go on after a failure, so the returned pointer can be empty. Callers
    // that dereference it should use ASSERT_TRUE on it first.
    EXPECT_TRUE(parsed.error.IsEmpty()) << parsed.error.GetMessage() << "\n" << text;
    return parsed.schema;
}

std::string Write(ISchema* schema) {
    Core::Ptr<IJsonDocument> document;
    Core::ErrorCode error;
    EXPECT_TRUE(schema->ToJsonDocument(document.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    // A failed write has already been recorded as a test failure; the empty string only keeps the
    // helper from dereferencing an empty pointer.
    return document ? TextOf(document.GetRaw()) : std::string();
}

std::string EmbeddedJsonSchema() {
    // GetJsonSchema is a method of a schema object, so a minimal one without columns is parsed
    // just to call it on.
    auto schema = ParseOk(R"({"schema": {"uuid": "", "title": "", "description": "", "version": 1}})");
    Core::Ptr<IJsonDocument> document;
    Core::ErrorCode error;
    EXPECT_TRUE(schema->GetJsonSchema(document.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    return TextOf(document.GetRaw());
}

// Empty when the document validates, else where it failed.
std::string Violation(std::string_view schemaText, std::string_view documentText) {
    rapidjson::Document schemaJson;
    schemaJson.Parse(schemaText.data(), schemaText.size());
    // Parse errors return a text as well, so a check for an empty result cannot pass on unreadable
    // input. A test that expects a violation must therefore make sure its own JSON parses, since
    // this text counts as a violation too.
    if (schemaJson.HasParseError())
        return "schema does not parse";
    rapidjson::Document document;
    document.Parse(documentText.data(), documentText.size());
    if (document.HasParseError())
        return "document does not parse";
    // The validator refers to the compiled schema and does not copy it, so the compiled schema has
    // to be declared first and live longer.
    const rapidjson::SchemaDocument compiled(schemaJson);
    rapidjson::SchemaValidator validator(compiled);
    // Accept feeds the document to the validator as a stream of events and returns false once a
    // rule is broken. The validator then still knows the keyword and the place.
    if (document.Accept(validator))
        return std::string();
    rapidjson::StringBuffer where;
    validator.GetInvalidDocumentPointer().StringifyUriFragment(where);
    // Gives the broken keyword, then " at ", then the place as a URI fragment starting with "#",
    // which makes a failed expectation readable by itself.
    return std::string(validator.GetInvalidSchemaKeyword()) + " at " + where.GetString();
}

// The three trailing texts default to empty, so tests that only care about the value and the
// comparison can leave them out.
Core::Ptr<IAllowedValue> NewAllowedValue(const Variant& value, int comparison, const char* displayName,
                                         const char* description = "", const char* category = "",
                                         const char* helpUri = "") {
    Core::Ptr<IAllowedValue> allowed;
    Core::ErrorCode error;
    EXPECT_TRUE(Data_CreateAllowedValue(&value, comparison, displayName, description, category, helpUri,
                                        allowed.GetAddressOf(), error.GetAddressOf()))
        << error.GetMessage();
    return allowed;
}

Variant DefaultOf(ISchema* schema, const char* name) {
    Variant value;
    Core::ErrorCode error;
    EXPECT_TRUE(schema->GetDefaultValue(name, &value, error.GetAddressOf())) << error.GetMessage();
    // After a failed call this is a default-constructed variant, which has type Null, and the
    // failure itself is already recorded.
    return value;
}

std::vector<Core::Ptr<IAllowedValue>> AllowedOf(ISchema* schema, const char* name) {
    Core::Ptr<IObjectList> list;
    Core::ErrorCode error;
    EXPECT_TRUE(schema->GetAllowedValues(name, list.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    std::vector<Core::Ptr<IAllowedValue>> values;
    // The list pointer is tested before it is used, so a failed call yields an empty vector. Order
    // and duplicates are kept, which AllowedValueReferences relies on.
    for (std::size_t i = 0; list && i < list->GetCount(); ++i)
        values.emplace_back(Core::PtrCast<IAllowedValue>(list->GetAt(i)));
    return values;
}

// Names are copied into strings, so the result stays valid after the list is released. They come
// in the order the schema reports, which makes column order part of what Describe compares.
std::vector<std::string> ColumnNames(ISchema* schema) {
    Core::Ptr<IObjectList> list;
    Core::ErrorCode error;
    EXPECT_TRUE(schema->GetColumnNames(list.GetAddressOf(), error.GetAddressOf()));
    std::vector<std::string> names;
    for (std::size_t i = 0; list && i < list->GetCount(); ++i)
        names.emplace_back(Core::PtrCast<Data::Interfaces::IString>(list->GetAt(i))->GetUtf8());
    return names;
}

// Everything the model holds for a schema, as comparable text.
std::string Describe(ISchema* schema) {
    // Comparing text rather than fields makes a mismatch readable in the test output, where the
    // differing column and property can be seen.
    std::string out;
    _UUID uuid{};
    // One error object collects from the many getters below and is checked once at the end, so a
    // getter that fails in the middle still fails the test.
    Core::ErrorCode error;
    schema->GetUuid(&uuid, error.GetAddressOf());
    out += Data::Uuid(uuid).ToString() + "|" + schema->GetTitle() + "|" + schema->GetDescription() + "|" +
           std::to_string(schema->GetVersion()) + "|" + schema->GetIdentifierColumn() + "\n";
    for (const std::string& column : ColumnNames(schema)) {
        const char* name = column.c_str();
        Variant value = DefaultOf(schema, name);
        // The four flags print as digits in the order read-only, allow any value, visible, display
        // attribute. Column c5 of FullSchema gives "type 5, width 12, decimals 3" and later "flags
        // 1001".
        out += column + ": type " + std::to_string(schema->GetType(name, error.GetAddressOf())) + ", width " +
               std::to_string(schema->GetWidth(name, error.GetAddressOf())) + ", decimals " +
               std::to_string(schema->GetDecimals(name, error.GetAddressOf())) + ", display " +
               schema->GetDisplayName(name, error.GetAddressOf()) + ", description " +
               schema->GetColumnDescription(name, error.GetAddressOf()) + ", group " +
               schema->GetGroup(name, error.GetAddressOf()) + ", help " +
               schema->GetHelpUri(name, error.GetAddressOf()) + ", flags " +
               std::to_string(schema->GetReadOnly(name, error.GetAddressOf())) +
               std::to_string(schema->GetAllowAnyValue(name, error.GetAddressOf())) +
               std::to_string(schema->GetVisible(name, error.GetAddressOf())) +
               std::to_string(schema->GetDisplayAttribute(name, error.GetAddressOf())) + ", default " +
               std::string(Data::Structures::ValueTypeName(static_cast<std::uint32_t>(value.GetType()))) + " " +
               value.ToString();
        // The optional texts are fetched only when present. A missing unit adds nothing while an
        // empty one adds ", unit ", so the two states stay distinct in the comparison.
        if (schema->HasUpdateExpression(name))
            out += std::string(", update ") + schema->GetUpdateExpression(name, error.GetAddressOf());
        if (schema->HasInsertExpression(name))
            out += std::string(", insert ") + schema->GetInsertExpression(name, error.GetAddressOf());
        if (schema->HasUnit(name))
            out += std::string(", unit ") + schema->GetUnit(name, error.GetAddressOf());
        out += ", nullable " + std::to_string(schema->GetNullable(name, error.GetAddressOf())) + "\n";
        for (const auto& allowed : AllowedOf(schema, name)) {
            Variant v;
            allowed->GetValue(&v);
            // The type name goes in front of the value because the number 5 and the string "5"
            // print the same text.
            out += std::string("  allowed ") +
                   Data::Structures::ValueTypeName(static_cast<std::uint32_t>(v.GetType())) + " " + v.ToString() +
                   " " + std::to_string(allowed->GetComparison()) + " " + allowed->GetDisplayName() + "/" +
                   allowed->GetDescription() + "/" + allowed->GetCategory() + "/" + allowed->GetHelpUri() + "\n";
        }
    }
    EXPECT_TRUE(error.IsEmpty()) << error.GetMessage();
    return out;
}

Core::Ptr<ISchema> NewSchema() {
    // A fixed identifier keeps the output repeatable, and WrittenDocumentLayout expects exactly
    // this one. The quotes in the description below make the writer escape them.
    const _UUID uuid = Data::Uuid::FromString("6f1c0f9e-93a4-4d2b-8e07-51a2c3d4e5f6").GetValue();
    Core::Ptr<ISchema> schema;
    Core::ErrorCode error;
    EXPECT_TRUE(Data_CreateSchema(&uuid, "Buildings", "Building footprints \"2024\"", schema.GetAddressOf(),
                                  error.GetAddressOf()));
    return schema;
}

// A schema with every column type the writer accepts and every per-column option.
Core::Ptr<ISchema> FullSchema() {
    auto schema = NewSchema();
    schema->SetVersion(3);
    Core::ErrorCode error;
    // The order fixes the column positions that WrittenDocumentLayout reads by index: 0 is c5, 2
    // is c15 and 3 is c18. Changing the order or inserting a type means changing that test.
    const std::int32_t types[] = {5, 13, 15, 18, 19, 20, 21, 22};
    for (std::int32_t type : types) {
        const std::string name = std::string("c").append(std::to_string(type));
        // All columns share width 12 and decimals 3, so the options set below are what tells them
        // apart.
        EXPECT_TRUE(schema->AddColumn(name.c_str(), type, 12, 3, error.GetAddressOf()));
    }
    // Column c5 gets the descriptive texts and the flags, c13 the expressions and the unit.
    // Splitting them also covers columns that lack each group of options.
    EXPECT_TRUE(schema->SetDisplayName("c5", "Floors", error.GetAddressOf()));
    EXPECT_TRUE(schema->SetColumnDescription("c5", "Number of floors", error.GetAddressOf()));
    EXPECT_TRUE(schema->SetGroup("c5", "Structure", error.GetAddressOf()));
    EXPECT_TRUE(schema->SetHelpUri("c5", "https://example.org/floors", error.GetAddressOf()));
    EXPECT_TRUE(schema->SetReadOnly("c5", true, error.GetAddressOf()));
    EXPECT_TRUE(schema->SetAllowAnyValue("c5", false, error.GetAddressOf()));
    EXPECT_TRUE(schema->SetVisible("c5", false, error.GetAddressOf()));
    EXPECT_TRUE(schema->SetDisplayAttribute("c5", true, error.GetAddressOf()));
    // Nullable is set to true here, to false on c13 and not at all elsewhere, so the round trip
    // covers both explicit states and the unset one.
    EXPECT_TRUE(schema->SetNullable("c5", true, error.GetAddressOf()));
    EXPECT_TRUE(schema->SetNullable("c13", false, error.GetAddressOf()));
    EXPECT_TRUE(schema->SetUpdateExpression("c13", "Area() * 2", error.GetAddressOf()));
    EXPECT_TRUE(schema->SetInsertExpression("c13", "1 + 1", error.GetAddressOf()));
    // The bytes C2 B2 are UTF-8 for a superscript two, which puts a character outside ASCII
    // through the writer and the reader.
    EXPECT_TRUE(schema->SetUnit("c13", "m\xc2\xb2", error.GetAddressOf()));

    const Variant floors(std::int64_t{-4});
    EXPECT_TRUE(schema->SetDefaultValue("c5", &floors, error.GetAddressOf()));
    const Variant area(12.25);
    EXPECT_TRUE(schema->SetDefaultValue("c13", &area, error.GetAddressOf()));
    const Variant yes(true);
    EXPECT_TRUE(schema->SetDefaultValue("c15", &yes, error.GetAddressOf()));
    // The inner quotes have to be escaped in the written document and restored on reading.
    const Variant text = Variant::FromString("a \"quoted\" text that is longer than fifteen bytes");
    EXPECT_TRUE(schema->SetDefaultValue("c19", &text, error.GetAddressOf()));
    Core::Ptr<Data::Interfaces::IDateTime> date;
    EXPECT_TRUE(Data_CreateDateTimeFromPosixTime(1700000000, date.GetAddressOf()));
    // The same date object is used again below as an allowed value, and so is the JSON document
    // that follows.
    const Variant when(date);
    EXPECT_TRUE(schema->SetDefaultValue("c20", &when, error.GetAddressOf()));
    // Mixes an array, a fraction, a string and a null, so a default that is itself JSON has to
    // survive being embedded in the outer document.
    Core::Ptr<IJsonDocument> json = JsonOf(R"({"a":[1,2.5,"x"],"b":null})");
    const Variant meta(json);
    EXPECT_TRUE(schema->SetDefaultValue("c21", &meta, error.GetAddressOf()));
    Core::Ptr<Data::Interfaces::IXmlDocument> xml;
    EXPECT_TRUE(Data_CreateXmlDocument(xml.GetAddressOf()));
    const std::string xmlText = "<?xml version=\"1.0\"?><a b=\"c\"/>";
    xml->SetText(xmlText.data(), xmlText.size());
    const Variant markup(xml);
    EXPECT_TRUE(schema->SetDefaultValue("c22", &markup, error.GetAddressOf()));

    // Allowed values of every kind the document has a type name for, every keyword.
    const Variant values[] = {Variant(std::int64_t{1}), Variant(std::int64_t{-2}), Variant(0.5),
                              Variant(true), Variant(false), Variant::FromString("r"),
                              Variant(date), Variant(json)};
    // Doubles as the comparison code and as the number in the display name, so each allowed value
    // can be told apart in the output of Describe.
    int comparison = 0;
    for (const Variant& value : values) {
        // Eight values give the codes 0 to 7, so the remainder never wraps here. The display name
        // comes from a temporary string that ends with this statement, so the allowed value must
        // hold its own copy for the later reads to work.
        auto allowed = NewAllowedValue(value, comparison % 9, std::string("v").append(std::to_string(comparison)).c_str(),
                                       "about", "cat", "https://example.org/v");
        // All the values go to one column whatever their type, so adding does not require an
        // allowed value to match the column's type.
        EXPECT_TRUE(schema->AddAllowedValue("c19", allowed.GetRaw(), error.GetAddressOf()));
        ++comparison;
    }
    // Supplies code 8, the one the loop does not reach, together with empty texts in all four
    // descriptive fields.
    EXPECT_TRUE(schema->AddAllowedValue("c5", NewAllowedValue(Variant(std::int64_t{3}), 8, "").GetRaw(),
                                        error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty()) << error.GetMessage();
    return schema;
}

} // namespace

TEST(SchemaDocument, EmbeddedJsonSchemaIsValidDraft07) {
    const std::string text = EmbeddedJsonSchema();
    EXPECT_EQ(Violation(Draft07MetaSchema, text), "");
    rapidjson::Document parsed;
    parsed.Parse(text.c_str());
    // ASSERT is needed because looking up a member by name is only valid on a JSON object.
    ASSERT_TRUE(parsed.IsObject());
    EXPECT_STREQ(parsed["$id"].GetString(), "zr.layer.schema.json");
    EXPECT_STREQ(parsed["$schema"].GetString(), "http://json-schema.org/draft-07/schema#");
    // The meta-schema catches what it should: a type name that does not exist.
    EXPECT_NE(Violation(Draft07MetaSchema, R"({"type": "integr"})"), "");
}

TEST(SchemaDocument, GetJsonSchemaGivesANewDocumentEachTime) {
    auto schema = NewSchema();
    Core::Ptr<IJsonDocument> first;
    Core::Ptr<IJsonDocument> second;
    Core::ErrorCode error;
    ASSERT_TRUE(schema->GetJsonSchema(first.GetAddressOf(), error.GetAddressOf()));
    ASSERT_TRUE(schema->GetJsonSchema(second.GetAddressOf(), error.GetAddressOf()));
    // The two results are different objects with equal content, so changing one document does not
    // change what a later call returns.
    EXPECT_NE(first.GetRaw(), second.GetRaw());
    EXPECT_TRUE(first->IsValid());
    EXPECT_TRUE(first->Equals(second.GetRaw()));
    Core::ErrorCode occupied;
    // A borrowed copy of the pointer, used only to offer an output slot that is not null.
    // Overwriting such a slot would lose the reference in it, so the call has to refuse it.
    IJsonDocument* taken = first.GetRaw();
    EXPECT_FALSE(schema->GetJsonSchema(&taken, occupied.GetAddressOf()));
    EXPECT_EQ(occupied.GetMessage(),
              "Pointer of " + Core::TypeName<IJsonDocument>() + " must be null in order to avoid memory leaks!");
}

TEST(SchemaDocument, RoundTripKeepsEverything) {
    auto schema = FullSchema();
    const std::string written = Write(schema.GetRaw());
    auto read = ParseOk(written);
    ASSERT_TRUE(read);
    // The three checks find different errors: Describe finds values lost from the model, the
    // second Write finds output that changes on the next pass, and Violation finds output that the
    // reader tolerates but the JSON Schema forbids.
    EXPECT_EQ(Describe(read.GetRaw()), Describe(schema.GetRaw()));
    EXPECT_EQ(Write(read.GetRaw()), written);
    EXPECT_EQ(Violation(EmbeddedJsonSchema(), written), "") << written;
}

TEST(SchemaDocument, EveryColumnTypeIsWrittenSoThatItReadsBack) {
    // Types the document has no own name for come back as the document's type;
    // from then on the document stays the same.
    for (std::int32_t type : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18, 19, 20, 21, 22, 23}) {
        auto schema = NewSchema();
        Core::ErrorCode error;
        ASSERT_TRUE(schema->AddColumn("c", type, 4, 1, error.GetAddressOf()));
        const std::string first = Write(schema.GetRaw());
        EXPECT_EQ(Violation(EmbeddedJsonSchema(), first), "") << first;
        auto read = ParseOk(first);
        ASSERT_TRUE(read) << "type " << type;
        // The first text is not compared with the second, because reading may replace the column's
        // type with the one the document can name. From the second text on, nothing may change.
        const std::string second = Write(read.GetRaw());
        auto again = ParseOk(second);
        ASSERT_TRUE(again);
        EXPECT_EQ(Write(again.GetRaw()), second) << "type " << type;
        // An unknown type name reads back as 1, as "polygon" does in MinimalColumnGetsDefaults.
        // Any other result shows that the writer used a name the reader knows.
        EXPECT_NE(read->GetType("c", error.GetAddressOf()), 1) << "type " << type;
    }
}

TEST(SchemaDocument, AllowedValuesOfEveryNumberKindReadBack) {
    auto schema = NewSchema();
    Core::ErrorCode error;
    ASSERT_TRUE(schema->AddColumn("n", 5, 10, 0, error.GetAddressOf()));
    // Integers that fit into 64 signed bits come back as Int64 and larger ones as strings, so
    // 18446744073709551615 turns into text. The first part of the 128-bit values is the low half:
    // {5, 0} is 5 and {0, 1} is 2 to the power of 64, or 18446744073709551616. A float returns as
    // a double and an identifier as a string.
    const Variant values[] = {
        Variant(std::int16_t{-7}),
        Variant(std::uint64_t{18446744073709551615u}),
        Variant(Data::Int128{5, 0}),
        Variant(Data::Int128{0, 1}),
        Variant(Data::UInt128{9, 0}),
        Variant(Data::Uuid::FromString("6f1c0f9e-93a4-4d2b-8e07-51a2c3d4e5f6").GetValue()),
        Variant(1.0f),
    };
    for (const Variant& value : values)
        ASSERT_TRUE(schema->AddAllowedValue("n", NewAllowedValue(value, 1, "").GetRaw(), error.GetAddressOf()));
    const std::string written = Write(schema.GetRaw());
    EXPECT_EQ(Violation(EmbeddedJsonSchema(), written), "");
    auto read = ParseOk(written);
    ASSERT_TRUE(read);
    // The texts carry the type name in front, since the test is about which type each value comes
    // back as and not just about its digits.
    std::vector<std::string> texts;
    for (const auto& allowed : AllowedOf(read.GetRaw(), "n")) {
        Variant v;
        allowed->GetValue(&v);
        texts.push_back(std::string(Data::Structures::ValueTypeName(static_cast<std::uint32_t>(v.GetType()))) +
                        " " + v.ToString());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Int64 -7", "String 18446744073709551615", "Int64 5",
                                               "String 18446744073709551616", "Int64 9",
                                               "String 6f1c0f9e-93a4-4d2b-8e07-51a2c3d4e5f6", "Double 1.000000"}));
}

TEST(SchemaDocument, WrittenDocumentLayout) {
    auto empty = NewSchema();
    rapidjson::Document root;
    // Parse copies the strings it needs, so the temporary text may end with this statement.
    root.Parse(Write(empty.GetRaw()).c_str());
    ASSERT_TRUE(root.IsObject());
    // A schema without columns writes only "$schema" and "schema"; there is no empty "columns"
    // member.
    ASSERT_EQ(root.MemberCount(), 2u);
    EXPECT_STREQ(root.MemberBegin()->name.GetString(), "$schema");
    EXPECT_STREQ(root["$schema"].GetString(), "./zr.schema.layer.json");
    const char* schemaMembers[] = {"uuid", "title", "description", "identifierColumn", "version"};
    std::size_t i = 0;
    // RapidJSON keeps members in document order, so walking them checks the order of the keys as
    // well as their names.
    for (const auto& member : root["schema"].GetObject())
        EXPECT_STREQ(member.name.GetString(), schemaMembers[i++]);
    EXPECT_STREQ(root["schema"]["uuid"].GetString(), "6f1c0f9e-93a4-4d2b-8e07-51a2c3d4e5f6");
    EXPECT_TRUE(root["schema"]["version"].IsInt());

    auto full = FullSchema();
    const std::string text = Write(full.GetRaw());
    // Fixes the line breaks and the indentation of four spaces per level, which a parsed document
    // would no longer show.
    EXPECT_NE(text.find("\n    \"schema\": {\n        \"uuid\""), std::string::npos) << text;
    rapidjson::Document document;
    document.Parse(text.c_str());
    // This is c5, which has no expressions and no unit. Those optional members are therefore
    // missing from the expected list.
    const auto& column = document["columns"][0];
    const char* columnMembers[] = {"name", "group", "displayName", "description", "helpUri", "type",
                                   "defaultValue", "width", "decimals", "readOnly", "allowAnyValue",
                                   "displayAttribute", "visible", "nullable", "allowedValues"};
    i = 0;
    for (const auto& member : column.GetObject())
        EXPECT_STREQ(member.name.GetString(), columnMembers[i++]);
    // Default values are written as JSON strings whatever the column type, so the boolean default
    // of c15 appears as the text "true" and not as a JSON boolean.
    EXPECT_STREQ(document["columns"][2]["defaultValue"].GetString(), "true");
    EXPECT_STREQ(document["columns"][3]["type"].GetString(), "array");
}

// Double defaults and allowed values read back to the same value, however small,
// large or long; singles to the value their shortest text names.
TEST(SchemaDocument, DoublesKeepEveryDigit) {
    // Covers very small and very large magnitudes, including 5e-324, the smallest positive double,
    // and values that need many digits. Fixed notation with six decimals would turn 1e-7 into
    // zero.
    const double doubles[] = {1e-7, 3.141592653589793, -0.1, 1e300, 5e-324, 123456789.125, -2.5e-10};
    for (double value : doubles) {
        SCOPED_TRACE(value);
        auto schema = NewSchema();
        Core::ErrorCode error;
        ASSERT_TRUE(schema->AddColumn("d", 13, 10, 3, error.GetAddressOf()));
        const Variant given(value);
        ASSERT_TRUE(schema->SetDefaultValue("d", &given, error.GetAddressOf()));
        ASSERT_TRUE(schema->AddAllowedValue("d", NewAllowedValue(given, 1, "").GetRaw(), error.GetAddressOf()));
        auto read = ParseOk(Write(schema.GetRaw()));
        ASSERT_TRUE(read);
        // Compares the doubles exactly and not through ToString, which prints six decimals and
        // would hide a loss further back.
        EXPECT_EQ(DefaultOf(read.GetRaw(), "d").ToDouble(), value);
        const auto allowed = AllowedOf(read.GetRaw(), "d");
        ASSERT_EQ(allowed.size(), 1u);
        Variant back;
        allowed[0]->GetValue(&back);
        EXPECT_EQ(back.ToDouble(), value);
    }
    auto schema = NewSchema();
    Core::ErrorCode error;
    ASSERT_TRUE(schema->AddColumn("f", 14, 10, 3, error.GetAddressOf()));
    // Widened to double, 0.1f is about 0.10000000149. The writer puts out the shortest text that
    // names the float, "0.1", and reading that gives the double 0.1, which is what the last check
    // expects.
    const Variant single(0.1f);
    ASSERT_TRUE(schema->SetDefaultValue("f", &single, error.GetAddressOf()));
    const std::string written = Write(schema.GetRaw());
    EXPECT_NE(written.find("\"defaultValue\": \"0.1\""), std::string::npos) << written;
    EXPECT_EQ(DefaultOf(ParseOk(written).GetRaw(), "f").ToDouble(), 0.1);
}

// A code that names no value type is refused where it is set, not when the schema is written.
TEST(SchemaDocument, UnknownTypeCodesAreRefusedWhenSet) {
    for (std::int32_t type : {99999, 28, -1}) {
        SCOPED_TRACE(type);
        auto schema = NewSchema();
        Core::ErrorCode error;
        ASSERT_TRUE(schema->AddColumn("c", 13, 4, 1, error.GetAddressOf()));
        Core::ErrorCode refused;
        EXPECT_FALSE(schema->SetType("c", type, refused.GetAddressOf()));
        EXPECT_EQ(refused.GetMessage(), "Unknown schema type code " + std::to_string(type) + " for column c!");
        // The refused call must leave the earlier type in place, so the check on the code has to
        // come before the column is changed.
        EXPECT_EQ(schema->GetType("c", error.GetAddressOf()), 13);
        Core::ErrorCode notAdded;
        EXPECT_FALSE(schema->AddColumn("e", type, 4, 1, notAdded.GetAddressOf()));
        EXPECT_EQ(notAdded.GetMessage(), "Unknown schema type code " + std::to_string(type) + " for column e!");
        Core::Ptr<IJsonDocument> document;
        // Writing still works, which shows that the refused column "e" left nothing behind. A
        // half-created column would make the write fail, as the second part of WriterRefusals
        // shows.
        EXPECT_TRUE(schema->ToJsonDocument(document.GetAddressOf(), error.GetAddressOf())) << error.GetMessage();
    }
}

TEST(SchemaDocument, WriterRefusals) {
    auto schema = NewSchema();
    Core::ErrorCode error;
    // AddColumn accepts type 1, unlike the codes in the test above, so this refusal can only come
    // from the writer.
    ASSERT_TRUE(schema->AddColumn("odd", 1, 1, 0, error.GetAddressOf()));
    Core::Ptr<IJsonDocument> document;
    Core::ErrorCode refused;
    EXPECT_FALSE(schema->ToJsonDocument(document.GetAddressOf(), refused.GetAddressOf()));
    EXPECT_EQ(refused.GetMessage(), "Unsupported schema type! odd");
    // The pointer has to stay empty after the failure, also because it is passed as an output
    // again below and an occupied one would be refused.
    EXPECT_FALSE(document);

    auto partial = NewSchema();
    // Setting an option for a name that was never added succeeds. Only the write fails, when it
    // looks up column facts that do not exist.
    ASSERT_TRUE(partial->SetUnit("length", "m", error.GetAddressOf()));
    Core::ErrorCode missing;
    EXPECT_FALSE(partial->ToJsonDocument(document.GetAddressOf(), missing.GetAddressOf()));
    EXPECT_EQ(missing.GetMessage(), "invalid unordered_map<K, T> key");

    Core::ErrorCode noOut;
    EXPECT_FALSE(NewSchema()->ToJsonDocument(nullptr, noOut.GetAddressOf()));
    // The same code that ReadFailures expects for each refused document; callers tell the causes
    // apart by the message.
    EXPECT_EQ(noOut.GetCode(), 2);
}

TEST(SchemaDocument, ComparisonWithoutKeywordIsLeftOutAndReadsAsNone) {
    auto schema = NewSchema();
    Core::ErrorCode error;
    ASSERT_TRUE(schema->AddColumn("c", 19, 1, 0, error.GetAddressOf()));
    // The comparison code 42 is accepted when the value is created but has no keyword in the
    // document, so the member is left out and reading gives 0. The trip does not preserve such a
    // code.
    ASSERT_TRUE(schema->AddAllowedValue("c", NewAllowedValue(Variant::FromString("x"), 42, "X").GetRaw(),
                                        error.GetAddressOf()));
    const std::string written = Write(schema.GetRaw());
    EXPECT_EQ(written.find("\"comparison\""), std::string::npos);
    auto read = ParseOk(written);
    ASSERT_TRUE(read);
    auto values = AllowedOf(read.GetRaw(), "c");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0]->GetComparison(), 0);
}

TEST(SchemaDocument, MinimalColumnGetsDefaults) {
    // The identifier is given in braces and upper case and is expected back in lower case without
    // braces. The columns carry only name, type, width and decimals, so everything else checked
    // below is a default.
    auto schema = ParseOk(R"({
        "schema": {"uuid": "{6F1C0F9E-93A4-4D2B-8E07-51A2C3D4E5F6}", "title": "T", "description": "D", "version": 2},
        "columns": [
            {"name": "i", "type": "integer", "width": 5, "decimals": 0},
            {"name": "s", "type": "string", "width": 5, "decimals": 0},
            {"name": "b", "type": "boolean", "width": 1, "decimals": 0},
            {"name": "d", "type": "date", "width": 1, "decimals": 0},
            {"name": "j", "type": "json", "width": 1, "decimals": 0},
            {"name": "a", "type": "byterarray", "width": 1, "decimals": 0},
            {"name": "u", "type": "polygon", "width": 1, "decimals": 0}
        ]})");
    ASSERT_TRUE(schema);
    // Without an identifier column in the document, the first column takes that role.
    EXPECT_STREQ(schema->GetIdentifierColumn(), "i");
    EXPECT_EQ(schema->GetVersion(), 2);
    _UUID uuid{};
    Core::ErrorCode error;
    ASSERT_TRUE(schema->GetUuid(&uuid, error.GetAddressOf()));
    EXPECT_EQ(Data::Uuid(uuid).ToString(), "6f1c0f9e-93a4-4d2b-8e07-51a2c3d4e5f6");
    // The display name falls back to the column's own name, while the description stays empty.
    EXPECT_STREQ(schema->GetDisplayName("i", error.GetAddressOf()), "i");
    EXPECT_STREQ(schema->GetGroup("i", error.GetAddressOf()), "Attribute Properties");
    EXPECT_STREQ(schema->GetColumnDescription("i", error.GetAddressOf()), "");
    EXPECT_FALSE(schema->GetReadOnly("i", error.GetAddressOf()));
    EXPECT_TRUE(schema->GetAllowAnyValue("i", error.GetAddressOf()));
    EXPECT_TRUE(schema->GetVisible("i", error.GetAddressOf()));
    EXPECT_FALSE(schema->GetDisplayAttribute("i", error.GetAddressOf()));
    EXPECT_FALSE(schema->HasUnit("i"));
    struct Expected {
        const char* name;
        ValueType type;
        const char* text;
    };
    // Without a "defaultValue" the type decides the default: zero, empty text, false, an empty
    // JSON object or an empty array. The unknown type name "polygon" is no error; it gives a Null
    // default.
    const Expected expected[] = {
        {"i", ValueType::Int64, "0"},   {"s", ValueType::String, ""},           {"b", ValueType::Bool, "false"},
        {"j", ValueType::JsonDocument, "{}"}, {"a", ValueType::Array, "[Array] (Stride: 0, Count: 0)"},
        {"u", ValueType::Null, ""},
    };
    for (const Expected& e : expected) {
        Variant value = DefaultOf(schema.GetRaw(), e.name);
        EXPECT_EQ(value.GetType(), e.type) << e.name;
        EXPECT_EQ(value.ToString(), e.text) << e.name;
    }
    // The date default is checked as POSIX time 0, the start of 1970 in UTC, and is therefore not
    // in the table of texts above.
    EXPECT_EQ(DefaultOf(schema.GetRaw(), "d").GetDateTime()->ToPosixTime(), 0);
    EXPECT_EQ(schema->GetType("a", error.GetAddressOf()), 18);
    EXPECT_EQ(schema->GetType("u", error.GetAddressOf()), 1);
    EXPECT_TRUE(error.IsEmpty()) << error.GetMessage();
}

TEST(SchemaDocument, IdentifierColumnFromTheDocument) {
    // Starts with a comma and ends with the brace that closes the root object, so it can follow
    // the "schema" object directly.
    const char* columns = R"(, "columns": [{"name": "a", "type": "integer", "width": 1, "decimals": 0}]})";
    struct Case {
        const char* identifier;
        const char* expected;
    };
    // A missing and an empty identifier both fall back to the first column, "a". "fid" is kept
    // although no column has that name, so the reader does not check that the column exists.
    const Case cases[] = {{"", "a"}, {R"(, "identifierColumn": "")", "a"}, {R"(, "identifierColumn": "fid")", "fid"}};
    for (const Case& c : cases) {
        const std::string text = std::string(R"({"schema": {"uuid": "urn:uuid:6f1c0f9e-93a4-4d2b-8e07-51a2c3d4e5f6",)"
                                             R"( "title": "", "description": "", "version": 1)") +
                                 c.identifier + "}" + columns;
        auto schema = ParseOk(text);
        ASSERT_TRUE(schema);
        EXPECT_STREQ(schema->GetIdentifierColumn(), c.expected);
    }
}

TEST(SchemaDocument, DefaultValueTexts) {
    struct Case {
        const char* type;
        const char* text;
        const char* expected;
    };
    // Numbers are read from the front as far as they go: "12abc" gives 12, "2.5e1x" gives 25, and
    // text without leading digits gives 0. A value too large for 64 bits also gives 0 and is not
    // clamped, and a leading plus sign is not accepted. Only the exact text "true" is true, and
    // JSON loses its byte order mark and its spaces.
    const Case cases[] = {
        {"integer", "12abc", "12"},   {"integer", "abc", "0"},         {"integer", "-3", "-3"},
        {"integer", "99999999999999999999", "0"}, {"double", "2.5e1x", "25.000000"}, {"double", "+1", "0.000000"},
        {"double", "-.5", "-0.500000"}, {"boolean", "True", "false"},  {"boolean", "true", "true"},
        {"string", "as is", "as is"}, {"json", "\xEF\xBB\xBF [ 1, {\\\"a\\\" : 2} ]", "[1,{\"a\":2}]"},
    };
    for (const Case& c : cases) {
        // The case text is pasted between JSON quotes as it is, so quotes inside it must already
        // be escaped for JSON. That is why the last case carries a backslash before each inner
        // quote.
        const std::string text = std::string(R"({"schema": {"uuid": "x", "title": "", "description": "", "version": 1},)") +
                                 R"("columns": [{"name": "c", "type": ")" + c.type +
                                 R"(", "width": 1, "decimals": 0, "defaultValue": ")" + c.text + R"("}]})";
        auto schema = ParseOk(text);
        ASSERT_TRUE(schema) << c.type << " " << c.text;
        EXPECT_EQ(DefaultOf(schema.GetRaw(), "c").ToString(), c.expected) << c.type << " " << c.text;
    }
}

TEST(SchemaDocument, ReadFailures) {
    // Ends inside the open "columns" array, so each case that uses it has to close with "]}".
    // Adding "5]}" gives a columns array with the number 5 in it.
    const std::string head = R"({"schema": {"uuid": "", "title": "", "description": "", "version": 1}, "columns": [)";
    struct Case {
        std::string text;
        const char* message; // null: any message
    };
    // The cases go from text that is not JSON, through missing or wrongly typed members, to values
    // that cannot be read. The 100000 open brackets must be reported as an error and not exhaust
    // the stack. An integer default of "abc" would read as 0, but an allowed value of "x1" refuses
    // the whole document.
    const Case cases[] = {
        {"", "Json content is not valid!"},
        {"not json", "Json content is not valid!"},
        {std::string(100000, '['), "Json content is not valid!"},
        {"[1, 2]", nullptr},
        {"{}", nullptr},
        {R"({"columns": []})", nullptr},
        {R"({"schema": []})", nullptr},
        {R"({"schema": {"title": "", "description": "", "version": 1}})", nullptr},
        {R"({"schema": {"uuid": "", "title": "", "description": "", "version": 1.5}})", nullptr},
        {R"({"schema": {"uuid": "", "title": 5, "description": "", "version": 1}})", nullptr},
        {R"({"schema": {"uuid": "", "title": "", "description": "", "version": 1}, "columns": {}})", nullptr},
        {head + "5]}", nullptr},
        {head + R"({"type": "integer", "width": 1, "decimals": 0}]})", nullptr},
        {head + R"({"name": "a", "type": "integer", "width": "1", "decimals": 0}]})", nullptr},
        {head + R"({"name": "a", "type": "integer", "width": 1, "decimals": 0, "allowedValues": {}}]})", nullptr},
        {head + R"({"name": "a", "type": "date", "width": 1, "decimals": 0, "defaultValue": "yesterday"}]})", nullptr},
        {head + R"({"name": "a", "type": "json", "width": 1, "decimals": 0, "defaultValue": "{x}"}]})",
         "Json content is not valid!"},
        {head + R"({"name": "a", "type": "integer", "width": 1, "decimals": 0, "allowedValues": [)"
                R"({"value": "x1", "type": "integer", "comparison": "equal"}]}]})",
         "Parsing failed!"},
        {head + R"({"name": "a", "type": "double", "width": 1, "decimals": 0, "allowedValues": [)"
                R"({"value": "", "type": "double", "comparison": "equal"}]}]})",
         "Parsing failed!"},
        {head + R"({"name": "a", "type": "string", "width": 1, "decimals": 0, "allowedValues": [)"
                R"({"type": "string", "comparison": "equal"}]}]})",
         nullptr},
    };
    for (const Case& c : cases) {
        Parsed parsed = Parse(c.text);
        // The text is cut to 200 characters so that a failure of the very long case does not flood
        // the output.
        EXPECT_FALSE(parsed.schema) << c.text.substr(0, 200);
        EXPECT_EQ(parsed.error.GetCode(), 2) << c.text.substr(0, 200);
        if (c.message != nullptr) {
            EXPECT_EQ(parsed.error.GetMessage(), c.message) << c.text.substr(0, 200);
        }
    }
}

TEST(SchemaDocument, ParseChecksItsArguments) {
    Core::Ptr<ISchema> schema;
    Core::ErrorCode error;
    EXPECT_FALSE(Data_ParseSchema(nullptr, schema.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Pointer of " + Core::TypeName<IJsonDocument>() + " must not be null!");
    auto document = JsonOf(R"({"schema": {"uuid": "", "title": "", "description": "", "version": 1}})");
    Core::ErrorCode noOut;
    EXPECT_FALSE(Data_ParseSchema(document.GetRaw(), nullptr, noOut.GetAddressOf()));
    EXPECT_EQ(noOut.GetMessage(), "Pointer to a pointer of " + Core::TypeName<ISchema>() +
                                      " must not be null! Address of return must be specified!");
    // This document exists but has never been given any content, which is a different case from
    // the null pointer above and gets the message for invalid JSON.
    Core::Ptr<IJsonDocument> unset;
    ASSERT_TRUE(Data_CreateJsonDocument(unset.GetAddressOf()));
    Core::ErrorCode empty;
    // The schema pointer is still empty after the first refused call, so it can be offered again
    // as an output.
    EXPECT_FALSE(Data_ParseSchema(unset.GetRaw(), schema.GetAddressOf(), empty.GetAddressOf()));
    EXPECT_EQ(empty.GetMessage(), "Json content is not valid!");
}

TEST(SchemaDocument, InvalidIdentifierKeepsAFreshOne) {
    // An unreadable identifier does not refuse the document. The schema gets a new identifier
    // instead, so two reads of the same text differ from each other.
    const char* text = R"({"schema": {"uuid": "not an id", "title": "", "description": "", "version": 1}})";
    auto first = ParseOk(text);
    auto second = ParseOk(text);
    ASSERT_TRUE(first && second);
    _UUID a{};
    _UUID b{};
    Core::ErrorCode error;
    first->GetUuid(&a, error.GetAddressOf());
    second->GetUuid(&b, error.GetAddressOf());
    EXPECT_FALSE(Data::Uuid(a).IsEmpty());
    EXPECT_FALSE(Data::Uuid(a) == Data::Uuid(b));
}

TEST(SchemaDocument, AllowedValueReferences) {
    // A string in "allowedValues" is a JSON pointer to a list elsewhere in the document, with or
    // without a leading "#". Targets that are missing or not a list, invalid pointers and the
    // number 7 add nothing and raise no error.
    const std::string text = R"({
        "schema": {"uuid": "", "title": "", "description": "", "version": 1},
        "lists": {
            "uses": [
                {"value": "r", "type": "string", "comparison": "equal", "displayName": "Residential"},
                "skipped",
                {"value": "c", "type": "string", "comparison": "like", "displayName": "Commercial"}
            ],
            "notAList": {"value": "x", "type": "string", "comparison": "equal"}
        },
        "columns": [
            {"name": "use", "type": "string", "width": 1, "decimals": 0, "allowedValues": [
                {"value": "o", "type": "string", "comparison": "equal", "displayName": "Other"},
                "/lists/uses",
                "#/lists/uses",
                "/lists/missing",
                "/lists/notAList",
                "not a pointer",
                "/columns/0/allowedValues",
                7
            ]},
            {"name": "none", "type": "string", "width": 1, "decimals": 0, "allowedValues": null},
            {"name": "vis", "type": "string", "width": 1, "decimals": 0, "visible": "no", "readOnly": "yes"}
        ]})";
    auto schema = ParseOk(text);
    ASSERT_TRUE(schema);
    std::vector<std::string> names;
    for (const auto& value : AllowedOf(schema.GetRaw(), "use"))
        names.emplace_back(value->GetDisplayName());
    // "Other" is the inline value, and each of the two references to "/lists/uses" adds
    // Residential and Commercial, so duplicates stay. The last "Other" comes from the reference to
    // the column's own list: only the objects in a referenced list are taken, not its strings, so
    // the reference cannot run in circles.
    EXPECT_EQ(names, (std::vector<std::string>{"Other", "Residential", "Commercial", "Residential", "Commercial",
                                               "Other"}));
    // A null list counts as no list, whereas an object in its place is refused, as ReadFailures
    // shows.
    EXPECT_TRUE(AllowedOf(schema.GetRaw(), "none").empty());
    Core::ErrorCode error;
    // Flags that are not JSON booleans are ignored, so "no" and "yes" leave the defaults: visible
    // and not read-only.
    EXPECT_TRUE(schema->GetVisible("vis", error.GetAddressOf()));
    EXPECT_FALSE(schema->GetReadOnly("vis", error.GetAddressOf()));

    // References are written inline and read back the same.
    const std::string written = Write(schema.GetRaw());
    EXPECT_EQ(Violation(EmbeddedJsonSchema(), written), "");
    auto read = ParseOk(written);
    ASSERT_TRUE(read);
    EXPECT_EQ(Describe(read.GetRaw()), Describe(schema.GetRaw()));
}

TEST(SchemaDocument, DocumentsThatOnlyBreakTheJsonSchemaAreRead) {
    const std::string text = R"({
        "schema": {"uuid": "", "title": "", "description": "", "version": 1},
        "columns": [{"name": "a", "type": "integerarray", "width": 1, "decimals": 0, "colour": "red"}]})";
    // Confirms that the text really breaks the JSON Schema; otherwise the successful read below
    // would prove nothing.
    EXPECT_NE(Violation(EmbeddedJsonSchema(), text), "");
    auto schema = ParseOk(text);
    ASSERT_TRUE(schema);
    Core::ErrorCode error;
    // The reader maps "integerarray" to 18, the same code as "array", and passes over the unknown
    // member "colour".
    EXPECT_EQ(schema->GetType("a", error.GetAddressOf()), 18);
}

TEST(SchemaDocument, JsonSchemaVerdicts) {
    const std::string schema = EmbeddedJsonSchema();
    const std::string head = R"({"schema": {"uuid": "", "title": "", "description": "", "version": 1}, "columns": [)";
    struct Case {
        std::string document;
        bool valid;
    };
    // The JSON Schema is looser than the reader in some places and stricter in others. It accepts
    // "[]" and a column without a name, which the reader refuses, but rejects "polygon", which the
    // reader takes. RapidJSON reads 9.0 as a double, so it does not pass as an integer version. An
    // allowed value must be a string, and "like" is valid for any type while "equals" is no
    // keyword at all.
    const Case cases[] = {
        {"[]", true},
        {"{}", false},
        {R"({"schema": {}, "other": 1})", true},
        {R"({"schema": {"version": 9.0}})", false},
        {R"({"schema": {"extra": 1}})", false},
        {head + R"({"name": "a", "type": "array"}]})", true},
        {head + R"({"name": "a", "type": "polygon"}]})", false},
        {head + R"({"allowedValues": null}]})", true},
        {head + R"({"allowedValues": ["/x", {"value": "1", "type": "boolean", "comparison": "like"}]}]})", true},
        {head + R"({"allowedValues": [{"value": 1}]}]})", false},
        {head + R"({"allowedValues": [{"comparison": "equals"}]}]})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Violation(schema, c.document).empty(), c.valid) << c.document;
}
