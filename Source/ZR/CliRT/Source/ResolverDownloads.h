#pragma once

#include <Data/Variant.h>
#include <Platform/Http/Url.h>

#include <cstdint>
#include <string>

// The one procedure by which resolvers fetch a web URL: a new client for the URL's
// server, one GET with the resolver's accept kind, a blocking wait, a body conversion.
namespace ZR::Api::Extensions::Internal {

enum class DownloadBody {
    Text,  // a String value
    Json,  // a JSON document, valid or not
    Bytes, // a byte array
    Table, // the body parsed as CSV, named after a Content-Disposition file name
};

struct DownloadResult {
    Data::Variant Value;
    // The download's error message; empty on success.
    std::string Error;
    bool Failed() const { return !Error.empty(); }
};

// Client and request failures ("Session creation failed", "Request failed", ...) are
// thrown; errors of the transfer and statuses of 400 or more come back as Error.
DownloadResult Download(const Platform::Network::Url& url, std::uint32_t acceptKind, DownloadBody body);

// The most bytes a resolver downloads.
inline constexpr std::uint64_t MaximumDownloadSize = std::uint64_t(1) << 30;

// Accept kinds of the resolvers.
inline constexpr std::uint32_t AcceptHtml = 3;
inline constexpr std::uint32_t AcceptXml = 4;
inline constexpr std::uint32_t AcceptText = 6;
inline constexpr std::uint32_t AcceptImages = 7;
inline constexpr std::uint32_t AcceptJson = 15;

} // namespace ZR::Api::Extensions::Internal
