#pragma once

#include <Core/ObjectImpl.h>
#include <Platform/Interfaces/IHttpHeaders.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::Network::Http::impl {

// Request headers in insertion order; names compare without regard to ASCII case and
// keep the spelling of their first insertion. Headers that could break a request line
// (invalid name, CR, LF) are refused and logged.
class HttpHeadersImpl final : public Core::impl::ObjectImpl<Interfaces::IHttpHeaders> {
public:
    HttpHeadersImpl() = default;

    void Add(const char* name, const char* value) override;
    const char* Get(const char* name) override;
    const char* GetNameAt(std::uint64_t index) override;
    std::uint64_t GetCount() override { return m_entries.size(); }

private:
    struct Entry {
        std::string Name;
        std::string Value;
    };

    ~HttpHeadersImpl() override = default;
    std::vector<Entry>::iterator Find(std::string_view name);

    std::vector<Entry> m_entries;
};

} // namespace Platform::Network::Http::impl
