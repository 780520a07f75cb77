#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/IString.h>
#include <Data/Structures/Uuid.h>

#include <cstdint>

// The workspace interfaces: the node engine and the command-line host call them, the
// workspace library (ZR.Workspace) implements them.
namespace ZR::Interfaces {

// An object stored in a workspace: its identifier and name.
struct ZR_INTERFACE IWorkspaceObject : Core::IObject {
    virtual bool GetId(::Data::Structures::_UUID* id, Core::IErrorCode** error) = 0;
    virtual bool GetName(::Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
};

// A data source of a workspace: a kind and a property set ("FilePath", "FolderPath",
// "Url", ...). Changes to the property set are written to the workspace database at
// once while the workspace writes immediately, otherwise when the data source and its
// property set are released.
struct ZR_INTERFACE IWorkspaceDataSource : IWorkspaceObject {
    virtual bool GetProperties(::Data::Interfaces::IProperties** out, Core::IErrorCode** error) = 0;
    // The folder that holds the file of the workspace the data source belongs to; empty
    // for a workspace in memory.
    virtual bool GetWorkspaceFolder(::Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
    virtual bool GetKind(std::int32_t* kind, Core::IErrorCode** error) = 0;
};

// One workspace database, in memory or in a file, and its data sources.
struct ZR_INTERFACE IWorkspaceManager : Core::IObject {
    // The folder that holds the workspace file; empty for a workspace in memory.
    virtual bool GetFolder(::Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
    // Adds a data source with a copy of the property set; it is written at once.
    virtual bool CreateDataSource(const ::Data::Structures::_UUID* id, const char* name, std::int32_t kind,
                                  ::Data::Interfaces::IProperties* properties, IWorkspaceDataSource** out,
                                  Core::IErrorCode** error) = 0;
    // The workspace's "Name".
    virtual bool GetName(::Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
    // A new object for the stored data source with the identifier.
    virtual bool GetDataSource(const ::Data::Structures::_UUID* id, IWorkspaceDataSource** out,
                               Core::IErrorCode** error) = 0;
    // On (the default): each change to a workspace object is written at once. Never fails.
    virtual void SetImmediateWrite(bool immediateWrite) = 0;
};

// Data-source kinds of the workspace.
inline constexpr std::int32_t WorkspaceDataSourceFilePath = 11;
inline constexpr std::int32_t WorkspaceDataSourceFolderPath = 12;
inline constexpr std::int32_t WorkspaceDataSourceSimpleUrl = 14;

} // namespace ZR::Interfaces
