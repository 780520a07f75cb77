#pragma once

#include <Core/IObject.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>
#include <pthread.h>
#include <system_error>

namespace Core::impl {

// ObjectImpl for objects made by the million (table rows, texts, dates): the same
// error-checking mutex, made on the first lock, so that an object nobody locks
// carries 8 bytes for it instead of 40. A new object has count 1.
template <class... Interfaces>
class LazyLockObjectImpl : public Interfaces... {
public:
    LazyLockObjectImpl(const LazyLockObjectImpl&) = delete;
    LazyLockObjectImpl& operator=(const LazyLockObjectImpl&) = delete;

    void AddReference() noexcept override { m_count.fetch_add(1); }

    void Release() noexcept override {
        if (m_count.fetch_sub(1) - 1 > 0)
            return;
        delete this;
    }

    void Lock() override {
        // Error-checking mutex: a second lock from the owner reports EDEADLK instead of hanging.
        int rc = pthread_mutex_lock(Mutex());
        if (rc != 0)
            throw std::system_error(rc, std::generic_category());
    }

    bool TryLock() noexcept override {
        pthread_mutex_t* mutex = MutexOrNull(true);
        return mutex != nullptr && pthread_mutex_trylock(mutex) == 0;
    }

    // A mutex nobody locked yet is not made for the unlock.
    void Unlock() noexcept override {
        if (pthread_mutex_t* mutex = m_mutex.load(std::memory_order_acquire))
            pthread_mutex_unlock(mutex);
    }

    // For tests and diagnostics only.
    std::int32_t GetReferenceCount() const noexcept { return m_count.load(); }

protected:
    LazyLockObjectImpl() = default;
    ~LazyLockObjectImpl() override {
        if (pthread_mutex_t* mutex = m_mutex.load(std::memory_order_acquire)) {
            pthread_mutex_destroy(mutex);
            delete mutex;
        }
    }

private:
    // The mutex of the first lock; null when allocation fails and `nothrow` is set.
    pthread_mutex_t* MutexOrNull(bool nothrow) {
        pthread_mutex_t* mutex = m_mutex.load(std::memory_order_acquire);
        if (mutex != nullptr)
            return mutex;
        auto* made = nothrow ? new (std::nothrow) pthread_mutex_t(PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP)
                             : new pthread_mutex_t(PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP);
        if (made == nullptr)
            return nullptr;
        if (m_mutex.compare_exchange_strong(mutex, made, std::memory_order_acq_rel))
            return made;
        delete made; // another thread's came first
        return mutex;
    }
    pthread_mutex_t* Mutex() { return MutexOrNull(false); }

    // Made on the first lock: most objects are never locked, and a mutex is 40 bytes
    // on every row, text and date of a large table.
    std::atomic<pthread_mutex_t*> m_mutex{nullptr};
    std::atomic<std::int32_t> m_count{1};
};

} // namespace Core::impl
