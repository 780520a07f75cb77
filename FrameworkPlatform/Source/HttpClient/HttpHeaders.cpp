/*
 * Puts a checked C++ interface over the IHttpHeaders collection. Names and values are validated
 * here and a bad one throws, because the collection underneath only logs and drops it. The write
 * calls all go through the collection's single Add, where a null value erases one header and a
 * null name empties everything. The collection is created on first need, so an untouched
 * HttpHeaders holds none and counts as empty.
 */
#include <Platform/Http/HttpHeaders.h>

#include <Core/ErrorCode.h>
#include <HttpClient/HttpHeadersImpl.h>

#include <stdexcept>

namespace Platform::Network::Http {

namespace {

std::string CheckedName(std::string_view name) {
    if (!IsValidHeaderName(name))
        throw std::runtime_error("Invalid HTTP header name: it must be a non-empty token");
    return std::string(name);
}

std::string CheckedValue(std::string_view value) {
    if (!IsValidHeaderValue(value))
        throw std::runtime_error("Invalid HTTP header value: CR, LF and NUL are not allowed");
    return std::string(value);
}

} // namespace

bool CreateHttpHeaders(Interfaces::IHttpHeaders** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = new impl::HttpHeadersImpl();
        return true;
    });
}

Interfaces::IHttpHeaders& HttpHeaders::Headers() {
    if (m_headers.IsEmpty())
        m_headers = Core::Ptr<Interfaces::IHttpHeaders>::Adopt(new impl::HttpHeadersImpl());
    return *m_headers;
}

void HttpHeaders::Add(std::string_view name, std::string_view value) {
    const std::string checkedName = CheckedName(name);
    const std::string checkedValue = CheckedValue(value);
    Headers().Add(checkedName.c_str(), checkedValue.c_str());
}

void HttpHeaders::Set(std::string_view name, std::string_view value) {
    const std::string checkedName = CheckedName(name);
    const std::string checkedValue = CheckedValue(value);
    Interfaces::IHttpHeaders& headers = Headers();
    // Erasing first is what makes this a replacement: Add alone would join the values, turning "a"
    // and then "b" into "a;b".
    headers.Add(checkedName.c_str(), nullptr);
    headers.Add(checkedName.c_str(), checkedValue.c_str());
}

void HttpHeaders::Remove(std::string_view name) {
    const std::string checkedName = CheckedName(name);
    // With no collection there is nothing to erase, and none is created just for that.
    if (!m_headers.IsEmpty())
        m_headers->Add(checkedName.c_str(), nullptr);
}

void HttpHeaders::Clear() {
    if (!m_headers.IsEmpty())
        m_headers->Add(nullptr, nullptr);
}

std::string HttpHeaders::Get(std::string_view name) {
    const std::string checkedName = CheckedName(name);
    // Reading an absent name yields an empty string but also leaves an empty entry for it in the
    // collection, so GetCount can grow.
    return Headers().Get(checkedName.c_str());
}

std::uint64_t HttpHeaders::GetCount() const { return m_headers.IsEmpty() ? 0 : m_headers->GetCount(); }

std::string HttpHeaders::GetNameAt(std::uint64_t index) const {
    if (m_headers.IsEmpty())
        return std::string();
    const char* name = m_headers->GetNameAt(index);
    return name ? std::string(name) : std::string();
}

} // namespace Platform::Network::Http
