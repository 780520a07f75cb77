/*
 * Parses received header lines into a map whose names ignore letter case, and reads the status
 * code and content length from the stored text. AddReceivedLine takes the lines in the order they
 * arrive and starts the map anew at each status line, so after the last block it holds only the
 * final answer. ParseStatusCode then works on the line kept under "Response".
 */
#include <HttpClient/HttpHeaderMap.h>

#include <Core/StringFunctions.h>

#include <charconv>

namespace Platform::Windows::Network::Http {

namespace {

} // namespace

// A name that is the beginning of another sorts first, so "Accept" comes before "Accept-Ranges".
// Names that differ only in case are equivalent and share one entry.
bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char x = Core::ToLower(a[i]);
        const char y = Core::ToLower(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

namespace {

// "Content-Length: 12" gives the name "Content-Length" and the value "12". Only the value is
// trimmed.
void AddLine(HttpHeaderMap& headers, std::string_view line, bool keepFirst) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line.empty())
        return;
    const auto colon = line.find(':');
    std::string name(colon == std::string_view::npos ? line : line.substr(0, colon));
    std::string value(Core::TrimView(colon == std::string_view::npos ? line : line.substr(colon + 1)));
    if (keepFirst)
        headers.emplace(std::move(name), std::move(value));
    else
        headers.insert_or_assign(std::move(name), std::move(value));
}

} // namespace

void AddHeaderLine(HttpHeaderMap& headers, std::string_view line) { AddLine(headers, line, false); }

bool AddReceivedLine(HttpHeaderMap& headers, std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    if (line.empty())
        return true;
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        // HTTP/2 status lines come as "HTTP/2 200 ", without a reason.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        // Drops the headers of the block before. After "HTTP/1.1 100 Continue" and then "HTTP/1.1
        // 200 OK", only the second block is left.
        headers.clear();
        headers["Response"] = std::string(line);
        return false;
    }
    // A repeated header reads as its first occurrence, as the platform's header query gives it.
    AddLine(headers, line, true);
    return false;
}

std::int32_t ParseStatusCode(HttpHeaderMap& headers) {
    // operator[] adds an empty "Response" entry when there is none, which is why the map is not
    // const; the code is then 0.
    const std::string& line = headers["Response"];
    std::string_view text = line;
    const auto space = text.find(' ');
    if (space != std::string_view::npos) {
        text = text.substr(space + 1);
        const auto next = text.find(' ');
        if (next != std::string_view::npos)
            text = text.substr(0, next);
    }
    // "HTTP/1.1 404 Not Found" has been cut to "404" here. from_chars leaves the 0 untouched when
    // the text is no number.
    std::int32_t code = 0;
    std::from_chars(text.data(), text.data() + text.size(), code);
    return code;
}

// from_chars skips no blanks and takes no '+', so " 5" gives 0. A result of 0 can mean a real zero
// or an unreadable value.
std::uint64_t ParseContentLength(std::string_view value) noexcept {
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    (void)end;
    return error == std::errc() ? length : 0;
}

} // namespace Platform::Windows::Network::Http
