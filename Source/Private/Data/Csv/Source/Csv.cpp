/*
 * Converts CSV text to a table and back through two library functions that report by out pointers.
 * Both directions test the error object first and throw its message, then treat a missing result
 * as an error of its own. Problems of single cells do not stop the parsing; they are logged after
 * it and the table is returned.
 */
#include <ZR/Data/Csv/Csv.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/Ptr.h>
#include <Data/ExportsTableConversion.h>
#include <Data/Interfaces/IObjectList.h>

#include <stdexcept>

namespace ZR::Data::Csv {

namespace {

// Expects a non-null error; both callers test it first.
[[noreturn]] void ThrowError(const Core::Ptr<Core::IErrorCode>& error) {
    throw std::runtime_error(std::string(error->GetMessage(), error->GetLength()));
}

} // namespace

::Data::Table FromContent2(std::string_view content) {
    Core::Ptr<::Data::Interfaces::ITable> table;
    Core::Ptr<::Data::Interfaces::IObjectList> cellErrors;
    Core::Ptr<Core::IErrorCode> error;
    Data_ParseCsvWithErrors(content.data(), content.size(), false, table.GetAddressOf(), cellErrors.GetAddressOf(),
                            error.GetAddressOf());
    if (error)
        ThrowError(error);
    if (!table)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::ITable>());
    if (cellErrors) {
        const std::size_t count = cellErrors->GetCount();
        for (std::size_t i = 0; i < count; ++i) {
            Core::IObject* item = cellErrors->GetAt(i);
            auto* cellError = dynamic_cast<Core::IErrorCode*>(item);
            // An item that is no IErrorCode is still logged, with empty text, so the log has one
            // line for each item.
            const std::string text =
                cellError != nullptr ? std::string(cellError->GetMessage(), cellError->GetLength()) : std::string();
            Platform::Logger::Log(Platform::Logger::LevelError, "ZR::Data::Csv::FromContent2", __FILE__, __LINE__,
                                  text.c_str());
        }
    }
    return ::Data::Table(std::move(table));
}

std::string ToContent(const ::Data::Table& table, std::string_view separator, bool quoteAllText) {
    // A string_view need not end in a terminator, but the library call takes a C string, hence the
    // copy.
    const std::string separatorText(separator);
    Core::Ptr<::Data::Interfaces::IString> text;
    Core::Ptr<Core::IErrorCode> error;
    Data_ConvertTableToCsv(table.GetInterface().GetRaw(), separatorText.c_str(), quoteAllText, text.GetAddressOf(),
                           error.GetAddressOf());
    if (error)
        ThrowError(error);
    if (!text)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IString>());
    const char* bytes = text->GetUtf8();
    // A null pointer must not reach the std::string constructor; it becomes empty text.
    return bytes != nullptr ? std::string(bytes, text->GetLength()) : std::string();
}

} // namespace ZR::Data::Csv
