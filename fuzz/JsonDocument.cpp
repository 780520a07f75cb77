// JSON documents from outside text: parse, write back compact, parse that again.
#include "FuzzSupport.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IString.h>

#include <cstring>

// Parses the input and, for a valid document, parses its compact text again and compares the two
// documents. Input that gives no document, no compact text or an invalid document returns before
// the first check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::Try([&] {
        Core::Ptr<Data::Interfaces::IJsonDocument> document;
        Core::ErrorCode error;
        // The size is passed along because the input has no terminating zero.
        if (!Data_CreateJsonDocument1(reinterpret_cast<const char*>(data), size, false, document.GetAddressOf(),
                                      error.GetAddressOf()))
            return;
        Core::Ptr<Data::Interfaces::IString> compact;
        Core::ErrorCode writeError;
        // A text that does not parse makes an invalid document, written as null.
        if (!document->GetCompactText(compact.GetAddressOf(), writeError.GetAddressOf()) || !compact ||
            !document->IsValid())
            return;
        Core::Ptr<Data::Interfaces::IJsonDocument> again;
        Core::ErrorCode againError;
        // The length comes from strlen, so the second parse sees the text up to its first zero
        // byte.
        Fuzz::Check(Data_CreateJsonDocument1(compact->GetUtf8(), std::strlen(compact->GetUtf8()), false, again.GetAddressOf(),
                                             againError.GetAddressOf()),
                    "compact text of a parsed document parses");
        Fuzz::Check(document->Equals(again.GetRaw()), "compact text reads back equal");
    });
    return 0;
}
