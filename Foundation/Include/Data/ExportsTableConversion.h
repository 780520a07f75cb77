#pragma once

// Exported functions of ZR.Foundation: tables to and from JSON and CSV.

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IRow.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/ITable.h>

#include <cstddef>

// A new table from a JSON document: an array of objects gives one row per object,
// an object one row, any other value one "Value" cell.
ZR_EXPORT bool Data_JsonToTable(Data::Interfaces::IJsonDocument* json, Data::Interfaces::ITable** out,
                                Core::IErrorCode** error);
// The table as a compact JSON array of row objects.
ZR_EXPORT bool Data_TableToJson(Data::Interfaces::ITable* table, Data::Interfaces::IJsonDocument** out,
                                Core::IErrorCode** error);
// One row as a compact JSON object.
ZR_EXPORT bool Data_TableRowToJson(Data::Interfaces::IRow* row, Data::Interfaces::IJsonDocument** out,
                                   Core::IErrorCode** error);

// CSV text (size bytes, no terminator needed) as a new table; the separator is
// detected, and the first bad line or cell fails the call.
ZR_EXPORT bool Data_ParseCsv(const char* data, std::size_t size, Data::Interfaces::ITable** table,
                             Core::IErrorCode** error);
// As Data_ParseCsv, but bad lines and cells are listed in errors: kept (with an
// ErrorCode cell or cut to the width) or left out.
ZR_EXPORT bool Data_ParseCsvWithErrors(const char* data, std::size_t size, bool keepRowsWithErrors,
                                       Data::Interfaces::ITable** table, Data::Interfaces::IObjectList** errors,
                                       Core::IErrorCode** error);
// As Data_ParseCsv with the given separator (one or more characters).
ZR_EXPORT bool Data_ParseCsvWithSeparator(const char* data, std::size_t size, const char* separator,
                                          Data::Interfaces::ITable** table, Core::IErrorCode** error);
// The table as CSV text: a header line and one line per row.
ZR_EXPORT bool Data_ConvertTableToCsv(Data::Interfaces::ITable* table, const char* separator, bool quoteAllTexts,
                                      Data::Interfaces::IString** text, Core::IErrorCode** error);
