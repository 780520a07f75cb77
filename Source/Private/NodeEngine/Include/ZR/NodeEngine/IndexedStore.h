#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

namespace ZR::NodeEngine {

// A store that hands out the lowest unused non-negative ids.
template <class T>
class IndexedStore {
public:
    virtual ~IndexedStore() = default;

    virtual int Add(const T& item) = 0;
    virtual int Add(T&& item) = 0;
    virtual bool Remove(int id) = 0;
    virtual const T& At(int id) const = 0;
    virtual T& At(int id) = 0;
    virtual T GetOr(int id, const T& fallback) const = 0;
    virtual bool Contains(int id) const = 0;
    virtual bool IsEmpty() const = 0;
    virtual std::uint64_t Count() const = 0;
    virtual void Clear() = 0;
};

template <class T>
class UnorderedIndexedStore final : public IndexedStore<T> {
public:
    int Add(const T& item) override { return Insert(T(item)); }
    int Add(T&& item) override { return Insert(std::move(item)); }

    bool Remove(int id) override {
        if (items.erase(id) == 0)
            return false;
        freeIds.insert(id);
        // A run of free ids at the top collapses to its lowest member.
        while (freeIds.size() > 1) {
            auto top = std::prev(freeIds.end());
            auto below = std::prev(top);
            if (*below != *top - 1)
                break;
            freeIds.erase(top);
        }
        return true;
    }

    const T& At(int id) const override {
        const auto found = items.find(id);
        if (found == items.end())
            throw std::out_of_range("invalid map<K, T> key");
        return found->second;
    }
    T& At(int id) override {
        const auto found = items.find(id);
        if (found == items.end())
            throw std::out_of_range("invalid map<K, T> key");
        return found->second;
    }
    T GetOr(int id, const T& fallback) const override {
        const auto found = items.find(id);
        return found == items.end() ? fallback : found->second;
    }
    bool Contains(int id) const override { return items.count(id) != 0; }
    bool IsEmpty() const override { return items.empty(); }
    std::uint64_t Count() const override { return items.size(); }
    void Clear() override {
        items.clear();
        freeIds.clear();
        freeIds.insert(0);
    }

    std::map<int, T> items;
    std::set<int> freeIds{0};

private:
    int Insert(T&& item) {
        const int id = *freeIds.begin();
        freeIds.erase(freeIds.begin());
        items.emplace(id, std::move(item));
        if (freeIds.empty())
            freeIds.insert(static_cast<int>(items.size()));
        return id;
    }
};

} // namespace ZR::NodeEngine
