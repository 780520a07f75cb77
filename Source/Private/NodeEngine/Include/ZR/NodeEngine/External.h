#pragma once

#include <ZR/NodeEngine/NodeFactory.h>
#include <ZR/NodeEngine/TypeConverter.h>

#include <Core/Ptr.h>
#include <Data/Properties.h>
#include <ZR/Interfaces/IWorkspaceManager.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ZR::Api::Workspace {

// The property sets that describe the workspace's file, folder and service data sources.
class FileDataSource : public Data::Properties {
public:
    explicit FileDataSource(const std::string& path);
};

class FolderDataSource : public Data::Properties {
public:
    explicit FolderDataSource(const std::string& path);
};

class WorkspaceDataSource : public Data::Properties {
public:
    explicit WorkspaceDataSource(const std::string& url);
};

} // namespace ZR::Api::Workspace

namespace ZR::NodeEngine::External {

void AddFileDataSourceSupport(const NodeFactoryPtr& factory, const TypeConverter& converter,
                              const Data::Properties& options);
void AddFolderDataSourceSupport(const NodeFactoryPtr& factory, const TypeConverter& converter,
                                const Data::Properties& options);
void AddUrlDataSourceSupport(const NodeFactoryPtr& factory, const TypeConverter& converter,
                             const Data::Properties& options);
void AddExternalTypesSupport(const NodeFactoryPtr& factory, const TypeConverter& converter,
                             const Data::Properties& options);
void AddTypedArraySupport(const NodeFactoryPtr& factory, const TypeConverter& converter,
                          const Data::Properties& options);

Core::Ptr<Interfaces::IWorkspaceDataSource> CreateFileDataSource(Interfaces::IWorkspaceManager& workspace,
                                                                 const std::string& path);
Core::Ptr<Interfaces::IWorkspaceDataSource> CreateFolderDataSource(Interfaces::IWorkspaceManager& workspace,
                                                                   const std::string& path);

std::string ToAbsoluteFileText(const std::filesystem::path& base, const std::string& text);
std::string ToWorkspaceFileText(const std::filesystem::path& base, const std::string& text);

// Folders that data-source paths read from documents must lie in, besides the workspace's
// folder; unattended hosts set them. Empty (the default) confines nothing.
void SetDataSourceRoots(std::vector<std::filesystem::path> roots);

} // namespace ZR::NodeEngine::External
