/*
 * Stores headers as a vector of name and value pairs and holds the rules for what a legal name and
 * value are. Lookups are linear and ignore case, and Add covers inserting, extending, erasing and
 * clearing depending on which argument is null. No exception leaves the collection's calls: a
 * refused or failed operation returns quietly, or yields an empty string.
 */
#include <HttpClient/HttpHeadersImpl.h>

#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>
#include <Platform/Http/HttpHeaders.h>

#include <algorithm>
#include <cstring>

namespace Platform::Network::Http {

namespace {

bool IsTokenChar(char c) noexcept {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

} // namespace

bool IsValidHeaderName(std::string_view name) noexcept {
    return !name.empty() && std::all_of(name.begin(), name.end(), IsTokenChar);
}

bool IsValidHeaderValue(std::string_view value) noexcept {
    // The length 3 is given explicitly because a view built from the bare literal would end at its
    // NUL and never search for that character.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

namespace impl {

namespace {

constexpr const char* AddFunction = "Platform::Network::Http::impl::HttpHeadersImpl::Add";

} // namespace

std::vector<HttpHeadersImpl::Entry>::iterator HttpHeadersImpl::Find(std::string_view name) {
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [&](const Entry& entry) { return Core::EqualsIgnoreCase(entry.Name, name); });
}

void HttpHeadersImpl::Add(const char* name, const char* value) {
    try {
        if (name == nullptr) {
            m_entries.clear();
            return;
        }
        if (!IsValidHeaderName(name) || (value != nullptr && !IsValidHeaderValue(value))) {
            // Neither name nor value goes to the log: either may carry a credential.
            Platform::Logger::Log(Platform::Logger::LevelError, AddFunction, __FILE__, __LINE__,
                                  "HTTP header refused: the name must be a token and the value must not hold CR "
                                  "or LF");
            return;
        }
        auto entry = Find(name);
        if (value == nullptr) {
            // Erasing a name that is not present is a no-op, not an error.
            if (entry != m_entries.end())
                m_entries.erase(entry);
            return;
        }
        // Adding "Accept" with "a" and then "accept" with "b" leaves one entry, "Accept" with
        // "a;b". An entry whose value is still empty, as Get creates, takes the value without a
        // leading ';'.
        if (entry == m_entries.end())
            m_entries.push_back(Entry{name, value});
        else if (entry->Value.empty())
            entry->Value = value;
        else {
            entry->Value += ';';
            entry->Value += value;
        }
    } catch (...) {
        // Out of memory: the collection keeps what it had.
    }
}

const char* HttpHeadersImpl::Get(const char* name) {
    try {
        if (name == nullptr || !IsValidHeaderName(name))
            return "";
        auto entry = Find(name);
        if (entry == m_entries.end()) {
            // The returned pointer has to point at storage the collection owns, so a missing name
            // gets an empty entry. Any later change to the collection may invalidate that pointer.
            m_entries.push_back(Entry{name, std::string()});
            return m_entries.back().Value.c_str();
        }
        return entry->Value.c_str();
    } catch (...) {
        return "";
    }
}

const char* HttpHeadersImpl::GetNameAt(std::uint64_t index) {
    return index < m_entries.size() ? m_entries[static_cast<std::size_t>(index)].Name.c_str() : nullptr;
}

} // namespace impl

} // namespace Platform::Network::Http
