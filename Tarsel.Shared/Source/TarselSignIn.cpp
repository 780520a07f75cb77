/*
 * Signs a user in, by a Negotiate handshake with Windows credentials or by name and password, and
 * renews that sign-in on a worker thread. Both AuthenticateUser overloads block until a token is
 * found, commit it to the session and then start a request for the user document with it.
 * RefreshLoginAsync probes the current token, and a refused probe leads through StartRenewal to
 * SignInAgain, which repeats the sign-in from what the session holds. The session and its
 * generation sit behind the object's lock, while the renewal's progress has a mutex of its own.
 */
#include "RequestSending.h"
#include "TarselServicesImpl.h"
#include "Json/JsonReading.h"

#include <Core/ErrorCode.h>
#include <Core/ObjectLock.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/Exports.h>
#include <Data/JsonDocument.h>
#include <Platform/Fatal.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Http/HttpResponse.h>
#include <Platform/Logger.h>
#include <Tarsel/Json/AnswerJson.h>
#include <Tarsel/Modules/Authorization/Windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Tarsel::impl {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/TarselSignIn.cpp";
constexpr std::uint32_t AcceptJson = 15;
// Both sign-in overloads log under this same function name.
constexpr const char* WindowsSignIn = "Tarsel::impl::TarselServicesImpl::AuthenticateUser";

using Platform::Network::Http::HttpRequest;
using Platform::Network::Http::HttpResponse;
using Platform::Threading::AsyncTask;

void Info(std::int32_t line, const std::string& message) {
    // The message goes in as an argument to "%s", so a percent sign in a principal or package name
    // is not read as a format.
    Platform::Logger::LogRecord(Platform::Logger::LevelInfo, WindowsSignIn, SourceFile, line, "%s", message.c_str());
}

// Leaves the bare token: "Negotiate abc=" becomes "abc=", and "Negotiate" alone becomes an empty
// string, which the caller reads as no token sent yet.
std::string WithoutScheme(std::string text) {
    const std::string scheme = "Negotiate";
    for (std::size_t at = text.find(scheme); at != std::string::npos; at = text.find(scheme, at))
        text.erase(at, scheme.size());
    return Core::Trim(text);
}

// The stripped challenge of the response; fails with the missing text, or with the schema
// text when it is not Negotiate.
std::string Challenge(const HttpResponse& response, const char* missing) {
    const std::optional<std::string> header = response.GetHeader("WWW-Authenticate");
    if (!header)
        Platform::Logger::Fatal(WindowsSignIn, SourceFile, __LINE__, missing);
    const std::string value = Core::Trim(*header);
    // rfind with position 0 can match only at the start, so this is a case-sensitive prefix test.
    // The returned value still carries the scheme word, which callers take off with WithoutScheme.
    if (value.rfind("Negotiate", 0) != 0)
        Platform::Logger::Fatal(
            WindowsSignIn, SourceFile, __LINE__,
            Core::StringFormat("Invalid WWW-Authenticate schema returned! Expected Negotiate, got [%s]", value));
    return value;
}

Core::Ptr<Data::Interfaces::IEncoding> Base64Encoder() {
    Core::Ptr<Data::Interfaces::IEncoding> encoder;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return Data_CreateEncodingInstanceBase64(encoder.GetAddressOf(), error); });
    return encoder;
}

std::string Encode(const Core::Ptr<Data::Interfaces::IEncoding>& encoder, Data::Interfaces::IArray* bytes) {
    Core::Ptr<Data::Interfaces::IArray> output;
    Core::CallChecked([&](Core::IErrorCode** error) { return encoder->Encode(bytes, output.GetAddressOf(), error); });
    if (output.IsEmpty() || output->GetSize() == 0)
        return {};
    // The length is passed explicitly, so the encoded bytes need no terminating zero.
    return std::string(static_cast<const char*>(output->GetData()), output->GetSize());
}

Core::Ptr<Data::Interfaces::IArray> Decode(const Core::Ptr<Data::Interfaces::IEncoding>& encoder,
                                           const std::string& text) {
    Core::Ptr<Data::Interfaces::IArray> input;
    Data_CreateArray(input.GetAddressOf());
    if (!text.empty())
        input->Assign(text.data(), 1, text.size());
    Core::Ptr<Data::Interfaces::IArray> output;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return encoder->Decode(input.GetRaw(), output.GetAddressOf(), error); });
    // The result is never a null pointer, even for empty text. The handshake loop relies on this,
    // because it tells its first round from later ones by whether inputToken is null.
    if (output.IsEmpty())
        Data_CreateArray(output.GetAddressOf());
    return output;
}

} // namespace

struct TarselServicesImpl::RenewalState {
    std::mutex Mutex;
    std::condition_variable Ended;
    bool Running = false;
    std::uint32_t Started = 0;
};

// Needs outbound credentials. The handshake runs synchronously on the calling thread, and only the
// closing request for the user document is left to the returned task.
ITarselServices::JsonTask TarselServicesImpl::AuthenticateUser(const Core::Ptr<ICredentials>& credentialsIn,
                                                               const std::string& spn) {
    if (credentialsIn.IsEmpty() || credentialsIn->GetCredentialUse() != CredentialUse::Outbound)
        Platform::Logger::Fatal(WindowsSignIn, SourceFile, __LINE__, "Outbound credentials are required!");
    const Platform::Network::Http::HttpClient client(httpClient);

    // The server's first answer may already carry the final token (autologon).
    const HttpRequest first = Bounded(HttpRequest(client.CreateRequest(
        RequestPath("user/sspi/login"), Platform::Interfaces::RequestMethod(0), AcceptOf(AcceptJson).GetRaw())));
    const HttpResponse answer = SendAndWait(first);
    std::string token = WithoutScheme(Challenge(answer, "WWW-Authenticate response is missing!"));
    if (!token.empty()) {
        Info(__LINE__, "Autologon was used to authenticate current windows user with the server.");
    } else {
        const std::string packageName = credentialsIn->GetSecurityPackage()->GetName();
        Info(__LINE__, "Autologon policy is disabled. Application will manually establish client security context!");
        Info(__LINE__, "SecurityPackage: " + packageName);
        Info(__LINE__, "ServicePrincipalName: " + spn);
        const Core::Ptr<Data::Interfaces::IEncoding> encoder = Base64Encoder();
        const Core::Ptr<IClientSecurityContext> context =
            Modules::Authorization::Windows::CreateClientSecurityContext(credentialsIn, spn);
        Core::Ptr<Data::Interfaces::IArray> inputToken;
        // Each round feeds the server's last token to the context and sends what comes out. For
        // example, round one passes null and sends the first client token; if the server answers
        // 200, its token is kept, and a context still incomplete gets one more Initialize with
        // that token before the loop ends.
        do {
            const Core::Ptr<Data::Interfaces::IArray> outputToken = context->Initialize(inputToken.GetRaw());
            // The pointer test matters on the first round: a context that completes at once has
            // still sent nothing, so its output must go to the server before the loop may end.
            if (context->IsComplete() && !inputToken.IsEmpty()) {
                Info(__LINE__, "Client completed the authentication");
                break;
            }
            const HttpRequest step = Bounded(HttpRequest(client.CreateRequest(RequestPath("/user/sspi/login"),
                                                                              Platform::Interfaces::RequestMethod(0),
                                                                              AcceptOf(AcceptJson).GetRaw())));
            Platform::Network::Http::HttpHeaders headers;
            headers.Add("Authorization", "Negotiate " + Encode(encoder, outputToken.GetRaw()));
            // Negotiate may settle on NTLM, which authenticates the connection itself, so the
            // connection has to stay open between rounds.
            headers.Add("Connection", "Keep-Alive");
            step.AddHeaders(headers.GetInterface());
            const HttpResponse response = SendAndWait(step);
            const std::string serverToken =
                WithoutScheme(Challenge(response, "Server did not respond with WWW-Authenticate challenge!"));
            inputToken = Decode(encoder, serverToken);
            // Only the token that comes with a 200 is the session's token; tokens of other answers
            // are just input for the next round.
            if (response.GetStatusCode() == 200) {
                Info(__LINE__,
                     "Server completed the authentication and client received the final token from the server");
                token = serverToken;
            }
        } while (!context->IsComplete());
    }
    // Reached with an empty token when no round brought a 200 with token text. The session is
    // still untouched here.
    if (token.empty())
        Platform::Logger::Fatal(
            WindowsSignIn, SourceFile, __LINE__,
            Core::StringFormat("Authorization with the server failed! SecurityPackage: %s, SPN: %s, Account: %s",
                               credentialsIn->GetSecurityPackage()->GetName(), spn, credentialsIn->GetPrincipalName()));

    // Only a successful sign-in replaces the session.
    TarselSession session = GetSession();
    session.accessToken = MakeSecureString(token);
    WipeText(token);
    // The session was copied whole, so the user name and password of an earlier password sign-in
    // stay in it.
    session.credentials = credentialsIn;
    session.servicePrincipalName = spn;
    SetSession(std::move(session));
    // Must follow SetSession, since building a user request throws while no token is held.
    return DownloadJson(CreateUserProtectedRequest("user", AcceptOf(AcceptJson), 0));
}

// Sends the name and password once as Basic authorisation and takes the token from the JSON body
// of a 200 answer. Every failure before SetSession leaves the previous session in place.
ITarselServices::JsonTask
TarselServicesImpl::AuthenticateUser(const std::string& name,
                                     const Core::Ptr<Data::Interfaces::ISecureString>& secret) {
    const char* function = "Tarsel::impl::TarselServicesImpl::AuthenticateUser";
    // An open request, because no user token exists yet; the Basic header is added by hand below.
    const HttpRequest request = CreateOpenRequest("user/login", AcceptOf(AcceptJson), 0);
    std::string password = RevealSecureString(secret);
    try {
        request.AddHeaders(CreateBasicAuthorizationHeaders(name, password));
    } catch (...) {
        // The revealed password is overwritten on this path too, so an error while building the
        // headers does not leave it in memory.
        WipeText(password);
        throw;
    }
    WipeText(password);
    HttpResponse response;
    try {
        response = SendAndWait(request);
    } catch (const std::exception& e) {
        // What the transport found (a certificate, a closed handshake, a refused plain-http
        // sign-in) goes with the failure.
        Platform::Logger::Fatal(function, SourceFile, __LINE__, std::string("User login failed: ") + e.what());
    }
    const std::string body = response.GetBodyText();
    if (response.GetStatusCode() != 200)
        Platform::Logger::Fatal(function, SourceFile, __LINE__, Core::StringFormat("User login failed: %s", body));
    // Raises "Json content is not valid!" for a body that is not JSON.
    const Data::JsonDocument document = Data::JsonDocument::Parse(body);
    std::string token;
    try {
        token = Json::ToToken(body);
    } catch (const std::exception& e) {
        Platform::Logger::Fatal(function, SourceFile, __LINE__, std::string("User login failed: ") + e.what());
    }

    // Only a successful sign-in replaces the session; Windows credentials stay when held.
    TarselSession session = GetSession();
    session.accessToken = MakeSecureString(token);
    WipeText(token);
    session.userName = name;
    // Kept so that SignInAgain can repeat this sign-in without asking the user.
    session.password = secret;
    SetSession(std::move(session));
    return DownloadJson(CreateUserProtectedRequest("user", AcceptOf(AcceptJson), 0));
}

void TarselServicesImpl::RefreshLoginAsync() {
    const HttpRequest request = CreateUserProtectedRequest("user", AcceptOf(AcceptJson), 0);
    std::uint64_t generation = 0;
    {
        Core::ObjectLock lock(*this);
        // Remembered before sending, so that a sign-in during the request makes the answer stale:
        // with 3 stored here and 4 committed meanwhile, a late 401 starts nothing.
        generation = sessionGeneration;
    }
    Core::Ptr<TarselServicesImpl> self(this);
    request.Send([self, generation](HttpResponse response) {
        // An empty response counts like a 401 and goes on to a renewal; any other status, a 500
        // included, ends here.
        if (!response.IsEmpty() && response.GetStatusCode() != 401)
            return;
        self->StartRenewal(generation);
    });
}

// The object's lock and the state's mutex are taken one after the other, never nested. The worker
// needs the object's lock for the session, so it must not be held across the renewal.
void TarselServicesImpl::StartRenewal(std::uint64_t generation) {
    std::shared_ptr<RenewalState> state;
    {
        Core::ObjectLock lock(*this);
        // A 401 for a token that a later sign-in already replaced asks for nothing.
        if (generation != sessionGeneration)
            return;
        if (!renewal)
            renewal = std::make_shared<RenewalState>();
        state = renewal;
    }
    {
        std::lock_guard lock(state->Mutex);
        // Two refused probes of the same generation therefore lead to one sign-in while the first
        // is running, and Started grows by one.
        if (state->Running)
            return;
        state->Running = true;
        ++state->Started;
    }
    Core::Ptr<TarselServicesImpl> self(this);
    // Both catch blocks are needed: an exception leaving a thread function would end the process.
    std::thread([self = std::move(self), state]() mutable {
        try {
            self->SignInAgain();
        } catch (const std::exception& e) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                        "Tarsel::impl::TarselServicesImpl::RefreshLoginAsync", SourceFile, __LINE__,
                                        "Renewing the session failed: %s", e.what());
        } catch (...) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                        "Tarsel::impl::TarselServicesImpl::RefreshLoginAsync", SourceFile, __LINE__,
                                        "Renewing the session failed");
        }
        // The worker gives up its reference to the services before it reports the end, so a waiter
        // that wakes no longer shares the object with it. The state outlives the object through
        // its own shared pointer.
        self.Reset();
        std::lock_guard lock(state->Mutex);
        state->Running = false;
        state->Ended.notify_all();
    }).detach();
}

// Windows credentials take precedence: a session that holds both kinds is renewed by the
// handshake, not by the password.
void TarselServicesImpl::SignInAgain() {
    const TarselSession session = GetSession();
    // The task of the user document is released unobserved.
    if (!session.credentials.IsEmpty())
        AuthenticateUser(session.credentials, session.servicePrincipalName);
    else
        AuthenticateUser(session.userName, session.password);
}

bool TarselServicesImpl::WaitForRenewal(std::int32_t timeoutMs) {
    std::shared_ptr<RenewalState> state;
    {
        Core::ObjectLock lock(*this);
        state = renewal;
    }
    if (!state)
        return true;
    std::unique_lock lock(state->Mutex);
    // The predicate is checked before sleeping and after each wake-up, so a renewal that has
    // already ended returns true at once, and a timeout of 0 merely polls.
    return state->Ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !state->Running; });
}

std::uint32_t TarselServicesImpl::GetRenewalCount() {
    std::shared_ptr<RenewalState> state;
    {
        Core::ObjectLock lock(*this);
        state = renewal;
    }
    if (!state)
        return 0;
    std::lock_guard lock(state->Mutex);
    return state->Started;
}

} // namespace Tarsel::impl
