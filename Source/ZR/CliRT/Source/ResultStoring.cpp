/*
 * Converts an output property to text or bytes and delivers it to a target URL: a local file, an
 * HTTP POST or the console. CheckedTarget turns the user's text into a URL and refuses unfit
 * targets; StoreResult then chooses the conversion by the declared property type and hands the
 * data to StoreBytes, which chooses the destination by scheme. A layer bound for a file goes
 * through SaveShapeLayerToFile instead. Temporary output is registered with a PartialOutput while
 * it is being written. Apart from a missing console, failures reach the caller as exceptions.
 */
#include "ResultStoring.h"

#include "PartialOutputs.h"
#include "PropertyModel.h"

#include <Core/ErrorCode.h>
#include <Core/ObjectImpl.h>
#include <Core/ReplaceFile.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ExportsTableConversion.h>
#include <Data/ExportsTables.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IRow.h>
#include <Data/JsonDocument.h>
#include <Data/ObjectList.h>
#include <Data/String.h>
#include <Pixmill/Exports.h>
#include <Platform/Fatal.h>
#include <Platform/Http/AcceptTypes.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHeaders.h>
#include <Platform/Logger.h>
#include <Platform/Threading/AsyncTask.h>
#include <Platform/UrlRedaction.h>
#include <ZR/Data/Sql/SqlLiteral.h>
#include <ZR/Interfaces/IAttributeHeader.h>
#include <ZR/Interfaces/IAttributeValue.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Shape/Exports.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace ZR::Cli {

namespace fs = std::filesystem;
using ::Data::Structures::ValueType;
namespace Internal = Api::Extensions::Internal;

namespace {

void Log(std::int32_t level, const char* function, std::int32_t line, const std::string& text) {
    Platform::Logger::LogRecord(level, function, __FILE__, line, "%s", text.c_str());
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The URL as messages show it: credentials and query values removed; a local file's path as
// it is, whatever characters its name has.
std::string Shown(const Platform::Network::Url& url) {
    // A file URL that does carry a query takes the other way, since its query values have to be
    // hidden like those of a web URL.
    if (Core::ToLower(url->GetScheme()) == "file" && *url->GetQuery() == '\0')
        return url.ToString();
    return Platform::Logger::RedactUrls(url.ToString());
}

// The length is passed along, so zero bytes within the text survive; a null string or null buffer
// gives an empty text.
std::string TextOf(::Data::Interfaces::IString* text) {
    const char* utf8 = text != nullptr ? text->GetUtf8() : nullptr;
    return utf8 != nullptr ? std::string(utf8, text->GetLength()) : std::string();
}

[[noreturn]] void ThrowErrno(const std::string& what, const fs::path& path) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// One POST of the bytes; only a 2xx answer counts as stored.
void PostBytes(const char* data, std::size_t size, const Platform::Network::Url& url, const std::string& contentType) {
    const std::string base = std::string(url->GetScheme()) + "://" + url->GetAuthority();
    std::string target = url->GetPath();
    // The target is brought to exactly one leading slash: "a/b" and "//a/b" both become "/a/b",
    // and an empty path becomes "/".
    while (!target.empty() && target.front() == '/')
        target.erase(0, 1);
    target = "/" + target;
    if (const std::string query = url->GetQuery(); !query.empty())
        target += "?" + query;
    // Collects the reason from each way the request can fail, whether thrown, reported by the task
    // or given as a status, so that a single place below builds the message with the URL redacted.
    std::string failure;
    try {
        const auto client = Platform::Network::Http::HttpClient::Create(base, "HttpClient/1.0");
        Core::Ptr<Platform::Interfaces::IAcceptTypes> accept;
        Platform::Network::Http::CreateAcceptTypes(accept.GetAddressOf());
        accept->Add("*/*");
        const Core::Ptr<Platform::Interfaces::IHttpRequest> request =
            client.CreateRequest(target, Platform::Interfaces::RequestMethod::Post, accept.GetRaw());
        request->SetBody(data, size);
        Platform::Network::Http::HttpHeaders headers;
        headers.Add("Content-Type", contentType);
        request->AddHeaders(headers.GetInterface().GetRaw());
        Core::Ptr<Platform::Interfaces::IAsyncTask> started;
        if (!request->GetResponseAsync(started.GetAddressOf()) || started.IsEmpty())
            throw std::runtime_error("Request failed");
        const Platform::Threading::AsyncTask task(started);
        task.Wait(-1);
        // The result is read only after these states are ruled out. A task that reports no message
        // still needs a non-empty reason, because an empty failure string means success further
        // down.
        if (task.IsFailed() || task.IsCancelled() || !task.IsCompleted()) {
            const std::string message = task.GetErrorMessage();
            failure = message.empty() ? std::string("Request failed") : message;
        } else {
            const ::Data::Variant outcome = task.GetResult();
            // The response is a raw pointer taken from outcome, so it is used only within this
            // block, while outcome is alive.
            auto* response = dynamic_cast<Platform::Interfaces::IHttpResponse*>(outcome.GetObject());
            if (response == nullptr)
                throw std::runtime_error("Interface is not accessible: " +
                                         Core::TypeName<Platform::Interfaces::IHttpResponse>());
            const std::int32_t status = response->GetStatusCode();
            // 204 passes; 304 and 404 do not. The answer's body is added to the message, as
            // servers often explain the refusal there.
            if (status < 200 || status > 299) {
                const auto* body = reinterpret_cast<const char*>(response->GetBody());
                failure = "Request failed with status code " + std::to_string(status) +
                          " and message: " + (body != nullptr ? std::string(body, response->GetBodySize()) : "");
            }
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Fatal throws after logging. StoreBytes relies on that: it logs success as soon as PostBytes
    // returns.
    if (!failure.empty())
        Platform::Logger::Fatal(__func__, __FILE__, __LINE__,
                                "Failed to POST http request to the " + Shown(url) + ". Error was: " + failure,
                                Platform::Logger::StackTrace::Omitted);
}

// Delivers finished bytes by scheme; the comparisons are exact, so the scheme is expected in lower
// case. The content type becomes the POST header and decides on the console's closing line end,
// while a file target uses it only in the log line. Reaching the end of the function means the
// bytes were delivered.
void StoreBytes(const char* data, std::size_t size, const Platform::Network::Url& url, const std::string& contentType,
                const Platform::Console& console) {
    const std::string scheme = url->GetScheme();
    if (scheme == "file") {
        ReplaceFileContent(FilePathOf(url), std::string_view(data, size));
    } else if (scheme == "https" || scheme == "http") {
        PostBytes(data, size, url, contentType);
    } else if (scheme == "stdout") {
        // Without a console the data goes to the log instead. The early return keeps the success
        // line from being logged, but the caller gets no exception.
        if (console.IsEmpty()) {
            Log(Platform::Logger::LevelError, __func__, __LINE__, "Tried to write to Console, but it's not provided:");
            Log(Platform::Logger::LevelInfo, __func__, __LINE__, std::string(data, size));
            return;
        }
        Platform::Windows::Console::WriteBytes(console.Get(), data, size);
        // Each text result ends with a line end, so results on the console stay apart.
        const bool text = contentType.rfind("text/", 0) == 0 || contentType == "application/json";
        // The text "a,b" gets a line end, "a,b\n" is left alone, and an empty text prints as one
        // blank line. TIFF or other binary bytes must not gain a byte, so they are excluded by
        // their content type.
        if (text && (size == 0 || data[size - 1] != '\n'))
            Platform::Windows::Console::WriteBytes(console.Get(), "\n", 1);
        // A full disk or a closed standard output is a result not stored.
        if (const int error = Platform::Windows::Console::TakeWriteError(console.Get()); error != 0)
            throw std::runtime_error("Cannot write the result to " + Shown(url) + ": " + std::strerror(error));
    } else {
        Platform::Logger::Fatal(__func__, __FILE__, __LINE__,
                                "Url schema for " + Shown(url) +
                                    " is not supported by the current implementation. Update host application!",
                                Platform::Logger::StackTrace::Omitted);
    }
    Log(Platform::Logger::LevelInfo, __func__, __LINE__,
        "Result successfully stored into " + Shown(url) + " as content type of " + contentType);
}

// Gets the object in a variant as the wanted interface. Three cases are told apart by their
// messages: the value is no reference at all, the reference is null, or the object does not
// implement the interface. The pointer returned is therefore never empty, and callers use it
// without a check.
template <typename I>
Core::Ptr<I> ObjectOf(const ::Data::Variant& value) {
    if (value.GetKind() != ::Data::Structures::ValueKind::Reference)
        throw std::runtime_error("Must be reference type! Must implement Core::IObject interface!");
    Core::IObject* object = value.GetObject();
    if (object == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " + Core::TypeName<I>());
    auto* cast = dynamic_cast<I*>(object);
    if (cast == nullptr)
        throw std::runtime_error("Cannot cast to desired interface: Interface: " + Core::TypeName<Core::IObject>() +
                                 " Implementation: " + Core::TypeName<I>());
    return Core::Ptr<I>(cast);
}

// Always throws. The fallback serves both when no error object was set and when its message is
// empty.
void ThrowError(const Core::ErrorCode& error, const char* fallback) {
    const std::string message = error.IsEmpty() ? std::string() : std::string(error.GetMessage());
    throw std::runtime_error(message.empty() ? std::string(fallback) : message);
}

// The image as GeoTIFF bytes, written through Pixmill into a private temporary file.
::Data::Array ImageToTiffBytes(const Core::Ptr<Pixmill::IImage>& image) {
    // An image that already is a TIFF is used as it stands; the conversion runs only when the cast
    // gives nothing.
    Core::Ptr<Pixmill::ITiffImage> tiff(dynamic_cast<Pixmill::ITiffImage*>(image.GetRaw()));
    if (tiff.IsEmpty() && !ConvertImageToTiffImage(image.GetRaw(), tiff.GetAddressOf()))
        throw std::runtime_error("The image cannot be converted to TIFF");
    // A TMPDIR that is set but empty counts as unset; otherwise the folder would be created
    // directly under the root.
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    // Declared first, so the folder is gone before it stops being removed on a signal.
    PartialOutput partial(PartialOutput::Kind::Folder);
    const fs::path directory = MakeWatchedFolder(folder + "/zrcli-image-", partial);
    if (directory.empty())
        ThrowErrno("Cannot create a temporary folder", folder);
    const fs::path file = directory / "image.tif";
    // Removes the folder on each way out, including the throws below. The overload with an error
    // code is used because an exception from a destructor during unwinding would end the program.
    struct Cleanup {
        fs::path folder;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } cleanup{directory};
    // SaveToFile reports only success or failure; the reason has to be fetched from the library's
    // last error afterwards.
    if (!tiff->SaveToFile(file.c_str())) {
        Core::ErrorCode error;
        Pixmill_GetLastError(error.GetAddressOf());
        ThrowError(error, "The image cannot be written");
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        ThrowErrno("Cannot open", file);
    // The whole file is brought into memory before returning, since cleanup deletes it when the
    // function ends.
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            ThrowErrno("Cannot read", file);
        }
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    ::Data::Array array;
    array.GetInterface()->Assign(bytes.data(), 1, bytes.size());
    return array;
}

} // namespace

// The result is always absolute: "data/a.tif" becomes "/data/a.tif", "/data/a.tif" stays, and an
// empty path becomes "/". It thereby restores the leading slash that LocalFileUrl leaves out of
// its stored path.
fs::path FilePathOf(const Platform::Network::Url& url) {
    const std::string path = url->GetPath();
    return fs::path(!path.empty() && path.front() == '/' ? path : "/" + path);
}

// The temporary name that FileBeside picks is reported through the callback to partial, which
// watches it while the bytes are written. The callback holds a reference to partial, so partial
// must be declared first and outlive file. Commit comes last, once the content has been written in
// full.
void ReplaceFileContent(const fs::path& path, std::string_view bytes) {
    PartialOutput partial(PartialOutput::Kind::File);
    Core::FileBeside file(path, std::nullopt, [&partial](const fs::path& name) { partial.Watch(name); });
    file.Write(bytes);
    file.Commit();
}

template <>
void StoreResult<std::string>(std::string& value, const Platform::Network::Url& url, const std::string& contentType,
                              Platform::Console console) {
    StoreBytes(value.data(), value.size(), url, contentType, console);
}

template <>
void StoreResult<::Data::Array>(::Data::Array& value, const Platform::Network::Url& url, const std::string& contentType,
                                Platform::Console console) {
    const auto* data = static_cast<const char*>(value.GetData());
    // A null data pointer is stored as zero bytes, whatever size the array states.
    StoreBytes(data, data != nullptr ? static_cast<std::size_t>(value.GetSize()) : 0, url, contentType, console);
}

namespace {

std::string LowerExtension(const fs::path& path) { return Core::ToLower(path.extension().string()); }

// Compares exactly; a caller that wants case ignored passes the result of LowerExtension.
bool OneOf(const std::string& extension, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names)
        if (extension == name)
            return true;
    return false;
}

} // namespace

// Decides from the URL and the declared property type whether a target can take the result,
// without looking at the value, so it can run before there is one. Schemes outside the four are
// refused. Extensions matter for files only, and an array may go into a file of any name.
void CheckTargetFormat(const Platform::Network::Url& url, const std::string& key,
                       const ::Data::Properties& properties) {
    const std::string scheme = url->GetScheme();
    if (scheme != "file" && scheme != "http" && scheme != "https" && scheme != "stdout")
        throw Platform::CommandLine::UsageError("Url schema for " + Shown(url) +
                                                " is not supported by the current implementation. Update host "
                                                "application!");
    if (scheme != "file")
        return;
    const ValueType type = Internal::GetValueType(properties, key);
    const std::string interfaceType = Internal::GetInterfaceType(properties, key);
    if (type == ValueType::Array)
        return;
    const fs::path path = FilePathOf(url);
    const std::string extension = LowerExtension(path);
    bool supported = true;
    // Case counts for layers but not for images: "roads.SHP" is refused, "photo.TIF" is accepted.
    // SaveShapeLayerToFile compares the extension in the same exact way, so the two lists have to
    // change together. For tables ".db" is exact too, matching the test in StoreResult, while
    // ".csv" may have any case.
    if (type == ValueType::IObject && Contains(interfaceType, "IShapeLayer"))
        // The layer writers go by the exact extension.
        supported = OneOf(path.extension().string(), {".gpkg", ".shp", ".geojson", ".json", ".csv"});
    else if (type == ValueType::IObject && Contains(interfaceType, "IImage"))
        supported = OneOf(extension, {".tif", ".tiff"});
    else if (type == ValueType::IObject && Contains(interfaceType, "ITable"))
        supported = path.extension() == ".db" || extension == ".csv";
    else
        // Texts go into any file but one that names a format of tables, layers or images.
        supported = !OneOf(extension, {".gpkg", ".shp", ".dbf", ".db", ".sqlite", ".tif", ".tiff", ".png", ".jpg",
                                       ".jpeg", ".gif", ".bmp", ".webp"});
    if (!supported)
        throw Platform::CommandLine::UsageError("File is not supported! " + path.string() + " (the target of " + key +
                                                ")");
}

namespace {

// A local path as a file URL whose path is the path's characters as given: a backslash is
// no separator and "?" or "#" start no query or fragment, as a file name takes them.
class LocalFileUrl final : public Core::impl::ObjectImpl<Platform::Interfaces::IUrl> {
public:
    // Leading slashes are dropped, as "/work/a.csv" is kept as "work/a.csv" and FilePathOf puts
    // one back. The path must contain something other than slashes: otherwise find_first_not_of
    // gives npos and substr throws. TargetUrl rules that out beforehand.
    explicit LocalFileUrl(const std::string& path) : m_path(path.substr(path.find_first_not_of('/'))) {}

    bool IsDefaultPort() override { return true; }
    const char* GetScheme() override { return "file"; }
    const char* GetHost() override { return "localhost"; }
    std::uint16_t GetPort() override { return 0; }
    const char* GetPath() override { return m_path.c_str(); }
    // For a file named "a?b.csv" the question mark stays in the path. The empty query also makes
    // Shown print the name unredacted.
    const char* GetQuery() override { return ""; }
    const char* GetFragment() override { return ""; }
    const char* GetAuthority() override { return ""; }
    // The constructor fixes the path for good. Parsing would bring back the reading of "?" and "#"
    // that this class avoids, so it is refused with an error.
    bool Parse(const char*, Core::IErrorCode** error) override {
        return Core::CallBoundary(
            error, []() -> bool { throw std::logic_error("The URL of a local target is not parsed again"); });
    }

private:
    std::string m_path;
};

} // namespace

// A text with "://" and an empty text go to the URL parser unchanged. Another text is a local
// path: with "/work" as the current folder, "out#1.csv" becomes "/work/out#1.csv", and the "#"
// stays part of the name instead of starting a fragment.
Platform::Network::Url TargetUrl(const std::string& text) {
    if (text.find("://") != std::string::npos || text.empty())
        return Platform::Network::Url(text);
    // Checked as any URL is (control characters), kept as typed.
    static_cast<void>(Platform::Network::Url(text));
    // The current folder is applied here, once, so a later change of folder does not move the
    // target.
    const std::string path = text.front() == '/' ? text : fs::absolute(fs::path(text)).string();
    // A text such as "/" has no name that LocalFileUrl could keep, so the parser handles it.
    if (path.find_first_not_of('/') == std::string::npos)
        return Platform::Network::Url(text);
    return Platform::Network::Url(Core::Ptr<Platform::Interfaces::IUrl>(Core::MakeObject<LocalFileUrl>(path)));
}

// The entry for targets typed by a user: whatever TargetUrl throws becomes a usage error that
// names the target and the key. The format check stands outside the try block, so its own usage
// error passes through without being wrapped a second time.
Platform::Network::Url CheckedTarget(const std::string& text, const std::string& key,
                                     const ::Data::Properties& properties) {
    Platform::Network::Url url;
    try {
        url = TargetUrl(text);
    } catch (const std::exception& e) {
        std::string shown;
        for (const char c : text) {
            // A line feed in the target is shown as "\x0a", which keeps control characters out of
            // the terminal. The cast matters where char is signed: a UTF-8 byte such as 0xC3 would
            // be negative, test as below 0x20 and be escaped too.
            const auto byte = static_cast<unsigned char>(c);
            shown += byte < 0x20 || byte == 0x7f ? Core::StringFormat("\\x%02x", byte) : std::string(1, c);
        }
        throw Platform::CommandLine::UsageError("The target " + shown + " of " + key + " is refused: " + e.what());
    }
    CheckTargetFormat(url, key, properties);
    return url;
}

// Goes by the declared type alone. Arrays and images are binary; the rest counts as text,
// including a table, whatever file extension its target has.
bool IsTextResult(const ::Data::Properties& properties, const std::string& key) {
    const ValueType type = Internal::GetValueType(properties, key);
    const std::string interfaceType = Internal::GetInterfaceType(properties, key);
    return type != ValueType::Array && !(type == ValueType::IObject && Contains(interfaceType, "IImage"));
}

// The branches go by the declared type and interface name of the property, not by what the value
// holds; if the two disagree, ObjectOf or a cast below throws. Each branch ends in a return, and a
// type that none of them claims is stored as the text of its value.
void StoreResult(const Platform::Network::Url& url, const std::string& key, ::Data::Properties properties,
                 Platform::Console console) {
    // Repeated here for URLs that did not come through CheckedTarget, and placed before the value
    // is read or converted.
    CheckTargetFormat(url, key, properties);
    Log(Platform::Logger::LevelInfo, __func__, __LINE__, "Storing result " + key + " into " + Shown(url));
    const ValueType type = Internal::GetValueType(properties, key);
    const std::string interfaceType = Internal::GetInterfaceType(properties, key);
    // This read skips the required check, so an output that was never set is not refused here; the
    // object branches refuse it through ObjectOf.
    const ::Data::Variant value = Internal::GetCurrentValue(properties, key);
    const std::string scheme = url->GetScheme();
    if (type == ValueType::IObject && Contains(interfaceType, "IShapeLayer")) {
        const auto layer = ObjectOf<ZR::Interfaces::IShapeLayer>(value);
        // A file's format follows from its extension. The other schemes have no such choice, so a
        // layer is sent there as GeoJSON.
        if (scheme == "file") {
            SaveShapeLayerToFile(layer, FilePathOf(url).string());
            Log(Platform::Logger::LevelInfo, __func__, __LINE__,
                "Result successfully stored into " + Shown(url) + " file");
            return;
        }
        Core::Ptr<::Data::Interfaces::IJsonDocument> document;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return ZRSpatialShape_SaveShapeLayerToGeoJsonDocument(layer.GetRaw(), document.GetAddressOf(), error);
        });
        std::string text = ::Data::JsonDocument(document).ToString();
        StoreResult<std::string>(text, url, "application/json", console);
        return;
    }
    if (type == ValueType::IObject && Contains(interfaceType, "IImage")) {
        ::Data::Array bytes = ImageToTiffBytes(ObjectOf<Pixmill::IImage>(value));
        StoreResult<::Data::Array>(bytes, url, "image/tif", console);
        return;
    }
    if (type == ValueType::IObject && Contains(interfaceType, "ITable")) {
        const auto table = ObjectOf<::Data::Interfaces::ITable>(value);
        const fs::path path = FilePathOf(url);
        // The path is examined under each scheme, so a POST to a path ending in ".db" also sends a
        // database; a target without that extension, the console among them, gets CSV.
        if (path.extension() == ".db") {
            // The name given here becomes the name of the SQL table in TablesToSqliteBlob: the
            // target "/out/roads.db" holds a table "roads". It is set on the table object itself,
            // so the output property's table keeps the new name.
            Core::CallChecked([&](Core::IErrorCode** error) { return table->SetName(path.stem().c_str(), error); });
            const Core::Ptr<::Data::Interfaces::IArray> blob = TablesToSqliteBlob({table});
            ::Data::Array bytes(blob);
            StoreResult<::Data::Array>(bytes, url, "text/octet-stream", console);
            return;
        }
        std::string text = TextOf(TableToCsv(table, ",").GetRaw());
        StoreResult<std::string>(text, url, "text/csv", console);
        return;
    }
    if (type == ValueType::JsonDocument && Contains(interfaceType, "IJsonDocument")) {
        std::string text = value.ToString();
        StoreResult<std::string>(text, url, "application/json", console);
        return;
    }
    if (type == ValueType::Array && Contains(interfaceType, "IArray")) {
        if (value.GetKind() != ::Data::Structures::ValueKind::Reference)
            throw std::runtime_error("Must be array type! Meaning: Must implement ::Data::IArray interface");
        auto* array = dynamic_cast<::Data::Interfaces::IArray*>(value.GetObject());
        if (array == nullptr)
            throw std::runtime_error("Object does not implement Interfaces::IArray interface!");
        ::Data::Array bytes{Core::Ptr<::Data::Interfaces::IArray>(array)};
        StoreResult<::Data::Array>(bytes, url, "application/octet-stream", console);
        return;
    }
    if (type == ValueType::IObject && Contains(interfaceType, "IShapeObject")) {
        const auto shape = ObjectOf<ZR::Interfaces::IShapeObject>(value);
        Core::Ptr<::Data::Interfaces::IString> ewkt;
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->GetEwktString(nullptr, 0, ewkt.GetAddressOf(), error); });
        std::string text = TextOf(ewkt.GetRaw());
        StoreResult<std::string>(text, url, "text/plain", console);
        return;
    }
    // Each item ends with a line end, the last one too: "a" and "b" give "a\nb\n". An unset list
    // gives an empty text rather than an error, because the value is converted only when it is
    // set.
    if (type == ValueType::StringList) {
        std::string text;
        if (Internal::IsValueSet(value))
            for (const std::string& item : value.ToObjectList().ToStringVector())
                text += item + "\n";
        StoreResult<std::string>(text, url, "text/plain", console);
        return;
    }
    // Numbers, booleans, strings and the other remaining types end here.
    std::string text = value.ToString();
    StoreResult<std::string>(text, url, "text/plain", console);
}

// Picks the layer writer by extension. The library's exports go through viaTemporary, which lets
// them write into a hidden folder and then renames the results over the target; CSV is built in
// memory and replaced as a single file.
void SaveShapeLayerToFile(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer, const std::string& path) {
    const std::string extension = fs::path(path).extension().string();
    // The exports write in place: a temporary file beside the target keeps the old one whole.
    const fs::path target(path);
    // A bare name such as "roads.shp" has an empty parent path. Using "." keeps the temporary
    // folder next to the target, and so on one file system with it, which rename needs.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // Takes the export as a callable that gets a path and an error slot. For "out/roads.shp" the
    // folder's name starts with "out/.roads.tmp-". If the export fails, the function throws before
    // the first rename, so an existing target is still untouched, and cleanup removes whatever was
    // written.
    auto viaTemporary = [&](auto&& save) {
        PartialOutput partial(PartialOutput::Kind::Folder);
        const fs::path directory =
            MakeWatchedFolder((folder / ("." + target.stem().string() + ".tmp-")).string(), partial);
        if (directory.empty())
            ThrowErrno("Cannot create", target);
        struct Cleanup {
            fs::path folder;
            ~Cleanup() {
                std::error_code ec;
                fs::remove_all(folder, ec);
            }
        } cleanup{directory};
        // The file carries its final name already, because the companion files of a Shapefile take
        // their names from it and are moved without renaming them.
        const fs::path written = directory / target.filename();
        Core::ErrorCode error;
        if (!save(written.c_str(), error.GetAddressOf())) {
            // The writer names the hidden file it wrote: the user's target is shown instead.
            std::string message = error.IsEmpty() ? std::string() : std::string(error.GetMessage());
            if (message.empty())
                message = "The layer cannot be saved to " + target.string();
            // The full path goes first because the folder is its beginning. For the target "a.shp"
            // the reverse order would turn the hidden path into "./a.shp" instead of the name as
            // typed. The search goes on behind the inserted text, so a replacement that contains
            // the hidden text cannot loop for ever.
            for (const auto& [hidden, shown] :
                 {std::pair{written.string(), target.string()}, std::pair{directory.string(), folder.string()}})
                for (std::size_t at = message.find(hidden); at != std::string::npos;
                     at = message.find(hidden, at + shown.size()))
                    message.replace(at, hidden.size(), shown);
            throw std::runtime_error(message);
        }
        // A Shapefile is a set of files that share the name.
        for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
            const fs::path destination = folder / entry.path().filename();
            // rename replaces an existing file of that name in one step, so a reader sees either
            // the old or the new one.
            if (::rename(entry.path().c_str(), destination.c_str()) != 0)
                ThrowErrno("Cannot replace", destination);
        }
    };
    if (extension == ".gpkg") {
        viaTemporary([&](const char* p, Core::IErrorCode** e) {
            return ZRSpatialShape_SaveShapeLayerToGeopackage(layer.GetRaw(), p, e);
        });
    } else if (extension == ".shp") {
        viaTemporary([&](const char* p, Core::IErrorCode** e) {
            return ZRSpatialShape_SaveShapeLayerToShapefile(layer.GetRaw(), p, e);
        });
    } else if (extension == ".json" || extension == ".geojson") {
        viaTemporary([&](const char* p, Core::IErrorCode** e) {
            return ZRSpatialShape_SaveShapeLayerToGeoJson(layer.GetRaw(), p, e);
        });
    } else if (extension == ".csv") {
        // No temporary folder is needed here: ReplaceFileContent brings its own temporary file.
        const std::string text = TextOf(TableToCsv(ShapeLayerToTable(layer), ",").GetRaw());
        ReplaceFileContent(target, text);
    } else {
        throw std::runtime_error("File is not supported! " + path);
    }
}

// Gathers the layer's names, attribute headers and shapes, and leaves the building of rows to
// ShapeObjectsToTable. The geometry goes into a column called "EWkt".
Core::Ptr<::Data::Interfaces::ITable> ShapeLayerToTable(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer) {
    if (layer.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IShapeLayer>());
    // The getters may give null, from which a std::string must not be built; an empty name stands
    // in for it.
    const std::string name = layer->GetName() != nullptr ? layer->GetName() : "";
    const std::string identifier = layer->GetIdentifierName() != nullptr ? layer->GetIdentifierName() : "";
    std::vector<std::string> attributes;
    Core::Ptr<::Data::Interfaces::IObjectList> headers;
    // A layer that yields no header list still becomes a table, with the geometry as its single
    // column.
    if (layer->GetAttributeHeaders(headers.GetAddressOf()) && !headers.IsEmpty()) {
        for (std::size_t i = 0; i < headers->GetCount(); ++i) {
            auto* header = dynamic_cast<ZR::Interfaces::IAttributeHeader*>(headers->GetAt(i));
            if (header != nullptr)
                attributes.emplace_back(header->GetName());
        }
    }
    std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>> shapes;
    const std::int32_t count = layer->GetShapeObjectCount();
    // Without the clamp a count of -1 would turn into a huge unsigned number and reserve would
    // throw. The loop below simply does not run for it.
    shapes.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (std::int32_t i = 0; i < count; ++i)
        shapes.emplace_back(layer->GetShapeObjectAt(i));
    return ShapeObjectsToTable(shapes, attributes, "EWkt", identifier, name);
}

// Builds one row per shape, in the order given, with a column for each distinct attribute name
// followed by the geometry as EWKT text. An empty shape pointer aborts the whole conversion
// instead of being skipped, so the row count always matches the number of shapes.
Core::Ptr<::Data::Interfaces::ITable>
ShapeObjectsToTable(const std::vector<Core::Ptr<ZR::Interfaces::IShapeObject>>& shapes,
                    const std::vector<std::string>& attributeNames, const std::string& geometryColumn,
                    const std::string&, const std::string& tableName) {
    Core::Ptr<::Data::Interfaces::ITable> table;
    Core::CallChecked([&](Core::IErrorCode** error) { return Data_CreateTable(table.GetAddressOf(), error); });
    Core::CallChecked([&](Core::IErrorCode** error) { return table->SetName(tableName.c_str(), error); });
    // The names come from attribute headers and may repeat; a repeated name shares the column made
    // for its first occurrence. Filling cells by name rather than by position works with that.
    for (const std::string& name : attributeNames)
        if (!table->HasColumn(name.c_str()))
            table->AddColumn(name.c_str());
    if (!table->HasColumn(geometryColumn.c_str()))
        table->AddColumn(geometryColumn.c_str());
    for (const Core::Ptr<ZR::Interfaces::IShapeObject>& shape : shapes) {
        if (shape.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<ZR::Interfaces::IShapeObject>());
        ::Data::Interfaces::IRow* row = table->AddRow();
        if (row == nullptr)
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<::Data::Interfaces::IRow>());
        for (const std::string& name : attributeNames) {
            Core::Ptr<ZR::Interfaces::IAttributeValue> attribute;
            Core::CallChecked([&](Core::IErrorCode** error) {
                return shape->GetAttributeValueByNameOrAlias(name.c_str(), attribute.GetAddressOf(), error);
            });
            ::Data::Variant cell;
            // If the shape has no such attribute object, the cell is set from a freshly made
            // variant, so the row still gets an entry for the column.
            if (!attribute.IsEmpty())
                attribute->GetValue(&cell);
            if (!row->SetValueByName(name.c_str(), &cell, nullptr))
                throw std::runtime_error("Error while setting cell value");
        }
        Core::Ptr<::Data::Interfaces::IString> ewkt;
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->GetEwktString(nullptr, 0, ewkt.GetAddressOf(), error); });
        const ::Data::Variant text = ::Data::Variant::FromString(TextOf(ewkt.GetRaw()));
        if (!row->SetValueByName(geometryColumn.c_str(), &text, nullptr))
            throw std::runtime_error("Error while setting cell value");
    }
    return table;
}

Core::Ptr<::Data::Interfaces::IString> TableToCsv(const Core::Ptr<::Data::Interfaces::ITable>& table,
                                                  const std::string& separator) {
    Core::Ptr<::Data::Interfaces::IString> text;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return Data_ConvertTableToCsv(table.GetRaw(), separator.c_str(), true, text.GetAddressOf(), error);
    });
    return text;
}

// Writes the bare value, with no type mark, length or terminator, so a reader has to know the type
// and size. Numbers are copied as they lie in memory: on a little-endian machine the Int32 value 1
// is written as 01 00 00 00. The return value is the count that Write reports.
std::uint32_t WriteVariantToFile(Platform::Interfaces::ISynchrounousFile* file, const ::Data::Variant& value) {
    if (file == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Platform::Interfaces::ISynchrounousFile>());
    // Refused up front, so that a null never turns into an empty write that looks like success.
    if (!Internal::IsValueSet(value))
        throw std::runtime_error("Variant contains no data. It's null!");
    std::string bytes;
    switch (value.GetType()) {
    case ValueType::Int16:
    case ValueType::UInt16: bytes.assign(reinterpret_cast<const char*>(value.Value), 2); break;
    case ValueType::Int32:
    case ValueType::UInt32:
    case ValueType::Float: bytes.assign(reinterpret_cast<const char*>(value.Value), 4); break;
    case ValueType::Int64:
    case ValueType::UInt64:
    case ValueType::Double: bytes.assign(reinterpret_cast<const char*>(value.Value), 8); break;
    case ValueType::Int128:
    case ValueType::UInt128:
    case ValueType::Uuid: bytes.assign(reinterpret_cast<const char*>(value.Value), 16); break;
    case ValueType::Byte:
    case ValueType::SByte: bytes.assign(reinterpret_cast<const char*>(value.Value), 1); break;
    // Written as exactly 1 or 0 from the converted value, not copied from the variant's storage
    // like the numbers.
    case ValueType::Bool: bytes.assign(1, value.ToBool() ? '\x01' : '\x00'); break;
    case ValueType::Array: {
        const ::Data::Array array = value.ToArray();
        bytes.assign(static_cast<const char*>(array.GetData()), array.GetSize());
        break;
    }
    case ValueType::String:
    case ValueType::JsonDocument:
    case ValueType::XmlDocument: bytes = value.ToString(); break;
    default: throw std::runtime_error(".size() method not supported on current variant type");
    }
    Core::ErrorCode error;
    const std::uint32_t written = file->Write(bytes.data(), bytes.size(), error.GetAddressOf());
    if (!error.IsEmpty())
        throw std::runtime_error(std::string(error.GetMessage()));
    return written;
}

namespace {

struct SqliteCloser {
    // This form of close also accepts a connection with unfinished statements and frees it once
    // they are gone, so the order of clean-up after an exception does no harm.
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

void Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The message belongs to SQLite and has to be freed, so it is copied before the free and
        // the throw. When SQLite supplies none, the connection's last error is used, and freeing
        // null does nothing.
        const std::string text = message != nullptr ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

// Binds one cell to a parameter, whose index counts from 1. The value's own type picks the SQLite
// storage class, cell by cell, so one column may hold several kinds.
void BindCell(sqlite3* db, sqlite3_stmt* statement, int index, const ::Data::Variant& value) {
    int rc = SQLITE_OK;
    switch (value.GetType()) {
    case ValueType::Null:
    case ValueType::Unknown: rc = sqlite3_bind_null(statement, index); break;
    case ValueType::Bool: rc = sqlite3_bind_int(statement, index, value.ToBool() ? 1 : 0); break;
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
    case ValueType::UInt16:
    case ValueType::UInt32:
    case ValueType::Byte:
    case ValueType::SByte: rc = sqlite3_bind_int64(statement, index, value.ToInt64()); break;
    case ValueType::Double:
    case ValueType::Float: rc = sqlite3_bind_double(statement, index, value.ToDouble()); break;
    case ValueType::Array: {
        const ::Data::Array array = value.ToArray();
        // The array is local to this case and gone before the statement runs, so SQLITE_TRANSIENT
        // makes SQLite take its own copy. The text below needs the same.
        rc = sqlite3_bind_blob64(statement, index, array.GetData(), array.GetSize(), SQLITE_TRANSIENT);
        break;
    }
    // UInt64 and the 128-bit integers arrive here and are stored as text: SQLite's integers are
    // signed 64-bit, so a UInt64 above 9223372036854775807 would not fit. Strings, documents and
    // the other types share this way, and a value that counts as unset becomes NULL.
    default: {
        const std::string text = Internal::IsValueSet(value) ? value.ToString() : std::string();
        if (!Internal::IsValueSet(value))
            rc = sqlite3_bind_null(statement, index);
        else
            rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
    }
    }
    if (rc != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

} // namespace

// Builds the database in memory, one SQL table for each input table, and returns the bytes of its
// file image, so no temporary file is involved. Names must be distinct, since a second CREATE
// TABLE of the same name fails. An exception drops the unfinished database together with its
// handle.
Core::Ptr<::Data::Interfaces::IArray>
TablesToSqliteBlob(const std::vector<Core::Ptr<::Data::Interfaces::ITable>>& tables) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it must be closed. The
        // owning pointer does not exist yet, and closing null is harmless.
        sqlite3_close_v2(raw);
        throw std::runtime_error("Cannot create an SQLite database");
    }
    const std::unique_ptr<sqlite3, SqliteCloser> db(raw);
    // One transaction spans all tables, which spares a commit for each inserted row. It has to be
    // ended before the image is taken.
    Exec(db.get(), "BEGIN");
    for (const Core::Ptr<::Data::Interfaces::ITable>& table : tables) {
        if (table.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<::Data::Interfaces::ITable>());
        const std::string name = table->GetName() != nullptr ? table->GetName() : "";
        std::vector<std::string> columns;
        for (std::int64_t i = 0; i < table->GetColumnCount(); ++i) {
            ::Data::Interfaces::IColumn* column = table->GetColumnAt(static_cast<std::int32_t>(i), nullptr);
            columns.emplace_back(column != nullptr && column->GetName() != nullptr ? column->GetName() : "");
        }
        // Identifiers are quoted because names come from data and may contain spaces or SQL words.
        // The columns get no declared type, so SQLite keeps each value as it was bound. Two
        // columns lead to "VALUES (?, ?)".
        std::string create = "CREATE TABLE " + ZR::Data::Sql::QuoteIdentifier(name) + " (";
        std::string insert = "INSERT INTO " + ZR::Data::Sql::QuoteIdentifier(name) + " VALUES (";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            create += (i > 0 ? ", " : "") + ZR::Data::Sql::QuoteIdentifier(columns[i]);
            insert += i > 0 ? ", ?" : "?";
        }
        Exec(db.get(), create + ")");
        if (columns.empty())
            continue;
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v2(db.get(), (insert + ")").c_str(), -1, &prepared, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db.get()));
        // Lives for one round of the loop, so the statement is finalized before the next table is
        // created and before COMMIT.
        const std::unique_ptr<sqlite3_stmt, StatementCloser> statement(prepared);
        for (std::int64_t row = 0; row < table->GetRowCount(); ++row) {
            // A statement that has run must be reset before new values can be bound. Old bindings
            // would survive the reset, but the loop below overwrites each of them.
            sqlite3_reset(statement.get());
            for (std::size_t c = 0; c < columns.size(); ++c) {
                ::Data::Variant cell;
                Core::CallChecked([&](Core::IErrorCode** error) {
                    return table->GetValue(row, table->GetColumnAt(static_cast<std::int32_t>(c), nullptr), &cell,
                                           error);
                });
                BindCell(db.get(), statement.get(), static_cast<int>(c) + 1, cell);
            }
            // An INSERT returns no rows, so a result other than SQLITE_DONE is a failure.
            if (sqlite3_step(statement.get()) != SQLITE_DONE)
                throw std::runtime_error(sqlite3_errmsg(db.get()));
        }
    }
    Exec(db.get(), "COMMIT");
    sqlite3_int64 size = 0;
    // With flags of 0 SQLite allocates a copy of the database that the caller owns, hence the
    // sqlite3_free below. The bytes have to be in the array before that call.
    unsigned char* image = sqlite3_serialize(db.get(), "main", &size, 0);
    if (image == nullptr)
        throw std::runtime_error("Cannot serialize the SQLite database");
    ::Data::Array array;
    array.GetInterface()->Assign(image, 1, static_cast<std::uint64_t>(size));
    sqlite3_free(image);
    return array.GetInterface();
}

} // namespace ZR::Cli
