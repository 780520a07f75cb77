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

// Appends the media type of the kind to the list; an unknown kind adds nothing.
void AddAcceptType(const Core::Ptr<Interfaces::IAcceptTypes>& acceptTypes, std::uint32_t kind);

// Sets the most bytes of the request's response body (0: no limit); false when the
// request does not take a limit.
bool SetMaximumResponseSize(Core::IObject* request, std::uint64_t bytes);

// Result callback for Platform_ReceiveSuccessfulHttpResponse: the body as a new
// byte array (an Array value).
bool ReadBodyToArray(Interfaces::IHttpRequest* request, Interfaces::IHttpResponse* response,
                     Data::Structures::_VARIANT* result, Core::IErrorCode** error);

} // namespace Platform::Network::Http
