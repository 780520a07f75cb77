#pragma once

#include <Core/IObject.h>
#include <Core/TypeName.h>

#include <cinttypes>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace Core {

namespace detail {

[[noreturn]] inline void ThrowNull(const std::string& typeName) {
    throw std::runtime_error("Null pointer exception! Interface is not accessible: " + typeName);
}

[[noreturn]] inline void ThrowNotAccessible(const std::string& typeName) {
    throw std::runtime_error("Interface is not accessible: " + typeName);
}

[[noreturn]] inline void ThrowCast(const std::string& from, const char* separator, const std::string& to) {
    throw std::runtime_error("Cannot cast to desired interface: Interface: " + from + separator + to);
}

[[noreturn]] inline void ThrowReclaimed(const void* address) {
    // Addresses are printed as 16 upper-case hexadecimal digits, without a prefix.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(address));
    throw std::runtime_error(
        std::string("Memory address [") + hex +
        "] is invalid and was probably already reclaimed by the OS. This means that object that was held by current "
        "Ptr<> was already released somewhere else. If WeakPtr is used then this can happen if object lifecycle is "
        "not maintained properly. This can also happen on AddReference and Release methods misuse. Other possible "
        "causes can be heap corruption or miscompiled binaries.");
}

template <class T>
inline constexpr bool HasSingleObjectBase = std::is_convertible_v<T*, IObject*>;

} // namespace detail

// Checks of every function that returns an object through an out-parameter.
template <class U>
void CheckOutPointer(U* const* out) {
    if (out == nullptr)
        throw std::runtime_error("Pointer to a pointer of " + TypeName<U>() +
                                 " must not be null! Address of return must be specified!");
    if (*out != nullptr)
        throw std::runtime_error("Pointer of " + TypeName<U>() + " must be null in order to avoid memory leaks!");
}

// Check of a required input pointer.
template <class U>
void CheckNotNull(const U* pointer) {
    if (pointer == nullptr)
        throw std::runtime_error("Pointer of " + TypeName<U>() + " must not be null!");
}

// Owning handle of one reference to a counted object.
template <class T>
class Ptr {
public:
    using element_type = T;

    Ptr() noexcept = default;
    Ptr(std::nullptr_t) noexcept {}

    // From a raw pointer of the same (or a derived) type: adds a reference.
    template <class U, std::enable_if_t<std::is_convertible_v<U*, T*>, int> = 0>
    Ptr(U* pointer) noexcept : m_ptr(pointer) {
        if (m_ptr)
            m_ptr->AddReference();
    }

    // From a raw IObject pointer to another interface: a checked cast that adds a reference.
    template <class U, std::enable_if_t<!std::is_convertible_v<U*, T*> && std::is_same_v<U, IObject>, int> = 0>
    explicit Ptr(U* object) {
        if (object == nullptr)
            detail::ThrowNull(TypeName<IObject>());
        T* cast = dynamic_cast<T*>(object);
        if (cast == nullptr)
            detail::ThrowCast(TypeName<IObject>(), " Implementation: ", TypeName<T>());
        m_ptr = cast;
        m_ptr->AddReference();
    }

    Ptr(const Ptr& other) noexcept : m_ptr(other.m_ptr) {
        if (m_ptr)
            m_ptr->AddReference();
    }

    Ptr(Ptr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}

    // Up-casts are plain copies.
    template <class U, std::enable_if_t<std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>, int> = 0>
    Ptr(const Ptr<U>& other) noexcept : Ptr(other.GetRaw()) {}

    template <class U, std::enable_if_t<std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>, int> = 0>
    Ptr(Ptr<U>&& other) noexcept : m_ptr(other.Detach()) {}

    // Other conversions behave as Cast.
    template <class U, std::enable_if_t<!std::is_convertible_v<U*, T*>, int> = 0>
    explicit Ptr(const Ptr<U>& other) : Ptr(other.template Cast<T>()) {}

    ~Ptr() { Reset(); }

    Ptr& operator=(const Ptr& other) noexcept {
        // Add before release, so self-assignment keeps the object alive.
        T* incoming = other.m_ptr;
        if (incoming)
            incoming->AddReference();
        T* old = std::exchange(m_ptr, incoming);
        if (old)
            old->Release();
        return *this;
    }

    Ptr& operator=(Ptr&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(m_ptr, std::exchange(other.m_ptr, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }

    Ptr& operator=(std::nullptr_t) noexcept {
        Reset();
        return *this;
    }

    // Takes over the creation reference of a new object without adding one.
    static Ptr Adopt(T* pointer) noexcept {
        Ptr result;
        result.m_ptr = pointer;
        return result;
    }

    void Reset() noexcept {
        if (T* old = std::exchange(m_ptr, nullptr))
            old->Release();
    }

    // Gives up the reference without releasing it.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(m_ptr, nullptr); }

    T* operator->() const {
        if (m_ptr == nullptr)
            detail::ThrowNull(TypeName<T>());
        return m_ptr;
    }

    T& operator*() const {
        if (m_ptr == nullptr)
            detail::ThrowNotAccessible(TypeName<T>());
        return *m_ptr;
    }

    // Raw pointer with a liveness test: a destroyed object no longer casts to T.
    T* Get() const {
        if (m_ptr == nullptr)
            return nullptr;
        if constexpr (detail::HasSingleObjectBase<T> && !std::is_same_v<T, IObject>) {
            IObject* object = m_ptr;
            if (dynamic_cast<T*>(object) == nullptr)
                detail::ThrowReclaimed(m_ptr);
        }
        return m_ptr;
    }

    // Raw pointer without any test.
    T* GetRaw() const noexcept { return m_ptr; }

    // Address for an operation that writes a new object into this pointer.
    T** GetAddressOf() {
        if (m_ptr != nullptr)
            throw std::runtime_error(
                "Must be nullptr to prevent memory leaks. Maybe default constructor initialized the object?");
        return &m_ptr;
    }

    bool IsEmpty() const noexcept { return m_ptr == nullptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }

    // Counted cast to another interface; the result holds its own reference.
    template <class U>
    Ptr<U> Cast() const {
        if (m_ptr == nullptr)
            detail::ThrowNull(TypeName<T>());
        U* cast = dynamic_cast<U*>(m_ptr);
        if (cast == nullptr)
            detail::ThrowCast(TypeName<T>(), " Implementation: ", TypeName<U>());
        return Ptr<U>(cast);
    }

    // Hands the reference over to an out-parameter; this pointer becomes empty.
    void MoveTo(T** out) {
        CheckOutPointer<T>(out);
        if (m_ptr == nullptr)
            return;
        *out = Get();
        m_ptr = nullptr;
    }

    // Hand-over with a cast: when the object lacks U nothing is stored and nothing is raised.
    template <class U, std::enable_if_t<!std::is_same_v<U, T>, int> = 0>
    void MoveTo(U** out) {
        CheckOutPointer<U>(out);
        if (m_ptr == nullptr)
            return;
        U* cast = dynamic_cast<U*>(Get());
        if (cast == nullptr)
            return;
        *out = cast;
        m_ptr = nullptr;
    }

    friend bool operator==(const Ptr& a, const Ptr& b) noexcept { return a.m_ptr == b.m_ptr; }
    friend bool operator==(const Ptr& a, std::nullptr_t) noexcept { return a.m_ptr == nullptr; }

private:
    T* m_ptr = nullptr;
};

// Borrowed cast for one call: no reference is added.
template <class U, class T>
U* PtrCast(const Ptr<T>& pointer) {
    if (pointer.GetRaw() == nullptr)
        detail::ThrowNull(TypeName<T>());
    U* cast = dynamic_cast<U*>(pointer.GetRaw());
    if (cast == nullptr)
        detail::ThrowCast(TypeName<T>(), " Desired Interface: ", TypeName<U>());
    return cast;
}

template <class U, class T>
U* PtrCast(T* pointer) {
    if (pointer == nullptr)
        detail::ThrowNull(TypeName<T>());
    U* cast = dynamic_cast<U*>(pointer);
    if (cast == nullptr)
        detail::ThrowCast(TypeName<T>(), " Desired Interface: ", TypeName<U>());
    return cast;
}

// Creates an implementation object; the pointer adopts its creation reference.
template <class T, class... Args>
Ptr<T> MakeObject(Args&&... args) {
    return Ptr<T>::Adopt(new T(std::forward<Args>(args)...));
}

} // namespace Core
