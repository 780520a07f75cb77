#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace Platform::Windows::Network::Http {

// ASCII case-insensitive ordering of header names.
struct HeaderNameLess {
    bool operator()(const std::string& a, const std::string& b) const noexcept;
};

// Response headers by name (any letter case), with the status line under "Response".
using HttpHeaderMap = std::map<std::string, std::string, HeaderNameLess>;

// Adds one received header line ("Name: value", line end optional); a line without
// ':' gives the whole line as name and value. The last occurrence of a name wins.
void AddHeaderLine(HttpHeaderMap& headers, std::string_view line);

// One line as a transfer receives it: a status line starts a new block (interim
// answers, redirects) and is kept under "Response" without trailing blanks; other
// lines are added as by AddHeaderLine, except that the first occurrence of a repeated
// name is kept. True for the empty line that ends a block.
bool AddReceivedLine(HttpHeaderMap& headers, std::string_view line);

// The status code of the status line under "Response": the text after the first
// space up to the next one, read as a decimal number (0 when there is none).
std::int32_t ParseStatusCode(HttpHeaderMap& headers);

// A header value read as an unsigned decimal: leading digits only, 0 when there
// are none or the number does not fit.
std::uint64_t ParseContentLength(std::string_view value) noexcept;

} // namespace Platform::Windows::Network::Http
