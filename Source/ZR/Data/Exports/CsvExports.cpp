/*
 * Converts between CSV text and tables for callers of the exported functions. Both check the out
 * pointer before the conversion starts, so a bad one costs no parsing or formatting, and write to
 * it last.
 */
#include <ZR/Data/Exports.h>

#include <ZR/Data/Csv/Csv.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>

ZR_EXPORT bool ZRData_ParseCsv(const char* data, std::size_t size, Data::Interfaces::ITable** out,
                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Applies even when size is 0, so empty content still needs a pointer that is not null.
        // The text needs no terminator, since its length comes from size.
        Core::CheckNotNull(data);
        Core::CheckOutPointer(out);
        Data::Table table = ZR::Data::Csv::FromContent2(std::string_view(data, size));
        Core::Ptr<Data::Interfaces::ITable>(table.GetInterface()).MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRData_TableToCsv(Data::Interfaces::ITable* table, char separator, bool quoteAllText,
                                 Data::Interfaces::IString** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(table);
        Core::CheckOutPointer(out);
        // The separator is a view of the one-character parameter, which outlives this call.
        const std::string csv = ZR::Data::Csv::ToContent(Data::Table(Core::Ptr<Data::Interfaces::ITable>(table)),
                                                         std::string_view(&separator, 1), quoteAllText);
        Core::Ptr<Data::Interfaces::IString> text;
        Data_CreateString(text.GetAddressOf());
        if (!text)
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
        text->SetUtf8(csv.data(), csv.size());
        text.MoveTo(out);
        return true;
    });
}
