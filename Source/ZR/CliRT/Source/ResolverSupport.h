#pragma once

#include "PropertyModel.h"

#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Data/Array.h>
#include <Data/JsonDocument.h>
#include <Data/Properties.h>
#include <Data/Variant.h>
#include <Platform/Http/Url.h>
#include <Platform/Logger.h>

#include <filesystem>
#include <optional>
#include <string>

// What the resolvers share: failures logged at FATAL and thrown, storing an object
// under a key, URL texts as local paths, and whole-file reads.
namespace ZR::Api::Extensions::Internal {

#define ZR_RESOLVER_LOG(level, ...) Platform::Logger::LogRecord(level, __func__, __FILE__, __LINE__, __VA_ARGS__)

// Logs the message at FATAL under the function and line, then throws it.
[[noreturn]] void FailResolve(const char* function, const char* file, int line, const std::string& message);
#define ZR_RESOLVER_FAIL(message) FailResolve(__func__, __FILE__, __LINE__, message)

void StoreObject(Data::Properties& properties, const std::string& key, const Core::Ptr<Core::IObject>& object);

// A document over the text, whether or not it is valid JSON.
Data::JsonDocument LoadJson(const std::string& text);
// Whether the text is valid JSON whose root is an object (or an array).
bool JsonRootIs(const std::string& text, bool object, bool array);
Data::Array BytesArray(const void* data, std::size_t size);

// A value text parsed as a URL: a text without "://" is a local path (backslashes read
// as slashes). For the "file" scheme, Path is the file-system path: absolute for a file
// URL or a path that begins with a separator, else relative as written.
struct ParsedUrl {
    Platform::Network::Url Url;
    std::string Scheme;
    std::filesystem::path Path;
    std::string Query;
};
// A text the URL parser refuses (control characters among others) throws the parser's message.
ParsedUrl ParseUrl(const std::string& text);
// The same without throwing: none for a text the URL parser refuses, such as a multi-line text.
std::optional<ParsedUrl> TryParseUrl(const std::string& text);
bool IsWebScheme(const std::string& scheme);

// Whether anything is at the path; a status query that fails other than "not found"
// throws the file-system error of the operation "exists".
bool PathExists(const std::filesystem::path& path);
// The status of the path ("not found" for nothing there); other failures throw the
// file-system error of the operation "status".
std::filesystem::file_status PathStatus(const std::filesystem::path& path);

// The whole file; a leading UTF-8 byte-order mark is dropped when asked.
std::string ReadWholeFile(const std::filesystem::path& path, bool dropByteOrderMark);

// "Null pointer exception! Interface is not accessible: " and the interface's type name.
template <class T>
[[noreturn]] void ThrowNotAccessible() {
    throw std::runtime_error("Null pointer exception! Interface is not accessible: " + Core::TypeName<T>());
}

} // namespace ZR::Api::Extensions::Internal
