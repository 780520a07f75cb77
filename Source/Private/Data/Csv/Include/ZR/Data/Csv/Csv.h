#pragma once

#include <Data/Table.h>

#include <string>
#include <string_view>

namespace ZR::Data::Csv {

// CSV text (UTF-8, no terminator needed) as a table. A failure of the whole text
// throws the reader's message; a cell that cannot be read is left as the reader
// left it and logged as one ERROR line.
::Data::Table FromContent2(std::string_view content);

// The table as CSV text (RFC 4180: cells and names holding the separator, a quote or
// a line break are quoted, quotes doubled). quoteAllText quotes every text cell.
std::string ToContent(const ::Data::Table& table, std::string_view separator, bool quoteAllText);

} // namespace ZR::Data::Csv
