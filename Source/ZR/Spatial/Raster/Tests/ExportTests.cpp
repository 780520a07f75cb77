// The exports through the library loaded with dlopen: the container constructors the
// command-line host imports, and the argument checks of a table of calls.

#include <ZR/Spatial/Raster/Exports.h>

#include <Core/ErrorCode.h>
#include <Data/ObjectList.h>
#include <Pixmill/Exports.h>
#include <ZrTesting/RealData.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Calls the raster library's exports through function pointers looked up by name, with the header
// supplying only their types. One library handle, opened on first use from the folder of the test
// program, is shared by all the tests, and each asserts it before resolving anything. Three tests
// stay with constructors and failing calls, where the return value, the out-pointer and the stored
// error are what gets compared. The last one reads real images and takes its expected values from
// the gdallocationinfo program, so that tool and the data files must be present.
std::string ProgramFolder() {
    std::error_code ignored;
    // With an error code passed in, read_symlink returns an empty path on failure instead of
    // throwing. The folder is then empty too, and the library is looked for directly under the
    // root.
    return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path().string();
}

// The static is initialised once per process and never closed, so function pointers taken from it
// stay valid across tests. RTLD_NOW binds every undefined function at load, which turns a missing
// dependency into a null handle here rather than a crash at a later call. RTLD_LOCAL keeps the
// library's symbols out of the global scope.
void* Library() {
    static void* const handle = dlopen((ProgramFolder() + "/libZR.Spatial.Raster.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// F is a function type, not a pointer type. An unknown name gives null. In glibc a null handle
// equals RTLD_DEFAULT, which searches the global scope, so Library() has to be checked before the
// first lookup.
template <class F>
F* Export(const char* name) {
    return reinterpret_cast<F*>(dlsym(Library(), name));
}

// decltype does not evaluate its operand, so the test program needs no link-time reference to the
// export. The same identifier becomes the lookup string, which finds only symbols exported under
// their plain, unmangled name.
#define ZR_EXPORT_OF(name) Export<decltype(name)>(#name)

// A non-null pointer the checks must never follow.
template <class T>
T* Dummy() {
    // Each T gets its own static block, zero-filled before use. Repeated calls for one T return
    // the same address.
    alignas(16) static unsigned char storage[64];
    return reinterpret_cast<T*>(storage);
}

TEST(RasterExports, HostContainerConstructorsResolve) {
    ASSERT_NE(Library(), nullptr) << dlerror();
    auto* netCdf = ZR_EXPORT_OF(ZRSpatialRaster_CreateNetCdfContainer);
    auto* sentinel5 = ZR_EXPORT_OF(ZRSpatialRaster_CreateSentinel5Container);
    auto* safe = ZR_EXPORT_OF(ZRSpatialRaster_CreateSafeContainer);
    ASSERT_NE(netCdf, nullptr);
    ASSERT_NE(sentinel5, nullptr);
    ASSERT_NE(safe, nullptr);

    Core::Ptr<ZR::Interfaces::INetCdfContainer> container;
    EXPECT_TRUE(netCdf(container.GetAddressOf()));
    EXPECT_FALSE(container.IsEmpty());
    Core::Ptr<ZR::Interfaces::ISentinel5Container> products;
    EXPECT_TRUE(sentinel5(0, products.GetAddressOf()));
    EXPECT_FALSE(products.IsEmpty());
    // A borrowed copy of the pointer that products still owns. The refused call must leave it as
    // it was; an overwrite would show in the comparison below.
    ZR::Interfaces::ISentinel5Container* set = products.GetRaw();
    EXPECT_FALSE(sentinel5(0, &set));
    EXPECT_EQ(set, products.GetRaw());

    Core::Ptr<ZR::Interfaces::ISafeContainer> safes;
    EXPECT_TRUE(safe(safes.GetAddressOf()));
    // Asserted rather than expected, because the next lines dereference the pointer.
    ASSERT_FALSE(safes.IsEmpty());
    EXPECT_STREQ(safes->GetName(), "Unnamed");
    EXPECT_EQ(safes->GetCount(), 0u);
    ZR::Interfaces::ISafeContainer* held = safes.GetRaw();
    EXPECT_FALSE(safe(&held));
    EXPECT_EQ(held, safes.GetRaw());
    EXPECT_FALSE(safe(nullptr));
}

// One failing call and the exact text it must report. The call returns true only if the export
// appears to succeed, so every case expects false.
struct CheckCase {
    const char* label;
    std::function<bool(Core::IErrorCode**)> call;
    std::string message;
};

const std::string Char = "char";
std::string NotNull(const std::string& type) { return "Pointer of " + type + " must not be null!"; }
std::string OutNull(const std::string& type) {
    return "Pointer to a pointer of " + type + " must not be null! Address of return must be specified!";
}
// The counterpart of OutNull: here the address is given but the slot behind it already holds a
// pointer.
std::string OutSet(const std::string& type) {
    return "Pointer of " + type + " must be null in order to avoid memory leaks!";
}

TEST(RasterExports, ArgumentChecksFailWithTheirMessages) {
    ASSERT_NE(Library(), nullptr) << dlerror();
    using namespace ZR::Interfaces;
    auto* bilinear = ZR_EXPORT_OF(ZRSpatialRaster_BilinearInterpolate);
    auto* bicubic = ZR_EXPORT_OF(ZRSpatialRaster_BicubicInterpolate);
    auto* openSafe = ZR_EXPORT_OF(ZRSpatialRaster_OpenSafe);
    auto* openNetCdf = ZR_EXPORT_OF(ZRSpatialRaster_OpenNetCdf);
    auto* openMosaic = ZR_EXPORT_OF(ZRSpatialRaster_OpenImageMosaic);
    auto* createMosaic = ZR_EXPORT_OF(ZRSpatialRaster_CreateImageMosaic);
    auto* reproject = ZR_EXPORT_OF(ZRSpatialRaster_ReprojectRasterObject);
    auto* fillRaster = ZR_EXPORT_OF(ZRSpatialRaster_FillRasterObjectWithRaster);
    auto* fillAttributes = ZR_EXPORT_OF(ZRSpatialRaster_FillRasterObjectWithAttributes);
    auto* fillSentinel = ZR_EXPORT_OF(ZRSpatialRaster_FillRasterObjectWithSentinel);
    auto* fillSentinels = ZR_EXPORT_OF(ZRSpatialRaster_FillRasterObjectsWithSentinel);
    auto* fillNetCdf = ZR_EXPORT_OF(ZRSpatialRaster_FillRasterObjectWithNetCdf);
    auto* tiles = ZR_EXPORT_OF(ZRSpatialRaster_GenerateTilesFromRasterLayer);
    auto* planes = ZR_EXPORT_OF(ZRSpatialRaster_ExtractPlanesF32);
    auto* plugin = ZR_EXPORT_OF(ZRSpatialRaster_CreateMosaicPluginStructure);

    const Data::ObjectList strings = Data::ObjectList::FromStrings({"not a raster"});
    // A borrowed pointer, so strings must outlive the loop. The list is non-null and has an
    // element at index 0, which lets a call get past those checks and fail on the element's type.
    Data::Interfaces::IObjectList* const foreign = strings.GetInterface().GetRaw();
    const std::string safeContainer = "struct ZR::Interfaces::ISafeContainer";

    // The lambdas capture by reference and must not outlive this test. Interpolation returns a
    // number, so "!= 0" makes it a bool: a failure must return exactly 0, and even NaN would count
    // as success. Where several arguments are bad, the message fixes the order of the checks: with
    // container and object both null, the Sentinel fill must name the object.
    const std::vector<CheckCase> cases = {
        {"bilinear null image", [&](auto e) { return bilinear(nullptr, 0, 0, e) != 0; },
         NotNull("struct Pixmill::ITiffImage")},
        {"bicubic null image", [&](auto e) { return bicubic(nullptr, 0, 0, e) != 0; },
         NotNull("struct Pixmill::ITiffImage")},
        {"safe out set",
         [&](auto e) {
             ISafe* set = Dummy<ISafe>();
             return openSafe("x", &set, e);
         },
         OutSet("struct ZR::Interfaces::ISafe")},
        {"netCDF null path", [&](auto e) { return openNetCdf(nullptr, nullptr, e); }, NotNull(Char)},
        {"mosaic null out", [&](auto e) { return openMosaic("x", nullptr, e); },
         OutNull("struct ZR::Interfaces::IImageMosaic")},
        {"mosaic NaN resolution",
         [&](auto e) {
             // NaN compares false with everything, so a check written as "resolution <= 0" would
             // let it through.
             IImageMosaic* out = nullptr;
             return createMosaic("m", std::nan(""), Dummy<ICrs>(), &out, e);
         },
         "Resolution must be a positive value!"},
        {"mosaic zero resolution",
         [&](auto e) {
             IImageMosaic* out = nullptr;
             return createMosaic("m", 0.0, Dummy<ICrs>(), &out, e);
         },
         "Resolution must be a positive value!"},
        {"mosaic null CRS",
         [&](auto e) {
             IImageMosaic* out = nullptr;
             // A resolution of 1.0 is valid, which leaves the null CRS as the only argument to
             // complain about.
             return createMosaic("m", 1.0, nullptr, &out, e);
         },
         NotNull("struct ZR::Interfaces::ICrs")},
        {"reprojection null object", [&](auto e) { return reproject(nullptr, 4326, nullptr, e); },
         NotNull("struct ZR::Interfaces::IRasterObject")},
        {"raster fill foreign element", [&](auto e) { return fillRaster(Dummy<IRasterObject>(), foreign, 0, e); },
         "Cannot cast to desired interface: Interface: struct Core::IObject Implementation: struct "
         "ZR::Interfaces::IRasterObject"},
        {"raster fill null list", [&](auto e) { return fillRaster(Dummy<IRasterObject>(), nullptr, 0, e); },
         NotNull("struct Data::Interfaces::IObjectList")},
        {"attribute fill attribute before list",
         [&](auto e) { return fillAttributes(Dummy<IRasterObject>(), nullptr, nullptr, 0, e); }, NotNull(Char)},
        {"Sentinel fill null container",
         [&](auto e) { return fillSentinel(nullptr, Dummy<IRasterObject>(), "d", "B04", 0, nullptr, e); },
         NotNull(safeContainer)},
        {"Sentinel fill object first",
         [&](auto e) { return fillSentinel(nullptr, nullptr, "d", "B04", 0, nullptr, e); },
         NotNull("struct ZR::Interfaces::IRasterObject")},
        {"Sentinel fills foreign element",
         [&](auto e) { return fillSentinels(Dummy<ISafeContainer>(), foreign, "d", 0, false, nullptr, e); },
         "Cannot cast to desired interface: Interface: struct Core::IObject Implementation: struct "
         "ZR::Interfaces::IRasterObject"},
        {"netCDF fill null path",
         [&](auto e) {
             return fillNetCdf(Dummy<IRasterObject>(), Dummy<INetCdfContainer>(), nullptr, nullptr, nullptr, 0, e);
         },
         NotNull(Char)},
        {"tiles null folder", [&](auto e) { return tiles(Dummy<IRasterLayer>(), nullptr, e); }, NotNull(Char)},
        {"planes null image", [&](auto e) { return planes(nullptr, nullptr, e); }, NotNull("struct Pixmill::IImage")},
        {"plug-in null output folder", [&](auto e) { return plugin("n", "p", nullptr, nullptr, e); }, NotNull(Char)},
    };
    // Each call runs three times: with an empty error slot, a filled one and none. The cases must
    // therefore be repeatable and leave their shared arguments unchanged.
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.label);
        Core::Ptr<Core::IErrorCode> error;
        EXPECT_FALSE(c.call(error.GetAddressOf()));
        // The lines below dereference the error. A failure here ends the whole test, so later
        // cases do not run.
        ASSERT_FALSE(error.IsEmpty());
        EXPECT_EQ(error->GetCode(), Core::ErrorCodeStandard);
        EXPECT_EQ(std::string(error->GetMessage()), c.message);

        // An error already stored stays; a null error pointer is allowed.
        Core::IErrorCode* kept = error.GetRaw();
        Core::IErrorCode* slot = kept;
        EXPECT_FALSE(c.call(&slot));
        EXPECT_EQ(slot, kept);
        EXPECT_FALSE(c.call(nullptr));
    }
}

TEST(RasterExports, LayerConstructorsFailWithoutTouchingTheOutPointer) {
    ASSERT_NE(Library(), nullptr) << dlerror();
    auto* fromFile = ZR_EXPORT_OF(ZRSpatialRaster_CreateRasterLayerFromImageFile);
    auto* fromFolder = ZR_EXPORT_OF(ZRSpatialRaster_CreateRasterLayerFromFolder);
    auto* fromRsx = ZR_EXPORT_OF(ZRSpatialRaster_CreateRasterLayerFromRsx);
    auto* fromBox = ZR_EXPORT_OF(ZRSpatialRaster_CreateRasterLayerFromBoundingBox);
    // One slot serves all five calls, and the single check at the end covers them together. These
    // exports take no error parameter, so false is the only sign of failure. The RSX variant takes
    // the path first, the others the out-pointer.
    ZR::Interfaces::IRasterLayer* layer = nullptr;
    EXPECT_FALSE(fromFile(&layer, "/nonexistent/raster.tif"));
    EXPECT_FALSE(fromFolder(&layer, "/nonexistent/rasters"));
    EXPECT_FALSE(fromRsx("/nonexistent/layer.rsx", &layer));
    EXPECT_FALSE(fromFile(&layer, nullptr));
    EXPECT_FALSE(fromBox(&layer, nullptr));
    EXPECT_EQ(layer, nullptr);
    // Passing null only has to return normally; nothing is compared.
    ZR_EXPORT_OF(ZRSpatialRaster_SetLogger)(nullptr);
}

} // namespace

// The interpolation exports read each pixel type as its type: at a pixel position they give
// gdallocationinfo's value of band 1, on 8-bit RGB, 8-bit multi-band, 16-bit signed and
// Float32 real files.
TEST(RasterExports, InterpolationReadsEveryPixelTypeAsGdalDoes) {
    ASSERT_NE(Library(), nullptr) << dlerror();
    auto* bilinear = ZR_EXPORT_OF(ZRSpatialRaster_BilinearInterpolate);
    auto* bicubic = ZR_EXPORT_OF(ZRSpatialRaster_BicubicInterpolate);
    ASSERT_NE(bilinear, nullptr);
    ASSERT_NE(bicubic, nullptr);
    // Whole-number positions have no fractional part, so the sample at that pixel gets weight 1
    // and its neighbours 0. That is why one expected value serves both kernels.
    const struct {
        const char* file;
        int column, row;
    } cases[] = {{"terra/ex/logo.tif", 40, 30},
                 {"stars/tif/L7_ETMs.tif", 100, 200},
                 {"terra/ex/elev.tif", 50, 40},
                 {"stars/tif/olinda_dem_utm25s.tif", 60, 70}};
    for (const auto& c : cases) {
        const std::string path = ZrTesting::RealData(c.file).string();
        const auto peer = ZrTesting::RunCommand(
            {"gdallocationinfo", "-valonly", "-b", "1", path, std::to_string(c.column), std::to_string(c.row)});
        // Must come before the conversion, since stof throws on text that is not a number.
        ASSERT_EQ(peer.status, 0) << ZrTesting::FailureText("gdallocationinfo", peer);
        // stof stops at the first character that is not part of the number, so the trailing
        // newline of the output does no harm.
        const float expected = std::stof(peer.output);
        Core::Ptr<Pixmill::ITiffImage> image;
        ASSERT_TRUE(OpenTiffImageA(path.c_str(), image.GetAddressOf()) && image) << path;
        for (auto* kernel : {bilinear, bicubic}) {
            Core::Ptr<Core::IErrorCode> error;
            // Compared exactly, without a tolerance, so a kernel may not add even a rounding error
            // at a pixel position.
            EXPECT_EQ(kernel(image.GetRaw(), c.column, c.row, error.GetAddressOf()), expected) << path;
            // Success may leave either no error object or one with an empty text. The emptiness
            // test comes first because it guards the dereference.
            EXPECT_TRUE(error.IsEmpty() || error->GetLength() == 0) << path;
        }
    }
}
