#include <HttpClient/RequestCommon.h>

#include <HttpClient/RedirectPolicy.h>

#include <Core/ErrorCode.h>
#include <Core/StringFunctions.h>
#include <Data/Variant.h>
#include <Platform/AppResult.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Threading/AsyncTask.h>

#include <new>
#include <stdexcept>

namespace Platform::Windows::Network::Http {

namespace {

bool SameName(const std::string& a, const char* b) { return Core::EqualsIgnoreCase(a, b); }

} // namespace

bool HasBody(Interfaces::RequestMethod method) noexcept {
    return method == Interfaces::RequestMethod::Post || method == Interfaces::RequestMethod::Put ||
           method == Interfaces::RequestMethod::Delete || method == Interfaces::RequestMethod::Patch;
}

bool CanSend(Interfaces::RequestMethod method) noexcept {
    return method == Interfaces::RequestMethod::Get || method == Interfaces::RequestMethod::Head || HasBody(method);
}

HeaderLines ReadHeaderLines(Interfaces::IHttpHeaders& headers, bool& chunked) {
    chunked = false;
    HeaderLines lines;
    const std::uint64_t count = headers.GetCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        const char* name = headers.GetNameAt(i);
        std::string nameText = name != nullptr ? name : "";
        const char* value = headers.Get(nameText.c_str());
        std::string valueText = value != nullptr ? value : "";
        if (!Platform::Network::Http::IsValidHeaderName(nameText))
            throw std::runtime_error("Request header refused: invalid name");
        if (!Platform::Network::Http::IsValidHeaderValue(valueText))
            throw std::runtime_error("Request header refused: " + nameText);
        if (Core::ToLower(nameText) == "transfer-encoding" && Core::ToLower(valueText) == "chunked")
            chunked = true;
        lines.emplace_back(std::move(nameText), std::move(valueText));
    }
    if (!lines.empty()) {
        std::string& last = lines.back().second;
        last = Core::TrimEnd(last);
    }
    return lines;
}

void CheckCredentialHeaders(const HeaderLines& headers, const std::string& url) {
    for (const auto& header : headers)
        if (IsCredentialHeader(header.first))
            if (std::string refusal = CheckCredentialsInClear(url); !refusal.empty())
                throw std::runtime_error(refusal);
}

curl_slist* BuildHeaderList(const HeaderLines& headers, const std::vector<std::string>& accept,
                            Interfaces::RequestMethod method, bool dropCredentials) {
    curl_slist* list = nullptr;
    bool hasAccept = false;
    bool hasContentType = false;
    auto append = [&list](const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) {
            curl_slist_free_all(list);
            throw std::bad_alloc();
        }
        list = next;
    };
    for (const auto& [name, value] : headers) {
        if (dropCredentials && IsCredentialHeader(name))
            continue;
        hasAccept = hasAccept || SameName(name, "Accept");
        hasContentType = hasContentType || SameName(name, "Content-Type");
        // "Name;" is how curl sends a header with an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!hasAccept) {
        std::string types;
        for (const std::string& type : accept)
            types += (types.empty() ? "" : ", ") + type;
        append(types.empty() ? std::string("Accept:") : "Accept: " + types);
    }
    // curl's own additions that the request never asked for.
    append("Expect:");
    if (HasBody(method) && !hasContentType)
        append("Content-Type:");
    return list;
}

void SetCustomVerb(CURL* easy, Interfaces::RequestMethod method) {
    if (method == Interfaces::RequestMethod::Put)
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
    else if (method == Interfaces::RequestMethod::Delete)
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
    else if (method == Interfaces::RequestMethod::Patch)
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PATCH");
}

std::string TransferErrorText(CURLcode result, const char* errorBuffer) {
    std::string message = curl_easy_strerror(result);
    if (errorBuffer != nullptr && errorBuffer[0] != '\0')
        message += std::string(": ") + errorBuffer;
    return message;
}

void FailTask(Interfaces::IAsyncTask& task, std::int32_t code, const std::string& message, const char* function) {
    if (task.IsCompleted() || task.IsCancelled())
        return;
    const Data::Variant result = Data::Variant::FromErrorCode(Core::MakeError(code, message));
    task.SetResult(&result);
    Platform::Logger::AppResult error(false);
    error.Message = message;
    error.Function = function;
    error.File = "FrameworkPlatform/Source/HttpClient";
    task.SetError(error);
    task.SetTaskStatus(Interfaces::Failed);
    task.SignalCompletion();
}

void EndUnfinishedTask(Interfaces::IAsyncTask& task, bool cancelled) {
    if (Platform::Threading::impl::AsyncTaskImpl::IsFinal(task.GetStatus()))
        return;
    if (cancelled) {
        task.SetTaskStatus(Interfaces::Cancelled);
    } else {
        Platform::Logger::AppResult error(false);
        error.Message = "The request ended without a response";
        task.SetError(error);
        task.SetTaskStatus(Interfaces::Failed);
    }
    task.SignalCompletion();
}

} // namespace Platform::Windows::Network::Http
