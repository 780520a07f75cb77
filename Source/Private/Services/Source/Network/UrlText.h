#pragma once

#include <Platform/Http/Url.h>

#include <string>
#include <string_view>

// Text parts of a parsed URL. Each throws the null-pointer message of the URL
// interface when the value holds none.
namespace ZR::Network::UrlText {

std::string GetScheme(const Platform::Network::Url& url);
// The host with its port when the text carried one.
std::string GetHost(const Platform::Network::Url& url);
// Without its leading slash, query and fragment.
std::string GetPath(const Platform::Network::Url& url);
std::string GetQuery(const Platform::Network::Url& url);
std::string GetFragment(const Platform::Network::Url& url);
// "?" and the query, or empty.
std::string GetQueryPart(const Platform::Network::Url& url);
// "#" and the fragment, or empty.
std::string GetFragmentPart(const Platform::Network::Url& url);
// "scheme://host"; a file URL gives "file://".
std::string GetBaseAddress(const Platform::Network::Url& url);
// "scheme://host/path?query#fragment".
std::string ToString(const Platform::Network::Url& url);

// The text as one path segment: everything but letters, digits, "-", ".", "_" and "~"
// becomes %XX.
std::string EncodeSegment(std::string_view text);
// The same with "/" kept, for a path of several segments.
std::string EncodePath(std::string_view text);

// Removes, from the character after start on, every slash that follows a slash, so
// each run of slashes from there becomes one; texts shorter than two are left alone.
void CollapseSlashes(std::string& text, std::size_t start = 0);

} // namespace ZR::Network::UrlText
