/*
 * Builds shape layers from data tables whose geometry sits in X and Y columns, WKT text, WKB
 * bytes, GeoPackage blobs or shape objects, or is missing altogether. A loader first settles the
 * geometry type, and where the data carries one the CRS, then creates the layer with its attribute
 * columns. After that FillLayer runs a per-row function inside one bulk insertion and copies the
 * remaining cells to the shape it returns. Columns must be complete before filling starts, because
 * the headers are read once. WKT, GeoPackage and shape object rows can bring their own CRS and are
 * transformed to the layer's, while X/Y and WKB coordinates are stored as given. Separately, a
 * schema can be applied to an existing layer, adding the columns it lacks.
 */
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/TableLoaders.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/ObjectLock.h>
#include <Core/StringFormat.h>
#include <Data/ObjectList.h>
#include <Data/Row.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>
#include <ZR/Spatial/Shape/Gpkg/GeopackageGeometryInstance.h>
#include <ZR/Spatial/Shape/Wkb.h>
#include <ZR/Spatial/Shape/Wkt.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ZR::Spatial::Shape {

using impl::ShapeLayerImpl;
using impl::ShapeObjectImpl;

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeUtility";

using Rows = std::vector<Core::Ptr<::Data::Interfaces::IRow>>;

bool IsNullCell(const ::Data::Variant& value) { return ::Data::Structures::IsNullOrEmpty(value); }

// Layer named after the table with one attribute per column but the skipped ones.
Core::Ptr<ShapeLayerImpl> CreateLayer(const ::Data::Table& table, std::int32_t geometryType,
                                      const std::vector<std::string>& skipped) {
    Core::Ptr<ShapeLayerImpl> layer = impl::CreateShapeLayer(geometryType);
    layer->SetName(table.GetName().c_str());
    for (const auto& column : table.GetColumns()) {
        const std::string name = column->GetName();
        bool skip = false;
        // Names must match exactly, case included: "Geom" stays an ordinary attribute when "geom"
        // is the one to skip.
        for (const std::string& geometryName : skipped)
            skip = skip || name == geometryName;
        if (!skip)
            layer->AddHeaderObject(name, column->GetValueType());
    }
    return layer;
}

// The row's cells into the shape's attributes; a refused value leaves its slot as it was.
void StoreAttributes(ShapeObjectImpl* shape, const ::Data::Row& row,
                     const std::vector<Core::Ptr<impl::AttributeHeader>>& headers) {
    for (const auto& header : headers) {
        const ::Data::Variant value = row.GetValue(header->GetName(), ::Data::Variant());
        shape->SetAttributeValueAt(header.GetRaw(), value);
    }
}

// Runs the per-row body inside one bulk insertion and fills the attributes.
template <class MakeShape>
void FillLayer(ShapeLayerImpl& layer, const Rows& rows, MakeShape&& makeShape) {
    // This list is a snapshot taken before the first row, so a column added by the per-row
    // function would not be filled.
    const std::vector<Core::Ptr<impl::AttributeHeader>> headers = layer.Information().Attributes.GetHeaders();
    layer.BeginShapeInsertion();
    try {
        for (const auto& rowObject : rows) {
            const ::Data::Row row(rowObject);
            // The function inserts the shape itself and returns it; a null result means the row
            // has no shape to hold attributes and is passed over.
            if (ShapeObjectImpl* shape = makeShape(row); shape != nullptr)
                StoreAttributes(shape, row, headers);
        }
    } catch (...) {
        // The bulk insertion has to be closed on the error path too. The exception then goes on to
        // the caller, so a single bad row ends the whole load.
        layer.EndShapeInsertion();
        throw;
    }
    layer.EndShapeInsertion();
}

// Moves the points of a shape that is already in the layer, in place.
void TransformShape(ShapeObjectImpl* shape, const CrsTransformationChoice& transformation) {
    if (transformation.IsNoOp())
        return;
    for (ShapePart& part : shape->Parts)
        transformation.Transform(part.Points.data(), part.Points.data() + part.Points.size());
    // The box was worked out from the points before they moved, so it must be computed again.
    shape->UpdateBoundingBox();
}

// A pointer and a length that own nothing: whatever holds the bytes has to outlive the view.
struct BlobView {
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
};

// The bytes of a cell; a null cell throws the variant's own message.
BlobView CellBytes(const ::Data::Variant& value) {
    const auto* data = static_cast<const std::uint8_t*>(value.data());
    return {data, value.size()};
}

// Assembles four bytes by shifting, so the result does not depend on the machine's own byte order.
// The bytes 01 00 00 00 read as little endian and 00 00 00 01 read as big endian both give 1. The
// caller must have checked that four bytes are there.
std::uint32_t ReadWord(const std::uint8_t* bytes, bool littleEndian) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t byte = bytes[littleEndian ? i : 3 - i];
        word |= byte << (8 * i);
    }
    return word;
}

// The type word of a WKB in the byte order its first byte states.
std::uint32_t WkbTypeWord(const BlobView& wkb) {
    // Five bytes are the order byte plus the type word. An order byte other than 1 is read as big
    // endian; 01 03 00 00 00 gives type 3.
    if (wkb.Size < 5)
        throw std::runtime_error("WKB geometry is too short!");
    return ReadWord(wkb.Data + 1, wkb.Data[0] == 1);
}

// The parts of a GeoPackage blob: header, srs_id, empty flag and WKB.
struct GeopackageBlob {
    std::int32_t SrsId = 0;
    bool Empty = false;
    // Points into the blob that was read and holds no copy. Its size is 0 when the blob ends right
    // after its header.
    BlobView Wkb;
};

// Splits a blob into its header fields and the WKB behind them, throwing on a wrong magic, an
// undefined envelope kind or a blob that ends inside its envelope. The version byte at position 2
// is not looked at.
GeopackageBlob ReadGeopackageBlob(const BlobView& blob) {
    if (blob.Size < 8 || blob.Data[0] != 'G' || blob.Data[1] != 'P')
        throw std::runtime_error("Invalid GeoPackage geometry blob!");
    const std::uint8_t flags = blob.Data[3];
    GeopackageBlob result;
    // Bit 0 of the flags gives the byte order of the header alone; the WKB states its own in its
    // first byte.
    result.SrsId = static_cast<std::int32_t>(ReadWord(blob.Data + 4, (flags & 1) != 0));
    result.Empty = (flags & 0x10) != 0;
    std::size_t envelope = 0;
    // Bits 1 to 3 tell which envelope follows: 4, 6 or 8 doubles, thus 32, 48 or 64 bytes. Flags
    // of 0x03 mean little endian with envelope kind 1, so the WKB starts at 8 + 32 = 40.
    switch ((flags >> 1) & 7) {
    case 0: break;
    case 1: envelope = 32; break;
    case 2:
    case 3: envelope = 48; break;
    case 4: envelope = 64; break;
    // Kinds 5 to 7 are not defined: GDAL cannot read such a blob either.
    default: throw std::runtime_error("Invalid GeoPackage geometry blob!");
    }
    const std::size_t offset = 8 + envelope;
    // Must come before the subtraction below, which is unsigned and would wrap to a huge size for
    // a truncated blob.
    if (offset > blob.Size)
        throw std::runtime_error("Invalid GeoPackage geometry blob!");
    result.Wkb = {blob.Data + offset, blob.Size - offset};
    return result;
}

std::int32_t CrsCode(ZR::Interfaces::ICrs* crs) { return crs == nullptr ? 0 : crs->GetSrsId(); }

// The effective CRS of a layer: its target CRS, else its source CRS.
ZR::Interfaces::ICrs* EffectiveCrs(ZR::Interfaces::IShapeLayer* layer) {
    if (layer == nullptr)
        return nullptr;
    ZR::Interfaces::ICrs* target = layer->GetTargetCrs();
    return target != nullptr ? target : layer->GetSourceCrs();
}

// The first row whose geometry cell is not null.
std::optional<::Data::Row> FirstGeometryRow(const Rows& rows, const std::string& column) {
    // The loaders take the layer's type from this one row, so its position in the table matters.
    // The result is empty when the table has no rows or all geometry cells are null.
    for (const auto& rowObject : rows) {
        ::Data::Row row(rowObject);
        if (!IsNullCell(row.GetValue(column)))
            return row;
    }
    return std::nullopt;
}

} // namespace

// Turns an ISO code into a layer type with the kind in the low twelve bits and the thousands digit
// above them: 1003 becomes 0x1003 and 3006 becomes 0x3006. Codes outside the kinds 1 to 6, such as
// 7 or 1000, give 0.
std::int32_t LayerTypeFromIsoCode(std::int32_t code) {
    const std::int32_t base = code % 1000;
    if (code < 1 || code > 3006 || base < 1 || base > 6)
        return 0;
    return base + (code / 1000) * 0x1000;
}

// Reduces both ways of marking Z in a WKB type word, the top bit and the ISO thousands, to a kind
// plus the Z flag. 0x80000003 and 1003 both give 3 with Z. An M-only code such as 2003 gives plain
// 3, so its M is not kept.
std::int32_t LayerTypeFromWkbCode(std::uint32_t code) {
    std::uint32_t base = code;
    // The top bit has to be tested first: such a code is also far above 3000 and would otherwise
    // have 3000 subtracted from it.
    if ((code & 0x80000000u) != 0)
        base = code & 0x0FFFFFFFu;
    else if (code >= 3000)
        base = code - 3000;
    else if (code >= 2000)
        base = code - 2000;
    else if (code >= 1000)
        base = code - 1000;
    std::int32_t type = 0;
    if (base >= 1 && base <= 6)
        type = static_cast<std::int32_t>(base);
    else if (base == 9)
        type = 2;
    else if (base == 14)
        type = 3;
    // Repeats the cases above on the untouched code, because the base no longer shows which range
    // it came from. The range from 2000 to 2999 is left out since it has M but no Z.
    const bool z = (code & 0x80000000u) != 0 || (code >= 1000 && code < 2000) || code >= 3000;
    return z ? type | Api::Spatial::GeometryTypes::ZFlag : type;
}

// Each row becomes one point with Z 0. The EPSG code states what the coordinates are in; nothing
// is transformed.
Core::Ptr<ShapeLayerImpl> CreateShapeLayerFromXYTable(const ::Data::Table& table, const std::string& xColumn,
                                                      const std::string& yColumn, std::int32_t epsg) {
    const Rows rows = table.GetRows();
    Core::Ptr<ShapeLayerImpl> layer = CreateLayer(table, Api::Spatial::GeometryTypes::Point, {xColumn, yColumn});
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(epsg).GetRaw());
    FillLayer(*layer, rows, [&](const ::Data::Row& row) {
        // The 0.0 variants are the fallback values handed to GetValue for a coordinate it cannot
        // supply.
        const Geometry::Point3<double> point{row.GetValue(xColumn, ::Data::Variant(0.0)).ToDouble(),
                                             row.GetValue(yColumn, ::Data::Variant(0.0)).ToDouble(), 0.0};
        return layer->InsertShapeObject(std::span<const Geometry::Point3<double>>(&point, 1));
    });
    return layer;
}

// Reads the table twice: once up to the first row that parses, to learn the layer's type, and once
// in full to insert the shapes. Rows with an EWKT prefix may use a CRS of their own and are
// transformed to the one given by the EPSG code.
Core::Ptr<ShapeLayerImpl> CreateShapeLayerFromWktTable(const ::Data::Table& table, const std::string& geometryColumn,
                                                       std::int32_t epsg) {
    static constexpr const char* function = "ZR::Spatial::Shape::CreateShapeLayerFromWktTable";
    const Rows rows = table.GetRows();
    auto cellText = [&](const ::Data::Row& row) {
        const ::Data::Variant value = row.GetValue(geometryColumn);
        // A null cell is handed to the parser as empty text, so the parser decides whether it
        // counts as a failure.
        return IsNullCell(value) ? std::string() : value.ToString();
    };
    auto parse = [&](const ::Data::Row& row) {
        WktParseResult parsed = ParseWktGeometry(cellText(row));
        if (!parsed.Success)
            Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__, "%s",
                                        parsed.Message);
        return parsed;
    };
    std::int32_t geometryType = 0;
    // Unreadable rows are logged and passed over here, but the fill below starts again from the
    // first row and throws at such a row.
    for (const auto& rowObject : rows) {
        const WktParseResult parsed = parse(::Data::Row(rowObject));
        if (parsed.Success) {
            geometryType = LayerTypeFromIsoCode(parsed.Type);
            break;
        }
    }
    Core::Ptr<ShapeLayerImpl> layer = CreateLayer(table, geometryType, {geometryColumn});
    const Core::Ptr<ZR::Interfaces::ICrs> layerCrs = ZR::Spatial::Projection::CrsFromEpsg(epsg);
    layer->SetSourceCrs(layerCrs.GetRaw());
    // The layer holds one kind of geometry: a row of another kind, or one that cannot
    // be read, refuses the table instead of being changed or left out.
    const std::int32_t layerKind = geometryType & 0xFFF;
    // Puts a multi type together with its single type: 6 (MultiPolygon) becomes 3 (Polygon) and 4
    // becomes 1. Both may therefore share a layer, while a line in a polygon layer is refused.
    const auto baseKind = [](std::int32_t kind) { return kind > 3 ? kind - 3 : kind; };
    // Raised at the start of each row, so error messages count rows from zero.
    std::int32_t rowIndex = -1;
    FillLayer(*layer, rows, [&](const ::Data::Row& row) -> ShapeObjectImpl* {
        ++rowIndex;
        WktParseResult parsed = parse(row);
        if (!parsed.Success)
            throw std::runtime_error(
                Core::StringFormat("The geometry of row %d cannot be read: %s", rowIndex, parsed.Message.c_str()));
        // The check is left out when the parser reports a negative type or the layer has no kind.
        // Masking with 0xFFF drops the dimension, so 1003 and 3 agree. A type without a layer
        // type, such as 7, maps to 0 and is refused in a layer that has a kind.
        if (parsed.Type >= 0 && layerKind != 0 &&
            baseKind(LayerTypeFromIsoCode(parsed.Type) & 0xFFF) != baseKind(layerKind))
            throw std::runtime_error(Core::StringFormat("Row %d holds a %s where the layer holds %s geometries",
                                                        rowIndex, WktGeometryTypeName(parsed.Type).c_str(),
                                                        WktGeometryTypeName(layerKind).c_str()));
        ShapeObjectImpl* shape = layer->InsertShapeObject();
        const Core::Ptr<ZR::Interfaces::ICrs> rowCrs = CrsFromEwktPrefix(parsed);
        const CrsTransformationChoice transformation = CreateCrsTransformation(rowCrs.GetRaw(), layerCrs.GetRaw());
        for (ShapePart& part : parsed.Parts) {
            transformation.Transform(part.Points.data(), part.Points.data() + part.Points.size());
            // The stored part is built from the points alone, so the hole mark has to be carried
            // over by hand.
            const std::int32_t hole = part.Hole;
            ShapePart stored(part.Points);
            stored.MarkHole(hole);
            shape->AddPart(stored);
        }
        // The parts were added to the shape directly, after its insertion, so the layer is marked
        // here.
        layer->MarkModified();
        return shape;
    });
    return layer;
}

// The type word of the first row with geometry sets the type for the whole layer; without such a
// row the type stays 0. The EPSG code labels the coordinates and does not transform them.
Core::Ptr<ShapeLayerImpl> CreateShapeLayerFromWkbTable(const ::Data::Table& table, const std::string& geometryColumn,
                                                       std::int32_t epsg) {
    const Rows rows = table.GetRows();
    std::int32_t geometryType = 0;
    if (const auto first = FirstGeometryRow(rows, geometryColumn))
        geometryType = LayerTypeFromWkbCode(WkbTypeWord(CellBytes(first->GetValue(geometryColumn))));
    Core::Ptr<ShapeLayerImpl> layer = CreateLayer(table, geometryType, {geometryColumn});
    layer->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(epsg).GetRaw());
    FillLayer(*layer, rows, [&](const ::Data::Row& row) {
        const ::Data::Variant value = row.GetValue(geometryColumn);
        // A row without geometry keeps its attributes on a shape without parts.
        if (IsNullCell(value))
            return layer->InsertShapeObject();
        const BlobView wkb = CellBytes(value);
        return layer->InsertShapeObject(wkb.Data, wkb.Size);
    });
    return layer;
}

// The first row with geometry sets both the type and the CRS of the layer. Later rows with another
// srs_id are transformed to that CRS, so a layer mixing 4326 and 3857 ends up in whichever comes
// first.
Core::Ptr<ShapeLayerImpl> CreateShapeLayerFromGeopackageTable(const ::Data::Table& table,
                                                              const std::string& geometryColumn) {
    const Rows rows = table.GetRows();
    std::int32_t geometryType = 0;
    Core::Ptr<ZR::Interfaces::ICrs> layerCrs;
    if (const auto first = FirstGeometryRow(rows, geometryColumn)) {
        const GeopackageBlob blob = ReadGeopackageBlob(CellBytes(first->GetValue(geometryColumn)));
        // A header with too little WKB behind it leaves the type at 0, where WkbTypeWord would
        // throw.
        if (blob.Wkb.Size >= 5)
            geometryType = LayerTypeFromWkbCode(WkbTypeWord(blob.Wkb));
        layerCrs = ZR::Spatial::Projection::CrsFromEpsg(blob.SrsId);
    }
    Core::Ptr<ShapeLayerImpl> layer = CreateLayer(table, geometryType, {geometryColumn});
    if (layerCrs)
        layer->SetSourceCrs(layerCrs.GetRaw());
    // Kept outside the per-row function so that a looked-up CRS survives from one row to the next.
    Core::Ptr<ZR::Interfaces::ICrs> rowCrs;
    std::int32_t rowSrsId = 0;
    FillLayer(*layer, rows, [&](const ::Data::Row& row) {
        const ::Data::Variant value = row.GetValue(geometryColumn);
        if (IsNullCell(value))
            return layer->InsertShapeObject();
        const GeopackageBlob blob = ReadGeopackageBlob(CellBytes(value));
        // A run of rows with the same id shares one lookup. The last test compares the id the CRS
        // itself reports, so a CRS that answers with a different id is looked up again for each
        // row.
        if (!rowCrs || rowSrsId != blob.SrsId || CrsCode(rowCrs.GetRaw()) != blob.SrsId) {
            rowCrs = ZR::Spatial::Projection::CrsFromEpsg(blob.SrsId);
            rowSrsId = blob.SrsId;
        }
        // A blob flagged empty keeps the points its WKB holds, as GDAL reads it.
        if (blob.Empty && ReadFlaggedEmptyWkbParts(blob.Wkb.Data, blob.Wkb.Size).empty())
            return layer->InsertShapeObject();
        // The insertion gets the length GetWkbSize works out, not simply all the bytes left in the
        // blob.
        const auto size = static_cast<std::size_t>(Gpkg::GetWkbSize(blob.Wkb.Data, blob.Wkb.Size));
        ShapeObjectImpl* shape = layer->InsertShapeObject(blob.Wkb.Data, size);
        // Comes after the insertion because it works on the stored parts; TransformShape also
        // renews their bounding box.
        TransformShape(shape, CreateCrsTransformation(rowCrs.GetRaw(), layerCrs.GetRaw()));
        return shape;
    });
    return layer;
}

// Copies shapes held as objects in the cells. The first one sets the layer's type and, through the
// layer it belongs to, the CRS; if that shape has no layer or its layer no CRS, the new layer gets
// none either.
Core::Ptr<ShapeLayerImpl> CreateShapeLayerFromShapeObjectTable(const ::Data::Table& table,
                                                               const std::string& geometryColumn) {
    const Rows rows = table.GetRows();
    auto shapeOf = [&](const ::Data::Row& row) -> Core::Ptr<ZR::Interfaces::IShapeObject> {
        const ::Data::Variant value = row.GetValue(geometryColumn);
        if (IsNullCell(value))
            return {};
        return value.ToObject().Cast<ZR::Interfaces::IShapeObject>();
    };
    std::int32_t geometryType = 0;
    Core::Ptr<ZR::Interfaces::ICrs> layerCrs;
    if (const auto first = FirstGeometryRow(rows, geometryColumn)) {
        const Core::Ptr<ZR::Interfaces::IShapeObject> shape = shapeOf(*first);
        geometryType = static_cast<std::int32_t>(shape->GetGeometryType());
        layerCrs = EffectiveCrs(shape->GetShapeLayer());
    }
    Core::Ptr<ShapeLayerImpl> layer = CreateLayer(table, geometryType, {geometryColumn});
    if (layerCrs)
        layer->SetSourceCrs(layerCrs.GetRaw());
    FillLayer(*layer, rows, [&](const ::Data::Row& row) {
        ShapeObjectImpl* shape = layer->InsertShapeObject();
        const Core::Ptr<ZR::Interfaces::IShapeObject> source = shapeOf(row);
        // A row without a shape object still returns its empty shape, so its attributes are
        // stored.
        if (!source)
            return shape;
        ZR::Interfaces::IShapeLayer* sourceLayer = source->GetShapeLayer();
        const CrsTransformationChoice transformation =
            CreateCrsTransformation(sourceLayer == nullptr ? nullptr : sourceLayer->GetTargetCrs(), layerCrs.GetRaw());
        const auto partCount = static_cast<std::int32_t>(source->CountParts());
        for (std::int32_t i = 0; i < partCount; ++i) {
            const auto count = source->CountPartPoints(i);
            const Geometry::Point3<double>* points = source->GetPartPointsConst(i);
            // Parts without points are dropped, so part numbers in the new shape can be lower than
            // in the source.
            if (points == nullptr || count == 0)
                continue;
            // Transform writes in place, so it is given a copy and the source shape keeps its own
            // coordinates.
            std::vector<Geometry::Point3<double>> copy(points, points + count);
            transformation.Transform(copy.data(), copy.data() + copy.size());
            // Holes stay holes.
            shape->AddPartPoints(copy.data(), static_cast<std::int32_t>(copy.size()), !source->IsOuterPart(i));
        }
        return shape;
    });
    return layer;
}

// Each row still gets a shape, without parts, because attribute values are stored on shapes. The
// type is 0 and no column is skipped.
Core::Ptr<ShapeLayerImpl> CreateShapeLayerFromTableWithNoGeometry(const ::Data::Table& table) {
    const Rows rows = table.GetRows();
    Core::Ptr<ShapeLayerImpl> layer = CreateLayer(table, 0, {});
    FillLayer(*layer, rows, [&](const ::Data::Row&) { return layer->InsertShapeObject(); });
    return layer;
}

// Adds the schema's columns that the layer lacks and then hands the schema itself to the layer.
// Columns already there are kept, along with those the schema does not name.
void ApplySchemaToLayer(ShapeLayerImpl& layer, ::Data::Interfaces::ISchema* schema) {
    Core::CheckNotNull(schema);
    Core::Ptr<::Data::Interfaces::IObjectList> names;
    Core::CallChecked([&](Core::IErrorCode** error) { return schema->GetColumnNames(names.GetAddressOf(), error); });
    // Columns change under the layer's lock, as the layer's own column changes do.
    const Core::ObjectLock<ShapeLayerImpl> hold(layer);
    layer.MarkStructureChanged();
    impl::AttributeObject& attributes = layer.Information().Attributes;
    for (const std::string& name : ::Data::ObjectList(names).ToStringVector()) {
        const char* text = name.c_str();
        const std::int32_t valueType =
            Core::CallChecked([&](Core::IErrorCode** error) { return schema->GetType(text, error); });
        const std::int32_t width =
            Core::CallChecked([&](Core::IErrorCode** error) { return schema->GetWidth(text, error); });
        const std::int32_t decimals =
            Core::CallChecked([&](Core::IErrorCode** error) { return schema->GetDecimals(text, error); });
        const std::int32_t dataType = ValueTypeToAttributeType(valueType);
        // An existing column changes type only if its present type is Null and the schema offers a
        // real one. A string column stays a string column even if the schema says double, and its
        // width and decimals are not touched.
        if (impl::AttributeHeader* existing = attributes.FindAttribute(name);
            existing != nullptr && attributes.Contains(name)) {
            // Headers keep value type codes.
            if (existing->GetDataType() == static_cast<std::int32_t>(::Data::Structures::ValueType::Null) &&
                dataType != Api::Spatial::AttributeTypes::Null)
                layer.ModifyHeaderObjectDataType(existing->GetName(), dataType);
            continue;
        }
        impl::AttributeHeader* header = attributes.AddHeaderObject(
            name, static_cast<Api::Spatial::AttributeTypes::DataType>(dataType), width, decimals);
        layer.MarkModified();
        // Each shape needs a slot for the new column at once, because values are found by the
        // position of their header. Adding one column to a layer of 10 shapes appends 10 values.
        for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i)
            layer.GetShapeObjectAt(static_cast<std::uint64_t>(i))->Values.emplace_back(header);
    }
    // Set after the loop, when the columns the schema names are in the table.
    Core::CallChecked([&](Core::IErrorCode** error) { return layer.SetAttributeSchema(schema, error); });
    layer.SetIdentifierName(schema->GetIdentifierColumn());
}

} // namespace ZR::Spatial::Shape
