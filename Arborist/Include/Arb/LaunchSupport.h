#pragma once

// What the launch window keeps apart from its controls: the remembered accounts of a server in
// the credential store, the remember-me file and the version in its title.

#include <Data/SecureString.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Arb::impl {

struct StoredCredential {
    std::string UserName;
    Data::SecureString Password;
};

// One generic credential "<service URL>:<user name>"; fails with "SaveCredentials error:
// Username is blank!" or the store's error.
void SaveCredentials(const std::string& userName, const Data::SecureString& password, const std::string& serviceUrl);
// Fails with the store's error ("Element not found." for none) or "ReadCredentials error:
// Username not found!".
StoredCredential ReadCredentials(const std::string& target);
void DeleteCredentials(const std::string& target);
// The targets and user names of the credentials whose targets begin with the prefix, in the
// store's order; empty when none matches.
std::vector<std::string> FindCredentialTargets(const std::string& prefix);
std::vector<std::string> FindCredentialUserNames(const std::string& prefix);

// The accounts remembered for a server: only credentials whose target is exactly the service
// URL, ":" and their own user name, index-aligned.
struct RememberedAccounts {
    std::vector<std::string> Targets;
    std::vector<std::string> UserNames;
};
RememberedAccounts FindRememberedAccounts(const std::string& serviceUrl);

// "<folder>Arborist.RememberMe.json".
std::string RememberMeFile(const std::string& folder);
// The stored state; a file that cannot be read is written with the box's state and gives
// false; text that is not JSON fails with "Json content is not valid!".
bool ReadRememberMe(const std::string& path, bool boxState);
// {"rememberMe":<state>} replacing the file; nothing for an empty path.
void WriteRememberMe(const std::string& path, bool state);

struct Version {
    std::int32_t Major = 0;
    std::int32_t Minor = 0;
    std::int32_t Build = 0;
    std::int32_t Revision = 0;
    std::string ToString() const;
};

// A packaged program's version; otherwise the UTC time: year.month.day.hour.
Version GetProgramVersion(bool packaged, std::chrono::system_clock::time_point now);
Version GetProgramVersion();
inline constexpr const char* ProductTitle = "Brambor for power systems";
// "Brambor for power systems - (Različica <version>)".
std::string LaunchWindowTitle(const Version& version);

} // namespace Arb::impl
