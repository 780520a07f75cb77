#pragma once

// Downloads of the spatial files of data sources into the module instance's temporary folder.

#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpHeaders.h>
#include <Platform/Interfaces/IHttpResponse.h>

#include <string>

namespace Tarsel {
struct IModuleInstance;
}

namespace Tarsel::Modules::DataSources::Internal {

using Headers = Core::Ptr<Platform::Interfaces::IHttpHeaders>;

// Fails with "Download failed: [<status>] <body>" unless the status is 200.
void ThrowHttpIfFailed(Platform::Interfaces::IHttpResponse& response);

// The path of the shapefile at the top of the unpacked archive (the first by name).
std::string DownloadAndExtractShapefile(IModuleInstance* instance, const std::string& url, const Headers& headers);
std::string DownloadGeopackage(IModuleInstance* instance, const std::string& url, const Headers& headers);
std::string DownloadGeoJson(IModuleInstance* instance, const std::string& url, const Headers& headers);
// By the URL's ending: ".zip", ".gpkg", ".json" or ".geojson"; else "Unsupported url: <url>".
std::string DownloadSpatialFile(IModuleInstance* instance, const std::string& url, const Headers& headers);

// The archive extension a URL names (first of the list found in any case), ".zip" when none.
std::string ArchiveExtensionOf(const std::string& url);

} // namespace Tarsel::Modules::DataSources::Internal
