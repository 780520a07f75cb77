#include <ZR/Services/HttpReaders.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ExportsTableConversion.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/ITable.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/SuccessfulResponse.h>

#include <curl/curl.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace ZR::Network::Http {

namespace {

std::string_view Body(Platform::Interfaces::IHttpResponse& response) {
    const auto* body = reinterpret_cast<const char*>(response.GetBody());
    const std::uint64_t size = response.GetBodySize();
    return body != nullptr ? std::string_view(body, size) : std::string_view();
}

// The text after the first "filename=", up to a further one, without surrounding quotes.
std::string FileNameOf(std::string_view disposition) {
    static constexpr std::string_view Key = "filename=";
    const std::size_t start = disposition.find(Key);
    if (start == std::string_view::npos)
        return {};
    std::string_view name = disposition.substr(start + Key.size());
    name = name.substr(0, name.find(Key));
    while (!name.empty() && name.front() == '"')
        name.remove_prefix(1);
    while (!name.empty() && name.back() == '"')
        name.remove_suffix(1);
    return std::string(name);
}

template <class F>
void RunReader(Platform::Interfaces::IHttpResponse* response, Data::Structures::_VARIANT* result,
               Core::IErrorCode** error, F read) {
    Core::CallBoundaryVoid(error, [&] {
        Core::CheckNotNull(response);
        Core::CheckNotNull(result);
        read(*response).CopyTo(result);
    });
}

Platform::Threading::AsyncTask Receive(Platform::Interfaces::IHttpRequest* request,
                                       Platform_HttpResultCallback reader) {
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    Core::CallChecked([&](Core::IErrorCode** error) {
        Platform_ReceiveSuccessfulHttpResponse(request, reader, task.GetAddressOf(), error);
    });
    if (task.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Platform::Interfaces::IAsyncTask>());
    return Platform::Threading::AsyncTask(std::move(task));
}

} // namespace

std::string AcceptedEncodings() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    const bool brotli = info != nullptr && (info->features & CURL_VERSION_BROTLI) != 0;
    return brotli ? "gzip, deflate, br" : "gzip, deflate";
}

void AddAcceptType(Platform::Interfaces::IAcceptTypes* acceptTypes, std::uint32_t kind) {
    if (acceptTypes == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Platform::Interfaces::IAcceptTypes>());
    Platform::Network::Http::AddAcceptType(Core::Ptr<Platform::Interfaces::IAcceptTypes>(acceptTypes), kind);
}

Data::Variant ReadJsonBody(Platform::Interfaces::IHttpResponse& response) {
    Core::Ptr<Data::Interfaces::IJsonDocument> document;
    if (!Data_CreateJsonDocument(document.GetAddressOf()) || document.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IJsonDocument>());
    const std::string_view body = Body(response);
    document->SetText(body.data(), body.size());
    return Data::Variant(document);
}

Data::Variant ReadByteArray(Platform::Interfaces::IHttpResponse& response) {
    Core::Ptr<Data::Interfaces::IArray> array;
    if (!Data_CreateArray(array.GetAddressOf()) || array.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::IArray>());
    const std::string_view body = Body(response);
    array->Assign(body.data(), 1, body.size());
    return Data::Variant(array);
}

Data::Variant ReadCsvTable(Platform::Interfaces::IHttpResponse& response) {
    const std::string_view body = Body(response);
    Core::Ptr<Data::Interfaces::ITable> table;
    Core::CallChecked([&](Core::IErrorCode** error) {
        // An empty body still comes with a text, so the parser names the empty input.
        return Data_ParseCsv(body.data() != nullptr ? body.data() : "", body.size(), table.GetAddressOf(), error);
    });
    if (table.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::ITable>());
    if (const char* disposition = response.GetHeader("Content-Disposition")) {
        if (std::string_view(disposition).find("filename=") != std::string_view::npos) {
            const std::string name = FileNameOf(disposition);
            Core::CallChecked([&](Core::IErrorCode** error) { return table->SetName(name.c_str(), error); });
        }
    }
    return Data::Variant::FromObject(Core::Ptr<Core::IObject>(static_cast<Core::IObject*>(table.GetRaw())));
}

void JsonBodyReader(Platform::Interfaces::IHttpRequest*, Platform::Interfaces::IHttpResponse* response,
                    Data::Structures::_VARIANT* result, Core::IErrorCode** error) {
    RunReader(response, result, error, ReadJsonBody);
}

void ByteArrayReader(Platform::Interfaces::IHttpRequest*, Platform::Interfaces::IHttpResponse* response,
                     Data::Structures::_VARIANT* result, Core::IErrorCode** error) {
    RunReader(response, result, error, ReadByteArray);
}

void CsvTableReader(Platform::Interfaces::IHttpRequest*, Platform::Interfaces::IHttpResponse* response,
                    Data::Structures::_VARIANT* result, Core::IErrorCode** error) {
    RunReader(response, result, error, ReadCsvTable);
}

Platform::Threading::AsyncTask ReadJsonAsync(Platform::Interfaces::IHttpRequest* request) {
    return Receive(request, &JsonBodyReader);
}

Platform::Threading::AsyncTask ReadArrayAsync(Platform::Interfaces::IHttpRequest* request) {
    return Receive(request, &ByteArrayReader);
}

Platform::Threading::AsyncTask GetResponseStreamAsync(Platform::Interfaces::IHttpRequest* request) {
    auto* streaming = dynamic_cast<Platform::Interfaces::IHttpRequest2*>(request);
    if (streaming == nullptr)
        throw std::runtime_error("Method not supported by the current implementation. Make sure to update DLL!");
    Core::Ptr<Platform::Interfaces::IAsyncTask> task;
    const bool started = Core::CallChecked(
        [&](Core::IErrorCode** error) { return streaming->GetResponseStreamAsync(task.GetAddressOf(), error); });
    if (!started || task.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Platform::Interfaces::IAsyncTask>());
    return Platform::Threading::AsyncTask(std::move(task));
}

Core::Ptr<Platform::Interfaces::IAsyncStream> GetAsyncStream(Platform::Interfaces::IHttpResponseStream* stream) {
    if (stream == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Platform::Interfaces::IHttpResponseStream>());
    Platform::Interfaces::IAsyncStream* body =
        Core::CallChecked([&](Core::IErrorCode** error) { return stream->GetStream(error); });
    if (body == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Platform::Interfaces::IAsyncStream>());
    return Core::Ptr<Platform::Interfaces::IAsyncStream>(body);
}

} // namespace ZR::Network::Http
