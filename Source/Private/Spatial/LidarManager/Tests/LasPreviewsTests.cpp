/*
 * Checks the preview rasters that the container builds from a LAS file: heights, intensities,
 * classes and colours, one labelled raster object for each kind. A test calls CreatePreviews with
 * a set of options, then reads pixels back from the layer by label and world position. Where
 * several points share a pixel, the highest one supplies the value in every raster. Some tests
 * overwrite the LAS file between calls, so the values they read show whether the cache or the file
 * was used.
 */
#include <ZR/Spatial/LidarManager/LasContainerImpl.h>

#include "LidarManagerTestSupport.h"

#include <Core/Ptr.h>
#include <ZR/Spatial/Raster/RasterObject.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using LidarManagerTesting::LasContainerTest;
using LidarManagerTesting::WriteLas;
using ZR::Spatial::Lidar::LasPreviewOptions;
using ZR::Spatial::Lidar::impl::LasContainerImpl;
using ZR::Spatial::Raster::impl::RasterObject;
namespace fs = std::filesystem;

class LasPreviewTest : public LasContainerTest {
protected:
    // The base part must run first: it writes the file and makes the container that AddLas and the
    // layer need.
    void SetUp() override {
        LasContainerTest::SetUp();
        m_entry = static_cast<LasContainerImpl::Shape*>(m_container->AddLas(m_path.c_str()));
        ASSERT_NE(m_entry, nullptr);
        m_layer = m_container->CreateLasRasterLayer(m_entry);
    }

    // Heights, intensities and classes together form the full variant, the one that may be
    // answered from the cache.
    static LasPreviewOptions Full() {
        LasPreviewOptions options;
        options.heightmap = true;
        options.intensity = true;
        options.classes = {2, 5, 6};
        return options;
    }

    // Gives null for a missing label as well as for an object of another type; tests use this to
    // check that no object was made. Pixels and At don't check for it, so their label must exist.
    RasterObject* Object(const char* label) const {
        return dynamic_cast<RasterObject*>(m_layer->GetRasterObjectByLabel(label));
    }

    // Returns a copy in row order, so it doesn't follow later CreatePreviews calls. The width is
    // widened before the multiplication to keep the product out of int range limits.
    std::vector<float> Pixels(const char* label) const {
        auto* image = Object(label)->GetImage();
        const auto* data = reinterpret_cast<const float*>(image->GetData(0, 0));
        return {data, data + static_cast<std::size_t>(image->GetWidth()) * image->GetHeight()};
    }

    // The value of the object's pixel holding the world position.
    float At(const char* label, double x, double y) const {
        auto* image = Object(label)->GetImage();
        Core::Ptr<Pixmill::ITransform> transform;
        EXPECT_TRUE(image->GetTransform(transform.GetAddressOf()));
        double px = 0, py = 0;
        // Rows count down from the highest y: in the 5 by 4 tile, (1000.5, 2000.5) gives px 0.5
        // and py 3.5, so index 3 * 5 + 0 = 15. The position must lie inside the image, since px =
        // width would land on the next row's first pixel.
        transform->WorldToPixel(x, y, 0, &px, &py);
        return Pixels(label).at(static_cast<std::size_t>(py) * image->GetWidth() + static_cast<std::size_t>(px));
    }

    // Rewrites the file with other heights, keeping its size and modification time, so that the preview cache
    // still takes it for the file it was built from.
    void RewriteKeepingTheCacheKey(const std::string& points) {
        const auto size = fs::file_size(m_path);
        const auto time = fs::last_write_time(m_path);
        WriteLas(m_path, points);
        // The size only matches if the new list has as many points in the same point format. A
        // failed assertion leaves this helper but not the calling test.
        ASSERT_EQ(fs::file_size(m_path), size);
        // Writing has changed the time, so it can only be put back afterwards.
        fs::last_write_time(m_path, time);
    }

    LasContainerImpl::Shape* m_entry = nullptr;
    Core::Ptr<ZR::Interfaces::IRasterLayer> m_layer;
};

TEST_F(LasPreviewTest, CachedFullVariantReadsNoPointsUnlessForced) {
    m_container->CreatePreviews(m_layer.GetRaw(), 1.0, Full());
    // The points at z -5 and z -6 share this pixel and -5 wins, along with its intensity 7. Both
    // lie below zero, so an empty pixel's 0 must not count as a height.
    EXPECT_EQ(At("Heightmap", 1000.5, 2000.5), -5.0f);
    EXPECT_EQ(At("Intensity", 1000.5, 2000.5), 7.0f);
    // The cache name is spelled "Heighmap" while the object's label is "Heightmap"; the path has
    // to use the first spelling to find the file.
    const auto cached = fs::last_write_time(LasContainerImpl::PreviewCachePath(m_path, "Heighmap"));

    // Same size, other heights and intensities: the cached previews are what the full variant shows.
    RewriteKeepingTheCacheKey("[dict(x=1000.5, y=2000.5, z=8.0, classification=2, intensity=70), "
                              "dict(x=1000.6, y=2000.6, z=-6.0, classification=6, intensity=9), "
                              "dict(x=1003.5, y=2002.5, z=3.0, classification=5, intensity=11), "
                              "dict(x=1000.0, y=2000.0, z=1.0, classification=1), "
                              "dict(x=1005.0, y=2004.0, z=1.0, classification=1)]");
    m_container->CreatePreviews(m_layer.GetRaw(), 1.0, Full());
    EXPECT_EQ(At("Heightmap", 1000.5, 2000.5), -5.0f) << "taken from the cache";
    EXPECT_EQ(At("Intensity", 1000.5, 2000.5), 7.0f);
    // An unchanged time shows that the cache was not written again with the same content.
    EXPECT_EQ(fs::last_write_time(LasContainerImpl::PreviewCachePath(m_path, "Heighmap")), cached);

    // Any force flag reads the file and rewrites the cache.
    for (const int flag : {0, 1, 2}) {
        auto options = Full();
        options.force[static_cast<std::size_t>(flag)] = true;
        m_container->CreatePreviews(m_layer.GetRaw(), 1.0, options);
        EXPECT_EQ(At("Heightmap", 1000.5, 2000.5), 8.0f) << flag;
        EXPECT_EQ(At("Intensity", 1000.5, 2000.5), 70.0f) << flag;
    }
    m_container->CreatePreviews(m_layer.GetRaw(), 1.0, Full());
    EXPECT_EQ(At("Heightmap", 1000.5, 2000.5), 8.0f) << "the rewritten cache";

    // Only the full variant takes the cache: the heightmap-only variant reads the file.
    RewriteKeepingTheCacheKey(LasContainerTest::TilePoints);
    LasPreviewOptions heights;
    heights.heightmap = true;
    m_container->CreatePreviews(m_layer.GetRaw(), 1.0, heights);
    EXPECT_EQ(At("Heightmap", 1000.5, 2000.5), -5.0f);
}

TEST_F(LasPreviewTest, ColourObjectsOnlyForFilesWithColour) {
    struct Case {
        const char* format;
        bool colour;
    };
    // LAS point format 1 has no colour fields, format 3 has them.
    for (const Case& c : {Case{"point_format=1", false}, Case{"point_format=3, version=(1, 2)", true}}) {
        WriteLas(m_path,
                 "[dict(x=1000.5, y=2000.5, z=2.0, intensity=4, red=100, green=200, blue=300), "
                 "dict(x=1000.6, y=2000.6, z=9.0, intensity=5, red=1000, green=2000, blue=3000), "
                 "dict(x=1005.0, y=2004.0, z=1.0)]",
                 std::string(c.format) + ", scale=0.01, offset=(1000, 2000, 0)");
        // A fresh layer for each case, so objects made for the previous format can't be found by
        // label. It goes into m_layer because Object and At look there.
        auto layer = m_container->CreateLasRasterLayer(m_entry);
        m_layer = layer;
        LasPreviewOptions options;
        options.intensity = true;
        m_container->CreatePreviews(m_layer.GetRaw(), 1.0, options);
        ASSERT_NE(Object("Intensity"), nullptr) << c.format;
        EXPECT_EQ(At("Intensity", 1000.5, 2000.5), 5.0f) << "the highest point's";
        EXPECT_EQ(Object("Heightmap"), nullptr);
        for (const char* label : {"Red", "Green", "Blue"})
            EXPECT_EQ(Object(label) != nullptr, c.colour) << c.format << " " << label;
        if (c.colour) {
            EXPECT_EQ(At("Red", 1000.5, 2000.5), 1000.0f);
            EXPECT_EQ(At("Green", 1000.5, 2000.5), 2000.0f);
            EXPECT_EQ(At("Blue", 1000.5, 2000.5), 3000.0f);
            EXPECT_EQ(Object("Red")->GetRasterColoring(), ZR::Spatial::Raster::Red);
            EXPECT_EQ(Object("Blue")->GetRasterColoring(), ZR::Spatial::Raster::Blue);
            EXPECT_TRUE(fs::exists(LasContainerImpl::PreviewCachePath(m_path, "Green")));
        }
    }
}

TEST_F(LasPreviewTest, HeightmapOnlyClearsAndHidesTheOthers) {
    m_container->CreatePreviews(m_layer.GetRaw(), 1.0, Full());
    ASSERT_NE(Object("Class"), nullptr);
    EXPECT_EQ(At("Class", 1003.5, 2002.5), 5.0f);
    EXPECT_EQ(At("Intensity", 1003.5, 2002.5), 11.0f);
    // Counted after the full variant, when the objects of every requested kind exist.
    const std::size_t objects = m_layer->GetRasterObjectCount();

    LasPreviewOptions heights;
    heights.heightmap = true;
    m_container->CreatePreviews(m_layer.GetRaw(), 1.0, heights);
    EXPECT_EQ(m_layer->GetRasterObjectCount(), objects) << "objects of other kinds stay";
    EXPECT_TRUE(Object("Heightmap")->IsVisible());
    EXPECT_EQ(At("Heightmap", 1003.5, 2002.5), 3.0f);
    for (const char* label : {"Intensity", "Class"}) {
        EXPECT_FALSE(Object(label)->IsVisible()) << label;
        const auto pixels = Pixels(label);
        // Hiding is not enough: the old pixels must be zeroed too, or stale values would reappear
        // once the object is shown again.
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](float v) { return v == 0.0f; })) << label;
    }

    // And back: the classes-only variant shows "Class" and hides the heightmap, still taking the highest point.
    LasPreviewOptions classes;
    classes.classes = {2, 6};
    m_container->CreatePreviews(m_layer.GetRaw(), 1.0, classes);
    EXPECT_TRUE(Object("Class")->IsVisible());
    EXPECT_FALSE(Object("Heightmap")->IsVisible());
    // Classes 2 and 6 are both listed and share the pixel, so height decides between them.
    EXPECT_EQ(At("Class", 1000.5, 2000.5), 2.0f) << "-5 is above -6";
    EXPECT_EQ(At("Class", 1003.5, 2002.5), 0.0f) << "class 5 not listed";
    // The listed classes are part of the cache name, which keeps different selections apart.
    EXPECT_TRUE(fs::exists(LasContainerImpl::PreviewCachePath(m_path, "Classes_2_6")));
}

TEST_F(LasPreviewTest, PointsOnTheFarEdgesAreSkipped) {
    // The layer spans the file's box (1000, 2000) - (1005, 2004): at cell 1 the points at x = 1005 (px = width)
    // and y = 2000 (py = height) fall outside; x = 1000.5 (0 < px < 1) goes to column 0.
    LasPreviewOptions heights;
    heights.heightmap = true;
    m_container->CreatePreviews(m_layer.GetRaw(), 1.0, heights);
    auto* image = Object("Heightmap")->GetImage();
    ASSERT_EQ(image->GetWidth(), 5);
    ASSERT_EQ(image->GetHeight(), 4);
    const auto pixels = Pixels("Heightmap");
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 1.0f), 0) << "the two points at z 1 are both on far edges";
    EXPECT_EQ(pixels.at(3 * 5 + 0), -5.0f) << "column 0 of the bottom row";
    // Of five points, two fall outside and two share a pixel. That leaves -5 at column 0, row 3
    // and 3 at column 3, row 1.
    EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), [](float v) { return v != 0.0f; }), 2);
}

} // namespace
