#pragma once

#include <Core/IObject.h>
#include <Data/Structures/Variant.h>

#include <cstddef>

namespace Data::Interfaces {

// Settings: values under case-sensitive text keys, with the keys listed by position.
struct ZR_INTERFACE IConfiguration : Core::IObject {
    virtual bool Contains(const char* key) = 0;
    // Valid until a new key is added.
    virtual const char* GetKeyAt(std::size_t index) = 0;
    virtual std::size_t GetKeyCount() = 0;
    virtual bool TryGetValue(const char* key, Structures::_VARIANT* out) = 0;
    virtual void SetValue(const char* key, const Structures::_VARIANT* value) = 0;
};

} // namespace Data::Interfaces
