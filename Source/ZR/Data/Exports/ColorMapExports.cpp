/*
 * Creates colour maps for callers of the exported functions, from a preset number or from the
 * caller's own colours. Both check their arguments first, fill a local ColorMap and move it into
 * the object handed out at the end, so a rejected argument produces no map.
 */
#include <ZR/Data/Exports.h>

#include <ZR/Data/ColorMap.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>

#include <cstring>
#include <stdexcept>
#include <vector>

using ZR::Data::ColorMap;

ZR_EXPORT bool ZRData_CreateColorMapFromType(int type, int length, int reserved, ZR::Interfaces::IColorMap** out,
                                             Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        // Zero passes: the accepted types run from 0 to ColorMapTypeCount - 1.
        if (type < 0)
            throw std::runtime_error("ColorMapType must be positive!");
        if (type >= ZR::Data::ColorMapTypeCount)
            throw std::runtime_error("ColorMapType is not supported!");
        ColorMap map(length, reserved);
        map.BuildPreset(type);
        ZR::Data::CreateColorMap(std::move(map)).MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRData_CreateUserDefinedColorMap(const char* name, const char* group, int nValues,
                                                Data::Interfaces::IArray* values, Data::Interfaces::IArray* colors,
                                                int length, bool interpolate, ZR::Interfaces::IColorMap** out,
                                                Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::CheckNotNull(name);
        Core::CheckNotNull(group);
        Core::CheckNotNull(colors);
        // Must come before the cast below, which would turn -1 into a huge unsigned count.
        if (nValues <= 0)
            throw std::runtime_error("nValues must be positive!");
        const auto count = static_cast<std::uint64_t>(nValues);
        // GetSize is compared in bytes, not elements: with nValues 4 and 4-byte floats, values
        // must hold exactly 16 bytes. The equality also keeps the copies below inside both arrays.
        if (colors->GetSize() != count * sizeof(ZR::Data::Color))
            throw std::runtime_error("nValues must match colors array size!");
        if (values != nullptr && values->GetSize() != count * sizeof(float))
            throw std::runtime_error("nValues must match values array size!");
        ColorMap map(length, 255);
        map.SetName(name);
        map.SetGroup(group);
        map.SetUserDefined(true);
        std::vector<ZR::Data::Color> palette(count);
        std::memcpy(palette.data(), colors->GetData(), count * sizeof(ZR::Data::Color));
        // Without values the colours are spread evenly; with them, colour i belongs to value i.
        // The pairs go to Build in the caller's order, with no sorting here.
        if (values != nullptr) {
            std::vector<ZR::Data::ColorMapStop> stops(count);
            const auto* bytes = static_cast<const std::uint8_t*>(values->GetData());
            for (std::uint64_t i = 0; i < count; ++i) {
                // Copied bytewise, so the array's memory need not be aligned for float.
                std::memcpy(&stops[i].value, bytes + i * sizeof(float), sizeof(float));
                stops[i].color = palette[i];
            }
            map.Build(std::move(stops), interpolate);
        } else {
            map.BuildEvenlySpaced(palette, interpolate);
        }
        ZR::Data::CreateColorMap(std::move(map)).MoveTo(out);
        return true;
    });
}
