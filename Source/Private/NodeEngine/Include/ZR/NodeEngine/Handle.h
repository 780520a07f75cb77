#pragma once

#include <Core/Ptr.h>

#include <utility>

namespace ZR::NodeEngine {

// A value type over a counted implementation object: copies share the object, and
// access through an empty handle raises "Interface is not accessible: " and the class name.
template <class T>
class Handle {
public:
    Handle() noexcept = default;
    Handle(Core::Ptr<T> object) noexcept : m_object(std::move(object)) {}

    T* operator->() const { return &**this; }
    T& operator*() const {
        if (m_object.IsEmpty())
            Core::detail::ThrowNotAccessible(Core::TypeName<T>());
        return *m_object.GetRaw();
    }

    bool IsEmpty() const noexcept { return m_object.IsEmpty(); }
    explicit operator bool() const noexcept { return !m_object.IsEmpty(); }
    T* GetRaw() const noexcept { return m_object.GetRaw(); }
    const Core::Ptr<T>& GetPtr() const noexcept { return m_object; }

    friend bool operator==(const Handle& a, const Handle& b) noexcept { return a.m_object == b.m_object; }

private:
    Core::Ptr<T> m_object;
};

} // namespace ZR::NodeEngine
