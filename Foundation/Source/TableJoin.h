#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/ITable.h>

#include <cstdint>

namespace Data::impl {

// Joins two tables on the equality of one key column in each. Every matched pair
// gives a row, and unmatched rows of either side give a row of their own. Columns
// the tables share by name are merged (mode 0: the left value wins unless it is
// Null), kept apart under a new name (mode 2) or overwritten by the right value
// (any other mode). Throws on failure; the right table's indexes end as they began.
Core::Ptr<Interfaces::ITable> JoinTables(Interfaces::ITable& left, const char* leftKey, const char* rightKey,
                                         Interfaces::ITable& right, std::int32_t mode);

} // namespace Data::impl
