#pragma once

// Exported function of ZR.Foundation: rows of in-memory tables read in bulk.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/ITable.h>

#include <Data/Structures/Variant.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// Appends a row of the values to a table made by Data_CreateTable, for tables read in bulk:
// the cells are kept packed (numbers, texts and plain date-times as bytes) until an
// operation needs them as values. The values are taken over, each left Null; count may be
// less than the table's columns (the rest are Null), never more. The row is not marked
// modified. Returns the row (not counted: the table holds it), or null with the error.
ZR_EXPORT Data::Interfaces::IRow* Data_AppendPackedRow(Data::Interfaces::ITable* table,
                                                       Data::Structures::_VARIANT* values, std::size_t count,
                                                       Core::IErrorCode** error);

// Rows packed for a table away from it: a reader converts parts of its rows on several
// threads, each into a set of its own, and appends the sets in order. A set belongs to
// one thread at a time; the table's columns must stay as they are until it is appended.
struct Data_PackedRows;

// An empty set of rows for the table (made by Data_CreateTable), room for `expected`.
// Null with the error; freed with Data_FreePackedRows.
ZR_EXPORT Data_PackedRows* Data_CreatePackedRows(Data::Interfaces::ITable* table, std::size_t expected,
                                                 Core::IErrorCode** error);
// Packs a row of the values as Data_AppendPackedRow does, into the set. False with the error.
ZR_EXPORT bool Data_AddPackedRow(Data_PackedRows* rows, Data::Structures::_VARIANT* values, std::size_t count,
                                 Core::IErrorCode** error);
// The set's rows join the table after its rows, in their order, not marked modified; the set
// is left empty. Refused when the set was made for another table or its columns changed.
ZR_EXPORT bool Data_AppendPackedRows(Data::Interfaces::ITable* table, Data_PackedRows* rows, Core::IErrorCode** error);
ZR_EXPORT void Data_FreePackedRows(Data_PackedRows* rows);

// A date-time cell for the packing functions above without an object: packed as the plain
// date-time of the ticks (100 ns since 1601-01-01 UTC, as Data_CreateDateTimeFromFileTime
// takes them) is packed, and read back as that date-time. The record is a value only to
// these functions, which take it over as any other.
inline Data::Structures::_VARIANT Data_PackedDateTime(std::int64_t ticks) noexcept {
    Data::Structures::_VARIANT cell{};
    cell.TypeAndKind =
        Data::Structures::MakeTypeAndKind(Data::Structures::ValueType::DateTime, Data::Structures::ValueKind::Value);
    std::memcpy(cell.Value, &ticks, sizeof ticks);
    return cell;
}
