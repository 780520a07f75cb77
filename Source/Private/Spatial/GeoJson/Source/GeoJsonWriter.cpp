/*
 * Turns shapes and whole shape layers into GeoJSON text, sent as a stream of rapidjson writer
 * events either to a string or straight to a file. The exported functions near the end run the
 * internal templates through Compact, while Save drives the same collection template over a file
 * stream, so both outputs have the same members in the same order. A column's declared type, the
 * layer's identifier names and its CRS decide what a feature carries. Failures travel as
 * exceptions: the string functions let them reach the caller, and Save turns those raised after
 * its column check into a false result with a stored reason.
 */
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonIOImpl.h>

#include <Core/LogRecord.h>
#include <Data/JsonDocument.h>
#include <Data/JsonObject.h>
#include <Geometry/RingArea.h>
#include <Platform/Logger.h>
#include <ZR/Spatial/Shape/AttributeDates.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <rapidjson/filewritestream.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZR::Spatial::Shape::Backends {

using ::Data::Structures::ValueType;
using Spatial::Shape::impl::ShapeLayerImpl;
using Spatial::Shape::impl::ShapeObjectImpl;

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/Backends/GeoJson";

using Point = Geometry::Point3<double>;

// The writer refuses NaN and infinity; a coordinate without a number form stops the
// output with an error rather than leaving an incomplete text.
template <class Writer>
void Number(Writer& writer, double value) {
    if (!std::isfinite(value))
        throw std::runtime_error("Coordinate is not a finite number");
    // rapidjson picks a decimal that parses back to the same double, so coordinates survive a save
    // and a load unchanged.
    writer.Double(value);
}

// The flag comes from the shape's z flag and not from the point, so the positions of one geometry
// have equal length.
template <class Writer>
void Position(Writer& writer, const Point& point, bool threeDimensional) {
    writer.StartArray();
    Number(writer, point.x);
    Number(writer, point.y);
    if (threeDimensional)
        Number(writer, point.z);
    writer.EndArray();
}

// Keeps the stored order of the points; a part without points gives an empty array.
template <class Writer>
void Positions(Writer& writer, const ShapePart& part, bool threeDimensional) {
    writer.StartArray();
    for (const Point& point : part.Points)
        Position(writer, point, threeDimensional);
    writer.EndArray();
}

// Takes a half-open range: last points one past the final part, and first equal to last gives an
// empty array.
template <class Writer>
void PartArrays(Writer& writer, const ShapePart* first, const ShapePart* last, bool threeDimensional) {
    writer.StartArray();
    for (const ShapePart* part = first; part != last; ++part)
        Positions(writer, *part, threeDimensional);
    writer.EndArray();
}

// Twice the signed area of a ring in x and y: positive when it turns counter-clockwise.
double SignedArea(const std::vector<Point>& ring) { return Geometry::TwiceSignedRingArea(ring.data(), ring.size()); }

// The rings of one polygon, the exterior counter-clockwise and the holes clockwise
// (RFC 7946 section 3.1.6).
template <class Writer>
void Rings(Writer& writer, const ShapePart* first, const ShapePart* last, bool threeDimensional) {
    writer.StartArray();
    for (const ShapePart* part = first; part != last; ++part) {
        const double area = SignedArea(part->Points);
        // Both sides agree when the ring already turns the right way. An exterior with area 100
        // gives true == true and goes out as stored; a hole with area 1 gives false == true and is
        // reversed. A ring of zero area counts as counter-clockwise, so it is kept as an exterior
        // and reversed as a hole.
        if ((part == first) == (area >= 0)) {
            Positions(writer, *part, threeDimensional);
            continue;
        }
        writer.StartArray();
        // The reversal happens in the output alone; the layer's points are not changed. A closed
        // ring stays closed, as its first and last points are equal.
        for (auto point = part->Points.rbegin(); point != part->Points.rend(); ++point)
            Position(writer, *point, threeDimensional);
        writer.EndArray();
    }
    writer.EndArray();
}

// Splits the flat list of parts into polygons: a part whose Hole is not 1 opens a new one. With
// Hole values 0, 1, 0 the loop writes parts 0 and 1 at i = 2 and part 2 at i = 3, where the end of
// the list closes the last polygon. The first part is taken as an exterior without looking at its
// Hole.
template <class Writer>
void Polygons(Writer& writer, const std::vector<ShapePart>& parts, bool threeDimensional) {
    writer.StartArray();
    std::size_t start = 0;
    for (std::size_t i = 1; i <= parts.size(); ++i) {
        if (i == parts.size() || parts[i].Hole != 1) {
            Rings(writer, parts.data() + start, parts.data() + i, threeDimensional);
            start = i;
        }
    }
    writer.EndArray();
}

// Passes the length along, so the text needs no terminating zero and may hold zero characters.
template <class Writer>
void Text(Writer& writer, std::string_view text) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// The kinds 1 and 2 read parts.front(), so the shape must have at least one part. WriteFeatureTo
// and WriteFeatureGeometry test the shape before they call this.
template <class Writer>
void WriteGeometry(Writer& writer, const ShapeObjectImpl& shape) {
    const bool threeDimensional = shape.GetZFlag() != 0;
    const std::vector<ShapePart>& parts = shape.Parts;
    writer.StartObject();
    switch (shape.GetGeometryType()) {
    case 1:
        writer.Key("type");
        writer.String("Point");
        if (!parts.front().Points.empty()) {
            writer.Key("coordinates");
            Position(writer, parts.front().Points.front(), threeDimensional);
        }
        break;
    case 2:
        writer.Key("type");
        writer.String("LineString");
        writer.Key("coordinates");
        Positions(writer, parts.front(), threeDimensional);
        break;
    // The parts are taken as one polygon by position: the first is the exterior and the rest are
    // holes, whatever their Hole says.
    case 3:
        writer.Key("type");
        writer.String("Polygon");
        writer.Key("coordinates");
        Rings(writer, parts.data(), parts.data() + parts.size(), threeDimensional);
        break;
    case 4:
        writer.Key("type");
        writer.String("MultiPoint");
        writer.Key("coordinates");
        writer.StartArray();
        // The points of the parts are joined into one flat list: parts of two points and one point
        // give three positions.
        for (const ShapePart& part : parts) {
            for (const Point& point : part.Points)
                Position(writer, point, threeDimensional);
        }
        writer.EndArray();
        break;
    case 5:
        writer.Key("type");
        writer.String("MultiLineString");
        writer.Key("coordinates");
        PartArrays(writer, parts.data(), parts.data() + parts.size(), threeDimensional);
        break;
    case 6:
        writer.Key("type");
        writer.String("MultiPolygon");
        writer.Key("coordinates");
        Polygons(writer, parts, threeDimensional);
        break;
    default: throw std::runtime_error("A shape of a layer without a geometry kind has no GeoJSON geometry");
    }
    writer.EndObject();
}

// The column's declared type chooses the JSON form, not the type the value happens to have. The
// slot must have a header, which WriteProperties checks before the call.
template <class Writer>
void WriteValue(Writer& writer, const AttributeValueSlot& slot) {
    const ::Data::Variant& value = slot.Value;
    const ValueType type = value.GetType();
    // A reference that holds no object is as empty as Null; it is caught here, before a conversion
    // would need the object.
    if (type == ValueType::Null ||
        (value.GetKind() == ::Data::Structures::ValueKind::Reference && value.GetObject() == nullptr)) {
        writer.Null();
        return;
    }
    switch (static_cast<ValueType>(slot.Header->GetDataType())) {
    case ValueType::Int16:
    case ValueType::Int32:
    case ValueType::Int64:
    case ValueType::SByte: writer.Int64(value.ToInt64()); break;
    // Unsigned types have their own call because a value such as 18446744073709551615 does not fit
    // into Int64.
    case ValueType::UInt16:
    case ValueType::UInt32:
    case ValueType::UInt64:
    case ValueType::Byte: writer.Uint64(value.ToUInt64()); break;
    case ValueType::Double:
    case ValueType::Float: {
        // An attribute without a finite value becomes null, whereas a coordinate of that sort
        // stops the output.
        const double number = value.ToDouble();
        if (std::isfinite(number))
            writer.Double(number);
        else
            writer.Null();
        break;
    }
    // A floating value is cut to its whole part first, so 0.5 gives false and 1.5 gives true.
    case ValueType::Bool:
        if (type == ValueType::Double || type == ValueType::Float)
            writer.Bool(static_cast<std::int32_t>(std::trunc(value.ToDouble())) != 0);
        else
            writer.Bool(value.ToInt32() != 0);
        break;
    case ValueType::DateTime:
        // Dates alone and clock readings without a zone as they were read.
        if (const ::Data::Interfaces::IDateTime* time = value.IsDateTime() ? value.GetDateTime() : nullptr;
            time != nullptr && (IsDateOnly(*slot.Header) || HasNoTimeZone(*time))) {
            Text(writer, DateTimeText(*time, IsDateOnly(*slot.Header), 9));
            break;
        }
        Text(writer, value.ToString());
        break;
    // The 128-bit integers go out as JSON strings, since the writer's integer calls take 64 bits
    // at most.
    case ValueType::String:
    case ValueType::Int128:
    case ValueType::UInt128:
    case ValueType::Uuid: Text(writer, value.ToString()); break;
    case ValueType::JsonDocument: {
        // The compact text is copied into the output as it stands, without quoting or escaping, so
        // it becomes a nested JSON value and not a string.
        const std::string text = value.ToJsonDocument().GetCompactText();
        writer.RawValue(text.data(), text.size(), rapidjson::kObjectType);
        break;
    }
    default: writer.Null(); break;
    }
}

// A column of the types listed here loses its whole member, key included; a type that WriteValue
// has no case for keeps its key with null.
bool HasPropertyMember(const AttributeValueSlot& slot) {
    switch (static_cast<ValueType>(slot.Header->GetDataType())) {
    case ValueType::Pointer:
    case ValueType::IObject:
    case ValueType::Array:
    case ValueType::XmlDocument: return false;
    default: return true;
    }
}

// The slot written as the feature's "id" rather than as a property: the layer's
// identifier attribute when it holds an integer, or the text attribute read from
// GeoJSON feature ids.
const AttributeValueSlot* IdentifierSlot(const ShapeObjectImpl& shape) {
    const ShapeLayerImpl* layer = shape.GetLayer();
    if (layer == nullptr)
        return nullptr;
    const std::string& identifier = layer->Information().IdentifierName;
    const std::string& featureId = layer->Information().FeatureIdName;
    if (identifier.empty() && featureId.empty())
        return nullptr;
    for (const AttributeValueSlot& slot : shape.Values) {
        // A null identifier gives the feature no "id"; the slot then stays an ordinary property.
        if (!slot.Header || slot.Value.GetType() == ValueType::Null)
            continue;
        const auto type = static_cast<ValueType>(slot.Header->GetDataType());
        // The first slot with a matching name ends the search even when its type does not fit. The
        // result is then null and the column is written among the properties.
        if (!identifier.empty() && identifier == slot.Header->GetName())
            return type == ValueType::Int64 || type == ValueType::Int32 || type == ValueType::Int16 ? &slot : nullptr;
        if (!featureId.empty() && featureId == slot.Header->GetName())
            return type == ValueType::String ? &slot : nullptr;
    }
    return nullptr;
}

template <class Writer>
void WriteProperties(Writer& writer, const ShapeObjectImpl& shape) {
    writer.StartObject();
    const AttributeValueSlot* identifier = IdentifierSlot(shape);
    for (const AttributeValueSlot& slot : shape.Values) {
        // The addresses are compared, so exactly the slot that WriteFeatureTo wrote as "id" is
        // left out, and not another one with an equal value.
        if (!slot.Header || !HasPropertyMember(slot) || &slot == identifier)
            continue;
        writer.Key(slot.Header->GetName());
        WriteValue(writer, slot);
    }
    writer.EndObject();
}

// The CRS the layer's coordinates are in: its target CRS, else its source CRS.
ZR::Interfaces::ICrs* EffectiveCrs(const ShapeLayerImpl* layer) {
    if (layer == nullptr)
        return nullptr;
    const Spatial::Shape::impl::MutableShapeLayerInformationImpl& information = layer->Information();
    // The pointer is borrowed from the layer's own reference and is null when neither CRS is set,
    // so callers test it before use.
    return information.TargetCrs ? information.TargetCrs.GetRaw() : information.SourceCrs.GetRaw();
}

// Code 3794 gives the name "urn:ogc:def:crs:EPSG::3794". The callers pass systems with a code
// above zero.
template <class Writer>
void WriteCrs(Writer& writer, const ZR::Interfaces::ICrs& crs) {
    writer.StartObject();
    writer.Key("type");
    writer.String("name");
    writer.Key("properties");
    writer.StartObject();
    writer.Key("name");
    Text(writer, "urn:ogc:def:crs:EPSG::" + std::to_string(crs.GetSrsId()));
    writer.EndObject();
    writer.EndObject();
}

// Minimums come before maximums, with z inside each half: four numbers for a flat shape, six for
// one with z.
template <class Writer>
void WriteBoundingBox(Writer& writer, const ShapeObjectImpl& shape) {
    const bool threeDimensional = shape.GetZFlag() != 0;
    writer.StartArray();
    Number(writer, shape.Box.min.x);
    Number(writer, shape.Box.min.y);
    if (threeDimensional)
        Number(writer, shape.GetMinZ());
    Number(writer, shape.Box.max.x);
    Number(writer, shape.Box.max.y);
    if (threeDimensional)
        Number(writer, shape.GetMaxZ());
    writer.EndArray();
}

// Writes the members in a fixed order: type, id, geometry, style, properties, crs, bbox. The
// optional ones are left out when they have nothing to hold.
template <class Writer>
void WriteFeatureTo(Writer& writer, const ShapeObjectImpl& shape) {
    writer.StartObject();
    writer.Key("type");
    writer.String("Feature");
    if (const AttributeValueSlot* identifier = IdentifierSlot(shape)) {
        writer.Key("id");
        if (static_cast<ValueType>(identifier->Header->GetDataType()) == ValueType::String)
            Text(writer, identifier->Value.ToString());
        else
            writer.Int64(identifier->Value.ToInt64());
    }
    // The member is written even for a shape without points, as null, because a GeoJSON feature
    // must have a "geometry".
    writer.Key("geometry");
    if (shape.HasPoints())
        WriteGeometry(writer, shape);
    else
        writer.Null();
    if (const std::optional<::Data::JsonObject> style = shape.GetStyleJson()) {
        writer.Key("style");
        // The style replays its own JSON events into the same writer, which nests it here without
        // a detour through text.
        style->GetValue().Accept(writer);
    }
    if (!shape.Values.empty()) {
        writer.Key("properties");
        WriteProperties(writer, shape);
    }
    // A system without an EPSG code gets no "crs" member rather than a wrong code.
    if (ZR::Interfaces::ICrs* crs = EffectiveCrs(shape.GetLayer()); crs != nullptr && crs->GetSrsId() > 0) {
        writer.Key("crs");
        WriteCrs(writer, *crs);
    }
    if (shape.HasPoints()) {
        writer.Key("bbox");
        WriteBoundingBox(writer, shape);
    }
    writer.EndObject();
}

// A column of bytes has no GeoJSON value: the layer is refused by its name rather than
// written without it, before anything is written.
void RefuseBinaryColumns(ShapeLayerImpl& layer) {
    for (const auto& header : layer.Information().Attributes.GetHeaders())
        if (header && header->GetDataType() == static_cast<std::int32_t>(ValueType::Array))
            throw std::runtime_error(std::string("The column ") + header->GetName() +
                                     " holds binary values, which GeoJSON cannot store");
}

template <class Writer>
void WriteCollection(Writer& writer, ShapeLayerImpl& layer) {
    // Save has run this check already; it is repeated for WriteFeatureCollection, which comes here
    // directly.
    RefuseBinaryColumns(layer);
    writer.StartObject();
    writer.Key("type");
    writer.String("FeatureCollection");
    // Readers that take the CRS from the collection only (GDAL among them) find it here.
    if (ZR::Interfaces::ICrs* crs = EffectiveCrs(&layer); crs != nullptr && crs->GetSrsId() > 0) {
        writer.Key("crs");
        WriteCrs(writer, *crs);
    }
    const ShapeLayerImpl::Box2 extent = layer.GetExtent();
    // An extent whose minimum lies above its maximum, or which holds NaN, fails the test and gets
    // no "bbox". The collection's box has four numbers even when shapes have z.
    if (extent.min.x <= extent.max.x && extent.min.y <= extent.max.y) {
        writer.Key("bbox");
        writer.StartArray();
        Number(writer, extent.min.x);
        Number(writer, extent.min.y);
        Number(writer, extent.max.x);
        Number(writer, extent.max.y);
        writer.EndArray();
    }
    writer.Key("features");
    writer.StartArray();
    for (std::int32_t i = 0, n = layer.GetShapeObjectCount(); i < n; ++i)
        WriteFeatureTo(writer, *layer.GetShapeObjectAt(static_cast<std::uint64_t>(i)));
    writer.EndArray();
    writer.EndObject();
}

// Runs the given function on a writer over a memory buffer. If it throws, the buffer goes away
// with the exception and the caller never sees half a text.
template <class Function>
std::string Compact(Function&& write) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    write(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Closes the file on the paths where Save fails. It drops the result of fclose, which is why Save
// closes the file itself when all went well.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

} // namespace

std::string WriteFeatureCollection(ShapeLayerImpl& layer) {
    return Compact([&](auto& writer) { WriteCollection(writer, layer); });
}

// A single feature is not checked for columns of bytes; HasPropertyMember leaves their members
// out.
std::string WriteFeature(const ShapeObjectImpl& shape) {
    return Compact([&](auto& writer) { WriteFeatureTo(writer, shape); });
}

// A shape without parts gives no value instead of the text "null", so the caller can tell the two
// apart.
std::optional<std::string> WriteFeatureGeometry(const ShapeObjectImpl& shape) {
    if (shape.Parts.empty())
        return std::nullopt;
    return Compact([&](auto& writer) { WriteGeometry(writer, shape); });
}

std::optional<std::string> WriteFeatureProperties(const ShapeObjectImpl& shape) {
    if (shape.Values.empty())
        return std::nullopt;
    return Compact([&](auto& writer) { WriteProperties(writer, shape); });
}

// Applies the same test as the "crs" member of a feature: no CRS, or a code of zero or less, gives
// no value.
std::optional<std::string> WriteFeatureCrs(const ShapeObjectImpl& shape) {
    ZR::Interfaces::ICrs* crs = EffectiveCrs(shape.GetLayer());
    if (crs == nullptr || crs->GetSrsId() <= 0)
        return std::nullopt;
    return Compact([&](auto& writer) { WriteCrs(writer, *crs); });
}

// Reports in two ways: a column of bytes throws to the caller, while a failure to create, fill or
// close the file is logged, kept in m_saveFailure and returned as false.
bool impl::GeoJsonIOImpl::Save(const std::string& path, ShapeLayerImpl& layer) {
    // Refused to the caller by the column's name, before the file is touched.
    RefuseBinaryColumns(layer);
    m_saveFailure.clear();
    try {
        // Mode "wb" empties an existing file at once, so the column check has to come before this
        // line.
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
        if (!file)
            throw std::runtime_error(std::string("Cannot create the file: ") + std::strerror(errno));
        // One mebibyte of output is gathered before each write to the file. The stream keeps a
        // pointer into this vector, which therefore has to outlive it.
        std::vector<char> buffer(std::size_t{1} << 20);
        rapidjson::FileWriteStream stream(file.get(), buffer.data(), buffer.size());
        rapidjson::Writer<rapidjson::FileWriteStream> writer(stream);
        WriteCollection(writer, layer);
        // The stream does not flush when it goes out of scope; without this call the tail of the
        // text could stay in the buffer.
        stream.Flush();
        // The stream does not report failed writes, so the error flag of the file is asked here.
        // The file is closed by hand because the last bytes may fail only then, as on a full disk.
        // If ferror already tells of an error, release() does not run and FileCloser closes the
        // file instead.
        if (std::ferror(file.get()) != 0 || std::fclose(file.release()) != 0)
            throw std::runtime_error(std::string("Cannot write the file: ") + std::strerror(errno));
        return true;
    } catch (const std::exception& error) {
        Platform::Logger::LogRecord(
            Platform::Logger::LevelError, "ZR::Spatial::Shape::Backends::impl::GeoJsonIOImpl::Save", SourceFile,
            __LINE__, "Save of %s to %s failed! %s", layer.Information().Name, path, std::string(error.what()));
        m_saveFailure = error.what();
        return false;
    }
}

} // namespace ZR::Spatial::Shape::Backends
