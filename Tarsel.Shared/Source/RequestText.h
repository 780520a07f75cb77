#pragma once

// Texts the service client puts into requests and reads from answers.

#include <Data/Uuid.h>
#include <Tarsel/ApplicationVersion.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Tarsel::impl {

// The argument percent-encoded for a path segment or a query value (RFC 3986: only
// letters, digits and "-._~" stay as they are, every other byte of the UTF-8 text becomes
// "%XX"). Throws "Request argument holds a control character" for bytes below 0x20 and 0x7F.
std::string EncodeArgument(std::string_view text);

// "Driver={<driver>};" followed by the server's ODBC key=value pairs, values holding ";"
// or braces braced again. Throws "Database connection string from the server names a
// driver" when the server names DRIVER, DSN, FILEDSN or SAVEFILE, and "Database connection
// string from the server is not valid" for a pair without "=" or an open brace.
std::string ComposeDatabaseConnectionString(std::string_view driver, std::string_view server);

// The first four dot-separated parts read as signed decimal numbers (leading blanks
// skipped, reading stops at the first non-digit, no digits give 0, values beyond 32 bits
// are clamped); fewer than four parts throw std::out_of_range("invalid vector subscript").
ApplicationVersion ParseApplicationVersion(std::string_view text);

// The text without its leading and trailing double quotes.
std::string StripQuotes(std::string_view text);

// The file name sent with an upload: the last component without its last extension.
std::string UploadFileName(const std::filesystem::path& path);

// 36 lower-case characters without braces.
inline std::string UuidText(const Data::Uuid& id) { return id.ToString(Data::Uuid::Format::Default); }
// The snapshot's text, or the nil UUID's.
inline std::string SnapshotQueryText(const std::optional<Data::Uuid>& snapshot) {
    return UuidText(snapshot.value_or(Data::Uuid()));
}
// The snapshot's text, or "tarsel" for the live data.
inline std::string DataSetText(const std::optional<Data::Uuid>& snapshot) {
    return snapshot ? UuidText(*snapshot) : std::string("tarsel");
}

// Replaces the target with the bytes (Core::ReplaceFile); the file is readable by this user only.
// Failures throw "Failed to write file: [<target>] ...".
std::filesystem::path WriteFileReplacing(const std::filesystem::path& target, const unsigned char* data,
                                         std::uint64_t size);

} // namespace Tarsel::impl
