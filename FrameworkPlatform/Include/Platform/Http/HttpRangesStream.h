#pragma once

#include <Core/ErrorCode.h>
#include <Data/VariantDictionary.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Interfaces/IStream.h>
#include <Platform/Threading/AsyncTask.h>

#include <cstdint>
#include <string>

namespace Platform::Network::HttpInternal {

// The outcome of a blocking range read: BytesRead, or the error (then BytesRead is 0).
struct ReadRangesResult {
    std::uint64_t BytesRead = 0;
    Core::ErrorCode Error;
};

// One GET of the bytes [offset, offset + count) of the URL into buffer; the task's
// value is the number of bytes copied. The header set gets the "Range" header.
Platform::Threading::AsyncTaskWithResultValue<std::uint64_t>
ReadRangesAsync(const Platform::Network::Http::HttpClient& client, Platform::Network::Http::HttpHeaders headers,
                const std::string& url, void* buffer, std::uint64_t offset, std::uint64_t count);

// The blocking form of ReadRangesAsync.
ReadRangesResult ReadRanges(const Platform::Network::Http::HttpClient& client,
                            Platform::Network::Http::HttpHeaders headers, const std::string& url, void* buffer,
                            std::uint64_t offset, std::uint64_t count);

// A seekable read-only stream over a remote file, one range request per Read.
// headHeaders are the headers of the HEAD response; requestHeaders may be empty.
Core::Ptr<Interfaces::IStream> CreateHttpRangesStream(const Platform::Network::Http::HttpClient& client,
                                                      const Data::VariantDictionary& headHeaders,
                                                      const std::string& url,
                                                      const Platform::Network::Http::HttpHeaders& requestHeaders);

} // namespace Platform::Network::HttpInternal
