#include "DirectDatabaseAccessServicesImpl.h"

#include "../Network/UrlText.h"
#include "DdaResults.h"
#include <ZR/Services/HttpReaders.h>
#include <ZR/Services/JsonUtilities.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IString.h>
#include <Platform/AppResult.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Interfaces/IHttpRequestStream.h>
#include <Platform/Streams/Stream.h>
#include <Platform/Threading/Threading.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <stdexcept>
#include <utility>

namespace ZR::Network::impl {

namespace {

using Platform::Threading::AsyncTask;
namespace Callback = Platform::Threading::AsyncTaskStatusCallback;

constexpr const char* UserAgent = "HttpClient/1.0";

void FailTask(const Core::Ptr<Platform::Interfaces::IAsyncTask>& task, const std::string& message) {
    Platform::Logger::AppResult failure(false);
    failure.Message = message;
    failure.Function = "ZR::Network::impl::DirectDatabaseAccessServicesImpl";
    Platform::Threading::Fail(task, failure);
}

// What follows a response: the result of the outer task, or an exception that fails it.
using Finish = std::function<Data::Variant(const Data::Variant& response)>;

// Hooks the end of the platform's task to a new task of ours.
AsyncTask Follow(const Core::Ptr<Platform::Interfaces::IAsyncTask>& started,
                 const Core::Ptr<Platform::Interfaces::IHttpRequestStream>& request, Finish finish) {
    auto made = Core::MakeObject<Platform::Threading::impl::AsyncTaskImpl>();
    const Core::Ptr<Platform::Interfaces::IAsyncTask> outer(made.GetRaw());
    auto callback = Callback::Create();
    // The request stays alive until its answer is converted.
    Callback::SetOnCompleted(callback, [outer, request, finish = std::move(finish)](AsyncTask, Data::Variant value) {
        try {
            Platform::Threading::Complete(outer, finish(value));
        } catch (const std::exception& e) {
            FailTask(outer, e.what());
        } catch (...) {
            FailTask(outer, "Uncaught exception");
        }
    });
    Callback::SetOnFailed(callback, [outer](AsyncTask, Core::ErrorCode failure) {
        FailTask(outer, failure.IsEmpty() ? std::string("Request failed") : std::string(failure.GetMessage()));
    });
    Callback::SetOnCancelled(callback, [outer](AsyncTask) { FailTask(outer, "Request was cancelled!"); });
    started->SetStatusCallback(callback.GetRaw());
    return AsyncTask(outer);
}

// A buffered exchange: only 2xx answers are read; others, redirects included, fail.
AsyncTask Exchange(const Core::Ptr<Platform::Interfaces::IHttpRequestStream>& request,
                   std::function<Data::Variant(Platform::Interfaces::IHttpResponse&)> read) {
    auto* buffered = dynamic_cast<Platform::Interfaces::IHttpRequestStream2*>(request.GetRaw());
    if (buffered == nullptr)
        throw std::runtime_error("Method not supported by the current implementation. Make sure to update DLL!");
    Core::Ptr<Platform::Interfaces::IAsyncTask> started;
    const bool sent = Core::CallChecked(
        [&](Core::IErrorCode** error) { return buffered->GetResponseAsync(started.GetAddressOf(), error); });
    if (!sent || started.IsEmpty())
        throw std::runtime_error("Request failed");
    return Follow(started, request, [read = std::move(read)](const Data::Variant& value) {
        Core::IObject* object = value.GetKind() == Data::Structures::ValueKind::Reference ? value.GetObject() : nullptr;
        auto* response = dynamic_cast<Platform::Interfaces::IHttpResponse*>(object);
        if (response == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<Platform::Interfaces::IHttpResponse>());
        const std::int32_t status = response->GetStatusCode();
        if (status < 200 || status > 299) {
            const auto* body = reinterpret_cast<const char*>(response->GetBody());
            const std::string text = body != nullptr ? std::string(body, response->GetBodySize()) : std::string();
            throw std::runtime_error("Request failed with status code " + std::to_string(status) +
                                     " and message: " + text);
        }
        return read(*response);
    });
}

Data::Variant ReadWith(DirectDatabaseAccessServicesImpl::Reader reader, Platform::Interfaces::IHttpResponse& response) {
    switch (reader) {
    case DirectDatabaseAccessServicesImpl::Reader::Json: return Http::ReadJsonBody(response);
    case DirectDatabaseAccessServicesImpl::Reader::Csv: return Http::ReadCsvTable(response);
    case DirectDatabaseAccessServicesImpl::Reader::Bytes: break;
    }
    return Http::ReadByteArray(response);
}

// The statements as [{"Query": ..., "ResultName": ...}, ...] in list order.
std::string BatchBody(Data::Interfaces::IVariantPairList& statements) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    const std::size_t count = statements.GetCount();
    for (std::size_t i = 0; i < count; ++i) {
        Data::Variant query;
        Data::Variant resultName;
        Core::CallChecked([&](Core::IErrorCode** error) { return statements.GetAt(i, &query, &resultName, error); });
        const std::string queryText = query.GetString();
        const std::string nameText = resultName.GetString();
        writer.StartObject();
        writer.Key("Query");
        writer.String(queryText.data(), static_cast<rapidjson::SizeType>(queryText.size()));
        writer.Key("ResultName");
        writer.String(nameText.data(), static_cast<rapidjson::SizeType>(nameText.size()));
        writer.EndObject();
    }
    writer.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

Core::Ptr<Platform::Interfaces::IStream> BodyStream(const std::string& body) {
    Core::Ptr<Data::Interfaces::IArray> bytes;
    if (!Data_CreateArray(bytes.GetAddressOf()) || bytes.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IArray>());
    bytes->Assign(body.data(), 1, body.size());
    return Platform::IO::CreateArrayStream(bytes.GetRaw(), true, false).GetInterface();
}

} // namespace

std::string EncodeName(const char* name, const char* what) {
    const std::string_view text(name);
    if (text.empty() || text == "." || text == "..")
        throw std::runtime_error(std::string(what) + " name must not be empty, \".\" or \"..\"!");
    return UrlText::EncodeSegment(text);
}

DirectDatabaseAccessServicesImpl::DirectDatabaseAccessServicesImpl(std::string_view serviceAddress)
    : m_url(serviceAddress) {
    std::string path = UrlText::GetPath(m_url);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    while (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    m_servicePath = std::move(path);
    m_client = Platform::Network::Http::HttpClient::Create(UrlText::GetBaseAddress(m_url), UserAgent);
    // Long queries and large answers are not cut off: the caller decides how long to wait.
    m_client->SetReceiveTimeout(-1);
    m_client->SetSendTimeout(-1);
}

std::string DirectDatabaseAccessServicesImpl::MakePath(const std::string& tail) const {
    return m_servicePath.empty() ? "/" + tail : "/" + m_servicePath + "/" + tail;
}

Platform::Network::Http::HttpHeaders DirectDatabaseAccessServicesImpl::MakeHeaders(bool post) const {
    Platform::Network::Http::HttpHeaders headers;
    if (post) {
        headers.Add("Content-Type", "application/json");
        headers.Add("Accept", "text/any");
        headers.Add("Accept-Encoding", Http::AcceptedEncodings());
    }
    if (!m_apiKey.IsEmpty()) {
        // The plain key exists only while the header is made; the revealed string wipes itself.
        Core::Ptr<Data::Interfaces::IString> key;
        Core::CallChecked([&](Core::IErrorCode** error) { return m_apiKey->GetText(key.GetAddressOf(), error); });
        const char* text = key.IsEmpty() ? nullptr : key->GetUtf8();
        headers.Add("x-api-key", text != nullptr ? std::string_view(text) : std::string_view());
    }
    return headers;
}

Core::Ptr<Platform::Interfaces::IHttpRequestStream>
DirectDatabaseAccessServicesImpl::CreateRequest(const std::string& path, Platform::Interfaces::RequestMethod method,
                                                std::uint32_t acceptType) const {
    Core::Ptr<Platform::Interfaces::IAcceptTypes> accept;
    if (!Platform::Network::Http::CreateAcceptTypes(accept.GetAddressOf()) || accept.IsEmpty())
        throw std::runtime_error("Request failed");
    Http::AddAcceptType(accept.GetRaw(), acceptType);
    Core::Ptr<Platform::Interfaces::IHttpRequestStream> request;
    // Request streams hand a redirect back as the answer instead of following it.
    Core::Ptr<Core::IErrorCode> error;
    if (!m_client->CreateRequestStream(path.c_str(), accept.GetRaw(), method, request.GetAddressOf(),
                                       error.GetAddressOf()) ||
        request.IsEmpty())
        throw std::runtime_error("Request failed");
    return request;
}

AsyncTask DirectDatabaseAccessServicesImpl::GetJson(const std::string& tail, Conversion conversion) const {
    auto request = CreateRequest(MakePath(tail), Platform::Interfaces::RequestMethod::Get, Http::AcceptApplicationJson);
    const Platform::Network::Http::HttpHeaders headers = MakeHeaders(false);
    if (!headers.IsEmpty())
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return request->AddHeaders(headers.GetInterface().GetRaw(), error); });
    return Exchange(request, [conversion = std::move(conversion)](Platform::Interfaces::IHttpResponse& response) {
        return conversion(Http::ReadJsonBody(response));
    });
}

AsyncTask DirectDatabaseAccessServicesImpl::Post(const std::string& path, std::string body, Reader reader) const {
    auto request = CreateRequest(path, Platform::Interfaces::RequestMethod::Post, Http::AcceptApplicationJson);
    const Platform::Network::Http::HttpHeaders headers = MakeHeaders(true);
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return request->AddHeaders(headers.GetInterface().GetRaw(), error); });
    const Core::Ptr<Platform::Interfaces::IStream> stream = BodyStream(body);
    Core::CallChecked([&](Core::IErrorCode** error) { return request->SetBodyStream(stream.GetRaw(), error); });
    return Exchange(request,
                    [reader](Platform::Interfaces::IHttpResponse& response) { return ReadWith(reader, response); });
}

void DirectDatabaseAccessServicesImpl::SetApiKey(Data::Interfaces::ISecureString* key, Core::IErrorCode**) {
    Core::Ptr<Data::Interfaces::ISecureString> incoming(key);
    std::swap(m_apiKey, incoming);
}

Platform::Interfaces::IUrl* DirectDatabaseAccessServicesImpl::GetUrl() { return m_url.GetInterface().GetRaw(); }

bool DirectDatabaseAccessServicesImpl::GetDatabasesAsync(Platform::Interfaces::IAsyncTask** task,
                                                         Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(task);
        GetJson("databases/list", &Dda::ToDatabases).MoveTo(task);
        return true;
    });
}

bool DirectDatabaseAccessServicesImpl::GetDatabaseNamesAsync(Platform::Interfaces::IAsyncTask** task,
                                                             Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(task);
        GetJson("databases", &Dda::ToDatabaseNames).MoveTo(task);
        return true;
    });
}

bool DirectDatabaseAccessServicesImpl::GetDatabaseTablesAsync(const char* database,
                                                              Platform::Interfaces::IAsyncTask** task,
                                                              Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(database);
        Core::CheckOutPointer(task);
        GetJson("databases/" + EncodeName(database, "Database") + "/tables", &Dda::ToTables).MoveTo(task);
        return true;
    });
}

bool DirectDatabaseAccessServicesImpl::GetDatabaseTableColumnsAsync(const char* database, const char* table,
                                                                    Platform::Interfaces::IAsyncTask** task,
                                                                    Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(database);
        Core::CheckNotNull(table);
        Core::CheckOutPointer(task);
        GetJson("databases/" + EncodeName(database, "Database") + "/tables/" + EncodeName(table, "Table") + "/columns",
                &Dda::ToColumns)
            .MoveTo(task);
        return true;
    });
}

void DirectDatabaseAccessServicesImpl::Single(const char* database, const char* text, std::uint64_t size,
                                              const char* last, Platform::Interfaces::IAsyncTask** task,
                                              Core::IErrorCode** error) const {
    Core::CallBoundaryVoid(error, [&] {
        Core::CheckNotNull(database);
        Core::CheckNotNull(text);
        if (size == 0)
            throw std::runtime_error("QuerySize param must not be 0 pass in str.size()!");
        // Checked before anything is sent: a refused call runs nothing on the server.
        Core::CheckOutPointer(task);
        const std::string path = MakePath("databases/" + EncodeName(database, "Database") + "/" + last);
        Post(path, Json::QuoteString(std::string_view(text, size)), Reader::Csv).MoveTo(task);
    });
}

void DirectDatabaseAccessServicesImpl::Multiple(const char* database, Data::Interfaces::IVariantPairList* statements,
                                                const char* last, Platform::Interfaces::IAsyncTask** task,
                                                Core::IErrorCode** error) const {
    Core::CallBoundaryVoid(error, [&] {
        Core::CheckNotNull(database);
        Core::CheckNotNull(statements);
        Core::CheckOutPointer(task);
        const std::string path = MakePath("databases/" + EncodeName(database, "Database") + "/multi/" + last);
        Post(path, BatchBody(*statements), Reader::Bytes).MoveTo(task);
    });
}

void DirectDatabaseAccessServicesImpl::QueryAsync(const char* database, const char* query, std::uint64_t querySize,
                                                  Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
    Single(database, query, querySize, "query", task, error);
}

void DirectDatabaseAccessServicesImpl::ExecuteAsync(const char* database, const char* statement,
                                                    std::uint64_t statementSize,
                                                    Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) {
    Single(database, statement, statementSize, "exec", task, error);
}

void DirectDatabaseAccessServicesImpl::QueryMultipleAsync(const char* database,
                                                          Data::Interfaces::IVariantPairList* statements,
                                                          Platform::Interfaces::IAsyncTask** task,
                                                          Core::IErrorCode** error) {
    Multiple(database, statements, "query", task, error);
}

void DirectDatabaseAccessServicesImpl::ExecuteMultipleAsync(const char* database,
                                                            Data::Interfaces::IVariantPairList* statements,
                                                            Platform::Interfaces::IAsyncTask** task,
                                                            Core::IErrorCode** error) {
    Multiple(database, statements, "exec", task, error);
}

bool DirectDatabaseAccessServicesImpl::StreamAsync(const char* database, Platform::Interfaces::IAsyncTask** task,
                                                   Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(database);
        Core::CheckOutPointer(task);
        auto request = CreateRequest(MakePath("databases/" + EncodeName(database, "Database") + "/stream"),
                                     Platform::Interfaces::RequestMethod::Get, Http::AcceptAny);
        const Platform::Network::Http::HttpHeaders headers = MakeHeaders(false);
        if (!headers.IsEmpty())
            Core::CallChecked([&](Core::IErrorCode** failure) {
                return request->AddHeaders(headers.GetInterface().GetRaw(), failure);
            });
        Core::Ptr<Platform::Interfaces::IAsyncTask> started;
        const bool sent = Core::CallChecked([&](Core::IErrorCode** failure) {
            return request->GetResponseStreamAsync(started.GetAddressOf(), failure);
        });
        if (!sent || started.IsEmpty())
            throw std::runtime_error("Request failed");
        // The message names the service address, held by the conversion.
        const Platform::Network::Url url = m_url;
        Follow(started, request, [url](const Data::Variant& value) {
            return Dda::ToDatabaseStream(value, url);
        }).MoveTo(task);
        return true;
    });
}

bool DirectDatabaseAccessServicesImpl::GetApiKey(Data::Interfaces::ISecureString** key, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(key);
        Core::Ptr<Data::Interfaces::ISecureString> held = m_apiKey;
        if (!held.IsEmpty())
            held.MoveTo(key);
        return true;
    });
}

} // namespace ZR::Network::impl
