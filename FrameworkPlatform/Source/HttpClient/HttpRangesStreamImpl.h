/*
 * Declares a read-only stream whose length and ability to seek come from headers obtained before
 * it was built. Read requests bytes from the current position, and seeking only changes that
 * number, with no network traffic.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <Platform/Http/HttpDates.h>
#include <Platform/Http/HttpRangesStream.h>

#include <cstdint>
#include <string>

namespace Platform::Network::HttpInternal {

// A remote file read through byte-range requests.
class HttpRangesStreamImpl final : public Core::impl::ObjectImpl<Interfaces::IStream> {
public:
    HttpRangesStreamImpl(Platform::Network::Http::HttpClient client, const Data::VariantDictionary& headHeaders,
                         std::string url, const Platform::Network::Http::HttpHeaders& requestHeaders);

    std::uint64_t Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) override;
    // Writing reports zero bytes and leaves the error pointer alone; CanWrite tells callers
    // beforehand.
    std::uint64_t Write(const void*, std::uint64_t, Core::IErrorCode**) override { return 0; }
    std::uint64_t GetPosition(Core::IErrorCode**) override { return Position; }
    bool SetPosition(std::uint64_t position, Core::IErrorCode** error) override;
    std::uint64_t GetLength(Core::IErrorCode**) override { return Info.ContentLength; }
    bool SetLength(std::uint64_t, Core::IErrorCode**) override { return false; }
    bool CanSeek() override { return Info.AcceptsRanges; }
    bool CanRead() override { return true; }
    bool CanWrite() override { return false; }
    bool IsEof() override { return Position >= Info.ContentLength; }

private:
    // Private, so outside code can neither delete the stream nor place it on the stack.
    ~HttpRangesStreamImpl() override = default;

    Platform::Network::Http::HttpClient Client;
    Platform::Network::Http::HttpHeaders Headers;
    // Changed by Read and SetPosition without a lock, so threads sharing a stream must take turns.
    std::uint64_t Position = 0;
    std::string Url;
    HttpResourceInfo Info;
};

} // namespace Platform::Network::HttpInternal
