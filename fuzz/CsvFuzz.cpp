// CSV reading with separator detection and typed cells, then written back.
#include "FuzzSupport.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/ExportsTableConversion.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/ITable.h>

// Feeds the same bytes to two CSV parsers, each call in its own Fuzz::Try so that an exception in
// one does not keep the next from running. A table from the first is written back with ";"
// whatever the text used; no result is compared.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    Fuzz::Try([&] {
        Core::Ptr<Data::Interfaces::ITable> table;
        Core::ErrorCode error;
        if (!Data_ParseCsv(text, size, table.GetAddressOf(), error.GetAddressOf()) || !table)
            return;
        Core::Ptr<Data::Interfaces::IString> csv;
        Core::ErrorCode writeError;
        Data_ConvertTableToCsv(table.GetRaw(), ";", false, csv.GetAddressOf(), writeError.GetAddressOf());
    });
    // Runs even when the first parser refused the text, since the return above leaves just its
    // lambda.
    for (bool keep : {false, true}) {
        Fuzz::Try([&] {
            Core::Ptr<Data::Interfaces::ITable> table;
            Core::Ptr<Data::Interfaces::IObjectList> errors;
            Core::ErrorCode error;
            Data_ParseCsvWithErrors(text, size, keep, table.GetAddressOf(), errors.GetAddressOf(),
                                    error.GetAddressOf());
        });
    }
    return 0;
}
