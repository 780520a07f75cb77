/*
 * Gives the resolvers their common ground: classifying a value's text as URL or local path, asking
 * the file system about it, reading files whole, and wrapping text or bytes as data objects.
 * Failures surface as exceptions, except in TryParseUrl and JsonRootIs, which answer with an empty
 * optional or false.
 */
#include "ResolverSupport.h"

#include <Data/Exports.h>
#include <Data/JsonReader.h>
#include <Platform/Fatal.h>

#include <rapidjson/document.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ZR::Api::Extensions::Internal {

namespace fs = std::filesystem;

void FailResolve(const char* function, const char* file, int line, const std::string& message) {
    Platform::Logger::Fatal(function, file, line, message, Platform::Logger::StackTrace::Omitted);
}

void StoreObject(Data::Properties& properties, const std::string& key, const Core::Ptr<Core::IObject>& object) {
    properties.SetValue(key, Data::Variant::FromObject(object));
}

Data::JsonDocument LoadJson(const std::string& text) {
    Core::Ptr<Data::Interfaces::IJsonDocument> document;
    if (!Data_CreateJsonDocument(document.GetAddressOf()) || document.IsEmpty())
        ThrowNotAccessible<Data::Interfaces::IJsonDocument>();
    document->SetText(text.data(), text.size());
    return Data::JsonDocument(document);
}

// The flags say which roots are accepted: "[1]" with object true and array false gives false, as
// does a bare number under either flag.
bool JsonRootIs(const std::string& text, bool object, bool array) {
    rapidjson::Document document;
    if (!Data::Json::Parse(text, document))
        return false;
    return (object && document.IsObject()) || (array && document.IsArray());
}

Data::Array BytesArray(const void* data, std::size_t size) {
    Data::Array array;
    // The element size is 1, so the element count equals the byte count.
    array.GetInterface()->Assign(data, 1, size);
    return array;
}

ParsedUrl ParseUrl(const std::string& text) {
    ParsedUrl parsed{Platform::Network::Url(text), {}, {}, {}};
    parsed.Scheme = parsed.Url->GetScheme();
    parsed.Query = parsed.Url->GetQuery();
    if (parsed.Scheme == "file") {
        // The parser drops the path's leading separators; a URL or a rooted path is absolute.
        const bool rooted =
            text.find("://") != std::string::npos || (!text.empty() && (text.front() == '/' || text.front() == '\\'));
        // With the separators dropped, "/data/a.txt" and "data/a.txt" both arrive as "data/a.txt";
        // rooted tells them apart, so the first becomes "/data/a.txt" again and the second stays
        // relative.
        const std::string path = parsed.Url->GetPath();
        parsed.Path = rooted ? fs::path("/" + path) : fs::path(path);
    }
    return parsed;
}

std::optional<ParsedUrl> TryParseUrl(const std::string& text) {
    try {
        return ParseUrl(text);
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the text, so it must not be reported as "not a
        // URL". This handler has to stand before the one for std::exception, its base class.
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool IsWebScheme(const std::string& scheme) { return scheme == "https" || scheme == "http"; }

fs::file_status PathStatus(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // "Not a directory" arises when a parent in the path is a plain file, as in "a.txt/b"; nothing
    // can exist there, so it counts as not found.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        throw fs::filesystem_error("status", path, error);
    return status;
}

bool PathExists(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        throw fs::filesystem_error("exists", path, error);
    return fs::exists(status);
}

std::string ReadWholeFile(const fs::path& path, bool dropByteOrderMark) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw fs::filesystem_error("open", path, std::error_code(errno, std::generic_category()));
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before it got data; the same read is tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // close may change errno, so the reason for the failed read is kept first.
            const int saved = errno;
            ::close(fd);
            throw fs::filesystem_error("read", path, std::error_code(saved, std::generic_category()));
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // The size check comes first because memcmp reads three bytes.
    if (dropByteOrderMark && bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0)
        bytes.erase(0, 3);
    return bytes;
}

} // namespace ZR::Api::Extensions::Internal
