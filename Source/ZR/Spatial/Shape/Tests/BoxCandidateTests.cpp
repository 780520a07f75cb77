// The layer operations' one candidate query (GetShapesMeetingBox) over every kind of layer,
// on r-cran-sf's nc against GDAL: the in-memory layer (IShapeLayer3) gives the counties whose
// geometry meets the box, or at one point those with a ring holding it; a layer without
// IShapeLayer3 (the cached layer, a layer of another implementation that offers IShapeLayer
// only) those whose extent meets the box.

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
#include <stdexcept>
#include <random>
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

    // The counties whose extent meets the box; with geometry, those whose polygons meet it (at
    // one point: those with a ring, taken as a polygon of its own, holding it).
    std::vector<int> Meeting(double minX, double minY, double maxX, double maxY, bool geometry) const {
        OGRGeometryH probe = Probe(minX, minY, maxX, maxY);
        const bool point = minX == maxX && minY == maxY;
        std::vector<int> ids;
        for (const County& county : m_counties) {
            const OGREnvelope& e = county.Envelope;
            bool meets = e.MinX <= maxX && e.MaxX >= minX && e.MinY <= maxY && e.MaxY >= minY;
            if (meets && geometry)
                meets = point ? AnyRingHolds(county.Geometry, probe) : OGR_G_Intersects(county.Geometry, probe) != 0;
            if (meets)
                ids.push_back(county.Id);
        }
        OGR_G_DestroyGeometry(probe);
        return ids;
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

    static OGRGeometryH Probe(double minX, double minY, double maxX, double maxY) {
        if (minX == maxX && minY == maxY) {
            OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
            OGR_G_SetPoint_2D(point, 0, minX, minY);
            return point;
        }
        if (minX == maxX || minY == maxY) {
            OGRGeometryH line = OGR_G_CreateGeometry(wkbLineString);
            OGR_G_AddPoint_2D(line, minX, minY);
            OGR_G_AddPoint_2D(line, maxX, maxY);
            return line;
        }
        OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
        OGR_G_AddPoint_2D(ring, minX, minY);
        OGR_G_AddPoint_2D(ring, maxX, minY);
        OGR_G_AddPoint_2D(ring, maxX, maxY);
        OGR_G_AddPoint_2D(ring, minX, maxY);
        OGR_G_AddPoint_2D(ring, minX, minY);
        OGRGeometryH box = OGR_G_CreateGeometry(wkbPolygon);
        OGR_G_AddGeometryDirectly(box, ring);
        return box;
    }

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

// The ring intersection (the export) takes its candidates through the one query: every layer
// kind gives the same pieces.
TEST(BoxCandidates, RingIntersectionGivesTheSamePiecesOverEveryLayerKind) {
    const std::string shapefile = ZrTesting::RealData("sf/shape/nc.shp");
    const LayerPtr memory = Load(shapefile, false);
    ASSERT_TRUE(memory);
    const LayerPtr other(Core::MakeObject<ZR::Interfaces::Testing::SingleReaderLayer>(memory).GetRaw());
    const LayerPtr cached = Load(shapefile, true);
    const LayerPtr cachedPackage = Load(ZrTesting::RealData("sf/gpkg/nc.gpkg"), true);
    auto pieces = [](ZR::Interfaces::IShapeLayer* layer, const Box& box) {
        LayerPtr result;
        Core::ErrorCode error;
        EXPECT_TRUE(ZRSpatialShapeOperations_IntersectWithLayer(box.MinX, box.MinY, box.MaxX, box.MaxY, layer,
                                                                result.GetAddressOf(), error.GetAddressOf()))
            << error.GetMessage();
        std::multimap<int, std::size_t> found;
        for (std::int32_t i = 0; result && i < result->GetShapeObjectCount(); ++i) {
            ZR::Interfaces::IShapeObject* shape = result->GetShapeObject(i);
            std::size_t points = 0;
            for (std::int32_t p = 0; p < static_cast<std::int32_t>(shape->CountParts()); ++p)
                points += shape->CountPartPoints(p);
            found.emplace(CountyId(shape), points);
        }
        return found;
    };
    std::mt19937 random(251);
    std::uniform_real_distribution<double> x(-84.3, -75.5), y(33.9, 36.6), size(0.05, 0.8);
    std::size_t total = 0;
    for (int i = 0; i < 12; ++i) {
        const double x0 = x(random), y0 = y(random);
        const Box box{x0, y0, x0 + size(random), y0 + size(random)};
        const auto expected = pieces(memory.GetRaw(), box);
        total += expected.size();
        EXPECT_EQ(pieces(other.GetRaw(), box), expected) << i;
        EXPECT_EQ(pieces(cached.GetRaw(), box), expected) << i;
        EXPECT_EQ(pieces(cachedPackage.GetRaw(), box), expected) << i;
    }
    EXPECT_GT(total, 12u);
}

} // namespace
