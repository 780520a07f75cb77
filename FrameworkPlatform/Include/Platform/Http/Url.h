#pragma once

#include <Core/IErrorCode.h>
#include <Core/LoopbackHost.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IUrl.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Platform::Network {

// A new empty URL object for the caller.
bool CreateUrl(Interfaces::IUrl** url, Core::IErrorCode** error);

// An absolute URL text cut at its first "://" into scheme, authority (up to the first "/",
// "?" or "#") and request target (path, query and fragment as written). Nothing is checked
// or decoded; the parser behind Url cuts a text the same way before it checks the pieces.
struct UrlPieces {
    std::string_view Scheme;
    std::string_view Authority;
    std::string_view Target;
};
// The pieces of the text, or nothing when it holds no "://" (a local path to the parser).
std::optional<UrlPieces> SplitUrl(std::string_view text) noexcept;

// The host of an authority as SplitUrl cuts it: what follows the last "@" (user information)
// up to a ":port", an IP literal with its brackets. Nothing for an IP literal that is empty,
// not closed, or followed by anything but ":port". The parser behind Url cuts its host so.
std::optional<std::string_view> AuthorityHost(std::string_view authority) noexcept;

// Whether a host names this machine, so plain http may carry credentials to it (the core
// object model's rule, which the stand-ins below the platform share).
using Core::IsLoopbackHost;

// Value type around an IUrl. Operations on a value that holds none throw the null
// pointer message of the interface.
class Url {
public:
    Url() = default;
    explicit Url(Core::Ptr<Interfaces::IUrl> url) noexcept : m_url(std::move(url)) {}
    // Parses the text; a malformed URL throws the parser's message.
    explicit Url(std::string_view text);

    // "scheme://authority/path", then "?query" and "#fragment" when present; a file
    // URL has no authority in its text.
    std::string ToString() const;

    // A new URL whose path is this path, "/" and the segment.
    Url Append(std::string_view segment) const;

    bool IsEmpty() const noexcept { return m_url.IsEmpty(); }
    const Core::Ptr<Interfaces::IUrl>& GetInterface() const noexcept { return m_url; }
    Interfaces::IUrl* operator->() const { return m_url.operator->(); }

private:
    Core::Ptr<Interfaces::IUrl> m_url;
};

} // namespace Platform::Network
