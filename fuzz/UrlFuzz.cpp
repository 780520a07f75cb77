// URL texts: a rendered URL parses again, and without a fragment it renders
// the same. (With one it may not: an empty query before the fragment is not
// rendered, and a "#" without a "?" before it reads as part of the path.) The
// authority the parser reports is the one SplitUrl cuts, as the HTTP client and
// the map services read it.
#include "FuzzSupport.h"

#include <Platform/Http/Url.h>

#include <optional>
#include <string_view>

namespace {

std::string RoundTrip(const std::string& text) {
    try {
        return Platform::Network::Url(text).ToString();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rendered URL \"%s\" does not parse: %s\n", text.c_str(), e.what());
        Fuzz::Check(false, "a rendered URL parses");
    }
    return std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(Fuzz::Text(data, size));
    std::string text;
    Fuzz::Try([&] {
        const Platform::Network::Url url(input);
        const std::optional<Platform::Network::UrlPieces> pieces = Platform::Network::SplitUrl(input);
        if (pieces && url->GetAuthority() != std::string_view("localhost"))
            Fuzz::Check(url->GetAuthority() == pieces->Authority, "the parser's authority is the cut one");
        text = url.ToString();
    });
    if (text.empty())
        return 0;
    std::string again = RoundTrip(text);
    if (text.find('#') != std::string::npos)
        return 0;
    if (again != text)
        std::fprintf(stderr, "rendered \"%s\" reads back as \"%s\"\n", text.c_str(), again.c_str());
    Fuzz::Check(again == text, "a rendered URL without a fragment reads back the same");
    return 0;
}
