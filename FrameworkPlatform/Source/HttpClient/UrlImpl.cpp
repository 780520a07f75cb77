/*
 * Breaks URL text into the parts that UrlImpl hands out. SplitUrl cuts the text into scheme,
 * authority and target without copying or checking. ParseUrlText builds on it: it first turns a
 * local path into a "file" URL, then checks scheme, host and port and tidies the path. Failures
 * are thrown, and UrlImpl::Parse replaces m_parts only after success. Pointers the getters take
 * from m_parts go stale with the next successful Parse.
 */
#include <HttpClient/UrlImpl.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFunctions.h>
#include <Platform/Http/Url.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Platform::Network::impl {

namespace {

// A long local path ("\\?\C:\...") after the backslashes became slashes and
// "file:///" was put in front.
constexpr std::string_view LongPathMarker = "///?/";
// Passes over the whole marker, so that its "?" is not taken for the start of the query.
constexpr std::size_t LongPathSkip = 5;

bool IsAlpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool IsControl(char c) noexcept {
    // char may be signed; as unsigned values, UTF-8 bytes from 0x80 up are not mistaken for
    // control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )
bool IsValidScheme(std::string_view scheme) noexcept {
    if (scheme.empty() || !IsAlpha(scheme.front()))
        return false;
    for (char c : scheme)
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

bool IsUnreserved(char c) noexcept {
    return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool IsSubDelimiter(char c) noexcept { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// A registered name or IPv4 address; bytes of UTF-8 host names pass as they are.
bool IsValidHostName(std::string_view host) noexcept {
    if (host.empty())
        return false;
    for (char c : host)
        if (!IsUnreserved(c) && !IsSubDelimiter(c) && c != '%' && static_cast<unsigned char>(c) < 0x80)
            return false;
    return true;
}

// The text between "[" and "]": an IPv6 address, optionally with a zone.
bool IsValidIpLiteral(std::string_view inside) noexcept {
    if (inside.empty())
        return false;
    // Only the characters are checked, not how they are grouped: "::1" and "fe80::1%eth0" pass,
    // "::1/64" does not.
    for (char c : inside)
        if (c != ':' && c != '%' && !IsUnreserved(c))
            return false;
    return true;
}

std::uint16_t ParsePort(std::string_view text) {
    if (text.empty() || !IsDigit(text.front()))
        throw std::invalid_argument("invalid stoi argument");
    // Stopping above 2147483647 keeps the 64-bit value from overflowing, however many digits
    // follow. "8080" gives 8080, while "80a" and "65536" throw.
    std::uint64_t value = 0;
    std::size_t position = 0;
    for (; position < text.size() && IsDigit(text[position]); ++position) {
        value = value * 10 + static_cast<std::uint64_t>(text[position] - '0');
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            throw std::out_of_range("stoi argument out of range");
    }
    // A port that reads differently from what was written is refused, not truncated.
    if (position != text.size())
        throw std::invalid_argument("Invalid URL port: only digits are allowed");
    if (value > std::numeric_limits<std::uint16_t>::max())
        throw std::out_of_range("Invalid URL port: the port is above 65535");
    return static_cast<std::uint16_t>(value);
}

// Host and port from a non-empty authority.
void ParseAuthority(std::string_view authority, UrlParts& parts) {
    // Credentials in a URL would be read as host and port and could reach logs.
    if (authority.find('@') != std::string_view::npos)
        throw std::invalid_argument("Invalid URL: user information in the authority is not supported");

    // With "@" ruled out above, the host is a prefix of the authority, so its size is also the
    // offset of what follows it.
    const std::optional<std::string_view> host = AuthorityHost(authority);
    // An IPv6 host keeps its brackets in parts.Host; only the text between them is checked.
    if (!host || host->empty() ||
        (host->front() == '[' ? !IsValidIpLiteral(host->substr(1, host->size() - 2)) : !IsValidHostName(*host)))
        throw std::invalid_argument("Invalid URL host");
    // What follows the host is empty or ":port".
    const std::string_view after = authority.substr(host->size());
    const std::string_view portText = after.empty() ? after : after.substr(1);
    parts.Host = std::string(*host);
    // "host:" keeps the scheme's default port.
    if (!portText.empty())
        parts.Port = ParsePort(portText);
}

// A text made up of nothing but c gives an empty string.
std::string StripLeading(std::string_view text, char c) {
    const std::size_t first = text.find_first_not_of(c);
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

} // namespace

std::uint16_t GetDefaultPort(std::string_view scheme) noexcept {
    if (Core::EqualsIgnoreCase(scheme, "http"))
        return 80;
    if (Core::EqualsIgnoreCase(scheme, "https"))
        return 443;
    if (Core::EqualsIgnoreCase(scheme, "ftp"))
        return 21;
    if (Core::EqualsIgnoreCase(scheme, "ssh") || Core::EqualsIgnoreCase(scheme, "sftp"))
        return 22;
    return 0;
}

bool IsFileScheme(std::string_view scheme) noexcept { return Core::EqualsIgnoreCase(scheme, "file"); }

std::string CollapseSlashes(std::string_view path) {
    // The first K+1 characters of a long local path stay as they are, so "//?/" survives.
    const std::size_t keep = path.substr(0, 4) == "//?/" ? std::min<std::size_t>(path.size(), LongPathSkip + 1) : 0;
    std::string result(path.substr(0, keep));
    result.reserve(path.size());
    for (std::size_t i = keep; i < path.size(); ++i) {
        if (path[i] == '/' && i > keep && path[i - 1] == '/')
            continue;
        result.push_back(path[i]);
    }
    return result;
}

UrlParts ParseUrlText(std::string_view text) {
    for (char c : text)
        if (IsControl(c))
            throw std::invalid_argument("Invalid URL: control characters are not allowed");

    std::string working;
    if (!SplitUrl(text)) {
        working = "file:///";
        working.append(text);
        for (std::size_t i = 8; i < working.size(); ++i)
            if (working[i] == '\\')
                working[i] = '/';
    } else {
        working = std::string(text);
    }

    UrlParts parts;
    // Either branch leaves a "://" in working, so the result has a value. The pieces are views
    // into working, which must not change from here on.
    const UrlPieces pieces = *SplitUrl(working);
    parts.Scheme = std::string(pieces.Scheme);
    if (!IsValidScheme(parts.Scheme))
        throw std::invalid_argument("Invalid URL scheme");
    // Set before the authority is parsed, so that a port written in the URL replaces it.
    parts.Port = GetDefaultPort(parts.Scheme);

    parts.Authority = std::string(pieces.Authority);
    if (pieces.Authority.empty())
        parts.Host = "localhost";
    else
        ParseAuthority(pieces.Authority, parts);

    // With nothing after the authority, path, query and fragment stay empty.
    const std::string_view s = pieces.Target;
    if (s.empty())
        return parts;
    const bool longPath = s.substr(0, LongPathMarker.size()) == LongPathMarker;
    const std::size_t skip = longPath ? LongPathSkip : 0;
    const std::size_t question = s.find('?', skip);
    const std::string_view pathText = s.substr(0, question);
    std::string path = longPath ? std::string(pathText.substr(1)) : StripLeading(pathText, '/');
    if (question != std::string_view::npos) {
        const std::string_view after = s.substr(question);
        const std::size_t hash = after.find('#');
        parts.Query = StripLeading(after.substr(0, hash), '?');
        if (hash != std::string_view::npos)
            parts.Fragment = StripLeading(after.substr(hash), '#');
    }
    parts.Path = CollapseSlashes(path);
    return parts;
}

bool UrlImpl::IsDefaultPort() {
    return m_parts.Port == 0 || m_parts.Port == GetDefaultPort(m_parts.Scheme);
}

bool UrlImpl::Parse(const char* text, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(text);
        // Committed whole: a failed parse leaves the object as it was.
        m_parts = ParseUrlText(text);
        return true;
    });
}

const char* UrlImpl::GetAuthority() {
    return IsFileScheme(m_parts.Scheme) ? "localhost" : m_parts.Authority.c_str();
}

} // namespace Platform::Network::impl

namespace Platform::Network {

std::optional<UrlPieces> SplitUrl(std::string_view text) noexcept {
    const std::size_t marker = text.find("://");
    if (marker == std::string_view::npos)
        return std::nullopt;
    UrlPieces pieces;
    pieces.Scheme = text.substr(0, marker);
    const std::string_view rest = text.substr(marker + 3);
    // find_first_of gives npos when nothing follows the authority, and min turns that into the end
    // of the text. "h:81/a?x" splits into "h:81" and "/a?x", "h?x" into "h" and "?x".
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    pieces.Authority = rest.substr(0, authorityEnd);
    pieces.Target = rest.substr(authorityEnd);
    return pieces;
}

// Takes unchecked text, so user information is skipped here, not refused: "u@h:81" gives "h".
// "[::1]:81" gives "[::1]" with its brackets, while "[::1", "[]" and "[::1]x" give nullopt.
std::optional<std::string_view> AuthorityHost(std::string_view authority) noexcept {
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (authority.empty() || authority.front() != '[')
        return authority.substr(0, authority.find(':'));
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1)
        return std::nullopt;
    if (close + 1 < authority.size() && authority[close + 1] != ':')
        return std::nullopt;
    return authority.substr(0, close + 1);
}

} // namespace Platform::Network
