/*
 * Gives callers a Url value built over the IUrl interface, whose parser does the real work. The
 * constructor creates an IUrl through CreateUrl and parses into it. ToString and Append put the
 * parts back together with Render, and Append parses that text again, so its result passes the
 * same checks as a new URL.
 */
#include <Platform/Http/Url.h>

#include <HttpClient/UrlImpl.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>

#include <stdexcept>

namespace Platform::Network {

bool CreateUrl(Interfaces::IUrl** url, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(url);
        *url = new impl::UrlImpl();
        return true;
    });
}

namespace {

// The interface reads zero-terminated texts; a zero byte would cut the URL short.
void CheckNoZeroByte(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        throw std::runtime_error("Invalid URL: control characters are not allowed");
}

std::string Render(Interfaces::IUrl& url, const std::string& path) {
    const std::string scheme = url.GetScheme();
    const std::string query = url.GetQuery();
    const std::string fragment = url.GetFragment();
    return Core::StringFormat("%s://%s/%s%s%s", scheme, impl::IsFileScheme(scheme) ? "" : url.GetAuthority(), path,
                              query.empty() ? std::string() : "?" + query,
                              fragment.empty() ? std::string() : "#" + fragment);
}

// The held URL; an empty value throws the null pointer message.
Interfaces::IUrl& Held(const Core::Ptr<Interfaces::IUrl>& url) { return *url.operator->(); }

} // namespace

Url::Url(std::string_view text) {
    CheckNoZeroByte(text);
    Core::Ptr<Interfaces::IUrl> url;
    Core::CallChecked([&](Core::IErrorCode** error) { return CreateUrl(url.GetAddressOf(), error); });
    // A string_view need not end in a zero byte, which Parse relies on.
    const std::string copy(text);
    Core::CallChecked([&](Core::IErrorCode** error) { return url->Parse(copy.c_str(), error); });
    m_url = std::move(url);
}

std::string Url::ToString() const {
    Interfaces::IUrl& url = Held(m_url);
    return Render(url, url.GetPath());
}

Url Url::Append(std::string_view segment) const {
    Interfaces::IUrl& url = Held(m_url);
    CheckNoZeroByte(segment);
    // Path "a/b/" and segment "/c" join to "a/b///c", which collapses to "a/b/c".
    const std::string joined = Core::StringFormat("%s/%s", std::string(url.GetPath()), std::string(segment));
    return Url(Render(url, impl::CollapseSlashes(joined)));
}

} // namespace Platform::Network
