#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/IString.h>
#include <Data/Structures/Uuid.h>

#include <cstdint>

// The operations of a workspace that the node engine calls; the workspace library
// implements them.
namespace ZR::Interfaces {

struct ZR_INTERFACE IWorkspaceObject : Core::IObject {};

struct ZR_INTERFACE IWorkspaceDataSource : IWorkspaceObject {
    virtual bool GetProperties(Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    // The folder that holds the file of the workspace the data source belongs to.
    virtual bool GetWorkspaceFolder(Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
};

struct ZR_INTERFACE IWorkspaceManager : Core::IObject {
    // The folder that holds the workspace file.
    virtual bool GetFolder(Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
    virtual bool CreateDataSource(const Data::Structures::_UUID* id, const char* name, std::int32_t kind,
                                  Data::Interfaces::IProperties* properties, IWorkspaceDataSource** out,
                                  Core::IErrorCode** error) = 0;
};

// Data-source kinds of the workspace.
inline constexpr std::int32_t WorkspaceDataSourceFilePath = 11;
inline constexpr std::int32_t WorkspaceDataSourceFolderPath = 12;
inline constexpr std::int32_t WorkspaceDataSourceSimpleUrl = 14;

} // namespace ZR::Interfaces
