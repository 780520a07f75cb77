#pragma once

#include <Core/Ptr.h>
#include <Tarsel/IIdentityProvider.h>
#include <Tarsel/IModuleInstance.h>

#include <rapidjson/document.h>

#include <string>

// Users of the operator's directory, over Active Directory Service Interfaces (LDAP).
namespace Tarsel::Modules::Authorization::ActiveDirectory {

// The provider of a settings object with the keys "searchBase", "searchFilter", "serviceUser"
// and "servicePassword" (each required; null is the empty text). Nothing is contacted here.
Core::Ptr<IIdentityProvider> CreateActiveDirectoryIdentityProvider(const Core::Ptr<IModuleInstance>& moduleInstance,
                                                                   const std::string& name,
                                                                   const rapidjson::Value& settings);

} // namespace Tarsel::Modules::Authorization::ActiveDirectory
