#pragma once

#include <Data/Structures/Uuid.h>

#include <string_view>

namespace Data::impl {

// Parses the 36-character text form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (digits in
// either case). The destination is written only when the whole text is valid.
bool ParseUuid(std::string_view text, Data::Structures::_UUID& destination) noexcept;

} // namespace Data::impl
