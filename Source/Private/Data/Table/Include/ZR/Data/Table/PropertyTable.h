#pragma once

#include <Data/Array.h>
#include <Data/Properties.h>
#include <Data/Row.h>
#include <Data/Variant.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ZR::Data {

// Reads the cell of a secret text (with the property's name) stored in a form of the
// caller's own; nothing when the cell is in the keyed form.
using SecretCellReader =
    std::function<std::optional<::Data::Variant>(const ::Data::Array& cell, const std::string& name)>;

// A property set from the rows of one property table ("PropertyName",
// "PropertyDescription", "PropertyInterfaceType", "PropertyValueType",
// "PropertyClassType", "PropertyValue", "IsRequired"). A repeated name is logged and
// skipped. The reader, when given, is asked first for every secret text; the key (raw
// AES-256 key bytes, may be empty) decrypts those it leaves.
::Data::Properties TableToProperties(const std::vector<::Data::Row>& rows, const ::Data::Array& key,
                                     const SecretCellReader& readSecret = {});

// The bytes of a "PropertyValue" cell: numbers in little-endian order, texts as UTF-8,
// date-times as file times, string lists as a compact JSON array, secret texts
// encrypted with the key. An empty reference for the types without an encoding.
::Data::Array VariantToBlob(const ::Data::Variant& value, const ::Data::Array& key);

// The value of a cell's bytes for the type code and interface type of its row.
::Data::Variant BlobToVariant(const ::Data::Array& blob, std::uint32_t valueType, const std::string& interfaceType,
                              const ::Data::Array& key);

} // namespace ZR::Data
