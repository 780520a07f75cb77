#pragma once

#include <Core/IObject.h>

#include <cstddef>

namespace Data::Interfaces {

// Ordered list of counted objects; one reference per entry, entries may be null.
struct ZR_INTERFACE IObjectList : Core::IObject {
    virtual Core::IObject* GetAt(std::size_t index) = 0;
    virtual void Add(Core::IObject* object) = 0;
    virtual bool IsEmpty() const = 0;
    virtual void Clear() = 0;
    virtual std::size_t GetCount() const = 0;
};

} // namespace Data::Interfaces
