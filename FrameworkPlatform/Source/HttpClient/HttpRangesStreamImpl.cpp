/*
 * Reads parts of a remote resource with HTTP range requests and presents them as a seekable
 * stream. ReadRangesAsync sends one request and chains CopyRange, which checks the answer and
 * copies it into the caller's buffer; ReadRanges waits for that and sorts the outcome into bytes
 * read or an error. The stream's Read limits each request to the known length and moves its
 * position by what arrived. The buffer is borrowed throughout, so it must outlive the task.
 */
#include "HttpRangesStreamImpl.h"

#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Variant.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IHttpResponse.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace Platform::Network::HttpInternal {

namespace {

// "bytes first-last/total"; a total of "*" reads as unknown (the largest value).
// False for anything else.
bool ParseContentRange(std::string_view text, std::uint64_t& first, std::uint64_t& last, std::uint64_t& total) {
    constexpr std::string_view unit = "bytes ";
    // The unit is matched exactly, including its case and the single space after it.
    if (text.substr(0, unit.size()) != unit)
        return false;
    text.remove_prefix(unit.size());
    const char* const end = text.data() + text.size();
    auto number = [&](const char* from, std::uint64_t& value) -> const char* {
        // from_chars takes no leading space or plus sign and reports a value too large for 64 bits
        // as an error, so such headers are rejected rather than wrapped.
        const auto [next, error] = std::from_chars(from, end, value);
        return error == std::errc() ? next : nullptr;
    };
    const char* position = number(text.data(), first);
    if (position == nullptr || position == end || *position != '-')
        return false;
    position = number(position + 1, last);
    if (position == nullptr || position == end || *position != '/')
        return false;
    ++position;
    total = ~0ull;
    if (position != end && *position == '*')
        return position + 1 == end;
    // The total must end the text and lie beyond the last byte: "bytes 0-9/10" passes, "bytes
    // 0-10/10" does not.
    const char* totalEnd = number(position, total);
    return totalEnd == end && last < total;
}

// A 206 answer must carry the range that was asked for, cut only at the end of the
// resource: other bytes handed back as the requested ones would be wrong data.
void CheckPartialAnswer(Interfaces::IHttpResponse& response, std::uint64_t offset, std::uint64_t count) {
    const char* header = response.GetHeader("Content-Range");
    const std::string text = header != nullptr ? header : "";
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
    // Range ends are inclusive, so offset 100 with count 50 ends at 149. ReadRangesAsync has
    // already ruled out a zero count and an overflow here.
    const std::uint64_t wantedLast = offset + count - 1;
    // For a request of 100-149 and a total of 120, only 100-119 is accepted. With an unknown
    // total, any end from 100 to 149 is, since the server may know of no more bytes.
    const bool matches = ParseContentRange(text, first, last, total) && first == offset && last >= first &&
                         (total == ~0ull ? last <= wantedLast : last == std::min(wantedLast, total - 1));
    // The body must be as long as the range it claims: 100-119 needs exactly 20 bytes.
    if (!matches || response.GetBodySize() != last - first + 1)
        throw std::runtime_error(Core::StringFormat(
            "The server answered the range request for bytes %llu-%llu with the range '%s'",
            static_cast<unsigned long long>(offset), static_cast<unsigned long long>(wantedLast), text.c_str()));
}

// The bytes of the requested range in a response body, or the failure of the response.
Data::Variant CopyRange(const Data::Variant& result, void* buffer, std::uint64_t offset, std::uint64_t count) {
    if (result.GetKind() != Data::Structures::ValueKind::Reference || result.GetObject() == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<Interfaces::IHttpResponse>());
    auto* response = dynamic_cast<Interfaces::IHttpResponse*>(result.GetObject());
    if (response == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<Interfaces::IHttpResponse>());
    const std::int32_t status = response->GetStatusCode();
    // Other statuses become an error value that is returned, not thrown, so the task still has a
    // result. ReadRanges recognizes it by its type.
    if (status != 200 && status != 206)
        return Data::Variant::FromErrorCode(MakeResponseError(response).GetInterface());
    if (status == 206)
        CheckPartialAnswer(*response, offset, count);
    const std::uint64_t size = response->GetBodySize();
    const unsigned char* body = response->GetBody();
    // A server that ignores the range sends the whole file: the range starts at offset in it.
    const std::uint64_t start = status == 200 ? offset : 0;
    // This guards the unsigned subtraction below, which would otherwise wrap to a huge size. A
    // body ending exactly at the offset passes and yields zero bytes.
    if (status == 200 && size < start)
        throw std::runtime_error("The server answered the range request with fewer bytes than the range's offset");
    const std::uint64_t available = size - start;
    // Limiting to count keeps the copy inside the caller's buffer when a 200 answer carries more
    // than was asked for. With a body of 1000 bytes, offset 900 and count 50, 50 of the 100
    // available bytes are copied.
    const std::uint64_t copied = count < available ? count : available;
    if (copied > 0) {
        if (body == nullptr)
            Core::detail::ThrowNull(Core::TypeName<unsigned char>());
        std::memcpy(buffer, body + start, static_cast<std::size_t>(copied));
    }
    return Data::Variant(copied);
}

} // namespace

Platform::Threading::AsyncTaskWithResultValue<std::uint64_t>
ReadRangesAsync(const Platform::Network::Http::HttpClient& client, Platform::Network::Http::HttpHeaders headers,
                const std::string& url, void* buffer, std::uint64_t offset, std::uint64_t count) {
    Core::CheckNotNull(buffer);
    // The last byte, offset + count - 1, must fit in 64 bits. For a count of 10 the largest offset
    // allowed is therefore the maximum value minus 9. Zero is tested first because the limit
    // itself would wrap to 0 for it.
    if (count == 0 || offset > ~0ull - count + 1)
        throw std::runtime_error("The byte range to read is empty or beyond the largest offset");
    // Remove first, so that an earlier range is replaced rather than extended.
    headers.Remove("Range");
    // Both ends are inclusive: offset 100 and count 50 give "bytes=100-149".
    headers.Add("Range", Core::StringFormat("bytes=%llu-%llu", static_cast<unsigned long long>(offset),
                                            static_cast<unsigned long long>(offset + count - 1)));
    Core::Ptr<Interfaces::IHttpRequest> request = client.CreateRequest(url, Interfaces::RequestMethod::Get);
    request->AddHeaders(headers.GetInterface().GetRaw());
    Core::Ptr<Interfaces::IAsyncTask> response;
    if (!request->GetResponseAsync(response.GetAddressOf()) || response.IsEmpty())
        throw std::runtime_error("Failed to create response!");
    // The continuation keeps only the raw buffer pointer, so the caller must leave the buffer in
    // place until the task has ended.
    Platform::Threading::AsyncTask chained = Platform::Threading::AsyncTask(std::move(response))
        .Then([buffer, offset, count](Data::Variant result) { return CopyRange(result, buffer, offset, count); });
    if (chained.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Interfaces::IAsyncTask>());
    return Platform::Threading::AsyncTaskWithResultValue<std::uint64_t>(std::move(chained));
}

ReadRangesResult ReadRanges(const Platform::Network::Http::HttpClient& client,
                            Platform::Network::Http::HttpHeaders headers, const std::string& url, void* buffer,
                            std::uint64_t offset, std::uint64_t count) {
    ReadRangesResult outcome;
    auto task = ReadRangesAsync(client, std::move(headers), url, buffer, offset, count);
    task.WaitAlertable(true);
    const Data::Variant result = task.GetResult();
    // An HTTP status that CopyRange refused arrives as an ordinary result holding an error, so the
    // type is tested before the task's status.
    if (result.GetType() == Data::Structures::ValueType::ErrorCode && result.GetObject() != nullptr) {
        outcome.Error = result.ToErrorCode();
        return outcome;
    }
    if (task.GetStatus() != Interfaces::Completed) {
        // A failed or cancelled task never counts as bytes read.
        std::string message = task.GetErrorMessage();
        if (message.empty())
            message = "The range request did not complete";
        outcome.Error = Core::ErrorCode(Core::MakeError(Core::ErrorCodeStandard, message));
        return outcome;
    }
    // Reached only by a completed task without an error value, so the result is the byte count
    // from CopyRange. It may be less than count at the end of the resource.
    outcome.BytesRead = result.ToUInt64();
    return outcome;
}

HttpRangesStreamImpl::HttpRangesStreamImpl(Platform::Network::Http::HttpClient client,
                                           const Data::VariantDictionary& headHeaders, std::string url,
                                           const Platform::Network::Http::HttpHeaders& requestHeaders)
    : Client(std::move(client)), Url(std::move(url)), Info(ReadResourceInfo(headHeaders)) {
    if (requestHeaders.IsEmpty())
        return;
    Interfaces::IHttpHeaders* source = requestHeaders.GetInterface().GetRaw();
    // The names are copied out before any value is read, because GetNameAt returns pointers into
    // the collection and Get may add to it.
    std::vector<std::string> names;
    const std::uint64_t count = source->GetCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        const char* name = source->GetNameAt(i);
        names.emplace_back(name != nullptr ? name : "");
    }
    for (const std::string& name : names) {
        const char* value = source->Get(name.c_str());
        if (value == nullptr)
            Core::ThrowFormatted("Value for header key '%s' does not exists!", name.c_str());
        // Each header is copied into the stream's own collection, so later changes to the caller's
        // headers do not reach it. Add validates again, so an illegal name or value makes
        // construction fail.
        Headers.Remove(name);
        Headers.Add(name, value);
    }
}

std::uint64_t HttpRangesStreamImpl::Read(void* buffer, std::uint64_t count, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::uint64_t {
        // With a length of 1000, a read of 50 at position 990 asks for 10 bytes.
        Core::CheckNotNull(buffer);
        // A position set beyond the end reads as the end.
        const std::uint64_t left = Position < Info.ContentLength ? Info.ContentLength - Position : 0;
        const std::uint64_t wanted = count < left ? count : left;
        // Returning here also keeps an empty range from reaching ReadRangesAsync, which throws on
        // one.
        if (wanted == 0)
            return 0;
        ReadRangesResult result = ReadRanges(Client, Headers, Url, buffer, Position, wanted);
        // The error is thrown again so that it leaves through the caller's error pointer like any
        // other failure here.
        if (result.Error)
            throw std::runtime_error(std::string(result.Error.GetMessage()));
        // The position moves only after a successful read and only by the bytes delivered, so a
        // failed read can be repeated from the same place.
        Position += result.BytesRead;
        return result.BytesRead;
    });
}

bool HttpRangesStreamImpl::SetPosition(std::uint64_t position, Core::IErrorCode** error) {
    if (!Info.AcceptsRanges) {
        Core::StoreError(error, Core::ErrorCodeStandard,
                         "Cannot set position on http endpoint that doesn't support Accept-Ranges: bytes");
        return false;
    }
    // A position beyond the end is accepted without an error; Read then returns 0 and IsEof is
    // true.
    Position = position;
    return true;
}

Core::Ptr<Interfaces::IStream> CreateHttpRangesStream(const Platform::Network::Http::HttpClient& client,
                                                      const Data::VariantDictionary& headHeaders,
                                                      const std::string& url,
                                                      const Platform::Network::Http::HttpHeaders& requestHeaders) {
    return Core::MakeObject<HttpRangesStreamImpl>(client, headHeaders, url, requestHeaders);
}

} // namespace Platform::Network::HttpInternal
