#pragma once

#include <Data/Interfaces/ITable.h>

#include <string>
#include <string_view>

namespace Data::impl {

// The table as CSV text: the column names, then one line per row, joined by the
// separator, lines ended by a line feed (none after the last row). A field is
// written between double quotes, its quotes doubled, whenever the reader (or any
// RFC 4180 reader) would otherwise read it differently: it holds a character of the
// separator, a quote or a line break, or begins or ends with whitespace. Texts are
// also quoted when asked to, when empty, and when they would read back as another
// type (a text "42"). Numbers are written in their shortest exact form.
std::string WriteCsv(Interfaces::ITable& table, std::string_view separator, bool quoteAllTexts);

} // namespace Data::impl
