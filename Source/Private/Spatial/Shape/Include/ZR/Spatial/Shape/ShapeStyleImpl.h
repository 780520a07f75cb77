#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IShapeStyle.h>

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

private:
    Structures::_STYLE m_record;
};

} // namespace impl

// A new style object over the record, owned by the returned pointer.
Core::Ptr<ZR::Interfaces::IShapeStyle> CreateStyleObject(const Structures::_STYLE& record);
// The record of a style held through a checked pointer; an empty pointer throws.
Structures::_STYLE& StyleRecordOf(const Core::Ptr<ZR::Interfaces::IShapeStyle>& style);

} // namespace ZR::Spatial::Shape
