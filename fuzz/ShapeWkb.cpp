// WKB geometries: decoding never reads past the bytes given; a decoded geometry has
// one flag record per point, and its measured size lies within the buffer.
#include "FuzzSupport.h"

#include <ZR/Spatial/Shape/Wkb.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ZR::Spatial::Shape;
    // A copy of exactly the input, so that any read past it is a sanitizer finding.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const bool supported = IsSupportedWkbType(bytes.data(), bytes.size());
    Fuzz::Try([&] {
        const std::vector<ShapePart> parts = ReadWkbParts(bytes.data(), bytes.size());
        Fuzz::Check(supported || parts.empty(), "a rejected type gives no parts");
        for (const ShapePart& part : parts) {
            Fuzz::Check(part.Flags.size() == part.Points.size(), "one flag record per point");
            Fuzz::Check(part.Hole == 0 || part.Hole == 1, "a part is a ring or a hole");
        }
    });
    Fuzz::Try([&] { Fuzz::Check(Gpkg::GetWkbSize(bytes.data(), bytes.size()) <= size, "a size within the buffer"); });
    Fuzz::Try([&] { Fuzz::Check(GetWkbLineStringSize(bytes.data(), bytes.size()) <= size, "a line within the buffer"); });
    Fuzz::Try([&] { Fuzz::Check(Gpkg::GetWkbSurfaceSize(bytes.data(), bytes.size()) <= size, "a surface within the buffer"); });
    return 0;
}
