/*
 * Tests products, their pixel layers, the containers and the raster fill on granules that a Python
 * script writes into a temporary folder. The fixture's helpers make a file, open it and ask for a
 * layer or its error, so a test mostly states options and expected results. The default granule
 * has 3 scanlines of 4 pixels, and many expected values are computed from the pixel index k =
 * scanline * 4 + column. Some results are compared with what h5py, ncdump and date report for the
 * same input.
 */
#include "RasterTestSupport.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/String.h>
#include <Data/Variant.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/NetCdf.h>
#include <ZR/Spatial/Raster/RasterFill.h>
#include <ZR/Spatial/Raster/SatelliteFills.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using ZR::Interfaces::INetCdf;
using ZR::Interfaces::INetCdfContainer;
using ZR::Interfaces::ISentinel5Container;
using ZR::Interfaces::IShapeLayer;

namespace {

// Returns an empty text when the call succeeds, so comparing with a message also checks that
// something was thrown. Exceptions not derived from std::exception pass through.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The tests share one folder for the whole suite, so every granule needs a file name of its own.
class NetCdfProducts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { folder = new ZrTesting::TempFolder(); }
    static void TearDownTestSuite() { delete folder; }

    // The script path is relative, so the tests must run from the directory that holds
    // TestingData. Options are appended to the command line and change single properties of the
    // default granule.
    static std::string Granule(const std::string& name, const std::vector<std::string>& options = {}) {
        const std::string path = (folder->Path() / name).string();
        std::vector<std::string> command = {"/usr/bin/python3", "TestingData/NetCdf/make_files.py", "granule", path};
        command.insert(command.end(), options.begin(), options.end());
        const auto result = ZrTesting::RunCommand(command, true);
        // Throwing with the script's output makes a failed setup show its cause instead of a later
        // error about a missing file.
        if (result.status != 0)
            throw std::runtime_error("make_files.py failed: " + result.output);
        return path;
    }

    static Core::Ptr<INetCdf> Product(const std::string& path) { return ZR::Spatial::Raster::OpenNetCdf(path); }

    // Null arguments leave that filter out. The box is four numbers in the order minimum x,
    // minimum y, maximum x, maximum y.
    static Core::Ptr<IShapeLayer> PixelLayer(INetCdf& product, const std::vector<std::string>* variables = nullptr,
                                             const double* box = nullptr, Data::Interfaces::IDateTime* from = nullptr,
                                             Data::Interfaces::IDateTime* to = nullptr) {
        // Without variables the list stays null, which asks for all of them; it is not the same as
        // an empty list.
        Core::Ptr<Data::Interfaces::IObjectList> list;
        if (variables != nullptr) {
            Data_CreateObjectList(list.GetAddressOf());
            for (const auto& name : *variables)
                list->Add(Data::String(name).GetInterface().GetRaw());
        }
        Core::Ptr<ZR::Interfaces::IBoundingBox2d> filter;
        if (box != nullptr) {
            ZRSpatial_CreateBoundingBox2d(filter.GetAddressOf());
            ZR::Interfaces::IBoundingBox2d::Box b;
            b.min.x = box[0];
            b.min.y = box[1];
            b.max.x = box[2];
            b.max.y = box[3];
            filter->SetBox(&b);
        }
        Core::Ptr<IShapeLayer> layer;
        Core::ErrorCode error;
        // Success is checked here, so an empty pointer returned to a test means that the call
        // worked but made no layer.
        EXPECT_TRUE(product.CreatePixelLayer(list.GetRaw(), filter.GetRaw(), from, to, layer.GetAddressOf(),
                                             error.GetAddressOf()))
            << error.GetMessage();
        return layer;
    }

    static std::string PixelLayerError(INetCdf& product) {
        Core::Ptr<IShapeLayer> layer;
        Core::ErrorCode error;
        // The call must fail; the message is returned so that the test can compare it.
        EXPECT_FALSE(
            product.CreatePixelLayer(nullptr, nullptr, nullptr, nullptr, layer.GetAddressOf(), error.GetAddressOf()));
        return std::string(error.GetMessage());
    }

    static std::vector<std::string> Texts(Data::Interfaces::IObjectList& list) {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < list.GetCount(); ++i)
            texts.push_back(Data::Variant(Core::Ptr<Data::Interfaces::IString>(
                                              dynamic_cast<Data::Interfaces::IString*>(list.GetAt(i))))
                                .ToString());
        return texts;
    }

    static Data::Variant Value(IShapeLayer& layer, int shape, const char* name) {
        auto* object = layer.GetShapeObjectAt(shape);
        Core::Ptr<ZR::Interfaces::IAttributeValue> value;
        // EXPECT is used because ASSERT needs a function returning void, and this one returns the
        // value.
        EXPECT_TRUE(object->GetAttributeValueByNameOrAlias(name, value.GetAddressOf(), nullptr));
        Data::Variant result;
        value->GetValue(&result);
        return result;
    }

    static ZrTesting::TempFolder* folder;
};

// A static member needs this definition outside the class. It is null until SetUpTestSuite runs.
ZrTesting::TempFolder* NetCdfProducts::folder = nullptr;

// Covers what a product answers from its stored metadata, then compares its dataset list with the
// header that ncdump prints.
TEST_F(NetCdfProducts, ProductReadsMetadataExtentAndVariables) {
    const std::string path = Granule("s5p.nc");
    const auto product = Product(path);
    EXPECT_STREQ(product->GetName(), "L2__NO2___");
    EXPECT_STREQ(product->GetProductShortName(), "L2__NO2___");
    EXPECT_STREQ(product->GetSummary(), "TROPOMI/S5P NO2 test granule");
    EXPECT_FALSE(product->ReservedQuery());
    EXPECT_EQ(ErrorOf([&] { product->ReservedText1(); }), "Not implemented");
    EXPECT_EQ(ErrorOf([&] { product->ReservedCall2(); }), "Not implemented");
    EXPECT_EQ(product->ReservedObject1(), nullptr);
    EXPECT_NE(product->GetCrs(), nullptr);

    Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
    ASSERT_TRUE(product->GetBoundingBox(box.GetAddressOf(), nullptr));
    // The expected extent is 4 columns of 0.25 and 3 rows of 0.125 from (13, 46). These values are
    // exact in binary, so they can be compared with ==.
    EXPECT_EQ(box->GetBox()->min.x, 13.0);
    EXPECT_EQ(box->GetBox()->min.y, 46.0);
    EXPECT_EQ(box->GetBox()->max.x, 14.0);
    EXPECT_EQ(box->GetBox()->max.y, 46.375);

    Core::Ptr<Data::Interfaces::IDateTime> start, end;
    ASSERT_TRUE(product->GetTimeRange(start.GetAddressOf(), end.GetAddressOf(), nullptr));
    EXPECT_EQ(Data::DateTime(start).ToIso8601(), "2021-06-01T10:00:00.000Z");
    EXPECT_EQ(Data::DateTime(end).ToIso8601(), "2021-06-01T10:50:00.000Z");

    Core::Ptr<Data::Interfaces::IObjectList> variables, datasets;
    ASSERT_TRUE(product->GetVariableNames(variables.GetAddressOf(), nullptr));
    ASSERT_TRUE(product->GetDatasetNames(datasets.GetAddressOf(), nullptr));
    // The names are compared as a set, because membership is the point here; the order is checked
    // separately below.
    const auto variableNames = Texts(*variables);
    EXPECT_EQ(std::set<std::string>(variableNames.begin(), variableNames.end()),
              (std::set<std::string>{"PRODUCT/nitrogendioxide_tropospheric_column", "PRODUCT/qa_value",
                                     "PRODUCT/plain_double", "PRODUCT/flat"}));
    // Children are pushed in order and popped from the last.
    EXPECT_EQ(variableNames.front(), "PRODUCT/flat");
    // Every dataset is a variable that ncdump lists.
    const auto header = ZrTesting::RunCommand({"ncdump", "-h", path});
    // Without a working ncdump every name below would fail, so the test stops here.
    ASSERT_EQ(header.status, 0);
    const auto datasetNames = Texts(*datasets);
    // Four of the eleven datasets are the variables above; the other seven have no "coordinates"
    // attribute.
    EXPECT_EQ(datasetNames.size(), 11u);
    for (const std::string& name : datasetNames) {
        EXPECT_TRUE(product->HasDataset(name.c_str())) << name;
        // The last part of "PRODUCT/qa_value" is "qa_value". It is searched for as " qa_value(",
        // so a longer name that merely ends the same way does not match.
        const std::string leaf = name.substr(name.rfind('/') + 1);
        EXPECT_NE(header.output.find(" " + leaf + "("), std::string::npos) << leaf;
    }
    // A group is a node but not a dataset, and a path that does not exist gives false rather than
    // an exception.
    EXPECT_FALSE(product->HasDataset("PRODUCT"));
    EXPECT_FALSE(product->HasDataset("PRODUCT/none"));
}

TEST_F(NetCdfProducts, FootprintListsAndGranuleTimes) {
    // An empty error means that the granule opens and has the given extent; otherwise the four
    // numbers are not used.
    struct Case {
        std::vector<std::string> options;
        std::string error;
        double minX, minY, maxX, maxY;
    };
    // The accepted lists all describe the same two points, once with repeated spaces and once with
    // a pair that holds a not-a-number. The refused ones have an odd count, a piece that is no
    // number, no text or no attribute; the last has a bad start date.
    const std::vector<Case> cases = {
        {{"--poslist", "46.1 13.2 46.3 13.9"}, "", 46.1, 13.2, 46.3, 13.9},
        {{"--poslist", "46.1  13.2   46.3 13.9"}, "", 46.1, 13.2, 46.3, 13.9},
        {{"--poslist", "46.1 13.2 nan 2 46.3 13.9"}, "", 46.1, 13.2, 46.3, 13.9},
        {{"--poslist", "46.1 13.2 46.3"}, "Bounds coordinates not found", 0, 0, 0, 0},
        {{"--poslist", "46.1 x13.2"}, "Bounds coordinates not found", 0, 0, 0, 0},
        {{"--poslist", ""}, "Bounds coordinates not found", 0, 0, 0, 0},
        {{"--no-poslist"}, "Bounds coordinates not found", 0, 0, 0, 0},
        {{"--start", "June"}, "Invalid date time format!", 0, 0, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The last option names the failing case in the output. Every case has at least one
        // option, so back() is valid.
        SCOPED_TRACE(c.options.back());
        const std::string path = Granule("footprint" + std::to_string(n++) + ".nc", c.options);
        Core::Ptr<INetCdf> product;
        const std::string error = ErrorOf([&] { product = Product(path); });
        // Only the beginning is compared, so the real message may continue after the expected
        // text.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error);
        // A refused granule gave no product, so there is no box to ask for.
        if (!c.error.empty())
            continue;
        Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
        ASSERT_TRUE(product->GetBoundingBox(box.GetAddressOf(), nullptr));
        EXPECT_EQ(box->GetBox()->min.x, c.minX);
        EXPECT_EQ(box->GetBox()->min.y, c.minY);
        EXPECT_EQ(box->GetBox()->max.x, c.maxX);
        EXPECT_EQ(box->GetBox()->max.y, c.maxY);
    }

    // A granule without an end still opens: its time range succeeds with an empty end pointer.
    const auto open = Product(Granule("open.nc", {"--no-end"}));
    Core::Ptr<Data::Interfaces::IDateTime> start, end;
    ASSERT_TRUE(open->GetTimeRange(start.GetAddressOf(), end.GetAddressOf(), nullptr));
    EXPECT_FALSE(start.IsEmpty());
    EXPECT_TRUE(end.IsEmpty());
    Core::ErrorCode error;
    // Even its own start is not contained, because the span needs both ends. The empty error shows
    // that false is the answer here and not a failure.
    EXPECT_FALSE(open->ContainsTime(start.GetRaw(), error.GetAddressOf()));
    EXPECT_TRUE(error.IsEmpty());
    // A null time also returns false, but as a failure with a message.
    EXPECT_FALSE(open->ContainsTime(nullptr, error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Pointer of struct Data::Interfaces::IDateTime must not be null!");
}

// A file that is valid but of another sensor and a file that is not HDF5 at all get the same
// message from OpenNetCdf.
TEST_F(NetCdfProducts, OnlyTropomiGranulesAreRead) {
    const std::string other = Granule("other.nc", {"--sensor", "OLCI"});
    EXPECT_EQ(ErrorOf([&] { Product(other); }), "No reader exists for netCDF file: " + other);
    const std::string text = (folder->Path() / "text.nc").string();
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the file is opened.
    std::ofstream(text) << "netcdf?";
    EXPECT_EQ(ErrorOf([&] { Product(text); }), "No reader exists for netCDF file: " + text);
}

// A damaged granule is said to be damaged, with what was found: in its headers when it is
// opened, in a chunk of its data when the pixel layer reads it.
TEST_F(NetCdfProducts, DamagedGranulesSayWhatIsDamaged) {
    const std::string headers = Granule("headers.nc");
    {
        // Opening for both reading and writing keeps the existing content, which writing alone
        // would truncate. The stream closes with its block, before the granule is opened.
        std::fstream file(headers, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(2277);
        file.write("\xCD\xE2", 2);
    }
    const std::string opened = ErrorOf([&] { Product(headers); });
    // The path and the step that failed are fixed text; the detail after them is left open.
    const std::string prefix = "HDF5 file " + headers + " is damaged: reading its groups and attributes";
    EXPECT_EQ(opened.substr(0, prefix.size()), prefix) << opened;

    // A damaged chunk dimension makes the dataset's header unreadable: the layer is refused
    // naming the dataset, its file and the reason, never made without the variable.
    for (const char* damage : {"size", "rank", "short", "mask", "dimension"}) {
        SCOPED_TRACE(damage);
        const std::string path = (folder->Path() / (std::string("chunk-") + damage + ".nc")).string();
        // The script gets the kind of damage as its last argument and writes a file of its own for
        // each.
        const auto made = ZrTesting::RunCommand(
            {"/usr/bin/python3", "TestingData/NetCdf/make_files.py", "damaged", path, damage}, true);
        ASSERT_EQ(made.status, 0) << made.output;
        std::string message;
        // Damage may show when the file is opened or when the layer is read. Both ways end in the
        // same message variable.
        try {
            const auto product = Product(path);
            message = PixelLayerError(*product);
        } catch (const std::exception& e) {
            message = e.what();
        }
        if (std::string(damage) == "dimension") {
            // A result of 0 from rfind with start position 0 means that the message begins with
            // this text.
            EXPECT_EQ(message.rfind(
                          "HDF5 node /PRODUCT/nitrogendioxide_tropospheric_column of " + path + " cannot be read: ", 0),
                      0u)
                << message;
        } else {
            // For the other kinds the path and the verdict may stand anywhere in the message.
            EXPECT_NE(message.find(path + " is damaged: "), std::string::npos) << message;
        }
    }
}

// Checks geometry, columns and times of the default granule pixel by pixel against what h5py reads
// from the same file.
TEST_F(NetCdfProducts, PixelLayerHasOnePolygonPerPixelWithTimesAndValues) {
    const std::string path = Granule("layer.nc");
    const auto product = Product(path);
    const auto layer = PixelLayer(*product);
    ASSERT_FALSE(layer.IsEmpty());
    EXPECT_STREQ(layer->GetName(), "L2__NO2___");
    EXPECT_EQ(layer->GetGeometryType(), 6);
    // 3 scanlines of 4 pixels give 12 shapes, and the pixel with the fill value keeps its shape.
    ASSERT_EQ(layer->GetShapeObjectCount(), 12);

    // Corners as h5py reads the bounds, in stored order and closed.
    const auto corners = ZrTesting::RunPython(R"(
import sys, h5py
f = h5py.File(sys.argv[1], "r")
lon = f["PRODUCT/SUPPORT_DATA/GEOLOCATIONS/longitude_bounds"][0]
lat = f["PRODUCT/SUPPORT_DATA/GEOLOCATIONS/latitude_bounds"][0]
no2 = f["PRODUCT/nitrogendioxide_tropospheric_column"][0]
for i in range(lon.shape[0]):
    for j in range(lon.shape[1]):
        print(" ".join(repr(float(v)) for c in range(4) for v in (lon[i, j, c], lat[i, j, c])), repr(float(no2[i, j])))
)",
                                              {path});
    ASSERT_EQ(corners.status, 0);
    // Each line holds eight corner numbers, longitude before latitude, and then the NO2 value.
    // Python's repr prints a double so that it reads back exactly, which allows comparing with ==.
    std::istringstream lines(corners.output);
    // Shapes run along a scanline first, in the order of the script's two loops.
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        auto* shape = layer->GetShapeObjectAt(k);
        ASSERT_EQ(shape->CountParts(), 1u);
        // Four corners and the first one again to close the ring.
        ASSERT_EQ(shape->CountPartPoints(0), 5u);
        const auto* points = shape->GetPartPointsConst(0);
        for (int c = 0; c < 4; ++c) {
            double x = 0, y = 0;
            lines >> x >> y;
            EXPECT_EQ(points[c].x, x);
            EXPECT_EQ(points[c].y, y);
        }
        EXPECT_EQ(points[4].x, points[0].x);
        EXPECT_EQ(points[4].y, points[0].y);
        double no2 = 0;
        // The value is read even for the pixel that does not use it; otherwise the next shape
        // would start at the wrong number.
        lines >> no2;
        const double value = Value(*layer, k, "nitrogendioxide_tropospheric_column").ToDouble();
        // Pixel 6 is scanline 1, column 2. It holds the fill value, which the layer gives as
        // not-a-number.
        if (k == 6)
            EXPECT_TRUE(std::isnan(value));
        else
            EXPECT_EQ(value, no2);
        // Integer division gives the scanline: k = 7 is in row 1, so 101 is expected.
        EXPECT_EQ(Value(*layer, k, "scanline").ToInt64(), 100 + k / 4);
        // The values run from -6 to 5, so this also shows that negative integers keep their sign.
        EXPECT_EQ(Value(*layer, k, "qa_value").ToInt64(), k - 6);
        // A double without _FillValue keeps its zeros.
        EXPECT_EQ(Value(*layer, k, "plain_double").ToDouble(), double(k % 4 == 3 ? 0 : k % 4));
    }
    // 2010-01-01 + time seconds + delta_time milliseconds.
    for (int i = 0; i < 3; ++i) {
        // The offsets are 500, 1340 and 2180 milliseconds. For i = 1 that is one whole second,
        // added by the date command, and 340 milliseconds, added as text below.
        const int delta = i * 840 + 500;
        const auto date = ZrTesting::RunCommand(
            {"date", "-u", "-d", "2010-01-01T00:00:00Z + " + std::to_string(360374400 + delta / 1000) + " seconds",
             "+%Y-%m-%dT%H:%M:%S"});
        // The format prints 19 characters; cutting there drops the newline at the end.
        std::string expected = date.output.substr(0, 19) + ".";
        // Adding 1000 and dropping the first digit keeps leading zeros: 340 becomes "1340" and
        // then "340".
        const std::string ms = std::to_string(1000 + delta % 1000).substr(1);
        // i * 4 is the first pixel of scanline i.
        const auto time = Value(*layer, i * 4, "time");
        ASSERT_TRUE(time.IsDateTime());
        EXPECT_EQ(Data::DateTime(Core::Ptr<Data::Interfaces::IDateTime>(time.GetDateTime())).ToIso8601(),
                  expected + ms + "Z");
    }
    // The 2-D variable has no column; the 3-D ones and scanline and time have.
    EXPECT_FALSE(layer->ContainsAttribute("flat"));
    EXPECT_TRUE(layer->ContainsAttribute("qa_value"));
    // The five are the three 3-D variables, scanline and time.
    EXPECT_EQ(layer->GetAttributeCount(), 5);
}

// Tells two outcomes apart: no layer at all when the granule or the variables do not match, and a
// layer without shapes when only the pixels do not.
TEST_F(NetCdfProducts, PixelLayerFilters) {
    const auto product = Product(Granule("filters.nc"));
    // This box lies wholly outside 13..14 by 46..46.375, so no layer is made.
    const double outside[] = {20, 50, 21, 51};
    EXPECT_TRUE(PixelLayer(*product, nullptr, outside).IsEmpty());
    // Minimum and maximum are swapped. The layer is made, but no pixel meets the box.
    const double inverted[] = {14, 47, 13, 46};
    const auto none = PixelLayer(*product, nullptr, inverted);
    ASSERT_FALSE(none.IsEmpty());
    EXPECT_EQ(none->GetShapeObjectCount(), 0);
    // A box touching the first pixel's upper-right corner only.
    const double touching[] = {13.0, 46.0, 13.0, 46.0};
    // A box without any area still selects the pixel it touches.
    const auto touched = PixelLayer(*product, nullptr, touching);
    ASSERT_FALSE(touched.IsEmpty());
    EXPECT_EQ(touched->GetShapeObjectCount(), 1);

    // The granule lasts from 10:00 to 10:50, so a range starting at 11:00 or ending at 09:00
    // misses it.
    auto later = Data::DateTime::FromIso8601("2021-06-01T11:00:00Z");
    EXPECT_TRUE(PixelLayer(*product, nullptr, nullptr, later.GetInterface().GetRaw()).IsEmpty());
    auto earlier = Data::DateTime::FromIso8601("2021-06-01T09:00:00Z");
    EXPECT_TRUE(PixelLayer(*product, nullptr, nullptr, nullptr, earlier.GetInterface().GetRaw()).IsEmpty());
    // A range that starts exactly at the granule's end still includes it.
    auto atEnd = Data::DateTime::FromIso8601("2021-06-01T10:50:00Z");
    EXPECT_FALSE(PixelLayer(*product, nullptr, nullptr, atEnd.GetInterface().GetRaw()).IsEmpty());

    // Names that match nothing give no layer and no error.
    const std::vector<std::string> unknown = {"PRODUCT/none", "nowhere"};
    EXPECT_TRUE(PixelLayer(*product, &unknown).IsEmpty());
    const std::vector<std::string> flat = {"PRODUCT/flat"};
    const auto flatLayer = PixelLayer(*product, &flat);
    ASSERT_FALSE(flatLayer.IsEmpty());
    EXPECT_EQ(flatLayer->GetShapeObjectCount(), 12);
    // The 2-D variable gets no column, so only scanline and time are left, though all 12 pixels
    // are there.
    EXPECT_EQ(flatLayer->GetAttributeCount(), 2);
}

// Here the layer must fail with a message rather than come back empty.
TEST_F(NetCdfProducts, PixelLayerRefusesDatasetsOfOtherShapes) {
    EXPECT_EQ(PixelLayerError(*Product(Granule("rank3.nc", {"--bounds-rank", "3"}))),
              "Expected 4 dimensions for longitude bounds (polygons)");
    // With a start filter the granule's end is needed. A missing one is an error here, whereas
    // ContainsTime just answers false.
    const auto open = Product(Granule("noend.nc", {"--no-end"}));
    auto from = Data::DateTime::FromIso8601("2021-06-01T11:00:00Z");
    Core::Ptr<IShapeLayer> layer;
    Core::ErrorCode error;
    EXPECT_FALSE(open->CreatePixelLayer(nullptr, nullptr, from.GetInterface().GetRaw(), nullptr, layer.GetAddressOf(),
                                        error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IDateTime");
}

TEST_F(NetCdfProducts, ContainerSpansItsProductsInOrder) {
    // Capturing starts before the first call, so the single line expected further down covers
    // everything logged until then.
    RasterTesting::LogCapture log;
    const auto container = ZR::Spatial::Raster::CreateNetCdfContainer();
    EXPECT_STREQ(container->GetName(), "Unnamed");
    EXPECT_EQ(container->GetCount(), 0u);
    auto eleven = Data::DateTime::FromIso8601("2021-06-01T11:00:00Z");
    // An empty container holds no time, and asking for its products succeeds with an empty list.
    EXPECT_FALSE(container->ContainsTime(eleven.GetInterface().GetRaw()));
    Core::Ptr<Data::Interfaces::IObjectList> found;
    ASSERT_TRUE(container->GetProductsAt(eleven.GetInterface().GetRaw(), found.GetAddressOf(), nullptr));
    EXPECT_EQ(found->GetCount(), 0u);

    const std::string first = Granule("first.nc");
    // This granule starts at 11:40 and the first one ends at 10:50, which leaves a gap around
    // 11:00.
    const std::string second =
        Granule("second.nc", {"--start", "2021-06-01T11:40:00Z", "--end", "2021-06-01T12:30:00Z"});
    ASSERT_TRUE(container->AddFile(first.c_str(), nullptr));
    ASSERT_TRUE(container->TryAdd(second.c_str()));
    Core::Ptr<Data::Interfaces::IDateTime> start, end;
    ASSERT_TRUE(container->GetTimeRange(start.GetAddressOf(), end.GetAddressOf(), nullptr));
    EXPECT_EQ(Data::DateTime(start).ToIso8601(), "2021-06-01T10:00:00.000Z");
    EXPECT_EQ(Data::DateTime(end).ToIso8601(), "2021-06-01T12:30:00.000Z");
    // The container answers for its whole span, 10:00 to 12:30, so 11:00 is contained although no
    // product covers it; the product list below is empty.
    EXPECT_TRUE(container->ContainsTime(eleven.GetInterface().GetRaw()));
    // The pointer is emptied before its address is passed again, so an old result cannot be taken
    // for a new one.
    found = nullptr;
    ASSERT_TRUE(container->GetProductsAt(eleven.GetInterface().GetRaw(), found.GetAddressOf(), nullptr));
    EXPECT_EQ(found->GetCount(), 0u);
    // 10:50 is the end of the first granule, and the end belongs to it.
    auto tenFifty = Data::DateTime::FromIso8601("2021-06-01T10:50:00Z");
    found = nullptr;
    ASSERT_TRUE(container->GetProductsAt(tenFifty.GetInterface().GetRaw(), found.GetAddressOf(), nullptr));
    ASSERT_EQ(found->GetCount(), 1u);
    EXPECT_STREQ(dynamic_cast<INetCdf*>(found->GetAt(0))->GetSummary(), "TROPOMI/S5P NO2 test granule");

    const std::string missing = (folder->Path() / "missing.nc").string();
    // TryAdd logs a missing file and returns false, whereas AddFile below reports it through the
    // error object.
    EXPECT_FALSE(container->TryAdd(missing.c_str()));
    ASSERT_EQ(RasterTesting::LogCapture::Joined(" ").size(), 1u);
    EXPECT_EQ(RasterTesting::LogCapture::Joined(" ")[0], "1 TryAdd File [" + missing + "] does not exists!");
    EXPECT_FALSE(container->TryAdd(Granule("olci.nc", {"--sensor", "OLCI"}).c_str()));
    Core::ErrorCode error;
    EXPECT_FALSE(container->AddFile(missing.c_str(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "No reader exists for netCDF file: " + missing);
    // None of the refused files changed the count.
    EXPECT_EQ(container->GetCount(), 2u);

    // The same file is accepted a second time: products are not compared with those already held.
    ASSERT_TRUE(container->Add(Product(first).GetRaw(), nullptr));
    EXPECT_EQ(container->GetCount(), 3u);
    Core::ErrorCode nullProduct;
    EXPECT_FALSE(container->Add(nullptr, nullProduct.GetAddressOf()));
    EXPECT_EQ(nullProduct.GetMessage(), "Pointer of struct ZR::Interfaces::INetCdf must not be null!");
    Core::ErrorCode nullTime;
    found = nullptr;
    EXPECT_FALSE(container->GetProductsAt(nullptr, found.GetAddressOf(), nullTime.GetAddressOf()));
    EXPECT_EQ(nullTime.GetMessage(),
              "Null pointer exception! Interface is not accessible: struct Data::Interfaces::IDateTime");
    // A null name is taken as an empty one.
    container->SetName(nullptr);
    EXPECT_STREQ(container->GetName(), "");
}

// Two granules with the default short name share a container and a third with another name gets
// its own. The rest compares how Add and TryAdd report refusals.
TEST_F(NetCdfProducts, Sentinel5ContainerGroupsByShortName) {
    const auto container = ZR::Spatial::Raster::CreateSentinel5Container();
    ASSERT_TRUE(container->Add(Granule("no2a.nc").c_str(), nullptr));
    ASSERT_TRUE(container->Add(Granule("no2b.nc").c_str(), nullptr));
    ASSERT_TRUE(container->TryAdd(Granule("co.nc", {"--short", "L2__CO____"}).c_str(), nullptr));
    EXPECT_TRUE(container->Contains("L2__NO2___"));
    EXPECT_TRUE(container->Contains("L2__CO____"));
    EXPECT_FALSE(container->Contains("L2__O3____"));
    Core::Ptr<INetCdfContainer> no2;
    ASSERT_TRUE(container->GetContainer("L2__NO2___", no2.GetAddressOf(), nullptr));
    EXPECT_EQ(no2->GetCount(), 2u);
    EXPECT_STREQ(no2->GetName(), "L2__NO2___");
    Core::Ptr<INetCdfContainer> o3;
    Core::ErrorCode unknown;
    // An unknown short name is an error in GetContainer, while Contains merely answers false.
    EXPECT_FALSE(container->GetContainer("L2__O3____", o3.GetAddressOf(), unknown.GetAddressOf()));
    EXPECT_EQ(unknown.GetMessage(), "invalid unordered_map<K, T> key");

    Core::ErrorCode missingError;
    // For TryAdd a missing file is an ordinary false, and the error stays empty.
    EXPECT_FALSE(container->TryAdd((folder->Path() / "absent.nc").c_str(), missingError.GetAddressOf()));
    EXPECT_TRUE(missingError.IsEmpty());
    const std::string noStatus = Granule("nostatus.nc", {"--no-status"});
    Core::ErrorCode statusError;
    // Add passes on the reason for the refusal; TryAdd on the same file below returns false
    // without any error.
    EXPECT_FALSE(container->Add(noStatus.c_str(), statusError.GetAddressOf()));
    EXPECT_EQ(statusError.GetMessage(),
              "Attribute 'processing_status' does not exists on root node which is required to determine procassing "
              "status of sentinel 5 product");
    Core::ErrorCode quiet;
    EXPECT_FALSE(container->TryAdd(noStatus.c_str(), quiet.GetAddressOf()));
    EXPECT_TRUE(quiet.IsEmpty());
    const std::string other = Granule("other5.nc", {"--sensor", "OLCI"});
    Core::ErrorCode refused;
    // A file that no reader accepts fails while it is opened, before the Sentinel-5 checks, so
    // even TryAdd sets the error.
    EXPECT_FALSE(container->TryAdd(other.c_str(), refused.GetAddressOf()));
    EXPECT_EQ(refused.GetMessage(), "No reader exists for netCDF file: " + other);
}

// Fills a raster whose pixels lie exactly on the ground pixels, so each expected value can be
// computed from its row and column.
TEST_F(NetCdfProducts, FillTakesTheVariableOfProductsInTheTimeRange) {
    const auto container = ZR::Spatial::Raster::CreateNetCdfContainer();
    ASSERT_TRUE(container->AddFile(Granule("fill.nc").c_str(), nullptr));
    // One target pixel per ground pixel: 13..14 E in 0.25, 46..46.375 N in 0.125.
    auto layer = RasterTesting::NewLayer(13.0, 46.0, 14.0, 46.375);
    // Source and target use the same system as the product, so the grids line up.
    const auto wgs84 = ZR::Spatial::Projection::CrsFromEpsg(4326);
    layer->SetSourceCrs(wgs84.GetRaw());
    layer->SetTargetCrs(wgs84.GetRaw());
    const Core::Ptr<ZR::Interfaces::IRasterObject> target(layer->CreateRasterObject(4, 3));
    const auto* pixels = reinterpret_cast<const float*>(target->GetImage()->GetData(0, 0));
    // A copy of all 12 values, to show that a fill without a matching product leaves the raster
    // untouched.
    const std::vector<float> before(pixels, pixels + 12);
    namespace RU = ZR::Spatial::Raster::RasterUtils;
    const std::string variable = "PRODUCT/nitrogendioxide_tropospheric_column";
    const auto later = Data::DateTime::FromIso8601("2021-06-02T00:00:00Z").GetInterface();
    RU::FillRasterObjectWithNetCdf(target, container, variable, later, {}, RU::Max);
    EXPECT_EQ(std::vector<float>(pixels, pixels + 12), before); // every product ends earlier
    RU::FillRasterObjectWithNetCdf(target, container, "PRODUCT/missing", {}, {}, RU::Max);
    EXPECT_EQ(std::vector<float>(pixels, pixels + 12), before); // no product holds it
    RU::FillRasterObjectWithNetCdf(target, container, variable, {}, {}, RU::Max);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column) {
            // Row 0 is scanline 2, so its first pixel must be (2 * 4 + 0 + 1) * 0.5 = 4.5.
            const int scanline = 2 - row; // rows run from the north
            const float value = pixels[row * 4 + column];
            // This is pixel 6 of the layer test, seen in raster row 1.
            if (scanline == 1 && column == 2)
                EXPECT_TRUE(std::isnan(value)) << value; // the fill value
            else
                EXPECT_FLOAT_EQ(value, float((scanline * 4 + column + 1) * 0.5)) << row << " " << column;
        }
    // Mask is refused for this fill; only the fact that it throws is checked, not the text.
    EXPECT_FALSE(
        ErrorOf([&] { RU::FillRasterObjectWithNetCdf(target, container, variable, {}, {}, RU::Mask); }).empty());

    // A column east of the granule is not covered: missing (not-a-number), never 0.
    auto wider = RasterTesting::NewLayer(13.0, 46.0, 14.25, 46.375);
    wider->SetSourceCrs(wgs84.GetRaw());
    wider->SetTargetCrs(wgs84.GetRaw());
    // 1.25 degrees over 5 columns keeps the width at 0.25, so the first four columns still match
    // the granule and the fifth lies beyond it.
    const Core::Ptr<ZR::Interfaces::IRasterObject> partial(wider->CreateRasterObject(5, 3));
    RU::FillRasterObjectWithNetCdf(partial, container, variable, {}, {}, RU::Min);
    const auto* filled = reinterpret_cast<const float*>(partial->GetImage()->GetData(0, 0));
    for (int row = 0; row < 3; ++row) {
        // Index row * 5 + 4 is the uncovered fifth column.
        EXPECT_TRUE(std::isnan(filled[row * 5 + 4])) << filled[row * 5 + 4];
        // The first column keeps its values beside the uncovered one: 4.5, 2.5 and 0.5 from north
        // to south.
        EXPECT_FLOAT_EQ(filled[row * 5], float(((2 - row) * 4 + 1) * 0.5)) << row;
    }
}

} // namespace
