/*
 * Checks how coordinate systems are made from EPSG codes and from definition texts, and what they
 * then report: code, name, kind, PROJ.4 text and WKT. Two tables drive most of it, one of known
 * codes and one of definitions in several notations, and many tests feed the WKT the library
 * writes back into its reader to see that nothing is lost. Other tests cover failures, where a
 * call must return false, leave the out-parameter as it was and give a particular message. Some
 * run work on a second thread, because PROJ contexts belong to threads and a new thread starts
 * with a new one.
 */
#include "ProjectionTestSupport.h"

#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZrTesting/RealData.h>

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace ProjectionTests {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// One row of expectations for a system known by its code. Both kind flags may be false: the
// geocentric 4978 is neither geographic nor projected.
struct EpsgCase {
    std::int32_t code;
    const char* name;
    bool geographic;
    bool projected;
    bool towgs84; // a datum link to WGS 84 shows in the PROJ.4 text
};

// Shared by the tests of codes, of WKT read back and of threads, so a new row must hold in all
// three. Names need not be unique: 4326, 4979 and 4978 are all "WGS 84" and differ by code.
const EpsgCase epsgCases[] = {
    {3794, "Slovenia 1996 / Slovene National Grid", false, true, true},
    {3912, "MGI 1901 / Slovene National Grid", false, true, true},
    {4326, "WGS 84", true, false, false},
    {3857, "WGS 84 / Pseudo-Mercator", false, true, false},
    {32633, "WGS 84 / UTM zone 33N", false, true, false},
    {4258, "ETRS89", true, false, true},
    {2056, "CH1903+ / LV95", false, true, true},
    {27700, "OSGB36 / British National Grid", false, true, false},
    {4979, "WGS 84", true, false, false},
    {4978, "WGS 84", false, false, false},
};

TEST(Epsg, SystemsOfCodesReportCodeNameKindAndTexts) {
    auto epsg = MakeEpsg();
    for (const EpsgCase& c : epsgCases) {
        SCOPED_TRACE(c.code);
        Core::Ptr<ICrs> crs;
        ASSERT_TRUE(epsg->CreateCrs(c.code, crs.GetAddressOf()));
        ASSERT_TRUE(crs);
        EXPECT_EQ(crs->GetSrsId(), c.code);
        EXPECT_STREQ(crs->GetDescription(), c.name);
        EXPECT_EQ(crs->IsGeographic(), c.geographic);
        EXPECT_EQ(crs->IsProjected(), c.projected);
        std::string proj4 = crs->GetProj4();
        EXPECT_THAT(proj4, StartsWith("+proj="));
        // PROJ marks the PROJ.4 text of a coordinate system with this term; the text reported here
        // has to come without it.
        EXPECT_EQ(proj4.find("+type=crs"), std::string::npos);
        // Works in both directions: a link that is missing and a link that is not expected both
        // fail, and the text is printed then.
        EXPECT_EQ(proj4.find("+towgs84") != std::string::npos, c.towgs84) << proj4;
        // The quotes are part of the search, so "WGS 84" is not satisfied by a longer name such as
        // "WGS 84 / UTM zone 33N".
        EXPECT_THAT(std::string(crs->GetWkt()), HasSubstr("\"" + std::string(c.name) + "\""));
    }
}

TEST(Epsg, ThreadRegistryGivesOneSystemPerCodeAndRefusesUnknownCodes) {
    Core::Ptr<ICrs> first, second, unknown;
    ASSERT_TRUE(ZRSpatialProjection_CreateCrsFromEpsg(3794, first.GetAddressOf()));
    ASSERT_TRUE(ZRSpatialProjection_CreateCrsFromEpsg(3794, second.GetAddressOf()));
    // Equal addresses show that the second call returned the system already made for this code
    // instead of building another.
    EXPECT_EQ(first.GetRaw(), second.GetRaw());
    EXPECT_EQ(first->GetSrsId(), 3794);
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(ZRSpatialProjection_CreateCrsFromEpsg(999999, unknown.GetAddressOf(), error.GetAddressOf()));
    EXPECT_FALSE(unknown);
    ASSERT_TRUE(error);
    // The message has to name the refused code, so that a caller can tell which one was wrong.
    EXPECT_THAT(std::string(error->GetMessage()), HasSubstr("999999"));

    // The C++ forms over it: none, or the error's text, for an unknown code.
    EXPECT_EQ(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw(), first.GetRaw());
    EXPECT_FALSE(ZR::Spatial::Projection::CrsFromEpsg(999999));
    EXPECT_EQ(ZR::Spatial::Projection::RequireCrsFromEpsg(3794).GetRaw(), first.GetRaw());
    // The line after the call is reached only when nothing was thrown. An exception of another
    // type passes this handler and fails the test as well.
    try {
        ZR::Spatial::Projection::RequireCrsFromEpsg(999999);
        ADD_FAILURE() << "an unknown code gave a system";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No coordinate reference system with the EPSG code 999999");
    }
}

TEST(Epsg, AxisOrderFollowsTheDatabase) {
    // The two flags are independent: 31466 has northing first but is not in degrees, so neither
    // can be derived from the other.
    struct Case {
        std::int32_t code;
        bool northFirst;
        bool degrees;
    };
    // 4326, 4258 and 31466 list latitude or northing first; 3794 and 3857 easting.
    for (const Case& c : {Case{4326, true, true}, Case{4258, true, true}, Case{3857, false, false},
                          Case{3794, false, false}, Case{31466, true, false}}) {
        SCOPED_TRACE(c.code);
        // Each code is asked for twice, so a repeated query must give the same answer as the
        // first.
        for (int pass = 0; pass < 2; ++pass) {
            ZRSpatialProjection_AxisOrder order;
            ASSERT_TRUE(ZRSpatialProjection_GetEpsgAxisOrder(c.code, &order));
            EXPECT_EQ(order.NorthFirst, c.northFirst);
            EXPECT_EQ(order.Degrees, c.degrees);
        }
    }
    ZRSpatialProjection_AxisOrder order;
    // Set beforehand so that a write by the failing call would show: the flag must still be true
    // afterwards. Degrees is left unset and is not read.
    order.NorthFirst = true;
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(ZRSpatialProjection_GetEpsgAxisOrder(0, &order, error.GetAddressOf()));
    EXPECT_TRUE(error);
    EXPECT_TRUE(order.NorthFirst);
}

TEST(Epsg, SameCodeGivesTheSameSystemAgain) {
    auto epsg = MakeEpsg();
    Core::Ptr<ICrs> first, second;
    ASSERT_TRUE(epsg->CreateCrs(3794, first.GetAddressOf()));
    ASSERT_TRUE(epsg->CreateCrs(3794, second.GetAddressOf()));
    EXPECT_EQ(first.GetRaw(), second.GetRaw());
}

TEST(Epsg, UnknownCodesAndBadOutParametersGiveNoSystem) {
    auto epsg = MakeEpsg();
    // 7030 is an ellipsoid, 1 and 999999 are no entries at all.
    for (std::int32_t code : {0, -1, 1, 7030, 999999, 2147483647}) {
        SCOPED_TRACE(code);
        Core::Ptr<ICrs> crs;
        EXPECT_FALSE(epsg->CreateCrs(code, crs.GetAddressOf()));
        EXPECT_FALSE(crs);
    }
    // 4326 is a valid code, so the refusal here and in the next call comes from the out-parameter
    // alone.
    EXPECT_FALSE(epsg->CreateCrs(4326, nullptr));
    auto held = EpsgCrs(3794);
    // A borrowed copy of the pointer; held keeps the ownership. Were the call to overwrite it, the
    // comparison below would show a different address.
    ICrs* occupied = held.GetRaw();
    EXPECT_FALSE(epsg->CreateCrs(4326, &occupied));
    EXPECT_EQ(occupied, held.GetRaw());
}

TEST(Definition, WktWrittenByTheLibraryReadsBackAsTheSameSystem) {
    for (const EpsgCase& c : epsgCases) {
        SCOPED_TRACE(c.code);
        auto original = EpsgCrs(c.code);
        auto copy = DefinitionCrs(original->GetWkt());
        // The code has to travel inside the WKT, as the reader gets nothing else to find it by.
        EXPECT_EQ(copy->GetSrsId(), c.code);
        EXPECT_STREQ(copy->GetDescription(), c.name);
        EXPECT_STREQ(copy->GetProj4(), original->GetProj4());
        EXPECT_EQ(copy->IsGeographic(), c.geographic);
    }
}

TEST(Definition, Proj4TextIsTheSameWhicheverThreadAsksForItFirst) {
    // The text is made when first asked for: on the thread that made the system from its own
    // PROJ object, on any other from the definition made again there.
    for (const char* file : {"sf/shape/nc.prj", "spData/shapes/world.prj", "sf/shape/olinda1.prj"}) {
        SCOPED_TRACE(file);
        std::ifstream in(ZrTesting::RealData(file));
        const std::string wkt{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto here = DefinitionCrs(wkt);
        // Two objects from the same text are needed: the text is kept once made, so a single
        // object could not show both ways of making it.
        auto there = DefinitionCrs(wkt);
        std::string askedThere;
        // The join comes before askedThere is read, so the string is not shared while it is
        // written. The other thread's PROJ context has ended by then too.
        std::thread([&] { askedThere = there->GetProj4(); }).join();
        EXPECT_THAT(askedThere, StartsWith("+proj="));
        EXPECT_EQ(askedThere, here->GetProj4());
        // Asks the second object again, now on the thread that made it: the answer first given
        // elsewhere must still hold here.
        EXPECT_STREQ(there->GetProj4(), here->GetProj4());
    }
    for (const EpsgCase& c : epsgCases) {
        SCOPED_TRACE(c.code);
        auto here = EpsgCrs(c.code);
        auto there = DefinitionCrs(here->GetWkt());
        std::string askedThere;
        std::thread([&] { askedThere = there->GetProj4(); }).join();
        EXPECT_EQ(askedThere, here->GetProj4());
        // Equality alone would also hold if both texts had lost the datum link, so its presence is
        // checked against the table.
        EXPECT_EQ(askedThere.find("+towgs84=") != std::string::npos, c.towgs84);
    }
}

// A definition text with what the system read from it must report. The PROJ.4 text is checked by a
// part of it, which leaves room for other terms. There is one flag for the kind, so a row must be
// either geographic or projected; a geocentric system does not fit.
struct DefinitionCase {
    const char* label;
    const char* definition;
    std::int32_t code; // 0: no EPSG code
    const char* proj4Part;
    bool geographic;
};

// WKT 1 with a TOWGS84 link and without an authority, ESRI WKT 1, WKT 2,
// PROJ strings, PROJJSON and authority texts.
const DefinitionCase definitionCases[] = {
    {"WKT1 with TOWGS84, no authority",
     R"(PROJCS["MGI / Slovene",GEOGCS["MGI",DATUM["Militar_Geographische_Institute",SPHEROID["Bessel 1841",6377397.155,299.1528128],TOWGS84[577.326,90.129,463.919,5.137,1.474,5.297,2.4232]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",15],PARAMETER["scale_factor",0.9999],PARAMETER["false_easting",500000],PARAMETER["false_northing",-5000000],UNIT["metre",1]])",
     0, "+towgs84=577.326,90.129,463.919,5.137,1.474,5.297,2.4232", false},
    {"ESRI WKT1",
     R"(PROJCS["Slovenia_1996_Slovene_National_Grid",GEOGCS["GCS_Slovenia_1996",DATUM["D_Slovenia_Geodetic_Datum_1996",SPHEROID["GRS_1980",6378137.0,298.257222101]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",500000.0],PARAMETER["False_Northing",-5000000.0],PARAMETER["Central_Meridian",15.0],PARAMETER["Scale_Factor",0.9999],PARAMETER["Latitude_Of_Origin",0.0],UNIT["Meter",1.0]])",
     3794, "+proj=tmerc", false},
    {"WKT2 geographic with latitude first",
     R"(GEOGCRS["WGS 84",DATUM["World Geodetic System 1984",ELLIPSOID["WGS 84",6378137,298.257223563]],CS[ellipsoidal,2],AXIS["latitude",north,ANGLEUNIT["degree",0.0174532925199433]],AXIS["longitude",east,ANGLEUNIT["degree",0.0174532925199433]],ID["EPSG",4326]])",
     4326, "+datum=WGS84", true},
    {"WKT2 projected",
     R"(PROJCRS["WGS 84 / UTM zone 33N",BASEGEOGCRS["WGS 84",DATUM["World Geodetic System 1984",ELLIPSOID["WGS 84",6378137,298.257223563]]],CONVERSION["UTM zone 33N",METHOD["Transverse Mercator"],PARAMETER["Latitude of natural origin",0],PARAMETER["Longitude of natural origin",15],PARAMETER["Scale factor at natural origin",0.9996],PARAMETER["False easting",500000],PARAMETER["False northing",0]],CS[Cartesian,2],AXIS["easting",east,LENGTHUNIT["metre",1]],AXIS["northing",north,LENGTHUNIT["metre",1]]])",
     32633, "+proj=utm +zone=33", false},
    {"PROJ string", "+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs", 32633, "+proj=utm +zone=33", false},
    {"PROJ string with a datum link",
     "  +proj=tmerc +lat_0=0 +lon_0=15 +k=0.9999 +x_0=500000 +y_0=-5000000 +ellps=bessel "
     "+towgs84=682,-203,480,0,0,0,0 +units=m +no_defs",
     0, "+towgs84=682,-203,480", false},
    {"PROJ string without a plus", "proj=longlat datum=WGS84", 4326, "+proj=longlat", true},
    {"authority text", "EPSG:3912", 3912, "+ellps=bessel", false},
    {"PROJJSON",
     R"({"type":"GeographicCRS","name":"ETRS89","datum":{"type":"GeodeticReferenceFrame","name":"European Terrestrial Reference System 1989","ellipsoid":{"name":"GRS 1980","semi_major_axis":6378137,"inverse_flattening":298.257222101}},"coordinate_system":{"subtype":"ellipsoidal","axis":[{"name":"Geodetic latitude","abbreviation":"Lat","direction":"north","unit":"degree"},{"name":"Geodetic longitude","abbreviation":"Lon","direction":"east","unit":"degree"}]},"id":{"authority":"EPSG","code":4258}})",
     4258, "+proj=longlat", true},
};

TEST(Definition, SystemsFromWktProjStringsAndJson) {
    for (const DefinitionCase& c : definitionCases) {
        SCOPED_TRACE(c.label);
        auto crs = DefinitionCrs(c.definition);
        EXPECT_EQ(crs->GetSrsId(), c.code);
        EXPECT_THAT(std::string(crs->GetProj4()), HasSubstr(c.proj4Part));
        EXPECT_EQ(crs->IsGeographic(), c.geographic);
        EXPECT_EQ(crs->IsProjected(), !c.geographic);
        // What the library writes reads back as the same system.
        auto copy = DefinitionCrs(crs->GetWkt());
        // Holds for code 0 too: a system without an EPSG code must not gain one by being written
        // and read again.
        EXPECT_EQ(copy->GetSrsId(), c.code);
        EXPECT_STREQ(copy->GetProj4(), crs->GetProj4());
    }
}

TEST(Definition, CompoundSystemsKeepTheirOwnCodeFromEveryForm) {
    // British National Grid + ODN height (horizontal part 27700), WGS 84 + EGM2008
    // height (horizontal part 4326).
    for (const std::int32_t code : {7405, 9518}) {
        SCOPED_TRACE(code);
        auto fromCode = EpsgCrs(code);
        const std::string text = "EPSG:" + std::to_string(code);
        // The WKT 2 comes from projinfo and not from the library, so the reader also meets a text
        // it did not write. The line end of the command's output is trimmed.
        const std::string wkt2 = TrimEnd(RunShell("projinfo -q --single-line -o WKT2_2019 " + text));
        // Ends the test here if projinfo gave something else, before its output is taken for a
        // definition.
        ASSERT_THAT(wkt2, StartsWith("COMPOUNDCRS["));
        for (const std::string& definition : {text, std::string(fromCode->GetWkt()), wkt2}) {
            auto crs = DefinitionCrs(definition);
            // Taking the code of the horizontal part by mistake would give 27700 instead of 7405,
            // or 4326 instead of 9518. The first 40 characters tell which of the three forms
            // failed.
            EXPECT_EQ(crs->GetSrsId(), code) << definition.substr(0, 40);
            EXPECT_EQ(crs->IsGeographic(), fromCode->IsGeographic());
            EXPECT_EQ(crs->IsProjected(), fromCode->IsProjected());
        }
        // The kind follows the horizontal part: 7405 rests on a projected grid, 9518 on latitude
        // and longitude.
        EXPECT_EQ(fromCode->IsProjected(), code == 7405);
    }
}

TEST(Definition, GivenNameBecomesTheDescription) {
    EXPECT_STREQ(DefinitionCrs("EPSG:3794", "D96/TM")->GetDescription(), "D96/TM");
    // An empty name and a null one both mean that no name was given, so the database name stays.
    EXPECT_STREQ(DefinitionCrs("EPSG:3794", "")->GetDescription(), "Slovenia 1996 / Slovene National Grid");
    EXPECT_STREQ(DefinitionCrs("EPSG:3794", nullptr)->GetDescription(), "Slovenia 1996 / Slovene National Grid");
}

TEST(Definition, BadDefinitionsGiveAnErrorAndNoSystem) {
    std::string deep(5000, '[');
    // 2u << 20 is 2097152 blanks, twice MaxDefinitionLength (1048576). A valid code follows them,
    // so the length is what must cause the refusal, not the content.
    std::string huge(2u << 20, ' ');
    huge += "EPSG:4326";
    // The definition is a std::string because two of the texts are built at run time. The error is
    // a part of the expected message.
    struct BadCase {
        const char* label;
        std::string definition;
        const char* error;
    } cases[] = {
        {"empty", "", "The definition of a coordinate reference system is empty"},
        {"blank", " \t\r\n", "The definition of a coordinate reference system is empty"},
        {"words", "not a system", "Cannot read the coordinate reference system definition"},
        {"cut WKT", R"(PROJCS["x",GEOGCS["y",DATUM[)", "Cannot read the coordinate reference system definition"},
        {"deep nesting", "PROJCS" + deep, "Cannot read the coordinate reference system definition"},
        {"unknown code", "EPSG:999999", "Cannot read the coordinate reference system definition"},
        {"unknown projection", "+proj=nonesuch +ellps=GRS80", "Cannot read the coordinate reference system definition"},
        {"an operation",
         R"(CONVERSION["UTM zone 33N",METHOD["Transverse Mercator"],PARAMETER["Latitude of natural origin",0,ANGLEUNIT["degree",0.0174532925199433]]])",
         "The definition is not a coordinate reference system"},
        {"too long", huge, "longer than the limit MaxDefinitionLength"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.label);
        Core::Ptr<ICrs> crs;
        Core::ErrorCode error;
        EXPECT_FALSE(ZRSpatialProjection_CreateCrsFromOgcWkt(c.definition.c_str(), "", crs.GetAddressOf(),
                                                             error.GetAddressOf()));
        EXPECT_FALSE(crs);
        EXPECT_EQ(error.GetCode(), Core::ErrorCodeStandard);
        EXPECT_THAT(std::string(error.GetMessage()), HasSubstr(c.error));
    }
    // Without an error out-parameter the result alone tells.
    Core::Ptr<ICrs> crs;
    // crs is still empty here, so the out-parameter is valid and the text is the reason for the
    // failure. The null error address must be tolerated.
    EXPECT_FALSE(ZRSpatialProjection_CreateCrsFromOgcWkt("nonsense", "", crs.GetAddressOf(), nullptr));
    Core::ErrorCode error;
    EXPECT_FALSE(ZRSpatialProjection_CreateCrsFromOgcWkt(nullptr, "", crs.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error.GetMessage(), "Pointer of char must not be null!");
}

// WKT only: the systems a ".prj" file may hold read as WKT, while PROJ strings, PROJJSON, URNs and
// authority codes, which the general reader takes, are refused.
TEST(Exports, WktOnlyReaderTakesWktAndNothingElse) {
    // Its WKT is used twice below, the second time after blanks and a line break, which the reader
    // must skip.
    auto reference = EpsgCrs(3794);
    for (
        const std::string& wkt :
        {std::string(reference->GetWkt()), std::string("  \n") + reference->GetWkt(),
         std::string(
             R"(GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]])")}) {
        Core::Ptr<ICrs> crs;
        Core::ErrorCode error;
        ASSERT_TRUE(ZRSpatialProjection_CreateCrsFromWkt(wkt.c_str(), "", crs.GetAddressOf(), error.GetAddressOf()))
            << error.GetMessage();
        EXPECT_TRUE(crs->IsProjected() || crs->IsGeographic());
    }
    for (const char* other : {"EPSG:3794", "urn:ogc:def:crs:EPSG::3794", "+proj=longlat +datum=WGS84",
                              R"({"type": "GeographicCRS", "name": "x"})", "3794", "",
                              R"(CONVERSION["UTM zone 33N",METHOD["Transverse Mercator"]])"}) {
        SCOPED_TRACE(other);
        Core::Ptr<ICrs> crs;
        Core::ErrorCode error;
        EXPECT_FALSE(ZRSpatialProjection_CreateCrsFromWkt(other, "", crs.GetAddressOf(), error.GetAddressOf()));
        EXPECT_FALSE(crs);
        // Refusals carry the standard error code whatever the reason, be it another notation, an
        // empty text or WKT that describes an operation.
        EXPECT_EQ(error.GetCode(), Core::ErrorCodeStandard);
    }
}

TEST(Exports, OutParametersAreChecked) {
    auto crs = EpsgCrs(4326);
    {
        Core::ErrorCode error;
        EXPECT_FALSE(ZRSpatialProjection_CreateCrsFromOgcWkt("EPSG:4326", "", nullptr, error.GetAddressOf()));
        EXPECT_EQ(error.GetMessage(), "Pointer to a pointer of struct ZR::Interfaces::ICrs must not be null! "
                                      "Address of return must be specified!");
    }
    {
        // Points at a live system that crs owns. The call must refuse it, since overwriting a
        // filled pointer would lose the reference it holds.
        ICrs* occupied = crs.GetRaw();
        Core::ErrorCode error;
        EXPECT_FALSE(ZRSpatialProjection_CreateCrsFromOgcWkt("EPSG:4326", "", &occupied, error.GetAddressOf()));
        EXPECT_EQ(occupied, crs.GetRaw());
        EXPECT_EQ(error.GetMessage(),
                  "Pointer of struct ZR::Interfaces::ICrs must be null in order to avoid memory leaks!");
    }
    {
        Core::ErrorCode error;
        EXPECT_FALSE(ZRSpatialProjection_CreateDefaultEpsg(nullptr, error.GetAddressOf()));
        EXPECT_THAT(std::string(error.GetMessage()), HasSubstr("struct ZR::Interfaces::IEpsg"));
        // The same refusal without an error address: the return value is then the whole report.
        EXPECT_FALSE(ZRSpatialProjection_CreateDefaultEpsg(nullptr));
    }
    // The three functions share one signature, so a single loop can call them through pointers.
    // Source and target are valid, which leaves the null result address as the reason to refuse.
    for (auto create : {&ZRSpatialProjection_CreateCrsTransformation,
                        &ZRSpatialProjection_CreateCrsTransformationWithIntermediateWgs84Transform,
                        &ZRSpatialProjection_CreateCrsNoOpTransformation}) {
        Core::ErrorCode error;
        EXPECT_FALSE(create(crs.GetRaw(), crs.GetRaw(), nullptr, error.GetAddressOf()));
        EXPECT_THAT(std::string(error.GetMessage()), HasSubstr("struct ZR::Interfaces::ICrsTransformation"));
    }
}

TEST(Context, DatabaseIsFoundWithoutAnySetting) {
    // A new thread makes a new context, after the settings are gone.
    std::string saved[2];
    const char* names[2] = {"PROJ_DATA", "PROJ_LIB"};
    for (int i = 0; i < 2; ++i) {
        // The value is copied before unsetenv, after which the pointer from getenv may no longer
        // be valid.
        if (const char* value = std::getenv(names[i]))
            saved[i] = value;
        ::unsetenv(names[i]);
    }
    std::int32_t code = 0;
    std::string proj4;
    // The calling thread may already have a context made with the old settings, hence the new
    // thread. It is joined before the variables are put back, so the environment does not change
    // while PROJ may read it.
    std::thread([&] {
        auto crs = EpsgCrs(3912);
        code = crs->GetSrsId();
        proj4 = crs->GetProj4();
    }).join();
    for (int i = 0; i < 2; ++i)
        if (!saved[i].empty())
            ::setenv(names[i], saved[i].c_str(), 1);
    // Checked after the settings are restored, so a failure here leaves the environment as later
    // tests expect it.
    EXPECT_EQ(code, 3912);
    EXPECT_THAT(proj4, HasSubstr("+towgs84="));
}

} // namespace
} // namespace ProjectionTests
