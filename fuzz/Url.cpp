// URL texts; a parsed URL written out parses to the same text.
#include "FuzzSupport.h"

#include <Platform/Http/Url.h>

// Renders the parsed input, parses that text and requires the second rendering to equal it. An
// input that does not parse leaves the text empty, which ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text;
    Fuzz::Try([&] { text = Platform::Network::Url(Fuzz::Text(data, size)).ToString(); });
    if (text.empty())
        return 0;
    std::string again;
    try {
        again = Platform::Network::Url(text).ToString();
    } catch (const std::exception& e) {
        // The offending text is printed before the check fails.
        std::fprintf(stderr, "written URL \"%s\" does not parse: %s\n", text.c_str(), e.what());
        Fuzz::Check(false, "a written URL parses");
    }
    Fuzz::Check(again == text, "a written URL reads back as the same text");
    return 0;
}
