#pragma once

namespace Core {

// Holds an object's own lock (Lock/Unlock of IObject and its implementations) for a
// scope: the lock is released however the scope is left, also by an exception.
// Unlock and Lock let a scope step out of the lock for a call that must run without it.
template <class Object>
class ObjectLock {
public:
    explicit ObjectLock(Object& object) : m_object(object) {
        m_object.Lock();
        m_owned = true;
    }
    ~ObjectLock() {
        if (m_owned)
            m_object.Unlock();
    }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

    void Lock() {
        m_object.Lock();
        m_owned = true;
    }
    void Unlock() noexcept {
        m_owned = false;
        m_object.Unlock();
    }

private:
    Object& m_object;
    bool m_owned = false;
};

} // namespace Core
