#pragma once

#include <Core/ErrorCode.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Variant.h>

#include <cstdint>
#include <string>

// Small helpers the parts of the indicator database share.
namespace ZR::Spatial::Indicators::impl {

// The current time and a text as cell values.
::Data::Variant Now();
::Data::Variant Text(const char* text);

using IRowArg = ::Data::Interfaces::IRow;

// A cell of a caller's row (null when missing) and a key cell as an integer.
::Data::Variant CellOf(::Data::Interfaces::IRow* row, const std::string& column);
std::int64_t KeyOf(const ::Data::Interfaces::IRow& row, const std::string& key);

} // namespace ZR::Spatial::Indicators::impl
