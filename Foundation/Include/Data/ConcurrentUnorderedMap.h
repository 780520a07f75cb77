#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace Data {

// Access to a guarded value while its mutex is held: the mutex is unlocked when the
// lock goes out of scope.
template <class T>
class ConcurrentLock {
public:
    ConcurrentLock(std::function<T&()> get, std::function<void()> unlock) noexcept
        : m_get(std::move(get)), m_unlock(std::move(unlock)) {}
    ConcurrentLock(const ConcurrentLock&) = delete;
    ConcurrentLock& operator=(const ConcurrentLock&) = delete;
    ~ConcurrentLock() {
        if (m_unlock)
            m_unlock();
    }

    T& Get() const { return m_get(); }
    T* operator->() const { return &m_get(); }

private:
    std::function<T&()> m_get;
    std::function<void()> m_unlock;
};

// A hash map from text to a value, reached only under its mutex.
template <class Value>
class ConcurrentUnorderedMap {
public:
    using Map = std::unordered_map<std::string, Value>;

    // The value of the key; the creator's result is stored first when the key is
    // absent. The creator runs while the mutex is held. A copy of the stored value
    // is returned.
    template <class Creator>
    Value GetOrAdd(const std::string& key, Creator&& creator) {
        ConcurrentLock<Map> lock = GetLock();
        Map& map = lock.Get();
        auto found = map.find(key);
        if (found == map.end())
            found = map.emplace(key, creator()).first;
        return found->second;
    }

    // Runs the function with the map while the mutex is held; its result is returned.
    template <class Function>
    decltype(auto) With(Function&& function) {
        ConcurrentLock<Map> lock = GetLock();
        return function(lock.Get());
    }

private:
    ConcurrentLock<Map> GetLock() {
        std::function<Map&()> get = [this]() -> Map& { return m_map; };
        std::function<void()> unlock = [this] { m_mutex.unlock(); };
        m_mutex.lock();
        return ConcurrentLock<Map>(std::move(get), std::move(unlock));
    }

    std::mutex m_mutex;
    Map m_map;
};

} // namespace Data
