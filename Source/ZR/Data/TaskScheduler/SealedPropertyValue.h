#pragma once

#include <Platform/Secrets.h>

#include <Core/Ptr.h>
#include <Data/Array.h>
#include <Data/Interfaces/ISecureString.h>

#include <string_view>

namespace ZR::Data::impl {

// Secret property values sealed under the installation's secret: the mark "ZRSeal:",
// a version byte (1: AES-256-GCM, the nonce, cipher text and tag of SealSecret), then
// the sealed bytes. The context names where the value is stored.
::Data::Array SealPropertyValue(const Platform::Secrets::SecretKey& secret, ::Data::Interfaces::ISecureString& value,
                                std::string_view context);

// True when a value cell starts with the mark (any version); other cells are in the
// older keyed form.
bool IsSealedPropertyValue(const ::Data::Array& cell);

// The secret text of a sealed cell; throws when its version is unknown or it does not
// open under the secret and context.
Core::Ptr<::Data::Interfaces::ISecureString> OpenPropertyValue(const Platform::Secrets::SecretKey& secret,
                                                               const ::Data::Array& cell, std::string_view context);

} // namespace ZR::Data::impl
