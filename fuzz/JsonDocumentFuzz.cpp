// JSON documents from outside text: parse, write back compact, parse that again.
#include "FuzzSupport.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IString.h>

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::Try([&] {
        Core::Ptr<Data::Interfaces::IJsonDocument> document;
        Core::ErrorCode error;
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
        const std::string text = compact->GetUtf8();
        Fuzz::Check(Data_CreateJsonDocument1(text.c_str(), text.size(), false, again.GetAddressOf(),
                                             againError.GetAddressOf()) &&
                        again->IsValid(),
                    "compact text of a parsed document parses");
        // Compared as text: Equals finds members by name, so an object with a
        // repeated name equals no copy of itself.
        Core::Ptr<Data::Interfaces::IString> compactAgain;
        Core::ErrorCode writeAgainError;
        Fuzz::Check(again->GetCompactText(compactAgain.GetAddressOf(), writeAgainError.GetAddressOf()) &&
                        compactAgain && text == compactAgain->GetUtf8(),
                    "compact text reads back as the same compact text");
    });
    return 0;
}
