// XML and HTML documents from outside text.
#include "FuzzSupport.h"

#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IString.h>
#include <Data/Interfaces/IXmlDocument.h>

// Gives the same text to an XML and an HTML document in separate Fuzz::Try calls, each with its
// own document, so leaving the first early does not skip the second.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    Fuzz::Try([&] {
        Core::Ptr<Data::Interfaces::IXmlDocument> xml;
        if (!Data_CreateXmlDocument(xml.GetAddressOf()))
            return;
        xml->SetText(text, size);
        // The text is fetched only from a valid document and may still be null.
        if (xml->IsValid() && xml->GetText() != nullptr)
            xml->GetText()->GetUtf8();
    });
    Fuzz::Try([&] {
        Core::Ptr<Data::Interfaces::IHtmlDocument> html;
        if (!Data_CreateHtmlDocument(html.GetAddressOf()))
            return;
        html->SetText(text, size);
        html->IsValid();
    });
    return 0;
}
