#include <ZR/Spatial/Shape/Wkt.h>

#include <Core/ErrorCode.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/Spatial/Shape/GeometryInstance.h>

#include <cctype>
#include <charconv>
#include <limits>
#include <stdexcept>

namespace ZR::Spatial::Shape {

std::string WriteWkt(std::int32_t wktCode, const std::vector<ShapePart>& parts,
                     const CrsTransformationChoice* transformation) {
    std::string text = WktGeometryTypeName(wktCode);
    const bool z = (wktCode >= 1000 && wktCode < 2000) || wktCode >= 3000;
    if (parts.empty())
        return text + " EMPTY";
    auto point = [&](Geometry::Point3<double> p) {
        if (transformation != nullptr)
            transformation->Transform(&p, &p + 1);
        std::string s = WktNumber(p.x) + " " + WktNumber(p.y);
        if (z)
            s += " " + WktNumber(p.z);
        return s;
    };
    auto ring = [&](const ShapePart& part) {
        std::string s = "(";
        for (std::size_t i = 0; i < part.Points.size(); ++i)
            s += (i > 0 ? "," : "") + point(part.Points[i]);
        return s + ")";
    };
    switch (wktCode % 1000) {
    case 1: {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        if (parts[0].Points.empty())
            return text + " EMPTY";
        text += "(" + point(parts[0].Points.empty() ? Geometry::Point3<double>{nan, nan, nan} : parts[0].Points[0]) + ")";
        break;
    }
    case 2:
        text += ring(parts[0]);
        break;
    case 3:
    case 5:
        text += "(";
        for (std::size_t i = 0; i < parts.size(); ++i)
            text += (i > 0 ? "," : "") + ring(parts[i]);
        text += ")";
        break;
    case 4: {
        text += "(";
        bool first = true;
        for (const ShapePart& part : parts) {
            for (const auto& p : part.Points) {
                text += (first ? "(" : ",(") + point(p) + ")";
                first = false;
            }
        }
        text += ")";
        break;
    }
    case 6: {
        text += "(";
        const std::vector<PolygonRings> polygons = GroupPolygonRings(parts);
        for (std::size_t i = 0; i < polygons.size(); ++i) {
            text += (i > 0 ? ",(" : "(") + ring(*polygons[i].Outer);
            for (const ShapePart* hole : polygons[i].Holes)
                text += "," + ring(*hole);
            text += ")";
        }
        text += ")";
        break;
    }
    default:
        break;
    }
    return text;
}

Core::Ptr<ZR::Interfaces::ICrs> CrsFromEpsgCode(std::int32_t code) {
    thread_local Core::Ptr<ZR::Interfaces::IEpsg> registry;
    if (!registry)
        ZRSpatialProjection_CreateDefaultEpsg(registry.GetAddressOf(), nullptr);
    if (!registry)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IEpsg>());
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    registry->CreateCrs(code, crs.GetAddressOf());
    return crs;
}

Core::Ptr<ZR::Interfaces::ICrs> CrsFromEwktPrefix(const WktParseResult& result) {
    const std::string& prefix = result.SridPrefix;
    if (prefix.size() < 5)
        return nullptr;
    std::string head = prefix.substr(0, 5);
    for (char& c : head)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (head != "SRID=")
        return nullptr;
    std::int32_t code = 0;
    const char* begin = prefix.data() + 5;
    const auto parsed = std::from_chars(begin, prefix.data() + prefix.size(), code);
    if (parsed.ec != std::errc() || parsed.ptr == begin)
        throw std::runtime_error("Parsing failed!");
    return CrsFromEpsgCode(code);
}

} // namespace ZR::Spatial::Shape
