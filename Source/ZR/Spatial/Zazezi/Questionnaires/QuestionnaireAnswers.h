#pragma once

#include "QuestionnaireRecords.h"

#include <Data/Interfaces/IJsonDocument.h>
#include <Data/JsonDocument.h>
#include <Data/Variant.h>

// The rules that decide whether a value answers a variable, and the conversions between
// an answer's JSON and its value.
namespace ZR::Api::Spatial::Questionnaires {

// Fails with the rule's message when the value is no acceptable answer for the variable.
void ValidateVariableValue(const VariableRecord& variable, const ::Data::Variant& value);

// The value of an answer's JSON (null for no document), read as the variable's type
// expects it: a Text variable keeps date-like texts as texts, a Geometry variable keeps
// GeoJSON objects as documents.
::Data::Variant JsonToAnswerValue(::Data::Interfaces::IJsonDocument* json, VariableType type);

// The JSON document of an answer value.
::Data::JsonDocument AnswerValueToJson(const ::Data::Variant& value);

} // namespace ZR::Api::Spatial::Questionnaires
