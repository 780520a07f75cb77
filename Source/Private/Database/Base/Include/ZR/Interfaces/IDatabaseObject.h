#pragma once

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Core/IObject.h>

#include <cstdint>

namespace ZR::Interfaces {

struct IDatabase;

// One node of a database's catalogue: a catalog (2), schema (4), table or view (5)
// or column (7), with text properties. Children, parent and database are borrowed.
struct ZR_INTERFACE IDatabaseObject : Core::IObject {
    virtual const char* GetName() const = 0;
    virtual const char* GetDisplayName() const = 0;
    virtual std::int32_t GetType() const = 0;
    virtual const IDatabaseObject* _abi_GetChild(std::int32_t index, Core::IErrorCode** error) const = 0;
    virtual const IDatabaseObject* _abi_GetChildObject(std::int32_t index, Core::IErrorCode** error) const = 0;
    virtual std::uint64_t GetChildCount() const = 0;
    virtual const IDatabaseObject* GetParent() const = 0;
    // Owned by the object; valid until the key is set again.
    virtual const char* _abi_GetProperty(const char* key, Core::IErrorCode** error) const = 0;
    virtual bool _abi_SetProperty(const char* key, const char* value, Core::IErrorCode** error) = 0;
    // Null once the database is gone.
    virtual const IDatabase* GetDatabase() const = 0;
};

} // namespace ZR::Interfaces
