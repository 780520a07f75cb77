/*
 * Exports the C functions that create an allowed value, create a schema and parse a schema from a
 * JSON document. Each body runs inside Core::CallBoundary, which receives the caller's error slot.
 * The arguments are checked first, then the object is built in a smart pointer, and handing it to
 * the caller through the out parameter is the last step.
 */
#include "AllowedValueImpl.h"
#include "DocumentBase.h"
#include "SchemaDocument.h"
#include "SchemaImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/ExportsSchema.h>

#include <string>

ZR_EXPORT bool Data_CreateAllowedValue(const Data::Structures::_VARIANT* value, int comparison,
                                       const char* displayName, const char* description, const char* category,
                                       const char* helpUri, Data::Interfaces::IAllowedValue** out,
                                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(value);
        Core::CheckNotNull(displayName);
        Core::CheckNotNull(description);
        Core::CheckNotNull(category);
        Core::CheckNotNull(helpUri);
        Core::CheckOutPointer(out);
        Data::Variant copy(value);
        auto created = Core::MakeObject<Data::impl::AllowedValueImpl>(std::move(copy), comparison, displayName,
                                                                      description, category, helpUri);
        // The pointer to the implementation becomes one to the interface before MoveTo, since out
        // has the interface's type. Handing over comes last, so a failure while building the
        // object puts no half-made result in out.
        Core::Ptr<Data::Interfaces::IAllowedValue>(std::move(created)).MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool Data_CreateSchema(const Data::Structures::_UUID* uuid, const char* title, const char* description,
                                 Data::Interfaces::ISchema** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(uuid);
        Core::CheckNotNull(title);
        Core::CheckNotNull(description);
        Core::CheckOutPointer(out);
        auto created = Core::MakeObject<Data::impl::SchemaImpl>(*uuid, title, description);
        Core::Ptr<Data::Interfaces::ISchema>(std::move(created)).MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool Data_ParseSchema(Data::Interfaces::IJsonDocument* document, Data::Interfaces::ISchema** out,
                                Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(document);
        Core::CheckOutPointer(out);
        // Held for the call: reading the text may convert it in place.
        Core::Ptr<Data::Interfaces::IJsonDocument> held(document);
        // The bytes are copied into a local string, and Read works on that copy, not on storage
        // that belongs to the document.
        const std::string text(Data::impl::GetDocumentBytes(held->GetText()));
        Core::Ptr<Data::Interfaces::ISchema>(Data::impl::SchemaDocument::Read(text)).MoveTo(out);
        return true;
    });
}
