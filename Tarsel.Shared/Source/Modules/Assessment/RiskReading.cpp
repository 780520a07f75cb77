/*
 * Reads attributes of shapes and members of estimate elements as plain numbers, texts and years
 * for the risk code. Shape attributes go through Value, and Estimates makes sure that a risk
 * area's estimates form a JSON array before it hands them on.
 */
#include "Modules/Assessment/RiskReading.h"

#include <Data/DateTime.h>
#include <Data/JsonDocument.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>

#include <stdexcept>

namespace Tarsel::Modules::Assessment::Risk::Reading {

namespace {
constexpr const char* SourceFile = "Tarsel.Shared/Source/Modules/Assessment/RiskReading.cpp";
}

Data::Variant Value(const ZR::Spatial::Shape::ShapeObject& shape, const char* name) {
    return shape.GetAttribute(name).GetValue();
}

double Number(const ZR::Spatial::Shape::ShapeObject& shape, const char* name) { return Value(shape, name).ToDouble(); }

double Number(const Data::JsonObject& element, const char* key) {
    return Json::GetRequiredMemberAsVariant(element, key).ToDouble();
}

std::string Text(const ZR::Spatial::Shape::ShapeObject& shape, const char* name) {
    return Value(shape, name).ToString();
}

std::optional<std::int32_t> YearOf(const Data::Variant& value) {
    if (value.GetType() == Data::Structures::ValueType::Null)
        return std::nullopt;
    // A text is parsed first, so "2024-05-01T00:00:00" and a date-time of that day both give 2024.
    if (value.GetType() == Data::Structures::ValueType::String)
        return Data::DateTime::FromIso8601(value.GetString())->GetYear();
    Data::Interfaces::IDateTime* dateTime = value.GetDateTime();
    if (dateTime == nullptr)
        return std::nullopt;
    return dateTime->GetYear();
}

Data::JsonObject Estimates(const ZR::Spatial::Shape::ShapeObject& shape) {
    const Data::Variant value = Value(shape, "Estimates");
    const auto type = value.GetType();
    // Null means that there are no estimates and is answered before the array check, which would
    // refuse it.
    if (type == Data::Structures::ValueType::Null)
        return {};
    Data::JsonObject tree;
    try {
        if (type == Data::Structures::ValueType::JsonDocument)
            tree = Json::FromJsonDocument(
                Data::JsonDocument(Core::Ptr<Data::Interfaces::IJsonDocument>(value.GetJsonDocument())));
        else if (type == Data::Structures::ValueType::String)
            tree = Json::FromJsonDocument(Data::JsonDocument::Parse(value.GetString()));
    } catch (const std::runtime_error&) {
        // A text whose parsing throws ends as an empty tree, just like a value of some other type,
        // so the check below reports both with one message. An empty array passes that check.
        tree = {};
    }
    if (tree.IsEmpty() || !tree.GetValue().IsArray())
        Platform::Logger::Fatal("Tarsel::Modules::Assessment::Risk::Internal::GetFeatures", SourceFile, __LINE__,
                                "Estimates attribute must be json array!");
    return tree;
}

} // namespace Tarsel::Modules::Assessment::Risk::Reading
