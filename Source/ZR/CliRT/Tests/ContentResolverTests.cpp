#include "ContentResolvers.h"
#include "DocumentResolvers.h"
#include "ListResolvers.h"
#include "ResolverTestSupport.h"
#include "ShapeResolvers.h"

#include <Data/Interfaces/IColumn.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IXmlDocument.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

namespace {

using namespace ZrResolverTests;
namespace fs = std::filesystem;

// A 1x1 PNG.
const char* const PngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
const char* const TwoPoints =
    R"({"type":"FeatureCollection","features":[)"
    R"({"type":"Feature","properties":{"n":1},"geometry":{"type":"Point","coordinates":[1,2]}},)"
    R"({"type":"Feature","properties":{"n":2},"geometry":{"type":"Point","coordinates":[3,4]}}]})";

std::string FileUrl(const fs::path& path) { return "file://" + path.string(); }

class ContentResolvers : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ContentServer& server = SharedContentServer();
        if (!server.Running())
            return;
        server.Put("doc.rtf", "{\\rtf1 served}");
        server.Put("page.html", "<!DOCTYPE html><html></html>");
        server.Put("doc.xml", "<a><b/></a>");
        server.Put("rows.csv", "a,b\n1,2\n3,4\n");
        server.Put("rows.json", R"([{"a":1},{"a":2},{"a":3}])");
        server.Put("points.geojson", TwoPoints);
        server.Put("bad.json", "{not json");
    }
    void SetUp() override {
        if (!SharedContentServer().Running())
            GTEST_SKIP() << "python3 content server did not start";
        SharedContentServer().ClearRequests();
    }
    static std::string Url(const std::string& path) { return SharedContentServer().Url(path); }

    ZrTesting::TempFolder m_folder;
};

TEST_F(ContentResolvers, DocumentsFromTextFilesAndDownloads) {
    const fs::path root = fs::weakly_canonical(m_folder.Path());
    WriteFile(root / "doc.rtf", "\xEF\xBB\xBF{\\rtf1 from file}");
    WriteFile(root / "notxml.xml", "<a>");
    fs::create_directories(root / "folder");
    const std::string missing = (root / "missing.html").string();
    struct Case {
        Resolver resolver;
        std::string value;
        std::string outcome;
    };
    const Case cases[] = {
        {&ResolveRtfProperty, "{\\rtf1 inline}", "true"},
        {&ResolveRtfProperty, (root / "doc.rtf").string(), "true"},
        // A lower-case doctype is not inline HTML: it becomes a file path that does not exist.
        {&ResolveHtmlProperty, "<!doctype html>",
         "Path does not exists: file:///" + fs::current_path().relative_path().string() + "/<!doctype html>"},
        {&ResolveHtmlProperty, missing, "Path does not exists: " + FileUrl(missing)},
        {&ResolveXmlProperty, (root / "notxml.xml").string(),
         "Path content is not xml!: " + FileUrl(root / "notxml.xml")},
        {&ResolveXmlProperty, (root / "folder").string(), "false"},
        {&ResolveXmlProperty, "<a/>", "true"},
        {&ResolveRtfProperty, Url("/doc.rtf"), "true"},
        {&ResolveRtfProperty, Url("/page.html"), "Downloaded content is not rtf!: Url: " + Url("/page.html")},
        {&ResolveRtfProperty, Url("/status/404"),
         "Failed to download rtf content: Request failed with status code 404 and message: status 404 body"},
        {&ResolveHtmlProperty, Url("/page.html"), "true"},
        {&ResolveXmlProperty, Url("/doc.xml?x=1"), "true"},
        {&ResolveXmlProperty, "ftp://h/doc.xml", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Data::Properties set =
            c.resolver == &ResolveXmlProperty ? SetWith("IXmlDocument", ValueType::XmlDocument) : SetWith("IDocument");
        EXPECT_EQ(Attempt(c.resolver, set, c.value), c.outcome);
    }
    // The inline switches and the file switch decide what is tried.
    Data::Properties set = SetWith("IXmlDocument", ValueType::XmlDocument);
    EXPECT_EQ(Attempt(&ResolveXmlProperty, set, "<a/>", With([](auto& o) { o.ResolveXml = false; })),
              "Path does not exists: file://" + (fs::current_path() / "<a/>").string());
    EXPECT_EQ(Attempt(&ResolveRtfProperty, set, (root / "doc.rtf").string(), With([](auto& o) {
                  o.ResolveFiles = false;
                  o.ResolveUrls = false;
              })),
              "false");
    // The byte-order mark is dropped; XML is stored with its own value type.
    Data::Properties rtf = SetWith("IRtfDocument");
    ASSERT_EQ(Attempt(&ResolveRtfProperty, rtf, (root / "doc.rtf").string()), "true");
    EXPECT_STREQ(Stored<Data::Interfaces::IRtfDocument>(rtf)->GetText()->GetUtf8(), "{\\rtf1 from file}");
    Data::Properties xml = SetWith("IXmlDocument", ValueType::XmlDocument);
    ASSERT_EQ(Attempt(&ResolveXmlProperty, xml, "<a/>"), "true");
    EXPECT_EQ(xml.GetValue("Value").GetType(), ValueType::XmlDocument);
}

TEST_F(ContentResolvers, DownloadsAskWithTheResolversMediaTypes) {
    Data::Properties set = SetWith("IXmlDocument", ValueType::XmlDocument);
    ASSERT_EQ(Attempt(&ResolveXmlProperty, set, Url("/doc.xml?a=1&b=2")), "true");
    Data::Properties image = SetWith("IImage");
    ASSERT_EQ(Attempt(&ResolveImageProperty, image, Url("/status/500")).rfind("Failed to download Image content: ", 0),
              0u);
    const auto requests = SharedContentServer().Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Path, "/doc.xml?a=1&b=2");
    const auto header = [](const ZrTesting::LoggedRequest& request, const std::string& name) {
        for (const auto& [key, value] : request.Headers)
            if (key == name)
                return value;
        return std::string();
    };
    EXPECT_EQ(header(requests[0], "Accept"), "text/xml");
    EXPECT_EQ(header(requests[0], "User-Agent"), "HttpClient/1.0");
    EXPECT_EQ(header(requests[1], "Accept"), "image/*;q=0.8, image/jpeg;q=0.8");
}

TEST_F(ContentResolvers, Tables) {
    const fs::path root = fs::weakly_canonical(m_folder.Path());
    WriteFile(root / "rows.json", "\xEF\xBB\xBF[{\"x\":1},{\"x\":2}]");
    WriteFile(root / "scalar.json", "42");
    WriteFile(root / "empty.csv", "");
    struct Case {
        std::string value;
        std::string outcome;
        std::string columns; // names joined by ","
        std::int64_t rows;
    };
    const Case cases[] = {
        {R"([{"a":1,"b":2},{"b":3,"c":{"d":[1]}}])", "true", "a,b,c", 2},
        {R"({"a":"x"})", "true", "a", 1},
        {R"([{"a":1},2])",
         "Object in the array is not of the type object! Data structure is inconsistent across array!", "", 0},
        {(root / "rows.json").string(), "true", "x", 2},
        {(root / "scalar.json").string(), "true", "42", 0}, // a JSON scalar in a file is CSV
        {(root / "empty.csv").string(),
         "Size cannot be 0. We don't call strlen internally because data might not contain null terminator!", "", 0},
        {(root / "missing.csv").string(), "File " + (root / "missing.csv").string() + " not found!", "", 0},
        {Url("/rows.json"), "true", "[{\"a\":1}", 0}, // a download is always CSV
        {Url("/rows.csv"), "true", "a,b", 2},
        {"ftp://h/rows.csv", "false", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Data::Properties set = SetWith("ITable");
        ASSERT_EQ(Attempt(&ResolveTableProperty, set, c.value), c.outcome);
        if (c.outcome != "true")
            continue;
        const Core::Ptr<Data::Interfaces::ITable> table = Stored<Data::Interfaces::ITable>(set);
        ASSERT_TRUE(table);
        std::string names;
        for (std::int32_t i = 0; i < table->GetColumnCount(); ++i) {
            Data::Interfaces::IColumn* column = table->GetColumnAt(i, nullptr);
            names += (i ? "," : "") + std::string(column->GetName());
        }
        if (c.value.find("rows.json") == std::string::npos || c.value.front() == '/') {
            EXPECT_EQ(names, c.columns);
        }
        EXPECT_EQ(table->GetRowCount(), c.rows);
    }
    // Rows lack the cells of names their object did not have; a CSV download is named after its file.
    Data::Properties set = SetWith("ITable");
    ASSERT_EQ(Attempt(&ResolveTableProperty, set, R"([{"a":1,"b":2},{"b":3,"c":4}])"), "true");
    const Core::Ptr<Data::Interfaces::ITable> table = Stored<Data::Interfaces::ITable>(set);
    const auto cell = [&](std::int64_t row, const char* name) {
        Data::Variant value;
        table->GetValue(row, table->GetColumn(name, nullptr), &value, nullptr);
        return value;
    };
    EXPECT_EQ(cell(0, "c").GetType(), ValueType::Null);
    EXPECT_EQ(cell(1, "a").GetType(), ValueType::Null);
    EXPECT_EQ(cell(1, "c").ToInt64(), 4);
    Data::Properties named = SetWith("ITable");
    ASSERT_EQ(Attempt(&ResolveTableProperty, named, Url("/rows.csv")), "true");
    EXPECT_STREQ(Stored<Data::Interfaces::ITable>(named)->GetName(), "rows.csv");
    // Inline JSON off: the text is a path.
    Data::Properties off = SetWith("ITable");
    EXPECT_EQ(Attempt(&ResolveTableProperty, off, R"({"a":1})", With([](auto& o) {
                  o.ResolveJson = false;
                  o.ResolveFiles = false;
              })),
              "false");
}

TEST_F(ContentResolvers, Images) {
    const fs::path root = fs::weakly_canonical(m_folder.Path());
    Data::Properties inlineSet = SetWith("IImage");
    ASSERT_EQ(Attempt(&ResolveImageProperty, inlineSet, std::string(R"({"base64":")") + PngBase64 + "\"}"), "true");
    const Core::Ptr<Pixmill::IImage> image = Stored<Pixmill::IImage>(inlineSet);
    ASSERT_TRUE(image);
    WriteFile(root / "text.png", "not an image");
    WriteFile(root / "{\"x\":1}", "exists");
    struct Case {
        std::string value;
        std::string outcome;
    };
    const Case cases[] = {
        {R"({"x":1})", R"(Missing 'base64' property within json! Json was: {"x":1})"},
        {(root / "text.png").string(), "Invalid file!"},
        {(root / "missing.png").string(),
         "File does not exists [" + (root / "missing.png").string() + "] while trying to resolve key Value"},
        {"ftp://h/a.png", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Data::Properties set = SetWith("IImage");
        EXPECT_EQ(Attempt(&ResolveImageProperty, set, c.value), c.outcome);
    }
    // A served error page reaches the image library, whose message is raised.
    Data::Properties page = SetWith("IImage");
    const std::string served = Attempt(&ResolveImageProperty, page, Url("/page.html"));
    EXPECT_NE(served, "true");
    EXPECT_EQ(served.find("Failed to download Image content"), std::string::npos);
}

TEST_F(ContentResolvers, ShapeLayers) {
    const fs::path root = fs::weakly_canonical(m_folder.Path());
    WriteFile(root / "points.geojson", TwoPoints);
    WriteFile(root / "notgeo.json", "[1,2]");
    ASSERT_EQ(ZrTesting::RunCommand(
                  {"ogr2ogr", "-q", "-f", "GPKG", (root / "points.gpkg").string(), (root / "points.geojson").string()})
                  .status,
              0);
    ASSERT_EQ(ZrTesting::RunCommand({"ogr2ogr", "-q", "-f", "ESRI Shapefile", (root / "points.shp").string(),
                                     (root / "points.geojson").string()})
                  .status,
              0);
    fs::copy_file(root / "points.gpkg", root / "upper.GPKG");
    struct Case {
        std::string value;
        std::string outcome;
        std::int64_t count;
    };
    const Case cases[] = {
        {TwoPoints, "true", 2},
        {(root / "points.geojson").string(), "true", 2},
        {(root / "points.gpkg").string(), "true", 2},
        {(root / "points.shp").string(), "true", 2},
        {"file://" + (root / "points.gpkg").string(), "true", 2},
        {Url("/points.geojson"), "true", 2},
        {(root / "upper.GPKG").string(), "File is not supported! " + (root / "upper.GPKG").string(), 0},
        {(root / "missing.gpkg").string(), "Path does not exists: " + FileUrl(root / "missing.gpkg"), 0},
        {Url("/status/404"),
         "Failed to download ShapeLayer content: Request failed with status code 404 and message: status 404 body", 0},
        {"ftp://h/points.geojson", "false", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Data::Properties set = SetWith("IShapeLayer");
        ASSERT_EQ(Attempt(&ResolveShapeLayerProperty, set, c.value), c.outcome);
        if (c.outcome == "true") {
            EXPECT_EQ(Stored<ZR::Interfaces::IShapeLayer>(set)->GetShapeObjectCount(), c.count);
        }
    }
    // Not GeoJSON: the shape library's own message; an inline array is no inline layer.
    Data::Properties set = SetWith("IShapeLayer");
    const std::string notGeo = Attempt(&ResolveShapeLayerProperty, set, (root / "notgeo.json").string());
    EXPECT_NE(notGeo, "true");
    EXPECT_NE(notGeo.find("geojson"), std::string::npos) << notGeo;
    EXPECT_EQ(Attempt(&ResolveShapeLayerProperty, set, "[1,2]", With([](auto& o) { o.ResolveFiles = false; })),
              "false");
    EXPECT_EQ(Attempt(&ResolveShapeLayerProperty, set, TwoPoints, With([](auto& o) {
                  o.ResolveJson = false;
                  o.ResolveFiles = false;
              })),
              "false");
}

TEST_F(ContentResolvers, JsonDocumentsFromFilesAndDownloads) {
    const fs::path root = fs::weakly_canonical(m_folder.Path());
    WriteFile(root / "a.json", "\xEF\xBB\xBF{\"a\":1}");
    WriteFile(root / "bad.json", "{x");
    const auto noInline = With([](auto& o) { o.ResolveJson = false; });
    Data::Properties set = SetWith("IJsonDocument", ValueType::JsonDocument);
    ASSERT_EQ(Attempt(&ResolveJsonProperty, set, (root / "a.json").string(), noInline), "true");
    EXPECT_EQ(set.GetValue("Value").ToJsonDocument().GetCompactText(), "{\"a\":1}");
    Data::Properties bad = SetWith("IJsonDocument", ValueType::JsonDocument);
    EXPECT_EQ(Attempt(&ResolveJsonProperty, bad, (root / "bad.json").string(), noInline),
              "Path content is not json!: " + FileUrl(root / "bad.json"));
    // A downloaded body is stored as it came, valid or not.
    Data::Properties served = SetWith("IJsonDocument", ValueType::JsonDocument);
    ASSERT_EQ(Attempt(&ResolveJsonProperty, served, Url("/bad.json"), noInline), "true");
    EXPECT_FALSE(Stored<Data::Interfaces::IJsonDocument>(served)->IsValid());
    Data::Properties missing = SetWith("IJsonDocument", ValueType::JsonDocument);
    EXPECT_EQ(Attempt(&ResolveJsonProperty, missing, Url("/status/404"), noInline),
              "Failed to download json content: Request failed with status code 404 and message: status 404 body");
}

} // namespace
