#pragma once

#include <string>
#include <string_view>

namespace Arb {

// What a box tells the user of a failure: a transport failure (no connection, no answer in time,
// a broken or refused answer) and a database that cannot be reached (as DatabaseFailureForUser)
// in the interface's words, whatever the text it stands in; any other text as it is. The caller
// logs the technical text.
std::string FailureForUser(std::string_view technical);

// What a box tells the user of a database failure: a database that cannot be reached or that
// went away mid-work (no connection, a connection lost, a queue that cannot run) in the
// interface's words; otherwise as FailureForUser. The caller logs the technical text.
std::string DatabaseFailureForUser(std::string_view technical);

} // namespace Arb
