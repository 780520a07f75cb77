#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IString.h>
#include <Data/Structures/Variant.h>

#include <cstdint>

namespace Data {

// How an allowed value is meant to be matched; stored and written, never applied
// by the foundation. Codes outside this list are kept as given.
enum class ComparisonOperator : std::int32_t {
    None = 0,
    Equal = 1,
    Greater = 2,
    Less = 3,
    GreaterOrEqual = 4,
    LessOrEqual = 5,
    Like = 6,
    NotLike = 7,
    NotEqual = 8,
    LikeCaseInsensitive = 9,
    NotLikeCaseInsensitive = 10,
    Contains = 11,
};

namespace Interfaces {

// One entry of a schema column's list of allowed or suggested values. Immutable.
struct ZR_INTERFACE IAllowedValue : Core::IObject {
    // Texts live as long as the object.
    virtual const char* GetDisplayName() const = 0;
    virtual const char* GetDescription() const = 0;
    virtual const char* GetCategory() const = 0;
    virtual const char* GetHelpUri() const = 0;
    // Copies the value over *value with its own reference; null does nothing.
    virtual void GetValue(Structures::_VARIANT* value) const = 0;
    virtual std::int32_t GetComparison() const = 0;
    // "value - display name", or the value text alone without a display name.
    virtual bool ToString(IString** out, Core::IErrorCode** error) const = 0;
};

} // namespace Interfaces
} // namespace Data
