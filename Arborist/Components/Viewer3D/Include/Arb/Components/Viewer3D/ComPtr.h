#pragma once

// A COM pointer owned by the viewer's device-side objects.

#include <Outside/Direct3D/D3D11.h>

#include <utility>

namespace Arb::Components::impl {

template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ComPtr& operator=(ComPtr&& other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~ComPtr() { SafeRelease(m_p); }
    T** operator&() {
        SafeRelease(m_p);
        return &m_p;
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// Creates a dynamic, CPU-writable buffer and writes the data into it; none for 0 bytes.
// Throws std::runtime_error naming the object when the device refuses.
ComPtr<ID3D11Buffer> MakeDynamicBuffer(ID3D11Device* device, ID3D11DeviceContext* context, UINT bind, UINT size,
                                       const void* data, const char* what = "buffer");
// Throws std::runtime_error "Cannot create the <what> of the 3-D viewer (<code>)" for a failure.
void CheckResult(HRESULT hr, const char* what);

} // namespace Arb::Components::impl
