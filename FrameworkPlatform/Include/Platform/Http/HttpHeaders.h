#pragma once

#include <Core/IErrorCode.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpHeaders.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace Platform::Network::Http {

// A header name must be an HTTP token: no separators, blanks or control characters.
bool IsValidHeaderName(std::string_view name) noexcept;
// A header value must not hold CR, LF or NUL, which would end the header line.
bool IsValidHeaderValue(std::string_view value) noexcept;

// A new empty header list, with one reference for the caller.
bool CreateHttpHeaders(Interfaces::IHttpHeaders** out, Core::IErrorCode** error);

// Value type around an IHttpHeaders; creates an empty collection when it first
// needs one. Copies share the collection. Invalid names and values throw.
class HttpHeaders {
public:
    HttpHeaders() = default;
    explicit HttpHeaders(Core::Ptr<Interfaces::IHttpHeaders> headers) noexcept : m_headers(std::move(headers)) {}

    // Sets the value, or appends ";" and the value to a value already present.
    void Add(std::string_view name, std::string_view value);
    // Replaces any value the name had.
    void Set(std::string_view name, std::string_view value);
    void Remove(std::string_view name);
    void Clear();

    // The value; an absent name is added with an empty value.
    std::string Get(std::string_view name);
    std::uint64_t GetCount() const;
    // The name at an index of the enumeration order; empty beyond the end.
    std::string GetNameAt(std::uint64_t index) const;

    bool IsEmpty() const noexcept { return m_headers.IsEmpty(); }
    const Core::Ptr<Interfaces::IHttpHeaders>& GetInterface() const noexcept { return m_headers; }

private:
    Interfaces::IHttpHeaders& Headers();

    Core::Ptr<Interfaces::IHttpHeaders> m_headers;
};

} // namespace Platform::Network::Http
