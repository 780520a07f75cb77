#pragma once

// The reference count of the objects of this layer and of the stand-ins above it: the count
// starts at 1 and the object deletes itself when it reaches 0.

#include <Outside/Com/Unknwn.h>

#include <atomic>
#include <initializer_list>

namespace Outside::Com {

template <class... Interfaces>
class Counted : public Interfaces... {
public:
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

    ULONG AddRef() override { return ++m_count; }
    ULONG Release() override {
        const ULONG left = --m_count;
        if (left == 0) {
            // Calls made while the object is torn down must not delete it a second time.
            m_count = 1u << 30;
            delete this;
        }
        return left;
    }

protected:
    // The count starts at 1 (the maker's reference) unless given.
    explicit Counted(ULONG initial = 1) : m_count(initial) {}
    virtual ~Counted() = default;

    ULONG Count() const noexcept { return m_count; }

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

    // The count alone, for classes that keep counts of their own beside it.
    ULONG Increment() noexcept { return ++m_count; }
    ULONG Decrement() noexcept { return --m_count; }

private:
    std::atomic<ULONG> m_count;
};

// A counted object of one interface whose QueryInterface hands out that interface for
// IUnknown and for the identifiers Answers takes.
template <class Interface>
class Answering : public Counted<Interface> {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (!(riid == IID_IUnknown || Answers(riid)))
            return E_NOINTERFACE;
        this->AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }

protected:
    virtual bool Answers(REFIID) const { return false; }

    static bool AnyOf(REFIID riid, std::initializer_list<IID> ids) {
        for (const IID& id : ids)
            if (id == riid)
                return true;
        return false;
    }
};

} // namespace Outside::Com
