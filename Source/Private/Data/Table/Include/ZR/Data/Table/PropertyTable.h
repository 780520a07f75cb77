#pragma once

#include <Data/Array.h>
#include <Data/Properties.h>
#include <Data/Row.h>
#include <Data/Variant.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZR::Data {

// A property set from the rows of one property table ("PropertyName",
// "PropertyDescription", "PropertyInterfaceType", "PropertyValueType",
// "PropertyClassType", "PropertyValue", "IsRequired"). A repeated name is logged and
// skipped. The key (raw AES-256 key bytes, may be empty) decrypts secret texts.
::Data::Properties TableToProperties(const std::vector<::Data::Row>& rows, const ::Data::Array& key);

// The bytes of a "PropertyValue" cell: numbers in little-endian order, texts as UTF-8,
// date-times as file times, string lists as a compact JSON array, secret texts
// encrypted with the key. An empty reference for the types without an encoding.
::Data::Array VariantToBlob(const ::Data::Variant& value, const ::Data::Array& key);

// The value of a cell's bytes for the type code and interface type of its row.
::Data::Variant BlobToVariant(const ::Data::Array& blob, std::uint32_t valueType, const std::string& interfaceType,
                              const ::Data::Array& key);

} // namespace ZR::Data
