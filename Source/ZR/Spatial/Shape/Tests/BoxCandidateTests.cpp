// The layer operations' one candidate query (GetShapesMeetingBox) over every kind of layer,
// on real layers against GDAL: the features whose extents meet the box, in file order; at one
// point the in-memory layer (IShapeLayer3) gives those that the point meets (a polygon with a
// ring holding it), a layer without IShapeLayer3 (the cached layer, a layer of another
// implementation that offers IShapeLayer only) still those whose extent holds it. The display
// style plays no part.

#include <ZR/Spatial/Shape/Exports.h>
#include <ZR/Spatial/Shape/ShapeLayerHelpers.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZrTesting/RealData.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/SingleReaderLayer.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>
#include <ogr_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using LayerPtr = Core::Ptr<ZR::Interfaces::IShapeLayer>;

// The extension and the cached flag together pick one of four exports; the table name matters for
// a GeoPackage only. A failed load is recorded with EXPECT, because ASSERT cannot be used in a
// function that returns a value, so callers still test the layer they get.
LayerPtr Load(const std::string& path, bool cached, const char* table = "nc.gpkg") {
    LayerPtr layer;
    Core::ErrorCode error;
    const bool gpkg = path.ends_with(".gpkg");
    bool loaded = false;
    if (cached)
        loaded = gpkg ? ZRSpatialShape_LoadCachedShapeLayerFromGeopackage(path.c_str(), table, 60, layer.GetAddressOf(),
                                                                          error.GetAddressOf())
                      : ZRSpatialShape_LoadCachedShapeLayerFromShapefile(path.c_str(), 60, layer.GetAddressOf(),
                                                                         error.GetAddressOf());
    else
        loaded = gpkg ? ZRSpatialShape_LoadShapeLayerFromGeopackage(path.c_str(), table, 0, ~0ull, nullptr,
                                                                    layer.GetAddressOf(), error.GetAddressOf())
                      : ZRSpatialShape_LoadShapeLayerFromShapefile(path.c_str(), 0, ~0ull, nullptr,
                                                                   layer.GetAddressOf(), error.GetAddressOf());
    EXPECT_TRUE(loaded) << path << ": " << error.GetMessage();
    return layer;
}

// Rounds to the nearest integer the same way as Peer does, so that both sides use the same map
// key: an attribute read as 1825.0 gives 1825.
int CountyId(ZR::Interfaces::IShapeObject* shape) {
    Data::Variant value;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->GetAttributeVariantByNameOrAlias("CNTY_ID", &value, error); });
    return static_cast<int>(std::lround(value.ToDouble()));
}

// The layer with its polygons' fill hidden (the hit tests' box test reads it).
LayerPtr WithFillHidden(LayerPtr layer) {
    // SetStyleRecord belongs to IShapeLayer3, so this works for the in-memory layers only. The
    // style is changed in place and the same layer is returned, which is why callers pass a
    // freshly loaded layer and not one that other cases share.
    auto* extended = dynamic_cast<ZR::Interfaces::IShapeLayer3*>(layer.GetRaw());
    EXPECT_NE(extended, nullptr);
    // A copy of the record: it is edited locally and takes effect only through SetStyleRecord.
    ZR::Structures::_STYLE record = *layer->GetStyle()->GetStyleRecord();
    record.Symbols[ZR::Structures::_STYLE::Fill].Show = false;
    Core::CallChecked([&](Core::IErrorCode** error) { return extended->SetStyleRecord(&record, error); });
    return layer;
}

// The area of a piece's rings (the pieces of a box and a county have no holes).
double Area(ZR::Interfaces::IShapeObject& shape) {
    // The shoelace formula, part by part. For the closed square (0,0) (1,0) (1,1) (0,1) (0,0) the
    // terms are 0, 1, 1 and 0, so twice is 2 and the area 1. The absolute value is taken for each
    // part, so the direction of a ring does not matter.
    double area = 0.0;
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(shape.CountParts()); ++p) {
        const auto* points = shape.GetPartPointsConst(p);
        const std::uint64_t n = shape.CountPartPoints(p);
        double twice = 0.0;
        // No closing edge is added, so a ring has to repeat its first point at the end. The test
        // is i + 1 < n because n is unsigned: n - 1 would wrap around for a part without points.
        for (std::uint64_t i = 0; points != nullptr && i + 1 < n; ++i)
            twice += points[i].x * points[i + 1].y - points[i + 1].x * points[i].y;
        area += std::fabs(twice) / 2.0;
    }
    return area;
}

// Seventeen significant digits are enough to tell any two different doubles apart, so comparing
// keys compares extents exactly, with no tolerance. One number takes at most 24 characters, so
// four with three spaces and the terminator need 100 of the 128.
std::string Key(double minX, double minY, double maxX, double maxY) {
    char text[128];
    std::snprintf(text, sizeof text, "%.17g %.17g %.17g %.17g", minX, minY, maxX, maxY);
    return text;
}

// A shape told by the extent of its points, as GDAL gives a feature's envelope.
std::string Key(ZR::Interfaces::IShapeObject& shape) {
    // Starting from the infinities lets the first point set all four limits. Only x and y count,
    // so heights do not change a key, just as they do not enter GDAL's two-dimensional envelope.
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(shape.CountParts()); ++p) {
        const auto* points = shape.GetPartPointsConst(p);
        for (std::uint64_t i = 0; points != nullptr && i < shape.CountPartPoints(p); ++i) {
            minX = std::min(minX, points[i].x);
            minY = std::min(minY, points[i].y);
            maxX = std::max(maxX, points[i].x);
            maxY = std::max(maxY, points[i].y);
        }
    }
    return Key(minX, minY, maxX, maxY);
}

// The features as GDAL reads them, in file order, with the numbers of a column (nc's CNTY_ID).
class Peer {
public:
    // Reads the first layer of the source once and keeps what the queries need in memory. The
    // vector keeps the reading order, which the comparisons rely on.
    explicit Peer(const std::string& path, const char* idColumn = "CNTY_ID") {
        OGRRegisterAll();
        OGRDataSourceH source = OGROpen(path.c_str(), FALSE, nullptr);
        if (source == nullptr)
            throw std::runtime_error("GDAL cannot open " + path);
        OGRLayerH layer = OGR_DS_GetLayer(source, 0);
        const int field = OGR_FD_GetFieldIndex(OGR_L_GetLayerDefn(layer), idColumn);
        OGR_L_ResetReading(layer);
        while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
            // The reference is good only until the next emplace_back, which may move the elements;
            // it is not used beyond this pass.
            County& county = m_counties.emplace_back();
            // GetFieldIndex gives a negative number for a column that is not there. Such features
            // all get 0, which does no harm where only the extents are compared.
            county.Id = field < 0 ? 0 : static_cast<int>(std::lround(OGR_F_GetFieldAsDouble(feature, field)));
            // The feature owns the geometry it returns and is destroyed three lines further on,
            // hence the clone, which the destructor frees.
            county.Geometry = OGR_G_Clone(OGR_F_GetGeometryRef(feature));
            OGR_G_GetEnvelope(county.Geometry, &county.Envelope);
            OGR_F_Destroy(feature);
        }
        OGR_DS_Destroy(source);
    }
    // A copy would hold the same geometry handles, and both destructors would free them.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() {
        for (County& county : m_counties)
            OGR_G_DestroyGeometry(county.Geometry);
    }

    // The features whose extent meets the box; at one point with the point rule, those that the
    // point meets: a polygon's with a ring, taken as a polygon of its own, holding it.
    std::vector<std::string> Meeting(double minX, double minY, double maxX, double maxY, bool pointRule) const {
        // A box counts as a point only if both sides are zero. A box that is flat in one direction
        // is still judged by extents alone.
        const bool point = minX == maxX && minY == maxY;
        OGRGeometryH probe = OGR_G_CreateGeometry(wkbPoint);
        OGR_G_SetPoint_2D(probe, 0, minX, minY);
        std::vector<std::string> keys;
        for (const County& county : m_counties) {
            const OGREnvelope& e = county.Envelope;
            // The comparisons include equality, so touching is meeting: an extent from x 0 to 2
            // meets a box from 2 to 3, because 0 <= 3 and 2 >= 2.
            bool meets = e.MinX <= maxX && e.MaxX >= minX && e.MinY <= maxY && e.MaxY >= minY;
            // The extent test comes first, so the costlier ring test runs only for features whose
            // extent holds the point.
            if (meets && point && pointRule)
                meets = AnyRingHolds(county.Geometry, probe);
            if (meets)
                keys.push_back(Key(e.MinX, e.MinY, e.MaxX, e.MaxY));
        }
        OGR_G_DestroyGeometry(probe);
        return keys;
    }

    // The area of each county's intersection with the box, by GEOS; counties it only touches
    // are left out.
    std::map<int, double> IntersectionAreas(double minX, double minY, double maxX, double maxY) const {
        // The ring ends on its first corner again, as a polygon's ring must be closed.
        OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
        OGR_G_AddPoint_2D(ring, minX, minY);
        OGR_G_AddPoint_2D(ring, maxX, minY);
        OGR_G_AddPoint_2D(ring, maxX, maxY);
        OGR_G_AddPoint_2D(ring, minX, maxY);
        OGR_G_AddPoint_2D(ring, minX, minY);
        OGRGeometryH box = OGR_G_CreateGeometry(wkbPolygon);
        // The polygon takes ownership of the ring, so destroying box later frees both.
        OGR_G_AddGeometryDirectly(box, ring);
        std::map<int, double> areas;
        for (const County& county : m_counties) {
            // A null result counts as no area. A county that shares only an edge or a corner with
            // the box gives a line or a point, whose area is 0, and so gets no entry. Adding with
            // += joins features that carry the same number.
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
        // Starts from the first feature, so the source must have at least one.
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
    // A point of each feature (GEOS's point on surface).
    std::vector<std::pair<double, double>> InsidePoints() const {
        // A point on the surface is used because a centroid can fall outside a curved or split
        // shape. The order is that of the features, so an index here and one into Envelopes() mean
        // the same feature.
        std::vector<std::pair<double, double>> points;
        for (const County& county : m_counties) {
            OGRGeometryH inside = OGR_G_PointOnSurface(county.Geometry);
            points.emplace_back(OGR_G_GetX(inside, 0), OGR_G_GetY(inside, 0));
            OGR_G_DestroyGeometry(inside);
        }
        return points;
    }

private:
    // Holds its geometry as a plain handle and does not free it. That is what lets the vector copy
    // elements as it grows; Peer's destructor does the freeing.
    struct County {
        int Id = 0;
        OGRGeometryH Geometry = nullptr;
        OGREnvelope Envelope;
    };

    // Each ring is tested as a polygon without holes, so a point in a hole still counts. For an
    // outer ring from 0 to 10 with a hole from 4 to 6, the point (5, 5) does not intersect the
    // polygon, but it does intersect the outer ring taken alone, and the result is true. Lines and
    // points use the plain intersection; a multipolygon asks each of its polygons.
    static bool AnyRingHolds(OGRGeometryH geometry, OGRGeometryH point) {
        // Flattening drops the marker for heights, so a polygon with z values is recognised as a
        // polygon too.
        const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
        if (type != wkbPolygon && type != wkbMultiPolygon)
            return OGR_G_Intersects(geometry, point) != 0;
        if (type == wkbMultiPolygon) {
            for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i)
                if (AnyRingHolds(OGR_G_GetGeometryRef(geometry, i), point))
                    return true;
            return false;
        }
        for (int i = 0; i < OGR_G_GetGeometryCount(geometry); ++i) {
            // The geometry owns its rings and the new polygon takes ownership of what it is given,
            // so it has to get a clone; otherwise the ring would be freed twice.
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

// The order of the fields matters, as boxes are filled from plain brace lists. A point is a box
// whose minimum and maximum are equal.
struct Box {
    double MinX, MinY, MaxX, MaxY;
};

// Boxes over the features: the extents of about 60 of them, a grid of cells, random boxes of
// three seeds (some of them flat) and random points, and points of about 60 features.
std::vector<Box> Boxes(const Peer& peer) {
    std::vector<Box> boxes;
    const std::vector<OGREnvelope> envelopes = peer.Envelopes();
    // Rounded up, so the step is at least 1 and at most 60 features are picked: 100 features give
    // 159 / 60 = 2 and thus 50 boxes, 742 give 801 / 60 = 13 and thus 58.
    const std::size_t step = (envelopes.size() + 59) / 60;
    for (std::size_t i = 0; i < envelopes.size(); i += step)
        boxes.push_back({envelopes[i].MinX, envelopes[i].MinY, envelopes[i].MaxX, envelopes[i].MaxY});
    const OGREnvelope all = peer.Extent();
    const double width = all.MaxX - all.MinX;
    const double height = all.MaxY - all.MinY;
    // Seven by three cells over the whole extent. Neighbours compute their common edge with the
    // same expression, so the edges coincide exactly and leave no gap.
    for (int i = 0; i < 7; ++i)
        for (int k = 0; k < 3; ++k)
            boxes.push_back({all.MinX + width * i / 7, all.MinY + height * k / 3, all.MinX + width * (i + 1) / 7,
                             all.MinY + height * (k + 1) / 3});
    // The seeds are fixed, so a failing box comes up again on the next run with the same library.
    for (const unsigned seed : {3u, 17u, 251u}) {
        std::mt19937 random(seed);
        // The range goes 0.2 beyond the extent on each side, so some boxes and points lie partly
        // or wholly outside the data.
        std::uniform_real_distribution<double> x(all.MinX - 0.2, all.MaxX + 0.2);
        std::uniform_real_distribution<double> y(all.MinY - 0.2, all.MaxY + 0.2);
        std::uniform_real_distribution<double> size(0.0, std::max(width, height) / 20);
        for (int i = 0; i < 30; ++i) {
            const double x0 = x(random), y0 = y(random);
            // For i = 0, 10 and 20 the width is zero, which gives three upright segments for each
            // seed.
            const double dx = i % 10 == 0 ? 0.0 : size(random);
            boxes.push_back({x0, y0, x0 + dx, y0 + size(random)});
        }
        for (int i = 0; i < 20; ++i) {
            const double x0 = x(random), y0 = y(random);
            boxes.push_back({x0, y0, x0, y0});
        }
    }
    // Random points may miss every feature; these lie on one, so the point rule is also tried
    // where it has to find something.
    const auto inside = peer.InsidePoints();
    for (std::size_t i = 0; i < inside.size(); i += step)
        boxes.push_back({inside[i].first, inside[i].second, inside[i].first, inside[i].second});
    return boxes;
}

// Every layer kind over one real layer, from its shapefile and its GeoPackage, against GDAL.
void ExpectEveryKindAnswersAsItsSearch(const std::string& shapefile, const std::string& geopackage, const char* table,
                                       int count) {
    // GDAL reads the shapefile alone, and its answers are also the measure for the GeoPackage
    // kinds. Both files must therefore hold the same features in the same order with the same
    // coordinates.
    const Peer peer(shapefile);
    const LayerPtr memory = Load(shapefile, false);
    ASSERT_TRUE(memory);
    // Open is a function, so a layer is loaded only when its turn comes, except the shared
    // in-memory one. Extended says two things: whether the cast to IShapeLayer3 must succeed, and
    // which rule for points the expected answer follows.
    struct Kind {
        const char* Name;
        std::function<LayerPtr()> Open;
        bool Extended; // offers IShapeLayer3
    };
    const std::vector<Kind> kinds = {
        {"in-memory from the shapefile", [&] { return memory; }, true},
        {"in-memory from the GeoPackage", [&] { return Load(geopackage, false, table); }, true},
        {"in-memory with its fill hidden", [&] { return WithFillHidden(Load(shapefile, false)); }, true},
        {"cached over the shapefile", [&] { return Load(shapefile, true); }, false},
        {"cached over the GeoPackage", [&] { return Load(geopackage, true, table); }, false},
        {"another implementation",
         [&] { return LayerPtr(Core::MakeObject<ZR::Interfaces::Testing::SingleReaderLayer>(memory).GetRaw()); },
         false},
    };
    const std::vector<Box> boxes = Boxes(peer);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.Name);
        const LayerPtr layer = kind.Open();
        ASSERT_TRUE(layer);
        ASSERT_EQ(layer->GetShapeObjectCount(), count);
        // Confirms the flag before it is used below to choose the point rule.
        EXPECT_EQ(dynamic_cast<ZR::Interfaces::IShapeLayer3*>(layer.GetRaw()) != nullptr, kind.Extended);
        std::size_t found = 0;
        for (const Box& box : boxes) {
            // Whole vectors are compared, so a feature that is missing, doubled or out of order
            // fails, not only a wrong one.
            std::vector<std::string> keys;
            for (const auto& shape :
                 ZR::Spatial::Shape::GetShapesMeetingBox(*layer, box.MinX, box.MinY, box.MaxX, box.MaxY))
                keys.push_back(Key(*shape));
            found += keys.size();
            ASSERT_EQ(keys, peer.Meeting(box.MinX, box.MinY, box.MaxX, box.MaxY, kind.Extended))
                << "box " << box.MinX << " " << box.MinY << " " << box.MaxX << " " << box.MaxY;
        }
        // More than one feature per box on average is asked for, so that the comparisons cannot
        // all pass on empty answers.
        EXPECT_GT(found, boxes.size());
        // An inverted box finds nothing.
        const OGREnvelope all = peer.Extent();
        // Only the x limits are swapped here; the y limits stay in order.
        EXPECT_TRUE(ZR::Spatial::Shape::GetShapesMeetingBox(*layer, all.MaxX, all.MinY, all.MinX, all.MaxY).empty());
    }
}

// What a package lacks, GDAL writes into the folder.
void Convert(const std::vector<std::string>& command) {
    // The command's status has to be 0; its output goes into the failure message.
    const auto converted = ZrTesting::RunCommand(command, true);
    ASSERT_EQ(converted.status, 0) << converted.output;
}

// The GeoPackage's table is itself called nc.gpkg, which is also the default table name of Load.
TEST(BoxCandidates, NcCountiesOfEveryLayerKind) {
    ExpectEveryKindAnswersAsItsSearch(ZrTesting::RealData("sf/shape/nc.shp"), ZrTesting::RealData("sf/gpkg/nc.gpkg"),
                                      "nc.gpkg", 100);
}

TEST(BoxCandidates, WorldCountriesOfEveryLayerKind) {
    ExpectEveryKindAnswersAsItsSearch(ZrTesting::RealData("spData/shapes/world.shp"),
                                      ZrTesting::RealData("spData/shapes/world.gpkg"), "world", 177);
}

TEST(BoxCandidates, StormLinesWithHeightsOfEveryLayerKind) {
    ZrTesting::TempFolder folder;
    const std::string storms = ZrTesting::RealData("sf/shape/storms_xyz.shp");
    const std::string package = folder / "storms.gpkg";
    // The -nln option names the new table, and the same name is then passed on for loading.
    Convert({"ogr2ogr", "-f", "GPKG", package, storms, "-nln", "storms"});
    ExpectEveryKindAnswersAsItsSearch(storms, package, "storms", 71);
}

TEST(BoxCandidates, CycleHirePointsOfEveryLayerKind) {
    ZrTesting::TempFolder folder;
    const std::string cycles = ZrTesting::RealData("spData/shapes/cycle_hire.geojson");
    // Both files are converted from the one GeoJSON source, so they share its features and their
    // order. The extent of a point has no size, so here a feature is found only where the box
    // includes the point itself.
    const std::string shapefile = folder / "cycles.shp";
    const std::string package = folder / "cycles.gpkg";
    Convert({"ogr2ogr", shapefile, cycles});
    Convert({"ogr2ogr", "-f", "GPKG", package, cycles, "-nln", "cycles"});
    ExpectEveryKindAnswersAsItsSearch(shapefile, package, "cycles", 742);
}

TEST(BoxCandidates, TheExtensionEntryFollowsTheInterfaceRules) {
    const LayerPtr layer = Load(ZrTesting::RealData("sf/shape/nc.shp"), false);
    auto* extended = dynamic_cast<ZR::Interfaces::IShapeLayer3*>(layer.GetRaw());
    ASSERT_NE(extended, nullptr);
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Core::ErrorCode error;
    // A null out-parameter has to fail by returning false and setting the error.
    EXPECT_FALSE(extended->GetShapeObjectsMeetingBox(-90, 30, -70, 40, nullptr, error.GetAddressOf()));
    EXPECT_TRUE(error);
    // The caller may pass no error object; a successful call must work without one. The box takes
    // in the whole state, hence all 100 counties.
    ASSERT_TRUE(extended->GetShapeObjectsMeetingBox(-90, 30, -70, 40, list.GetAddressOf(), nullptr));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetCount(), 100u);
    // A list already held is refused and kept.
    Data::Interfaces::IObjectList* held = list.GetRaw();
    // The raw pointer adds no reference of its own; list still owns the object. A separate error
    // object makes sure that the one set by the first refusal is not mistaken for this one.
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
    // All layers are opened before the loop. The one with its fill hidden is loaded separately,
    // since hiding the fill in memory would change the first and the last case too.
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
        // Separate declarators, and below the elements of a brace list, are evaluated from left to
        // right, so the random numbers are drawn in a fixed order.
        const double x0 = x(random), y0 = y(random);
        boxes.push_back({x0, y0, x0 + size(random), y0 + size(random)});
    }
    const auto inside = peer.InsidePoints();
    // With 100 counties this adds 20 boxes, each 0.002 wide and high, to the 12 random ones.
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
            // A county can come back in several pieces, so their areas are added up under its
            // number before they are compared.
            std::map<int, double> areas;
            for (std::int32_t i = 0; i < result->GetShapeObjectCount(); ++i) {
                ZR::Interfaces::IShapeObject* piece = result->GetShapeObject(i);
                // Pieces without area are skipped, as in IntersectionAreas, so that the two maps
                // can be compared by size.
                if (const double area = Area(*piece); area > 0.0)
                    areas[CountyId(piece)] += area;
            }
            const std::map<int, double> expected = peer.IntersectionAreas(box.MinX, box.MinY, box.MaxX, box.MaxY);
            met += expected.size();
            // The sizes are compared first because areas[id] below inserts 0 for a missing number.
            // With equal sizes, a wrong county shows up as 0 against its expected area. The
            // tolerance is relative with a small floor: for a piece of 4e-6 it is 4e-12 + 1e-12 =
            // 5e-12.
            ASSERT_EQ(areas.size(), expected.size()) << "box " << box.MinX << " " << box.MinY;
            for (const auto& [id, area] : expected)
                EXPECT_NEAR(areas[id], area, 1e-6 * area + 1e-12)
                    << "county " << id << " box " << box.MinX << " " << box.MinY;
        }
        // Guards against boxes that meet too little: on average each must cut more than one
        // county.
        EXPECT_GT(met, boxes.size());
    }
}

} // namespace
