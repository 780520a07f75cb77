#include "TarselServicesImpl.h"
#include "RequestSending.h"

#include "Limits.h"
#include <Core/ErrorCode.h>
#include <Core/ObjectLock.h>
#include <Core/StringFunctions.h>
#include <Data/Exports.h>
#include <Data/ExportsSecurity.h>
#include <Platform/AppResult.h>
#include <Platform/Application.h>
#include <Platform/Fatal.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/HttpResponse.h>
#include <Platform/Logger.h>
#include <Platform/Threading/AlertableEvent.h>
#include <Platform/Threading/ThreadHelpers.h>
#include <Platform/Threading/Threading.h>
#include <Tarsel/ServicesHttpClient.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Tarsel::impl {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/TarselServicesImpl.cpp";
constexpr std::uint32_t AcceptJson = 15;

using Platform::Network::Http::HttpRequest;
using Platform::Network::Http::HttpResponse;
using Platform::Threading::AsyncTask;

Core::Ptr<Platform::Interfaces::IAsyncTask> NewResultTask() {
    return Core::Ptr<Platform::Interfaces::IAsyncTask>::Adopt(new Platform::Threading::impl::AsyncTaskImpl());
}

// The response a completed HTTP task carries.
HttpResponse ResponseOf(const Data::Variant& result) {
    return HttpResponse(
        Platform::Threading::AsyncTaskWithResultBase<Platform::Interfaces::IHttpResponse>::ReadResult(result));
}

// The text the HTTP layer gave for an exchange that ended without a response.
std::string TransportError(const AsyncTask& http, const char* otherwise) {
    const std::string message = http.IsEmpty() ? std::string() : http.GetErrorMessage();
    return message.empty() ? std::string(otherwise) : message;
}

// The pipelines' skeleton: the result task, the HTTP task, a status callback whose handlers
// run on the calling thread. An exchange that ends without a response fails the result task
// with the HTTP layer's text, so that no waiter waits for ever.
template <class OnResponse>
AsyncTask RunPipeline(const HttpRequest& request, const char* function, OnResponse onResponse) {
    Core::Ptr<Platform::Interfaces::IAsyncTask> result = NewResultTask();
    try {
        const AsyncTask http = request.GetResponseAsync();
        auto callback = Platform::Threading::AsyncTaskStatusCallback::Create();
        Platform::Threading::AsyncTaskStatusCallback::SetOnCompleted(callback, [result, function, onResponse](
                                                                                   AsyncTask, Data::Variant value) {
            try {
                onResponse(result, ResponseOf(value));
            } catch (const std::exception& e) {
                Platform::Threading::Fail(result, Platform::Logger::AppResult(Platform::Logger::LevelError, function,
                                                                              SourceFile, __LINE__, "%s", e.what()));
            }
        });
        Platform::Threading::AsyncTaskStatusCallback::SetOnFailed(callback, [result, function](AsyncTask task,
                                                                                               Core::ErrorCode) {
            const std::string error = TransportError(task, "The request failed without a response");
            Platform::Threading::Fail(result, Platform::Logger::AppResult(Platform::Logger::LevelError, function,
                                                                          SourceFile, __LINE__, "%s", error.c_str()));
        });
        Platform::Threading::AsyncTaskStatusCallback::SetOnCancelled(callback, [result, function](AsyncTask task) {
            const std::string error = TransportError(task, "The exchange ended without a response");
            Platform::Threading::Fail(result, Platform::Logger::AppResult(Platform::Logger::LevelError, function,
                                                                          SourceFile, __LINE__, "%s", error.c_str()));
        });
        http->SetStatusCallback(callback.GetRaw());
    } catch (const std::exception& e) {
        Platform::Threading::Fail(result, Platform::Logger::AppResult(Platform::Logger::LevelError, function,
                                                                      SourceFile, __LINE__, "%s", e.what()));
    }
    return AsyncTask(std::move(result));
}

std::string Base64(const std::string& text) {
    Core::Ptr<Data::Interfaces::IEncoding> encoder;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Data_CreateEncodingInstanceBase64(encoder.GetAddressOf(), error); });
    Core::Ptr<Data::Interfaces::IArray> input;
    Data_CreateArray(input.GetAddressOf());
    input->Assign(text.data(), 1, text.size());
    Core::Ptr<Data::Interfaces::IArray> output;
    const bool encoded = Core::CallChecked(
        [&](Core::IErrorCode** error) { return encoder->Encode(input.GetRaw(), output.GetAddressOf(), error); });
    // The input held the secret as well.
    if (input->GetSize() > 0)
        OPENSSL_cleanse(input->GetBuffer(), input->GetSize());
    if (!encoded || output.IsEmpty())
        throw std::runtime_error("Base64 encoding failed");
    return std::string(static_cast<const char*>(output->GetData()), output->GetSize());
}

} // namespace

Core::Ptr<Data::Interfaces::ISecureString> MakeSecureString(const std::string& text) {
    Core::Ptr<Data::Interfaces::IString> plain;
    Data_CreateString(plain.GetAddressOf());
    plain->SetUtf8(text.data(), text.size());
    Core::Ptr<Data::Interfaces::ISecureString> secret;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSecureString(plain.GetRaw(), secret.GetAddressOf(), error);
    });
    plain->Clear();
    return secret;
}

std::string RevealSecureString(const Core::Ptr<Data::Interfaces::ISecureString>& secret) {
    if (secret.IsEmpty() || secret->GetLength() == 0)
        return {};
    Core::Ptr<Data::Interfaces::IString> text;
    Core::CallChecked([&](Core::IErrorCode** error) { return secret->GetText(text.GetAddressOf(), error); });
    if (text.IsEmpty())
        return {};
    const char* utf8 = text->GetUtf8();
    std::string revealed = utf8 != nullptr ? std::string(utf8) : std::string();
    text->Clear();
    return revealed;
}

void WipeText(std::string& text) noexcept {
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

TarselServicesImpl::TarselServicesImpl(const ServicesUrl& address, std::int32_t proxyKind,
                                       ServiceAccountSource serviceAccount)
    : servicesUrl(address), serviceAccountSource(std::move(serviceAccount)) {
    httpClient = Platform::Network::Http::HttpClient::Connect(servicesUrl.server, UserAgent, proxyKind).GetInterface();
    const std::string force = Platform::Application::GetEnvironmentVariable(ForceConnectVariable);
    if (!force.empty() && Core::ToLower(force) == "true")
        WaitUntilOnline();
}

void TarselServicesImpl::WaitUntilOnline() {
    // Start-up waits for the server, backing off between attempts instead of spinning.
    std::uint32_t pauseMs = 500;
    for (std::int32_t attempt = 1;; ++attempt) {
        const auto online = IsServicesOnlineAsync();
        online.WaitAlertable();
        if (online.GetValue())
            return;
        Platform::Logger::LogRecord(Platform::Logger::LevelInfo, "Tarsel::impl::TarselServicesImpl::TarselServicesImpl",
                                    SourceFile, __LINE__, "Tarsel services are not online (attempt %d), next in %u ms",
                                    attempt, pauseMs);
        const Platform::Threading::AlertableEvent never;
        Platform::Windows::Threading::ThreadHelpers::WaitForSingleObject(never, pauseMs, true, false);
        pauseMs = std::min<std::uint32_t>(pauseMs * 2, 10000);
    }
}

std::string TarselServicesImpl::RequestPath(const std::string& path) const { return servicesUrl.basePath + path; }

Platform::Threading::AsyncTaskWithResultValue<bool> TarselServicesImpl::IsServicesOnlineAsync() {
    Core::Ptr<Platform::Interfaces::IAsyncTask> result = NewResultTask();
    try {
        const HttpRequest request = CreateOpenRequest("healthcheck", AcceptOf(AcceptJson), 0);
        const AsyncTask http = request.GetResponseAsync();
        auto callback = Platform::Threading::AsyncTaskStatusCallback::Create();
        Platform::Threading::AsyncTaskStatusCallback::SetOnCompleted(
            callback, [result](AsyncTask, Data::Variant value) {
                bool online = false;
                try {
                    online = ResponseOf(value).GetStatusCode() == 200;
                } catch (const std::exception&) {
                }
                Platform::Threading::Complete(result, Data::Variant(online));
            });
        Platform::Threading::AsyncTaskStatusCallback::SetOnFailed(callback, [result](AsyncTask, Core::ErrorCode) {
            Platform::Threading::Complete(result, Data::Variant(false));
        });
        Platform::Threading::AsyncTaskStatusCallback::SetOnCancelled(
            callback, [result](AsyncTask) { Platform::Threading::Complete(result, Data::Variant(false)); });
        http->SetStatusCallback(callback.GetRaw());
    } catch (const std::exception& e) {
        Platform::Threading::Fail(result,
                                  Platform::Logger::AppResult(Platform::Logger::LevelError,
                                                              "Tarsel::impl::TarselServicesImpl::IsServicesOnlineAsync",
                                                              SourceFile, __LINE__, "%s", e.what()));
    }
    return AsyncTask(std::move(result));
}

Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IJsonDocument>
TarselServicesImpl::DownloadJson(HttpRequest request) {
    return RunPipeline(request, "Tarsel::impl::TarselServicesImpl::DownloadJson",
                       [](const Core::Ptr<Platform::Interfaces::IAsyncTask>& result, const HttpResponse& response) {
                           const std::int32_t status = response.GetStatusCode();
                           const std::string body = response.GetBodyText();
                           if (status != 200) {
                               Platform::Threading::Fail(
                                   result,
                                   Platform::Logger::AppResult(
                                       Platform::Logger::LevelError, "Tarsel::impl::TarselServicesImpl::DownloadJson",
                                       SourceFile, __LINE__, "Response failed: Code %d :: %s", status, body.c_str()));
                               return;
                           }
                           // The verdict of the parser is the caller's to read (IsValid).
                           Core::Ptr<Data::Interfaces::IJsonDocument> document;
                           Data_CreateJsonDocument(document.GetAddressOf());
                           document->SetText(body.data(), body.size());
                           Platform::Threading::Complete(result, Data::Variant(document));
                       });
}

Platform::Threading::AsyncTaskWithResultValue<int> TarselServicesImpl::PostRequest(HttpRequest request) {
    return RunPipeline(request, "Tarsel::impl::TarselServicesImpl::PostRequest",
                       [](const Core::Ptr<Platform::Interfaces::IAsyncTask>& result, const HttpResponse& response) {
                           const std::int32_t status = response.GetStatusCode();
                           if (status == 200) {
                               Platform::Logger::LogRecord(Platform::Logger::LevelDebug,
                                                           "Tarsel::impl::TarselServicesImpl::PostRequest", SourceFile,
                                                           __LINE__, "Got POST response: %d", status);
                           } else {
                               const std::string body = response.GetBodyText();
                               Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                                           "Tarsel::impl::TarselServicesImpl::PostRequest", SourceFile,
                                                           __LINE__, "POST failed: %d: %s", status, body.c_str());
                           }
                           // The caller decides by the status.
                           Platform::Threading::Complete(result, Data::Variant(static_cast<std::int32_t>(status)));
                       });
}

Platform::Threading::AsyncTaskWithResultBase<Data::Interfaces::IArray>
TarselServicesImpl::DownloadData(HttpRequest request) {
    return RunPipeline(request, "Tarsel::impl::TarselServicesImpl::DownloadData",
                       [](const Core::Ptr<Platform::Interfaces::IAsyncTask>& result, const HttpResponse& response) {
                           const std::int32_t status = response.GetStatusCode();
                           if (status != 200) {
                               const std::string body = response.GetBodyText();
                               Platform::Threading::Fail(
                                   result, Platform::Logger::AppResult(Platform::Logger::LevelError,
                                                                       "Tarsel::impl::TarselServicesImpl::DownloadData",
                                                                       SourceFile, __LINE__, "%s", body.c_str()));
                               return;
                           }
                           Core::Ptr<Data::Interfaces::IArray> bytes;
                           Data_CreateArray(bytes.GetAddressOf());
                           const std::uint64_t size = response->GetBodySize();
                           if (size > 0)
                               bytes->Assign(response->GetBody(), 1, size);
                           Platform::Threading::Complete(result, Data::Variant(bytes));
                       });
}

AsyncTask TarselServicesImpl::RunResponsePipeline(HttpRequest request, const char* function,
                                                  ResponseHandler onResponse) {
    return RunPipeline(request, function, std::move(onResponse));
}

HttpRequest TarselServicesImpl::CreateOpenRequest(const std::string& path,
                                                  Core::Ptr<Platform::Interfaces::IAcceptTypes> acceptTypes,
                                                  std::int32_t method) {
    const Platform::Network::Http::HttpClient client(httpClient);
    return Bounded(HttpRequest(client.CreateRequest(
        RequestPath(path), static_cast<Platform::Interfaces::RequestMethod>(method), acceptTypes.GetRaw())));
}

HttpRequest TarselServicesImpl::CreateUserProtectedRequest(const std::string& path,
                                                           Core::Ptr<Platform::Interfaces::IAcceptTypes> acceptTypes,
                                                           std::int32_t method) {
    std::string token;
    {
        Core::ObjectLock lock(*this);
        token = RevealSecureString(accessToken);
    }
    if (token.empty())
        Platform::Logger::Fatal("Tarsel::impl::TarselServicesImpl::CreateUserProtectedRequest", SourceFile, __LINE__,
                                "Invalid access token. User not authorized");
    try {
        HttpRequest request = CreateOpenRequest(path, std::move(acceptTypes), method);
        request.AddHeaders(CreateTokenAuthorizationHeaders(token));
        WipeText(token);
        return request;
    } catch (...) {
        WipeText(token);
        throw;
    }
}

HttpRequest TarselServicesImpl::CreateServiceRequest(const std::string& path,
                                                     Core::Ptr<Platform::Interfaces::IAcceptTypes> acceptTypes) {
    HttpRequest request = CreateOpenRequest(path, std::move(acceptTypes), 0);
    request.AddHeaders(CreateServiceAuthorizationHeaders());
    return request;
}

Core::Ptr<Platform::Interfaces::IHttpHeaders>
TarselServicesImpl::CreateBasicAuthorizationHeaders(const std::string& user, const std::string& secret) {
    std::string pair = user + ":" + secret;
    std::string encoded;
    try {
        encoded = Base64(pair);
    } catch (...) {
        WipeText(pair);
        throw;
    }
    WipeText(pair);
    Platform::Network::Http::HttpHeaders headers;
    std::string value = "Basic " + encoded;
    WipeText(encoded);
    headers.Add("Authorization", value);
    WipeText(value);
    return headers.GetInterface();
}

Core::Ptr<Platform::Interfaces::IHttpHeaders>
TarselServicesImpl::CreateTokenAuthorizationHeaders(const std::string& token) {
    Core::Ptr<ICredentials> held;
    std::string stored;
    {
        Core::ObjectLock lock(*this);
        held = credentials;
        if (!held.IsEmpty())
            stored = RevealSecureString(accessToken);
    }
    // The scheme follows the kind of the last successful sign-in.
    std::string value = held.IsEmpty() ? "Bearer " + token : "Negotiate " + stored;
    WipeText(stored);
    Platform::Network::Http::HttpHeaders headers;
    try {
        headers.Add("Authorization", value);
    } catch (...) {
        WipeText(value);
        throw;
    }
    WipeText(value);
    return headers.GetInterface();
}

Core::Ptr<Platform::Interfaces::IHttpHeaders> TarselServicesImpl::CreateAuthorizationHeaders() {
    std::string token;
    {
        Core::ObjectLock lock(*this);
        token = RevealSecureString(accessToken);
    }
    if (token.empty())
        Platform::Logger::Fatal("Tarsel::impl::TarselServicesImpl::CreateAuthorizationHeaders", SourceFile, __LINE__,
                                "Invalid access token. User not authorized");
    auto headers = CreateTokenAuthorizationHeaders(token);
    WipeText(token);
    return headers;
}

ServiceAccount TarselServicesImpl::GetServiceAccount() {
    {
        Core::ObjectLock lock(*this);
        if (serviceAccountRead)
            return serviceAccount;
    }
    ServiceAccount read = serviceAccountSource ? serviceAccountSource(servicesUrl) : ServiceAccount{};
    if (read.Password.IsEmpty() || read.Password->GetLength() == 0)
        Platform::Logger::Fatal("Tarsel::impl::TarselServicesImpl::GetServiceAccount", SourceFile, __LINE__,
                                "Service account password is not configured");
    if (read.UserName.empty())
        read.UserName = "Tarsel";
    Core::ObjectLock lock(*this);
    serviceAccount = read;
    serviceAccountRead = true;
    return serviceAccount;
}

Core::Ptr<Platform::Interfaces::IHttpHeaders> TarselServicesImpl::CreateServiceAuthorizationHeaders() {
    const ServiceAccount account = GetServiceAccount();
    std::string secret = RevealSecureString(account.Password);
    try {
        auto headers = CreateBasicAuthorizationHeaders(account.UserName, secret);
        WipeText(secret);
        return headers;
    } catch (...) {
        WipeText(secret);
        throw;
    }
}

TarselSession TarselServicesImpl::GetSession() {
    Core::ObjectLock lock(*this);
    return TarselSession{accessToken, userName, credentials, password, servicePrincipalName};
}

void TarselServicesImpl::SetSession(TarselSession session) {
    TarselSession old;
    {
        Core::ObjectLock lock(*this);
        std::swap(accessToken, session.accessToken);
        std::swap(userName, session.userName);
        std::swap(credentials, session.credentials);
        std::swap(password, session.password);
        std::swap(servicePrincipalName, session.servicePrincipalName);
        ++sessionGeneration;
    }
    // The replaced fields are released outside the lock.
}

bool TarselServicesImpl::HasAccessToken() {
    Core::ObjectLock lock(*this);
    return !accessToken.IsEmpty() && accessToken->GetLength() > 0;
}

} // namespace Tarsel::impl

namespace Tarsel {

Core::Ptr<ITarselServices> CreateTarselServices(const ServicesUrl& address, std::int32_t proxyKind) {
    return Core::MakeObject<impl::TarselServicesImpl>(address, proxyKind);
}

Core::Ptr<ITarselServices> CreateTarselServices(const ServicesUrl& address, std::int32_t proxyKind,
                                                const std::string& databaseDriver) {
    auto services = Core::MakeObject<impl::TarselServicesImpl>(address, proxyKind);
    services->SetDatabaseDriver(databaseDriver);
    return services;
}

} // namespace Tarsel

namespace Tarsel {

Core::Ptr<Platform::Interfaces::IHttpClient> GetServicesHttpClient(const Core::Ptr<ITarselServices>& services) {
    // Only this library's services hold an HTTP client; ITarselServices does not hand one out.
    if (const auto* own = dynamic_cast<const impl::TarselServicesImpl*>(services.GetRaw()))
        return own->GetHttpClient();
    return {};
}

} // namespace Tarsel
