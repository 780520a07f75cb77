#pragma once

#include <Core/TypeName.h>
#include <Data/Properties.h>
#include <Data/String.h>
#include <Data/Variant.h>

#include <string>

namespace ZR::Api::Workspace {

// The property sets that describe the workspace's file, folder and service data sources
// (the kinds WorkspaceDataSourceFilePath, …FolderPath and …SimpleUrl), each property
// required. Text properties carry `Data::String` as class type and the interface type
// name the caller gives: the node engine and the command-line host register different ones.

inline void RegisterDataSourceText(Data::Properties& set, const char* name, const char* description,
                                   const std::string& textInterface) {
    set.RegisterProperty(name, description, Data::Structures::ValueType::String, Core::TypeName<Data::String>(),
                         textInterface, true);
}

inline void RegisterFileDataSource(Data::Properties& set, const std::string& path, const std::string& textInterface) {
    RegisterDataSourceText(set, "FilePath", "Path to the file on the filesystem", textInterface);
    set.SetValue("FilePath", Data::Variant::FromString(path));
}

inline void RegisterFolderDataSource(Data::Properties& set, const std::string& path, const std::string& textInterface) {
    RegisterDataSourceText(set, "FolderPath", "Path to the folder on the filesystem", textInterface);
    set.RegisterProperty("RecurseScan", "Recurse scan folder for files", Data::Structures::ValueType::Bool, "bool",
                         "bool", true);
    set.SetValue("FolderPath", Data::Variant::FromString(path));
    set.SetValue("RecurseScan", Data::Variant(false));
}

inline void RegisterUrlDataSource(Data::Properties& set, const std::string& url, const std::string& textInterface) {
    RegisterDataSourceText(set, "Url", "Service url", textInterface);
    RegisterDataSourceText(set, "Type", "Service type", textInterface);
    set.SetValue("Url", Data::Variant::FromString(url));
    set.SetValue("Type", Data::Variant::FromString("Generic"));
}

} // namespace ZR::Api::Workspace
