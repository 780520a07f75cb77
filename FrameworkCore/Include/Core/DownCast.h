#pragma once

#include <type_traits>

namespace Core {

// The object of class To behind a pointer, or null for an object of another class (and for
// null); a const pointer gives a const object. Each library's accessor to its own
// implementation classes (ZR::Spatial::Shape::AsMemoryLayer and the like) is built on it; the
// layer check refuses it, as it refuses a dynamic_cast, to an ...Impl class of another library.
template <class To, class From>
auto DownCast(From* from) noexcept {
    using Target = std::conditional_t<std::is_const_v<From>, const To, To>;
    return dynamic_cast<Target*>(from);
}

} // namespace Core
