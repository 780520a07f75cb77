/*
 * Exercises a container of Sentinel products on copies of one fixture product, each given its own
 * day and identifier in its metadata. The first test follows adding, refusal and lookup by day and
 * by identifier. The second follows the footprint layer from the container through a GeoPackage
 * writer to GDAL, then asks for the latest acquisition over an area. Both start from the same
 * three folders on disk but build their own container, so no state passes between tests.
 */
#include "SentinelTestSupport.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Raster/Sentinel/SafeContainerImpl.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/ObjectList.h>
#include <ZR/Spatial/Exports.h>

namespace {

using namespace SentinelTesting;
using ZR::Spatial::Raster::Sentinel::impl::SafeContainerImpl;
namespace fs = std::filesystem;

// A copy of the fixture product acquired on the day, under its own identifier.
std::string ProductOn(const ZrTesting::TempFolder& folder, const std::string& day, const std::string& identifier) {
    const fs::path target = folder.Path() / (identifier + ".SAFE");
    fs::copy(FixtureProduct(), target, fs::copy_options::recursive);
    const std::string metadata = (target / "MTD_MSIL2A.xml").string();
    // The day is pasted in as plain text and not checked, so a caller can also produce a start
    // time that is no date: "2023-06-1x" becomes "2023-06-1xT10:05:59.024Z".
    Replace(metadata, "2023-06-15T10:05:59.024Z", day + "T10:05:59.024Z");
    Replace(metadata, Identifier + ".SAFE", identifier + ".SAFE");
    return target.string();
}

Core::Ptr<SafeContainerImpl> NewContainer() { return Core::MakeObject<SafeContainerImpl>(); }

std::string ErrorText(const Core::Ptr<Core::IErrorCode>& error) { return error ? error->GetMessage() : ""; }

// Add, with the error's text on failure.
std::string Added(SafeContainerImpl& container, const std::string& folder) {
    // One string carries both outcomes, so a failed ASSERT_EQ against "added" prints the reason. A
    // failure without an error object gives an empty text, which still differs from "added".
    Core::Ptr<Core::IErrorCode> error;
    return container.Add(folder.c_str(), error.GetAddressOf()) ? "added" : ErrorText(error);
}

Core::Ptr<Data::Interfaces::IDateTime> At(const std::string& iso) {
    return Core::Ptr<Data::Interfaces::IDateTime>(Data::DateTime::FromIso8601(iso).GetInterface());
}

// The list must hold only IDateTime objects, since the result of the cast is used directly. The
// texts carry the day alone, such as "2023-06-10", so the time of day has to be checked elsewhere.
std::vector<std::string> IsoTexts(Data::Interfaces::IObjectList* list) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < list->GetCount(); ++i) {
        auto* time = dynamic_cast<Data::Interfaces::IDateTime*>(list->GetAt(i));
        Core::Ptr<Data::Interfaces::IString> text;
        time->ToIso8601Date(text.GetAddressOf());
        texts.emplace_back(text->GetUtf8());
    }
    return texts;
}

// The fixture's identifier with another tile.
std::string Name(const std::string& tile) {
    // Name("A") ends its sixth part in T33TVA. The date inside the name stays 20230615 for every
    // tile, even for a product whose metadata is moved to another day.
    return "S2B_MSIL2A_20230615T100559_N0509_R022_T33TV" + tile + "_20230615T131455";
}

// Three product folders, of which A and B share 15 June and C lies five days earlier. C's
// identifier still says 20230615, so finding it under 10 June shows that the day comes from the
// metadata and not from the name.
class SafeContainer : public testing::Test {
protected:
    void SetUp() override {
        a = ProductOn(folder, "2023-06-15", Name("A"));
        b = ProductOn(folder, "2023-06-15", Name("B"));
        c = ProductOn(folder, "2023-06-10", Name("C"));
    }
    ZrTesting::TempFolder folder;
    std::string a, b, c;
};

TEST_F(SafeContainer, AddsByIdentifierAndDay) {
    auto container = NewContainer();
    EXPECT_STREQ(container->GetName(), "Unnamed");
    // A null name is stored as an empty text and does not bring back the default "Unnamed".
    container->SetName(nullptr);
    EXPECT_STREQ(container->GetName(), "");
    Core::Ptr<Core::IErrorCode> error;
    fs::create_directories(folder.Path() / "plain");
    // A folder that is no product is turned down with false and no error, and so is the repeated
    // product below. A caller of TryAdd tells a refusal from a failure by the error object alone.
    EXPECT_FALSE(container->TryAdd((folder.Path() / "plain").c_str(), error.GetAddressOf()));
    EXPECT_FALSE(error);
    EXPECT_TRUE(container->TryAdd(a.c_str(), error.GetAddressOf())) << ErrorText(error);
    EXPECT_FALSE(container->TryAdd(a.c_str(), error.GetAddressOf()));
    EXPECT_FALSE(error);
    // The error pointer is optional and may be null.
    EXPECT_TRUE(container->TryAdd(b.c_str(), nullptr));
    EXPECT_TRUE(container->TryAdd(c.c_str(), nullptr));
    EXPECT_EQ(container->GetCount(), 3u);

    // The key is the start of the day in UTC as POSIX seconds: 10:05:59.024 is cut off, leaving
    // 19523 days * 86400 = 1686787200.
    EXPECT_EQ(SafeContainerImpl::AcquisitionDayKey("2023-06-15T10:05:59.024Z"), 1686787200);
    EXPECT_EQ(At("2023-06-15T00:00:00Z")->ToPosixTime(), 1686787200);
    Core::Ptr<Data::Interfaces::IObjectList> dates;
    ASSERT_TRUE(container->GetDates(dates.GetAddressOf(), nullptr));
    // The dates come out ascending and without repeats: C was added last but its day is first, and
    // A and B share one entry.
    EXPECT_EQ(IsoTexts(dates.GetRaw()), (std::vector<std::string>{"2023-06-10", "2023-06-15"}));
    Core::Ptr<Data::Interfaces::IObjectList> day;
    // Within a day the products keep the order of addition, A before B.
    ASSERT_TRUE(container->GetProductsAtDate(At("2023-06-15T00:00:00Z").GetRaw(), day.GetAddressOf(), nullptr));
    ASSERT_EQ(day->GetCount(), 2u);
    EXPECT_STREQ(dynamic_cast<ZR::Interfaces::ISafe*>(day->GetAt(0))->GetIdentifier(), Name("A").c_str());
    EXPECT_STREQ(dynamic_cast<ZR::Interfaces::ISafe*>(day->GetAt(1))->GetIdentifier(), Name("B").c_str());
    Core::Ptr<Data::Interfaces::IObjectList> none;
    // The time asked for is not cut to its day. Noon is 1686787200 + 43200 = 1686830400, which
    // matches no key, so callers have to pass midnight UTC.
    EXPECT_FALSE(
        container->GetProductsAtDate(At("2023-06-15T12:00:00Z").GetRaw(), none.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(ErrorText(error), "invalid unordered_map<K, T> key");
    EXPECT_FALSE(container->HasDate(At("2023-06-15T12:00:00Z").GetRaw()));
    EXPECT_TRUE(container->HasDate(At("2023-06-10T00:00:00Z").GetRaw()));
    EXPECT_NE(container->GetProduct(Name("C").c_str(), nullptr), nullptr);
    Core::Ptr<Core::IErrorCode> unknown;
    EXPECT_EQ(container->GetProduct("S2B_X.SAFE", unknown.GetAddressOf()), nullptr);
    EXPECT_EQ(ErrorText(unknown), "invalid unordered_map<K, T> key");

    // A start time that is no date fails the addition and leaves the container as it was.
    const std::string broken = ProductOn(folder, "2023-06-1x", Name("D"));
    // The layer is fetched before the failing Add, so an equal pointer afterwards shows that the
    // failure did not cause a new layer to be built.
    ZR::Interfaces::IShapeLayer* before = container->GetFootprints();
    EXPECT_NE(Added(*container, broken), "added");
    EXPECT_EQ(container->GetCount(), 3u);
    EXPECT_EQ(container->GetFootprints(), before);

    // Add checks nothing: the same folder twice is listed twice, the identifier once.
    auto twice = NewContainer();
    ASSERT_EQ(Added(*twice, a), "added");
    ASSERT_EQ(Added(*twice, a), "added");
    // The count follows the additions and not the distinct identifiers, so two additions of A
    // count as 2.
    EXPECT_EQ(twice->GetCount(), 2u);
    Core::Ptr<Data::Interfaces::IObjectList> both;
    ASSERT_TRUE(twice->GetProductsAtDate(At("2023-06-15T00:00:00Z").GetRaw(), both.GetAddressOf(), nullptr));
    EXPECT_EQ(both->GetCount(), 2u);
}

TEST_F(SafeContainer, FootprintsAndTheLatestDate) {
    auto container = NewContainer();
    ASSERT_EQ(Added(*container, a), "added");
    ASSERT_EQ(Added(*container, c), "added");
    ZR::Interfaces::IShapeLayer* first = container->GetFootprints();
    ASSERT_NE(first, nullptr);
    // Without an addition in between, the same layer object is returned again.
    EXPECT_EQ(container->GetFootprints(), first);
    EXPECT_STREQ(first->GetName(), "Sentinel2 Footprints");
    // Holds a reference to the first layer past the next addition. Without it the old layer could
    // be freed and the new one placed at the same address, and the comparison of pointers below
    // would prove nothing.
    const Core::Ptr<ZR::Interfaces::IShapeLayer> kept(first);
    ASSERT_EQ(Added(*container, b), "added");
    ZR::Interfaces::IShapeLayer* layer = container->GetFootprints();
    ASSERT_NE(layer, nullptr);
    EXPECT_NE(layer, first);
    ASSERT_EQ(layer->GetShapeObjectCount(), 3);

    // Saved as a GeoPackage, GDAL reads three footprints with gid 1 ... 3 in order of addition.
    const std::string gpkg = (folder.Path() / "footprints.gpkg").string();
    {
        // The block ends the writer's life before the other programs open the file.
        auto writer = Core::MakeObject<ZR::Spatial::Shape::Backends::Geopackage::impl::GeopackageWriterImpl>(gpkg);
        ASSERT_TRUE(writer->AddLayer(*dynamic_cast<ZR::Spatial::Shape::impl::ShapeLayerImpl*>(layer)));
    }
    const std::string listed = RunPeer({"ogrinfo", "-q", "-ro", "-al", "-geom=SUMMARY", gpkg});
    EXPECT_NE(listed.find("gid (Integer64) = 1"), std::string::npos) << listed;
    EXPECT_NE(listed.find("gid (Integer64) = 3"), std::string::npos);
    EXPECT_NE(listed.find("identifier (String) = " + Name("C")), std::string::npos);
    // Reads the file back through GDAL's Python binding. The expected order A, C, B is the order
    // of addition, neither sorted by identifier nor by day, and 4326 is the code of the layer's
    // reference system.
    EXPECT_EQ(RunPeer({"/usr/bin/python3", "-c",
                       "from osgeo import ogr\n"
                       "d = ogr.Open('" +
                           gpkg +
                           "')\n"
                           "l = d.GetLayer(0)\n"
                           "print([f.GetField('identifier') for f in l], l.GetSpatialRef().GetAuthorityCode(None))"}),
              "['" + Name("A") + "', '" + Name("C") + "', '" + Name("B") + "'] 4326\n");

    // Footprints lie around 14.5..14.7 E, 46.1..46.2 N.
    Core::Ptr<ZR::Interfaces::IBoundingBox2d> area;
    ASSERT_TRUE(ZRSpatial_CreateBoundingBox2d(area.GetAddressOf()));
    const ZR::Interfaces::IBoundingBox2d::Box inside{{14.55, 46.12}, {14.6, 46.15}};
    area->SetBox(&inside);
    const Core::Ptr<ZR::Interfaces::ICrs> wgs84 = ZR::Spatial::Projection::CrsFromEpsg(4326);
    // Finding nothing counts as success with a null result, which becomes "none" here, while a
    // real failure trips the EXPECT_TRUE. The area is captured by reference, so each SetBox below
    // changes what the next call searches.
    const auto latest = [&](const std::string& date, ZR::Interfaces::ICrs* crs) {
        Core::Ptr<Data::Interfaces::IDateTime> result;
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_TRUE(container->FindLatestDate(At(date).GetRaw(), area.GetRaw(), crs, result.GetAddressOf(),
                                              error.GetAddressOf()))
            << ErrorText(error);
        if (!result)
            return std::string("none");
        Core::Ptr<Data::Interfaces::IString> text;
        result->ToIso8601Date(text.GetAddressOf());
        return std::string(text->GetUtf8());
    };
    // On 12 June the products of the 15th still lie ahead, so C's day is the latest one not after
    // the given date. On 9 June none has been acquired yet.
    EXPECT_EQ(latest("2023-06-12T00:00:00Z", wgs84.GetRaw()), "2023-06-10");
    EXPECT_EQ(latest("2023-06-20T00:00:00Z", wgs84.GetRaw()), "2023-06-15");
    EXPECT_EQ(latest("2023-06-09T00:00:00Z", wgs84.GetRaw()), "none");
    // The same area in UTM 33N: its two corners are transformed.
    const Core::Ptr<ZR::Interfaces::ICrs> utm = ZR::Spatial::Projection::CrsFromEpsg(32633);
    // In metres: easting 500000 is the 15 E meridian of zone 33, so 465000 lies 35 km west of it,
    // at about 14.55 E. That puts the box within the footprints again.
    const ZR::Interfaces::IBoundingBox2d::Box projected{{465000.0, 5106000.0}, {470000.0, 5109000.0}};
    area->SetBox(&projected);
    EXPECT_EQ(latest("2023-06-12T00:00:00Z", utm.GetRaw()), "2023-06-10");
    // The date lies after all three acquisitions, so only the missing overlap can give "none".
    const ZR::Interfaces::IBoundingBox2d::Box outside{{0.0, 0.0}, {1.0, 1.0}};
    area->SetBox(&outside);
    EXPECT_EQ(latest("2023-06-20T00:00:00Z", wgs84.GetRaw()), "none");
}

} // namespace
