#include "TarselServicesImpl.h"

#include <Outside/Credentials/Credentials.h>
#include <Platform/Logger.h>
#include <Platform/UrlRedaction.h>

#include <stdexcept>

namespace Tarsel::impl {

ServiceAccount ReadServiceAccountFromSecretService(const ServicesUrl& address) {
    // Only the Secret Service holds the password: there is no built-in one and no file.
    ServiceAccount account;
    try {
        const Platform::Windows::Credentials::Credential stored = Platform::Windows::Credentials::Read(address.url);
        if (!stored.UserName.empty())
            account.UserName = stored.UserName;
        account.Password = stored.Secret;
    } catch (const std::exception& e) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, "Tarsel::impl::ReadServiceAccountFromSecretService",
                                    "Tarsel.Shared/Source/ServiceAccount.cpp", __LINE__,
                                    "The service account of %s cannot be read: %s",
                                    Platform::Logger::RedactUrls(address.url).c_str(), e.what());
    }
    return account;
}

} // namespace Tarsel::impl
