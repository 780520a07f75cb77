#pragma once

#include "PropertyModel.h"

#include <Data/Interfaces/IEncoding.h>
#include <Data/Interfaces/ITypedArray.h>
#include <Data/Variant.h>
#include <Data/VariantList.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Api::Extensions::Internal {

// Lists from blank-separated text or a JSON array; empty when the value is neither.
Data::VariantList ExtractVariantListProperty(Data::Properties& properties, const std::string& key,
                                             const Data::Variant& value, const ResolvePropertiesOptions& options);
Data::Variant VariantFromText(const std::string& text, Data::Structures::ValueType type);
std::vector<Data::Variant> JsonArrayToVariants(std::string_view json);
Core::Ptr<Data::Interfaces::ITypedArray> CreateTypedArrayFromVariants(const std::vector<Data::Variant>& items,
                                                                      std::uint32_t elementType);

bool ResolveVariantListProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                                const ResolvePropertiesOptions& options);
bool ResolveTypedArrayProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                               const ResolvePropertiesOptions& options);
bool ResolveEnumProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                         const ResolvePropertiesOptions& options);

// Byte arrays from Base64 JSON, a file or inline JSON text; JSON documents from inline text.
std::string DecodeBase64(Data::Interfaces::IEncoding* encoding, const std::string& text);
bool ResolveArrayProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                          const ResolvePropertiesOptions& options);
bool ResolveJsonProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                         const ResolvePropertiesOptions& options);

} // namespace ZR::Api::Extensions::Internal
