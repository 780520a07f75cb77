#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/IString.h>
#include <Data/Structures/Uuid.h>
#include <ZR/Interfaces/IWorkspaceDataSource.h>

#include <cstdint>

namespace ZR::Interfaces {

// One workspace database, in memory or in a file, and its data sources.
struct ZR_INTERFACE IWorkspaceManager : Core::IObject {
    // The workspace's "Name".
    virtual bool GetName(::Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
    // The folder that holds the workspace file; empty for a workspace in memory.
    virtual bool GetFolder(::Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
    // Adds a data source with a copy of the property set; it is written at once.
    virtual bool CreateDataSource(::Data::Structures::_UUID id, const char* name, std::int32_t type,
                                  ::Data::Interfaces::IProperties* properties, IWorkspaceDataSource** out,
                                  Core::IErrorCode** error) = 0;
    // A new object for the stored data source with the identifier.
    virtual bool GetDataSource(::Data::Structures::_UUID id, IWorkspaceDataSource** out, Core::IErrorCode** error) = 0;
    // On (the default): each change to a workspace object is written at once. Never fails.
    virtual void SetImmediateWrite(bool immediateWrite) = 0;
};

} // namespace ZR::Interfaces
