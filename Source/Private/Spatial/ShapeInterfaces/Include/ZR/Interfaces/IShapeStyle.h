#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <ZR/Structures/Style.h>

namespace ZR::Interfaces {

// A drawing style: one _STYLE record, shared by reference between shapes.
struct ZR_INTERFACE IShapeStyle : Core::IObject {
    virtual bool Clone(IShapeStyle** out, Core::IErrorCode** error) = 0;
    virtual bool SetStyleRecord(const Structures::_STYLE* record, Core::IErrorCode** error) = 0;
    // The object's own record, read and written in place.
    virtual Structures::_STYLE* GetStyleRecord() = 0;
};

} // namespace ZR::Interfaces
