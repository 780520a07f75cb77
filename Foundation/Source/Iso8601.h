#pragma once

#include "DateTimeImpl.h"

#include <string>
#include <string_view>

namespace Data::impl {

// The ISO 8601 text forms of a date-time and their reader: a date with an optional
// time, or a time alone, in the extended or the basic format; zone offsets are
// applied, giving UTC. Every field is read whole or the text is refused.
class Iso8601 {
public:
    struct ReadResult {
        DateTimeFields fields; // day of week not set
        std::string error;     // empty on success
    };

    // Reads a non-empty text. Failures come back as the message to report.
    static ReadResult Read(std::string_view text);

    static std::string Write(const DateTimeFields& fields);
    static std::string WriteTime(const DateTimeFields& fields);
    static std::string WriteDate(const DateTimeFields& fields);
    static std::string WriteBasic(const DateTimeFields& fields);
};

} // namespace Data::impl
