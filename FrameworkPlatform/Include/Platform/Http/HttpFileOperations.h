#pragma once

#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/File.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IStream.h>
#include <Platform/Threading/AsyncTask.h>

#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IVariantDictionary.h>

#include <cstdint>
#include <string_view>

namespace Platform::Network::Http {

// Entry information of a remote file: one pair (URL text, PathEntryRecord), or no
// element when the HEAD request was not answered with 200.
Platform::Threading::AsyncTaskWithResultBase<Platform::IO::PathEntryResult>
HeadFileAsync(const HttpClient& client, std::string_view url, HttpHeaders headers = {});

// The whole body as a byte array.
Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>
GetAsync(const HttpClient& client, std::string_view url, HttpHeaders headers = {});

// The body as a blocking stream, read front to back while it arrives.
Platform::Threading::AsyncTaskWithResultBase<Interfaces::IStream>
GetSequentialStreamAsync(const HttpClient& client, std::string_view url, HttpHeaders headers = {});

// A seekable stream of range requests; fails when the HEAD answer has no Accept-Ranges.
Platform::Threading::AsyncTaskWithResultBase<Interfaces::IStream>
GetRandomAccessStreamAsync(const HttpClient& client, std::string_view url, HttpHeaders headers = {});

// The bytes [offset, offset + count), fewer when the file ends earlier. The header
// set gets the "Range" header.
Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>
GetRangesAsync(const HttpClient& client, std::string_view url, std::uint64_t offset, std::uint64_t count,
               HttpHeaders headers = {});

// Uploads the bytes (or the stream) with the method as "application/octet-stream";
// 200, 201, 202 and 204 count as success. The header set's "Content-Type" is replaced.
Platform::Threading::AsyncTaskWithResultBase<Core::IErrorCode>
WriteAsync(const HttpClient& client, std::string_view url, const Core::Ptr<Data::Interfaces::IArray>& body,
           Interfaces::RequestMethod method, HttpHeaders headers = {});
Platform::Threading::AsyncTaskWithResultBase<Core::IErrorCode>
WriteAsync(const HttpClient& client, std::string_view url, const Core::Ptr<Interfaces::IStream>& body,
           Interfaces::RequestMethod method, HttpHeaders headers = {});

// Deletes the remote file; only 200 counts as success.
Platform::Threading::AsyncTaskWithResultBase<Core::IErrorCode>
DeleteAsync(const HttpClient& client, std::string_view url, HttpHeaders headers = {});

} // namespace Platform::Network::Http

namespace Platform::Network::HttpInternal {

// The operations above, as the storage layers call them.
Platform::Threading::AsyncTaskWithResultBase<Platform::IO::PathEntryResult>
HeadFileAsyncInternal(const Platform::Network::Http::HttpClient& client, std::string_view url,
                      Platform::Network::Http::HttpHeaders headers);
Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>
GetAsyncInternal(const Platform::Network::Http::HttpClient& client, std::string_view url,
                 Platform::Network::Http::HttpHeaders headers);
Platform::Threading::AsyncTaskWithResultBase<Interfaces::IStream>
GetSequentialStreamAsyncInternal(const Platform::Network::Http::HttpClient& client, std::string_view url,
                                 Platform::Network::Http::HttpHeaders headers);
Platform::Threading::AsyncTaskWithResultBase<Interfaces::IStream>
GetRandomAccessStreamAsyncInternal(const Platform::Network::Http::HttpClient& client, std::string_view url,
                                   Platform::Network::Http::HttpHeaders headers);
Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>
GetRangesAsyncInternal(const Platform::Network::Http::HttpClient& client, std::string_view url, std::uint64_t offset,
                       std::uint64_t count, Platform::Network::Http::HttpHeaders headers);
Platform::Threading::AsyncTaskWithResultBase<Core::IErrorCode>
WriteAsyncInternal(const Platform::Network::Http::HttpClient& client, std::string_view url,
                   const Core::Ptr<Data::Interfaces::IArray>& body, Interfaces::RequestMethod method,
                   Platform::Network::Http::HttpHeaders headers);
Platform::Threading::AsyncTaskWithResultBase<Core::IErrorCode>
WriteAsyncInternal(const Platform::Network::Http::HttpClient& client, std::string_view url,
                   const Core::Ptr<Interfaces::IStream>& body, Interfaces::RequestMethod method,
                   Platform::Network::Http::HttpHeaders headers);
Platform::Threading::AsyncTaskWithResultBase<Core::IErrorCode>
DeleteAsyncInternal(const Platform::Network::Http::HttpClient& client, std::string_view url,
                    Platform::Network::Http::HttpHeaders headers);

// The response headers of a HEAD request (status 200), else the status line and ": ".
Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IVariantDictionary>
HeadAsyncInternal(const Platform::Network::Http::HttpClient& client, std::string_view url,
                  const Platform::Network::Http::HttpHeaders& headers);

} // namespace Platform::Network::HttpInternal
