// The LAS file transfers and the remote work of the service client: each call waits for
// the server's answer.

#include "RequestSending.h"
#include "RequestText.h"
#include "TarselServicesImpl.h"

#include <Core/ReplaceFile.h>
#include <Data/Errors.h>
#include <Data/JsonDocument.h>
#include <Platform/Fatal.h>
#include <Platform/File.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/HttpResponse.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <Platform/Interfaces/IHttpRequestStream.h>
#include <Platform/Interfaces/IHttpResponseStream.h>
#include <Platform/Logger.h>
#include <Platform/Streams/AsyncStreamWrapper.h>
#include <Platform/Streams/Stream.h>
#include <Platform/Threading/AsyncTask.h>
#include <Tarsel/Json/TaskJson.h>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace Tarsel::impl {

namespace {

// Moves LAS files to and from the server and starts or stops remote tasks, blocking the caller
// until an answer or an error is there. Both transfers build a URL below the configured address,
// fetch the authorization headers before touching a file or the network, take a client with
// transfer timeouts from CreateTransferClient and then stream between disk and network. The task
// calls use the shared request helpers and SendAndWait instead. A status other than 200 ends in
// Logger::Fatal, and a download takes its target path at Commit, after status and length have been
// checked.
constexpr const char* SourceFile = "Tarsel.Shared/Source/TarselTransfers.cpp";
constexpr std::uint32_t AcceptJson = 15;

using Platform::Network::Http::HttpRequest;
using Platform::Network::Http::HttpResponse;
using Platform::Threading::AsyncTask;

// The response of a finished HTTP task; an exchange without one throws the layer's text.
Core::Ptr<Platform::Interfaces::IHttpResponse> WaitForResponse(const AsyncTask& http) {
    // Status, error text and result describe the finished exchange, so the wait has to come before
    // they are read.
    http.Wait();
    if (http.GetStatus() != Platform::Interfaces::Completed) {
        const std::string error = http.GetErrorMessage();
        // A failed task may carry no text of its own; the fixed sentence keeps the exception from
        // being empty.
        throw std::runtime_error(error.empty() ? "The request ended without a response" : error);
    }
    return Platform::Threading::AsyncTaskWithResultBase<Platform::Interfaces::IHttpResponse>::ReadResult(
        http.GetResult());
}

// Shared by WriteFileReplacing and DownloadLasFile so that both report a disk error alike, for
// example "Failed to write file: [/data/a.las] No space left on device". The text comes from the
// error code, not from what(), which may hold extra wording.
std::string WriteFailure(const std::filesystem::path& target, const std::system_error& error) {
    return "Failed to write file: [" + target.string() + "] " + error.code().message();
}

// Copies the body with its explicit size, so zero bytes inside it survive and no terminator is
// needed. A size of 0 returns early without looking at the body pointer.
std::string BodyText(Platform::Interfaces::IHttpResponse* response) {
    const std::uint64_t size = response->GetBodySize();
    return size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(response->GetBody()), size);
}

} // namespace

// Hands the bytes to a FileBeside and lets Commit put them in place of the target, so a write that
// throws leaves before the replacement. A std::system_error becomes a runtime_error that names the
// path; other exceptions pass through unchanged. The returned path is the target as it was given.
std::filesystem::path WriteFileReplacing(const std::filesystem::path& target, const unsigned char* data,
                                         std::uint64_t size) {
    try {
        // A replaced file keeps its mode, a new one gets the umask's.
        Core::FileBeside file(target);
        file.Write(std::string_view(reinterpret_cast<const char*>(data), size));
        file.Commit();
    } catch (const std::system_error& error) {
        throw std::runtime_error(WriteFailure(target, error));
    }
    return target;
}

// Expects a URL that starts with servicesUrl.url: the prefix is cut off by length and not
// compared, and a shorter URL makes substr throw std::out_of_range. For an address followed by
// "Lidar/x/file.las", RequestPath receives just that last part. The client is connected to the
// server alone, so the caller must pass pathPart on when it creates the request.
Core::Ptr<Platform::Interfaces::IHttpClient> TarselServicesImpl::CreateTransferClient(const std::string& url,
                                                                                      std::string& pathPart) {
    // The URL is the configured address and a path below it.
    pathPart = RequestPath(url.substr(servicesUrl.url.size()));
    Core::Ptr<Platform::Interfaces::IHttpClient> client =
        Platform::Network::Http::HttpClient::Connect(servicesUrl.server, "HttpClient/1.0", 1).GetInterface();
    // A transfer may take long, but one that cannot connect or stops moving bytes ends.
    client->SetConnectTimeout(TransferConnectTimeoutMs);
    // These limits are for a stalled send or receive, not for the whole transfer, so a large file
    // may take longer than either as long as bytes keep moving.
    client->SetSendTimeout(TransferStallTimeoutMs);
    client->SetReceiveTimeout(TransferStallTimeoutMs);
    return client;
}

// Sends the file as the body of one PUT and returns normally for status 200 alone; a 201 or 204
// counts as a failure too. The null check comes first because the URL needs the id of the
// coordinate system.
void TarselServicesImpl::UploadLasFile(const Data::Uuid& fileId, const std::string& source,
                                       const std::filesystem::path& localPath,
                                       const Core::Ptr<ZR::Interfaces::ICrs>& crs) {
    const char* function = "Tarsel::impl::TarselServicesImpl::UploadLasFile";
    if (crs.IsEmpty())
        throw std::runtime_error("Pointer of ZR::Interfaces::ICrs must not be null!");
    // The free texts are encoded because a '&' or '#' in a source or file name would otherwise end
    // the argument early. The number and the UUID need no encoding: an id of 3794 gives
    // "?srid=3794".
    const std::string url = servicesUrl.url + "Lidar/" + UuidText(fileId) + "?srid=" + std::to_string(crs->GetSrsId()) +
                            "&source=" + EncodeArgument(source) +
                            "&filename=" + EncodeArgument(UploadFileName(localPath));
    // The token is checked before anything is opened or sent.
    const Core::Ptr<Platform::Interfaces::IHttpHeaders> authorization = CreateAuthorizationHeaders();

    // The body is read from the file while it is sent: no copy of it is held in memory.
    const std::string local = localPath.string();
    // OpenExisting makes a missing file an error instead of creating an empty one, which would
    // then be uploaded. The handle stays in scope to the end of the function, because the body
    // stream built on it is read during the request.
    auto [file, openError] =
        Platform::IO::OpenOrCreateFile(local.c_str(), Platform::IO::GenericRead, Platform::IO::FileShareRead,
                                       Platform::IO::OpenExisting, Platform::IO::FileAttributeNormal);
    // With the error code argument is_regular_file reports a failure as false instead of throwing,
    // so it ends in the same message as a file that could not be opened.
    std::error_code kindError;
    // A directory can be opened for reading on some platforms, hence the check of the kind besides
    // the handle. The code below relies on Fatal not returning, as it builds the stream from this
    // handle.
    if (file.IsEmpty() || !std::filesystem::is_regular_file(localPath, kindError))
        Platform::Logger::Fatal(function, SourceFile, __LINE__,
                                "Failed to read data from file: [" + local + "] Maybe it was in use?");
    Core::Ptr<Platform::Interfaces::IStream> body;
    try {
        body = Platform::IO::CreateFileStream(file.GetRaw()).GetInterface();
    } catch (const std::exception&) {
        Platform::Logger::Fatal(function, SourceFile, __LINE__,
                                "Failed to read data from file: [" + local + "] Maybe it was in use?");
    }

    std::string path;
    const Core::Ptr<Platform::Interfaces::IHttpClient> client = CreateTransferClient(url, path);
    Core::Ptr<Platform::Interfaces::IHttpRequestStream> request;
    // ThrowIfError turns a reported error code into an exception. The check for an empty pointer
    // after it covers a call that reports no error and yet delivers no object.
    Data::ThrowIfError([&](Core::IErrorCode** error) {
        return client->CreateRequestStream(path.c_str(), nullptr, Platform::Interfaces::RequestMethod::Put,
                                           request.GetAddressOf(), error);
    });
    if (request.IsEmpty())
        throw std::runtime_error("Request failed");
    Platform::Network::Http::HttpHeaders headers;
    headers.Add("Content-Type", "application/octet-stream");
    Data::ThrowIfError([&](Core::IErrorCode** error) { return request->AddHeaders(authorization.GetRaw(), error); });
    Data::ThrowIfError(
        [&](Core::IErrorCode** error) { return request->AddHeaders(headers.GetInterface().GetRaw(), error); });
    // The length is announced from the file's size.
    Data::ThrowIfError([&](Core::IErrorCode** error) { return request->SetBodyStream(body.GetRaw(), error); });
    // GetResponseAsync is reached through the extended interface, and the cast gives null for a
    // request that lacks it. The pointer is borrowed, so request must stay alive while it is used.
    auto* buffered = dynamic_cast<Platform::Interfaces::IHttpRequestStream2*>(request.GetRaw());
    if (buffered == nullptr)
        throw std::runtime_error("Request failed");
    Core::Ptr<Platform::Interfaces::IAsyncTask> http;
    Data::ThrowIfError(
        [&](Core::IErrorCode** error) { return buffered->GetResponseAsync(http.GetAddressOf(), error); });
    if (http.IsEmpty())
        throw std::runtime_error("Failed to create response!");
    const Core::Ptr<Platform::Interfaces::IHttpResponse> response = WaitForResponse(AsyncTask(http));
    const std::int32_t status = response->GetStatusCode();
    // The server's own explanation is in the body, so it goes into the message beside the status.
    if (status != 200)
        Platform::Logger::Fatal(function, SourceFile, __LINE__,
                                "Upload of " + local + " failed! Status(" + std::to_string(status) +
                                    "), Message: " + BodyText(response.GetRaw()));
    Platform::Logger::LogRecord(Platform::Logger::LevelInfo, function, SourceFile, __LINE__, "Upload of %s succeeded",
                                local.c_str());
}

void TarselServicesImpl::DownloadLasFile(const Data::Uuid& fileId, const std::filesystem::path& localPath) {
    const char* function = "Tarsel::impl::TarselServicesImpl::DownloadLasFile";
    const std::string url = servicesUrl.url + "Lidar/" + UuidText(fileId) + "/file.las";
    const Core::Ptr<Platform::Interfaces::IHttpHeaders> authorization = CreateAuthorizationHeaders();
    std::string path;
    const Core::Ptr<Platform::Interfaces::IHttpClient> client = CreateTransferClient(url, path);
    const HttpRequest request(
        Platform::Network::Http::HttpClient(client).CreateRequest(path, Platform::Interfaces::RequestMethod::Get));
    request.AddHeaders(authorization);
    // The body goes to the file as it arrives: no copy of it is held in memory.
    auto* streaming = dynamic_cast<Platform::Interfaces::IHttpRequest2*>(request.Get());
    if (streaming == nullptr)
        throw std::runtime_error("Request failed");
    Core::Ptr<Platform::Interfaces::IAsyncTask> http;
    Data::ThrowIfError(
        [&](Core::IErrorCode** error) { return streaming->GetResponseStreamAsync(http.GetAddressOf(), error); });
    if (http.IsEmpty())
        throw std::runtime_error("Failed to create response!");
    // The same wait as in WaitForResponse, written out here because the result is read as a
    // response stream and not as a buffered response.
    const AsyncTask task(http);
    task.Wait();
    if (task.GetStatus() != Platform::Interfaces::Completed) {
        const std::string error = task.GetErrorMessage();
        throw std::runtime_error(error.empty() ? "The request ended without a response" : error);
    }
    const Core::Ptr<Platform::Interfaces::IHttpResponseStream> response =
        Platform::Threading::AsyncTaskWithResultBase<Platform::Interfaces::IHttpResponseStream>::ReadResult(
            task.GetResult());
    const std::int32_t status = response->GetStatusCode();
    // The wrapper is built from a raw pointer; response is held until the function ends and so
    // covers every read below.
    const Platform::IO::Stream body = Platform::IO::CreateAsyncStreamWrapper(response.GetRaw());
    const std::string local = localPath.string();
    // One buffer of 1,048,576 bytes serves the error text and the file alike, so memory use does
    // not grow with the size of the file.
    std::vector<unsigned char> buffer(1u << 20);
    // An existing file stays whole unless the whole answer can replace it.
    if (status != 200) {
        std::string text;
        // The limit is tested before each read, so it bounds the number of reads and not the exact
        // length: with 65,535 bytes collected one more read of up to 1,048,576 may follow.
        while (text.size() < 65536) {
            const std::uint64_t count = body.Read(buffer.data(), buffer.size());
            if (count == 0)
                break;
            text.append(reinterpret_cast<const char*>(buffer.data()), count);
        }
        Platform::Logger::Fatal(function, SourceFile, __LINE__,
                                "Download of " + local + " failed! Status(" + std::to_string(status) +
                                    "), Message: " + text);
    }
    try {
        // Created after the status check, so an error answer does not reach the disk.
        Core::FileBeside file(localPath);
        std::uint64_t received = 0;
        for (;;) {
            const std::uint64_t count = body.Read(buffer.data(), buffer.size());
            if (count == 0)
                break;
            file.Write(std::string_view(reinterpret_cast<const char*>(buffer.data()), count));
            received += count;
        }
        // A body that ends before its announced length is no file (a compressed body
        // announces the length it had on the wire).
        Core::Ptr<Core::IErrorCode> headerError;
        const char* length = response->HasHeader("Content-Length") && !response->HasHeader("Content-Encoding")
                                 ? response->GetHeader("Content-Length", headerError.GetAddressOf())
                                 : nullptr;
        // The announced length is compared as text, which spares parsing it. With "1000" announced
        // and 600 bytes received this throws "ended after 600 of 1000 bytes", and the Commit below
        // is not reached. Without a usable header the check is skipped.
        if (length != nullptr && *length != '\0' && std::to_string(received) != length)
            throw std::runtime_error("Download of " + local + " failed! The answer ended after " +
                                     std::to_string(received) + " of " + length + " bytes");
        file.Commit();
    } catch (const std::system_error& e) {
        // This handler must stand before the one for std::exception, the base class, which would
        // otherwise catch disk errors too and lose the path in the message.
        Platform::Logger::Fatal(function, SourceFile, __LINE__, WriteFailure(localPath, e));
    } catch (const std::exception& e) {
        Platform::Logger::Fatal(function, SourceFile, __LINE__, e.what());
    }
    Platform::Logger::LogRecord(Platform::Logger::LevelInfo, function, SourceFile, __LINE__, "Download succeeded: [%s]",
                                local.c_str());
}

// Submits the items as one JSON array of work and returns the answer's text without its
// surrounding quotes, so a body of "abc" in quotes comes back as plain abc.
std::string TarselServicesImpl::PostWork(const std::vector<CommandItem>& items) {
    const char* function = "Tarsel::impl::TarselServicesImpl::PostWork";
    const HttpRequest request = CreateUserProtectedRequest("tasks/run/worker", AcceptOf(AcceptJson), 1);
    // Built once, so the logged text is exactly the text that is sent.
    const std::string body = Json::FromCommandItems(items).GetCompactText();
    Platform::Logger::LogRecord(Platform::Logger::LevelInfo, function, SourceFile, __LINE__,
                                "Submitting commands to server: \n%s", body.c_str());
    Platform::Network::Http::HttpHeaders headers;
    headers.Add("Content-Type", "application/json");
    request.AddHeaders(headers.GetInterface());
    request.SetBody(body);
    const HttpResponse response = SendAndWait(request);
    if (response.GetStatusCode() != 200)
        Platform::Logger::Fatal(function, SourceFile, __LINE__, "Failed to refresh remote products");
    return StripQuotes(response.GetBodyText());
}

// Returns once the server has answered 200; the body of that answer is not read.
void TarselServicesImpl::TerminateTask(const Data::Uuid& taskId) {
    const HttpRequest request =
        CreateUserProtectedRequest("tasks/" + UuidText(taskId) + "/terminate", AcceptOf(AcceptJson), 0);
    const HttpResponse response = SendAndWait(request);
    if (response.GetStatusCode() != 200)
        Platform::Logger::Fatal("Tarsel::impl::TarselServicesImpl::TerminateTask", SourceFile, __LINE__,
                                "Failed to terminate task with taskId");
}

} // namespace Tarsel::impl
