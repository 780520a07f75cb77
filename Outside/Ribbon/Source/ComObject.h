#pragma once

// A counted object of the ribbon layer: interlocked count from 1, deleted at zero.

#include <Outside/Com/Unknwn.h>

#include <atomic>

namespace Outside::Ribbon {

template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (left == 0) {
            // Calls made while the object is torn down must not delete it a second time.
            m_references = 1u << 30;
            delete this;
        }
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;

    // Hands out `pointer` with a reference, or fails with E_NOINTERFACE.
    HRESULT Give(void* pointer, void** object) {
        if (object == nullptr)
            return E_POINTER;
        *object = pointer;
        if (pointer == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

private:
    std::atomic<ULONG> m_references{1};
};

} // namespace Outside::Ribbon
