#include "CsvReader.h"
#include "CsvWriter.h"
#include "TableJson.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/ExportsTableConversion.h>

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {

constexpr const char* SizeZero =
    "Size cannot be 0. We don't call strlen internally because data might not contain null terminator!";

// Also before the separator is looked for, so that an oversized text is not scanned.
void CheckSize(std::size_t size) {
    if (size == 0)
        throw std::runtime_error(SizeZero);
    Data::impl::CheckCsvInputSize(size);
}

Core::Ptr<Data::Interfaces::IJsonDocument> Document(const std::string& text) {
    return Data::impl::TrustedJsonDocument(text);
}

} // namespace

ZR_EXPORT bool Data_JsonToTable(Data::Interfaces::IJsonDocument* json, Data::Interfaces::ITable** out,
                                Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(json);
        Core::CheckOutPointer(out);
        Data::impl::JsonToTable(*json).MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool Data_TableToJson(Data::Interfaces::ITable* table, Data::Interfaces::IJsonDocument** out,
                                Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(table);
        Core::CheckOutPointer(out);
        Document(Data::impl::TableToJsonText(*table)).MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool Data_TableRowToJson(Data::Interfaces::IRow* row, Data::Interfaces::IJsonDocument** out,
                                   Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(row);
        Core::CheckOutPointer(out);
        Document(Data::impl::RowToJsonText(*row)).MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool Data_ParseCsv(const char* data, std::size_t size, Data::Interfaces::ITable** table,
                             Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(data);
        Core::CheckOutPointer(table);
        CheckSize(size);
        const std::string_view text(data, size);
        Data::impl::ReadCsv(text, Data::impl::DetectCsvSeparator(text), Data::impl::CsvMode::Strict)
            .Table.MoveTo(table);
        return true;
    });
}

ZR_EXPORT bool Data_ParseCsvWithErrors(const char* data, std::size_t size, bool keepRowsWithErrors,
                                       Data::Interfaces::ITable** table, Data::Interfaces::IObjectList** errors,
                                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(data);
        Core::CheckOutPointer(table);
        Core::CheckOutPointer(errors);
        CheckSize(size);
        const std::string_view text(data, size);
        Data::impl::CsvResult result =
            Data::impl::ReadCsv(text, Data::impl::DetectCsvSeparator(text),
                                keepRowsWithErrors ? Data::impl::CsvMode::Keep : Data::impl::CsvMode::Skip);
        // Both or neither: the list goes first, so a failure leaves both empty.
        result.Errors.MoveTo(errors);
        result.Table.MoveTo(table);
        return true;
    });
}

ZR_EXPORT bool Data_ParseCsvWithSeparator(const char* data, std::size_t size, const char* separator,
                                          Data::Interfaces::ITable** table, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(data);
        Core::CheckNotNull(separator);
        Core::CheckOutPointer(table);
        CheckSize(size);
        Data::impl::ReadCsv(std::string_view(data, size), separator, Data::impl::CsvMode::Strict).Table.MoveTo(table);
        return true;
    });
}

ZR_EXPORT bool Data_ConvertTableToCsv(Data::Interfaces::ITable* table, const char* separator, bool quoteAllTexts,
                                      Data::Interfaces::IString** text, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(table);
        Core::CheckNotNull(separator);
        Core::CheckOutPointer(text);
        const std::string csv = Data::impl::WriteCsv(*table, separator, quoteAllTexts);
        Data::Interfaces::IString* raw = nullptr;
        Data_CreateString(&raw);
        Core::Ptr<Data::Interfaces::IString> result = Core::Ptr<Data::Interfaces::IString>::Adopt(raw);
        if (result.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
        result->SetUtf8(csv.data(), csv.size());
        result.MoveTo(text);
        return true;
    });
}
