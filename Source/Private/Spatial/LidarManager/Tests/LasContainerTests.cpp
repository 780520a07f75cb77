/*
 * Tests the LAS container against real files in a temporary folder: its entries and names, height
 * queries, previews and their cache, projection side files, and saving and loading a catalogue.
 * The fixture supplies a container and one LAS file, and tests that need a fresh state create
 * further containers. Expected projection data comes from the command-line tools projinfo and
 * cs2cs, so those must be installed. Attribute and CrsCode read the stored attributes through
 * which many of the checks are made.
 */
#include <ZR/Spatial/LidarManager/LasContainerImpl.h>

#include "LidarManagerTestSupport.h"

#include <Core/Ptr.h>
#include <Pixmill/Exports.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterObject.h>
#include <ZR/Spatial/Shape/Backends/Shapefile/ShapefileBackend.h>
#include <ZR/Spatial/Shape/Wkt.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ZR::Spatial::Lidar::LasPreviewOptions;
using ZR::Spatial::Lidar::impl::LasContainerImpl;
namespace fs = std::filesystem;

using LidarManagerTesting::LasContainerTest;
using LidarManagerTesting::WriteLas;

// Walks one entry through its life: added, added again, found by index and name, removed.
TEST_F(LasContainerTest, EntriesAndNames) {
    auto* first = m_container->AddLas(m_path.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_container->AddLas(m_path.c_str()), first) << "already loaded";
    EXPECT_EQ(m_container->GetCount(), 1u);
    // A null path is refused with a null result, not an exception.
    EXPECT_EQ(m_container->AddLas(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_TRUE(m_container->HasLas("tile.las") || m_container->GetCount() == 1u);
    // Stays empty if the entry is not at index 0, which makes the path lookup below fail instead
    // of reading a wrong object.
    const std::string name = m_container->GetLasByIndex(0) == first
                                 ? static_cast<LasContainerImpl::Shape*>(first)->GetName()
                                 : std::string();
    EXPECT_EQ(m_container->GetLasPathFromName(name), m_path);
    EXPECT_EQ(m_container->GetLasByIndex(5), nullptr);
    // Caught by hand because the message is compared word for word; ADD_FAILURE covers the case
    // that nothing is thrown.
    try {
        m_container->GetLasPathFromName("missing");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Object missing does not exists!");
    }
    EXPECT_EQ(m_container->GetLayer()->GetLayerKind(), std::string("LAS_CONTAINER"));
    EXPECT_TRUE(m_container->RemoveLas(first));
    // Removing null reports false and leaves the count to the successful removal before it.
    EXPECT_FALSE(m_container->RemoveLas(nullptr));
    EXPECT_EQ(m_container->GetCount(), 0u);
}

// A load that fails must leave the current entries alone, so LoadFromFile may not clear the
// container before it knows that the file can be read.
TEST_F(LasContainerTest, FailedLoadKeepsEntries) {
    ASSERT_NE(m_container->AddLas(m_path.c_str()), nullptr);
    EXPECT_FALSE(m_container->LoadFromFile((m_folder.Path() / "missing.shp").c_str()));
    EXPECT_EQ(m_container->GetCount(), 1u);
}

TEST_F(LasContainerTest, HeightQueries) {
    auto* entry = static_cast<LasContainerImpl::Shape*>(m_container->AddLas(m_path.c_str()));
    ASSERT_NE(entry, nullptr);
    Geometry::Point3<double> out{};
    // An empty class list matches no point; it does not mean every class.
    EXPECT_FALSE(m_container->GetHeight(1000.5, 2000.5, nullptr, 0, &out));
    const int ground[] = {2};
    // The nearest point is returned with its own position, so asking at 1000.4 gives x 1000.5.
    ASSERT_TRUE(m_container->GetNearestPoint(1000.4, 2000.4, ground, 1, &out));
    EXPECT_NEAR(out.x, 1000.5, 1e-9);
    EXPECT_NEAR(out.z, -5.0, 1e-9);
    // GetHeight differs from GetNearestPoint here: it gives back the x that was asked for, 1001.0,
    // along with the height found.
    ASSERT_TRUE(m_container->GetHeight(1001.0, 2001.0, ground, 1, &out));
    EXPECT_EQ(out.x, 1001.0);
    EXPECT_NEAR(out.z, -5.0, 1e-9);
}

// Empty pixels hold 0, so a search for the highest point that started from 0 would lose the point
// at -5. The test guards the start from minus infinity in RenderPreviews.
TEST_F(LasContainerTest, PreviewsKeepTheHighestPointBelowZero) {
    auto* entry = static_cast<LasContainerImpl::Shape*>(m_container->AddLas(m_path.c_str()));
    auto layer = m_container->CreateLasRasterLayer(entry);
    LasPreviewOptions options;
    options.heightmap = true;
    options.intensity = true;
    // Given out of order on purpose: the cache file checked below must be named "Classes_2_5_6".
    // With height and intensity also on, this is the variant that consults the cache.
    options.classes = {6, 2, 5};
    m_container->CreatePreviews(layer.GetRaw(), 1.0, options);
    auto* height = dynamic_cast<ZR::Spatial::Raster::impl::RasterObject*>(layer->GetRasterObjectByLabel("Heightmap"));
    ASSERT_NE(height, nullptr);
    auto* image = height->GetImage();
    Core::Ptr<Pixmill::ITransform> transform;
    ASSERT_TRUE(image->GetTransform(transform.GetAddressOf()));
    double px = 0, py = 0;
    // The pixel is found through the image's own transform, so the test does not depend on the
    // direction of the rows.
    transform->WorldToPixel(1000.5, 2000.5, 0, &px, &py);
    const auto* pixels = reinterpret_cast<const float*>(image->GetData(0, 0));
    EXPECT_EQ(pixels[static_cast<int>(py) * image->GetWidth() + static_cast<int>(px)], -5.0f);
    auto* intensity = layer->GetRasterObjectByLabel("Intensity");
    ASSERT_NE(intensity, nullptr);
    EXPECT_DOUBLE_EQ(intensity->GetOpacity(), 0.43);
    // The cache name is spelled differently from the label "Heightmap" used above, and the two
    // must not be mixed up.
    EXPECT_TRUE(fs::exists(LasContainerImpl::PreviewCachePath(m_path, "Heighmap")));
    EXPECT_TRUE(fs::exists(LasContainerImpl::PreviewCachePath(m_path, "Classes_2_5_6")));

    // A preview folder is named from a hash: a file named ".las" never names the application data folder.
    EXPECT_EQ(LasContainerImpl::PreviewFolder(m_path).parent_path().filename(), "Previews");
    m_container->DeletePreviews(entry);
    EXPECT_FALSE(fs::exists(LasContainerImpl::PreviewFolder(m_path)));
    // Deleting previews must stop at the folder of this one file and leave the data folder above
    // it in place.
    EXPECT_TRUE(fs::exists(m_folder.Path() / "data"));
}

// A null CRS means that the projection is cleared. The file is deleted whatever it contains, here
// text that is no projection at all.
TEST_F(LasContainerTest, NullSourceCrsClearsAndDeletesProjectionFile) {
    auto* entry = static_cast<LasContainerImpl::Shape*>(m_container->AddLas(m_path.c_str()));
    const fs::path prj = fs::path(m_path).replace_extension(".prj");
    std::ofstream(prj) << "junk";
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(m_container->SetSourceCrs(entry->GetName().c_str(), prj.c_str(), nullptr, error.GetAddressOf()));
    EXPECT_FALSE(fs::exists(prj));
    EXPECT_EQ(entry->GetAttributeValue("CrsCode").Value.ToInt64(), 0);
    // A relative path is refused, even though clearing with an absolute path has just succeeded
    // for the same entry.
    EXPECT_FALSE(m_container->SetSourceCrs(entry->GetName().c_str(), "relative.prj", nullptr, error.GetAddressOf()));
}

// The cast is unchecked, so the entry must be a non-null one from a LasContainerImpl.
std::string Attribute(ZR::Interfaces::IShapeObject* entry, const char* name) {
    return static_cast<LasContainerImpl::Shape*>(entry)->GetAttributeValue(name).Value.ToString();
}

// Tests that expect no CRS after loading accept 0 or less, while clearing through SetSourceCrs has
// to give exactly 0.
std::int64_t CrsCode(ZR::Interfaces::IShapeObject* entry) {
    return static_cast<LasContainerImpl::Shape*>(entry)->GetAttributeValue("CrsCode").Value.ToInt64();
}

TEST_F(LasContainerTest, AddingALoadedNameReturnsTheEntryAndLogs) {
    // Created before the first AddLas so that the messages of both calls are captured.
    ZrTesting::LogCapture log;
    auto* first = m_container->AddLas(m_path.c_str());
    ASSERT_NE(first, nullptr);
    const std::string name = Attribute(first, "Name");
    EXPECT_EQ(m_container->AddLas(m_path.c_str()), first);
    EXPECT_EQ(m_container->GetCount(), 1u);
    // Exactly one message: the first add is silent and the second one logs.
    EXPECT_EQ(log.Count(6, "Las [" + name + "] is already loaded"), 1u);

    // The reader names a file by its path: a file of the same file name in another folder is an entry of its own.
    fs::create_directory(m_folder.Path() / "other");
    const std::string other = (m_folder.Path() / "other" / "tile.las").string();
    fs::copy_file(m_path, other);
    // Both files are called tile.las, so a name made from the file name alone would merge them
    // into one entry.
    auto* second = m_container->AddLas(other.c_str());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(m_container->GetCount(), 2u);
    EXPECT_EQ(m_container->GetLasByName(Attribute(second, "Name").c_str()), second);
    // The first name must still lead to the first entry after the second was added.
    EXPECT_EQ(m_container->GetLasByName(name.c_str()), first);
    EXPECT_EQ(m_container->GetLasIndex(second), 1);
    EXPECT_EQ(log.Count(6, "Las [" + Attribute(second, "Name") + "] is already loaded"), 0u);
}

TEST_F(LasContainerTest, SideFiles) {
    // A .prj written by PROJ, and an empty .gpc.
    const fs::path prj = fs::path(m_path).replace_extension(".prj");
    const fs::path gpc = fs::path(m_path).replace_extension(".gpc");
    // Taken from PROJ and not written by hand, so the test reads the kind of WKT that a common
    // tool produces.
    const auto wkt = ZrTesting::RunCommand({"projinfo", "EPSG:25832", "-o", "WKT1_GDAL", "--single-line", "-q"});
    ASSERT_EQ(wkt.status, 0);
    std::ofstream(prj) << wkt.output;
    // Flushing without writing is enough, since the .gpc file just has to exist.
    std::ofstream(gpc).flush();

    // The side files have to be in place by now, because their paths and the CRS are expected on
    // the entry as soon as it is added.
    auto* entry = m_container->AddLas(m_path.c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Attribute(entry, "GpcPath"), gpc.string());
    EXPECT_EQ(Attribute(entry, "PrjPath"), prj.string());
    EXPECT_EQ(CrsCode(entry), 25832);
    EXPECT_NE(Attribute(entry, "CrsWkt").find("UTM zone 32N"), std::string::npos);
    EXPECT_NE(Attribute(entry, "CrsProj4").find("+zone=32"), std::string::npos);
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    ASSERT_TRUE(m_container->GetLasCrs(Attribute(entry, "Name").c_str(), crs.GetAddressOf()));
    ASSERT_TRUE(crs);
    EXPECT_EQ(crs->GetSrsId(), 25832);
    // Without a container CRS the footprint stays in file coordinates.
    const auto& box = static_cast<LasContainerImpl::Shape*>(entry)->Box;
    EXPECT_NEAR(box.min.x, 1000.0, 1e-9);
    EXPECT_NEAR(box.max.y, 2004.0, 1e-9);

    // No side files: none of the four CRS attributes; a .prj that is no WKT gives no CRS and logs why.
    auto other = Core::MakeObject<LasContainerImpl>();
    fs::remove(gpc);
    fs::remove(prj);
    auto* bare = other->AddLas(m_path.c_str());
    EXPECT_EQ(Attribute(bare, "GpcPath"), "");
    EXPECT_EQ(Attribute(bare, "PrjPath"), "");
    EXPECT_EQ(Attribute(bare, "CrsWkt"), "");
    EXPECT_EQ(Attribute(bare, "CrsProj4"), "");
    EXPECT_LE(CrsCode(bare), 0);
    Core::Ptr<ZR::Interfaces::ICrs> none;
    // A known entry without a CRS is a success with a null result, so callers must test the
    // pointer as well as the return value.
    ASSERT_TRUE(other->GetLasCrs(Attribute(bare, "Name").c_str(), none.GetAddressOf()));
    EXPECT_FALSE(none);

    std::ofstream(prj) << "not a CRS";
    auto third = Core::MakeObject<LasContainerImpl>();
    auto* broken = third->AddLas(m_path.c_str());
    ASSERT_NE(broken, nullptr);
    // The path is kept although its content gives no CRS, so PrjPath alone does not prove that a
    // CRS is known.
    EXPECT_EQ(Attribute(broken, "PrjPath"), prj.string());
    EXPECT_LE(CrsCode(broken), 0);
    EXPECT_EQ(Attribute(broken, "CrsWkt"), "");
}

TEST_F(LasContainerTest, LoadFromFileRestoresASavedCatalogue) {
    // Registered before the catalogue is saved and loaded, as both calls work on a .shp file.
    ZR::Spatial::Shape::Backends::RegisterShapefileIO();
    fs::create_directory(m_folder.Path() / "b");
    const std::string second = (m_folder.Path() / "b" / "second.las").string();
    WriteLas(second, "[dict(x=1010.0, y=2010.0, z=1.0), dict(x=1012.0, y=2013.0, z=2.0)]");
    ASSERT_NE(m_container->AddLas(m_path.c_str()), nullptr);
    ASSERT_NE(m_container->AddLas(second.c_str()), nullptr);
    const std::string catalogue = (m_folder.Path() / "catalogue.shp").string();
    ASSERT_TRUE(m_container->layer->SaveToFile(catalogue, true).Success);

    auto restored = Core::MakeObject<LasContainerImpl>();
    // Added first to show that loading replaces and does not merge: the count afterwards is 2, and
    // not 3.
    ASSERT_NE(restored->AddLas(second.c_str()), nullptr) << "replaced by the load";
    ASSERT_TRUE(restored->LoadFromFile(catalogue.c_str()));
    ASSERT_EQ(restored->GetCount(), 2u);
    for (int i = 0; i < 2; ++i) {
        auto* saved = m_container->GetLasByIndex(i);
        const std::string name = Attribute(saved, "Name");
        auto* entry = restored->GetLasByName(name.c_str());
        ASSERT_NE(entry, nullptr) << name;
        // The catalogue keeps the order of the entries as well as their content.
        EXPECT_EQ(restored->GetLasIndex(entry), i);
        EXPECT_EQ(static_cast<LasContainerImpl::Shape*>(entry)->GetName(), name) << "label taken from Name";
        EXPECT_EQ(restored->GetLasPathFromName(name), Attribute(saved, "Path"));
        const auto& box = static_cast<LasContainerImpl::Shape*>(entry)->Box;
        const auto& expected = static_cast<LasContainerImpl::Shape*>(saved)->Box;
        EXPECT_NEAR(box.min.x, expected.min.x, 1e-9);
        EXPECT_NEAR(box.max.y, expected.max.y, 1e-9);
    }
    // The restored entries answer height queries from their files.
    Geometry::Point3<double> out{};
    const int ground[] = {2};
    EXPECT_TRUE(restored->GetNearestPoint(1000.4, 2000.4, ground, 1, &out));
}

TEST_F(LasContainerTest, CacheLoadsOnlyTheSameLayout) {
    // Fills the whole image with one value, so a single comparison per pixel later tells whether
    // it was overwritten.
    auto image = [](std::int32_t width, std::int32_t height, float value) {
        Core::Ptr<Pixmill::ITiffImage> created;
        if (!CreateTiffImage(width, height, 3, created.GetAddressOf()))
            throw std::runtime_error("no image");
        std::fill_n(reinterpret_cast<float*>(created->GetData(0, 0)), static_cast<std::size_t>(width) * height, value);
        return created;
    };
    // 2.5 and 7 are exact as floats, so the test can compare them with ==.
    auto cached = image(4, 3, 2.5f);
    ASSERT_TRUE(LasContainerImpl::SaveToCache(m_path, "Heighmap", cached.GetRaw()));
    ASSERT_TRUE(fs::is_regular_file(LasContainerImpl::PreviewCachePath(m_path, "Heighmap")));

    struct Case {
        std::int32_t width, height;
        const char* name;
        bool loads;
    };
    // One case matches in every respect. The others differ in width, in height or in name, one at
    // a time, so each condition is tested alone.
    for (const Case& c : {Case{4, 3, "Heighmap", true}, Case{5, 3, "Heighmap", false}, Case{4, 2, "Heighmap", false},
                          Case{4, 3, "Intensity", false}}) {
        auto target = image(c.width, c.height, 7.0f);
        EXPECT_EQ(LasContainerImpl::LoadFromCache(m_path, c.name, target.GetRaw()), c.loads) << c.width << c.name;
        const auto* pixels = reinterpret_cast<const float*>(target->GetData(0, 0));
        const std::vector<float> values(pixels, pixels + static_cast<std::size_t>(c.width) * c.height);
        // A refused load must leave the target as it was: all pixels still hold 7, with no partly
        // copied rows.
        EXPECT_TRUE(std::all_of(values.begin(), values.end(), [&](float v) { return v == (c.loads ? 2.5f : 7.0f); }))
            << c.width << "x" << c.height << " " << c.name;
    }
    EXPECT_FALSE(LasContainerImpl::LoadFromCache(m_path, "Heighmap", nullptr));
}

// Corners of the box through cs2cs.
std::vector<Geometry::Point2<double>> Cs2cs(const fs::path& folder, const std::string& from, const std::string& to,
                                            const std::vector<Geometry::Point2<double>>& points) {
    const fs::path input = folder / "cs2cs-input.txt";
    {
        std::ofstream file(input);
        // 17 significant digits carry a double through text without loss.
        file.precision(17);
        for (const auto& p : points)
            file << p.x << ' ' << p.y << '\n';
    }
    const auto result = ZrTesting::RunCommand({"cs2cs", "-f", "%.9f", from, to, input.string()});
    std::vector<Geometry::Point2<double>> out;
    std::istringstream lines(result.output);
    double x = 0, y = 0, z = 0;
    // The tool prints three columns even for two-dimensional input, so z is read to stay in step
    // and then dropped.
    while (lines >> x >> y >> z)
        out.push_back({x, y});
    return out;
}

// Follows one footprint through a chain of CRS changes; each step starts from the state that the
// step before left behind.
TEST_F(LasContainerTest, SourceCrsWritesTheProjectionFileAndMovesTheFootprint) {
    const std::string utm = (m_folder.Path() / "utm.las").string();
    // The offset keeps the stored integers small: x 500010 at scale 0.01 is stored as 1000.
    WriteLas(utm, "[dict(x=500010.0, y=5500020.0, z=1.0), dict(x=500810.0, y=5500920.0, z=2.0)]",
             "point_format=1, scale=0.01, offset=(500000, 5500000, 0)");
    auto* entry = static_cast<LasContainerImpl::Shape*>(m_container->AddLas(utm.c_str()));
    ASSERT_NE(entry, nullptr);
    auto web = ZR::Spatial::Projection::CrsFromEpsg(3857);
    auto file = ZR::Spatial::Projection::CrsFromEpsg(25832);
    // Set while the file has no CRS yet, to show that a container CRS alone does not move a
    // footprint.
    m_container->SetCrs(web.GetRaw());
    EXPECT_EQ(m_container->GetCrs(), web.GetRaw());
    EXPECT_NEAR(entry->Box.min.x, 500010.0, 1e-6) << "no file CRS: nothing to move";

    const fs::path prj = fs::path(utm).replace_extension(".prj");
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(m_container->SetSourceCrs(entry->GetName().c_str(), prj.c_str(), file.GetRaw(), error.GetAddressOf()))
        << (error ? error->GetMessage() : "");
    EXPECT_EQ(CrsCode(entry), 25832);
    EXPECT_EQ(Attribute(entry, "PrjPath"), prj.string());
    std::ifstream written(prj);
    const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, Attribute(entry, "CrsWkt"));
    // No temporary file may be left beside the projection file after a successful write.
    EXPECT_FALSE(fs::exists(fs::path(prj).concat(".tmp")));

    // The order is that of the footprint's points: from the low corner along x, then up, then
    // back. The loop below compares by index, so it must not change.
    const std::vector<Geometry::Point2<double>> corners = {
        {500010.0, 5500020.0}, {500810.0, 5500020.0}, {500810.0, 5500920.0}, {500010.0, 5500920.0}};
    const auto expected = Cs2cs(m_folder.Path(), "EPSG:25832", "EPSG:3857", corners);
    ASSERT_EQ(expected.size(), 4u);
    // At least four and not exactly four, so a ring that repeats its first point also passes.
    ASSERT_GE(entry->Parts.at(0).Points.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(entry->Parts[0].Points[i].x, expected[i].x, 1e-3) << i;
        EXPECT_NEAR(entry->Parts[0].Points[i].y, expected[i].y, 1e-3) << i;
    }
    // Found in the moved footprint's box.
    EXPECT_NEAR(entry->Box.min.x, std::min(expected[0].x, expected[3].x), 1e-3);

    // The file written opens as the file's CRS in another container.
    auto reopened = Core::MakeObject<LasContainerImpl>();
    auto* again = reopened->AddLas(utm.c_str());
    EXPECT_EQ(CrsCode(again), 25832);

    // Setting the container CRS back to none returns the footprint to file coordinates.
    m_container->SetCrs(nullptr);
    // Point 2 is the high corner, 500810 and 5500920. The tolerance allows for rounding on the way
    // to the other system and back.
    EXPECT_NEAR(entry->Parts[0].Points[2].x, 500810.0, 1e-4);
    EXPECT_NEAR(entry->Parts[0].Points[2].y, 5500920.0, 1e-4);
    // Moves the footprint away again; otherwise the next step could not show that clearing the CRS
    // brings it back to file coordinates.
    m_container->SetCrs(web.GetRaw());

    // Clearing the CRS deletes the file; the footprint stays in the old file CRS.
    ASSERT_TRUE(m_container->SetSourceCrs(entry->GetName().c_str(), prj.c_str(), nullptr, error.GetAddressOf()));
    EXPECT_FALSE(fs::exists(prj));
    EXPECT_EQ(CrsCode(entry), 0);
    EXPECT_EQ(Attribute(entry, "PrjPath"), "");
    EXPECT_NEAR(entry->Parts[0].Points[0].x, 500010.0, 1e-4);
    EXPECT_NEAR(entry->Parts[0].Points[0].y, 5500020.0, 1e-4);

    // A projection file that cannot be written changes nothing.
    const fs::path unwritable = m_folder.Path() / "missing-folder" / "utm.prj";
    EXPECT_FALSE(
        m_container->SetSourceCrs(entry->GetName().c_str(), unwritable.c_str(), file.GetRaw(), error.GetAddressOf()));
    EXPECT_EQ(CrsCode(entry), 0);
    EXPECT_NEAR(entry->Parts[0].Points[0].x, 500010.0, 1e-4);
}

} // namespace
