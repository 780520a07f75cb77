// Received HTTP header lines (one per input line), status codes and lengths.
#include "FuzzSupport.h"

#include <HttpClient/HttpHeaderMap.h>

// Splits the input at newlines and adds each line to one header map, then parses a status code
// from the map and a length from every value, whatever its name.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Platform::Windows::Network::Http;
    std::string_view text = Fuzz::Text(data, size);
    HttpHeaderMap headers;
    Fuzz::Try([&] {
        while (!text.empty()) {
            std::size_t end = text.find('\n');
            // The newline stays in the line, so even a blank line has length 1 and the loop
            // advances: "a\n\nb" gives "a\n", "\n" and "b".
            std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
            text.remove_prefix(line.size());
            AddReceivedLine(headers, line);
        }
        ParseStatusCode(headers);
        for (const auto& [name, value] : headers)
            ParseContentLength(value);
    });
    return 0;
}
