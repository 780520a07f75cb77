#pragma once

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Structures/Variant.h>
#include <Platform/Interfaces/IAcceptTypes.h>
#include <Platform/Interfaces/IHttpRequest.h>

#include <cstdint>

namespace Platform::Network::Http {

// Kind number of the media type "*/*".
inline constexpr std::uint32_t AcceptAny = 1;

// Appends the media types of a kind (1 "*/*", 2 "text/plain", 3 "text/html", 4 "text/xml",
// 5 "text/json", 6 "text/*", 7 "image/*;q=0.8" and "image/jpeg;q=0.8", 8 "image/jpeg;q=0.8",
// 9 "image/png", 10 "image/webp", 11 "image/tiff", 12 "image/gif", 13 "application/*",
// 14 "application/xml", 15 "application/json"); an unknown kind adds nothing.
void AddAcceptType(const Core::Ptr<Interfaces::IAcceptTypes>& acceptTypes, std::uint32_t kind);

// Sets the most bytes of the request's response body (0: no limit); false when the
// request does not take a limit.
bool SetMaximumResponseSize(Core::IObject* request, std::uint64_t bytes);

// Result callback for Platform_ReceiveSuccessfulHttpResponse: the body as a new
// byte array (an Array value).
bool ReadBodyToArray(Interfaces::IHttpRequest* request, Interfaces::IHttpResponse* response,
                     Data::Structures::_VARIANT* result, Core::IErrorCode** error);

} // namespace Platform::Network::Http
