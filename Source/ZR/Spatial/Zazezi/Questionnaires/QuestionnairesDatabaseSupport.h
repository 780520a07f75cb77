#pragma once

#include "../Source/TableAccess.h"

#include <ZR/Interfaces/IFilter.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>

#include <cstdint>
#include <string>
#include <vector>

// Small helpers the parts of the questionnaire database share.
namespace ZR::Api::Spatial::Questionnaires::impl {

using ZR::Spatial::Zazezi::RowPtr;
using ZR::Spatial::Zazezi::ValueKey;

// A text as a cell value, and a cell of a row (null when missing).
::Data::Variant Text(const char* text);
::Data::Variant CellOf(const RowPtr& row, const std::string& column);

// An equality filter; integers, identifiers and null values compare by value.
Core::Ptr<ZR::Interfaces::IFilter> EqualsFilter(const std::string& column, const ::Data::Variant& value);

void Append(std::vector<RowPtr>& rows, const std::vector<RowPtr>& more);

// A cell read as an integer: null gives 0, doubles are truncated, references fail.
std::int64_t IntegerOf(const ::Data::Variant& value);
// Whether the row's IsDeprecated cell is set.
bool IsDeprecatedRow(const RowPtr& row);

} // namespace ZR::Api::Spatial::Questionnaires::impl
