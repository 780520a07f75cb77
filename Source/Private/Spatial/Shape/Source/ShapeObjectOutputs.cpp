// A shape in other forms: WKB, WKT, GML, GeoJSON and drawing triangles.
#include <Data/TextForms.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <ZR/Spatial/Shape/ShapeHooks.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Data/Exports.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Shape/GeometryInstance.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapePartImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace ZR::Spatial::Shape::impl {

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeObjectImpl";

} // namespace

// ---------------------------------------------------------------- outputs of later modules

bool ShapeObjectImpl::GetWkb(::Data::Interfaces::IArray** out) {
    // The array stays in a local pointer until it is complete, and Detach then hands its reference
    // to the caller, so an exception on the way releases it instead of leaving a half-written
    // result in out.
    return Core::CallBoundary(nullptr, [&]() -> bool {
        Core::CheckOutPointer(out);
        Core::Ptr<::Data::Interfaces::IArray> array;
        if (!Data_CreateArray(array.GetAddressOf()) || !array)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IArray>());
        // A shape without parts still succeeds: the caller gets the array as it was created, with
        // no WKB header written into it.
        if (!Parts.empty()) {
            const std::int32_t coordinates = GetZFlag() != 0 ? 3 : 2;
            const auto type = static_cast<std::int32_t>(GetGeometryType());
            // The size comes from the same type, parts and coordinate count that WriteWkb gets
            // below. All three must stay the same in both calls, or the buffer no longer fits what
            // is written. The buffer address is taken only after Resize has made the room.
            const std::size_t size = GetWkbSize(coordinates);
            array->Resize(1, size);
            GeometryInstance view(static_cast<std::uint8_t*>(array->GetBuffer()), size);
            WriteWkb(view, type, Parts, coordinates);
        }
        *out = array.Detach();
        return true;
    });
}

// Uses the shape's own geometry type without the Z flag; whether z is counted depends only on the
// coordinates argument, which GetWkb sets to 2 or 3.
std::size_t ShapeObjectImpl::GetWkbSize(std::int32_t coordinates) const {
    return Shape::GetWkbSize(static_cast<std::int32_t>(GetGeometryType()), Parts, coordinates);
}

std::string ShapeObjectImpl::GetWkt(ZR::Interfaces::ICrsTransformation* transformation,
                                    std::uint32_t typeOverride) const {
    // Zero means no override. An override replaces the Z flag along with the type, so it has to
    // bring its own dimension bits.
    const std::uint32_t code = typeOverride != 0 ? typeOverride : GetGeometryType() | GetZFlag();
    // Bits 12 and 13 hold the dimension and the rest is the base type. For example, 0x1003 splits
    // into base 3 and dimension 1 and becomes 1003, while 0x3006 becomes 3006.
    const std::uint32_t base = code & ~0x3000u, dimension = (code & 0x3000u) >> 12;
    // The mask removes only the two dimension bits, so a code with any other high bit set falls
    // outside 1 to 6 and becomes -1, just like an unknown type.
    const std::int32_t wktCode = base >= 1 && base <= 6 ? static_cast<std::int32_t>(dimension * 1000 + base) : -1;
    if (transformation == nullptr)
        return WriteWkt(wktCode, Parts);
    // The second argument is the no-op choice that AppendEwkb takes from its caller; plain WKT
    // fixes it to false.
    const CrsTransformationChoice choice(Core::Ptr<ZR::Interfaces::ICrsTransformation>(transformation), false);
    return WriteWkt(wktCode, Parts, &choice);
}

std::string ShapeObjectImpl::GetEwkt(ZR::Interfaces::ICrsTransformation* transformation,
                                     std::uint32_t typeOverride) const {
    // The SRID follows a fixed preference: the target of the given transformation, then the
    // layer's target system, then its source system. AppendEwkb uses the same order, so a change
    // here belongs there too, or the text and binary forms of one shape would name different
    // systems.
    ZR::Interfaces::ICrs* crs = nullptr;
    if (transformation != nullptr)
        crs = transformation->GetTargetCrs();
    else if (Information().TargetCrs)
        crs = Information().TargetCrs.GetRaw();
    else
        crs = Information().SourceCrs.GetRaw();
    // With an SRS id of 4326 the result starts with "SRID=4326;" and the WKT follows directly. If
    // no coordinate system is found, the prefix is "SRID=0;".
    return "SRID=" + std::to_string(crs != nullptr ? crs->GetSrsId() : 0) + ";" + GetWkt(transformation, typeOverride);
}

bool ShapeObjectImpl::GetHexEwkb(ZR::Interfaces::ICrsTransformation* transformation, std::uint32_t typeOverride,
                                 std::string& out, bool noOp) const {
    // Differs from GetEwkb only in the last argument, which selects the hexadecimal writer.
    return AppendEwkb(transformation, typeOverride, out, noOp, true);
}

bool ShapeObjectImpl::GetEwkb(ZR::Interfaces::ICrsTransformation* transformation, std::uint32_t typeOverride,
                              std::string& out, bool noOp) const {
    return AppendEwkb(transformation, typeOverride, out, noOp, false);
}

// Shared body of GetEwkb and GetHexEwkb. It works out the SRID as GetEwkt does and the type code
// as GetWkt does, then passes both to the chosen writer, whose result is returned unchanged.
bool ShapeObjectImpl::AppendEwkb(ZR::Interfaces::ICrsTransformation* transformation, std::uint32_t typeOverride,
                                 std::string& out, bool noOp, bool hex) const {
    ZR::Interfaces::ICrs* crs = nullptr;
    if (transformation != nullptr)
        crs = transformation->GetTargetCrs();
    else if (Information().TargetCrs)
        crs = Information().TargetCrs.GetRaw();
    else
        crs = Information().SourceCrs.GetRaw();
    const std::int32_t srid = crs != nullptr ? crs->GetSrsId() : 0;
    const std::uint32_t code = typeOverride != 0 ? typeOverride : GetGeometryType() | GetZFlag();
    const std::uint32_t base = code & ~0x3000u, dimension = (code & 0x3000u) >> 12;
    const std::int32_t wktCode = base >= 1 && base <= 6 ? static_cast<std::int32_t>(dimension * 1000 + base) : -1;
    // Both writers need the same signature, because one pointer stands for either of them in the
    // two calls below.
    const auto write = hex ? &WriteHexEwkb : &WriteEwkb;
    // Without a transformation the writer gets a null choice, and noOp then has no effect.
    if (transformation == nullptr)
        return write(wktCode, srid, Parts, nullptr, out);
    const CrsTransformationChoice choice(Core::Ptr<ZR::Interfaces::ICrsTransformation>(transformation), noOp);
    return write(wktCode, srid, Parts, &choice, out);
}

namespace {

// Returns an owning pointer; the two callers below detach it to pass the reference on through
// their out parameter. The length is given explicitly, so the text isn't cut at an embedded zero
// character.
Core::Ptr<::Data::Interfaces::IString> NewString(const std::string& text) {
    Core::Ptr<::Data::Interfaces::IString> string;
    Data_CreateString(string.GetAddressOf());
    if (!string)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IString>());
    string->SetUtf8(text.data(), text.size());
    return string;
}

} // namespace

bool ShapeObjectImpl::GetWktString(ZR::Interfaces::ICrsTransformation* transformation, std::uint32_t geometryType,
                                   ::Data::Interfaces::IString** out) {
    // The text is finished before out is assigned, so a throw in GetWkt or NewString never hands
    // over a partial string.
    return Core::CallBoundary(nullptr, [&] {
        Core::CheckOutPointer(out);
        *out = NewString(GetWkt(transformation, geometryType)).Detach();
        return true;
    });
}

bool ShapeObjectImpl::GetEwktString(ZR::Interfaces::ICrsTransformation* transformation, std::uint32_t geometryType,
                                    ::Data::Interfaces::IString** out, Core::IErrorCode** error) {
    // Works like GetWktString, but passes the caller's error slot to the boundary, where
    // GetWktString passes null.
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = NewString(GetEwkt(transformation, geometryType)).Detach();
        return true;
    });
}

std::string ShapeObjectImpl::GetGmlAsString() const {
    // Kind 3 is the polygon kind. For any other kind the message is logged as fatal and the same
    // text is thrown, so callers get either complete GML or an exception.
    if (LayerBaseKind() != 3) {
        Platform::Logger::LogRecord record(
            Platform::Logger::LevelFatal, "ZR::Spatial::Shape::impl::ShapeObjectImpl::GetGmlAsString", SourceFile,
            __LINE__, "%s",
            std::string("Currently only polygon objects can be represented as GML! Support for other types is comming "
                        "soon..."));
        throw std::runtime_error(record.Message);
    }
    // This one flag decides both how many numbers each point contributes and the srsDimension
    // attribute. The two must agree, or a reader would split the position list at the wrong
    // places.
    const bool z = GetZFlag() != 0;
    // Builds one ring as a flat list of numbers: the 2D points (1, 2) and (3, 4) give four values
    // in the order x y x y. The role is used for both the opening and the closing tag.
    auto ringElement = [&](const ShapePart& part, const char* role) {
        std::string list;
        for (const Point& point : part.Points) {
            list.append(WktNumber(point.x)).push_back(' ');
            list.append(WktNumber(point.y)).push_back(' ');
            if (z)
                list.append(WktNumber(point.z)).push_back(' ');
        }
        // Each number was written with a space after it, so the last one is cut here. A ring
        // without points leaves an empty posList.
        while (!list.empty() && list.back() == ' ')
            list.pop_back();
        return std::string("<gml:") + role + "><gml:LinearRing><gml:posList>" + list +
               "</gml:posList></gml:LinearRing></gml:" + role + ">";
    };
    const MutableShapeLayerInformationImpl& information = Information();
    const ZR::Interfaces::ICrs* crs =
        information.TargetCrs ? information.TargetCrs.GetRaw() : information.SourceCrs.GetRaw();
    // Without a coordinate system the srsName attribute is still written, with an empty value.
    const std::string srsName =
        crs != nullptr ? "urn:ogc:def:crs:EPSG::" + std::to_string(crs->GetSrsId()) : std::string();
    // Without an identifier value (an empty text counts as none, so that gml:id stays
    // unique) the shape's position from 1 stands in.
    ::Data::Variant identifier = const_cast<ShapeObjectImpl*>(this)->GetIdentifierValue();
    std::string identifierText = ::Data::Structures::IsNullOrEmpty(identifier) ? std::string() : identifier.ToString();
    if (identifierText.empty())
        identifierText = std::to_string(GetIndex() + 1);
    // Names and identifiers are outside text: escaped for the attribute values.
    const std::string id = ::Data::EscapeXml(information.Name) + "." + ::Data::EscapeXml(identifierText);
    // For a layer named "lots" and identifier 7, the surface gets the id "lots.7.geom" and its
    // polygons get "lots.7.geom.1", "lots.7.geom.2" and so on. The running number keeps the ids of
    // several polygons in one shape apart.
    std::string gml = "<gml:MultiSurface srsName=\"";
    gml.append(::Data::EscapeXml(srsName)).append("\" srsDimension=\"").append(z ? "3" : "2");
    gml.append("\" gml:id=\"").append(id).append(".geom\">");
    // One surface member per polygon: an outer ring with the holes that follow it.
    const std::vector<PolygonRings> polygons = GroupPolygonRings(Parts);
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        gml.append("<gml:surfaceMember><gml:Polygon gml:id=\"").append(id).append(".geom.");
        gml.append(std::to_string(i + 1)).append("\">").append(ringElement(*polygons[i].Outer, "exterior"));
        // The exterior has to come before the interiors, as the GML schema fixes that order within
        // a polygon.
        for (const ShapePart* hole : polygons[i].Holes)
            gml.append(ringElement(*hole, "interior"));
        gml.append("</gml:Polygon></gml:surfaceMember>");
    }
    gml.append("</gml:MultiSurface>");
    return gml;
}

// The integer parameter is unnamed and has no effect on the result. For a shape that isn't a
// polygon, GetGmlAsString throws inside the boundary before a document is created.
bool ShapeObjectImpl::GetGml(::Data::Interfaces::IXmlDocument** out, std::int32_t, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        const std::string text = GetGmlAsString();
        Core::Ptr<::Data::Interfaces::IXmlDocument> document;
        if (!Data_CreateXmlDocument(document.GetAddressOf()) || !document)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IXmlDocument>());
        document->SetText(text.data(), text.size());
        *out = document.Detach();
        return true;
    });
}

namespace {

// Parses compact GeoJSON text into a new JSON document; a parse failure throws its text.
bool ToJsonDocument(const std::optional<std::string>& text, ::Data::Interfaces::IJsonDocument** out) {
    Core::CheckOutPointer(out);
    // Missing text is not an error: the function returns false and no document is created.
    // Malformed text throws instead, so callers can tell the two cases apart.
    if (!text)
        return false;
    Core::ErrorCode error;
    // The parser's own message is preferred; the fixed text serves only when no error object was
    // filled in.
    if (!Data_CreateJsonDocument1(text->data(), text->size(), true, out, error.GetAddressOf()))
        throw std::runtime_error(error ? std::string(error.GetMessage()) : std::string("Invalid JSON"));
    return true;
}

} // namespace

bool ShapeObjectImpl::GetGeoJson(::Data::Interfaces::IJsonDocument** out) {
    return Core::CallBoundary(
        nullptr, [&]() -> bool { return ToJsonDocument(WriteShapeGeoJson(*this, GeoJsonMember::Feature), out); });
}

// This and the two methods below call ToJsonDocument without the boundary that GetGeoJson has, so
// a parse failure reaches their callers as an exception.
bool ShapeObjectImpl::GetGeoJsonGeometry(::Data::Interfaces::IJsonDocument** out) {
    return ToJsonDocument(WriteShapeGeoJson(*this, GeoJsonMember::Geometry), out);
}

bool ShapeObjectImpl::GetGeoJsonProperties(::Data::Interfaces::IJsonDocument** out) {
    return ToJsonDocument(WriteShapeGeoJson(*this, GeoJsonMember::Properties), out);
}

bool ShapeObjectImpl::GetGeoJsonCrs(::Data::Interfaces::IJsonDocument** out) {
    return ToJsonDocument(WriteShapeGeoJson(*this, GeoJsonMember::Crs), out);
}

// Every three consecutive points form one triangle. The array receives the raw points and the
// return value counts triangles, so 6 points give 2.
std::int32_t ShapeObjectImpl::GetTriangles(::Data::Interfaces::IArray** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::int32_t {
        Core::CheckOutPointer(out);
        const std::vector<Point> points = ComputeTriangles();
        Core::Ptr<::Data::Interfaces::IArray> array;
        if (!Data_CreateArray(array.GetAddressOf()) || !array)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IArray>());
        // The element size is 1, as in GetWkb, so the length is given in bytes and not in points.
        array->Assign(points.data(), 1, points.size() * sizeof(Point));
        *out = array.Detach();
        return static_cast<std::int32_t>(points.size() / 3);
    });
}

bool ShapeObjectImpl::Simplify(double tolerance, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> bool {
        // The overload without an error slot does the work; true only says that it returned
        // without throwing.
        Simplify(tolerance);
        return true;
    });
}

} // namespace ZR::Spatial::Shape::impl
