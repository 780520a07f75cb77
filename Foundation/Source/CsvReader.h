#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/ITable.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace Data::impl {

// What the reader does with a line that has more fields than the table has columns
// and with a cell that does not convert: end the call, list the problem and keep
// the line (cut to the width, the cell as an ErrorCode value), or list it and leave
// the line out.
enum class CsvMode { Strict, Keep, Skip };

struct CsvResult {
    Core::Ptr<Interfaces::ITable> Table;
    Core::Ptr<Interfaces::IObjectList> Errors; // one IErrorCode (code 0) per problem
};

// How a cell's text reads as a number: an optional minus sign, digits with an
// optional point and fraction, an optional exponent with or without its sign. A
// whole part of more than one digit that starts with 0 is a code ("007", "01234"):
// it stays text, so that no digit is lost.
enum class CsvNumber { None, Integer, Decimal, Code };
CsvNumber ClassifyCsvNumber(std::string_view text) noexcept;

// Texts larger than Limits::MaxCsvInputBytes are refused with std::runtime_error
// naming the limit.
void CheckCsvInputSize(std::size_t size);

// Separators that would make the text unreadable (empty, or holding a quote or a
// line break) are refused with std::runtime_error.
void CheckCsvSeparator(std::string_view separator);

// The first of comma, semicolon, tab and vertical bar in the data; a comma when
// there is none.
std::string_view DetectCsvSeparator(std::string_view data) noexcept;

// Splits a text at every delimiter that is not inside a quoted part. A quote mark
// is a double quote that is not one of a doubled pair; a delimiter is inside a
// quoted part when an odd number of quote marks lies before it and at least one
// after it. Pieces are trimmed of the characters of trimSet; empty pieces are kept
// or dropped, and when all were dropped the trimmed text is the one piece. One pass
// over the text. An empty delimiter leaves the text whole; the delimiter "\n" splits
// lines at LF, CR LF and a lone CR.
void SplitCsv(std::string_view text, std::string_view delimiter, std::string_view trimSet, bool keepEmpty,
              std::vector<std::string_view>& pieces);

// Reads CSV text into a new table: finds the width, a header line (and a title line
// above it), and types every cell from its text. Throws in strict mode on the first
// problem and on every failure of the table. The size is checked first.
CsvResult ReadCsv(std::string_view data, std::string_view separator, CsvMode mode);

} // namespace Data::impl
