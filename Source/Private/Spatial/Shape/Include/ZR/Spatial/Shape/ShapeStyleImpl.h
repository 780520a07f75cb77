#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IShapeStyle.h>
#include <ZR/Spatial/Shape/ObjectBlock.h>

#include <cstddef>
#include <new>

namespace ZR::Spatial::Shape {

// A uniformly random opaque colour from a per-thread Mersenne twister seeded once
// per thread: the lowest byte of a 24-bit draw is red, then green, then blue.
Structures::_COLOR RandomOpaqueColor();

namespace impl {

class ShapeStyleImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IShapeStyle> {
public:
    ShapeStyleImpl() = default;
    explicit ShapeStyleImpl(const Structures::_STYLE& record) : m_record(record) {}

    bool Clone(ZR::Interfaces::IShapeStyle** out, Core::IErrorCode** error) override;
    bool SetStyleRecord(const Structures::_STYLE* record, Core::IErrorCode** error) override;
    Structures::_STYLE* GetStyleRecord() override { return &m_record; }

    // Stores a copy without notifying anybody.
    void SetRecord(const Structures::_STYLE& record) { m_record = record; }
    const Structures::_STYLE& GetRecord() const noexcept { return m_record; }
    // Points the symbols' back-references at the record again.
    void Refresh() noexcept { m_record.RefreshOwners(); }

    // A style made by a StyleObjectBatch goes back to its block, the others to the heap.
    void operator delete(ShapeStyleImpl* style, std::destroying_delete_t) noexcept;

private:
    friend class StyleObjectBatch;

    Structures::_STYLE m_record;
    ObjectBlock* m_block = nullptr;
};

// Makes the style objects of many shapes: they lie side by side in blocks of storage, each
// block freed with the last of its objects. Each object is a style of its own, as
// CreateStyleObject makes it.
class StyleObjectBatch {
public:
    // count: how many objects are expected (it sizes the blocks).
    explicit StyleObjectBatch(std::size_t count) noexcept;

    Core::Ptr<ZR::Interfaces::IShapeStyle> Create(const Structures::_STYLE& record);

private:
    ObjectBlockFiller<ShapeStyleImpl> m_filler;
};

} // namespace impl

// A new style object over the record, owned by the returned pointer.
Core::Ptr<ZR::Interfaces::IShapeStyle> CreateStyleObject(const Structures::_STYLE& record);
// The record of a style held through a checked pointer; an empty pointer throws.
Structures::_STYLE& StyleRecordOf(const Core::Ptr<ZR::Interfaces::IShapeStyle>& style);

} // namespace ZR::Spatial::Shape
