#pragma once

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IArrayContainer.h>

#include <cstdint>

namespace ZR::Interfaces {

// Test of one line: context, first byte, length in bytes, and a pointer that is always null.
using LineFilterFunction = bool (*)(void* context, const char* line, std::uint64_t length, void* reserved);

// The built-in tests of ReadLinesMatching.
enum class LineFilterKind : std::int32_t {
    None = 0,
    StartsWith = 1,
    EndsWith = 2,
    Contains = 3,
    StartsWithNoCase = 4,
    EndsWithNoCase = 5,
    ContainsNoCase = 6,
    NotStartsWith = 7,
    NotEndsWith = 8,
    NotContains = 9,
    NotStartsWithNoCase = 10,
    NotEndsWithNoCase = 11,
    NotContainsNoCase = 12,
};

// Reads lines (raw bytes without their separator) from a stream, strictly forward.
struct ZR_INTERFACE ILineReader : Core::IObject {
    // Consumes up to count lines; a stream failure is thrown.
    virtual void Skip(std::int64_t count) = 0;
    virtual bool ReadLines(std::int64_t count, ::Data::Interfaces::IArrayContainer* lines,
                           Core::IErrorCode** error) = 0;
    virtual bool ReadLinesIf(std::int64_t count, void* context, LineFilterFunction predicate,
                             ::Data::Interfaces::IArrayContainer* lines, Core::IErrorCode** error) = 0;
    virtual bool ReadLinesMatching(std::int64_t count, const char* pattern, std::uint64_t patternLength,
                                   std::int32_t kind, ::Data::Interfaces::IArrayContainer* lines,
                                   Core::IErrorCode** error) = 0;
    virtual bool IsEndOfStream() = 0;
};

} // namespace ZR::Interfaces
