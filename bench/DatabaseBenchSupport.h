#pragma once

// What the database benchmarks share: a connection text as the kinds take it, and a child
// of a catalogue object by name.

#include <ZR/Interfaces/IDatabaseObject.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/ExportsSecurity.h>
#include <Data/Interfaces/ISecureString.h>
#include <Data/String.h>

#include <cstdint>
#include <string>

namespace ZrBench {

inline Core::Ptr<Data::Interfaces::ISecureString> SecureText(const std::string& text) {
    Data::String plain(text);
    Core::Ptr<Data::Interfaces::ISecureString> secure;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_CreateSecureString(plain.GetRaw(), secure.GetAddressOf(), error);
    });
    return secure;
}

// The child of that name; null when the parent is null or has none.
inline const ZR::Interfaces::IDatabaseObject* Child(const ZR::Interfaces::IDatabaseObject* parent,
                                                    const std::string& name) {
    for (std::uint64_t i = 0; parent != nullptr && i < parent->GetChildCount(); ++i) {
        const ZR::Interfaces::IDatabaseObject* child = parent->_abi_GetChild(static_cast<std::int32_t>(i), nullptr);
        if (child != nullptr && name == child->GetName())
            return child;
    }
    return nullptr;
}

} // namespace ZrBench
