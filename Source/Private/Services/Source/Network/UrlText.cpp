#include "UrlText.h"

#include <Core/Ptr.h>
#include <Core/TypeName.h>

namespace ZR::Network::UrlText {

namespace {

Platform::Interfaces::IUrl& Held(const Platform::Network::Url& url) {
    if (url.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Platform::Interfaces::IUrl>());
    return *url.GetInterface().GetRaw();
}

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

bool IsFile(const std::string& scheme) { return scheme == "file"; }

} // namespace

std::string GetScheme(const Platform::Network::Url& url) { return Text(Held(url).GetScheme()); }

std::string GetHost(const Platform::Network::Url& url) { return Text(Held(url).GetAuthority()); }

std::string GetPath(const Platform::Network::Url& url) {
    std::string path = Text(Held(url).GetPath());
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    return path;
}

std::string GetQuery(const Platform::Network::Url& url) { return Text(Held(url).GetQuery()); }

std::string GetFragment(const Platform::Network::Url& url) { return Text(Held(url).GetFragment()); }

std::string GetQueryPart(const Platform::Network::Url& url) {
    const std::string query = GetQuery(url);
    return query.empty() ? std::string() : "?" + query;
}

std::string GetFragmentPart(const Platform::Network::Url& url) {
    const std::string fragment = GetFragment(url);
    return fragment.empty() ? std::string() : "#" + fragment;
}

std::string GetBaseAddress(const Platform::Network::Url& url) {
    const std::string scheme = GetScheme(url);
    return scheme + "://" + (IsFile(scheme) ? std::string() : GetHost(url));
}

std::string ToString(const Platform::Network::Url& url) {
    return GetBaseAddress(url) + "/" + GetPath(url) + GetQueryPart(url) + GetFragmentPart(url);
}

namespace {

std::string Encode(std::string_view text, bool keepSlash) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~' || (keepSlash && byte == '/')) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += Digits[byte >> 4];
            encoded += Digits[byte & 0x0F];
        }
    }
    return encoded;
}

} // namespace

std::string EncodeSegment(std::string_view text) { return Encode(text, false); }

std::string EncodePath(std::string_view text) { return Encode(text, true); }

void CollapseSlashes(std::string& text, std::size_t start) {
    if (text.size() < 2 || start + 1 >= text.size())
        return;
    // One pass that copies every kept character down.
    std::size_t kept = start + 1;
    for (std::size_t i = start + 1; i < text.size(); ++i)
        if (text[i] != '/' || text[kept - 1] != '/')
            text[kept++] = text[i];
    text.resize(kept);
}

} // namespace ZR::Network::UrlText
