/*
 * Tests the map services without an outside server: factory refusals, tile ranges and extents, WMS
 * and WCS requests, and the mosaics, crops and cached tiles built from images. Tms, Wms, Wcs and
 * Wmts make the services from a URL template or a capabilities document, with the cache off unless
 * a folder is given. Tile requests made through a service are examined for position and extent
 * only, and their responses are not awaited. The image tests use MapsImages, which feeds encoded
 * tiles from a temporary folder straight into response objects.
 */
#include "MapsTestSupport.h"

#include "ExtentImage.h"
#include "TileRequestImpl.h"

#include <Wcs/WcsRequestImpl.h>
#include <Wms/WmsRequestImpl.h>

#include <ZrTesting/RunCommand.h>

#include <cstring>
#include <functional>
#include <set>
#include <sstream>

namespace {

using namespace MapsTests;
using ZR::Interfaces::IMapService;
using ZR::Interfaces::IOgcMapService;
using ZrTesting::ErrorCodeOf;

// A loopback host, so a tile request that is sent at once stays on this machine.
const std::string Offline = "http://127.0.0.1:9";

// A null cache switches the cache off, whereas an empty string switches it on; the two are not
// interchangeable.
Core::Ptr<IMapService> Tms(std::int32_t epsg, const char* cache = nullptr) {
    Core::Ptr<IMapService> service;
    Check([&](Core::IErrorCode** error) {
        // The joined URL is a temporary that lives until the call returns, so its c_str() is valid
        // for the call.
        return ZRSpatialMaps_CreateCachedMapServiceFromTmsUrl(
            Registry().GetRaw(), cache, (Offline + "/{z}/{x}/{y}.png").c_str(), epsg, service.GetAddressOf(), error);
    });
    return service;
}

// A null layer leaves the choice to the factory, which takes the first of the capabilities' list,
// "B". The style argument stays null because a named style is refused.
Core::Ptr<IMapService> Wms(const char* layer = nullptr, std::int32_t epsg = 4326) {
    const std::string caps = Document("wms-capabilities.xml", Offline);
    Core::Ptr<IMapService> service;
    Check([&](Core::IErrorCode** error) {
        return ZRSpatialMaps_CreateCachedMapServiceFromWmsCapabilities(Registry().GetRaw(), nullptr, caps.data(),
                                                                       caps.size(), layer, nullptr, "image/png", epsg,
                                                                       service.GetAddressOf(), error);
    });
    return service;
}

// The coverage is left null, and the format must be given as "GeoTIFF"; the MIME type is refused.
Core::Ptr<IMapService> Wcs(std::int32_t epsg) {
    const std::string caps = Document("wcs-capabilities.xml", Offline);
    Core::Ptr<IMapService> service;
    Check([&](Core::IErrorCode** error) {
        return ZRSpatialMaps_CreateCachedMapServiceFromWcsCapabilities(Registry().GetRaw(), nullptr, caps.data(),
                                                                       caps.size(), nullptr, "GeoTIFF", epsg,
                                                                       service.GetAddressOf(), error);
    });
    return service;
}

// The four texts after the length are layer, style, format and tile matrix set. The layer is fixed
// to "rest", since WMTS does not accept a null layer; the null ones are left to the factory.
Core::Ptr<IMapService> Wmts(const char* set = nullptr) {
    const std::string caps = Document("wmts-capabilities.xml", Offline);
    Core::Ptr<IMapService> service;
    Check([&](Core::IErrorCode** error) {
        return ZRSpatialMaps_CreateCachedMapServiceFromWmtsCapabilities(Registry().GetRaw(), nullptr, caps.data(),
                                                                        caps.size(), "rest", nullptr, nullptr, set,
                                                                        service.GetAddressOf(), error);
    });
    return service;
}

// Each refusal must show in four ways: the exact text, a false result, error code 2 and an output
// pointer that is still empty. A new factory check needs only one more entry in the table.
TEST(MapsFactories, RefusalsAndTheirTexts) {
    const auto registry = Registry();
    const std::string wms = Document("wms-capabilities.xml", Offline);
    const std::string wcs = Document("wcs-capabilities.xml", Offline);
    const std::string wmts = Document("wmts-capabilities.xml", Offline);
    const std::string tms = Offline + "/{z}/{x}/{y}.png";
    // held owns the service for the whole test; occupied only borrows it, to serve as an output
    // pointer that is already in use.
    const auto held = Tms(3857);
    IMapService* occupied = held.GetRaw();
    // The factories differ in their parameters, so each case wraps its call in a function that
    // takes just the output and error pointers.
    struct Case {
        const char* name;
        std::function<bool(IMapService**, Core::IErrorCode**)> call;
        std::string message;
    };
    auto* r = registry.GetRaw();
    // The lambdas capture by reference: the capabilities strings and the registry pointer must be
    // declared before the table and outlive the loop that calls them.
    const std::vector<Case> cases = {
        {"tms 3794",
         [&](auto out, auto e) { return ZRSpatialMaps_CreateMapServiceFromTmsUrl(r, tms.c_str(), 3794, out, e); },
         "Only EPSG 4326 and 3857 are supported"},
        {"tms null url",
         [&](auto out, auto e) { return ZRSpatialMaps_CreateMapServiceFromTmsUrl(r, nullptr, 3857, out, e); },
         "Pointer of char must not be null!"},
        {"tms null registry",
         [&](auto out, auto e) { return ZRSpatialMaps_CreateMapServiceFromTmsUrl(nullptr, tms.c_str(), 3857, out, e); },
         "Null pointer exception! Interface is not accessible: struct ZR::Interfaces::IEpsg"},
        {"wms upper-case format",
         [&](auto out, auto e) {
             // The format is compared with regard to letter case.
             return ZRSpatialMaps_CreateCachedMapServiceFromWmsCapabilities(r, nullptr, wms.data(), wms.size(), nullptr,
                                                                            nullptr, "image/PNG", 4326, out, e);
         },
         "Only image/png format is supported for now"},
        {"wms format with a parameter",
         [&](auto out, auto e) {
             // A parameter after the media type is not stripped before the comparison.
             return ZRSpatialMaps_CreateCachedMapServiceFromWmsCapabilities(
                 r, nullptr, wms.data(), wms.size(), nullptr, nullptr, "image/png; mode=8bit", 4326, out, e);
         },
         "Only image/png format is supported for now"},
        {"wms null format",
         [&](auto out, auto e) {
             return ZRSpatialMaps_CreateCachedMapServiceFromWmsCapabilities(r, nullptr, wms.data(), wms.size(), nullptr,
                                                                            nullptr, nullptr, 4326, out, e);
         },
         "Pointer of char must not be null!"},
        {"wms unknown layer",
         [&](auto out, auto e) {
             return ZRSpatialMaps_CreateCachedMapServiceFromWmsCapabilities(r, nullptr, wms.data(), wms.size(), "Z",
                                                                            nullptr, "image/png", 4326, out, e);
         },
         "Layer Z does not exists"},
        {"wms style",
         [&](auto out, auto e) {
             // Even the name "default" is refused; the parameter has to be null.
             return ZRSpatialMaps_CreateCachedMapServiceFromWmsCapabilities(r, nullptr, wms.data(), wms.size(), "B",
                                                                            "default", "image/png", 4326, out, e);
         },
         "Style selection is not implemented! Use nullptr for now"},
        {"wms unknown EPSG code",
         [&](auto out, auto e) {
             // The format and layer are valid here, so the code that the registry does not know is
             // the only reason to refuse.
             return ZRSpatialMaps_CreateCachedMapServiceFromWmsCapabilities(r, nullptr, wms.data(), wms.size(), nullptr,
                                                                            nullptr, "image/png", 999999, out, e);
         },
         "No coordinate reference system with the EPSG code 999999"},
        {"wcs unknown EPSG code",
         [&](auto out, auto e) {
             return ZRSpatialMaps_CreateCachedMapServiceFromWcsCapabilities(r, nullptr, wcs.data(), wcs.size(), nullptr,
                                                                            "GeoTIFF", 999999, out, e);
         },
         "No coordinate reference system with the EPSG code 999999"},
        {"wcs format",
         [&](auto out, auto e) {
             return ZRSpatialMaps_CreateCachedMapServiceFromWcsCapabilities(r, nullptr, wcs.data(), wcs.size(), nullptr,
                                                                            "image/tiff", 4326, out, e);
         },
         "Only GeoTIFF format is supported for now"},
        {"wcs coverage of another letter case",
         [&](auto out, auto e) {
             return ZRSpatialMaps_CreateCachedMapServiceFromWcsCapabilities(r, nullptr, wcs.data(), wcs.size(), "DEM",
                                                                            "GeoTIFF", 4326, out, e);
         },
         "Content with name does not exist!"},
        {"wmts null layer",
         [&](auto out, auto e) {
             // Unlike WMS, where null picks the first layer, WMTS needs a layer name.
             return ZRSpatialMaps_CreateCachedMapServiceFromWmtsCapabilities(
                 r, nullptr, wmts.data(), wmts.size(), nullptr, nullptr, nullptr, nullptr, out, e);
         },
         "Pointer of char must not be null!"},
        {"wmts unknown layer",
         [&](auto out, auto e) {
             return ZRSpatialMaps_CreateCachedMapServiceFromWmtsCapabilities(r, nullptr, wmts.data(), wmts.size(), "x",
                                                                             nullptr, nullptr, nullptr, out, e);
         },
         "Layer x does not exists"},
        {"wmts style",
         [&](auto out, auto e) {
             return ZRSpatialMaps_CreateCachedMapServiceFromWmtsCapabilities(r, nullptr, wmts.data(), wmts.size(),
                                                                             "rest", "first", nullptr, nullptr, out, e);
         },
         "Style first does not exists"},
        {"wmts format",
         [&](auto out, auto e) {
             // The format is judged per layer: "geographic" is made with image/jpeg in
             // TileExtentsInTheServiceCrs, while "rest" refuses it.
             return ZRSpatialMaps_CreateCachedMapServiceFromWmtsCapabilities(
                 r, nullptr, wmts.data(), wmts.size(), "rest", nullptr, "image/jpeg", nullptr, out, e);
         },
         "Format image/jpeg is not supported"},
        {"wmts tile matrix set",
         [&](auto out, auto e) {
             return ZRSpatialMaps_CreateCachedMapServiceFromWmtsCapabilities(
                 r, nullptr, wmts.data(), wmts.size(), "rest", nullptr, nullptr, "CRS84Quad", out, e);
         },
         "TileMatrixSet CRS84Quad is not supported"},
        {"file url",
         [&](auto out, auto e) {
             return ZRSpatialMaps_CreateMapServiceFromWmsUrl(r, "file:///etc/hostname", nullptr, nullptr, "image/png",
                                                             4326, out, e);
         },
         "Cannot connect to the specified server"},
    };
    for (const Case& c : cases) {
        // A fresh pointer for each case, so that one case cannot leave the next an occupied
        // output.
        Core::Ptr<IMapService> service;
        // Both start at values the checks reject, 0 against the expected 2 and true against false,
        // so a call that sets neither cannot pass.
        std::int32_t code = 0;
        bool result = true;
        EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) { result = c.call(service.GetAddressOf(), e); }, &code),
                  c.message)
            << c.name;
        EXPECT_FALSE(result) << c.name;
        EXPECT_EQ(code, 2) << c.name;
        EXPECT_TRUE(service.IsEmpty()) << c.name;
    }
    // The out-parameter: missing, then occupied.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  // The other arguments are the valid ones of Tms(3857), so only the output
                  // pointer can cause the refusal.
                  return ZRSpatialMaps_CreateMapServiceFromTmsUrl(r, tms.c_str(), 3857, nullptr, e);
              }),
              "Pointer to a pointer of struct ZR::Interfaces::IMapService must not be null! Address of return must be "
              "specified!");
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  // Overwriting the pointer would lose the reference it holds, so the factory must
                  // refuse and leave the service to held.
                  return ZRSpatialMaps_CreateMapServiceFromTmsUrl(r, tms.c_str(), 3857, &occupied, e);
              }),
              "Pointer of struct ZR::Interfaces::IMapService must be null in order to avoid memory leaks!");
}

// Checks which class and interfaces each factory delivers, which defaults it picks, and how the
// cache argument is read.
TEST(MapsFactories, KindsNamesAndCapabilitiesLength) {
    // The capabilities forms read exactly the given bytes; what follows is not looked at.
    std::string caps = Document("wms-capabilities.xml", Offline);
    // Taken before the broken tag is added. A factory that read on to the terminating null would
    // meet malformed XML and fail.
    const std::size_t length = caps.size();
    caps += "<garbage";
    Core::Ptr<IMapService> wms;
    Check([&](Core::IErrorCode** error) {
        return ZRSpatialMaps_CreateCachedMapServiceFromWmsCapabilities(Registry().GetRaw(), nullptr, caps.data(),
                                                                       length, nullptr, nullptr, "image/png", 4326,
                                                                       wms.GetAddressOf(), error);
    });
    EXPECT_NE(dynamic_cast<ZR::Spatial::Maps::impl::WmsServiceImpl*>(wms.GetRaw()), nullptr);
    EXPECT_NE(dynamic_cast<IOgcMapService*>(wms.GetRaw()), nullptr);
    EXPECT_STREQ(wms->GetName(), "B"); // the first of the capabilities' layer list
    EXPECT_EQ(wms->GetCrs()->GetSrsId(), 4326);
    // No target CRS is set at first, so extents are taken in the service's own CRS.
    EXPECT_EQ(wms->GetTargetCrs(), nullptr);

    const auto tms = Tms(3857);
    EXPECT_NE(dynamic_cast<ZR::Spatial::Maps::impl::MapServiceImpl*>(tms.GetRaw()), nullptr);
    // A TMS service lacks the OGC interface, so callers must test this cast before they use times
    // or map requests.
    EXPECT_EQ(dynamic_cast<IOgcMapService*>(tms.GetRaw()), nullptr);
    EXPECT_NE(dynamic_cast<ZR::Spatial::Maps::impl::WcsServiceImpl*>(Wcs(4326).GetRaw()), nullptr);
    const auto wmts = Wmts();
    // A WMTS service is of the same class as a WMS one and so has the OGC interface too, though
    // its OGC operations fail, as RequestCrsTextTimesAndWmtsRefusals shows.
    EXPECT_NE(dynamic_cast<ZR::Spatial::Maps::impl::WmsServiceImpl*>(wmts.GetRaw()), nullptr);
    EXPECT_EQ(wmts->GetCrs()->GetSrsId(), 3857); // from the tile matrix set

    // Cache switch: on with a folder (also an empty one), off without.
    auto fetcherOf = [](const Core::Ptr<IMapService>& service) {
        // The fetcher is not part of IMapService, so it is reached through the implementation
        // class.
        return dynamic_cast<ZR::Spatial::Maps::impl::MapServiceImpl*>(service.GetRaw())->GetCore().GetFetcher();
    };
    EXPECT_FALSE(fetcherOf(tms)->IsCacheEnabled());
    // The service made here is a temporary that lasts to the end of the statement, which is long
    // enough for the whole chain of calls.
    EXPECT_TRUE(fetcherOf(Tms(3857, ""))->IsCacheEnabled());
    // An absolute folder is used as given.
    EXPECT_EQ(fetcherOf(Tms(3857, "/tmp/zr-maps-cache"))->GetCacheRoot(), "/tmp/zr-maps-cache");
    // A relative folder lies under the user's cache folder.
    const std::string relative = fetcherOf(Tms(3857, "maps"))->GetCacheRoot();
    EXPECT_TRUE(std::filesystem::path(relative).is_absolute()) << relative;
    // Just the last part is compared, since the user's cache folder differs from machine to
    // machine.
    EXPECT_EQ(std::filesystem::path(relative).filename(), "maps");
}

// Pins the order, the bounds and the size limit of tile lists, both for ranges given in tiles and
// for extents.
TEST(MapsTiles, RangesAreColumnMajorAndClampedToTheZoom) {
    const auto service = Tms(4326);
    // Collects column and row in list order, so the comparisons check the order as well as the set
    // of tiles.
    auto tiles = [&](std::int32_t zoom, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
        Core::Ptr<Data::Interfaces::IObjectList> list;
        Check([&](Core::IErrorCode** e) {
            return service->_abi_GetTilesInRange(zoom, x0, y0, x1, y1, list.GetAddressOf(), e);
        });
        std::vector<std::pair<std::int64_t, std::int64_t>> seen;
        for (const auto& request : ToRequests(list.GetRaw()))
            seen.emplace_back(request->GetX(), request->GetY());
        return seen;
    };
    using Tiles = std::vector<std::pair<std::int64_t, std::int64_t>>;
    // Both ends are inclusive and the row varies fastest: column 3 with rows 5 and 6, then column
    // 4 with the same rows.
    EXPECT_EQ(tiles(4, 3, 5, 4, 6), (Tiles{{3, 5}, {3, 6}, {4, 5}, {4, 6}}));
    // A first column beyond the last one gives an empty list, not an error.
    EXPECT_EQ(tiles(4, 4, 0, 3, 0), Tiles{});
    // Outside the zoom's tiles: only the tiles that exist.
    EXPECT_EQ(tiles(1, -5, 1, 7, 9), (Tiles{{0, 1}, {1, 1}}));
    // 1001 x 1001 is 1002001 tiles. Zoom 20 has 1048576 columns, so clamping does not shrink the
    // range and the limit must stop it.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  Core::Ptr<Data::Interfaces::IObjectList> list;
                  return service->_abi_GetTilesInRange(20, 0, 0, 1000, 1000, list.GetAddressOf(), e);
              }),
              "The tile range holds more than 65536 tiles");

    // The same collection for an extent, in degrees as the service is in 4326, with the zoom fixed
    // at 1.
    auto inExtent = [&](double x0, double y0, double x1, double y1) {
        Core::Ptr<Data::Interfaces::IObjectList> list;
        Check([&](Core::IErrorCode** e) {
            return service->_abi_GetTilesInExtent(1, Box(x0, y0, x1, y1).GetRaw(), list.GetAddressOf(), e);
        });
        Tiles seen;
        for (const auto& request : ToRequests(list.GetRaw()))
            seen.emplace_back(request->GetX(), request->GetY());
        return seen;
    };
    // The box crosses both the zero meridian and the equator, where the four tiles of zoom 1 meet,
    // so it touches them all.
    EXPECT_EQ(inExtent(-170, -80, 170, 80), (Tiles{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    // Longitude 180 is column 2, which zoom 1 does not have; latitude 90 stays a row.
    EXPECT_EQ(inExtent(-180, -90, 180, 90), (Tiles{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  Core::Ptr<Data::Interfaces::IObjectList> list;
                  return service->_abi_GetTilesInExtent(1, nullptr, list.GetAddressOf(), e);
              }),
              "Pointer of struct ZR::Interfaces::IBoundingBox2d must not be null!");
}

// Compares tile extents with known numbers for services in degrees, in metres and with a tile
// matrix set, and checks what happens where no tile grid is known.
TEST(MapsTiles, TileExtentsInTheServiceCrs) {
    auto extentOf = [](const Core::Ptr<IMapService>& service, std::int32_t zoom, std::int64_t x, std::int64_t y) {
        Core::Ptr<ZR::Interfaces::ITileRequest> request;
        // Only the request's own data is used; its extent is known without an answer from the
        // server.
        Check([&](Core::IErrorCode** e) { return service->_abi_GetTile(zoom, x, y, request.GetAddressOf(), e); });
        EXPECT_EQ(request->GetZoom(), zoom);
        Core::Ptr<ZR::Interfaces::IBoundingBox2d> box;
        Check([&](Core::IErrorCode** e) { return request->_abi_GetExtent(box.GetAddressOf(), e); });
        // Returns a copy, because the box object is released when the lambda ends.
        return *box->GetBox();
    };
    // Column 1 of 2 spans longitude 0 to 180, and row 0 lies north of the equator. Although the
    // CRS is in degrees, the grid is the Web Mercator one, which ends at about 85.05 degrees and
    // not at 90.
    const Extent degrees = extentOf(Tms(4326), 1, 1, 0);
    EXPECT_NEAR(degrees.min.x, 0, 1e-9);
    EXPECT_NEAR(degrees.max.x, 180, 1e-9);
    EXPECT_NEAR(degrees.min.y, 0, 1e-9);
    EXPECT_NEAR(degrees.max.y, 85.0511287798, 1e-6);
    // EPSG:3857 tiles are in metres.
    const Extent metres = extentOf(Tms(3857), 3, 5, 2);
    EXPECT_NEAR(metres.min.x, 5009377.085697311, 1e-6);
    EXPECT_NEAR(metres.max.x, 10018754.171394622, 1e-6);
    EXPECT_NEAR(metres.min.y, 5009377.085697311, 1e-6);
    EXPECT_NEAR(metres.max.y, 10018754.171394622, 1e-6);
    // The WMTS extent is reckoned from the document's scale denominator and corner, so it is held
    // to a millimetre and not to a micrometre.
    const Extent wmts = extentOf(Wmts(), 3, 5, 2);
    EXPECT_NEAR(wmts.min.x, metres.min.x, 1e-3);
    EXPECT_NEAR(wmts.max.y, metres.max.y, 1e-3);

    // A CRS that is neither 4326 nor 3857 needs a WMTS fetcher.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  Core::Ptr<ZR::Interfaces::ITileRequest> request;
                  return Wcs(3794)->_abi_GetTile(3, 1, 1, request.GetAddressOf(), e);
              }),
              "Unsupported projection");
    // A WMTS range follows the tile matrix set: the set has no zoom 9.
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  Core::Ptr<Data::Interfaces::IObjectList> list;
                  return Wmts()->_abi_GetTilesInRange(9, 0, 0, 0, 0, list.GetAddressOf(), e);
              }),
              "invalid vector subscript");

    // A WMTS set in EPSG:4326 (two 180-degree tiles at zoom 0) is not XYZ: tile (2, 0) of
    // zoom 1 is longitude 0 to 90, latitude 0 to 90.
    // Its matrices named as the fetcher finds them ("WorldCRS84:1").
    std::string caps = Document("wmts-capabilities.xml", Offline);
    // The search resumes at the replaced place, which is enough to end the loop, because the new
    // text does not contain the old one. The 7 is the length of the text sought.
    for (std::size_t at = caps.find(">WGS84:"); at != std::string::npos; at = caps.find(">WGS84:", at))
        caps.replace(at, 7, ">WorldCRS84:");
    Core::Ptr<IMapService> geographic;
    Check([&](Core::IErrorCode** error) {
        return ZRSpatialMaps_CreateCachedMapServiceFromWmtsCapabilities(
            Registry().GetRaw(), nullptr, caps.data(), caps.size(), "geographic", nullptr, "image/jpeg", nullptr,
            geographic.GetAddressOf(), error);
    });
    // Asserted because the numbers that follow hold only for the set in degrees.
    ASSERT_EQ(geographic->GetCrs()->GetSrsId(), 4326);
    // With 90-degree tiles from (-180, 90), column 2 starts at -180 + 2 x 90 = 0 and row 0 runs
    // from 90 down to 0.
    const Extent quarter = extentOf(geographic, 1, 2, 0);
    EXPECT_NEAR(quarter.min.x, 0, 1e-9);
    EXPECT_NEAR(quarter.max.x, 90, 1e-9);
    EXPECT_NEAR(quarter.min.y, 0, 1e-9);
    EXPECT_NEAR(quarter.max.y, 90, 1e-9);
    Core::Ptr<Data::Interfaces::IObjectList> list;
    Check([&](Core::IErrorCode** e) {
        // Longitude 14.5 gives (14.5 + 180) / 90 = 2.16, so column 2. The XYZ grid has only two
        // columns at zoom 1 and would give column 1, so the result shows which grid was used.
        return geographic->_abi_GetTilesInExtent(1, Box(14.546, 46.055, 14.568, 46.077).GetRaw(), list.GetAddressOf(),
                                                 e);
    });
    const auto found = ToRequests(list.GetRaw());
    // Asserted before front() is used, which is undefined on an empty vector.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->GetX(), 2);
    EXPECT_EQ(found.front()->GetY(), 0);
    // The matrix of zoom 1 has four columns and two rows: a range is clamped to them.
    list = nullptr;
    Check(
        [&](Core::IErrorCode** e) { return geographic->_abi_GetTilesInRange(1, 0, 0, 9, 9, list.GetAddressOf(), e); });
    // 100 tiles are asked for and 4 x 2 remain.
    EXPECT_EQ(ToRequests(list.GetRaw()).size(), 8u);
}

// An extent is read in the target CRS and converted to the service's CRS before tiles are looked
// up. The cases are a different target code, the same code and none.
TEST(MapsTiles, TargetCrsTransformsTheCornersUnlessTheCodesAgree) {
    const auto service = Tms(3857);
    // Gives back the requests themselves and not a number, so the cases can check positions too.
    auto count = [&](const Core::Ptr<ZR::Interfaces::IBoundingBox2d>& box) {
        Core::Ptr<Data::Interfaces::IObjectList> list;
        Check([&](Core::IErrorCode** e) {
            return service->_abi_GetTilesInExtent(3, box.GetRaw(), list.GetAddressOf(), e);
        });
        return ToRequests(list.GetRaw());
    };
    // 46..89 E, 42..70 N in degrees: at zoom 3 column 5, rows 1 (from 66.5 N) and 2.
    service->SetTargetCrs(Crs(4326).GetRaw());
    EXPECT_EQ(service->GetTargetCrs()->GetSrsId(), 4326);
    const auto fromDegrees = count(Box(46, 42, 89, 70));
    ASSERT_EQ(fromDegrees.size(), 2u);
    EXPECT_EQ(fromDegrees.front()->GetX(), 5);
    EXPECT_EQ(fromDegrees.front()->GetY(), 1);
    EXPECT_EQ(fromDegrees.back()->GetX(), 5);
    EXPECT_EQ(fromDegrees.back()->GetY(), 2);
    // The same code: the extent is taken as metres, untransformed (a date-only text is read as noon).
    service->SetTargetCrs(Crs(3857).GetRaw());
    const auto same = count(Box(5100000, 5100000, 5200000, 5200000));
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same.front()->GetX(), 5);
    // Null removes the target; the same box must then give the same single tile as with equal
    // codes.
    service->SetTargetCrs(nullptr);
    EXPECT_EQ(service->GetTargetCrs(), nullptr);
    EXPECT_EQ(count(Box(5100000, 5100000, 5200000, 5200000)).size(), 1u);
}

// Covers what goes into the OGC requests: the CRS text, the coverage or layer, the style and the
// time. WMS and WCS treat times and unknown names differently, and both ways are fixed here.
TEST(MapsOgc, RequestCrsTextTimesAndWmtsRefusals) {
    using ZR::Spatial::Maps::impl::WcsServiceImpl;
    using ZR::Spatial::Maps::impl::WmsServiceImpl;
    const auto box = Box(10, 40, 20, 50);
    // The service ends with the lambda, so the returned request must be usable without it. Null
    // coverage and time leave both to the service.
    auto wcsRequest = [&](std::int32_t epsg) {
        const auto service = Wcs(epsg);
        return dynamic_cast<WcsServiceImpl*>(service.GetRaw())->CreateRequest(nullptr, 8, 8, box.GetRaw(), nullptr);
    };
    // 4326 is asked for as CRS:84, which has longitude first and so matches boxes with longitude
    // in x. Other codes keep their EPSG text.
    EXPECT_EQ(Core::PtrCast<MapServices::Wcs::impl::WcsRequestImpl>(wcsRequest(4326))->GetCrs(), "CRS:84");
    EXPECT_EQ(Core::PtrCast<MapServices::Wcs::impl::WcsRequestImpl>(wcsRequest(3794))->GetCrs(), "EPSG:3794");
    // A coverage the server may not offer still makes a request.
    {
        const auto service = Wcs(4326);
        auto request =
            dynamic_cast<WcsServiceImpl*>(service.GetRaw())->CreateRequest("nope", 8, 8, box.GetRaw(), nullptr);
        EXPECT_EQ(Core::PtrCast<MapServices::Wcs::impl::WcsRequestImpl>(request)->GetCoverage(), "nope");
    }

    // A time away from noon and with milliseconds, so the checks can tell a value cut to its date
    // from one kept whole.
    const Data::DateTime march = Data::DateTime::FromIso8601("2021-03-15T14:30:05.250Z");
    // WMS time: the selected value is the date, a request carries the time with milliseconds.
    const auto wms = Wms("A2");
    // Borrowed from wms, which must stay alive as long as ogc is used.
    auto* ogc = dynamic_cast<IOgcMapService*>(wms.GetRaw());
    Core::Ptr<Data::Interfaces::IDateTime> time;
    Check([&](Core::IErrorCode** e) { return ogc->_abi_GetTime(time.GetAddressOf(), e); });
    EXPECT_TRUE(time.IsEmpty()); // A2's time has no default
    Check([&](Core::IErrorCode** e) { return ogc->_abi_SetTime(march.GetInterface().GetRaw(), e); });
    Check([&](Core::IErrorCode** e) { return ogc->_abi_GetTime(time.GetAddressOf(), e); });
    ASSERT_FALSE(time.IsEmpty());
    // The WMS selection keeps only the date, and a date without a time reads back as noon, not as
    // the 14:30 that was set.
    EXPECT_EQ(Data::DateTime(time).ToIso8601(), "2021-03-15T12:00:00.000Z");
    const Data::DateTime later = Data::DateTime::FromIso8601("2021-02-01T08:09:10.123Z");
    // The time handed to CreateRequest goes before the layer's selection, for this request only,
    // and is not cut to the date.
    auto request = dynamic_cast<WmsServiceImpl*>(wms.GetRaw())
                       ->CreateRequest(nullptr, 8, 8, box.GetRaw(), later.GetInterface().GetRaw());
    const auto* wmsRequest = Core::PtrCast<MapServices::Wms::impl::WmsRequestImpl>(request);
    EXPECT_EQ(wmsRequest->GetTime(), "2021-02-01T08:09:10.123Z");
    EXPECT_EQ(wmsRequest->GetCrs(), "CRS:84");
    // Emptied for the next call, because the getter refuses an occupied pointer.
    time = nullptr;
    Check([&](Core::IErrorCode** e) { return ogc->_abi_GetTime(time.GetAddressOf(), e); });
    EXPECT_EQ(Data::DateTime(time).ToIso8601(), "2021-03-15T12:00:00.000Z"); // the layer kept its selection
    // A layer whose time has a default; one without a time dimension.
    time = nullptr;
    Check([&](Core::IErrorCode** e) {
        return dynamic_cast<IOgcMapService*>(Wms("B").GetRaw())->_abi_GetTime(time.GetAddressOf(), e);
    });
    ASSERT_FALSE(time.IsEmpty());
    EXPECT_EQ(Data::DateTime(time).ToIso8601(), "2020-01-01T12:00:00.000Z");
    // An unknown layer name.
    EXPECT_THROW(dynamic_cast<WmsServiceImpl*>(wms.GetRaw())->CreateRequest("none", 8, 8, box.GetRaw(), nullptr),
                 std::runtime_error);
    // A layer without any style (none of its own, none inherited) asks for the server's default.
    {
        std::string caps = Document("wms-capabilities.xml", Offline);
        // Found by its exact text with indentation, so a change in the document's layout stops the
        // test at the assertion and does not leave the style in place.
        const std::size_t start = caps.find("      <Style>\n        <Name>default</Name>");
        ASSERT_NE(start, std::string::npos);
        // Cuts up to and including the closing tag, whose length is 8.
        caps.erase(start, caps.find("</Style>", start) + 8 - start);
        Core::Ptr<IMapService> plain;
        Check([&](Core::IErrorCode** error) {
            return ZRSpatialMaps_CreateCachedMapServiceFromWmsCapabilities(Registry().GetRaw(), nullptr, caps.data(),
                                                                           caps.size(), "B", nullptr, "image/png", 4326,
                                                                           plain.GetAddressOf(), error);
        });
        auto styleless =
            dynamic_cast<WmsServiceImpl*>(plain.GetRaw())->CreateRequest(nullptr, 8, 8, box.GetRaw(), nullptr);
        const std::string text = Core::PtrCast<MapServices::Wms::impl::WmsRequestImpl>(styleless)->BuildRequestText();
        // The STYLES parameter must be present with an empty value, not left out.
        EXPECT_NE(text.find("&LAYERS=B&STYLES=&CRS="), std::string::npos) << text;
    }

    // WCS time: kept as a copy, removed by null.
    const auto wcs = Wcs(4326);
    auto* wcsOgc = dynamic_cast<IOgcMapService*>(wcs.GetRaw());
    Check([&](Core::IErrorCode** e) { return wcsOgc->_abi_SetTime(march.GetInterface().GetRaw(), e); });
    time = nullptr;
    Check([&](Core::IErrorCode** e) { return wcsOgc->_abi_GetTime(time.GetAddressOf(), e); });
    // WCS keeps the whole time with its milliseconds, where WMS reduces it to the date.
    EXPECT_EQ(Data::DateTime(time).ToIso8601(), "2021-03-15T14:30:05.250Z");
    // A different object shows that a later change to the caller's time cannot alter the
    // service's.
    EXPECT_NE(time.GetRaw(), march.GetInterface().GetRaw());
    Check([&](Core::IErrorCode** e) { return wcsOgc->_abi_SetTime(nullptr, e); });
    time = nullptr;
    Check([&](Core::IErrorCode** e) { return wcsOgc->_abi_GetTime(time.GetAddressOf(), e); });
    EXPECT_TRUE(time.IsEmpty());

    // A WMTS service's OGC operations fail with the cast error; its tiles work.
    const auto wmts = Wmts();
    // The cast to the interface works for WMTS; it is the operations behind it that need a WMS
    // fetcher and fail.
    auto* wmtsOgc = dynamic_cast<IOgcMapService*>(wmts.GetRaw());
    const std::string setTime =
        ErrorCodeOf([&](Core::IErrorCode** e) { return wmtsOgc->_abi_SetTime(march.GetInterface().GetRaw(), e); });
    // rfind from position 0 can match only at the start, so this tests a prefix. The type name in
    // the rest of the text is searched for separately.
    EXPECT_EQ(setTime.rfind("Cannot cast to desired interface: ", 0), 0u) << setTime;
    EXPECT_NE(setTime.find("WmsFetcher"), std::string::npos) << setTime;
    const std::string mapTask = ErrorCodeOf([&](Core::IErrorCode** e) {
        Core::Ptr<Platform::Interfaces::IAsyncTask> task;
        // The error comes from the call itself, before there is a task to wait for.
        return wmtsOgc->_abi_GetDefaultMapAsync(8, 8, box.GetRaw(), task.GetAddressOf(), e);
    });
    EXPECT_EQ(mapTask.rfind("Cannot cast to desired interface: ", 0), 0u) << mapTask;
}

// Makes tile responses from encoded image bytes, so that mosaics, crops and transforms can be
// tested with no service or download. Pixel values tell which tile and which position a pixel came
// from.
class MapsImages : public ::testing::Test {
protected:
    void SetUp() override { m_folder = detail::MakeTemporaryFolder("zr-maps-images-"); }
    void TearDown() override {
        // The overload with an error code does not throw, so a file that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    // The value 10 * x + y marks the tile, for example 58 for tile (5, 8); it must stay below 256
    // to fit the byte. The default extent is a placeholder for tests that do not look at it.
    Core::Ptr<ZR::Interfaces::ITileResponse> Response(std::int64_t x, std::int64_t y, std::int32_t width,
                                                      std::int32_t height, const Extent& extent = {{0, 0}, {1, 1}}) {
        return Core::MakeObject<ZR::Spatial::Maps::impl::TileResponseImpl>(
            nullptr, TileBytes(width, height, static_cast<std::uint8_t>(10 * x + y), m_folder), extent, 3857, 3, x, y);
    }
    // A tile of 8-bit pixels of the type (1 grey, 7 RGB, 4 RGBA): band 0 the value, then x and y.
    Core::Ptr<ZR::Interfaces::ITileResponse> TypedResponse(std::int64_t x, std::int64_t y, std::int32_t pixelType) {
        const Pixmill::ImageBase image(256, 256, pixelType);
        // With 8-bit samples the column stride in bytes equals the number of samples, so the copy
        // below takes just the leading values a pixel has room for: one, three or four.
        const std::int32_t samples = image.GetAccessor()->columnStride;
        for (std::int32_t row = 0; row < 256; ++row)
            for (std::int32_t column = 0; column < 256; ++column) {
                std::uint8_t* pixel = image.GetPixelAddress(column, row);
                // The last value reaches only RGBA pixels. It is 200 and not 255, so that an alpha
                // that was kept can be told from one filled in as opaque.
                const std::uint8_t values[] = {static_cast<std::uint8_t>(10 * x + y), static_cast<std::uint8_t>(column),
                                               static_cast<std::uint8_t>(row), 200};
                std::memcpy(pixel, values, static_cast<std::size_t>(samples));
            }
        const std::filesystem::path path = m_folder / ("typed" + std::to_string(x) + std::to_string(y) + ".tif");
        // Goes through a file because the response needs encoded bytes to decode, not raw pixels.
        EXPECT_TRUE(image.GetImage()->SaveToFile(path.c_str()));
        // Read back before the method returns, so a later tile at the same x and y may overwrite
        // the file.
        const std::string bytes = detail::ReadWholeFile(path);
        Core::Ptr<Data::Interfaces::IArray> array;
        Data_CreateArray(array.GetAddressOf());
        array->Resize(1, bytes.size());
        std::memcpy(array->GetBuffer(), bytes.data(), bytes.size());
        return Core::MakeObject<ZR::Spatial::Maps::impl::TileResponseImpl>(nullptr, array, Extent{{0, 0}, {1, 1}}, 3857,
                                                                           3, x, y);
    }
    std::filesystem::path m_folder;
};

// Tiles of mixed 8-bit types are brought to RGBA, tiles of one type stay as they are, and a type
// with no common form is refused.
TEST_F(MapsImages, MosaicConvertsGreyRgbAndRgbaTilesToRgba) {
    using ZR::Spatial::Maps::impl::BuildMosaic;
    // The end of the range is inclusive for BuildMosaic: columns 0 to 2 make three tiles and 768
    // pixels. WmtsRangeExtent, in contrast, takes an exclusive end.
    const MapServices::TileRange range{{0, 0}, {2, 0}};
    // The first tile is RGB, so the RGBA result shows that the type is settled from all the tiles
    // and not from the first.
    const Pixmill::ImageBase mosaic =
        BuildMosaic(range, {TypedResponse(0, 0, 7), TypedResponse(1, 0, 4), TypedResponse(2, 0, 1)}, 3857,
                    Extent{{0, 0}, {256, 256}});
    EXPECT_EQ(mosaic.GetImage()->GetPixelDataType(), 4);
    ASSERT_EQ(mosaic.Width(), 768);
    // RGB opaque, RGBA as it is, grey in three channels.
    const std::uint8_t* rgb = mosaic.GetPixelAddress(5, 6);
    EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2], rgb[3]}), (std::vector<int>{0, 5, 6, 255}));
    const std::uint8_t* rgba = mosaic.GetPixelAddress(256 + 5, 6);
    EXPECT_EQ((std::vector<int>{rgba[0], rgba[1], rgba[2], rgba[3]}), (std::vector<int>{10, 5, 6, 200}));
    const std::uint8_t* grey = mosaic.GetPixelAddress(512 + 5, 6);
    EXPECT_EQ((std::vector<int>{grey[0], grey[1], grey[2], grey[3]}), (std::vector<int>{20, 20, 20, 255}));
    // Tiles of one type keep it.
    EXPECT_EQ(BuildMosaic(range, {TypedResponse(0, 0, 7), TypedResponse(2, 0, 7)}, 3857, Extent{})
                  .GetImage()
                  ->GetPixelDataType(),
              7);
    // Types that cannot meet are refused, the message naming both.
    const Pixmill::ImageBase floats(256, 256, 3);
    const std::filesystem::path path = m_folder / "float.tif";
    ASSERT_TRUE(floats.GetImage()->SaveToFile(path.c_str()));
    const std::string bytes = detail::ReadWholeFile(path);
    Core::Ptr<Data::Interfaces::IArray> array;
    Data_CreateArray(array.GetAddressOf());
    array->Resize(1, bytes.size());
    std::memcpy(array->GetBuffer(), bytes.data(), bytes.size());
    auto floatTile = Core::MakeObject<ZR::Spatial::Maps::impl::TileResponseImpl>(nullptr, array, Extent{{0, 0}, {1, 1}},
                                                                                 3857, 3, 1, 0);
    // The message names the tile by the position held in its response, and gives its size and type
    // before those of the first tile.
    ZR_EXPECT_THROW_MESSAGE(BuildMosaic(range, {TypedResponse(0, 0, 7), floatTile}, 3857, Extent{}),
                            "Tile (1, 0) of 256 x 256 pixels and pixel type 3 does not match the first tile of "
                            "256 x 256 pixels and pixel type 7");
}

// Tiles whose extent and pixel counts differ in shape would expose a transform that uses one pixel
// size for both axes.
TEST_F(MapsImages, TransformUsesEachAxisOwnPixelCount) {
    Core::Ptr<Pixmill::ITransform> transform;
    Check([&](Core::IErrorCode** e) {
        // Each row covers 512 / 256 = 2 units, so row 1 lies at 512 - 2 = 510. The column's size
        // of 1 used for rows would give 511.
        return Response(0, 0, 256, 256, {{0, 0}, {256, 512}})->_abi_GetTransform(transform.GetAddressOf(), e);
    });
    double x = 0, y = 0, z = 0;
    transform->PixelToWorld(1, 1, &x, &y, &z);
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 510);
    transform = nullptr;
    // 256 x 128 pixels over 256 x 256 units: two units per row.
    Check([&](Core::IErrorCode** e) {
        return Response(0, 0, 256, 128, {{0, 0}, {256, 256}})->_abi_GetTransform(transform.GetAddressOf(), e);
    });
    // Row 128 is the lower edge of the image: 256 - 128 x 2 = 0.
    transform->PixelToWorld(0, 128, &x, &y, &z);
    EXPECT_DOUBLE_EQ(y, 0);
}

// Checks where tiles land and how the mosaic is georeferenced, then the sizes and ranges that must
// be refused so that no tile is copied outside the image.
TEST_F(MapsImages, MosaicPlacesTilesAndRefusesTilesThatDoNotFit) {
    using ZR::Spatial::Maps::impl::BuildMosaic;
    // Columns 4 to 5 and rows 7 to 9, both inclusive: 2 x 3 tiles, so 512 x 768 pixels. Starting
    // away from zero shows that places are counted from the range's first tile.
    const MapServices::TileRange range{{4, 7}, {5, 9}};
    std::vector<Core::Ptr<ZR::Interfaces::ITileResponse>> responses;
    for (std::int64_t x = 4; x <= 5; ++x)
        for (std::int64_t y = 7; y <= 9; ++y)
            responses.push_back(Response(x, y, 256, 256));
    // The extent belongs to the top left tile of the range, not to the whole mosaic: 256 units
    // over 256 pixels give one unit a pixel.
    const Pixmill::ImageBase mosaic = BuildMosaic(range, responses, 3857, Extent{{100, 200}, {356, 456}});
    EXPECT_EQ(mosaic.Width(), 512);
    EXPECT_EQ(mosaic.Height(), 768);
    EXPECT_EQ(mosaic.GetImage()->GetEpsg(), 3857);
    // Tile (5, 8) starts at column 256, row 256; its band 0 is 10 * 5 + 8, then its own x and y.
    const std::uint8_t* pixel = mosaic.GetPixelAddress(256 + 3, 256 + 4);
    EXPECT_EQ(pixel[0], 58);
    EXPECT_EQ(pixel[1], 3);
    EXPECT_EQ(pixel[2], 4);
    Core::Ptr<Pixmill::ITransform> transform;
    ASSERT_TRUE(mosaic.GetImage()->GetTransform(transform.GetAddressOf()));
    double x = 0, y = 0, z = 0;
    // The mosaic's origin is the upper left corner of that extent, min.x and max.y.
    transform->PixelToWorld(0, 0, &x, &y, &z);
    EXPECT_DOUBLE_EQ(x, 100);
    EXPECT_DOUBLE_EQ(y, 456);

    // 512-pixel tiles: f = 2.
    const Pixmill::ImageBase big =
        BuildMosaic(range, {Response(4, 7, 512, 512), Response(5, 9, 512, 512)}, 3857, Extent{{0, 0}, {1, 1}});
    EXPECT_EQ(big.Width(), 1024);
    EXPECT_EQ(big.Height(), 1536);

    // With no responses there is no first tile to take the size and type from.
    ZR_EXPECT_THROW_MESSAGE(BuildMosaic(range, {}, 3857, Extent{}), "invalid vector subscript");
    // A later tile of another size would be copied past its place.
    EXPECT_THROW(BuildMosaic(range, {Response(4, 7, 256, 256), Response(5, 9, 512, 512)}, 3857, Extent{}),
                 std::runtime_error);
    // The width alone would do, but a tile of unequal sides is refused.
    EXPECT_THROW(BuildMosaic(range, {Response(4, 7, 256, 128)}, 3857, Extent{}), std::runtime_error);
    // Narrower than 256 pixels: no tile size at all.
    EXPECT_THROW(BuildMosaic(range, {Response(4, 7, 100, 100)}, 3857, Extent{}), std::runtime_error);
    // A range beyond the pixel limit is refused before anything is made.
    EXPECT_THROW(BuildMosaic(MapServices::TileRange{{0, 0}, {200, 200}}, {Response(0, 0, 256, 256)}, 3857, Extent{}),
                 std::runtime_error);
}

// A box may reach beyond the mosaic, and then only the part that exists is returned.
TEST_F(MapsImages, CropClampsToTheImage) {
    using ZR::Spatial::Maps::impl::BuildMosaic;
    using ZR::Spatial::Maps::impl::CropToBox;
    const MapServices::TileRange range{{0, 0}, {1, 0}};
    // One unit a pixel again, since the extent is that of tile (0, 0). The mosaic therefore covers
    // x 0 to 512 and y 0 to 256.
    const Pixmill::ImageBase mosaic =
        BuildMosaic(range, {Response(0, 0, 256, 256), Response(1, 0, 256, 256)}, 3857, Extent{{0, 0}, {256, 256}});
    const Pixmill::ImageBase whole = CropToBox(mosaic, Extent{{-100, -100}, {1000, 1000}});
    EXPECT_EQ(whole.Width(), 512);
    EXPECT_EQ(whole.Height(), 256);
    // x 10 to 300 gives 290 columns and y 20 to 200 gives 180 rows. The first row is 256 - 200 =
    // 56, counted from the top.
    const Pixmill::ImageBase part = CropToBox(mosaic, Extent{{10, 20}, {300, 200}});
    EXPECT_EQ(part.Width(), 290);
    EXPECT_EQ(part.Height(), 180);
    // Its first pixel is mosaic pixel (10, 56).
    EXPECT_EQ(part.GetPixelAddress(0, 0)[1], 10);
    EXPECT_EQ(part.GetPixelAddress(0, 0)[2], 56);
}

// Boxes off the pixel grid give the window gdal_translate -projwin gives.
TEST_F(MapsImages, CropTakesGdalsWindow) {
    using ZR::Spatial::Maps::impl::BuildMosaic;
    using ZR::Spatial::Maps::impl::CropToBox;
    // Three by three tiles make 768 x 768 pixels. At half a unit each they cover x 1000 to 1384
    // and y 1616 to 2000.
    const MapServices::TileRange range{{0, 0}, {2, 2}};
    std::vector<Core::Ptr<ZR::Interfaces::ITileResponse>> responses;
    for (std::int64_t x = 0; x <= 2; ++x)
        for (std::int64_t y = 0; y <= 2; ++y)
            responses.push_back(Response(x, y, 256, 256));
    // 0.5 units a pixel, top left at (1000, 2000).
    const Pixmill::ImageBase mosaic = BuildMosaic(range, responses, 3857, Extent{{1000, 1872}, {1128, 2000}});
    // GDAL gets an empty image of the same size and georeference; one band is enough, because only
    // window sizes are compared. projWin wants the upper left corner first, hence y1 before y0.
    // One line is printed for each box, in order.
    const std::string script = R"(
import sys
from osgeo import gdal
gdal.UseExceptions()
source = gdal.GetDriverByName("MEM").Create("", 768, 768, 1)
source.SetGeoTransform((1000, 0.5, 0, 2000, 0, -0.5))
for box in sys.argv[1:]:
    x0, y0, x1, y1 = (float(v) for v in box.split(","))
    out = gdal.Translate("", source, format="MEM", projWin=[x0, y1, x1, y0])
    print(out.RasterXSize, out.RasterYSize)
)";
    // The boxes lie inside the mosaic, so clamping plays no part. Edges such as (1010.3 - 1000) /
    // 0.5 = 20.6 fall between pixels, where the rounding decides the size.
    const std::vector<Extent> boxes = {{{1010.3, 1700.2}, {1323.8, 2000.0}},
                                       {{1000.1, 1616.1}, {1313.7, 1929.7}},
                                       {{1050.26, 1800.74}, {1100.74, 1850.26}},
                                       {{1020.0, 1720.0}, {1333.5, 1900.25}}};
    std::vector<std::string> arguments;
    for (const Extent& box : boxes) {
        std::ostringstream text;
        // 17 significant digits bring a double back unchanged, so Python works on exactly the same
        // boxes.
        text.precision(17);
        text << box.min.x << ',' << box.min.y << ',' << box.max.x << ',' << box.max.y;
        arguments.push_back(text.str());
    }
    const auto result = ZrTesting::RunPython(script, arguments);
    // If the script cannot run, for example because the GDAL module is missing, the test stops
    // here and shows the script's output.
    ASSERT_EQ(result.status, 0) << result.output;
    std::istringstream sizes(result.output);
    for (const Extent& box : boxes) {
        int width = 0, height = 0;
        // Sizes are read in the order the boxes were passed. A missing line leaves zeros, which do
        // not match a real crop.
        sizes >> width >> height;
        const Pixmill::ImageBase part = CropToBox(mosaic, box);
        EXPECT_EQ(part.Width(), width) << box.min.x;
        EXPECT_EQ(part.Height(), height) << box.min.x;
    }
}

// Follows a cached tile through completion, reading and cancelling, then an empty file and a
// missing one, which fail at different stages.
TEST_F(MapsImages, CachedRequestsAndCancel) {
    const std::filesystem::path file = m_folder / "3_1_2.png";
    {
        const auto bytes = TileBytes(256, 256, 1, m_folder);
        // The length is passed along because image bytes can contain zeros, where a plain C string
        // would end.
        detail::WriteWholeFile(file, std::string(static_cast<const char*>(bytes->GetData()), bytes->GetSize()));
    }
    // The constructor without an HTTP request: nothing is read yet, only the path is kept.
    auto request = Core::MakeObject<ZR::Spatial::Maps::impl::TileRequestImpl>(file.string(), 3, 1, 2,
                                                                              Extent{{0, 0}, {1, 1}}, 3857);
    EXPECT_TRUE(request->IsCompleted());
    Core::Ptr<ZR::Interfaces::ITileResponse> response = request->GetResponse();
    // The missing HTTP response shows that the bytes came from the file.
    EXPECT_EQ(response->GetHttpResponse(), nullptr);
    EXPECT_EQ(response->GetEpsg(), 3857);
    auto* data = dynamic_cast<ZR::Interfaces::ITileResponse1*>(response.GetRaw());
    EXPECT_EQ(data->_abi_GetTileDataSize(nullptr), std::filesystem::file_size(file));
    // There is no task to cancel, so the state queries do not change; the effect shows only when a
    // response is asked for again.
    request->Cancel();
    // IsCancelled reports on the download task alone, not on the flag that Cancel sets.
    EXPECT_FALSE(request->IsCancelled());
    EXPECT_TRUE(request->IsCompleted());
    EXPECT_EQ(ErrorCodeOf([&](Core::IErrorCode** e) {
                  Core::Ptr<ZR::Interfaces::ITileResponse> again;
                  return request->_abi_GetResponse(again.GetAddressOf(), e);
              }),
              "Request was already cancelled");

    // An empty cache file: no bytes, and the decoder's error.
    const std::filesystem::path empty = m_folder / "empty.png";
    detail::WriteWholeFile(empty, "");
    auto emptyRequest =
        Core::MakeObject<ZR::Spatial::Maps::impl::TileRequestImpl>(empty.string(), 3, 1, 2, Extent{}, 3857);
    // Reading an empty file succeeds; the failure is left to the decoding below.
    Core::Ptr<ZR::Interfaces::ITileResponse> emptyResponse = emptyRequest->GetResponse();
    EXPECT_EQ(dynamic_cast<ZR::Interfaces::ITileResponse1*>(emptyResponse.GetRaw())->_abi_GetTileDataSize(nullptr), 0u);
    // The text is the decoder's own, so the test asks only that there is one.
    EXPECT_NE(ErrorCodeOf([&](Core::IErrorCode** e) {
                  Core::Ptr<Pixmill::IImage> image;
                  return emptyResponse->_abi_GetTileImage(image.GetAddressOf(), e);
              }),
              "");
    // A cache file that vanished.
    auto gone = Core::MakeObject<ZR::Spatial::Maps::impl::TileRequestImpl>((m_folder / "gone").string(), 3, 1, 2,
                                                                           Extent{}, 3857);
    // Making the request did not touch the file, so its absence is first noticed here, with the
    // full path in the message.
    ZR_EXPECT_THROW_MESSAGE(gone->GetResponse(), "Failed to read file: " + (m_folder / "gone").string());
}

} // namespace
