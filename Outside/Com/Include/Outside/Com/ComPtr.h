#pragma once

// An owning pointer to a component object interface: releases its one reference.

#include <Outside/Com/Unknwn.h>

#include <utility>

namespace Outside {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes over the reference the pointer carries.
    explicit ComPtr(T* pointer) noexcept : m_pointer(pointer) {}
    ComPtr(const ComPtr& other) noexcept : m_pointer(other.m_pointer) {
        if (m_pointer != nullptr)
            m_pointer->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_pointer, other.m_pointer);
        return *this;
    }
    ~ComPtr() { Reset(); }

    void Reset() noexcept {
        if (T* old = std::exchange(m_pointer, nullptr))
            old->Release();
    }
    T* Get() const noexcept { return m_pointer; }
    T* operator->() const noexcept { return m_pointer; }
    // For an operation that writes a new reference: the held one is released first.
    T** Put() noexcept {
        Reset();
        return &m_pointer;
    }
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }
    [[nodiscard]] T* Detach() noexcept { return std::exchange(m_pointer, nullptr); }
    explicit operator bool() const noexcept { return m_pointer != nullptr; }

private:
    T* m_pointer = nullptr;
};

} // namespace Outside
