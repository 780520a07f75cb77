#pragma once

namespace Core {

// Holds an object's own lock (Lock/Unlock of IObject and its implementations) for a
// scope: the lock is released however the scope is left, also by an exception.
// Unlock and Lock let a scope step out of the lock for a call that must run without it.
// Made from a pointer, it locks the object when there is one and holds nothing for null.
template <class Object>
class ObjectLock {
public:
    explicit ObjectLock(Object& object) : ObjectLock(&object) {}
    explicit ObjectLock(Object* object) : m_object(object) { Lock(); }
    ~ObjectLock() {
        if (m_owned)
            m_object->Unlock();
    }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

    void Lock() {
        if (m_object == nullptr)
            return;
        m_object->Lock();
        m_owned = true;
    }
    void Unlock() noexcept {
        if (m_object == nullptr)
            return;
        m_owned = false;
        m_object->Unlock();
    }

private:
    Object* m_object;
    bool m_owned = false;
};

} // namespace Core
