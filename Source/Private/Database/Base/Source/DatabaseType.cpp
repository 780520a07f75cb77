#include <ZR/Database/DatabaseType.h>
#include <ZR/Database/Internal/DatabaseImpl.h>

#include <Core/StringFunctions.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace ZR::Database {

namespace {

constexpr std::array<std::string_view, 6> TypeNames{"Unknown", "Postgres", "MSSQL", "SQLite", "Geopackage", "DDA"};

// The pattern's segments: split at "::", empty ones dropped; the whole pattern
// when none is left.
std::vector<std::string> Segments(std::string_view pattern, bool caseSensitive) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    for (;;) {
        const std::size_t found = pattern.find("::", start);
        const std::string_view segment =
            pattern.substr(start, found == std::string_view::npos ? std::string_view::npos : found - start);
        if (!segment.empty())
            segments.emplace_back(caseSensitive ? std::string(segment) : Core::ToLower(segment));
        if (found == std::string_view::npos)
            break;
        start = found + 2;
    }
    if (segments.empty())
        segments.emplace_back(caseSensitive ? std::string(pattern) : Core::ToLower(pattern));
    return segments;
}

bool Matches(const ZR::Interfaces::IDatabaseObject* object, const std::string& segment, bool caseSensitive) {
    if (object == nullptr)
        return false;
    if (segment == "*")
        return true;
    const char* name = object->GetName();
    const std::string_view text = name != nullptr ? name : "";
    return caseSensitive ? text == segment : Core::ToLower(text) == segment;
}

} // namespace

std::string DatabaseTypeName(std::int32_t type) {
    if (type < 0 || static_cast<std::size_t>(type) >= TypeNames.size())
        return std::string();
    return std::string(TypeNames[static_cast<std::size_t>(type)]);
}

std::optional<DatabaseType> ParseDatabaseType(std::string_view name) {
    for (std::size_t i = 0; i < TypeNames.size(); ++i)
        if (TypeNames[i] == name)
            return static_cast<DatabaseType>(i);
    return std::nullopt;
}

namespace detail {

// Depth first in child order, giving a branch up when it has no match below and
// trying the next sibling that matches: a star takes the first name that leads to
// a match, not merely the first name. The tree is at most four levels deep, so the
// walk is bounded by its size.
const ZR::Interfaces::IDatabaseObject*
FindObjectByPattern(const std::vector<const ZR::Interfaces::IDatabaseObject*>& topLevel, std::string_view pattern,
                    bool caseSensitive) {
    const std::vector<std::string> segments = Segments(pattern, caseSensitive);
    struct Frame {
        const ZR::Interfaces::IDatabaseObject* Object;
        std::size_t Level;  // segment the object matched
        std::uint64_t Next; // next child to try
    };
    for (const ZR::Interfaces::IDatabaseObject* top : topLevel) {
        if (!Matches(top, segments[0], caseSensitive))
            continue;
        std::vector<Frame> stack{{top, 0, 0}};
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.Level + 1 == segments.size()) {
                // Only objects below a top-level object count as results.
                if (frame.Level > 0)
                    return frame.Object;
                stack.pop_back();
                continue;
            }
            const std::uint64_t count = frame.Object->GetChildCount();
            bool descended = false;
            while (frame.Next < count) {
                const auto index = static_cast<std::int32_t>(frame.Next++);
                const ZR::Interfaces::IDatabaseObject* child = frame.Object->_abi_GetChild(index, nullptr);
                if (Matches(child, segments[frame.Level + 1], caseSensitive)) {
                    stack.push_back({child, frame.Level + 1, 0});
                    descended = true;
                    break;
                }
            }
            if (!descended)
                stack.pop_back();
        }
    }
    return nullptr;
}

} // namespace detail

} // namespace ZR::Database
