#pragma once

#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace ZrTesting {

// The realm TEST.LAN of the CTest fixture "Kdc" (Testing/Servers/kdc_server.py): suites
// named in zr_kdc_suites get its state file in ZR_KDC_STATE.
struct KdcServer {
    std::string Config;
    std::string Realm;
    std::string AliceKeytab;
    std::string AlicePassword;
    std::string HttpKeytab;
    std::string Folder;

    // The KDC of the fixture; none outside CTest. A state file named but unreadable
    // throws: the fixture failed.
    static std::optional<KdcServer> Find() {
        const char* path = std::getenv("ZR_KDC_STATE");
        if (path == nullptr || *path == '\0')
            return std::nullopt;
        std::ifstream input(path);
        if (!input)
            throw std::runtime_error(std::string("The KDC fixture did not start: no ") + path);
        std::map<std::string, std::string> state;
        std::string line;
        while (std::getline(input, line)) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos)
                state[line.substr(0, equals)] = line.substr(equals + 1);
        }
        KdcServer server{state["KRB5_CONFIG"],    state["REALM"],       state["ALICE_KEYTAB"],
                         state["ALICE_PASSWORD"], state["HTTP_KEYTAB"], state["FOLDER"]};
        if (server.Config.empty() || server.AliceKeytab.empty())
            throw std::runtime_error(std::string("The KDC state file is incomplete: ") + path);
        return server;
    }

    // Points this process (and what it starts) at the realm, with a credentials cache and the
    // acceptors' replay cache in the folder given and the service keytab as the default keytab.
    void Use(const std::string& cacheFolder) const {
        ::setenv("KRB5_CONFIG", Config.c_str(), 1);
        ::setenv("KRB5CCNAME", ("FILE:" + cacheFolder + "/ccache").c_str(), 1);
        ::setenv("KRB5RCACHEDIR", cacheFolder.c_str(), 1);
        ::setenv("KRB5_KTNAME", ("FILE:" + HttpKeytab).c_str(), 1);
    }

    // kinit of alice from her keytab into the cache of Use.
    CommandResult SignInAlice() const { return RunCommand({"kinit", "-k", "-t", AliceKeytab, "alice"}, true); }
    CommandResult SignOut() const { return RunCommand({"kdestroy"}, true); }
};

} // namespace ZrTesting
