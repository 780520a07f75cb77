#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/ITable.h>

#include <string>

namespace Data::impl {

// A new table from a JSON document: an array root gives the table "JsonArray" with
// one row per element (each must be an object; columns in order of first
// appearance), an object root "JsonObject" with one row, any other root "JsonValue"
// with one "Value" cell. Integers keep their exact value (Int64, then UInt64, then
// Int128 or UInt128), identifier texts become Uuid cells, date-time texts DateTime
// cells, nested objects and arrays JsonDocument cells. Throws on failure.
Core::Ptr<Interfaces::ITable> JsonToTable(Interfaces::IJsonDocument& json);

// Compact JSON: an array of one object per row, members in column order; one row's
// object. Throws on failure.
std::string TableToJsonText(Interfaces::ITable& table);
std::string RowToJsonText(Interfaces::IRow& row);

// A document over text this code has just written.
Core::Ptr<Interfaces::IJsonDocument> TrustedJsonDocument(const std::string& text);

} // namespace Data::impl
