#pragma once

#include <Data/Interfaces/ITable.h>

#include <cstdint>

namespace Data::Interfaces {

// A table that counts its changes: the count grows with every cell written, row removed,
// column added or removed and every reordering or clearing. Rows added at the end leave it
// as it is (their cells, once written, do not), so a reader that keeps facts about the rows
// it has seen can take on added rows and must start again when the count moved.
struct ZR_INTERFACE ITable2 : ITable1 {
    virtual std::uint64_t GetChangeCount() = 0;
};

} // namespace Data::Interfaces
