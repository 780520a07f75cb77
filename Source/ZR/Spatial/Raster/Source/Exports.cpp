/*
 * Implements the exported raster functions as thin wrappers around the C++ classes and the
 * RasterUtils functions. Each operation runs inside Core::CallBoundary, which turns a thrown
 * exception into the failure return value and, where the export has an error parameter, into a
 * stored error. Inside it the pattern is fixed: check the raw arguments, wrap the interface
 * pointers in Core::Ptr, do the work, and only then detach the result into the out pointer.
 * Because that write comes last, a failed call leaves the caller's pointer null. Small helpers
 * above the exports share the path check, the layer loading, the list conversion and the point
 * interpolation.
 */
#include <ZR/Spatial/Raster/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/ObjectList.h>
#include <Data/Variant.h>
#include <Pixmill/ImageBase.h>
#include <Platform/Logger.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Raster/ImageArithmetic.h>
#include <ZR/Spatial/Raster/ImageMosaic/ImageMosaicImpl.h>
#include <ZR/Spatial/Raster/MosaicPluginStructure.h>
#include <ZR/Spatial/Raster/NetCdf.h>
#include <ZR/Spatial/Raster/RasterFill.h>
#include <ZR/Spatial/Raster/RasterInterpolation.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/Spatial/Raster/RasterReprojection.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Raster/SatelliteFills.h>
#include <ZR/Spatial/Raster/Sentinel/SafeContainerImpl.h>
#include <ZR/Spatial/Raster/Sentinel/SafeImpl.h>
#include <ZR/Spatial/Raster/TilePyramid.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace RasterUtils = ZR::Spatial::Raster::RasterUtils;
using ZR::Spatial::Raster::impl::RasterLayer;

namespace {

// The constructor attribute makes the loader run this when the library is loaded, so the log front
// end is installed before a caller can reach one of the exports.
[[gnu::constructor]] void SetUpModule() { Platform::Logger::InstallLogFrontEnd(); }

// Shared by the null check below and by ZRSpatialRaster_CreateSafeContainer, so their messages
// spell the type the same way.
constexpr const char* SafeContainerName = "struct ZR::Interfaces::ISafeContainer";

// Throws, so it has to be called inside a CallBoundary body; outside one the exception would leave
// the exported function.
void CheckSafeContainer(const ZR::Interfaces::ISafeContainer* container) {
    if (container == nullptr)
        throw std::runtime_error(std::string("Pointer of ") + SafeContainerName + " must not be null!");
}

// Turns a caller's object list into typed pointers. The exports call it before the fill or
// arithmetic starts, so a list that fails to convert leaves the target object untouched.
template <class T>
std::vector<Core::Ptr<T>> ToVector(Data::Interfaces::IObjectList* list) {
    return Data::ObjectList(Core::Ptr<Data::Interfaces::IObjectList>(list)).ToVector<T>();
}

// Existence of a path by its status; a failing status query raises the file system's error.
bool PathExists(const char* path) {
    // The overload with an error code does not throw, which lets the next check separate a path
    // that is absent from one that could not be examined.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // Two errors count as plain absence: nothing at that path, and a path that runs through a
    // regular file, such as a/tile.tif/b. Others, such as a denied permission, are thrown, so they
    // are not mistaken for a missing file.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        throw std::filesystem::filesystem_error("exists", std::filesystem::path(path), error);
    // Judges the status already fetched, without a second query. It is true for a directory as
    // well as a file, so callers learn that something exists there, not what kind it is.
    return std::filesystem::exists(status);
}

// Loads a new, empty layer; a failed load throws the failure text and releases the layer.
template <class Load>
bool LoadLayer(ZR::Interfaces::IRasterLayer** out, const char* failure, Load&& load) {
    // The layer belongs to this local pointer while it loads. It reaches out only after success,
    // so a caller never receives a half-loaded layer.
    auto layer = Core::MakeObject<RasterLayer>();
    // The load callbacks report through a Success member instead of throwing, so the result is
    // turned into an exception here. An exception thrown by the load itself passes through
    // unchanged, with its own text.
    if (!load(*layer).Success)
        throw std::runtime_error(failure);
    *out = Core::Ptr<ZR::Interfaces::IRasterLayer>(std::move(layer)).Detach();
    // The value becomes the return value of the calling export's CallBoundary body, which is why
    // the creators can return this call directly.
    return true;
}

// Shared body of the two point interpolations. The kernel is called as kernel(view, x, y) and
// supplies the method; the null check, the conversion to float and the failure value are the same
// for both.
template <class Kernel>
float InterpolateAt(Pixmill::ITiffImage* image, double x, double y, Core::IErrorCode** error, Kernel kernel) {
    // The last argument, 0.0f, is what the caller gets when the body throws. It also fixes the
    // failure type as float, where the other exports fail with false.
    return Core::CallBoundary(
        error,
        [&] {
            // Runs before the view is built, since FloatValues takes the raw pointer.
            Core::CheckNotNull(image);
            // The first band's values as their own type; a layout without values throws why.
            const Pixmill::TiffImage<float> view = RasterUtils::FloatValues(image);
            return kernel(view, x, y);
        },
        0.0f);
}

} // namespace

bool ZRSpatialRaster_CreateRasterLayerFromBoundingBox(ZR::Interfaces::IRasterLayer** out,
                                                      ZR::Interfaces::IBoundingBox2d* extent) {
    // There is no error parameter to fill, so null is passed and the exception text cannot reach
    // the caller; the same goes for the other exports that start with a null here.
    return Core::CallBoundary(nullptr, [&] {
        Core::CheckOutPointer(out);
        // Thrown by hand so that the message carries the interface name of the bounding box.
        if (extent == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IBoundingBox2d>());
        const Core::Ptr<ZR::Interfaces::IBoundingBox2d> held(extent);
        // The box is a reference to what the extent object returns, so held has to stay in scope
        // until the layer has been constructed from it.
        const ZR::Interfaces::IBoundingBox2d::Box& box = *held->GetBox();
        // The corner order is minimum x, minimum y, maximum x, maximum y. Swapping two of them
        // still compiles, because the four are the same kind of number.
        auto layer = Core::MakeObject<RasterLayer>(box.min.x, box.min.y, box.max.x, box.max.y);
        *out = Core::Ptr<ZR::Interfaces::IRasterLayer>(std::move(layer)).Detach();
        return true;
    });
}

bool ZRSpatialRaster_CreateRasterLayerFromImageFile(ZR::Interfaces::IRasterLayer** out, const char* path) {
    return Core::CallBoundary(nullptr, [&] {
        Core::CheckOutPointer(out);
        Core::CheckNotNull(path);
        // Tested before loading so that a missing path fails with its own message and no layer
        // object is created for it.
        if (!PathExists(path))
            throw std::runtime_error("File path is invalid");
        return LoadLayer(out, "Failed to load image as raster layer",
                         [&](RasterLayer& layer) { return layer.LoadFromFile(path); });
    });
}

bool ZRSpatialRaster_CreateRasterLayerFromFolder(ZR::Interfaces::IRasterLayer** out, const char* folder) {
    return Core::CallBoundary(nullptr, [&] {
        Core::CheckOutPointer(out);
        Core::CheckNotNull(folder);
        // The test accepts a regular file too; whether the path can be read as a folder is settled
        // by LoadFromFolder.
        if (!PathExists(folder))
            throw std::runtime_error("Folder path is invalid");
        return LoadLayer(out, "Failed to load raster layer from folder",
                         [&](RasterLayer& layer) { return layer.LoadFromFolder(folder); });
    });
}

bool ZRSpatialRaster_CreateRasterLayerFromTiffImage(Pixmill::ITiffImage* image, const char* name,
                                                    ZR::Interfaces::IRasterLayer** out) {
    return Core::CallBoundary(nullptr, [&] {
        Core::CheckNotNull(image);
        Core::CheckNotNull(name);
        Core::CheckOutPointer(out);
        // Keeps the image in a Core::Ptr while the layer loads from it, as LoadFromImage is given
        // the raw pointer.
        const Core::Ptr<Pixmill::ITiffImage> held(image);
        return LoadLayer(out, "Failed to create raster layer from tiff image",
                         [&](RasterLayer& layer) { return layer.LoadFromImage(held.GetRaw(), name, true); });
    });
}

bool ZRSpatialRaster_CreateRasterLayerFromRsx(const char* path, ZR::Interfaces::IRasterLayer** out) {
    return Core::CallBoundary(nullptr, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        if (!PathExists(path))
            throw std::runtime_error("File path is invalid");
        // Differs from the image file export above in the loader it picks and in the failure text.
        return LoadLayer(out, "Failed to create raster layer from rsx json file",
                         [&](RasterLayer& layer) { return layer.LoadFromRsx(path); });
    });
}

bool ZRSpatialRaster_CreateImageMosaic(const char* name, double resolution, ZR::Interfaces::ICrs* crs,
                                       ZR::Interfaces::IImageMosaic** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(crs);
        Core::CheckOutPointer(out);
        // Written as a negated comparison so that NaN is refused too: NaN > 0 is false, so the
        // negation is true and the call fails, whereas resolution <= 0 would let NaN through. A
        // value of 0.5 passes.
        if (!(resolution > 0))
            throw std::runtime_error("Resolution must be a positive value!");
        // Three arguments select the constructor for a new mosaic; ZRSpatialRaster_OpenImageMosaic
        // uses the one that takes just a path.
        auto mosaic = Core::MakeObject<ZR::Spatial::Raster::impl::ImageMosaicImpl>(
            std::string(name), resolution, Core::Ptr<ZR::Interfaces::ICrs>(crs));
        *out = Core::Ptr<ZR::Interfaces::IImageMosaic>(std::move(mosaic)).Detach();
        return true;
    });
}

bool ZRSpatialRaster_OpenImageMosaic(const char* path, ZR::Interfaces::IImageMosaic** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        // The explicit conversion to a file system path picks the opening constructor. A failure
        // inside it throws, so out is not written.
        auto mosaic = Core::MakeObject<ZR::Spatial::Raster::impl::ImageMosaicImpl>(std::filesystem::path(path));
        *out = Core::Ptr<ZR::Interfaces::IImageMosaic>(std::move(mosaic)).Detach();
        return true;
    });
}

bool ZRSpatialRaster_OpenSafe(const char* path, ZR::Interfaces::ISafe** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        // The constructor receives the path as a string and does the opening; there is no separate
        // existence check here, so the error for a bad path comes from SafeImpl.
        auto safe = Core::MakeObject<ZR::Spatial::Raster::Sentinel::impl::SafeImpl>(std::string(path));
        *out = Core::Ptr<ZR::Interfaces::ISafe>(std::move(safe)).Detach();
        return true;
    });
}

bool ZRSpatialRaster_CreateSafeContainer(ZR::Interfaces::ISafeContainer** out) {
    return Core::CallBoundary(nullptr, [&] {
        // Makes the two checks by hand with messages that name the container type. The order
        // matters, since the second check reads through out.
        if (out == nullptr)
            throw std::runtime_error(std::string("Pointer to a pointer of ") + SafeContainerName +
                                     " must not be null! Address of return must be specified!");
        // Overwriting a non-null pointer would lose the caller's reference to the object it holds,
        // so the call is refused instead.
        if (*out != nullptr)
            throw std::runtime_error(std::string("Pointer of ") + SafeContainerName +
                                     " must be null in order to avoid memory leaks!");
        *out = Core::Ptr<ZR::Interfaces::ISafeContainer>(
                   Core::MakeObject<ZR::Spatial::Raster::Sentinel::impl::SafeContainerImpl>())
                   .Detach();
        return true;
    });
}

bool ZRSpatialRaster_CreateNetCdfContainer(ZR::Interfaces::INetCdfContainer** out) {
    return Core::CallBoundary(nullptr, [&] {
        // Checked before the container is made, so a bad out pointer costs no construction.
        Core::CheckOutPointer(out);
        *out = ZR::Spatial::Raster::CreateNetCdfContainer().Detach();
        return true;
    });
}

bool ZRSpatialRaster_CreateSentinel5Container(std::int32_t kind, ZR::Interfaces::ISentinel5Container** out) {
    static_cast<void>(kind);
    return Core::CallBoundary(nullptr, [&] {
        Core::CheckOutPointer(out);
        *out = ZR::Spatial::Raster::CreateSentinel5Container().Detach();
        return true;
    });
}

bool ZRSpatialRaster_ReprojectRasterObject(ZR::Interfaces::IRasterObject* object, std::int32_t epsg,
                                           Pixmill::ITiffImage** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(object);
        Core::CheckOutPointer(out);
        // The reprojection works on the raw pointer, so the object is kept in a Core::Ptr until
        // the result is ready.
        const Core::Ptr<ZR::Interfaces::IRasterObject> held(object);
        *out = RasterUtils::ReprojectRasterObject(held.GetRaw(), epsg).Detach();
        return true;
    });
}

bool ZRSpatialRaster_ReprojectImage(Pixmill::ITiffImage* image, ZR::Interfaces::ICrsTransformation* transformation,
                                    Pixmill::ITiffImage** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(image);
        Core::CheckOutPointer(out);
        // ReprojectImage works on an ImageBase, so the raw interface is wrapped in one first.
        Pixmill::ImageBase source;
        source.SetImage(Core::Ptr<Pixmill::ITiffImage>(image));
        // Brings the caller's transformation into the form the reprojection expects. The pointer
        // is not tested at this boundary, so a null goes on to CrsTransformationChoice.
        const ZR::Spatial::Shape::CrsTransformationChoice choice(
            Core::Ptr<ZR::Interfaces::ICrsTransformation>(transformation), false);
        *out = RasterUtils::ReprojectImage(source, choice).Detach();
        return true;
    });
}

bool ZRSpatialRaster_InterpolateImage(Pixmill::ITiffImage* image, Pixmill::ITiffImage** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(image);
        Core::CheckOutPointer(out);
        const Core::Ptr<Pixmill::ITiffImage> held(image);
        *out = RasterUtils::InterpolateImage(held.GetRaw()).Detach();
        return true;
    });
}

bool ZRSpatialRaster_GenerateTilesFromRasterObject(ZR::Interfaces::IRasterObject* object, bool visualise,
                                                   const char* folder, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(object);
        Core::CheckNotNull(folder);
        const Core::Ptr<ZR::Interfaces::IRasterObject> held(object);
        // Picks the overload for a raster object, which also takes the visualise choice. The layer
        // export below calls the overload without it. Results go to the folder, so success is
        // reported only as true.
        RasterUtils::GenerateTiles(held.GetRaw(), visualise, std::filesystem::path(folder));
        return true;
    });
}

bool ZRSpatialRaster_GenerateTilesFromRasterLayer(ZR::Interfaces::IRasterLayer* layer, const char* folder,
                                                  Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(layer);
        Core::CheckNotNull(folder);
        const Core::Ptr<ZR::Interfaces::IRasterLayer> held(layer);
        RasterUtils::GenerateTiles(held.GetRaw(), std::filesystem::path(folder));
        return true;
    });
}

bool ZRSpatialRaster_CreateMosaicPluginStructure(const char* name, const char* pyramidFolder, const char* outputFolder,
                                                 const char* suffix, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(pyramidFolder);
        Core::CheckNotNull(outputFolder);
        // A std::string must not be built from a null pointer, so null becomes an empty optional.
        // A suffix of "" still gives an optional that holds a string, which keeps "not given"
        // apart from "given but empty".
        const std::optional<std::string> stamp = suffix != nullptr ? std::optional<std::string>(suffix) : std::nullopt;
        RasterUtils::CreateMosaicPluginStructure(name, pyramidFolder, outputFolder, stamp);
        return true;
    });
}

bool ZRSpatialRaster_CreateMosaicShapeFile(const char* name, const char* outputFolder, bool timeEnabled,
                                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(outputFolder);
        // The time choice is handed on unchanged. Name and folder were checked above because they
        // are converted from raw character pointers.
        RasterUtils::CreateMosaicShapeFile(name, outputFolder, timeEnabled);
        return true;
    });
}

float ZRSpatialRaster_BilinearInterpolate(Pixmill::ITiffImage* image, double x, double y, Core::IErrorCode** error) {
    // The lambda gives the kernel the call shape InterpolateAt needs; the coordinates go through
    // unchanged, without a range check here.
    return InterpolateAt(image, x, y, error, [](const Pixmill::TiffImage<float>& view, double px, double py) {
        return RasterUtils::BilinearInterpolate(view, px, py);
    });
}

float ZRSpatialRaster_BicubicInterpolate(Pixmill::ITiffImage* image, double x, double y, Core::IErrorCode** error) {
    // Same path as the bilinear export, so the two differ only in how they weigh the pixels around
    // the point.
    return InterpolateAt(image, x, y, error, [](const Pixmill::TiffImage<float>& view, double px, double py) {
        return RasterUtils::BicubicInterpolate(view, px, py);
    });
}

bool ZRSpatialRaster_FillRasterObjectWithGeometry(ZR::Interfaces::IRasterObject* object,
                                                  Data::Interfaces::IObjectList* shapeLayers, std::int32_t type,
                                                  Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(object);
        Core::CheckNotNull(shapeLayers);
        // Converted before the fill begins, so a failure here cannot leave the object half filled.
        const auto layers = ToVector<ZR::Interfaces::IShapeLayer>(shapeLayers);
        // The type number is passed on uninterpreted, as in the other fills; deciding whether it
        // is valid is left to the fill function.
        RasterUtils::FillRasterObjectWithGeometry(Core::Ptr<ZR::Interfaces::IRasterObject>(object), layers, type);
        return true;
    });
}

bool ZRSpatialRaster_FillRasterObjectWithAttributes(ZR::Interfaces::IRasterObject* object,
                                                    Data::Interfaces::IObjectList* shapeLayers, const char* attribute,
                                                    std::int32_t type, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(object);
        // The checks run in sequence and the first failure ends the call. With both attribute and
        // shapeLayers null, the error reported is the one for attribute.
        Core::CheckNotNull(attribute);
        Core::CheckNotNull(shapeLayers);
        const auto layers = ToVector<ZR::Interfaces::IShapeLayer>(shapeLayers);
        RasterUtils::FillRasterObjectWithAttributes(Core::Ptr<ZR::Interfaces::IRasterObject>(object), layers, attribute,
                                                    type);
        return true;
    });
}

bool ZRSpatialRaster_FillRasterObjectWithRaster(ZR::Interfaces::IRasterObject* object,
                                                Data::Interfaces::IObjectList* rasterObjects, std::int32_t type,
                                                Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(object);
        Core::CheckNotNull(rasterObjects);
        // The sources are raster objects of the same interface as the target. The list is not
        // searched for the target itself at this boundary.
        const auto sources = ToVector<ZR::Interfaces::IRasterObject>(rasterObjects);
        RasterUtils::FillRasterObjectWithRaster(Core::Ptr<ZR::Interfaces::IRasterObject>(object), sources, type);
        return true;
    });
}

bool ZRSpatialRaster_FillRasterObjectWithImage(ZR::Interfaces::IRasterObject* object,
                                               Data::Interfaces::IObjectList* images, std::int32_t type,
                                               Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(object);
        Core::CheckNotNull(images);
        // Asks for the general image interface, not ITiffImage, so the list is not limited to TIFF
        // images by this conversion.
        const auto sources = ToVector<Pixmill::IImage>(images);
        RasterUtils::FillRasterObjectWithImage(Core::Ptr<ZR::Interfaces::IRasterObject>(object), sources, type);
        return true;
    });
}

bool ZRSpatialRaster_FillRasterObjectWithSentinel(ZR::Interfaces::ISafeContainer* container,
                                                  ZR::Interfaces::IRasterObject* object, const char* date,
                                                  const char* band, std::int32_t type,
                                                  ZR::Api::Spatial::Raster::Sentinel::Sentinel2::IndexParams* params,
                                                  Core::IErrorCode** error) {
    // Needs no CallBoundary of its own, because the function it calls already catches and reports
    // failures into the same error pointer. The literal false is the flag this shorter signature
    // leaves out.
    return ZRSpatialRaster_FillRasterObjectWithSentinel1(container, object, date, band, type, false, params, error);
}

bool ZRSpatialRaster_FillRasterObjectWithSentinel1(ZR::Interfaces::ISafeContainer* container,
                                                   ZR::Interfaces::IRasterObject* object, const char* date,
                                                   const char* band, std::int32_t type, bool flag,
                                                   ZR::Api::Spatial::Raster::Sentinel::Sentinel2::IndexParams* params,
                                                   Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // The object is tested before the container although it comes second in the signature;
        // when both are null, the error is about the object.
        Core::CheckNotNull(object);
        CheckSafeContainer(container);
        Core::CheckNotNull(date);
        Core::CheckNotNull(band);
        // Both interfaces are wrapped for the length of the call, while params goes through as the
        // raw pointer. The caller must therefore keep it alive until the export returns.
        RasterUtils::FillRasterObjectWithSentinel(Core::Ptr<ZR::Interfaces::ISafeContainer>(container),
                                                  Core::Ptr<ZR::Interfaces::IRasterObject>(object), date, band, type,
                                                  flag, params);
        return true;
    });
}

bool ZRSpatialRaster_FillRasterObjectsWithSentinel(ZR::Interfaces::ISafeContainer* container,
                                                   Data::Interfaces::IObjectList* rasterObjects, const char* date,
                                                   std::int32_t type, bool flag,
                                                   ZR::Api::Spatial::Raster::Sentinel::Sentinel2::IndexParams* params,
                                                   Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(rasterObjects);
        CheckSafeContainer(container);
        Core::CheckNotNull(date);
        // Converting the list up front means the fill receives a ready vector of targets, and a
        // bad list is reported before the first object is changed.
        const auto objects = ToVector<ZR::Interfaces::IRasterObject>(rasterObjects);
        RasterUtils::FillRasterObjectsWithSentinel(Core::Ptr<ZR::Interfaces::ISafeContainer>(container), objects, date,
                                                   type, flag, params);
        return true;
    });
}

bool ZRSpatialRaster_FillRasterObjectWithNetCdf(ZR::Interfaces::IRasterObject* object,
                                                ZR::Interfaces::INetCdfContainer* container, const char* variablePath,
                                                Data::Interfaces::IDateTime* from, Data::Interfaces::IDateTime* to,
                                                std::int32_t type, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(object);
        Core::CheckNotNull(container);
        Core::CheckNotNull(variablePath);
        // The container is passed along with the target so that the fill can look up the variable
        // by its path. Both time limits are wrapped without a null test, so a null limit reaches
        // the fill as an empty pointer.
        RasterUtils::FillRasterObjectWithNetCdf(Core::Ptr<ZR::Interfaces::IRasterObject>(object),
                                                Core::Ptr<ZR::Interfaces::INetCdfContainer>(container), variablePath,
                                                Core::Ptr<Data::Interfaces::IDateTime>(from),
                                                Core::Ptr<Data::Interfaces::IDateTime>(to), type);
        return true;
    });
}

bool ZRSpatialRaster_PerformImageArithmeticOnRasterObjects(ZR::Interfaces::IRasterObject* target,
                                                           Data::Interfaces::IObjectList* operands,
                                                           std::int32_t operation, double factor,
                                                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(target);
        Core::CheckNotNull(operands);
        // The operands keep the list order in the vector, which matters to an operation whose
        // result depends on order, such as a subtraction.
        const auto sources = ToVector<ZR::Interfaces::IRasterObject>(operands);
        RasterUtils::PerformImageArithmetic(Core::Ptr<ZR::Interfaces::IRasterObject>(target), sources, operation,
                                            factor);
        return true;
    });
}

bool ZRSpatialRaster_PerformImageArithmeticOnSelf(ZR::Interfaces::IRasterObject* object, std::int32_t operation,
                                                  double value, Core::IErrorCode** error) {
    static_cast<void>(value);
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(object);
        // Takes the object as both input and target, which is why no operand list is converted
        // here.
        RasterUtils::PerformImageArithmeticOnSelf(Core::Ptr<ZR::Interfaces::IRasterObject>(object), operation);
        return true;
    });
}

void ZRSpatialRaster_SetLogger(void* logger) { static_cast<void>(logger); }

bool ZRSpatialRaster_OpenNetCdf(const char* path, ZR::Interfaces::INetCdf** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        // Tested before opening, so a bad out pointer is reported without touching the file.
        Core::CheckOutPointer(out);
        *out = ZR::Spatial::Raster::OpenNetCdf(path).Detach();
        return true;
    });
}

bool ZRSpatialRaster_ExtractPlanesF32(Pixmill::IImage* image, Data::Interfaces::IVariantPairList** out,
                                      Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(image);
        Core::Ptr<Data::Interfaces::IVariantPairList> list;
        // The list factory reports through an error pointer, not by throwing. CallChecked supplies
        // that pointer and throws what was stored, so the failure takes the same way out as the
        // others.
        Core::CallChecked(
            [&](Core::IErrorCode** failure) { Data_CreateVariantPairList(list.GetAddressOf(), failure); });
        // Covers the case where the factory stored no error but produced no list either; the Add
        // call below would otherwise go through a null pointer.
        if (!list)
            throw std::runtime_error("Failed to create variant pair list");
        // The range expression returns a temporary that the loop keeps alive until it ends, so the
        // references to name and plane stay valid in the body.
        for (const auto& [name, plane] : RasterUtils::ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(image), false)) {
            const Data::Variant key = Data::Variant::FromString(name);
            // The variant stores a generic object, so the plane's image is passed as its IObject
            // base. Whoever reads the list has to ask for the image interface again.
            const Data::Variant value = Data::Variant::FromObject(Core::Ptr<Core::IObject>(plane.GetImage().GetRaw()));
            // Key and value are passed by address and live until the end of this iteration. An
            // error from one Add throws and drops the partly built list.
            Core::CallChecked([&](Core::IErrorCode** failure) { list->Add(&key, &value, failure); });
        }
        // The list is filled before out is looked at, so a bad out pointer is reported only after
        // the planes have been extracted. The finished list is then still owned locally and is
        // released.
        Core::CheckOutPointer(out);
        *out = list.Detach();
        return true;
    });
}
