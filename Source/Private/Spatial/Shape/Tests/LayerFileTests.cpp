// Loading and saving a layer through the back end of its extension: the layer state
// around the back end, loads that never empty the layer on failure and saves that
// never damage the old file.
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonBackend.h>
#include <ZR/Spatial/Shape/Backends/Shapefile/ShapefileBackend.h>
#include <ZR/Spatial/Shape/Backends/WktText/ShapeTextBackend.h>
#include <ZR/Spatial/Shape/ShapeLayerBackends.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerMetadataImpl.h>

#include <Core/ErrorCode.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace ZR::Spatial::Shape;
using namespace ZR::Spatial::Shape::impl;

namespace {

// Opened in binary so that line ends come back as written: the last test compares a text holding
// both CRLF and LF. A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Lines of "x y" points. A line "fail" fails after a partial read, "throw" throws.
// Saving writes one line per shape; a layer named "fail" or "throw" fails after a
// partial write.
class PointTextIO final : public Backends::impl::GenericShapeLayerIOImpl {
public:
    // Clears the columns but not the shapes of the layer it is given. LoadReplacesTheContents
    // starts from a layer with two shapes and expects three afterwards, not five, so LoadFromFile
    // must hand over a target without the old shapes.
    bool Load(const std::string& path, ZR::Spatial::Shape::ShapeLayer& layer) override {
        std::ifstream in(path);
        if (!in)
            return false;
        layer->RemoveAllAttributes();
        layer->AddAttributeHeader("N", 5, nullptr);
        std::string line;
        std::int64_t n = 0;
        while (std::getline(in, line)) {
            // Tested after the columns are replaced and after earlier lines became shapes, so both
            // failures leave a half-filled target: the line "1 2" followed by "fail" has already
            // given one shape and the column N.
            if (line == "fail")
                return false;
            if (line == "throw")
                throw std::runtime_error("broken file");
            const std::string wkt = "POINT(" + line + ")";
            ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObjectFromWkt(wkt.c_str(), wkt.size());
            // Counts from 1, because n grows before its value is taken; LoadReplacesTheContents
            // expects i + 1 in shape i.
            const ::Data::Variant value(++n);
            shape->SetAttributeValueByNameOrAlias("N", &value, nullptr);
        }
        return true;
    }

    bool Save(const std::string& path, ZR::Spatial::Shape::ShapeLayer layer) override {
        LastSavePath = path;
        // Truncates at once. If this path were the layer's real target, its old content would be
        // gone before the failures below, which is what FailedSavesLeaveTheOldFileWhole watches
        // for.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string name = layer->GetName();
        out << name << "\n";
        // By now the name is written, so a failing save leaves a partial file behind. The stream
        // is closed on return as well as during the throw below, so the caller can remove that
        // file.
        if (name == "fail")
            return false;
        if (name == "throw")
            throw std::runtime_error("disk full");
        for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
            const auto* points = layer->GetShapeObject(i)->GetPartPointsConst(0);
            out << points->x << " " << points->y << "\n";
        }
        return true;
    }

    bool Append(const std::string&, ZR::Spatial::Shape::ShapeLayer) override {
        throw std::runtime_error("Not implemented");
    }
    bool IsFileValid(const std::string&) override { return true; }

    // Static because the registered factories make the PointTextIO objects and a test has no
    // pointer to them. It keeps the path of the latest save, also from one test to the next, so
    // read it right after a save.
    static inline std::string LastSavePath;
};

class LayerFiles : public ::testing::Test {
protected:
    // Registers the same class under two extensions, so the one difference between .pts and .set
    // is who handles the target file. For .set the back end gets the real path, for .pts another
    // path beside it.
    void SetUp() override {
        Backends::RegisterShapeLayerIO(".pts", [] { return Core::MakeObject<PointTextIO>(); });
        Backends::RegisterShapeLayerIO(
            ".set", [] { return Core::MakeObject<PointTextIO>(); }, Backends::SaveTarget::BackendManaged);
    }
    void TearDown() override {
        Backends::UnregisterShapeLayerIO(".pts");
        Backends::UnregisterShapeLayerIO(".set");
    }

    // A point layer with a column "Old" and two shapes.
    static Core::Ptr<ShapeLayerImpl> OldLayer() {
        Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(1);
        layer->AddAttributeHeader("Old", 19, nullptr);
        for (const char* wkt : {"POINT(7 7)", "POINT(8 8)"})
            layer->CreateShapeObjectFromWkt(wkt, std::strlen(wkt));
        // Building the layer counts as a change. Clearing the flag here lets a test tell a change
        // it makes itself from the ones made while building.
        layer->SetModified(false);
        return layer;
    }

    // Sorted because a directory iterator gives no fixed order. The tests compare the whole list,
    // so a temporary file left behind by a save shows up as an extra name.
    static std::vector<std::string> Files(const ZrTesting::TempFolder& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ZrTesting::TempFolder m_folder;
};

} // namespace

TEST_F(LayerFiles, LoadReplacesTheContents) {
    const std::string path = m_folder / "points.pts";
    WriteFile(path, "1 2\n3 4\n5 6\n");
    Core::Ptr<ShapeLayerImpl> layer = OldLayer();
    // Kept from before the load to show that the header object outlives it: pointers that callers
    // took earlier must still name the layer's header afterwards.
    ZR::Interfaces::IShapeHeader* header = layer->GetShapeHeader();
    ASSERT_TRUE(layer->LoadFromFile(path).Success);
    EXPECT_EQ(layer->GetShapeObjectCount(), 3);
    EXPECT_EQ(layer->GetAttributeCount(), 1);
    EXPECT_TRUE(layer->ContainsAttribute("N"));
    EXPECT_FALSE(layer->ContainsAttribute("Old"));
    EXPECT_STREQ(layer->GetFileName(), path.c_str());
    EXPECT_TRUE(layer->HasFileName());
    EXPECT_FALSE(layer->IsModified());
    EXPECT_EQ(layer->GetShapeHeader(), header);
    Core::Ptr<::Data::Interfaces::ISchema> schema;
    EXPECT_TRUE(layer->GetAttributeSchema(schema.GetAddressOf(), nullptr));
    EXPECT_TRUE(schema);
    for (std::int32_t i = 0; i < 3; ++i) {
        // Each loaded shape must belong to this layer and share its header and style. A load that
        // fills another layer first has to rebind the shapes, or they would point at the wrong
        // owner.
        ZR::Interfaces::IShapeObject* shape = layer->GetShapeObject(i);
        EXPECT_EQ(shape->GetShapeLayer(), layer.GetRaw());
        EXPECT_EQ(shape->GetShapeHeader(), header);
        EXPECT_EQ(shape->GetStyle(), layer->GetStyle());
        ::Data::Variant n;
        ASSERT_TRUE(shape->GetAttributeVariantByNameOrAlias("N", &n, nullptr));
        EXPECT_EQ(n.ToInt64(), i + 1);
    }
    Core::Ptr<::Data::Interfaces::IObjectList> found;
    EXPECT_EQ(layer->GetShapeObjectsInBoundingBox(2.5, 3.5, 3.5, 4.5, found.GetAddressOf()), 1u);
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> extent;
    ASSERT_TRUE(layer->GetExtent(extent.GetAddressOf()));
    EXPECT_EQ(extent->GetBox()->min.x, 1.0);
    EXPECT_EQ(extent->GetBox()->max.y, 6.0);

    // Saving without changes and without force.
    const auto unchanged = layer->SaveToFile(false);
    EXPECT_FALSE(unchanged.Success);
    // The brackets are empty because loading gave the layer no name, while a save to a path names
    // an unnamed layer after the file.
    EXPECT_EQ(unchanged.Message, "No changes to layer () since last save!");
}

TEST_F(LayerFiles, FailedLoadsKeepTheLayer) {
    struct Case {
        const char* Name;
        const char* Content;
        bool Throws;
    };
    // Five ways to fail. The files with a line "fail" or "throw" break after one good shape,
    // missing.pts is not created because its content is null, and capitals.PTS and other.txt find
    // no back end, since .pts is matched with its case.
    const Case cases[] = {
        {"broken.pts", "1 2\nfail\n", false}, {"missing.pts", nullptr, false},      {"capitals.PTS", "1 2\n", false},
        {"other.txt", "1 2\n", false},        {"thrown.pts", "1 2\nthrow\n", true},
    };
    for (const Case& c : cases) {
        const std::string path = m_folder / c.Name;
        if (c.Content != nullptr)
            WriteFile(path, c.Content);
        Core::Ptr<ShapeLayerImpl> layer = OldLayer();
        if (c.Throws) {
            // An exception of the back end passes through LoadFromFile to the caller, while a
            // plain failure becomes Success false with an empty message.
            ZR_EXPECT_THROW_MESSAGE(layer->LoadFromFile(path), "broken file");
        } else {
            const auto result = layer->LoadFromFile(path);
            EXPECT_FALSE(result.Success) << c.Name;
            EXPECT_EQ(result.Message, "") << c.Name;
            Core::Ptr<::Data::Interfaces::ISchema> schema;
            EXPECT_TRUE(layer->GetAttributeSchema(schema.GetAddressOf(), nullptr));
            EXPECT_TRUE(schema) << c.Name;
            EXPECT_STREQ(layer->GetFileName(), "") << c.Name;
        }
        EXPECT_EQ(layer->GetShapeObjectCount(), 2) << c.Name;
        EXPECT_TRUE(layer->ContainsAttribute("Old")) << c.Name;
        EXPECT_FALSE(layer->HasFileName()) << c.Name;
        Core::Ptr<::Data::Interfaces::IObjectList> found;
        EXPECT_EQ(layer->GetShapeObjectsInBoundingBox(6, 6, 9, 9, found.GetAddressOf()), 2u) << c.Name;
    }
}

TEST_F(LayerFiles, SaveWritesBesideAndRenames) {
    Core::Ptr<ShapeLayerImpl> layer = OldLayer();
    const std::string path = m_folder / "lines.pts";
    WriteFile(path, "old content\n");
    // Goes through without force although the layer has no pending change; the refusal for missing
    // changes is seen with the form of SaveToFile that takes no path.
    ASSERT_TRUE(layer->SaveToFile(path, false).Success);
    EXPECT_STREQ(layer->GetName(), "lines");
    // The first line is the name the back end saw, so the unnamed layer must take the stem "lines"
    // before Save runs, not after it.
    EXPECT_EQ(ReadFile(path), "lines\n7 7\n8 8\n");
    // The back end wrote to another path in the same folder with the same extension. The same
    // folder keeps the later rename within one file system, and the extension still suits a back
    // end that looks at it.
    EXPECT_NE(PointTextIO::LastSavePath, path);
    EXPECT_EQ(std::filesystem::path(PointTextIO::LastSavePath).parent_path(), m_folder.Path());
    EXPECT_EQ(std::filesystem::path(PointTextIO::LastSavePath).extension(), ".pts");
    EXPECT_TRUE(layer->HasFileName());
    EXPECT_FALSE(layer->IsModified());
    EXPECT_EQ(Files(m_folder), std::vector<std::string>{"lines.pts"});

    // A named layer keeps its name.
    layer->SetName("roads");
    const std::string second = m_folder / "second.pts";
    ASSERT_TRUE(layer->SaveToFile(second, false).Success);
    EXPECT_STREQ(layer->GetName(), "roads");

    // A back end that manages its own files writes the target itself.
    const std::string set = m_folder / "set.set";
    ASSERT_TRUE(layer->SaveToFile(set, false).Success);
    EXPECT_EQ(PointTextIO::LastSavePath, set);
}

TEST_F(LayerFiles, FailedSavesLeaveTheOldFileWhole) {
    for (const char* name : {"fail", "throw"}) {
        Core::Ptr<ShapeLayerImpl> layer = OldLayer();
        layer->SetName(name);
        layer->SetModified(true);
        const std::string path = m_folder / "kept.pts";
        WriteFile(path, "old content\n");
        if (std::string(name) == "throw")
            ZR_EXPECT_THROW_MESSAGE(layer->SaveToFile(path, false), "disk full");
        else
            EXPECT_FALSE(layer->SaveToFile(path, false).Success);
        EXPECT_EQ(ReadFile(path), "old content\n") << name;
        EXPECT_EQ(Files(m_folder), std::vector<std::string>{"kept.pts"}) << name;
        EXPECT_FALSE(layer->HasFileName()) << name;
        EXPECT_STREQ(layer->GetFileName(), "") << name;
        EXPECT_TRUE(layer->IsModified()) << name;
    }
    // An unnamed layer stays unnamed after a failed save; an unknown extension fails.
    Core::Ptr<ShapeLayerImpl> layer = OldLayer();
    EXPECT_FALSE(layer->SaveToFile(m_folder / "x.unknown", false).Success);
    EXPECT_STREQ(layer->GetName(), "");
}

TEST_F(LayerFiles, SaveRulesOfTheFileAssociation) {
    Core::Ptr<ShapeLayerImpl> layer = OldLayer();
    layer->SetName("parcels");
    const auto noFile = layer->SaveToFile(false);
    EXPECT_FALSE(noFile.Success);
    EXPECT_EQ(noFile.Message, "No file (output destination) was specified!");

    const std::string path = m_folder / "parcels.pts";
    layer->SetFileName(path.c_str());
    EXPECT_TRUE(layer->HasFileName());
    // Setting the name and the file name is enough of a change since OldLayer cleared the flag, so
    // no force is needed. This save clears the flag again, the next one is refused, and force
    // passes over that rule.
    EXPECT_TRUE(layer->SaveToFile(false).Success);
    EXPECT_EQ(layer->SaveToFile(false).Message, "No changes to layer (parcels) since last save!");
    EXPECT_TRUE(layer->SaveToFile(true).Success);
    // A failed save elsewhere keeps the layer on its own file.
    layer->SetName("fail");
    EXPECT_FALSE(layer->SaveToFile(m_folder / "elsewhere.pts", true).Success);
    EXPECT_STREQ(layer->GetFileName(), path.c_str());
    layer->SetName("parcels");

    layer->SetReadOnly(true);
    const auto readOnly = layer->SaveToFile(path, false);
    EXPECT_FALSE(readOnly.Success);
    EXPECT_EQ(readOnly.Message, "Layer marked as readonly!");
    // Force does not help a read-only layer in the form without a path, but it does in the form
    // with one, as the next line shows.
    EXPECT_EQ(layer->SaveToFile(true).Message, "ShapeLayer [parcels] is marked as read only! Changes are not saved.");
    EXPECT_TRUE(layer->SaveToFile(path, true).Success);

    // The order matters: while a layer is read-only its modified flag cannot be cleared, and with
    // the flag still set the last check would not show that removing the file name marks a change.
    layer->SetReadOnly(false);
    layer->SetModified(false);
    layer->SetFileName("");
    EXPECT_FALSE(layer->HasFileName());
    EXPECT_STREQ(layer->GetFileName(), "");
    EXPECT_TRUE(layer->IsModified());
}

TEST(ShapeLayerMetadata, FreshObjectAndExtents) {
    Core::Ptr<ShapeLayerMetadataImpl> metadata = Core::MakeObject<ShapeLayerMetadataImpl>();
    ZR::Interfaces::IShapeLayerMetadata* face = metadata.GetRaw();
    EXPECT_EQ(face->GetBaseGeometryType(), 0);
    EXPECT_EQ(face->GetGeometryType(), 0);
    EXPECT_EQ(face->GetFeatureCount(), 0);
    EXPECT_STREQ(face->GetName(), "");
    EXPECT_EQ(face->GetCrs(), nullptr);
    Core::Ptr<::Data::Interfaces::IObjectList> headers;
    ASSERT_TRUE(face->GetAttributeHeaders(headers.GetAddressOf()));
    EXPECT_EQ(headers->GetCount(), 0u);
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> first, second;
    ASSERT_TRUE(face->GetExtent(first.GetAddressOf()));
    ASSERT_TRUE(face->GetExtent(second.GetAddressOf()));
    EXPECT_NE(first.GetRaw(), second.GetRaw());
    // An extent without points is turned inside out, so the first point added by comparing minimum
    // and maximum sets both ends.
    EXPECT_EQ(first->GetBox()->min.x, std::numeric_limits<double>::max());
    EXPECT_EQ(first->GetBox()->max.z, -std::numeric_limits<double>::max());
    ZR::Interfaces::IBoundingBox3d* held = first.GetRaw();
    EXPECT_FALSE(face->GetExtent(&held));
    EXPECT_EQ(held, first.GetRaw());
    EXPECT_FALSE(face->GetExtent(nullptr));
    EXPECT_FALSE(face->GetAttributeHeaders(nullptr));

    struct Case {
        std::int32_t Code;
        std::int32_t Kind;
    };
    // In these cases the leading hex digit does not change the kind: 0x1006 ends in 6 and gives 3,
    // 0x3005 ends in 5 and gives 2, while 7 gives 0. GetGeometryType returns the full code
    // unchanged.
    for (const Case c : {Case{0x1006, 3}, Case{7, 0}, Case{4, 1}, Case{0x3005, 2}}) {
        metadata->SetGeometryTypeCode(c.Code);
        EXPECT_EQ(face->GetBaseGeometryType(), c.Kind) << c.Code;
        EXPECT_EQ(face->GetGeometryType(), c.Code);
    }
    // The second argument is the minimum y. The z range becomes 0 instead of keeping the inverted
    // start values, as the check of max z shows.
    metadata->SetExtent2d(1, 2, 3, 4);
    metadata->Attributes.AddHeaderObject("A", 19);
    metadata->Attributes.AddHeaderObject("B", 5);
    metadata->Name = "roads";
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> box;
    ASSERT_TRUE(face->GetExtent(box.GetAddressOf()));
    EXPECT_EQ(box->GetBox()->min.y, 2.0);
    EXPECT_EQ(box->GetBox()->max.z, 0.0);
    Core::Ptr<::Data::Interfaces::IObjectList> columns;
    ASSERT_TRUE(face->GetAttributeHeaders(columns.GetAddressOf()));
    ASSERT_EQ(columns->GetCount(), 2u);
    EXPECT_STREQ(Core::Ptr<Core::IObject>(columns->GetAt(1)).Cast<ZR::Interfaces::IAttributeHeader>()->GetName(), "B");
    EXPECT_STREQ(face->GetName(), "roads");
}

TEST(LayerFileBackends, ShapefileAndWktTextByExtension) {
    Backends::RegisterShapefileIO();
    Backends::RegisterGeoJsonIO();
    Backends::RegisterShapeTextIO();
    ZrTesting::TempFolder folder;
    Core::Ptr<ShapeLayerImpl> layer = CreateShapeLayer(3);
    layer->AddAttributeHeader("Name", 19, nullptr);
    for (const char* wkt : {"POLYGON((0 0,0 4,4 4,4 0,0 0))", "POLYGON((10 10,10 12,12 12,12 10,10 10))"}) {
        ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObjectFromWkt(wkt, std::strlen(wkt));
        const ::Data::Variant name = ::Data::Variant::FromString("parcel");
        shape->SetAttributeValueByNameOrAlias("Name", &name, nullptr);
    }
    const std::string shp = folder / "parcels.shp";
    ASSERT_TRUE(layer->SaveToFile(shp, false).Success);
    EXPECT_STREQ(layer->GetName(), "parcels");
    EXPECT_TRUE(std::filesystem::exists(folder / "parcels.dbf"));

    // GeoJSON by its extension too.
    const std::string geojson = folder / "parcels.geojson";
    ASSERT_TRUE(layer->SaveToFile(geojson, true).Success);
    Core::Ptr<ShapeLayerImpl> fromJson = CreateShapeLayer(0);
    ASSERT_TRUE(fromJson->LoadFromFile(geojson).Success);
    EXPECT_EQ(fromJson->GetShapeObjectCount(), 2);
    EXPECT_EQ(fromJson->GetBaseGeometryType(), 3);

    Core::Ptr<ShapeLayerImpl> loaded = CreateShapeLayer(0);
    ASSERT_TRUE(loaded->LoadFromFile(shp).Success);
    EXPECT_EQ(loaded->GetShapeObjectCount(), 2);
    EXPECT_EQ(loaded->GetBaseGeometryType(), 3);
    ::Data::Variant name;
    ASSERT_TRUE(loaded->GetShapeObject(1)->GetAttributeVariantByNameOrAlias("Name", &name, nullptr));
    EXPECT_EQ(name.ToString(), "parcel");

    // A failed load keeps what the layer held, though the back end empties its target.
    const auto missing = loaded->LoadFromFile(folder / "missing.shp");
    EXPECT_FALSE(missing.Success);
    EXPECT_EQ(loaded->GetShapeObjectCount(), 2);
    EXPECT_TRUE(loaded->ContainsAttribute("Name"));
    EXPECT_STREQ(loaded->GetFileName(), shp.c_str());
    EXPECT_TRUE(loaded->HasFileName());

    const std::string wkt = folder / "lines.wkt";
    {
        // The block closes the stream before the file is loaded, so no text is left in its buffer.
        // The mixed line ends check that the reader takes both.
        std::ofstream file(wkt, std::ios::binary);
        file << "LINESTRING(0 0,1 1)\r\nLINESTRING(2 2,3 3)\n";
    }
    Core::Ptr<ShapeLayerImpl> lines = CreateShapeLayer(0);
    ASSERT_TRUE(lines->LoadFromFile(wkt).Success);
    EXPECT_EQ(lines->GetShapeObjectCount(), 2);
    EXPECT_EQ(lines->GetBaseGeometryType(), 2);
    // The text back end does not write; the file stays as it was.
    EXPECT_FALSE(lines->SaveToFile(wkt, true).Success);
    EXPECT_EQ(ReadFile(wkt), "LINESTRING(0 0,1 1)\r\nLINESTRING(2 2,3 3)\n");
}
