#pragma once

// The Tarsel stand-in as the component suites reach it: its configuration, and the host's
// services client signed in at it.

#include "ComponentHost.h"

#include "TarselServicesImpl.h"

#include <Tarsel/PipelineConfiguration.h>
#include <Tarsel/ServicesUrl.h>

#include <string>
#include <utility>

namespace ComponentTests {

// The stand-in's configuration: its service password, the token "t", and the answers (the
// members of a JSON object).
inline std::string StandInConfiguration(const std::string& password, const std::string& answers) {
    return R"({"servicePassword": ")" + password + R"(", "tokens": ["t"], "answers": {)" + answers + "}}";
}

// The host's module instance with a services client of the stand-in at address, signed in with
// the token "t" under the service account "Tarsel" of this password, the host's CRS and the
// default pipeline parameters.
inline void SignIn(ComponentHost& host, const std::string& address, const std::string& password) {
    auto client = Core::MakeObject<Tarsel::impl::TarselServicesImpl>(
        Tarsel::SplitServicesUrl(address), 0, [password](const Tarsel::ServicesUrl&) {
            return Tarsel::impl::ServiceAccount{"Tarsel", Tarsel::impl::MakeSecureString(password)};
        });
    Tarsel::impl::TarselSession session;
    session.accessToken = Tarsel::impl::MakeSecureString("t");
    client->SetSession(std::move(session));
    auto& inner = *host.Instance->Inner;
    inner.Services = Core::Ptr<Tarsel::ITarselServices>(client);
    inner.Crs = host.Instance->Crs;
    inner.Parameters = Tarsel::CreateDefaultPipelineConfiguration();
}

} // namespace ComponentTests
