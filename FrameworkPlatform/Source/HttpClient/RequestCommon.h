#pragma once

#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Interfaces/IHttpClient.h>
#include <Platform/Interfaces/IHttpHeaders.h>

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Windows::Network::Http {

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

// Methods that send a body; only these and GET and HEAD are ever sent.
bool HasBody(Interfaces::RequestMethod method) noexcept;
bool CanSend(Interfaces::RequestMethod method) noexcept;

// The headers as name and value lines, trailing blanks of the whole block removed.
// A name that is no token, or a value with CR, LF or NUL, throws "Request header
// refused: ..." (the value is never part of the text): they would forge headers.
// chunked tells whether a line asks for chunked transfer encoding.
HeaderLines ReadHeaderLines(Interfaces::IHttpHeaders& headers, bool& chunked);

// Throws when a credential header would go in clear to another machine.
void CheckCredentialHeaders(const HeaderLines& headers, const std::string& url);

// The header list of a transfer: the request's lines (without credentials when
// dropCredentials), Accept from the accept types unless given, and curl's own
// Expect and Content-Type additions switched off.
curl_slist* BuildHeaderList(const HeaderLines& headers, const std::vector<std::string>& accept,
                            Interfaces::RequestMethod method, bool dropCredentials);

// The method's request line verb for body methods other than POST.
void SetCustomVerb(CURL* easy, Interfaces::RequestMethod method);

// Why curl ended a transfer: its text for the code and the details it wrote.
// curl's text and detail of a failed transfer; a TLS failure is said in plain words first
// (an expired, self-signed or untrusted certificate, one for another host, a handshake the
// server closed), from the transfer's certificate check when the handle is given.
std::string TransferErrorText(CURLcode result, const char* errorBuffer, CURL* easy = nullptr);

// Fails a task that has not ended: an ErrorCode result and the error of the function.
void FailTask(Interfaces::IAsyncTask& task, std::int32_t code, const std::string& message, const char* function);

// Ends a task that the transfer left unfinished, so that no waiter is left behind:
// cancelled, or failed as ended without a response.
void EndUnfinishedTask(Interfaces::IAsyncTask& task, bool cancelled);

} // namespace Platform::Windows::Network::Http
