#pragma once

#include "H5Library.h"

#include <cstdint>
#include <vector>

namespace ZR::Data::H5 {

// Reads a dataset's elements into the buffer as the memory type, after checking what the
// file says of its chunks: as many dimensions as the dataspace, a bounded size, records at
// chunk positions inside the dataspace and the file, and a stored size that agrees with the
// filters a record says were skipped; a deflated chunk must inflate to exactly its size.
// Throws with the reason. Meant for the reading child, where a damaged chunk the checks do
// not see can end only the child.
void ReadCheckedElements(hid_t dataset, hid_t memoryType, const std::vector<std::uint64_t>& dimensions,
                         std::uint64_t fileSize, void* buffer);

} // namespace ZR::Data::H5
