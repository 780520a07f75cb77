#pragma once

// Whether a host names this machine (it decides whether plain http may carry credentials).
// Header-level so that every layer, the stand-ins for outside libraries included, answers
// the same way.

#include <Core/StringFunctions.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <string_view>

namespace Core {

// "localhost", an IPv4 address of 127.0.0.0/8 in dotted decimal, or the IPv6 loopback
// address, bare or in brackets; letter case ignored. Any other spelling, and a host with a
// port, is remote.
inline bool IsLoopbackHost(std::string_view host) noexcept {
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed)
        host = host.substr(1, host.size() - 2);
    // The longest address text (IPv6 with an IPv4 tail) is 45 characters.
    std::array<char, 64> text{};
    if (host.empty() || host.size() >= text.size())
        return false;
    for (std::size_t i = 0; i < host.size(); ++i) {
        if (host[i] == '\0')
            return false;
        text[i] = ToLower(host[i]);
    }
    if (!bracketed) {
        if (std::string_view(text.data(), host.size()) == "localhost")
            return true;
        // inet_pton reads four decimal parts only: no octal, hexadecimal or shortened forms.
        in_addr v4{};
        if (::inet_pton(AF_INET, text.data(), &v4) == 1)
            return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.data(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

} // namespace Core
