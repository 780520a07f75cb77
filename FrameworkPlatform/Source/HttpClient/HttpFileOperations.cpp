/*
 * Implements file-like operations on a URL (query, read, ranged read, write, delete) as
 * asynchronous tasks over an HttpClient. The public functions at the end forward to the Internal
 * ones, which check arguments, create a request, add the headers, start it and, in most cases,
 * chain a continuation that turns the response into the typed result. Failures take two paths:
 * those met while the request is being set up are thrown to the caller, while a failed transfer or
 * an unwanted status code travels through the task as an ErrorCode variant. The file lookup and
 * the random access stream both build on the HEAD request and read its header dictionary.
 */
#include <Platform/Http/HttpFileOperations.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/ArrayContainer.h>
#include <Data/Errors.h>
#include <Data/Exports.h>
#include <Data/ExportsContainers.h>
#include <Data/Variant.h>
#include <Data/VariantDictionary.h>
#include <Platform/Http/HttpDates.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/HttpRangesStream.h>
#include <Platform/Interfaces/IHttpRequestStream.h>
#include <Platform/Streams/AsyncStreamWrapper.h>
#include <Platform/Http/SuccessfulResponse.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IHttpResponse.h>
#include <Platform/Interfaces/IHttpResponseStream.h>

#include <stdexcept>
#include <string>

namespace {

using Platform::Network::Http::HttpClient;
using Platform::Network::Http::HttpHeaders;
using Platform::Threading::AsyncTask;

[[noreturn]] void ThrowNullInterface(const std::string& typeName) {
    throw std::runtime_error("Null pointer exception! Interface is not accessible: " + typeName);
}

// A url with a null data pointer, such as a default-constructed view, is refused, while an empty
// string with a valid pointer passes. Both checks run before a request exists, so a bad argument
// throws in the caller and not in the task.
void CheckArguments(const HttpClient& client, std::string_view url) {
    if (client.IsEmpty())
        throw std::runtime_error("Pointer of " + Core::TypeName<Platform::Interfaces::IHttpClient>() +
                                 " must not be null!");
    if (url.data() == nullptr)
        throw std::runtime_error("Pointer of " + Core::TypeName<char>() + " must not be null!");
}

// The continuation also receives the result of a failed task, as an ErrorCode variant. That is why
// each continuation in these operations tests IsError first and hands the error on unchanged.
AsyncTask Chain(const AsyncTask& task, std::function<Data::Variant(Data::Variant)> continuation) {
    AsyncTask chained = task.Then(std::move(continuation));
    if (chained.IsEmpty())
        ThrowNullInterface(Core::TypeName<Platform::Interfaces::IAsyncTask>());
    return chained;
}

// The task of the request's response stream; the request is sent by this call.
AsyncTask ResponseStreamTask(Platform::Interfaces::IHttpRequest* request) {
    // The streaming call is on the extended interface IHttpRequest2, so the object has to be asked
    // for it at run time. The cast gives null when the implementation does not offer it, and the
    // call ends before anything is sent.
    auto* streaming = dynamic_cast<Platform::Interfaces::IHttpRequest2*>(request);
    if (streaming == nullptr)
        throw std::runtime_error("Method not supported by the current implementation. Make sure to update DLL!");
    Core::Ptr<Platform::Interfaces::IAsyncTask> response;
    Data::ThrowIfError([&](Core::IErrorCode** error) {
        return streaming->GetResponseStreamAsync(response.GetAddressOf(), error);
    });
    if (response.IsEmpty())
        ThrowNullInterface(Core::TypeName<Platform::Interfaces::IAsyncTask>());
    return AsyncTask(std::move(response));
}

bool IsError(const Data::Variant& value) {
    return value.GetType() == Data::Structures::ValueType::ErrorCode;
}

// Gets the response interface out of a task result, and throws when the variant holds no object or
// one of another type. The pointer is borrowed: use it only while the variant lives. Test IsError
// first, since an error is no response and would be lost behind the null pointer exception.
template <class T>
T* ResponseOf(const Data::Variant& value) {
    Core::IObject* object = value.GetKind() == Data::Structures::ValueKind::Reference ? value.GetObject() : nullptr;
    auto* response = dynamic_cast<T*>(object);
    if (response == nullptr)
        ThrowNullInterface(Core::TypeName<T>());
    return response;
}

Data::Variant ErrorVariant(const Core::ErrorCode& error) {
    return Data::Variant::FromErrorCode(error.GetInterface());
}

// Success of an upload or delete: an ErrorCode without error object, which the typed
// task wrapper reads as an empty error (a Null result would read as a failure there).
Data::Variant NoError() {
    return Data::Variant::FromErrorCode(Core::Ptr<Core::IErrorCode>());
}

// Milliseconds since 1970 of the modification time; the current time when absent.
std::int64_t ToUnixMilliseconds(const Data::DateTime& time) {
    return (time.IsEmpty() ? Data::DateTime::Now() : time).GetPosixMilliseconds();
}

// A header dictionary from a HEAD result; an empty input gives an empty dictionary.
Data::VariantDictionary ToDictionary(const Data::Variant& input) {
    if (input.GetType() == Data::Structures::ValueType::Null)
        return Data::VariantDictionary();
    // A variant that is not Null can still yield no object; it is treated as no headers too.
    auto object = input.ToObject();
    if (!object)
        return Data::VariantDictionary();
    return Data::VariantDictionary(object.Cast<Data::Interfaces::IVariantDictionary>());
}

// Replaces any Content-Type the caller had set.
HttpHeaders WithOctetStream(HttpHeaders headers) {
    headers.Remove("Content-Type");
    headers.Add("Content-Type", "application/octet-stream");
    return headers;
}

// Shared end of both uploads. Statuses 200, 201, 202 and 204 count as success; another one, such
// as 403, becomes an error carrying the response's status text.
Data::Variant WriteContinuation(const Data::Variant& input) {
    if (IsError(input))
        return input;
    auto* response = ResponseOf<Platform::Interfaces::IHttpResponse>(input);
    switch (response->GetStatusCode()) {
    case 200:
    case 201:
    case 202:
    case 204:
        return NoError();
    default:
        return ErrorVariant(Platform::Network::HttpInternal::MakeResponseError(response));
    }
}

} // namespace

namespace Platform::Network::HttpInternal {

// Its task yields the response headers as a dictionary, and only for status 200.
// HeadFileAsyncInternal and GetRandomAccessStreamAsyncInternal chain on it, so a change to its
// result or to the accepted status reaches both.
Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IVariantDictionary>
HeadAsyncInternal(const HttpClient& client, std::string_view url, const HttpHeaders& headers) {
    CheckArguments(client, url);
    Core::Ptr<Interfaces::IHttpRequest> request =
        client.CreateRequest(std::string(url), Interfaces::RequestMethod::Head);
    request->AddHeaders(headers.GetInterface().GetRaw());
    return Chain(ResponseStreamTask(request.GetRaw()), [](Data::Variant input) {
        if (IsError(input))
            return input;
        auto* response = ResponseOf<Interfaces::IHttpResponseStream>(input);
        if (response->GetStatusCode() != 200)
            return ErrorVariant(MakeResponseError(response));
        Core::Ptr<Data::Interfaces::IVariantDictionary> dictionary;
        Core::Ptr<Core::IErrorCode> failure;
        // Either sign of failure counts: a false return or an error object that was set.
        if (!response->GetHeaders(dictionary.GetAddressOf(), failure.GetAddressOf()) || failure) {
            // An ErrorCode variant without an error object is what NoError uses for success, so a
            // failure that brought no object must be given one.
            if (failure.IsEmpty())
                failure = Core::MakeError(Core::ErrorCodeMessage, "The response headers could not be read");
            return Data::Variant::FromErrorCode(failure);
        }
        return Data::Variant(dictionary);
    });
}


// The result is a container with two items, the path and its PathEntryRecord, or an empty
// container when the HEAD request failed. A status such as 404 therefore looks the same to the
// caller as a lost connection: no entry.
Platform::Threading::AsyncTaskWithResultBase<Platform::IO::PathEntryResult>
HeadFileAsyncInternal(const HttpClient& client, std::string_view url, HttpHeaders headers) {
    auto head = HeadAsyncInternal(client, url, headers);
    // The url is copied into the continuation, because the caller's view may be gone by the time
    // the response arrives.
    return Chain(head, [text = std::string(url)](Data::Variant input) {
        const Data::ArrayContainer container;
        // A file that cannot be asked about has no entry; that is no error.
        if (IsError(input))
            return Data::Variant(container.GetInterface());
        // Can still throw inside the continuation, when Last-Modified is present but cannot be
        // read; such a file does not end up as an empty container.
        const HttpInternal::HttpResourceInfo info = HttpInternal::ReadResourceInfo(ToDictionary(input));
        Platform::IO::PathEntryRecord record{};
        record.Size = sizeof(Platform::IO::PathEntryRecord);
        record.Kind = static_cast<std::uint8_t>(Platform::IO::PathEntryKind::Regular);
        // Without a Last-Modified header this is the time of the call, so two queries of an
        // unchanged file may give different times.
        record.LastWriteTime = ToUnixMilliseconds(info.LastModified);
        record.FileSize = info.ContentLength;
        // Order matters: first the path bytes, stored by length without a terminating zero, then
        // the record.
        container.Append(text.data(), text.size());
        container.Append(&record, sizeof(record));
        return Data::Variant(container.GetInterface());
    });
}

// Unlike the other reads, this one checks no status itself and chains no continuation;
// ReceiveSuccessfulHttpResponse runs the callback, which puts the body into the task's result.
Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>
GetAsyncInternal(const HttpClient& client, std::string_view url, HttpHeaders headers) {
    CheckArguments(client, url);
    Core::Ptr<Interfaces::IHttpRequest> request = client.CreateRequest(std::string(url), Interfaces::RequestMethod::Get);
    request->AddHeaders(headers.GetInterface().GetRaw());
    return Platform::Network::Http::ReceiveSuccessfulHttpResponse(request.GetRaw(), [](Interfaces::IHttpRequest* request,
                                                              Interfaces::IHttpResponse* response,
                                                              Data::Structures::_VARIANT* result,
                                                              Core::IErrorCode** error) {
        Platform::Network::Http::ReadBodyToArray(request, response, result, error);
    });
}

// The task completes with a stream made over the response, not with the data: the body is not read
// here. A status other than 200 gives an error and no stream.
Platform::Threading::AsyncTaskWithResultBase<Interfaces::IStream>
GetSequentialStreamAsyncInternal(const HttpClient& client, std::string_view url, HttpHeaders headers) {
    CheckArguments(client, url);
    Core::Ptr<Interfaces::IHttpRequest> request = client.CreateRequest(std::string(url), Interfaces::RequestMethod::Get);
    request->AddHeaders(headers.GetInterface().GetRaw());
    return Chain(ResponseStreamTask(request.GetRaw()), [](Data::Variant input) {
        if (IsError(input))
            return input;
        auto* response = ResponseOf<Interfaces::IHttpResponseStream>(input);
        if (response->GetStatusCode() != 200)
            return ErrorVariant(HttpInternal::MakeResponseError(response));
        return Data::Variant(Platform::IO::CreateAsyncStreamWrapper(response).GetInterface());
    });
}

// Sends a HEAD request first and creates the stream only if the headers show range support. The
// HEAD headers are passed on to the stream along with the client, the url and the caller's
// headers.
Platform::Threading::AsyncTaskWithResultBase<Interfaces::IStream>
GetRandomAccessStreamAsyncInternal(const HttpClient& client, std::string_view url, HttpHeaders headers) {
    auto head = HeadAsyncInternal(client, url, headers);
    // The client, the url text and the headers are captured by value, since this runs after the
    // function has returned and its reference and view parameters may no longer be valid.
    return Chain(head, [client, text = std::string(url), headers](Data::Variant input) {
        if (IsError(input))
            return input;
        const Data::VariantDictionary dictionary = ToDictionary(input);
        if (!HttpInternal::ReadResourceInfo(dictionary).AcceptsRanges)
            return ErrorVariant(Core::ErrorCode(Core::MakeError(
                Core::ErrorCodeMessage,
                Core::StringFormat(
                    "Random access is not supported for given path '%s'. Server must support Accept-Ranges: bytes",
                    text.c_str()))));
        return Data::Variant(HttpInternal::CreateHttpRangesStream(client, dictionary, text, headers));
    });
}

// The array is allocated for the full count before the read and cut to the delivered size
// afterwards. With count 1000 and 400 bytes delivered, the caller gets an array of 400. The memory
// for count is taken even if the resource turns out to be shorter.
Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>
GetRangesAsyncInternal(const HttpClient& client, std::string_view url, std::uint64_t offset, std::uint64_t count,
               HttpHeaders headers) {
    CheckArguments(client, url);
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    if (array.IsEmpty())
        ThrowNullInterface(Core::TypeName<Data::Interfaces::IArray>());
    // Must come before GetBuffer below: the read gets a raw pointer, which a later resize could
    // invalidate. The array must not be resized again until the read is over.
    array->Resize(1, count);
    auto read = HttpInternal::ReadRangesAsync(client, std::move(headers), std::string(url), array->GetBuffer(),
                                              offset, count);
    // Capturing the array does two jobs: it keeps the buffer alive while the read writes into it,
    // and it hands the array over as the result.
    return Chain(read, [array](Data::Variant input) {
        if (IsError(input))
            return input;
        // The read's result is the number of bytes it delivered; without this step the tail of the
        // array would pass for data.
        array->Resize(1, input.ToUInt64());
        return Data::Variant(array);
    });
}

// Sends the bytes of the array as the body, always as application/octet-stream. The body is passed
// by pointer, so the caller must not change or resize the array until the task has finished.
Platform::Threading::AsyncTaskWithResultBase<Core::IErrorCode>
WriteAsyncInternal(const HttpClient& client, std::string_view url, const Core::Ptr<Data::Interfaces::IArray>& body,
           Interfaces::RequestMethod method, HttpHeaders headers) {
    CheckArguments(client, url);
    if (body.IsEmpty())
        throw std::runtime_error("Pointer of " + Core::TypeName<Data::Interfaces::IArray>() + " must not be null!");
    Core::Ptr<Interfaces::IHttpRequest> request = client.CreateRequest(std::string(url), method);
    headers = WithOctetStream(std::move(headers));
    request->AddHeaders(headers.GetInterface().GetRaw());
    const void* data = body->GetData();
    // An array without data is sent as an empty body; the size is forced to 0 so that it never
    // goes with a null pointer.
    request->SetBody(data, data != nullptr ? body->GetSize() : 0);
    Core::Ptr<Interfaces::IAsyncTask> response;
    if (!request->GetResponseAsync(response.GetAddressOf()) || response.IsEmpty())
        throw std::runtime_error("Failed to create response!");
    // The request sends from the array's bytes: the continuation keeps them alive.
    return Chain(AsyncTask(std::move(response)), [body](Data::Variant input) { return WriteContinuation(input); });
}

// The same upload with the body read from a stream. It needs a request of another kind,
// IHttpRequestStream, whose calls report through an error object; ThrowIfError turns those errors
// into exceptions, so they reach the caller before a task exists.
Platform::Threading::AsyncTaskWithResultBase<Core::IErrorCode>
WriteAsyncInternal(const HttpClient& client, std::string_view url, const Core::Ptr<Interfaces::IStream>& body,
           Interfaces::RequestMethod method, HttpHeaders headers) {
    CheckArguments(client, url);
    if (body.IsEmpty())
        throw std::runtime_error("Pointer of " + Core::TypeName<Interfaces::IStream>() + " must not be null!");
    Core::Ptr<Interfaces::IHttpRequestStream> request;
    Data::ThrowIfError([&](Core::IErrorCode** error) {
        // The temporary string supplies the zero-terminated path and lives until this call
        // returns. No accept types are given.
        return client->CreateRequestStream(std::string(url).c_str(), nullptr, method, request.GetAddressOf(), error);
    });
    if (request.IsEmpty())
        throw std::runtime_error("Request failed");
    headers = WithOctetStream(std::move(headers));
    Data::ThrowIfError([&](Core::IErrorCode** error) {
        return request->AddHeaders(headers.GetInterface().GetRaw(), error);
    });
    Data::ThrowIfError([&](Core::IErrorCode** error) { return request->SetBodyStream(body.GetRaw(), error); });
    // The request is sent as a stream, but the answer is wanted as a complete IHttpResponse, the
    // type WriteContinuation casts to. That call is on the extended interface IHttpRequestStream2,
    // so it is looked up at run time.
    auto* buffered = dynamic_cast<Interfaces::IHttpRequestStream2*>(request.GetRaw());
    if (buffered == nullptr)
        throw std::runtime_error("Method not supported by the current implementation. Make sure to update DLL!");
    Core::Ptr<Interfaces::IAsyncTask> response;
    Data::ThrowIfError([&](Core::IErrorCode** error) { return buffered->GetResponseAsync(response.GetAddressOf(), error); });
    if (response.IsEmpty())
        throw std::runtime_error("Failed to create response!");
    return Chain(AsyncTask(std::move(response)), [](Data::Variant input) { return WriteContinuation(input); });
}

// Sends no body and sets no Content-Type, so the caller's headers go out as given. As with the
// uploads, success is an ErrorCode variant without an error object.
Platform::Threading::AsyncTaskWithResultBase<Core::IErrorCode>
DeleteAsyncInternal(const HttpClient& client, std::string_view url, HttpHeaders headers) {
    CheckArguments(client, url);
    Core::Ptr<Interfaces::IHttpRequest> request =
        client.CreateRequest(std::string(url), Interfaces::RequestMethod::Delete);
    request->AddHeaders(headers.GetInterface().GetRaw());
    Core::Ptr<Interfaces::IAsyncTask> response;
    if (!request->GetResponseAsync(response.GetAddressOf()) || response.IsEmpty())
        throw std::runtime_error("Failed to create response!");
    return Chain(AsyncTask(std::move(response)), [](Data::Variant input) {
        if (IsError(input))
            return input;
        auto* response = ResponseOf<Interfaces::IHttpResponse>(input);
        if (response->GetStatusCode() != 200)
            return ErrorVariant(HttpInternal::MakeResponseError(response));
        return NoError();
    });
}

} // namespace Platform::Network::HttpInternal

namespace Platform::Network::Http {

// An empty result stands for every failed request, so use another call where the reason matters.
Platform::Threading::AsyncTaskWithResultBase<Platform::IO::PathEntryResult>
HeadFileAsync(const HttpClient& client, std::string_view url, HttpHeaders headers) {
    return HttpInternal::HeadFileAsyncInternal(client, url, std::move(headers));
}

Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>
GetAsync(const HttpClient& client, std::string_view url, HttpHeaders headers) {
    return HttpInternal::GetAsyncInternal(client, url, std::move(headers));
}

// Suits content that is read once from front to back, and takes a single request to open.
Platform::Threading::AsyncTaskWithResultBase<Interfaces::IStream>
GetSequentialStreamAsync(const HttpClient& client, std::string_view url, HttpHeaders headers) {
    return HttpInternal::GetSequentialStreamAsyncInternal(client, url, std::move(headers));
}

// Opening costs a HEAD request, and fails with an error naming the url when the server sends no
// Accept-Ranges header.
Platform::Threading::AsyncTaskWithResultBase<Interfaces::IStream>
GetRandomAccessStreamAsync(const HttpClient& client, std::string_view url, HttpHeaders headers) {
    return HttpInternal::GetRandomAccessStreamAsyncInternal(client, url, std::move(headers));
}

// The array may come back shorter than count, so take the length from the array and not from the
// argument.
Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>
GetRangesAsync(const HttpClient& client, std::string_view url, std::uint64_t offset, std::uint64_t count,
               HttpHeaders headers) {
    return HttpInternal::GetRangesAsyncInternal(client, url, offset, count, std::move(headers));
}

// The method is the caller's choice and is not checked here. The overloads differ only in the type
// of body; a null one throws at once.
Platform::Threading::AsyncTaskWithResultBase<Core::IErrorCode>
WriteAsync(const HttpClient& client, std::string_view url, const Core::Ptr<Data::Interfaces::IArray>& body,
           Interfaces::RequestMethod method, HttpHeaders headers) {
    return HttpInternal::WriteAsyncInternal(client, url, body, method, std::move(headers));
}

Platform::Threading::AsyncTaskWithResultBase<Core::IErrorCode>
WriteAsync(const HttpClient& client, std::string_view url, const Core::Ptr<Interfaces::IStream>& body,
           Interfaces::RequestMethod method, HttpHeaders headers) {
    return HttpInternal::WriteAsyncInternal(client, url, body, method, std::move(headers));
}

// The task's value is an error code that is empty on success. A missing client or a null url is
// thrown by the call itself.
Platform::Threading::AsyncTaskWithResultBase<Core::IErrorCode>
DeleteAsync(const HttpClient& client, std::string_view url, HttpHeaders headers) {
    return HttpInternal::DeleteAsyncInternal(client, url, std::move(headers));
}

} // namespace Platform::Network::Http
