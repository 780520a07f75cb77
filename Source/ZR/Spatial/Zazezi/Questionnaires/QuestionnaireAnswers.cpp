/*
 * Checks answers to questionnaire variables and converts them between JSON and Variant values.
 * JsonToAnswerValue picks a Variant form for a JSON value with the help of the variable type,
 * ValidateVariableValue tests a Variant against the variable's type and bounds, and
 * AnswerValueToJson turns a Variant back into a JSON document. The three share no state.
 * Validation returns nothing: a normal return means the answer is accepted, and an exception
 * carries the reason. Answers to personal or sensitive variables are kept out of the range and Gps
 * messages.
 */
#include "QuestionnaireAnswers.h"

#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Shape/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Interfaces/IString.h>
#include <Data/JsonObject.h>
#include <Data/ObjectList.h>
#include <Data/Structures/ValueType.h>
#include <Data/VariantList.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace ZR::Api::Spatial::Questionnaires {

namespace {

using ::Data::Structures::ValueKind;
using ::Data::Structures::ValueType;
using ::Data::Structures::IsIntegerOrUuidType;

const char* TypeNameOf(const ::Data::Variant& value) {
    return ::Data::Structures::ValueTypeName(static_cast<std::uint32_t>(value.GetType()));
}

// Validation and serialization share this test, so an answer that skips the checks is also the one
// written as JSON null.
bool IsNullAnswer(const ::Data::Variant& value) { return ::Data::Structures::IsNullOrEmpty(value); }

// A bound as a 64-bit integer for a message: truncated toward zero and clamped; a NaN
// bound shows as 0.
long long BoundAsInteger(double bound) {
    const double truncated = std::trunc(bound);
    // NaN has to go first: it fails both range tests below, and converting it to an integer is
    // undefined.
    if (std::isnan(truncated))
        return 0;
    // As a double this literal rounds up to 2^63, one more than the largest 64-bit integer, so the
    // test must be >= to keep that value from the cast. Bounds inside the range lose their
    // fraction: 2.9 gives 2 and -2.9 gives -2.
    if (truncated >= 9223372036854775807.0)
        return std::numeric_limits<long long>::max();
    if (truncated <= -9223372036854775808.0)
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(truncated);
}

// Personal and sensitive answers are left out of error texts.
bool Withheld(const VariableRecord& variable) { return variable.IsPersonal() || variable.IsSensitive(); }

// The low 64 bits of the value as a signed integer (Uuid: its first 8 bytes).
std::int64_t IntegralOf(const ::Data::Variant& value) {
    const ValueType type = value.GetType();
    // For 16-byte values only the lower half counts, so a 128-bit value of 2^64 + 5 is checked as
    // 5.
    if (type == ValueType::Uuid || type == ValueType::Int128 || type == ValueType::UInt128)
        return static_cast<std::int64_t>(value.GetBytes16().Low);
    return value.ToInt64();
}

// Also runs for each item of an IntegerArray answer, with the bounds of the variable applied to
// the item. Throws on the first rule broken, in the order type, minimum, maximum.
void ValidateIntegralValue(const VariableRecord& variable, const ::Data::Variant& value) {
    const NumericVariableRecord numeric(variable);
    const std::string name = numeric.VariableName();
    if (!IsIntegerOrUuidType(value.GetType()))
        throw std::runtime_error(Core::StringFormat(
            "Variable %s expects integral value type. Value type of %s was provided through the variant!", name,
            TypeNameOf(value)));
    const std::int64_t v = IntegralOf(value);
    const bool hide = Withheld(variable);
    // A bound that is not set is skipped. The bounds are inclusive: with a minimum of 1, the value
    // 1 passes and 0 throws. Written as a negated >=, the test also throws when the bound is NaN,
    // since >= with NaN is false.
    if (const std::optional<double> min = numeric.MinValue(); min && !(static_cast<double>(v) >= *min)) {
        // Both texts name the bound; only the one for variables that are not withheld repeats the
        // answer.
        if (hide)
            throw std::runtime_error(Core::StringFormat(
                "Variable %s has min value set to %lld. Provided value was out of minimum range bounds!", name,
                BoundAsInteger(*min)));
        throw std::runtime_error(Core::StringFormat(
            "Variable %s has min value set to %lld. Provided value %lld was out of minimum range bounds!", name,
            BoundAsInteger(*min), static_cast<long long>(v)));
    }
    if (const std::optional<double> max = numeric.MaxValue(); max && !(*max >= static_cast<double>(v))) {
        if (hide)
            throw std::runtime_error(Core::StringFormat(
                "Variable %s has max value set to %lld. Provided value was out of maximum range bounds!", name,
                BoundAsInteger(*max)));
        throw std::runtime_error(Core::StringFormat(
            "Variable %s has max value set to %lld. Provided value %lld was out of maximum range bounds!", name,
            BoundAsInteger(*max), static_cast<long long>(v)));
    }
}

// Accepts integers as well as floating values, so an answer of 5 is valid for a Numeric variable.
void ValidateFloatingPointValue(const VariableRecord& variable, const ::Data::Variant& value) {
    const NumericVariableRecord numeric(variable);
    const std::string name = numeric.VariableName();
    const ValueType type = value.GetType();
    // A truth value is no number, as for an Integer variable.
    if (!IsIntegerOrUuidType(type) && type != ValueType::Double && type != ValueType::Float)
        throw std::runtime_error(Core::StringFormat(
            "Variable %s expects floating point value type. Value type of %s was provided through the variant!", name,
            TypeNameOf(value)));
    const double d = IsIntegerOrUuidType(type) ? static_cast<double>(IntegralOf(value)) : value.ToDouble();
    const bool hide = Withheld(variable);
    // The negated comparison makes a NaN answer throw once a bound is set; a plain d < min would
    // let it pass.
    if (const std::optional<double> min = numeric.MinValue(); min && !(d >= *min)) {
        if (hide)
            throw std::runtime_error(Core::StringFormat(
                "Variable %s has min value set to %f. Provided value was out of minimum range bounds!", name, *min));
        throw std::runtime_error(Core::StringFormat(
            "Variable %s has min value set to %f. Provided value %f was out of minimum range bounds!", name, *min, d));
    }
    if (const std::optional<double> max = numeric.MaxValue(); max && !(*max >= d)) {
        if (hide)
            throw std::runtime_error(Core::StringFormat(
                "Variable %s has max value set to %f. Provided value was out of maximum range bounds!", name, *max));
        throw std::runtime_error(Core::StringFormat(
            "Variable %s has max value set to %f. Provided value %f was out of maximum range bounds!", name, *max, d));
    }
}

// Reached for the items of a TextArray; a single Text answer is tested in ValidateVariableValue
// itself.
void ValidateStringValue(const VariableRecord& variable, const ::Data::Variant& value) {
    if (variable.VariableId() < 1)
        throw std::runtime_error("Row ID is not set!");
    if (value.GetType() != ValueType::String)
        throw std::runtime_error(Core::StringFormat(
            "Variable %s expects string value type. Value type of %s was provided through the variant!",
            variable.VariableName(), TypeNameOf(value)));
}

// The items of a list value; an object that is no variant list fails with the cast message.
::Data::VariantList ItemsOf(const ::Data::Variant& value) {
    return ::Data::VariantList(Core::PtrCast<::Data::Interfaces::IVariantList>(value.ToObject()));
}

// Loads GeoJSON text as a shape layer; the loader's message when it does not load.
Core::Ptr<ZR::Interfaces::IShapeLayer> LoadLayer(const std::string& text) {
    // JsonToAnswerValue keeps the returned layer, while ValidateVariableValue calls this only for
    // its exceptions.
    const ::Data::ObjectList boxes;
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
    Core::ErrorCode error;
    const bool loaded = ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(text.c_str(), 0, static_cast<std::uint64_t>(-1),
                                                                        boxes.GetInterface().GetRaw(),
                                                                        layer.GetAddressOf(), error.GetAddressOf());
    if (!loaded || layer.IsEmpty())
        throw std::runtime_error(error ? std::string(error.GetMessage()) : std::string("GeoJSON content did not load"));
    return layer;
}

std::string CompactText(const ::Data::Variant& value) {
    const ::Data::JsonDocument document = value.ToJsonDocument();
    if (document.IsEmpty() || !document.IsValid())
        throw std::runtime_error("Json document is not valid!");
    return document.GetCompactText();
}

} // namespace

// Cases that accept the answer return; those that find a wrong type mostly break out of the switch
// to the shared message at the end. Integer, Numeric and list items go to helpers with their own
// messages.
void ValidateVariableValue(const VariableRecord& variable, const ::Data::Variant& value) {
    if (variable.VariableId() < 1)
        throw std::runtime_error("Row ID is not set!");
    // Null is accepted for any type, Image included, because this return comes before the switch.
    if (IsNullAnswer(value))
        return;
    const VariableType type = variable.VariableType();
    const ValueType valueType = value.GetType();
    switch (type) {
    case VariableType::Boolean:
        if (valueType == ValueType::Bool)
            return;
        if (IsIntegerOrUuidType(valueType)) {
            // Whole numbers stand in for truth values only as 0 and 1; a 2 leaves the switch and
            // gets the type message.
            const std::int64_t v = IntegralOf(value);
            if (v == 0 || v == 1)
                return;
        }
        break;
    case VariableType::Integer: ValidateIntegralValue(variable, value); return;
    case VariableType::Numeric: ValidateFloatingPointValue(variable, value); return;
    case VariableType::DateTime:
        if (valueType == ValueType::DateTime)
            return;
        break;
    case VariableType::Text:
        if (valueType == ValueType::String)
            return;
        break;
    case VariableType::Gps: {
        if (valueType != ValueType::JsonDocument)
            throw std::runtime_error(Core::StringFormat("Variable %s expects json object (Gps) value type. Value type "
                                                        "of %s was provided through the variant!",
                                                        variable.VariableName(), TypeNameOf(value)));
        const ::Data::JsonObject root = Json::FromJsonDocument(value.ToJsonDocument());
        const rapidjson::Value& node = root.GetValue();
        // Both are finite numbers: a position, not any value under the keys.
        const auto number = [&](const char* key) {
            // FindMember needs an object, so the condition below tests IsObject first and relies
            // on short-circuit evaluation.
            const auto member = node.FindMember(key);
            return member != node.MemberEnd() && member->value.IsNumber() && std::isfinite(member->value.GetDouble());
        };
        if (node.IsObject() && number("longitude") && number("latitude"))
            return;
        // Tells wrong values from missing keys: {"longitude": "12", "latitude": 5} gets the
        // message that both must be numbers, while {"longitude": 12} falls through to the
        // missing-key message.
        if (node.IsObject() && node.HasMember("longitude") && node.HasMember("latitude")) {
            // The input JSON holds the position itself, so withheld variables get the message
            // without it.
            if (Withheld(variable))
                throw std::runtime_error("Longitude and latitude must be numbers.");
            throw std::runtime_error(Core::StringFormat("Longitude and latitude must be numbers. Input json was %s",
                                                        Json::ToCompactText(node)));
        }
        if (Withheld(variable))
            throw std::runtime_error("Missing longitude or latitude key.");
        throw std::runtime_error(
            Core::StringFormat("Missing longitude or latitude key. Input json was %s", Json::ToCompactText(node)));
    }
    case VariableType::Geometry:
        if (valueType != ValueType::JsonDocument)
            throw std::runtime_error(Core::StringFormat("Variable %s expects json object (Geometry) value type. Value "
                                                        "type of %s was provided through the variant!",
                                                        variable.VariableName(), TypeNameOf(value)));
        // Geometry is checked by loading it; the layer is dropped and only an exception matters.
        LoadLayer(CompactText(value));
        return;
    case VariableType::Image: throw std::runtime_error("Image input is not yet supported");
    case VariableType::IntegerArray:
    case VariableType::NumericArray:
    case VariableType::TextArray:
        if (valueType == ValueType::IObject) {
            // An empty list passes, as there is no item to reject. The null exemption above covers
            // the whole answer only, so a null item goes to the item's type check.
            for (const ::Data::Variant& item : ItemsOf(value)) {
                if (type == VariableType::IntegerArray)
                    ValidateIntegralValue(variable, item);
                else if (type == VariableType::NumericArray)
                    ValidateFloatingPointValue(variable, item);
                else
                    ValidateStringValue(variable, item);
            }
            return;
        }
        break;
    default: break;
    }
    // Reached only by break, so it covers a wrong type, a Boolean number other than 0 or 1 and a
    // variable type without a case.
    throw std::runtime_error(Core::StringFormat(
        "Variable %s expects %s value type. Value type of %s was provided through the variant!",
        variable.VariableName(), VariableTypeName(static_cast<std::int32_t>(type)), TypeNameOf(value)));
}

::Data::Variant JsonToAnswerValue(::Data::Interfaces::IJsonDocument* json, VariableType type) {
    // No document gives a default Variant, which ValidateVariableValue accepts as a null answer.
    if (json == nullptr)
        return ::Data::Variant();
    const ::Data::JsonObject root =
        Json::FromJsonDocument(::Data::JsonDocument(Core::Ptr<::Data::Interfaces::IJsonDocument>(json)));
    const rapidjson::Value& node = root.GetValue();
    // Text variables keep JSON strings as they are, so Json::ToVariant gets no chance to pick
    // another type for them. The length is passed along because a JSON string may contain a zero
    // character.
    const bool keepTexts = type == VariableType::Text || type == VariableType::TextArray;
    auto convert = [&](const rapidjson::Value& value) {
        if (keepTexts && value.IsString())
            return ::Data::Variant::FromString(std::string_view(value.GetString(), value.GetStringLength()));
        return Json::ToVariant(value);
    };
    const bool listType =
        type == VariableType::IntegerArray || type == VariableType::NumericArray || type == VariableType::TextArray;
    if (node.IsArray()) {
        // An empty list is an answer of a list variable: no items.
        if (node.Empty() && listType)
            return ::Data::Variant(Core::Ptr<Core::IObject>(::Data::VariantList().GetInterface()));
        // The first item decides for the whole array: [1, "a"] becomes a variant list, while
        // [{"a": 1}] goes to Json::ToVariant in one piece. Empty() is tested first because an
        // empty array has no node[0] to read.
        if (node.Empty() || !(node[0].IsNumber() || node[0].IsString()))
            return Json::ToVariant(node);
        const ::Data::VariantList list;
        for (const rapidjson::Value& item : node.GetArray()) {
            const ::Data::Variant value = convert(item);
            list.GetInterface()->Add(&value);
        }
        return ::Data::Variant(Core::Ptr<Core::IObject>(list.GetInterface()));
    }
    if (node.IsObject()) {
        // A Geometry answer stays the document the Geometry rule validates.
        if (type != VariableType::Geometry) {
            // Only an object whose type member is the string FeatureCollection becomes a shape
            // layer; AnswerValueToJson writes such a layer back as GeoJSON.
            const auto member = node.FindMember("type");
            if (member != node.MemberEnd() && member->value.IsString() &&
                std::string_view(member->value.GetString(), member->value.GetStringLength()) == "FeatureCollection")
                return ::Data::Variant(Core::Ptr<Core::IObject>(LoadLayer(Json::ToCompactText(node))));
        }
        return Json::ToVariant(node);
    }
    return convert(node);
}

namespace {

rapidjson::Value ItemJson(const ::Data::Variant& item, rapidjson::Document::AllocatorType& allocator) {
    const ValueType type = item.GetType();
    if (IsIntegerOrUuidType(type))
        return rapidjson::Value(static_cast<std::int64_t>(IntegralOf(item)));
    if (type == ValueType::Double || type == ValueType::Float || type == ValueType::Bool) {
        const double number = item.ToDouble();
        // JSON has no form for NaN or infinity, so these become null.
        return std::isfinite(number) ? rapidjson::Value(number) : rapidjson::Value();
    }
    const std::string text = item.ToString();
    // This constructor copies the characters into the allocator; text ends with the function and
    // could not be referred to.
    return rapidjson::Value(text.c_str(), Json::TextLength(text.size()), allocator);
}

::Data::JsonDocument FromValue(const rapidjson::Value& value) {
    return ::Data::JsonDocument::Parse(Json::ToCompactText(value));
}

} // namespace

::Data::JsonDocument AnswerValueToJson(const ::Data::Variant& value) {
    // This document only supplies the allocator for strings and arrays below, and must live until
    // FromValue has written them out.
    rapidjson::Document document;
    auto& allocator = document.GetAllocator();
    if (IsNullAnswer(value))
        return ::Data::JsonDocument::Parse("null");
    const ValueType type = value.GetType();
    // Must stand before the integer branch, where IntegralOf would cut the value to 64 bits and
    // the rest would be lost.
    if (type == ValueType::Uuid || type == ValueType::Int128 || type == ValueType::UInt128) {
        // Wider than a JSON integer can hold: their text as a string.
        const std::string text = value.ToString();
        return FromValue(rapidjson::Value(text.c_str(), Json::TextLength(text.size()), allocator));
    }
    if (IsIntegerOrUuidType(type))
        return FromValue(rapidjson::Value(static_cast<std::int64_t>(IntegralOf(value))));
    switch (type) {
    case ValueType::Bool:
        if (value.GetKind() != ValueKind::Value)
            throw std::runtime_error("Must be value type!");
        return ::Data::JsonDocument::Parse(value.ToBool() ? "true" : "false");
    case ValueType::JsonDocument: return value.ToJsonDocument();
    case ValueType::Double:
    case ValueType::Float: {
        const double number = value.ToDouble();
        return FromValue(std::isfinite(number) ? rapidjson::Value(number) : rapidjson::Value());
    }
    case ValueType::DateTime:
    case ValueType::String: {
        const std::string text = value.ToString();
        return FromValue(rapidjson::Value(text.c_str(), Json::TextLength(text.size()), allocator));
    }
    case ValueType::StringList:
    case ValueType::IObject: {
        const Core::Ptr<Core::IObject> object = value.ToObject();
        // The order of these casts sets which form wins: variant list, then shape layer, then
        // string list.
        if (auto* list = dynamic_cast<::Data::Interfaces::IVariantList*>(object.GetRaw())) {
            rapidjson::Value array(rapidjson::kArrayType);
            for (const ::Data::Variant& item : ::Data::VariantList(Core::Ptr<::Data::Interfaces::IVariantList>(list)))
                array.PushBack(ItemJson(item, allocator), allocator);
            return FromValue(array);
        }
        if (auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer*>(object.GetRaw())) {
            Core::Ptr<::Data::Interfaces::IJsonDocument> json;
            Core::ErrorCode error;
            if (!ZRSpatialShape_SaveShapeLayerToGeoJsonDocument(layer, json.GetAddressOf(), error.GetAddressOf()))
                throw std::runtime_error(std::string(error.GetMessage()));
            return ::Data::JsonDocument(json);
        }
        // The value type is tested as well, so an object list that came as IObject is not read as
        // strings and ends in the exception below.
        if (auto* strings = dynamic_cast<::Data::Interfaces::IObjectList*>(object.GetRaw());
            strings != nullptr && type == ValueType::StringList) {
            rapidjson::Value array(rapidjson::kArrayType);
            for (std::size_t i = 0; i < strings->GetCount(); ++i) {
                auto* text = dynamic_cast<::Data::Interfaces::IString*>(strings->GetAt(i));
                // An entry that is no string, or has no text, becomes an empty string so that the
                // later entries keep their positions.
                const std::string item = text != nullptr && text->GetUtf8() != nullptr
                                             ? std::string(text->GetUtf8(), text->GetLength())
                                             : "";
                array.PushBack(rapidjson::Value(item.c_str(), Json::TextLength(item.size()), allocator), allocator);
            }
            return FromValue(array);
        }
        throw std::runtime_error(Core::StringFormat("Serialization for the given input type is not supported. Type %s",
                                                    Core::TypeName<Core::IObject>()));
    }
    // Types without a case become JSON null rather than an error; an unknown object, in contrast,
    // throws above.
    default: return ::Data::JsonDocument::Parse("null");
    }
}

} // namespace ZR::Api::Spatial::Questionnaires
