#pragma once

#include "PropertyModel.h"
#include "ResolverSupport.h"

#include <Core/Ptr.h>
#include <Data/Properties.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/IWorkspaceManager.h>

#include <filesystem>
#include <string>

// Values that name the place of a resolver's data (paths, file URLs, folders, data
// sources of workspace files, web URLs) as one workspace data source.
namespace ZR::Api::Extensions::Internal {

using DataSourcePtr = Core::Ptr<ZR::Interfaces::IWorkspaceDataSource>;

// A text goes through CreateInputDataSourceFromText; any other value must hold a data source.
DataSourcePtr CreateInputDataSource(const Data::Variant& value, const ResolvePropertiesOptions& options);
// Empty when the text names no data source.
DataSourcePtr CreateInputDataSourceFromText(const std::string& text, const ResolvePropertiesOptions& options);

bool IsFileDataSource(ZR::Interfaces::IWorkspaceDataSource& source);
bool IsUrlDataSource(ZR::Interfaces::IWorkspaceDataSource& source);
// The absolute path text of "FilePath", taken against the workspace's folder. A relative
// path stored in a workspace file that leads out of the file's folder is refused.
std::string GetDataSourceFilePath(ZR::Interfaces::IWorkspaceDataSource& source);
// The same for another path property ("FolderPath").
std::string GetDataSourceStoredPath(ZR::Interfaces::IWorkspaceDataSource& source, const char* property);
// Whether the path lies below the folder once links, "." and ".." are resolved.
bool IsBeneath(const std::filesystem::path& path, const std::filesystem::path& folder);
// Whether a resolver may open the data source's file for writing: paths that a workspace
// file names outside its own folder are opened read-only.
bool MayWriteDataSourcePath(ZR::Interfaces::IWorkspaceDataSource& source, const std::filesystem::path& path);
std::string GetDataSourceUrl(ZR::Interfaces::IWorkspaceDataSource& source);
Data::Properties GetDataSourceProperties(ZR::Interfaces::IWorkspaceDataSource& source);

// The value of the query parameter (names compared in lower case), or the default.
std::string GetUrlQueryParameter(const Platform::Network::Url& url, const std::string& name,
                                 const std::string& defaultValue);

Data::Properties CreateFileDataSourceProperties(const std::string& path);
Data::Properties CreateFolderDataSourceProperties(const std::string& path);
Data::Properties CreateUrlDataSourceProperties(const std::string& url);

// Stored form of a path: relative when it lies below the folder, else absolute.
std::string MakeWorkspaceRelativePath(const std::filesystem::path& folder, const std::string& text);
// Absolute form of a stored path.
std::string ResolveWorkspaceRelativePath(const std::filesystem::path& folder, const std::string& text);

std::filesystem::path GetWorkspaceFolder(ZR::Interfaces::IWorkspaceManager& workspace);
std::filesystem::path GetDataSourceWorkspaceFolder(ZR::Interfaces::IWorkspaceDataSource& source);
DataSourcePtr CreateWorkspaceDataSource(ZR::Interfaces::IWorkspaceManager& workspace, const Data::Structures::_UUID& id,
                                        const std::string& name, std::int32_t type, const Data::Properties& properties);

} // namespace ZR::Api::Extensions::Internal
