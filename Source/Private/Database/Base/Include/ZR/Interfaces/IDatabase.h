#pragma once

#include <ZR/Interfaces/IDatabaseObject.h>

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/ISecureString.h>
#include <Platform/Interfaces/IAsyncTask.h>

#include <cstdint>

namespace ZR::Interfaces {

struct IConnection;

// One opened database: its name, its secret connection string, the catalogue tree
// its last refresh read, and the connections it creates.
struct ZR_INTERFACE IDatabase : Core::IObject {
    virtual bool _abi_RefreshAsync(Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    virtual bool _abi_GetObjects(::Data::Interfaces::IObjectList** objects, Core::IErrorCode** error) = 0;
    virtual bool _abi_CreateConnection(IConnection** connection, Core::IErrorCode** error) = 0;
    // Null sets the empty name.
    virtual void SetName(const char* name) = 0;
    // Valid until the next SetName.
    virtual const char* GetName() const = 0;
    // Borrowed; throws when the database has none.
    virtual ::Data::Interfaces::ISecureString* GetConnectionString() const = 0;
    // Patterns are "catalog::schema::table" with "*" for any name; borrowed or null.
    virtual const IDatabaseObject* _abi_FindObject(const char* pattern, bool caseSensitive,
                                                   Core::IErrorCode** error) const = 0;
    virtual const IDatabaseObject* _abi_GetObject(std::uint64_t index, Core::IErrorCode** error) const = 0;
    virtual std::uint64_t GetObjectCount() const = 0;
};

} // namespace ZR::Interfaces
