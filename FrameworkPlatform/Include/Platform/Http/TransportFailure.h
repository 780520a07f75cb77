#pragma once

#include <string_view>

namespace Platform::Network::Http {

// Why a request of this library got no usable answer, as a user is told it.
enum class TransportFailure {
    None,             // not a transport failure (a server's own refusal, any other error)
    CannotConnect,    // nobody accepted the connection
    HostNotFound,     // the server's name did not resolve
    TimedOut,         // no answer in time
    ConnectionLost,   // the connection broke before the answer was whole
    SecureConnection, // the TLS handshake or the server's certificate failed
    RefusedAnswer,    // the answer was refused here: too large, or a redirect that is not followed
};

// The failure a request's error text names; the text may stand inside a longer one, as callers
// prefix what they were doing.
TransportFailure FindTransportFailure(std::string_view text);

} // namespace Platform::Network::Http
