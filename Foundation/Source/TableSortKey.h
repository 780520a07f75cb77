#pragma once

#include <Data/Variant.h>

#include <cstddef>
#include <vector>

namespace Data::impl {

// The order in which a table's rows are sorted by one column, as positions into
// the given cells. It is a strict weak order over any values and stable:
// - Null values and empty references come last in both directions, NaN just before them;
// - numbers (integers, Double, Float, Bool, Uuid) compare by numeric value across types;
// - texts without regard to ASCII case; date-times by ticks; JSON and XML documents by
//   text length, then text; error codes by message; other objects by address;
// - values that cannot be compared with each other are grouped by type code.
// Two or more arrays cannot be ordered and fail as the variant comparison does.
// Throws on a value it cannot read; the cells are only read.
std::vector<std::size_t> SortedRowOrder(const std::vector<const Variant*>& cells, bool descending);

} // namespace Data::impl
