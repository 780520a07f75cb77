#pragma once

#include <algorithm>
#include <cstddef>
#include <unordered_set>
#include <vector>

namespace ZR::Spatial::Shape::impl {

class ShapeObjectImpl;

// A layer's selected shapes: the order they were selected in, beside the set that answers
// whether a shape is one of them without a search. A shape is selected at most once.
class ShapeSelection {
public:
    bool Contains(const ShapeObjectImpl* shape) const { return m_set.count(shape) != 0; }
    bool Empty() const noexcept { return m_set.empty(); }
    std::size_t Size() const noexcept { return m_order.size(); }
    // The selected shapes, in the order they were selected.
    const std::vector<ShapeObjectImpl*>& Shapes() const noexcept { return m_order; }

    // Selects a shape that is not selected.
    void Add(ShapeObjectImpl* shape) {
        m_order.push_back(shape);
        m_set.insert(shape);
    }
    // Takes the shape out of the selection; false when it was not selected (which costs no
    // search).
    bool Remove(const ShapeObjectImpl* shape) {
        if (m_set.erase(shape) == 0)
            return false;
        auto found = std::find(m_order.begin(), m_order.end(), shape);
        if (found != m_order.end())
            m_order.erase(found);
        return true;
    }
    // Takes the shapes of gone out of the selection in one pass, calling removed for each of
    // them, in the order they were selected.
    template <class Removed>
    void RemoveAll(const std::unordered_set<const ShapeObjectImpl*>& gone, Removed removed) {
        std::size_t kept = 0;
        for (ShapeObjectImpl* shape : m_order) {
            if (gone.count(shape) == 0) {
                m_order[kept++] = shape;
                continue;
            }
            m_set.erase(shape);
            removed(shape);
        }
        m_order.resize(kept);
    }
    void Clear() noexcept {
        m_order.clear();
        m_set.clear();
    }

private:
    std::vector<ShapeObjectImpl*> m_order;
    std::unordered_set<const ShapeObjectImpl*> m_set;
};

} // namespace ZR::Spatial::Shape::impl
