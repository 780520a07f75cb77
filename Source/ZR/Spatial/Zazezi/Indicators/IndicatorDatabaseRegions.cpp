/*
 * Serves the region part of the indicator database, where a region is a table row with attributes
 * and a GeoPackage geometry blob in EPSG:4326. Rows sit in RegionsTable or RegionsPending, and
 * lookups and searches cover both. Shapes come in through SaveRegionsFromLayer, which transforms
 * them to WGS 84 and then updates or inserts rows; they go out again through LoadRegionsIntoLayer.
 * The spatial searches gather the rows, bring the query into WGS 84 and leave the geometry tests
 * to RegionsAtPoint and RegionsInBox.
 */
#include "IndicatorDatabaseImpl.h"
#include "IndicatorDatabaseSupport.h"
#include "RegionGeometry.h"

#include <ZR/Interfaces/IAttributeHeader.h>
#include <ZR/Interfaces/IAttributeValue.h>
#include <ZR/Interfaces/IShapeHeader.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Shape/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Array.h>
#include <Data/Properties.h>
#include <Data/Structures/ValueType.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace ZR::Spatial::Indicators::impl {

// --- Regions ------------------------------------------------------------------------------

namespace {

using namespace ZR::Spatial::Zazezi;

using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;

// A new in-memory shape layer of the regions in the table: polygons in EPSG:4326.
Core::Ptr<ZR::Interfaces::IShapeLayer> RegionsTableToLayer(const ::Data::Table& table) {
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRSpatialShape_LoadShapeLayerFromGeopackageTable(table.GetInterface().GetRaw(), "Geometry",
                                                                layer.GetAddressOf(), error);
    });
    if (layer.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IShapeLayer>());
    layer->ChangeShapeType(3);
    layer->SetSourceCrs(Wgs84().GetRaw());
    return layer;
}

::Data::Variant AttributeOf(ZR::Interfaces::IShapeObject& shape, const char* name) {
    Core::Ptr<ZR::Interfaces::IAttributeValue> value;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return shape.GetAttributeValueByNameOrAlias(name, value.GetAddressOf(), error);
    });
    ::Data::Variant result;
    if (!value.IsEmpty())
        value->GetValue(&result);
    return result;
}

// The shape's polygons: each outer ring opens one, each hole joins the one before it.
std::vector<ZR::Spatial::Shape::Gpkg::Polygon3> PolygonsOf(ZR::Interfaces::IShapeObject& shape) {
    // Relies on the part order of the shape, because a hole has no link to its outer ring except
    // its place. Parts outer, hole, outer give two polygons, the first with two rings and the
    // second with one.
    const std::uint32_t type = shape.GetGeometryType();
    if (type != 3 && type != 6)
        throw std::runtime_error("ShapeObject is not of polygon type");
    std::vector<ZR::Spatial::Shape::Gpkg::Polygon3> polygons;
    const auto parts = static_cast<std::int32_t>(shape.CountParts());
    for (std::int32_t part = 0; part < parts; ++part) {
        const Geometry::Point3<double>* points = shape.GetPartPointsConst(part);
        const std::uint64_t count = shape.CountPartPoints(part);
        std::vector<Geometry::Point3<double>> ring;
        if (points != nullptr)
            ring.assign(points, points + count);
        if (shape.IsOuterPart(part))
            polygons.emplace_back();
        else if (polygons.empty())
            throw std::runtime_error("ShapeObject parts are not classified correctly!");
        polygons.back().push_back(std::move(ring));
    }
    return polygons;
}

// Fid must stay first: SaveRegionsFromLayer skips it when it collects values and starts at index 1
// when it writes them. The order of the others pairs names with values, so index 2, Name, takes
// Attributes[1].
constexpr const char* RegionAttributes[] = {"Fid", "PublicId", "Name", "Type", "Properties"};

// The lower-case names of the layer's attributes.
std::vector<std::string> AttributeNames(ZR::Interfaces::IShapeLayer& layer) {
    std::vector<std::string> names;
    Core::Ptr<::Data::Interfaces::IObjectList> headers;
    // If the headers cannot be read the list stays empty, and SaveRegionsFromLayer then takes the
    // layer as one of another origin.
    if (layer.GetAttributeHeaders(headers.GetAddressOf()) && !headers.IsEmpty())
        for (std::size_t i = 0; i < headers->GetCount(); ++i)
            if (auto* header = dynamic_cast<ZR::Interfaces::IAttributeHeader*>(headers->GetAt(i)))
                names.emplace_back(header->GetLowerCaseName() != nullptr ? header->GetLowerCaseName() : "");
    return names;
}

// Only the attribute is lowered here, so names must already be in lower case: PublicId is looked
// up as publicid.
bool Has(const std::vector<std::string>& names, std::string_view attribute) {
    std::string lower(attribute);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return std::find(names.begin(), names.end(), lower) != names.end();
}

// A modified shape as it is stored: read and converted before any region changes.
struct RegionUpdate {
    // Borrowed from the layer, so it is valid only while the layer keeps the shape.
    ZR::Interfaces::IShapeObject* Shape = nullptr;
    std::int64_t Fid = 0;
    std::vector<::Data::Variant> Attributes;
    ::Data::Array Geometry;
};

} // namespace

bool IndicatorDatabaseImpl::CreateRegionsLayer(ZR::Interfaces::IShapeLayer** layer, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::Ptr<ZR::Interfaces::IShapeLayer> made = RegionsTableToLayer(RegionsTable.Clone(false));
        made.MoveTo(layer);
    });
}

// Adds the loaded regions first and the pending ones second, each table by way of a temporary
// layer. A failure at the second table leaves the shapes of the first in the caller's layer.
bool IndicatorDatabaseImpl::LoadRegionsIntoLayer(ZR::Interfaces::IShapeLayer* layer, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(layer);
        LoadTable(RegionsTable);
        for (const ::Data::Table* table : {&RegionsTable, &RegionsPending}) {
            const Core::Ptr<ZR::Interfaces::IShapeLayer> regions = RegionsTableToLayer(*table);
            Core::Ptr<::Data::Interfaces::IObjectList> added;
            Core::CallChecked([&](Core::IErrorCode** e) {
                return layer->AddShapeObjectsFromShapeLayer(regions.GetRaw(), added.GetAddressOf(), e);
            });
        }
    });
}

// Works in two passes: the first reads, checks and transforms shapes, the second writes rows. If
// the fifth shape is no polygon, the first pass throws and the four before it have not touched a
// table.
bool IndicatorDatabaseImpl::SaveRegionsFromLayer(ZR::Interfaces::IShapeLayer* layer, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckNotNull(layer);
        // A layer of another origin (one that lacks any region attribute, such as a layer loaded
        // from a file) holds no regions yet: each of its shapes becomes a new region, with the
        // region attributes it has, whatever its own ids and modified flags say.
        const std::vector<std::string> names = AttributeNames(*layer);
        // One missing attribute is enough: a layer with Fid, Name and Type but no PublicId counts
        // as foreign, and its Fid values are not read.
        const bool foreign = !std::all_of(std::begin(RegionAttributes), std::end(RegionAttributes),
                                          [&](const char* attribute) { return Has(names, attribute); });
        ZR::Interfaces::IShapeHeader* header = layer->GetShapeHeader();
        ZR::Interfaces::ICrs* source = nullptr;
        // The target system wins over the source system when the layer has one. Without a header
        // source stays null, and TransformToWgs84 then leaves the coordinates as they are.
        if (header != nullptr)
            source = header->GetTargetCrs() != nullptr ? header->GetTargetCrs() : header->GetSourceCrs();
        std::vector<RegionUpdate> updates;
        const std::int32_t count = layer->GetShapeObjectCount();
        for (std::int32_t index = 0; index < count; ++index) {
            ZR::Interfaces::IShapeObject* shape = layer->GetShapeObject(index);
            if (shape == nullptr)
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<ZR::Interfaces::IShapeObject>());
            std::int64_t fid = 0;
            if (!foreign) {
                // The Fid is checked before the modified flag, so a Fid that is no plain value
                // stops the save even on an unchanged shape. A null one leaves fid at 0.
                const ::Data::Variant fidValue = AttributeOf(*shape, "Fid");
                if (!::Data::Structures::IsNullOrEmpty(fidValue)) {
                    if (fidValue.GetKind() != ::Data::Structures::ValueKind::Value)
                        throw std::runtime_error("Must be value type!");
                    fid = fidValue.ToInt64();
                }
                if (!shape->IsModified())
                    continue;
            }
            RegionUpdate update{shape, fid, {}, {}};
            // A missing column still adds an entry, because the second pass finds the values by
            // position.
            for (const char* column : RegionAttributes)
                if (std::string_view(column) != "Fid")
                    update.Attributes.push_back(Has(names, column) ? AttributeOf(*shape, column) : ::Data::Variant());
            std::vector<ZR::Spatial::Shape::Gpkg::Polygon3> polygons = PolygonsOf(*shape);
            // Has to come before the blob is made: the blob is written with SRS id 4326, and
            // coordinates of another system would be stored under the wrong id.
            TransformToWgs84(source, polygons);
            const auto blob = ZR::Spatial::Shape::Gpkg::CreateGeometryInstance(polygons, 4326);
            update.Geometry.GetInterface()->Assign(blob.GetData(), 1, blob.GetSize());
            updates.push_back(std::move(update));
        }
        for (RegionUpdate& update : updates) {
            ZR::Interfaces::IShapeObject* shape = update.Shape;
            const std::int64_t fid = update.Fid;
            // The region in memory or in the file; a new one hands its Fid back to the shape.
            RowPtr row = FindRowById(fid, RegionsTable, RegionsPending);
            if (row.IsEmpty() && fid != 0)
                row = GetRowByColumnValue("Fid", ::Data::Variant(fid), RegionsTable, RegionsPending);
            // A Fid that matches no row also ends here and is not reused: with Fid 42 and
            // RegionsNextId at 7, the inserted values start with 7.
            if (row.IsEmpty()) {
                const auto empty = ZR::Spatial::Shape::Gpkg::CreateEmptyGeometryInstance(4326);
                ::Data::Array bytes;
                bytes.GetInterface()->Assign(empty.GetData(), 1, empty.GetSize());
                // The values go in by position: the next id, four nulls, two time stamps and the
                // geometry. The empty geometry is a placeholder that the last SetCell below
                // overwrites.
                row =
                    InsertRow({::Data::Variant(RegionsNextId), ::Data::Variant(), ::Data::Variant(), ::Data::Variant(),
                               ::Data::Variant(), Now(), Now(), ::Data::Variant(bytes.GetInterface())},
                              RegionsTable, RegionsPending, &RegionsNextId);
                const ::Data::Variant assigned(KeyOf(*row, "Fid"));
                // Without the new Fid on the shape, a later save of this layer could not find the
                // row again. A foreign layer gets none, as it may lack the attribute.
                if (!foreign)
                    Core::CallChecked([&](Core::IErrorCode** e) {
                        return shape->SetAttributeValueByNameOrAlias("Fid", &assigned, e);
                    });
            }
            for (std::size_t i = 1; i < std::size(RegionAttributes); ++i)
                SetCell(row, RegionAttributes[i], update.Attributes[i - 1]);
            SetCell(row, "Geometry", ::Data::Variant(update.Geometry.GetInterface()));
        }
    });
}

// Hands out a new region with no attributes and an empty geometry. Both spatial searches leave it
// out until it gets a real geometry, since they reject the Empty kind.
bool IndicatorDatabaseImpl::AddRegion(IRow** region, Core::IErrorCode** error) {
    return Frame(error, [&] {
        // Checked before the insert, so a rejected pointer leaves no new row behind.
        Core::CheckOutPointer(region);
        const auto blob = ZR::Spatial::Shape::Gpkg::CreateEmptyGeometryInstance(4326);
        ::Data::Array bytes;
        bytes.GetInterface()->Assign(blob.GetData(), 1, blob.GetSize());
        const RowPtr row =
            InsertRow({::Data::Variant(RegionsNextId), ::Data::Variant(), ::Data::Variant(), ::Data::Variant(),
                       ::Data::Variant(), Now(), Now(), ::Data::Variant(bytes.GetInterface())},
                      RegionsTable, RegionsPending, &RegionsNextId);
        Hand(row, region);
    });
}

bool IndicatorDatabaseImpl::GetAllRegions(IObjectList** regions, Core::IErrorCode** error) {
    return Frame(error, [&] { GetAllRows(RegionsTable, RegionsPending, regions); });
}

// Loaded rows come first, then pending ones. The searches use a stable sort by area, so this order
// decides between regions of equal area.
std::vector<IndicatorDatabaseImpl::RowPtr> IndicatorDatabaseImpl::AllRows(const ::Data::Table& loaded,
                                                                          const ::Data::Table& pending) {
    LoadTable(loaded);
    std::vector<RowPtr> all = ToRowVector(loaded.GetRows());
    const std::vector<RowPtr> added = ToRowVector(pending.GetRows());
    all.insert(all.end(), added.begin(), added.end());
    return all;
}

std::vector<IndicatorDatabaseImpl::RowPtr> IndicatorDatabaseImpl::SearchRegionsAtPoint(double x, double y,
                                                                                       ZR::Interfaces::ICrs* crs) {
    const std::vector<RowPtr> rows = AllRows(RegionsTable, RegionsPending);
    std::vector<Geometry::Point2<double>> place{{x, y}};
    TransformToWgs84(crs, place);
    return RegionsAtPoint(rows, place.front().x, place.front().y);
}

bool IndicatorDatabaseImpl::GetRegionsInBoundingBox(double x1, double y1, double x2, double y2,
                                                    ZR::Interfaces::ICrs* crs, IObjectList** regions,
                                                    Core::IErrorCode** error) {
    return Frame(error, [&] {
        const std::vector<RowPtr> rows = AllRows(RegionsTable, RegionsPending);
        // Any two opposite corners will do: x1 = 10 and x2 = 4 give minX 4 and maxX 10.
        const double minX = std::min(x1, x2), maxX = std::max(x1, x2);
        const double minY = std::min(y1, y2), maxY = std::max(y1, y2);
        std::vector<Geometry::Point2<double>> corners{{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}};
        // All four corners are transformed, because in another system the extremes may lie at
        // corners the caller did not name.
        TransformToWgs84(crs, corners);
        Box2 box = Box2::Empty();
        for (const auto& corner : corners)
            box.Extend(corner);
        HandList(RegionsInBox(rows, box), regions);
    });
}

// Results come smallest area first, so a region nested in a larger one is listed before it.
bool IndicatorDatabaseImpl::GetRegionsAtPoint(double x, double y, ZR::Interfaces::ICrs* crs, IObjectList** regions,
                                              Core::IErrorCode** error) {
    return Frame(error, [&] { HandList(SearchRegionsAtPoint(x, y, crs), regions); });
}

// Counts by table name and pending table; unlike the searches, it makes no LoadTable call itself.
std::int64_t IndicatorDatabaseImpl::GetRegionCount(Core::IErrorCode** error) {
    return CountFrame(error, [&] { return CountOf("Regions", RegionsPending); });
}

bool IndicatorDatabaseImpl::GetRegionById(std::int64_t fid, IRow** region, Core::IErrorCode** error) {
    return Frame(error, [&] {
        Core::CheckOutPointer(region);
        Hand(GetRowByColumnValue("Fid", ::Data::Variant(fid), RegionsTable, RegionsPending), region);
    });
}

} // namespace ZR::Spatial::Indicators::impl
