#pragma once

// What the map-service tests share: an EPSG registry, capabilities texts of the test data
// with their addresses filled in, services made through the exports, and tiles as bytes.

#include "MapServiceImpl.h"
#include "TileResponseImpl.h"

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <Pixmill/Exports.h>
#include <Pixmill/ImageBase.h>
#include <ZR/Spatial/Maps/Exports.h>
#include <ZR/Spatial/Projection/Exports.h>

#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/NginxTestServer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace MapsTests {

namespace detail = PlatformTests::nginx_detail;
using ZR::Spatial::Maps::impl::Extent;

inline Core::Ptr<ZR::Interfaces::IEpsg> Registry() {
    Core::Ptr<ZR::Interfaces::IEpsg> registry;
    EXPECT_TRUE(ZRSpatialProjection_CreateDefaultEpsg(registry.GetAddressOf()));
    return registry;
}

inline Core::Ptr<ZR::Interfaces::ICrs> Crs(std::int32_t code) {
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    EXPECT_TRUE(ZRSpatialProjection_CreateCrsFromEpsg(code, crs.GetAddressOf(), nullptr));
    return crs;
}

// A capabilities document of the test data, every placeholder replaced.
inline std::string Document(const std::string& name, const std::string& base, const std::string& kvp = {}) {
    std::string text = detail::ReadWholeFile(ZrTesting::CaseFolder("MapServices") / name);
    for (auto [from, to] : {std::pair<std::string, std::string>{"@BASE@", base}, {"@KVP@", kvp.empty() ? base : kvp}})
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

inline Core::Ptr<ZR::Interfaces::IBoundingBox2d> Box(double minX, double minY, double maxX, double maxY) {
    return ZR::Spatial::Maps::impl::MakeBox(Extent{{minX, minY}, {maxX, maxY}});
}

// Throws the error a service operation reports.
template <class F>
void Check(F&& call) {
    Core::CallChecked(std::forward<F>(call));
}

inline std::vector<Core::Ptr<ZR::Interfaces::ITileRequest>> ToRequests(Data::Interfaces::IObjectList* list) {
    return Data::ObjectList(Core::Ptr<Data::Interfaces::IObjectList>(list)).ToVector<ZR::Interfaces::ITileRequest>();
}

// A GeoTIFF of the size whose pixel (x, y) of band 0 is value(x, y), as file bytes.
inline Core::Ptr<Data::Interfaces::IArray> TileBytes(std::int32_t width, std::int32_t height, std::uint8_t value,
                                                     const std::filesystem::path& folder) {
    Pixmill::TiffImage<Pixmill::PixelDataRGBA8> image(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            image.SetPixel(
                x, y, Pixmill::PixelDataRGBA8{value, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 255});
    const std::filesystem::path path = folder / ("tile" + std::to_string(value) + ".tif");
    EXPECT_TRUE(image.GetImage()->SaveToFile(path.c_str()));
    const std::string bytes = detail::ReadWholeFile(path);
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    array->Resize(1, bytes.size());
    std::memcpy(array->GetBuffer(), bytes.data(), bytes.size());
    return array;
}

} // namespace MapsTests
