#include <ZR/Spatial/Projection/EpsgCrs.h>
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
    if (parts.empty() || (wktCode % 1000 == 1 && parts[0].Points.empty())) {
        text.append(" EMPTY");
        return text;
    }
    auto point = [&](Geometry::Point3<double> p) {
        if (transformation != nullptr)
            transformation->Transform(&p, &p + 1);
        text.append(WktNumber(p.x));
        text.push_back(' ');
        text.append(WktNumber(p.y));
        if (z) {
            text.push_back(' ');
            text.append(WktNumber(p.z));
        }
    };
    auto ring = [&](const ShapePart& part) {
        text.push_back('(');
        for (std::size_t i = 0; i < part.Points.size(); ++i) {
            if (i > 0)
                text.push_back(',');
            point(part.Points[i]);
        }
        text.push_back(')');
    };
    switch (wktCode % 1000) {
    case 1:
        text.push_back('(');
        point(parts[0].Points[0]);
        text.push_back(')');
        break;
    case 2: ring(parts[0]); break;
    case 3:
    case 5:
        text.push_back('(');
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0)
                text.push_back(',');
            ring(parts[i]);
        }
        text.push_back(')');
        break;
    case 4: {
        text.push_back('(');
        bool first = true;
        for (const ShapePart& part : parts) {
            for (const auto& p : part.Points) {
                if (!first)
                    text.push_back(',');
                text.push_back('(');
                point(p);
                text.push_back(')');
                first = false;
            }
        }
        text.push_back(')');
        break;
    }
    case 6: {
        text.push_back('(');
        const std::vector<PolygonRings> polygons = GroupPolygonRings(parts);
        for (std::size_t i = 0; i < polygons.size(); ++i) {
            if (i > 0)
                text.push_back(',');
            text.push_back('(');
            ring(*polygons[i].Outer);
            for (const ShapePart* hole : polygons[i].Holes) {
                text.push_back(',');
                ring(*hole);
            }
            text.push_back(')');
        }
        text.push_back(')');
        break;
    }
    default: break;
    }
    return text;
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
    return ZR::Spatial::Projection::CrsFromEpsg(code);
}

} // namespace ZR::Spatial::Shape
