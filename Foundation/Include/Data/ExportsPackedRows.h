#pragma once

// Exported function of ZR.Foundation: rows of in-memory tables read in bulk.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/ITable.h>

#include <cstddef>

// Appends a row of the values to a table made by Data_CreateTable, for tables read in bulk:
// the cells are kept packed (numbers, texts and plain date-times as bytes) until an
// operation needs them as values. The values are taken over, each left Null; count may be
// less than the table's columns (the rest are Null), never more. The row is not marked
// modified. Returns the row (not counted: the table holds it), or null with the error.
ZR_EXPORT Data::Interfaces::IRow* Data_AppendPackedRow(Data::Interfaces::ITable* table,
                                                       Data::Structures::_VARIANT* values, std::size_t count,
                                                       Core::IErrorCode** error);
