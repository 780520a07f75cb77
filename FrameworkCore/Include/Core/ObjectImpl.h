#pragma once

#include <Core/IObject.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <pthread.h>
#include <system_error>

namespace Core::impl {

// Common state and bodies of the five object operations: a non-recursive mutex
// first, then the atomic reference count. A new object has count 1.
// Several interfaces may be listed when one class implements them side by side.
template <class... Interfaces>
class ObjectImpl : public Interfaces... {
public:
    ObjectImpl(const ObjectImpl&) = delete;
    ObjectImpl& operator=(const ObjectImpl&) = delete;

    void AddReference() noexcept override { m_count.fetch_add(1); }

    void Release() noexcept override {
        if (m_count.fetch_sub(1) - 1 > 0)
            return;
        delete this;
    }

    void Lock() override {
        // Error-checking mutex: a second lock from the owner reports EDEADLK instead of hanging.
        int rc = pthread_mutex_lock(&m_mutex);
        if (rc != 0)
            throw std::system_error(rc, std::generic_category());
    }

    bool TryLock() noexcept override { return pthread_mutex_trylock(&m_mutex) == 0; }

    void Unlock() noexcept override { pthread_mutex_unlock(&m_mutex); }

    // For tests and diagnostics only.
    std::int32_t GetReferenceCount() const noexcept { return m_count.load(); }

protected:
    ObjectImpl() = default;
    ~ObjectImpl() override { pthread_mutex_destroy(&m_mutex); }

private:
    pthread_mutex_t m_mutex = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;
    std::atomic<std::int32_t> m_count{1};
};

// Counted object without a lock (error codes, counted functions): Lock and
// Unlock do nothing and TryLock is always false.
template <class... Interfaces>
class UnlockedObjectImpl : public Interfaces... {
public:
    UnlockedObjectImpl(const UnlockedObjectImpl&) = delete;
    UnlockedObjectImpl& operator=(const UnlockedObjectImpl&) = delete;

    void AddReference() noexcept override { m_count.fetch_add(1); }

    void Release() noexcept override {
        if (m_count.fetch_sub(1) - 1 > 0)
            return;
        delete this;
    }

    void Lock() noexcept override {}
    bool TryLock() noexcept override { return false; }
    void Unlock() noexcept override {}

    std::int32_t GetReferenceCount() const noexcept { return m_count.load(); }

protected:
    UnlockedObjectImpl() = default;
    ~UnlockedObjectImpl() override = default;

private:
    std::atomic<std::int32_t> m_count{1};
};

} // namespace Core::impl
