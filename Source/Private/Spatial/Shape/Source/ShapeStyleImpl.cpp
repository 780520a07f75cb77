#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <Core/ErrorCode.h>

#include <random>

namespace ZR::Spatial::Shape {

Structures::_COLOR RandomOpaqueColor() {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::uint32_t> draw(0, 0xFFFFFF);
    const std::uint32_t value = draw(generator);
    return {static_cast<float>(value & 0xFF) / 255.0f, static_cast<float>((value >> 8) & 0xFF) / 255.0f,
            static_cast<float>((value >> 16) & 0xFF) / 255.0f, 1.0f};
}

Core::Ptr<ZR::Interfaces::IShapeStyle> CreateStyleObject(const Structures::_STYLE& record) {
    return Core::Ptr<ZR::Interfaces::IShapeStyle>::Adopt(new impl::ShapeStyleImpl(record));
}

Structures::_STYLE& StyleRecordOf(const Core::Ptr<ZR::Interfaces::IShapeStyle>& style) {
    if (!style)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeStyle>());
    return *style->GetStyleRecord();
}

namespace impl {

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
