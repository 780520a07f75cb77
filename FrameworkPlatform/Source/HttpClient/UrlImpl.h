#pragma once

#include <Core/ObjectImpl.h>
#include <Platform/Interfaces/IUrl.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform::Network::impl {

// The parts of one URL, as Parse fills them.
struct UrlParts {
    std::string Scheme;
    std::string Host;
    std::uint16_t Port = 0;
    std::string Path;
    std::string Query;
    std::string Fragment;
    std::string Authority;
};

// Splits a URL text; a text without "://" is a local path and becomes a "file" URL.
// Throws on a malformed URL.
UrlParts ParseUrlText(std::string_view text);

// Default port of a scheme (letter case ignored); 0 for schemes without one.
std::uint16_t GetDefaultPort(std::string_view scheme) noexcept;

// Whether the scheme is "file", letter case ignored.
bool IsFileScheme(std::string_view scheme) noexcept;

// Runs of "/" become one, except inside the "//?/" prefix of a long local path.
std::string CollapseSlashes(std::string_view path);

class UrlImpl final : public Core::impl::ObjectImpl<Interfaces::IUrl> {
public:
    UrlImpl() = default;

    bool IsDefaultPort() override;
    const char* GetScheme() override { return m_parts.Scheme.c_str(); }
    const char* GetHost() override { return m_parts.Host.c_str(); }
    std::uint16_t GetPort() override { return m_parts.Port; }
    const char* GetPath() override { return m_parts.Path.c_str(); }
    const char* GetQuery() override { return m_parts.Query.c_str(); }
    const char* GetFragment() override { return m_parts.Fragment.c_str(); }
    bool Parse(const char* text, Core::IErrorCode** error) override;
    const char* GetAuthority() override;

private:
    ~UrlImpl() override = default;

    UrlParts m_parts;
};

} // namespace Platform::Network::impl
