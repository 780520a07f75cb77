#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Structures/Uuid.h>

#include <cstdint>

namespace Data::Interfaces {

struct IColumn;
struct IObjectList;
struct ISchema;

// Description of a table apart from its rows: columns with a lookup by name, the
// table's name, key column name, identifier and layer schema.
struct ZR_INTERFACE ITableHeader : Core::IObject {
    virtual IColumn* GetColumnAt(std::int32_t index, Core::IErrorCode** error) = 0;
    // Exact, case-sensitive name; null when no column has it.
    virtual IColumn* GetColumn(const char* name) = 0;
    virtual std::int64_t GetColumnCount() = 0;
    // Stores a new list of the columns when out holds null.
    virtual void GetColumns(IObjectList** out) = 0;
    virtual bool HasColumn(const char* name) = 0;
    virtual bool SetName(const char* name, Core::IErrorCode** error) = 0;
    virtual const char* GetName() = 0;
    // Null stores the empty text.
    virtual void SetKeyColumnName(const char* name, Core::IErrorCode** error) = 0;
    virtual const char* GetKeyColumnName() = 0;
    virtual bool GetUuid(Structures::_UUID* out, Core::IErrorCode** error) = 0;
    virtual bool SetUuid(const Structures::_UUID* id, Core::IErrorCode** error) = 0;
    // A copy of the linked schema with the same identifier.
    virtual bool GetSchema(ISchema** out, Core::IErrorCode** error) = 0;
    virtual bool SetSchema(ISchema* schema, Core::IErrorCode** error) = 0;
};

struct ZR_INTERFACE ITableHeader1 : ITableHeader {
    // Builds a schema from the columns into out (an ISchema**, checked as every
    // out-parameter); the header's own schema stays linked.
    virtual bool CreateSchema(void* out, Core::IErrorCode** error) = 0;
};

} // namespace Data::Interfaces
