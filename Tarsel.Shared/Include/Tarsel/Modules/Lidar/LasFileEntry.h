#pragma once

#include <Data/Structures/Uuid.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace Arb::Components {

// One LAS file as the growth-simulation component lists it.
struct LasFileEntry {
    std::filesystem::path FileName;
    std::filesystem::path FullPath;
    Data::Structures::_UUID Id{};
    std::int32_t Number = 0;
    std::string Text;
    bool Flag = false;
};

} // namespace Arb::Components
