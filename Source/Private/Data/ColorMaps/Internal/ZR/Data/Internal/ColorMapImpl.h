/*
 * Wraps a finished ColorMap as an object that callers reach through IColorMap. The short getters
 * forward straight to the held map, and the remaining overrides are only declared here.
 */
#pragma once

#include <ZR/Data/ColorMap.h>
#include <ZR/Interfaces/IColorMap.h>

#include <Core/ObjectImpl.h>

namespace ZR::Data::impl {

// The object over one colour map, handed out by the exported factories. The map is
// never changed after construction, so no operation takes the object's lock.
class ColorMapImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IColorMap> {
public:
    // Takes the map by value and moves it in, so later changes to the caller's map do not reach
    // this object.
    explicit ColorMapImpl(ColorMap map) : m_map(std::move(map)) {}

    bool GetColor(double value, double minimum, double maximum, Geometry::Color4<float>* out) override;
    // The map's own drawing methods return an image or throw; this signature reports through the
    // out argument, the bool and the error slot.
    bool CreateVerticalColorBar(std::int32_t width, std::int32_t height, bool swapRedBlue, Pixmill::ITiffImage** out,
                                Core::IErrorCode** error) override;
    bool CreateHorizontalColorBar(std::int32_t width, std::int32_t height, bool swapRedBlue, Pixmill::ITiffImage** out,
                                  Core::IErrorCode** error) override;
    bool CreateVerticalLegend(std::int32_t width, std::int32_t height, bool swapRedBlue, Pixmill::ITiffImage** out,
                              Core::IErrorCode** error) override;
    bool CreateHorizontalLegend(std::int32_t width, std::int32_t height, bool swapRedBlue, Pixmill::ITiffImage** out,
                                Core::IErrorCode** error) override;
    // The pointer leads into the held map's string, so it is valid only as long as this object
    // lives.
    const char* GetName() override { return m_map.GetName().c_str(); }
    const char* GetGroup() override { return m_map.GetGroup().c_str(); }
    bool IsUserDefined() override { return m_map.IsUserDefined(); }
    bool IsInterpolated() override { return m_map.IsInterpolated(); }
    bool GetValues(::Data::Interfaces::IArray** values, ::Data::Interfaces::IArray** colors, std::int32_t* count,
                   Core::IErrorCode** error) override;

    const ColorMap& GetMap() const noexcept { return m_map; }

private:
    // Being const, it lets several threads read at once without a lock.
    const ColorMap m_map;
};

} // namespace ZR::Data::impl
