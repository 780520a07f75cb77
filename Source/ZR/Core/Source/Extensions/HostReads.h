#pragma once

#include "ExtensionImplementation.h"

#include <Core/Ptr.h>
#include <ZR/Interfaces/Ext/IExtensionHost.h>

#include <string>
#include <vector>

namespace ZR::Extensions {

// The reads of a host that registration makes; a host's error becomes a runtime error.
std::vector<Data::Structures::_UUID> ReadHostInterfaces(Interfaces::Ext::IExtensionHost* host);
std::vector<Api::Extensions::ExtensionImplementation>
ReadHostImplementations(Interfaces::Ext::IExtensionHost* host, const Data::Structures::_UUID& interfaceId);
Api::Extensions::ExtensionImplementation ReadHostImplementation(Interfaces::Ext::IExtensionHost* host,
                                                                const Data::Structures::_UUID& interfaceId,
                                                                const Data::Structures::_UUID& implementationId);

// A new string object holding the UTF-8 text.
Core::Ptr<Data::Interfaces::IString> MakeString(const std::string& text);

std::string UuidText(const Data::Structures::_UUID& id);

} // namespace ZR::Extensions
