/*
 * Prepares what a request hands to curl and turns the end of a transfer into an error text or a
 * finished task. Headers go through in order: ReadHeaderLines validates them,
 * CheckCredentialHeaders tests them against the URL, and BuildHeaderList makes curl's list from
 * the lines, which it does not validate again. On the way back, TransferErrorText words a failure,
 * FailTask stores such a text in a task, and EndUnfinishedTask closes a task that has no final
 * status. The functions keep no state between calls.
 */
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

// DELETE counts as a body method through HasBody. Any value outside the six methods named in these
// two functions is refused.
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
        // The name has passed its own check by now, so the message can quote it.
        if (!Platform::Network::Http::IsValidHeaderValue(valueText))
            throw std::runtime_error("Request header refused: " + nameText);
        // The whole value must be "chunked" in any letter case; a list such as "gzip, chunked"
        // does not set the flag. Later lines never clear it.
        if (Core::ToLower(nameText) == "transfer-encoding" && Core::ToLower(valueText) == "chunked")
            chunked = true;
        lines.emplace_back(std::move(nameText), std::move(valueText));
    }
    if (!lines.empty()) {
        // Only the last value is trimmed, and only after validation, so trimming cannot hide a
        // character that the check refuses. A last value of nothing but blanks becomes empty and
        // is then sent in the "Name;" form by BuildHeaderList.
        std::string& last = lines.back().second;
        last = Core::TrimEnd(last);
    }
    return lines;
}

// The URL is examined only when a credential header is present; without one, even an unreadable
// URL passes here.
void CheckCredentialHeaders(const HeaderLines& headers, const std::string& url) {
    for (const auto& header : headers)
        if (IsCredentialHeader(header.first))
            if (std::string refusal = CheckCredentialsInClear(url); !refusal.empty())
                throw std::runtime_error(refusal);
}

// The caller owns the returned list and must keep it until the transfer is over, because curl does
// not copy a header list set on a handle, then free it with curl_slist_free_all. It is never null,
// as the Expect line is always added.
curl_slist* BuildHeaderList(const HeaderLines& headers, const std::vector<std::string>& accept,
                            Interfaces::RequestMethod method, bool dropCredentials) {
    curl_slist* list = nullptr;
    bool hasAccept = false;
    bool hasContentType = false;
    // curl_slist_append copies the text, so temporary strings may be passed. When it returns null
    // the old list still exists, and it is freed here because the caller will never receive it.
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
    // Types "text/html" and "application/json" give "Accept: text/html, application/json". Without
    // any, the bare "Accept:" stops curl from sending its default Accept header.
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

// CURLOPT_CUSTOMREQUEST replaces only the verb's text, not the way curl transfers, so the body
// must be set up separately. GET, HEAD and POST leave the handle untouched.
void SetCustomVerb(CURL* easy, Interfaces::RequestMethod method) {
    if (method == Interfaces::RequestMethod::Put)
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
    else if (method == Interfaces::RequestMethod::Delete)
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE");
    else if (method == Interfaces::RequestMethod::Patch)
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PATCH");
}

namespace {

bool Holds(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// What a failed TLS connection means to the user, from curl's code, the certificate check's
// result (OpenSSL's X509_V_ERR_ numbers) and curl's detail; empty for other failures.
std::string TlsReason(CURLcode result, long verify, const std::string& detail) {
    if (result == CURLE_PEER_FAILED_VERIFICATION) {
        switch (verify) {
        case 10: return "the server's certificate has expired";
        case 9: return "the server's certificate is not valid yet";
        case 18:
        case 19: return "the server's certificate is self-signed";
        case 2:
        case 20:
        case 21: return "the server's certificate is not issued by a trusted authority";
        case 23: return "the server's certificate has been revoked";
        case 62: return "the server's certificate is for another host name";
        default: break;
        }
        // Reached when the check's number is not listed above. A host name mismatch can be found
        // by curl itself while the chain verifies well, so its detail text is searched too.
        if (Holds(detail, "subject name") || Holds(detail, "host name") || Holds(detail, "hostname"))
            return "the server's certificate is for another host name";
        return "the server's certificate is not trusted";
    }
    // Send and receive errors also occur outside TLS setup, so they get a reason only from a
    // matching detail. A TLS connect error has a general reason to fall back on.
    if (result == CURLE_SSL_CONNECT_ERROR || result == CURLE_RECV_ERROR || result == CURLE_SEND_ERROR) {
        if (Holds(detail, "SSL_ERROR_SYSCALL") || Holds(detail, "unexpected eof") || Holds(detail, "reset by peer") ||
            Holds(detail, "Connection reset"))
            return "the server closed the connection during the TLS handshake";
        if (result == CURLE_SSL_CONNECT_ERROR)
            return "the TLS handshake with the server failed";
    }
    return {};
}

} // namespace

std::string TransferErrorText(CURLcode result, const char* errorBuffer, CURL* easy) {
    std::string message = curl_easy_strerror(result);
    const std::string detail = errorBuffer != nullptr ? errorBuffer : "";
    if (!detail.empty())
        message += ": " + detail;
    long verify = 0;
    // Needs the handle before it is cleaned up. Without a result, zero matches no listed case, and
    // TlsReason goes by the code and the detail alone.
    if (easy != nullptr && curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify) != CURLE_OK)
        verify = 0;
    const std::string reason = TlsReason(result, verify, detail);
    // The plain reason comes first and curl's text follows in brackets: "the server's certificate
    // has expired (...)". Failures without a TLS reason keep curl's text alone.
    return reason.empty() ? message : reason + " (" + message + ")";
}

void FailTask(Interfaces::IAsyncTask& task, std::int32_t code, const std::string& message, const char* function) {
    if (task.IsCompleted() || task.IsCancelled())
        return;
    const Data::Variant result = Data::Variant::FromErrorCode(Core::MakeError(code, message));
    // Result, error and status are all stored before completion is signalled, so a waiter that
    // wakes finds them in place.
    task.SetResult(&result);
    Platform::Logger::AppResult error(false);
    error.Message = message;
    error.Function = function;
    error.File = "FrameworkPlatform/Source/HttpClient";
    task.SetError(error);
    task.SetTaskStatus(Interfaces::Failed);
    task.SignalCompletion();
}

// Does nothing once the status is final, so it can be called at the end of any transfer. Unlike
// FailTask it stores no result, only a status and, when not cancelled, an error.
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
