// Layer schema documents from JSON text.
#include "FuzzSupport.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/ExportsSchema.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/ISchema.h>

// Parses the input as JSON and, when that call succeeds, builds a schema from the document. The
// outcome is not checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::Try([&] {
        Core::Ptr<Data::Interfaces::IJsonDocument> document;
        Core::ErrorCode error;
        if (!Data_CreateJsonDocument1(reinterpret_cast<const char*>(data), size, false, document.GetAddressOf(),
                                      error.GetAddressOf()))
            return;
        Core::Ptr<Data::Interfaces::ISchema> schema;
        Core::ErrorCode schemaError;
        // The call above can succeed with an invalid document, and IsValid is not asked here, so
        // the schema parser meets those documents too.
        Data_ParseSchema(document.GetRaw(), schema.GetAddressOf(), schemaError.GetAddressOf());
    });
    return 0;
}
