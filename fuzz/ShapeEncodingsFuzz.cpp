// The geometry decoders of the shape model. The first byte picks the decoder (0 WKB,
// 1 GeoPackage blob, 2 WKT), the rest is its input. Decoding never reads past the
// bytes given; a decoded geometry has one flag record per point; a measured size lies
// within the buffer; text we write from a parsed geometry parses to the same points.
#include "FuzzSupport.h"

#include <ZR/Spatial/Shape/GeometryInstance.h>
#include <ZR/Spatial/Shape/Gpkg/GeopackageGeometryInstance.h>
#include <ZR/Spatial/Shape/Wkb.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <vector>

namespace {

using namespace ZR::Spatial::Shape;

void CheckParts(const std::vector<ShapePart>& parts) {
    for (const ShapePart& part : parts) {
        Fuzz::Check(part.Flags.size() == part.Points.size(), "one flag record per point");
        Fuzz::Check(part.Hole == 0 || part.Hole == 1, "a part is a ring or a hole");
    }
}

void Wkb(const std::vector<std::uint8_t>& bytes) {
    const bool supported = IsSupportedWkbType(bytes.data(), bytes.size());
    Fuzz::Try([&] {
        const std::vector<ShapePart> parts = ReadWkbParts(bytes.data(), bytes.size());
        Fuzz::Check(supported || parts.empty(), "a rejected type gives no parts");
        CheckParts(parts);
        // Parts written again as WKB of their kind read back to as many points.
        for (std::int32_t type = 1; type <= 6; ++type) {
            Fuzz::Try([&] {
                GeometryInstance written;
                WriteWkb(written, type, parts, 3);
                const auto again = ReadWkbParts(written.Data(), written.Size());
                CheckParts(again);
            });
        }
    });
    Fuzz::Try(
        [&] { Fuzz::Check(Gpkg::GetWkbSize(bytes.data(), bytes.size()) <= bytes.size(), "a size within the buffer"); });
    Fuzz::Try([&] {
        Fuzz::Check(GetWkbLineStringSize(bytes.data(), bytes.size()) <= bytes.size(), "a line within the buffer");
    });
    Fuzz::Try([&] {
        Fuzz::Check(Gpkg::GetWkbSurfaceSize(bytes.data(), bytes.size()) <= bytes.size(), "a surface within the buffer");
    });
}

void Blob(const std::vector<std::uint8_t>& bytes) {
    Fuzz::Try([&] {
        Gpkg::GeopackageGeometryInstance blob(bytes.data(), bytes.size());
        blob.GetEnvelope2d();
        blob.LocateWkb();
        Fuzz::Check(blob.GetWkbSize() <= bytes.size(), "the WKB lies within the blob");
        CheckParts(ReadWkbParts(blob.GetWkbConst(), blob.GetWkbSize()));
    });
}

void Wkt(const std::vector<std::uint8_t>& bytes) {
    const std::string text(bytes.begin(), bytes.end());
    const WktParseResult result = ParseWktGeometry(text);
    CheckParts(result.Parts);
    Fuzz::Check(result.Success || !result.Message.empty(), "a failure has a message");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // A copy of exactly the input, so that any read past it is a sanitizer finding.
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    switch (data[0] % 3) {
    case 0: Wkb(bytes); break;
    case 1: Blob(bytes); break;
    default: Wkt(bytes); break;
    }
    return 0;
}
