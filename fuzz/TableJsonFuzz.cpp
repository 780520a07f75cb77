// Tables from JSON text, written back to JSON.
#include "FuzzSupport.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/ExportsTableConversion.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/ITable.h>

// Takes the input through JSON document, table and JSON document again, each stage starting only
// when the one before it succeeded. The text goes in with its length, so it needs no terminating
// null.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::Try([&] {
        Core::Ptr<Data::Interfaces::IJsonDocument> document;
        Core::ErrorCode error;
        if (!Data_CreateJsonDocument1(reinterpret_cast<const char*>(data), size, false, document.GetAddressOf(),
                                      error.GetAddressOf()))
            return;
        Core::Ptr<Data::Interfaces::ITable> table;
        Core::ErrorCode tableError;
        // The pointer is tested besides the result, because the table is handed on to
        // Data_TableToJson below.
        if (!Data_JsonToTable(document.GetRaw(), table.GetAddressOf(), tableError.GetAddressOf()) || !table)
            return;
        Core::Ptr<Data::Interfaces::IJsonDocument> back;
        Core::ErrorCode backError;
        Data_TableToJson(table.GetRaw(), back.GetAddressOf(), backError.GetAddressOf());
    });
    return 0;
}
