/*
 * Fetches spatial files over HTTP, stores them under the instance's temp path and hands back a
 * local path that a layer loader can open. DownloadSpatialFile picks the route by the end of the
 * URL; the archive route also unpacks the file and returns a shapefile found inside it. Each
 * stored file gets a fresh UUID name, so downloads share no state and do not overwrite each other.
 * The code after a call to Fatal relies on that call not returning.
 */
#include <Core/ReplaceFile.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/Exports.h>
#include <Data/Uuid.h>
#include <Platform/Fatal.h>
#include <Platform/Http/HttpClient.h>
#include <Platform/Http/HttpHelpers.h>
#include <Platform/Logger.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/Modules/DataSources/Downloads.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace Tarsel::Modules::DataSources::Internal {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/Modules/DataSources/Downloads.cpp";
constexpr std::uint32_t AcceptApplication = 13;

// The order is part of the result, because the first entry found wins: ".gzip" has to precede
// ".gz", which is its prefix, and "data.tar.gz" gives ".gz" since ".tar" comes last.
constexpr std::array<std::string_view, 11> ArchiveExtensions = {".zip", ".7z",    ".rar",  ".dmg", ".iso", ".lzma",
                                                                ".xz",  ".bzip2", ".gzip", ".gz",  ".tar"};

// The size test comes first because the subtraction would wrap for a text shorter than the ending.
// The comparison is case-sensitive.
bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The extension carries its own dot. No separator is put after the temp path, so the path has to
// bring one.
std::string NewFileName(IModuleInstance* instance, std::string_view extension) {
    Data::Structures::_UUID uuid{};
    if (!Data_NewUuid(&uuid))
        throw std::runtime_error("Failed to create a new UUID");
    return instance->GetTempPath() + Data::Uuid(uuid).ToString() + std::string(extension);
}

// Runs inside a catch block, so it takes the error_code overload: an exception from here would
// replace the one being rethrown.
void RemoveQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Writes the body whole; a file that cannot be written fails the call and leaves nothing.
void Store(const std::string& path, std::string_view bytes) { Core::ReplaceFile(path, bytes); }

// The view points into the response's own buffer, so the response has to outlive it. A null body
// gives an empty view.
std::string_view BodyOf(Platform::Interfaces::IHttpResponse& response) {
    const unsigned char* body = response.GetBody();
    return body == nullptr ? std::string_view()
                           : std::string_view(reinterpret_cast<const char*>(body),
                                              static_cast<std::size_t>(response.GetBodySize()));
}

} // namespace

// Anything but 200 counts as a failure, other 2xx codes included. The body is copied into a string
// because %s needs a terminated text.
void ThrowHttpIfFailed(Platform::Interfaces::IHttpResponse& response) {
    const std::int32_t status = response.GetStatusCode();
    if (status == 200)
        return;
    const std::string body(BodyOf(response));
    Platform::Logger::Fatal("Tarsel::Modules::DataSources::Internal::ThrowHttpIfFailed", SourceFile, __LINE__,
                            Core::StringFormat("Download failed: [%d] %s", status, body.c_str()));
}

// Searches the whole URL and not just its end, so "roads.7z?version=2" still gives ".7z". A URL
// with no known extension is taken as a zip.
std::string ArchiveExtensionOf(const std::string& url) {
    const std::string lower = Core::ToLower(url);
    for (std::string_view extension : ArchiveExtensions)
        if (lower.find(extension) != std::string::npos)
            return std::string(extension);
    return ".zip";
}

std::string DownloadAndExtractShapefile(IModuleInstance* instance, const std::string& url, const Headers& headers) {
    const std::string extension = ArchiveExtensionOf(url);
    const Core::Ptr<Platform::Interfaces::IHttpResponse> response =
        Platform::Network::Http::GetSync(url, Platform::Network::Http::AcceptAny, instance->GetProxyKind(), headers);
    ThrowHttpIfFailed(*response);
    const std::string archive = NewFileName(instance, extension);
    Store(archive, BodyOf(*response));
    try {
        const std::filesystem::path folder = instance->Unzip(archive);
        // Only regular files at the top of the folder, never a link out of it; the first by name.
        std::vector<std::filesystem::path> shapefiles;
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder)) {
            // The link test is separate because is_regular_file follows links and would accept a
            // link to a regular file.
            if (entry.is_symlink() || !entry.is_regular_file())
                continue;
            if (entry.path().extension() == ".shp")
                shapefiles.push_back(entry.path());
        }
        if (shapefiles.empty())
            Platform::Logger::Fatal("Tarsel::Modules::DataSources::Internal::DownloadAndExtractShapefile", SourceFile,
                                    __LINE__,
                                    Core::StringFormat("Couldn't find any shapefile inside the %s package! [%s]",
                                                       extension.c_str(), folder.string().c_str()));
        // Directory iteration has no defined order, so taking the smallest name keeps the choice
        // stable: "areas.shp" wins over "roads.shp". The empty check above makes the dereference
        // valid.
        return std::min_element(
                   shapefiles.begin(), shapefiles.end(),
                   [](const auto& a, const auto& b) { return a.filename().string() < b.filename().string(); })
            ->string();
    } catch (...) {
        RemoveQuietly(archive);
        throw;
    }
}

std::string DownloadGeopackage(IModuleInstance* instance, const std::string& url, const Headers& headers) {
    const Core::Ptr<Platform::Interfaces::IHttpResponse> response =
        Platform::Network::Http::GetSync(url, Platform::Network::Http::AcceptAny, instance->GetProxyKind(), headers);
    ThrowHttpIfFailed(*response);
    const std::string path = NewFileName(instance, ".gpkg");
    Store(path, BodyOf(*response));
    return path;
}

std::string DownloadGeoJson(IModuleInstance* instance, const std::string& url, const Headers& headers) {
    const std::optional<std::string> text =
        Platform::Network::Http::GetTextSync(url, AcceptApplication, instance->GetProxyKind(), headers);
    // GetTextSync yields no response object, so a missing text is the failure signal here instead
    // of a status code.
    if (!text)
        Platform::Logger::Fatal("Tarsel::Modules::DataSources::Internal::DownloadGeoJson", SourceFile, __LINE__,
                                Core::StringFormat("Download from [%s] failed", url.c_str()));
    const std::string path = NewFileName(instance, ".json");
    Store(path, *text);
    return path;
}

std::string DownloadSpatialFile(IModuleInstance* instance, const std::string& url, const Headers& headers) {
    if (EndsWith(url, ".zip"))
        return DownloadAndExtractShapefile(instance, url, headers);
    if (EndsWith(url, ".gpkg"))
        return DownloadGeopackage(instance, url, headers);
    // Both endings are needed: "a.geojson" does not end in ".json", as its dot stands before
    // "geojson".
    if (EndsWith(url, ".json") || EndsWith(url, ".geojson"))
        return DownloadGeoJson(instance, url, headers);
    Platform::Logger::Fatal("Tarsel::Modules::DataSources::Internal::DownloadSpatialFile", SourceFile, __LINE__,
                            Core::StringFormat("Unsupported url: %s", url.c_str()));
}

} // namespace Tarsel::Modules::DataSources::Internal
