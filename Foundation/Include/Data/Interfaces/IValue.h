#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Structures/Variant.h>

#include <cstdint>

namespace Data::Interfaces {

struct IColumn;

// View of one cell of a table; every operation forwards to the cell's row or column.
struct ZR_INTERFACE IValue : Core::IObject {
    virtual bool GetValue(Structures::_VARIANT* out, Core::IErrorCode** error) = 0;
    // Marks the row modified, then stores the value.
    virtual bool SetValue(const Structures::_VARIANT* value, Core::IErrorCode** error) = 0;
    virtual IColumn* GetColumn() = 0;
    virtual std::int32_t GetColumnIndex() = 0;
    virtual std::int32_t GetRowIndex() = 0;
};

} // namespace Data::Interfaces
