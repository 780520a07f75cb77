/*
 * Hands out new document objects through flat exported functions. Four of them make an empty
 * document through one shared template and report failure as a bare false, while the JSON variant
 * that takes text also fills the document and runs under Core::CallBoundary with the caller's
 * error pointer. Either way the out-parameter is written last, so a failed creation hands out no
 * half-filled document.
 */
#include "MarkedDocumentImpl.h"
#include "JsonDocumentImpl.h"
#include "XmlDocumentImpl.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>

namespace {

// Plain factories: a new empty document; a null or occupied out-parameter is
// refused with false and left as it was.
template <class Impl, class Interface>
bool CreateEmptyDocument(Interface** out) noexcept {
    if (out == nullptr || *out != nullptr)
        return false;
    try {
        *out = Core::MakeObject<Impl>().Detach();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

ZR_EXPORT bool Data_CreateJsonDocument(Data::Interfaces::IJsonDocument** out) {
    return CreateEmptyDocument<Data::impl::JsonDocumentImpl>(out);
}

ZR_EXPORT bool Data_CreateJsonDocument1(const char* text, std::size_t length, bool trusted,
                                        Data::Interfaces::IJsonDocument** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(text);
        Core::CheckOutPointer(out);
        // Held by its concrete type until it is filled; if either setter throws, this pointer
        // releases the document and the out-parameter stays as it was.
        Core::Ptr<Data::impl::JsonDocumentImpl> document = Core::MakeObject<Data::impl::JsonDocumentImpl>();
        if (trusted)
            document->SetTrustedText(text, length);
        else
            document->SetText(text, length);
        Core::Ptr<Data::Interfaces::IJsonDocument>(std::move(document)).MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool Data_CreateXmlDocument(Data::Interfaces::IXmlDocument** out) {
    return CreateEmptyDocument<Data::impl::XmlDocumentImpl>(out);
}

ZR_EXPORT bool Data_CreateHtmlDocument(Data::Interfaces::IHtmlDocument** out) {
    return CreateEmptyDocument<Data::impl::HtmlDocumentImpl>(out);
}

ZR_EXPORT bool Data_CreateRtfDocument(Data::Interfaces::IRtfDocument** out) {
    return CreateEmptyDocument<Data::impl::RtfDocumentImpl>(out);
}
