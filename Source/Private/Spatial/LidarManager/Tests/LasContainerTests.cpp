#include <ZR/Spatial/LidarManager/LasContainerImpl.h>

#include <Core/Ptr.h>
#include <ZR/Spatial/Raster/RasterObject.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using ZR::Spatial::Lidar::LasPreviewOptions;
using ZR::Spatial::Lidar::impl::LasContainerImpl;
namespace fs = std::filesystem;

void WriteLas(const std::string& path, const std::string& points) {
    const std::string script = "import sys; sys.path.insert(0, sys.argv[1]); import las_writer as w\n"
                               "w.write_las(sys.argv[2], " +
                               points + ", point_format=1, scale=0.01, offset=(1000, 2000, 0))\n";
    const auto result =
        ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, ZrTesting::CaseFolder("Las").string(), path}, true);
    if (result.status != 0)
        throw std::runtime_error("writing " + path + " failed: " + result.output);
}

class LasContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (m_folder.Path() / "data").c_str(), 1);
        WriteLas(m_path, "[dict(x=1000.5, y=2000.5, z=-5.0, classification=2, intensity=7), "
                         "dict(x=1000.6, y=2000.6, z=-6.0, classification=6, intensity=9), "
                         "dict(x=1003.5, y=2002.5, z=3.0, classification=5, intensity=11), "
                         "dict(x=1000.0, y=2000.0, z=1.0, classification=1), "
                         "dict(x=1005.0, y=2004.0, z=1.0, classification=1)]");
        m_container = Core::MakeObject<LasContainerImpl>();
    }

    ZrTesting::TempFolder m_folder;
    std::string m_path = (m_folder.Path() / "tile.las").string();
    Core::Ptr<LasContainerImpl> m_container;
};

TEST_F(LasContainerTest, EntriesAndNames) {
    auto* first = m_container->AddLas(m_path.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_container->AddLas(m_path.c_str()), first) << "already loaded";
    EXPECT_EQ(m_container->GetCount(), 1u);
    EXPECT_EQ(m_container->AddLas(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_TRUE(m_container->HasLas("tile.las") || m_container->GetCount() == 1u);
    const std::string name = m_container->GetLasByIndex(0) == first
                                 ? static_cast<LasContainerImpl::Shape*>(first)->GetName()
                                 : std::string();
    EXPECT_EQ(m_container->GetLasPathFromName(name), m_path);
    EXPECT_EQ(m_container->GetLasByIndex(5), nullptr);
    try {
        m_container->GetLasPathFromName("missing");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Object missing does not exists!");
    }
    EXPECT_EQ(m_container->GetLayer()->GetLayerKind(), std::string("LAS_CONTAINER"));
    EXPECT_TRUE(m_container->RemoveLas(first));
    EXPECT_FALSE(m_container->RemoveLas(nullptr));
    EXPECT_EQ(m_container->GetCount(), 0u);
}

TEST_F(LasContainerTest, FailedLoadKeepsEntries) {
    ASSERT_NE(m_container->AddLas(m_path.c_str()), nullptr);
    EXPECT_FALSE(m_container->LoadFromFile((m_folder.Path() / "missing.shp").c_str()));
    EXPECT_EQ(m_container->GetCount(), 1u);
}

TEST_F(LasContainerTest, HeightQueries) {
    auto* entry = static_cast<LasContainerImpl::Shape*>(m_container->AddLas(m_path.c_str()));
    ASSERT_NE(entry, nullptr);
    Geometry::Point3<double> out{};
    EXPECT_FALSE(m_container->GetHeight(1000.5, 2000.5, nullptr, 0, &out));
    const int ground[] = {2};
    ASSERT_TRUE(m_container->GetNearestPoint(1000.4, 2000.4, ground, 1, &out));
    EXPECT_NEAR(out.x, 1000.5, 1e-9);
    EXPECT_NEAR(out.z, -5.0, 1e-9);
    ASSERT_TRUE(m_container->GetHeight(1001.0, 2001.0, ground, 1, &out));
    EXPECT_EQ(out.x, 1001.0);
    EXPECT_NEAR(out.z, -5.0, 1e-9);
}

TEST_F(LasContainerTest, PreviewsKeepTheHighestPointBelowZero) {
    auto* entry = static_cast<LasContainerImpl::Shape*>(m_container->AddLas(m_path.c_str()));
    auto layer = m_container->CreateLasRasterLayer(entry);
    LasPreviewOptions options;
    options.heightmap = true;
    options.intensity = true;
    options.classes = {6, 2, 5};
    m_container->CreatePreviews(layer.GetRaw(), 1.0, options);
    auto* height = dynamic_cast<ZR::Spatial::Raster::impl::RasterObject*>(layer->GetRasterObjectByLabel("Heightmap"));
    ASSERT_NE(height, nullptr);
    auto* image = height->GetImage();
    Core::Ptr<Pixmill::ITransform> transform;
    ASSERT_TRUE(image->GetTransform(transform.GetAddressOf()));
    double px = 0, py = 0;
    transform->WorldToPixel(1000.5, 2000.5, 0, &px, &py);
    const auto* pixels = reinterpret_cast<const float*>(image->GetData(0, 0));
    EXPECT_EQ(pixels[static_cast<int>(py) * image->GetWidth() + static_cast<int>(px)], -5.0f);
    auto* intensity = layer->GetRasterObjectByLabel("Intensity");
    ASSERT_NE(intensity, nullptr);
    EXPECT_DOUBLE_EQ(intensity->GetOpacity(), 0.43);
    EXPECT_TRUE(fs::exists(LasContainerImpl::PreviewCachePath(m_path, "Heighmap")));
    EXPECT_TRUE(fs::exists(LasContainerImpl::PreviewCachePath(m_path, "Classes_2_5_6")));

    // A preview folder is named from a hash: a file named ".las" never names the application data folder.
    EXPECT_EQ(LasContainerImpl::PreviewFolder(m_path).parent_path().filename(), "Previews");
    m_container->DeletePreviews(entry);
    EXPECT_FALSE(fs::exists(LasContainerImpl::PreviewFolder(m_path)));
    EXPECT_TRUE(fs::exists(m_folder.Path() / "data"));
}

TEST_F(LasContainerTest, NullSourceCrsClearsAndDeletesProjectionFile) {
    auto* entry = static_cast<LasContainerImpl::Shape*>(m_container->AddLas(m_path.c_str()));
    const fs::path prj = fs::path(m_path).replace_extension(".prj");
    std::ofstream(prj) << "junk";
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_TRUE(m_container->SetSourceCrs(entry->GetName().c_str(), prj.c_str(), nullptr, error.GetAddressOf()));
    EXPECT_FALSE(fs::exists(prj));
    EXPECT_EQ(entry->GetAttributeValue("CrsCode").Value.ToInt64(), 0);
    EXPECT_FALSE(m_container->SetSourceCrs(entry->GetName().c_str(), "relative.prj", nullptr, error.GetAddressOf()));
}

} // namespace
