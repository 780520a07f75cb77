/*
 * Creates style objects around a _STYLE record, either singly on the heap or packed into shared
 * blocks by StyleObjectBatch. Both kinds are handed out through the same reference-counted
 * pointer, and m_block tells the delete operator how to give the memory back.
 */
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <Core/ErrorCode.h>

#include <random>

namespace ZR::Spatial::Shape {

Structures::_COLOR RandomOpaqueColor() {
    // Each thread has its own generator, seeded at its first use, so drawing needs no lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::uint32_t> draw(0, 0xFFFFFF);
    const std::uint32_t value = draw(generator);
    // The lowest byte feeds the first component: 0x0000FF gives 1, 0, 0. Alpha is fixed at 1.
    return {static_cast<float>(value & 0xFF) / 255.0f, static_cast<float>((value >> 8) & 0xFF) / 255.0f,
            static_cast<float>((value >> 16) & 0xFF) / 255.0f, 1.0f};
}

Core::Ptr<ZR::Interfaces::IShapeStyle> CreateStyleObject(const Structures::_STYLE& record) {
    return Core::Ptr<ZR::Interfaces::IShapeStyle>::Adopt(new impl::ShapeStyleImpl(record));
}

// The reference leads into the style object and is valid only while that object lives.
Structures::_STYLE& StyleRecordOf(const Core::Ptr<ZR::Interfaces::IShapeStyle>& style) {
    if (!style)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeStyle>());
    return *style->GetStyleRecord();
}

namespace impl {

void ShapeStyleImpl::operator delete(ShapeStyleImpl* style, std::destroying_delete_t) noexcept {
    // Read before the destructor ends the member's lifetime. An object from a batch gives back
    // only its share of the block.
    ObjectBlock* block = style->m_block;
    style->~ShapeStyleImpl();
    if (block != nullptr)
        block->Release();
    else
        ::operator delete(static_cast<void*>(style), sizeof(ShapeStyleImpl));
}

// Beyond this many a block would come from a mapping of its own, slower to make and free.
StyleObjectBatch::StyleObjectBatch(std::size_t count) noexcept : m_filler(count, 96) {}

Core::Ptr<ZR::Interfaces::IShapeStyle> StyleObjectBatch::Create(const Structures::_STYLE& record) {
    const auto [slot, block] = m_filler.Next();
    auto* style = new (slot) ShapeStyleImpl(record);
    // Without this, the delete operator would try to free a slot inside the block as a separate
    // allocation.
    style->m_block = block;
    return Core::Ptr<ZR::Interfaces::IShapeStyle>::Adopt(style);
}

bool ShapeStyleImpl::Clone(ZR::Interfaces::IShapeStyle** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = new ShapeStyleImpl(m_record);
        return true;
    });
}

bool ShapeStyleImpl::SetStyleRecord(const Structures::_STYLE* record, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(record);
        // Through a temporary, as a copy of a record that may alias this one.
        Structures::_STYLE temporary(*record);
        m_record = temporary;
        return true;
    });
}

} // namespace impl

} // namespace ZR::Spatial::Shape
