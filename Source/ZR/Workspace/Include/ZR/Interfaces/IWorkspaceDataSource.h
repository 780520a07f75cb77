#pragma once

#include <Core/IErrorCode.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/IString.h>
#include <ZR/Interfaces/IWorkspaceObject.h>

#include <cstdint>

namespace ZR::Interfaces {

// The data-source kinds the workspace stores as type numbers.
enum class WorkspaceDataSourceType : std::int32_t {
    FilePath = 11,
    FolderPath = 12,
    SimpleUrl = 14,
};

// A data source of a workspace: a kind and a property set ("FilePath", "FolderPath",
// "Url", ...). Changes to the property set are written to the workspace database at
// once while the workspace writes immediately, otherwise when the data source and its
// property set are released.
struct ZR_INTERFACE IWorkspaceDataSource : IWorkspaceObject {
    virtual bool GetType(std::int32_t* type, Core::IErrorCode** error) = 0;
    virtual bool GetProperties(::Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    // The folder that holds the file of the owning workspace; empty for a workspace in memory.
    virtual bool GetWorkspaceFolder(::Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
