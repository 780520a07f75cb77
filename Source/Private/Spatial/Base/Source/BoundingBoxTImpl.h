#pragma once

#include <Core/ObjectImpl.h>

namespace ZR::Spatial::impl {

// One counted box object per box type; it holds the box and nothing else.
template <class Box, class Interface>
class BoundingBoxTImpl final : public Core::impl::ObjectImpl<Interface> {
public:
    BoundingBoxTImpl() noexcept : m_box(Box::Empty()) {}

    const Box* GetBox() const override { return &m_box; }

    // A plain copy, not validated and not normalised. A missing box is ignored:
    // the operation has no way to report it.
    void SetBox(const Box* box) override {
        if (box != nullptr)
            m_box = *box;
    }

private:
    Box m_box;
};

} // namespace ZR::Spatial::impl
