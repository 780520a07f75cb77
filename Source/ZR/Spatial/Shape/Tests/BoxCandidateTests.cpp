// The layer operations' one candidate query (GetShapesMeetingBox) over every kind of layer,
// on r-cran-sf's nc against GDAL: the counties whose extents meet the box, in file order; at
// one point the in-memory layer (IShapeLayer3) gives those with a ring holding it, a layer
// without IShapeLayer3 (the cached layer, a layer of another implementation that offers
// IShapeLayer only) still those whose extent holds it. The display style plays no part.

#include <ZR/Spatial/Shape/Exports.h>
#include <ZR/Spatial/Shape/ShapeLayerHelpers.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZrTesting/RealData.h>
#include <ZrTesting/SingleReaderLayer.h>

#include <gtest/gtest.h>
#include <ogr_api.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;

LayerPtr Load(const std::string& path, bool cached) {
    LayerPtr layer;
    Core::ErrorCode error;
    const bool gpkg = path.ends_with(".gpkg");
    bool loaded = false;
    if (cached)
        loaded = gpkg ? ZRSpatialShape_LoadCachedShapeLayerFromGeopackage(path.c_str(), "nc.gpkg", 30,
                                                                          layer.GetAddressOf(), error.GetAddressOf())
                      : ZRSpatialShape_LoadCachedShapeLayerFromShapefile(path.c_str(), 30, layer.GetAddressOf(),
                                                                         error.GetAddressOf());
    else
        loaded = gpkg ? ZRSpatialShape_LoadShapeLayerFromGeopackage(path.c_str(), "nc.gpkg", 0, ~0ull, nullptr,
                                                                    layer.GetAddressOf(), error.GetAddressOf())
                      : ZRSpatialShape_LoadShapeLayerFromShapefile(path.c_str(), 0, ~0ull, nullptr,
                                                                   layer.GetAddressOf(), error.GetAddressOf());
    EXPECT_TRUE(loaded) << path << ": " << error.GetMessage();
    return layer;
}

int CountyId(ZR::Interfaces::IShapeObject* shape) {
    Data::Variant value;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->GetAttributeVariantByNameOrAlias("CNTY_ID", &value, error); });
    return static_cast<int>(std::lround(value.ToDouble()));
}

// The layer with its polygons' fill hidden (the hit tests' box test reads it).
LayerPtr WithFillHidden(LayerPtr layer) {
    auto* extended = dynamic_cast<ZR::Interfaces::IShapeLayer3*>(layer.GetRaw());
    EXPECT_NE(extended, nullptr);
    ZR::Structures::_STYLE record = *layer->GetStyle()->GetStyleRecord();
    record.Symbols[ZR::Structures::_STYLE::Fill].Show = false;
    Core::CallChecked([&](Core::IErrorCode** error) { return extended->SetStyleRecord(&record, error); });
    return layer;
}

// The area of a piece's rings (the pieces of a box and a county have no holes).
double Area(ZR::Interfaces::IShapeObject& shape) {
    double area = 0.0;
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(shape.CountParts()); ++p) {
        const auto* points = shape.GetPartPointsConst(p);
        const std::uint64_t n = shape.CountPartPoints(p);
        double twice = 0.0;
        for (std::uint64_t i = 0; points != nullptr && i + 1 < n; ++i)
            twice += points[i].x * points[i + 1].y - points[i + 1].x * points[i].y;
        area += std::fabs(twice) / 2.0;
    }
    return area;
}

// The counties as GDAL reads them, in file order.
class Peer {
public:
    explicit Peer(const std::string& path) {
        OGRRegisterAll();
        OGRDataSourceH source = OGROpen(path.c_str(), FALSE, nullptr);
        if (source == nullptr)
            throw std::runtime_error("GDAL cannot open " + path);
        OGRLayerH layer = OGR_DS_GetLayer(source, 0);
        const int field = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), "CNTY_ID");
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            County& county = m_counties.emplace_back();
            county.Id = static_cast<int>(std::lround(OGR_F_GetFieldAsDouble(feature, field)));
            county.Geometry = OGR_G_Clone(OGR_F_GetGeometryRef(feature));
            OGR_G_GetEnvelope(county.Geometry, &county.Envelope);
            OGR_F_Destroy(feature);
        }
        OGR_DS_Destroy(source);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() {
        for (County& county : m_counties)
            OGR_G_DestroyGeometry(county.Geometry);
    }

    // The counties whose extent meets the box; at one point with the point rule, those with a
    // ring, taken as a polygon of its own, holding it.
    std::vector<int> Meeting(double minX, double minY, double maxX, double maxY, bool pointRule) const {
        const bool point = minX == maxX && minY == maxY;
        OGRGeometryH probe = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(probe, 0, minX, minY);
        std::vector<int> ids;
        for (const County& county : m_counties) {
            const OGREnvelope& e = county.Envelope;
            bool meets = e.MinX <= maxX && e.MaxX >= minX && e.MinY <= maxY && e.MaxY >= minY;
            if (meets && point && pointRule)
                meets = AnyRingHolds(county.Geometry, probe);
            if (meets)
                ids.push_back(county.Id);
        }
        OGR_G_DestroyGeometry(probe);
        return ids;
    }

    // The area of each county's intersection with the box, by GEOS; counties it only touches
    // are left out.
    std::map<int, double> IntersectionAreas(double minX, double minY, double maxX, double maxY) const {
        OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
        OGR_G_AddPoint_2D(ring, minX, minY);
        OGR_G_AddPoint_2D(ring, maxX, minY);
        OGR_G_AddPoint_2D(ring, maxX, maxY);
        OGR_G_AddPoint_2D(ring, minX, maxY);
        OGR_G_AddPoint_2D(ring, minX, minY);
        OGRGeometryH box = OGR_G_CreateGeometry(wkbPolygon);
        OGR_G_AddGeometryDirectly(box, ring);
        std::map<int, double> areas;
        for (const County& county : m_counties) {
            OGRGeometryH piece = OGR_G_Intersection(county.Geometry, box);
            const double area = piece != nullptr ? OGR_G_Area(piece) : 0.0;
            if (area > 0.0)
                areas[county.Id] += area;
            if (piece != nullptr)
                OGR_G_DestroyGeometry(piece);
        }
        OGR_G_DestroyGeometry(box);
        return areas;
    }

    OGREnvelope Extent() const {
        OGREnvelope all = m_counties.front().Envelope;
        for (const County& county : m_counties)
            all.Merge(county.Envelope);
        return all;
    }
    std::vector<OGREnvelope> Envelopes() const {
        std::vector<OGREnvelope> envelopes;
        for (const County& county : m_counties)
            envelopes.push_back(county.Envelope);
        return envelopes;
    }
    // A point inside each county (GEOS's point on surface).
    std::vector<std::pair<double, double>> InsidePoints() const {
        std::vector<std::pair<double, double>> points;
        for (const County& county : m_counties) {
            OGRGeometryH inside = OGR_G_PointOnSurface(county.Geometry);
            points.emplace_back(OGR_G_GetX(inside, 0), OGR_G_GetY(inside, 0));
            OGR_G_DestroyGeometry(inside);
        }
        return points;
    }

private:
    struct County {
        int Id = 0;
        OGRGeometryH Geometry = nullptr;
        OGREnvelope Envelope;
    };

    static bool AnyRingHolds(OGRGeometryH geometry, OGRGeometryH point) {
        const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
        if (type == wkbMultiPolygon || type == wkbGeometryCollection) {
            for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i)
                if (AnyRingHolds(OGR_G_GetGeometryRef(geometry, i), point))
                    return true;
            return false;
        }
        for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i) {
            OGRGeometryH ring = OGR_G_Clone(OGR_G_GetGeometryRef(geometry, i));
            OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
            OGR_G_AddGeometryDirectly(polygon, ring);
            const bool holds = OGR_G_Intersects(polygon, point) != 0;
            OGR_G_DestroyGeometry(polygon);
            if (holds)
                return true;
        }
        return false;
    }

    std::vector<County> m_counties;
};

struct Box {
    double MinX, MinY, MaxX, MaxY;
};

// Boxes over the counties: each county's own extent, a grid of cells, random boxes of
// three seeds (some of them flat), points inside every county and random points.
std::vector<Box> Boxes(const Peer& peer) {
    std::vector<Box> boxes;
    for (const OGREnvelope& e : peer.Envelopes())
        boxes.push_back({e.MinX, e.MinY, e.MaxX, e.MaxY});
    const OGREnvelope all = peer.Extent();
    const double width = all.MaxX - all.MinX;
    const double height = all.MaxY - all.MinY;
    for (int i = 0; i < 7; ++i)
        for (int k = 0; k < 3; ++k)
            boxes.push_back({all.MinX + width * i / 7, all.MinY + height * k / 3, all.MinX + width * (i + 1) / 7,
                             all.MinY + height * (k + 1) / 3});
    for (const unsigned seed : {3u, 17u, 251u}) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> x(all.MinX - 0.2, all.MaxX + 0.2);
        std::uniform_real_distribution<double> y(all.MinY - 0.2, all.MaxY + 0.2);
        std::uniform_real_distribution<double> size(0.0, 0.4);
        for (int i = 0; i < 40; ++i) {
            const double x0 = x(random), y0 = y(random);
            const double dx = i % 10 == 0 ? 0.0 : size(random);
            boxes.push_back({x0, y0, x0 + dx, y0 + size(random)});
        }
        for (int i = 0; i < 40; ++i) {
            const double x0 = x(random), y0 = y(random);
            boxes.push_back({x0, y0, x0, y0});
        }
    }
    for (const auto& [px, py] : peer.InsidePoints())
        boxes.push_back({px, py, px, py});
    return boxes;
}

TEST(BoxCandidates, EveryLayerKindAnswersAsItsOwnSearchOnTheRealLayer) {
    const std::string shapefile = ZrTesting::RealData("sf/shape/nc.shp");
    const std::string geopackage = ZrTesting::RealData("sf/gpkg/nc.gpkg");
    const Peer peer(shapefile);
    const LayerPtr memory = Load(shapefile, false);
    ASSERT_TRUE(memory);
    const LayerPtr other(Core::MakeObject<ZR::Interfaces::Testing::SingleReaderLayer>(memory).GetRaw());
    struct Kind {
        const char* Name;
        std::function<LayerPtr()> Open;
        bool Extended; // offers IShapeLayer3
    };
    const std::vector<Kind> kinds = {
        {"in-memory from the shapefile", [&] { return memory; }, true},
        {"in-memory from the GeoPackage", [&] { return Load(geopackage, false); }, true},
        {"in-memory with its fill hidden", [&] { return WithFillHidden(Load(shapefile, false)); }, true},
        {"cached over the shapefile", [&] { return Load(shapefile, true); }, false},
        {"cached over the GeoPackage", [&] { return Load(geopackage, true); }, false},
        {"another implementation", [&] { return other; }, false},
    };
    const std::vector<Box> boxes = Boxes(peer);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.Name);
        const LayerPtr layer = kind.Open();
        ASSERT_TRUE(layer);
        ASSERT_EQ(layer->GetShapeObjectCount(), 100);
        EXPECT_EQ(dynamic_cast<ZR::Interfaces::IShapeLayer3*>(layer.GetRaw()) != nullptr, kind.Extended);
        std::size_t found = 0;
        for (const Box& box : boxes) {
            std::vector<int> ids;
            for (const auto& shape :
                 ZR::Spatial::Shape::GetShapesMeetingBox(*layer, box.MinX, box.MinY, box.MaxX, box.MaxY))
                ids.push_back(CountyId(shape.GetRaw()));
            found += ids.size();
            ASSERT_EQ(ids, peer.Meeting(box.MinX, box.MinY, box.MaxX, box.MaxY, kind.Extended))
                << "box " << box.MinX << " " << box.MinY << " " << box.MaxX << " " << box.MaxY;
        }
        EXPECT_GT(found, boxes.size());
        // An inverted box finds nothing.
        const OGREnvelope all = peer.Extent();
        EXPECT_TRUE(ZR::Spatial::Shape::GetShapesMeetingBox(*layer, all.MaxX, all.MinY, all.MinX, all.MaxY).empty());
    }
}

TEST(BoxCandidates, TheExtensionEntryFollowsTheInterfaceRules) {
    const LayerPtr layer = Load(ZrTesting::RealData("sf/shape/nc.shp"), false);
    auto* extended = dynamic_cast<ZR::Interfaces::IShapeLayer3*>(layer.GetRaw());
    ASSERT_NE(extended, nullptr);
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Core::ErrorCode error;
    EXPECT_FALSE(extended->GetShapeObjectsMeetingBox(-90, 30, -70, 40, nullptr, error.GetAddressOf()));
    EXPECT_TRUE(error);
    ASSERT_TRUE(extended->GetShapeObjectsMeetingBox(-90, 30, -70, 40, list.GetAddressOf(), nullptr));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetCount(), 100u);
    // A list already held is refused and kept.
    Data::Interfaces::IObjectList* held = list.GetRaw();
    Core::ErrorCode refused;
    EXPECT_FALSE(extended->GetShapeObjectsMeetingBox(-90, 30, -70, 40, &held, refused.GetAddressOf()));
    EXPECT_TRUE(refused);
    EXPECT_EQ(held, list.GetRaw());
}

// The ring intersection (the export) takes its candidates through the one query: over every
// layer kind its pieces are GEOS's, also inside a county whose fill is hidden.
TEST(BoxCandidates, RingIntersectionOverEveryLayerKindGivesTheAreasOfGeos) {
    const std::string shapefile = ZrTesting::RealData("sf/shape/nc.shp");
    const Peer peer(shapefile);
    const LayerPtr memory = Load(shapefile, false);
    ASSERT_TRUE(memory);
    const std::vector<std::pair<const char*, LayerPtr>> kinds = {
        {"in-memory", memory},
        {"in-memory with its fill hidden", WithFillHidden(Load(shapefile, false))},
        {"cached over the shapefile", Load(shapefile, true)},
        {"cached over the GeoPackage", Load(ZrTesting::RealData("sf/gpkg/nc.gpkg"), true)},
        {"another implementation",
         LayerPtr(Core::MakeObject<ZR::Interfaces::Testing::SingleReaderLayer>(memory).GetRaw())},
    };
    // Random boxes, and small ones inside every fifth county that touch none of its edges.
    std::vector<Box> boxes;
    std::mt19937 random(251);
    std::uniform_real_distribution<double> x(-84.3, -75.5), y(33.9, 36.6), size(0.05, 0.8);
    for (int i = 0; i < 12; ++i) {
        const double x0 = x(random), y0 = y(random);
        boxes.push_back({x0, y0, x0 + size(random), y0 + size(random)});
    }
    const auto inside = peer.InsidePoints();
    for (std::size_t i = 0; i < inside.size(); i += 5)
        boxes.push_back(
            {inside[i].first - 1e-3, inside[i].second - 1e-3, inside[i].first + 1e-3, inside[i].second + 1e-3});
    for (const auto& [name, layer] : kinds) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(layer);
        std::size_t met = 0;
        for (const Box& box : boxes) {
            LayerPtr result;
            Core::ErrorCode error;
            ASSERT_TRUE(ZRSpatialShapeOperations_IntersectWithLayer(
                box.MinX, box.MinY, box.MaxX, box.MaxY, layer.GetRaw(), result.GetAddressOf(), error.GetAddressOf()))
                << error.GetMessage();
            std::map<int, double> areas;
            for (std::int32_t i = 0; i < result->GetShapeObjectCount(); ++i) {
                ZR::Interfaces::IShapeObject* piece = result->GetShapeObject(i);
                if (const double area = Area(*piece); area > 0.0)
                    areas[CountyId(piece)] += area;
            }
            const std::map<int, double> expected = peer.IntersectionAreas(box.MinX, box.MinY, box.MaxX, box.MaxY);
            met += expected.size();
            ASSERT_EQ(areas.size(), expected.size()) << "box " << box.MinX << " " << box.MinY;
            for (const auto& [id, area] : expected)
                EXPECT_NEAR(areas[id], area, 1e-6 * area + 1e-12)
                    << "county " << id << " box " << box.MinX << " " << box.MinY;
        }
        EXPECT_GT(met, boxes.size());
    }
}

} // namespace
