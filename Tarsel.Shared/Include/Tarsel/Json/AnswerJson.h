#pragma once

// Small answers of the server read from their body text: without recursion, nested no
// deeper than the foundation's limit. Each throws std::runtime_error with its reason.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Tarsel::Json {

// An array of integers: "Not array!" for another root, "Not an array of integers!" for
// an element of another kind.
std::set<std::int64_t> ToIdSet(std::string_view body);

// The text of the member "connectionString" of an object.
std::string ToConnectionString(std::string_view body);

// An array of values read as numbers, in order; nothing when the body is no array. A null
// or NaN element is NaN (no value at that place); another value that does not read as a
// number throws.
std::optional<std::vector<double>> ToValues(std::string_view body);

// A sign-in token: a JSON text.
std::string ToToken(std::string_view body);

} // namespace Tarsel::Json
