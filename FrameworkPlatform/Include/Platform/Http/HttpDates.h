#pragma once

#include <Core/ErrorCode.h>
#include <Data/DateTime.h>
#include <Data/VariantDictionary.h>
#include <Platform/Interfaces/IHttpResponse.h>
#include <Platform/Interfaces/IHttpResponseStream.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform::Network::HttpInternal {

// What a HEAD response tells about a remote file.
struct HttpResourceInfo {
    Data::DateTime LastModified;
    std::uint64_t ContentLength = 0;
    bool AcceptsRanges = false;
    bool LengthUnknown = true;
};

// A parsed HTTP date, or the failure with the current date-time as value.
struct HttpDateResult {
    Data::DateTime Value;
    Core::ErrorCode Error;
};

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") read at its fixed positions.
// A short text or an unknown month fails through the result; a malformed number throws.
HttpDateResult ParseHttpDate(std::string_view text);

// A signed decimal at the start of the field; throws "Parsing failed!".
std::int32_t ParseInt32(std::string_view field);

// Length, range support and modification time from the headers of a HEAD response.
HttpResourceInfo ReadResourceInfo(const Data::VariantDictionary& headers);

// One header of a streamed response; the response's error is thrown.
std::string GetResponseHeaderText(Interfaces::IHttpResponseStream* response, const char* name);

// The error of a failed response: the status line, or "HTTP Error: <status>".
Core::ErrorCode MakeResponseError(Interfaces::IHttpResponseStream* response);
Core::ErrorCode MakeResponseError(Interfaces::IHttpResponse* response);

} // namespace Platform::Network::HttpInternal
