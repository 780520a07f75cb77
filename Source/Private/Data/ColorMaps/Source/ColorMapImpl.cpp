/*
 * Wraps a colour map in an object that callers reach through an interface, handing results back
 * through out-parameters. The colour bar and legend methods pass their drawing call to one shared
 * helper, which checks the output and moves the image into it. The stops leave as two parallel
 * byte arrays plus a count. Work that takes an error parameter runs inside a call boundary, which
 * receives that parameter to report failures.
 */
#include <ZR/Data/Internal/ColorMapImpl.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Exports.h>
#include <Pixmill/Interfaces.h>

#include <cstring>

namespace ZR::Data::impl {

namespace {

// The size is in bytes, so callers multiply their element count by the element size.
Core::Ptr<::Data::Interfaces::IArray> NewArray(const void* data, std::uint64_t size) {
    Core::Ptr<::Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    // The create call's result is not looked at; a pointer that is still null is the sign of
    // failure.
    if (!array)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IArray>());
    // An empty vector may return null from data(), so nothing is assigned for size 0 and the array
    // stays as created.
    if (size != 0)
        array->Assign(data, 1, size);
    return array;
}

// Drawing happens inside the boundary and after the output check, so an exception from either
// takes the same route to the error parameter.
template <class Draw>
bool Image(Pixmill::ITiffImage** out, Core::IErrorCode** error, Draw&& draw) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<Pixmill::ITiffImage> image = draw();
        image.MoveTo(out);
        return true;
    });
}

} // namespace

bool ColorMapImpl::GetColor(double value, double minimum, double maximum, Geometry::Color4<float>* out) {
    // A null output skips the lookup and still counts as success.
    if (out != nullptr)
        *out = m_map.GetColor(value, minimum, maximum);
    return true;
}

bool ColorMapImpl::CreateVerticalColorBar(std::int32_t width, std::int32_t height, bool swapRedBlue,
                                          Pixmill::ITiffImage** out, Core::IErrorCode** error) {
    return Image(out, error, [&] { return m_map.CreateVerticalColorBar(width, height, swapRedBlue); });
}

bool ColorMapImpl::CreateHorizontalColorBar(std::int32_t width, std::int32_t height, bool swapRedBlue,
                                            Pixmill::ITiffImage** out, Core::IErrorCode** error) {
    return Image(out, error, [&] { return m_map.CreateHorizontalColorBar(width, height, swapRedBlue); });
}

bool ColorMapImpl::CreateVerticalLegend(std::int32_t width, std::int32_t height, bool swapRedBlue,
                                        Pixmill::ITiffImage** out, Core::IErrorCode** error) {
    return Image(out, error, [&] { return m_map.CreateVerticalLegend(width, height, swapRedBlue); });
}

bool ColorMapImpl::CreateHorizontalLegend(std::int32_t width, std::int32_t height, bool swapRedBlue,
                                          Pixmill::ITiffImage** out, Core::IErrorCode** error) {
    return Image(out, error, [&] { return m_map.CreateHorizontalLegend(width, height, swapRedBlue); });
}

bool ColorMapImpl::GetValues(::Data::Interfaces::IArray** values, ::Data::Interfaces::IArray** colors,
                             std::int32_t* count, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(values);
        Core::CheckOutPointer(colors);
        Core::CheckNotNull(count);
        const auto& stops = m_map.GetStops();
        std::vector<float> stopValues;
        std::vector<Color> stopColors;
        stopValues.reserve(stops.size());
        stopColors.reserve(stops.size());
        for (const ColorMapStop& stop : stops) {
            stopValues.push_back(stop.value);
            stopColors.push_back(stop.color);
        }
        // The colours are copied out as raw bytes, four floats each, so padding or another
        // component type would break the layout. Three stops give 12 bytes of values and 48 bytes
        // of colours.
        static_assert(sizeof(Color) == 16);
        auto valueArray = NewArray(stopValues.data(), stopValues.size() * sizeof(float));
        auto colorArray = NewArray(stopColors.data(), stopColors.size() * sizeof(Color));
        // Both arrays exist before either output is set, so failing to create the second leaves
        // the caller with neither.
        valueArray.MoveTo(values);
        colorArray.MoveTo(colors);
        *count = static_cast<std::int32_t>(stops.size());
        return true;
    });
}

} // namespace ZR::Data::impl

namespace ZR::Data {

Core::Ptr<ZR::Interfaces::IColorMap> CreateColorMap(ColorMap map) {
    return Core::Ptr<ZR::Interfaces::IColorMap>(Core::MakeObject<impl::ColorMapImpl>(std::move(map)));
}

} // namespace ZR::Data
