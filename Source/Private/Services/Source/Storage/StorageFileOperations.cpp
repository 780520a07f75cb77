// Single remote files and remote directories. Service-side failures arrive in the
// error out-parameter while the operation returns true.
#include "HttpStorageClientImpl.h"

#include "../Network/UrlText.h"
#include "StorageUtilities.h"
#include <Data/JsonReader.h>
#include <ZR/Services/HttpReaders.h>

#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IString.h>
#include <Data/Variant.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpFileOperations.h>
#include <Platform/Interfaces/IHttpRequestStream.h>
#include <Platform/Streams/AsyncStreamWrapper.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <stdexcept>

namespace ZR::Network::impl {

using Platform::Interfaces::RequestMethod;

namespace {

Core::Ptr<Core::IErrorCode> MakeError(std::int32_t code, const std::string& text) {
    return Core::MakeError(code, text);
}

// Hands an error to the caller's out-parameter; an occupied or missing one fails the
// call. An operation that reports an error this way returns false.
bool HandOut(const Core::Ptr<Core::IErrorCode>& error, Core::IErrorCode** out) {
    Core::CheckOutPointer(out);
    Core::Ptr<Core::IErrorCode>(error).MoveTo(out);
    return false;
}

Core::Ptr<Data::Interfaces::IVariantPairList> NewPairList() {
    Core::Ptr<Data::Interfaces::IVariantPairList> list;
    Core::CallChecked([&](Core::IErrorCode** error) { return Data_CreateVariantPairList(list.GetAddressOf(), error); });
    return list;
}

std::string TaskFailure(const Platform::Threading::AsyncTask& task) {
    const std::string message = task.GetErrorMessage();
    return message.empty() ? std::string("Result not set") : message;
}

} // namespace

Core::Ptr<Core::IErrorCode> HttpStorageClientImpl::SingleFileOutcome(RequestMethod method, const std::string& path,
                                                                     Platform::Interfaces::IStream* content) const {
    const std::string target = MakePath("files/" + EncodeStoragePath(path));
    Core::Ptr<Platform::Interfaces::IHttpResponse> response;
    if (method == RequestMethod::Put) {
        Platform::Network::Http::HttpHeaders headers;
        headers.Add("Content-Type", "application/octet-stream");
        const Platform::Network::Http::HttpHeaders keyed = MakeHeaders(nullptr);
        for (std::uint64_t i = 0; !keyed.IsEmpty() && i < keyed.GetCount(); ++i) {
            const char* name = keyed.GetInterface()->GetNameAt(i);
            const char* value = keyed.GetInterface()->Get(name);
            headers.Add(name, value != nullptr ? value : "");
        }
        Core::Ptr<Platform::Interfaces::IHttpRequestStream> request;
        Core::Ptr<Core::IErrorCode> error;
        if (!m_client->CreateRequestStream(target.c_str(), AcceptAnything().GetRaw(), method, request.GetAddressOf(),
                                           error.GetAddressOf()) ||
            request.IsEmpty())
            throw std::runtime_error("Request failed");
        Core::CallChecked(
            [&](Core::IErrorCode** e) { return request->AddHeaders(headers.GetInterface().GetRaw(), e); });
        Core::CallChecked([&](Core::IErrorCode** e) { return request->SetBodyStream(content, e); });
        auto* buffered = dynamic_cast<Platform::Interfaces::IHttpRequestStream2*>(request.GetRaw());
        if (buffered == nullptr)
            throw std::runtime_error("Method not supported by the current implementation. Make sure to update DLL!");
        Core::Ptr<Platform::Interfaces::IAsyncTask> started;
        Core::CallChecked([&](Core::IErrorCode** e) { return buffered->GetResponseAsync(started.GetAddressOf(), e); });
        if (started.IsEmpty())
            throw std::runtime_error("Failed to create response!");
        const Platform::Threading::AsyncTask task(started);
        task.Wait(-1);
        if (task.IsFailed() || task.IsCancelled() || !task.IsCompleted())
            return MakeError(2, TaskFailure(task));
        const Data::Variant result = task.GetResult();
        response = Core::Ptr<Platform::Interfaces::IHttpResponse>(
            dynamic_cast<Platform::Interfaces::IHttpResponse*>(result.GetObject()));
    } else {
        const Core::Ptr<Platform::Interfaces::IAcceptTypes> accept = AcceptAnything();
        const Platform::Network::Http::HttpHeaders headers = MakeHeaders(nullptr);
        const Core::Ptr<Platform::Interfaces::IHttpRequest> request =
            m_client.CreateRequest(target, method, accept.GetRaw());
        if (!headers.IsEmpty() && headers.GetCount() > 0)
            request->AddHeaders(headers.GetInterface().GetRaw());
        Core::Ptr<Platform::Interfaces::IAsyncTask> started;
        if (!request->GetResponseAsync(started.GetAddressOf()))
            throw std::runtime_error("Failed to create response!");
        if (started.IsEmpty())
            Core::detail::ThrowNotAccessible(Core::TypeName<Platform::Interfaces::IAsyncTask>());
        const Platform::Threading::AsyncTask task(started);
        task.Wait(-1);
        if (task.IsFailed() || task.IsCancelled() || !task.IsCompleted())
            return MakeError(2, TaskFailure(task));
        const Data::Variant result = task.GetResult();
        response = Core::Ptr<Platform::Interfaces::IHttpResponse>(
            dynamic_cast<Platform::Interfaces::IHttpResponse*>(result.GetObject()));
    }
    if (response.IsEmpty())
        Core::detail::ThrowNotAccessible(Core::TypeName<Platform::Interfaces::IHttpResponse>());
    const std::int32_t status = response->GetStatusCode();
    // Every 2xx answer is success, 204 of a DELETE or PUT included.
    if (status >= 200 && status <= 299)
        return {};
    const auto* body = reinterpret_cast<const char*>(response->GetBody());
    return MakeError(status, body != nullptr ? std::string(body, response->GetBodySize()) : std::string());
}

bool HttpStorageClientImpl::_abi_GetFileContent(const char* path, Platform::Interfaces::IStream** out,
                                                Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        const Core::Ptr<Platform::Interfaces::IAcceptTypes> accept = AcceptAnything();
        const Core::Ptr<Platform::Interfaces::IHttpRequest> request =
            m_client.CreateRequest(MakePath("files/" + EncodeStoragePath(path)), RequestMethod::Get, accept.GetRaw());
        const Platform::Network::Http::HttpHeaders headers = MakeHeaders(nullptr);
        if (!headers.IsEmpty() && headers.GetCount() > 0)
            request->AddHeaders(headers.GetInterface().GetRaw());
        const Platform::Threading::AsyncTask task = Http::GetResponseStreamAsync(request.GetRaw());
        task.Wait(-1);
        if (task.IsFailed() || task.IsCancelled() || !task.IsCompleted()) {
            return HandOut(MakeError(2, TaskFailure(task)), error);
        }
        const Data::Variant result = task.GetResult();
        auto* response = dynamic_cast<Platform::Interfaces::IHttpResponseStream*>(result.GetObject());
        if (response == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<Platform::Interfaces::IHttpResponseStream>());
        const Platform::IO::Stream body = Platform::IO::CreateAsyncStreamWrapper(response);
        const std::int32_t status = response->GetStatusCode();
        if (status < 200 || status > 299) {
            const Core::Ptr<Data::Interfaces::IArray> text = body.ReadAll();
            const auto* bytes = static_cast<const char*>(text->GetData());
            return HandOut(MakeError(status, bytes != nullptr ? std::string(bytes, text->GetSize()) : std::string()),
                           error);
        }
        Core::CheckOutPointer(out);
        Core::Ptr<Platform::Interfaces::IStream>(body.GetInterface()).MoveTo(out);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_OpenRandomAccessStream(const char* serverPath, Platform::Interfaces::IStream** out,
                                                        Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(serverPath);
        const Platform::Network::Http::HttpHeaders headers = MakeHeaders(nullptr);
        // The path addresses the server as given, not the storage service; it must stay a path.
        const std::string text(serverPath);
        if (text.find("://") != std::string::npos || text.find('\0') != std::string::npos)
            throw std::runtime_error("Server path must be a path on the storage server: " + text);
        const std::string url = std::string(text.empty() || text.front() != '/' ? "/" : "") + text;
        const auto task = Platform::Network::HttpInternal::GetRandomAccessStreamAsyncInternal(m_client, url, headers);
        // Its continuations run on this thread.
        task.WaitAlertable(true);
        if (task.IsFailed() || task.IsCancelled() || !task.IsCompleted())
            throw std::runtime_error(TaskFailure(task));
        const Data::Variant result = task.GetResult();
        auto* stream = dynamic_cast<Platform::Interfaces::IStream*>(result.GetObject());
        if (stream == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<Platform::Interfaces::IStream>());
        Core::CheckOutPointer(out);
        Core::Ptr<Platform::Interfaces::IStream>(stream).MoveTo(out);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_PutFileContent(const char* path, Platform::Interfaces::IStream* content,
                                                Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        if (const Core::Ptr<Core::IErrorCode> failure = SingleFileOutcome(RequestMethod::Put, path, content))
            return HandOut(failure, error);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_RemoveFile(const char* path, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        if (const Core::Ptr<Core::IErrorCode> failure = SingleFileOutcome(RequestMethod::Delete, path, nullptr))
            return HandOut(failure, error);
        return true;
    });
}

HttpStorageClientImpl::PathResults HttpStorageClientImpl::PostPathList(Data::Interfaces::IObjectList& paths,
                                                                       const std::string& path) const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    for (std::size_t i = 0; i < paths.GetCount(); ++i) {
        auto* text = dynamic_cast<Data::Interfaces::IString*>(paths.GetAt(i));
        if (text == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IString>());
        const std::string utf8 = Data::String::ToStdString(text);
        writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
    }
    writer.EndArray();
    const std::string body(buffer.GetString(), buffer.GetSize());

    const Core::Ptr<Platform::Interfaces::IAcceptTypes> accept = AcceptAnything();
    Platform::Network::Http::HttpHeaders headers = MakeHeaders(nullptr);
    if (headers.IsEmpty())
        headers = Platform::Network::Http::HttpHeaders();
    headers.Add("Content-Type", "application/json");
    const Core::Ptr<Platform::Interfaces::IHttpRequest> request =
        m_client.CreateRequest(path, RequestMethod::Post, accept.GetRaw());
    request->AddHeaders(headers.GetInterface().GetRaw());
    request->SetBody(body.data(), body.size());
    Core::Ptr<Platform::Interfaces::IAsyncTask> started;
    if (!request->GetResponseAsync(started.GetAddressOf()) || started.IsEmpty())
        throw std::runtime_error("Failed to create response!");
    const Platform::Threading::AsyncTask task(started);
    task.Wait(-1);
    PathResults results;
    if (task.IsFailed() || task.IsCancelled() || !task.IsCompleted()) {
        results.Results = NewPairList();
        results.Error = MakeError(2, TaskFailure(task));
        return results;
    }
    const Data::Variant outcome = task.GetResult();
    auto* response = dynamic_cast<Platform::Interfaces::IHttpResponse*>(outcome.GetObject());
    if (response == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<Platform::Interfaces::IHttpResponse>());
    const auto* bytes = reinterpret_cast<const char*>(response->GetBody());
    const std::string text = bytes != nullptr ? std::string(bytes, response->GetBodySize()) : std::string();
    const std::int32_t status = response->GetStatusCode();
    results.Results = NewPairList();
    if (status != 200) {
        results.Error = MakeError(status, text);
        return results;
    }
    rapidjson::Document answer;
    if (!Data::Json::Parse(text, answer))
        throw std::runtime_error("Json content is not valid!");
    if (!answer.IsArray()) {
        // An answer that tells of an error fails; any other lists nothing.
        if (answer.IsObject())
            if (const auto found = answer.FindMember("error"); found != answer.MemberEnd()) {
                std::string errorText = "(no text)";
                if (found->value.IsString() && found->value.GetStringLength() > 0)
                    errorText.assign(found->value.GetString(), found->value.GetStringLength());
                const std::size_t name = path.rfind("directories/");
                const std::string request = path.substr(name == std::string::npos ? 0 : name);
                FailNotJsonArray(request.substr(0, request.find('?')), errorText);
            }
        return results;
    }
    for (const rapidjson::Value& element : answer.GetArray()) {
        if (!element.IsObject())
            throw std::runtime_error("Directory answer element must be an object");
        std::string entryPath = "Missing path property!";
        std::int32_t entryStatus = 0;
        std::string entryError;
        if (const auto found = element.FindMember("path"); found != element.MemberEnd()) {
            if (!found->value.IsString())
                throw std::runtime_error("Directory answer member path must be a text");
            entryPath.assign(found->value.GetString(), found->value.GetStringLength());
        }
        if (const auto found = element.FindMember("status"); found != element.MemberEnd()) {
            if (!found->value.IsInt())
                throw std::runtime_error("Directory answer member status must be an integer");
            entryStatus = found->value.GetInt();
        }
        if (const auto found = element.FindMember("error"); found != element.MemberEnd() && found->value.IsString())
            entryError.assign(found->value.GetString(), found->value.GetStringLength());
        // Paths stay texts, also those that read as dates.
        const Data::Variant key = Data::Variant::FromString(entryPath);
        Core::Ptr<Core::IErrorCode> failure;
        if (entryStatus == 3)
            failure = MakeError(3, entryError);
        const Data::Variant value = Data::Variant::FromErrorCode(failure);
        Core::CallChecked([&](Core::IErrorCode** error) { return results.Results->Add(&key, &value, error); });
    }
    return results;
}

HttpStorageClientImpl::PathResults HttpStorageClientImpl::DeleteDirectories(Data::Interfaces::IObjectList& paths,
                                                                            bool recursive) const {
    return PostPathList(paths, MakePath(std::string("directories/remove?recursive=") + (recursive ? "true" : "false")));
}

HttpStorageClientImpl::PathResults
HttpStorageClientImpl::CreateDirectories(Data::Interfaces::IObjectList& paths) const {
    return PostPathList(paths, MakePath("directories/create"));
}

namespace {

Core::Ptr<Data::Interfaces::IObjectList> OnePath(const char* path) {
    Core::Ptr<Data::Interfaces::IObjectList> list;
    if (!Data_CreateObjectList(list.GetAddressOf()) || list.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IObjectList>());
    const Data::String text{std::string(path)};
    list->Add(text.GetRaw());
    return list;
}

// The errors of a one-path answer go to the caller, in answer order; true without any.
// An answer without an entry did nothing that it tells of, and fails.
bool HandOutEntries(const HttpStorageClientImpl::PathResults& results, const char* path, Core::IErrorCode** error) {
    if (results.Error)
        return HandOut(results.Error, error);
    if (results.Results->GetCount() == 0)
        throw std::runtime_error("The service's answer has no entry for " + std::string(path) + "!");
    bool ok = true;
    for (std::size_t i = 0; i < results.Results->GetCount(); ++i) {
        Data::Variant first;
        Data::Variant second;
        Core::CallChecked([&](Core::IErrorCode** e) { return results.Results->GetAt(i, &first, &second, e); });
        if (Core::IErrorCode* failure = second.GetErrorCode())
            ok = HandOut(Core::Ptr<Core::IErrorCode>(failure), error);
    }
    return ok;
}

} // namespace

bool HttpStorageClientImpl::_abi_DeleteDirectory(const char* path, bool recursive, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        return HandOutEntries(DeleteDirectories(*OnePath(path), recursive), path, error);
    });
}

bool HttpStorageClientImpl::_abi_MakeDirectory(const char* path, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        return HandOutEntries(CreateDirectories(*OnePath(path)), path, error);
    });
}

bool HttpStorageClientImpl::_abi_DeleteDirectories(Data::Interfaces::IObjectList* paths,
                                                   Data::Interfaces::IVariantPairList** out, bool recursive,
                                                   Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(paths);
        Core::CheckOutPointer(out);
        const PathResults results = DeleteDirectories(*paths, recursive);
        if (results.Error)
            return HandOut(results.Error, error);
        Core::Ptr<Data::Interfaces::IVariantPairList>(results.Results).MoveTo(out);
        return true;
    });
}

bool HttpStorageClientImpl::_abi_MakeDirectories(Data::Interfaces::IObjectList* paths,
                                                 Data::Interfaces::IVariantPairList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(paths);
        Core::CheckOutPointer(out);
        const PathResults results = CreateDirectories(*paths);
        if (results.Error)
            return HandOut(results.Error, error);
        Core::Ptr<Data::Interfaces::IVariantPairList>(results.Results).MoveTo(out);
        return true;
    });
}

} // namespace ZR::Network::impl
