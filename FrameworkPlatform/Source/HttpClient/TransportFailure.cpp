/*
 * Sorts a request's error text into a TransportFailure by searching it for known phrases. The
 * first match decides, in this order: TLS reasons, curl's descriptions of its codes, the texts for
 * refused answers, then the text for a missing response. A text that matches nothing, the empty
 * one included, gives None.
 */
#include <Platform/Http/TransportFailure.h>

#include <curl/curl.h>

#include <initializer_list>
#include <utility>

namespace Platform::Network::Http {

namespace {

// The request layer's own texts for an answer it refused (HttpTransferBase, RedirectPolicy).
constexpr std::string_view kRefusedAnswers[] = {"The response body exceeds the limit of",
                                                "The response body could not be held in memory", "Too many redirects",
                                                "Redirect to an unsupported location", "Redirect from https to http"};

} // namespace

TransportFailure FindTransportFailure(std::string_view text) {
    // An empty part would be found in every text, so it is ruled out first. Matching is
    // case-sensitive.
    const auto holds = [text](std::string_view part) { return !part.empty() && text.find(part) != text.npos; };
    // The request texts start with curl's own description of its code (TransferErrorText).
    static const std::initializer_list<std::pair<CURLcode, TransportFailure>> codes = {
        {CURLE_COULDNT_CONNECT, TransportFailure::CannotConnect},
        {CURLE_COULDNT_RESOLVE_HOST, TransportFailure::HostNotFound},
        {CURLE_COULDNT_RESOLVE_PROXY, TransportFailure::HostNotFound},
        {CURLE_OPERATION_TIMEDOUT, TransportFailure::TimedOut},
        {CURLE_SSL_CONNECT_ERROR, TransportFailure::SecureConnection},
        {CURLE_PEER_FAILED_VERIFICATION, TransportFailure::SecureConnection},
        {CURLE_SSL_CERTPROBLEM, TransportFailure::SecureConnection},
        {CURLE_SSL_CACERT_BADFILE, TransportFailure::SecureConnection},
        {CURLE_GOT_NOTHING, TransportFailure::ConnectionLost},
        {CURLE_RECV_ERROR, TransportFailure::ConnectionLost},
        {CURLE_SEND_ERROR, TransportFailure::ConnectionLost},
        {CURLE_PARTIAL_FILE, TransportFailure::ConnectionLost},
        {CURLE_HTTP2, TransportFailure::ConnectionLost},
        {CURLE_HTTP2_STREAM, TransportFailure::ConnectionLost},
        {CURLE_FILESIZE_EXCEEDED, TransportFailure::RefusedAnswer},
        {CURLE_TOO_MANY_REDIRECTS, TransportFailure::RefusedAnswer},
    };
    // A TLS failure's reason comes first, with curl's text after it in brackets.
    if (holds("the server's certificate") || holds("the TLS handshake") ||
        holds("the server closed the connection during the TLS handshake"))
        return TransportFailure::SecureConnection;
    // The wording comes from the curl library in use, so the table holds codes and not texts.
    // Where curl describes CURLE_OPERATION_TIMEDOUT as "Timeout was reached", a text holding that
    // phrase gives TimedOut.
    for (const auto& [code, failure] : codes)
        if (holds(curl_easy_strerror(code)))
            return failure;
    // The phrases may stand anywhere in the text, so one that goes on with a number, as after "the
    // limit of", still matches.
    for (std::string_view refused : kRefusedAnswers)
        if (holds(refused))
            return TransportFailure::RefusedAnswer;
    if (holds("The request ended without a response"))
        return TransportFailure::ConnectionLost;
    return TransportFailure::None;
}

} // namespace Platform::Network::Http
