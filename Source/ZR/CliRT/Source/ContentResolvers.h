#pragma once

#include "PropertyModel.h"

#include <Data/Interfaces/ITable.h>
#include <Pixmill/Interfaces.h>

#include <rapidjson/document.h>

#include <cstdint>
#include <string>

namespace ZR::Api::Extensions::Internal {

// Tables from inline JSON, JSON or CSV files, or a CSV download.
bool ResolveTableProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                          const ResolvePropertiesOptions& options);
// A JSON array of objects or a single object as rows; any other text as CSV.
Core::Ptr<Data::Interfaces::ITable> TableFromText(const std::string& text);
// One row from a JSON object; columns are added as their names are first met.
void AppendJsonObjectRow(const rapidjson::Value& value, Data::Interfaces::ITable& table);

// Images from Base64 JSON, an image file or a download.
bool ResolveImageProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                          const ResolvePropertiesOptions& options);
Core::Ptr<Pixmill::IImage> CreateImageFromMemoryBytes(const void* data, std::uint64_t size);

} // namespace ZR::Api::Extensions::Internal
