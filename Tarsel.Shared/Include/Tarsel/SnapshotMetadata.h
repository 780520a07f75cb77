#pragma once

#include <Data/DateTime.h>
#include <Data/Structures/Uuid.h>

#include <string>

namespace Tarsel {

// One archive snapshot of the network.
struct SnapshotMetadata {
    SnapshotMetadata();

    Data::Structures::_UUID id{};
    std::string name;
    std::string description;
    Data::DateTime created = Data::DateTime::Now();
};

} // namespace Tarsel
