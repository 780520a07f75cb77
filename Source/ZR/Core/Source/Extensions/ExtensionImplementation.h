#pragma once

#include <Data/Properties.h>
#include <Data/Structures/Uuid.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace ZR::Api::Extensions {

// One implementation an extension offers, as its host describes it.
struct ExtensionImplementation {
    Data::Structures::_UUID interfaceId{};
    Data::Structures::_UUID id{};
    std::string name;
    std::string description;
    Data::Properties properties;
};

} // namespace ZR::Api::Extensions

namespace ZR::Extensions {

struct UuidHash {
    std::size_t operator()(const Data::Structures::_UUID& id) const noexcept {
        return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(&id), sizeof id));
    }
};

struct UuidEqual {
    bool operator()(const Data::Structures::_UUID& a, const Data::Structures::_UUID& b) const noexcept {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
};

} // namespace ZR::Extensions
