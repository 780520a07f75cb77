// The raster product catalogue against its case file, the distinct products, the timemap
// schema built from them, and the builders' refusals.

#include "TarselFakes.h"

#include <Data/Uuid.h>
#include <Tarsel/Products/RasterProduct.h>
#include <Tarsel/Products/TimemapSchema.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Exceptions.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Tarsel::Products;

using Builder = std::function<RasterProduct(const Instance&, Type)>;

// The functions behind one builder name of the case files, brought to one signature so that a loop
// can call them all alike.
struct Builders {
    Builder product;
    Builder rendered; // empty when the rendered copy is the product itself
};

// Fits a builder that takes only the instance to the Builder signature by dropping the type. The
// lambda holds its own copy of f, since the parameter is gone once this function returns.
template <class F>
Builder Untyped(F f) {
    return [f](const Instance& instance, Type) { return f(instance); };
}

// The keys are the first field of a case line. The map is built on the first call and lives on, so
// the returned reference stays valid. The empty braces make an empty std::function, which throws
// when called, so callers must test it first.
const std::map<std::string, Builders>& BuildersByName() {
    static const std::map<std::string, Builders> builders = {
        {"model", {CreateVegetationModelProduct, CreateRenderedVegetationModelProduct}},
        {"growth", {CreateVegetationGrowthProduct, CreateRenderedVegetationGrowthProduct}},
        {"datemap", {CreateVegetationDateMapProduct, CreateRenderedVegetationDateMapProduct}},
        {"normals", {Untyped(CreateTerrainNormalsProduct), {}}},
        {"mask", {Untyped(CreateVegetationMaskProduct), {}}},
        {"allowed",
         {Untyped(CreateAllowedVegetationHeightProduct), Untyped(CreateRenderedAllowedVegetationHeightProduct)}},
        {"risk", {CreateVegetationRiskAreasProduct, CreateRenderedVegetationRiskAreasProduct}},
        {"prediction", {CreateVegetationPredictionProduct, CreateRenderedVegetationPredictionProduct}},
        {"predictiondate", {CreateVegetationPredictionDateProduct, CreateRenderedVegetationPredictionDateProduct}},
        {"predictedrisk", {CreatePredictedRiskAreasProduct, CreateRenderedPredictedRiskAreasProduct}},
        {"lidar", {Untyped(CreateLidarAcquisitionsProduct), {}}},
        {"lidarvegetation", {Untyped(CreateLidarVegetationProduct), {}}},
    };
    return builders;
}

// Reads the second field of a case line. "-" marks a line without a type; Dtm is then only a
// filler, which the builders wrapped in Untyped never see.
Type TypeOfName(const std::string& name) {
    static const std::map<std::string, Type> types = {{"Dtm", Type::Dtm},
                                                      {"LowVeg", Type::LowVeg},
                                                      {"MidVeg", Type::MidVeg},
                                                      {"HighVeg", Type::HighVeg},
                                                      {"-", Type::Dtm}};
    // An unknown name throws std::out_of_range, so a misspelled type fails the test and does not
    // pass as some default.
    return types.at(name);
}

// GoogleTest constructs the fixture anew for each test, so a test can change its module instance
// without touching the others.
class RasterProductTest : public ::testing::Test {
protected:
    RasterProductTest() {
        Instance = Core::MakeObject<TarselTests::ModuleInstanceFake>();
        // Must be set before a builder runs, because product paths start with this root.
        Instance->Root = "/srv/arborist";
    }

    // Ends with a slash so that a relative path from a case line can be appended as it is:
    // "vegetation/dtm/1000" becomes "/srv/arborist/Data/Raster/vegetation/dtm/1000".
    std::string Raster() const { return Instance->Root + "/Data/Raster/"; }

    // The product's fields as the case line gives them; the rendered copy shares every text.
    void ExpectAsCase(const ZrTesting::CaseLine& line, const RasterProduct& product, const RasterProduct& rendered) {
        SCOPED_TRACE(line.Where());
        // Fields 0 and 1 choose the builder and the type. Then follow path, folder name, name,
        // title, description, category and the path of the rendered copy.
        const auto& f = line.Fields;
        // Guards the indexing below. A failed ASSERT leaves only this helper, so the caller's loop
        // goes on with the next case line.
        ASSERT_EQ(f.size(), 9u);
        EXPECT_EQ(product.path.string(), Raster() + f[2]);
        // Products of the lidar builders are their own root: root and path are equal. The prefix
        // test covers both "lidar" and "lidarvegetation"; the other products have the common
        // raster folder as root.
        EXPECT_EQ(product.root.string(), f[0].starts_with("lidar") ? Raster() + f[2] : Raster());
        EXPECT_EQ(product.folderName, f[3]);
        EXPECT_EQ(product.name, f[4]);
        EXPECT_EQ(product.title, f[5]);
        EXPECT_EQ(product.description, f[6]);
        EXPECT_EQ(product.level, 1000);
        EXPECT_EQ(product.category, std::stoi(f[7]));
        // "-" says that there is no separate rendered copy, so the rendered path must equal the
        // product's.
        EXPECT_EQ(rendered.path.string(), f[8] == "-" ? product.path.string() : Raster() + f[8]);
        EXPECT_EQ(rendered.root, product.root);
        EXPECT_EQ(rendered.folderName, product.folderName);
        EXPECT_EQ(rendered.name, product.name);
        EXPECT_EQ(rendered.title, product.title);
        EXPECT_EQ(rendered.description, product.description);
        EXPECT_EQ(rendered.level, 1000);
    }

    // Within the fixture and its tests this member hides the type of the same name that Builder
    // uses, so the type cannot be written there unqualified.
    Core::Ptr<TarselTests::ModuleInstanceFake> Instance;
};

// Entry i is held against case line i, so adding, removing or moving a catalogue entry needs the
// same change in the case file.
TEST_F(RasterProductTest, TheCatalogueHoldsTheLinesOfTheCaseFileInOrder) {
    const auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("TarselProducts") / "catalogue.cases");
    const auto entries = GetRasterProductEntries(Instance);
    // Both sizes are asserted because one index runs over both lists below.
    ASSERT_EQ(cases.size(), 24u);
    ASSERT_EQ(entries.size(), 24u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ExpectAsCase(cases[i], entries[i].product, entries[i].rendered);
        // The flag splits the catalogue by position: entries 0 to 15 have it unset, 16 to 23 have
        // it set.
        EXPECT_EQ(entries[i].flag, i >= 16) << cases[i].Where();
    }
}

// Calls the builders directly by name, which also reaches combinations of builder and type that
// the catalogue does not list.
TEST_F(RasterProductTest, EveryBuilderGivesItsCaseLine) {
    auto cases = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("TarselProducts") / "catalogue.cases");
    // These lines stay out of catalogue.cases because the test above matches that file one to one
    // with the 24 entries.
    const auto unused = ZrTesting::ReadCaseFile(ZrTesting::CaseFolder("TarselProducts") / "unused_types.cases");
    cases.insert(cases.end(), unused.begin(), unused.end());
    for (const auto& line : cases) {
        const Builders& builders = BuildersByName().at(line.Fields[0]);
        const Type type = TypeOfName(line.Fields[1]);
        const RasterProduct product = builders.product(Instance, type);
        // Without a rendered builder the product is compared with itself, and then only a "-" or
        // the product's own path in the last field passes.
        ExpectAsCase(line, product, builders.rendered ? builders.rendered(Instance, type) : product);
    }
}

TEST_F(RasterProductTest, TextsAreUtf8ByteForByte) {
    EXPECT_EQ(CreateVegetationDateMapProduct(Instance, Type::Dtm).title, "A\xC5\xBEurnost terena");
    // The literal is split after \x8C because a hex escape takes in every hex digit that follows,
    // and the "a" of "as" is one. The other escapes are followed by letters that are not hex
    // digits.
    EXPECT_EQ(CreateVegetationPredictionDateProduct(Instance, Type::MidVeg).title,
              "\xC4\x8C"
              "as napovedi vi\xC5\xA1in (Srednja vegetacija)");
}

// The 24 entries offer 48 paths at most, a product and a rendered copy each. Dropping repeated
// paths and lidar products leaves 42.
TEST_F(RasterProductTest, DistinctProductsHoldEachPathOnceAndNoLidarProduct) {
    const auto products = GetDistinctRasterProducts(Instance);
    ASSERT_EQ(products.size(), 42u);
    std::set<std::string> paths, names;
    for (const auto& product : products) {
        // The second member of the result is false when the path is already in the set, so a
        // repeat is reported with its path.
        EXPECT_TRUE(paths.insert(product.path.string()).second) << product.path;
        names.insert(product.name);
    }
    // Names are fewer than paths because a rendered copy shares its product's name. The two names
    // counted below occur once each, and the other 20 make up the remaining 40 products.
    EXPECT_EQ(names.size(), 22u);
    EXPECT_FALSE(names.contains("lidar"));
    EXPECT_FALSE(names.contains("vegetation"));
    // A product that is its own rendered copy offers the same path twice, and only one of the two
    // may stay.
    EXPECT_EQ(std::count_if(products.begin(), products.end(),
                            [](const RasterProduct& p) { return p.name == "vegetation_normals_dtm"; }),
              1);
    EXPECT_EQ(std::count_if(products.begin(), products.end(),
                            [](const RasterProduct& p) { return p.name == "vegetation_mask"; }),
              1);
    // Product, then rendered copy, in catalogue order.
    EXPECT_EQ(products[0].path.string(), Raster() + "vegetation/dtm/1000");
    EXPECT_EQ(products[1].path.string(), Raster() + "rendered/vegetation/dtm/1000");
}

// The timemap schema takes its column names from the product names, so they must come out equal
// for any data folder while the paths differ.
TEST_F(RasterProductTest, NamesDoNotDependOnTheDataFolder) {
    auto other = Core::MakeObject<TarselTests::ModuleInstanceFake>();
    other->Root = "/elsewhere/x";
    const auto a = GetRasterProductEntries(Instance);
    const auto b = GetRasterProductEntries(other);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].product.name, b[i].product.name);
        EXPECT_NE(a[i].product.path, b[i].product.path);
    }
}

TEST_F(RasterProductTest, BuildersRefuseTheTypesTheyDoNotTake) {
    // Stands for a number that is no valid type. The builders throw on it, whereas ToString at the
    // end answers with an empty text.
    const Type outside = static_cast<Type>(7);
    ZR_EXPECT_THROW_MESSAGE(CreateVegetationModelProduct(Instance, outside), "Unsupported");
    ZR_EXPECT_THROW_MESSAGE(CreateRenderedVegetationModelProduct(Instance, outside), "Unsupported");
    ZR_EXPECT_THROW_MESSAGE(CreateVegetationGrowthProduct(Instance, outside), "Unsupported");
    // A negative value as well, since a check against the upper bound alone would let it through.
    ZR_EXPECT_THROW_MESSAGE(CreateVegetationDateMapProduct(Instance, static_cast<Type>(-1)), "Unsupported");
    // Dtm and LowVeg are valid for vegetation models, but predictions and risk areas refuse them
    // just as they refuse an invalid value. The two groups differ in their message.
    for (Type type : {Type::Dtm, Type::LowVeg, outside}) {
        ZR_EXPECT_THROW_MESSAGE(CreateVegetationPredictionProduct(Instance, type), "Vegetation type not supported");
        ZR_EXPECT_THROW_MESSAGE(CreateRenderedVegetationPredictionDateProduct(Instance, type),
                                "Vegetation type not supported");
        ZR_EXPECT_THROW_MESSAGE(CreateVegetationRiskAreasProduct(Instance, type), "Not supported");
        ZR_EXPECT_THROW_MESSAGE(CreateRenderedPredictedRiskAreasProduct(Instance, type), "Not supported");
    }
    EXPECT_EQ(Raster::Vegetation::ToString(outside), "");
}

TEST(TableProductTest, TheTwoDatabaseLayers) {
    const TableProduct lidar = GetLidarTableProduct();
    ASSERT_EQ(lidar.sources.size(), 1u);
    EXPECT_EQ(lidar.sources[0], "dbo::Lidar");
    EXPECT_EQ(lidar.name, "dbo::Lidar");
    EXPECT_EQ(lidar.title, "Snemanja LiDAR");
    EXPECT_EQ(lidar.description, "Vektorska karta snemanj LiDAR");
    const TableProduct clearances = GetClearancesTableProduct();
    // The sources are paths even for database tables, so the expected list is written as paths
    // while the name is compared as text.
    EXPECT_EQ(clearances.sources, std::vector<std::filesystem::path>{"dbo::Clearances"});
    EXPECT_EQ(clearances.name, "dbo::Clearances");
    EXPECT_EQ(clearances.title, "Posegi v vegetacijo");
    EXPECT_EQ(clearances.description, "Karta uporabniško nastavljivih posegov v vegetacijo");
}

// Building a std::string from a null pointer is undefined, so null becomes a visible marker that a
// failed comparison can print.
std::string Text(const char* text) { return text == nullptr ? "<null>" : text; }

TEST_F(RasterProductTest, TimemapSchemaHasOneDateColumnPerProductName) {
    const Data::Schema schema = BuildTimemapSchema(Instance);
    EXPECT_EQ(Data::Uuid(schema.GetUuid()).ToString(), "abec3587-8d66-4e3e-b5cc-edb83545c777");
    EXPECT_EQ(schema.GetTitle(), "Timemap");
    EXPECT_EQ(schema.GetDescription(), "Timemap attribute schema");
    EXPECT_EQ(Text(schema->GetIdentifierColumn()), "name");

    // Three fixed columns come first, then each product name where it first appears. A product and
    // its rendered copy share a name and so add one column, which gives 3 + 22 = 25.
    std::vector<std::string> expected = {"name", "newest", "oldest"};
    for (const auto& product : GetDistinctRasterProducts(Instance))
        if (std::find(expected.begin(), expected.end(), product.name) == expected.end())
            expected.push_back(product.name);
    ASSERT_EQ(expected.size(), 25u);

    Core::Ptr<Data::Interfaces::IObjectList> names;
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(schema->GetColumnNames(names.GetAddressOf(), error.GetAddressOf()));
    ASSERT_EQ(names->GetCount(), 25u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The list hands out general objects. The cast gives null for anything but a string, and
        // the ASSERT then ends the test before the pointer is used.
        auto* name = dynamic_cast<Data::Interfaces::IString*>(names->GetAt(i));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(Text(name->GetUtf8()), expected[i]) << i;
    }
    // Reads all properties of one column with an error object of its own, so an error left by one
    // column cannot show up under another.
    const auto column = [&](const char* name) {
        Core::Ptr<Core::IErrorCode> e;
        // The values are filled in by position. Type, width and decimals have the same integer
        // type, so swapping two of the calls would still compile and mix up the values.
        struct {
            std::string display, group;
            std::int32_t type, width, decimals;
            bool attribute;
        } c{Text(schema->GetDisplayName(name, e.GetAddressOf())),
            Text(schema->GetGroup(name, e.GetAddressOf())),
            schema->GetType(name, e.GetAddressOf()),
            schema->GetWidth(name, e.GetAddressOf()),
            schema->GetDecimals(name, e.GetAddressOf()),
            schema->GetDisplayAttribute(name, e.GetAddressOf())};
        EXPECT_TRUE(e.IsEmpty()) << name;
        return c;
    };
    auto c = column("name");
    EXPECT_EQ(c.display, "Celica");
    EXPECT_EQ(c.group, "Ažurnost");
    EXPECT_EQ(c.type, 19);
    EXPECT_EQ(c.width, 255);
    EXPECT_TRUE(c.attribute);
    c = column("newest");
    EXPECT_EQ(c.display, "Najnovejši");
    EXPECT_EQ(c.group, "Ažurnost");
    EXPECT_EQ(c.type, 20);
    EXPECT_FALSE(c.attribute);
    c = column("oldest");
    EXPECT_EQ(c.display, "Najstarejši");
    EXPECT_TRUE(c.attribute);
    // One product column as a sample. It belongs to the group "Sloji", whereas "name" and "newest"
    // above are in "Ažurnost".
    c = column("vegetation_chm_HighVeg");
    EXPECT_EQ(c.display, "Visoka vegetacija");
    EXPECT_EQ(c.group, "Sloji");
    EXPECT_EQ(c.type, 20);
    EXPECT_EQ(c.width, 8);
    EXPECT_EQ(c.decimals, 0);
    EXPECT_FALSE(c.attribute);
}

} // namespace
