#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace ZrTesting {

// The directory dc=test,dc=lan of the CTest fixture "Slapd" (Testing/Servers/slapd_server.py):
// suites named in zr_slapd_suites get its state file in ZR_SLAPD_STATE.
struct SlapdServer {
    std::map<std::string, std::string> State;

    const std::string& operator[](const std::string& key) const {
        static const std::string none;
        const auto found = State.find(key);
        return found == State.end() ? none : found->second;
    }

    // The directory of a state file; none when the variable is not set (outside CTest). A
    // state file named but unreadable throws: the fixture failed.
    static std::optional<SlapdServer> FromFile(const std::string& path) {
        std::ifstream input(path);
        if (!input)
            throw std::runtime_error("The slapd fixture did not start: no " + path);
        SlapdServer server;
        std::string line;
        while (std::getline(input, line)) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos)
                server.State[line.substr(0, equals)] = line.substr(equals + 1);
        }
        if (server["LDAP_URI"].empty())
            throw std::runtime_error("The slapd state file is incomplete: " + path);
        return server;
    }
    static std::optional<SlapdServer> Find() {
        const char* path = std::getenv("ZR_SLAPD_STATE");
        if (path == nullptr || *path == '\0')
            return std::nullopt;
        return FromFile(path);
    }

    // "host:port" of an URI of the state ("ldaps://127.0.0.1:1234" gives "127.0.0.1:1234").
    std::string HostPort(const std::string& key) const {
        const std::string& uri = (*this)[key];
        const std::size_t slashes = uri.find("//");
        return slashes == std::string::npos ? uri : uri.substr(slashes + 2);
    }
    // libldap's CA for this process and what it starts.
    void UseCa() const { ::setenv("LDAPTLS_CACERT", (*this)["CA"].c_str(), 1); }
};

} // namespace ZrTesting
