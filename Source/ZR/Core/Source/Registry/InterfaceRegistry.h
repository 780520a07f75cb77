#pragma once

#include <Core/IObject.h>
#include <Data/Structures/Uuid.h>

#include <cstddef>
#include <span>

namespace ZR::Registry {

// One registered interface: its identifier, the cast that views an object as it (null
// when the object does not implement it; adds no reference) and its qualified name.
struct RegistryEntry {
    Data::Structures::_UUID Id;
    ::Core::IObject* (*Cast)(::Core::IObject* object);
    const char* Name;
    std::size_t NameLength;
};

// The constant table, sorted by identifier.
std::span<const RegistryEntry> GetRegistry() noexcept;

// The entry of an identifier, or null; a binary search that allocates nothing.
const RegistryEntry* FindInterface(const Data::Structures::_UUID& id) noexcept;

} // namespace ZR::Registry
