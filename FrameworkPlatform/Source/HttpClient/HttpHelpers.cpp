/*
 * Small helpers around requests and responses: one maps a numeric kind to Accept types, one sets a
 * size limit if the request supports it, and one copies a response body into an array variant.
 * They are independent of each other and share no state.
 */
#include <Platform/Http/HttpHelpers.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Variant.h>
#include <Platform/Interfaces/IHttpResponseLimits.h>

#include <stdexcept>

namespace Platform::Network::Http {

void AddAcceptType(const Core::Ptr<Interfaces::IAcceptTypes>& acceptTypes, std::uint32_t kind) {
    if (acceptTypes.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Interfaces::IAcceptTypes>());
    // The index is the kind. Slots 0 and 7 are null on purpose: 0 adds nothing, and 7 stands for
    // two types and is handled apart. Kind 8 adds the JPEG type alone, while 16 and above add
    // nothing.
    static constexpr const char* Types[] = {
        nullptr,     "*/*",           "text/plain",       "text/html",       "text/xml",   "text/json",
        "text/*",    nullptr,         "image/jpeg;q=0.8", "image/png",       "image/webp", "image/tiff",
        "image/gif", "application/*", "application/xml",  "application/json"};
    if (kind == 7) {
        acceptTypes->Add("image/*;q=0.8");
        acceptTypes->Add("image/jpeg;q=0.8");
    } else if (kind >= 1 && kind <= 15) {
        acceptTypes->Add(Types[kind]);
    }
}

bool SetMaximumResponseSize(Core::IObject* request, std::uint64_t bytes) {
    // The cast of a null request is null too, so both a missing request and one without this
    // interface return false.
    auto* limits = dynamic_cast<Interfaces::IHttpResponseLimits*>(request);
    if (limits == nullptr)
        return false;
    limits->SetMaximumResponseSize(bytes);
    return true;
}

bool ReadBodyToArray(Interfaces::IHttpRequest* request, Interfaces::IHttpResponse* response,
                     Data::Structures::_VARIANT* result, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(request);
        Core::CheckNotNull(response);
        Core::CheckNotNull(result);
        Core::Ptr<Data::Interfaces::IArray> array;
        if (!Data_CreateArray(array.GetAddressOf()) || array.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<Data::Interfaces::IArray>());
        const std::uint64_t size = response->GetBodySize();
        // An empty body leaves the new array as created, so the caller still receives an array.
        if (size > 0)
            array->Assign(response->GetBody(), 1, size);
        const Data::Variant value(array);
        // The caller's variant is written last, so a failure in an earlier step leaves it
        // untouched.
        value.CopyTo(result);
        return true;
    });
}

} // namespace Platform::Network::Http
