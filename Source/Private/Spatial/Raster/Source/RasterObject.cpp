/*
 * Holds a layer's raster as one image and keeps it georeferenced. Each constructor creates or
 * adopts an image, gives it a transform where it needs one, and then offers it the layer's
 * coordinate system. The extent, corner, outline and centre queries build on one another: the
 * image's transform gives the corners, which are then carried into the layer's target system. Code
 * that writes pixels through GetWritableImage must use the pointer it returns, because a tiled
 * image is replaced by one in memory. A second image holds the backup for saving and restoring,
 * and colour settings are kept beside the pixels.
 */
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterObject.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Data/Exports.h>
#include <Platform/Logger.h>
#include <ZR/Data/Exports.h>
#include <ZR/Spatial/Raster/RasterInterpolation.h>
#include <ZR/Spatial/Raster/RasterVisualization.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace ZR::Spatial::Raster::impl {

namespace {

constexpr double kMax = std::numeric_limits<double>::max();

// |trunc(value)| as an image side; sides that do not fit are refused before anything is allocated.
std::int32_t ImageSide(double value) {
    // Callers divide by signed pixel sizes, so the quotient may be negative: 100 / -0.5 gives -200
    // and becomes 200 rows. Fractions are cut, so 10.9 becomes 10. A pixel size of 0 gives
    // infinity or not-a-number, which the next test refuses; the cast below would be undefined for
    // either. A result of 0 passes.
    double side = std::fabs(std::trunc(value));
    if (!std::isfinite(side) || side > double(std::numeric_limits<std::int32_t>::max()))
        throw std::runtime_error("Invalid raster size!");
    return static_cast<std::int32_t>(side);
}

// Gives images that come from elsewhere the sample format NewImage sets on its own. Other pixel
// types keep the format they declare.
void AdjustFloatFormat(Pixmill::ITiffImage* image) {
    std::int32_t type = image->GetPixelDataType();
    if (type == 3 || type == 10)
        image->SetSampleFormat(3);
}

// A whole copy of an image as a new image.
Core::Ptr<Pixmill::ITiffImage> CopyWholeImage(const Pixmill::ImageBase& source) {
    Core::Ptr<Pixmill::ITiffImage> copy;
    // Failure can show as a false return or as a copy left null, so both are tested before the
    // copy is used.
    if (!source.GetImage()->CopyRegion(0, 0, source.Width(), source.Height(), copy.GetAddressOf()) || !copy)
        throw std::runtime_error("The image cannot be copied!");
    AdjustFloatFormat(copy.GetRaw());
    return copy;
}

// Plain function that stands in for the std-style handler, which cannot be passed as a function
// pointer. The object travels in the context, which must have been converted to void* from a
// Core::IObject*: the static_cast back does no pointer adjustment, and only then can the
// dynamic_cast check the real type.
void CustomColorMapTrampoline(ZR::Interfaces::IRasterObject* object, Pixmill::ITiffImage* image, void* context) {
    auto* self = context != nullptr ? dynamic_cast<RasterObject*>(static_cast<Core::IObject*>(context)) : nullptr;
    // A null context or an object of another type is logged and the image is left as it is;
    // nothing is thrown to the caller.
    if (self == nullptr) {
        Platform::Logger::Log(6,
                              "ZR::Spatial::Raster::impl::RasterObject::SetCustomColorMapHandler::<lambda_1>::operator "
                              "()",
                              __FILE__, 323, "Custom colormap handler has invalid context!");
        return;
    }
    if (self->customColorMapHandler)
        self->customColorMapHandler(object, image);
}

} // namespace

RasterObject::RasterObject(ZR::Interfaces::IRasterLayer* owner, double resolutionX, double resolutionY) : layer(owner) {
    const double* extent = LayerExtent();
    double minX = extent[0], minY = extent[1], maxX = extent[2], maxY = extent[3];
    // Computed before the system is looked at, so a zero pixel size is refused here for geographic
    // layers too. For those the two sides are then replaced.
    std::int32_t width = ImageSide((maxX - minX) / resolutionX);
    std::int32_t height = ImageSide((maxY - minY) / resolutionY);
    ZR::Interfaces::ICrs* source = layer->GetSourceCrs();
    // The resolution of a geographic layer is taken in metres while its extent is in degrees. The
    // box is measured in EPSG:3857 to count the pixels, then the pixel size is turned back into
    // degrees. With 1 degree of longitude, about 111319 m, and a resolution of 100, the width is
    // 1113 and the pixel size 1/1113 degree.
    if (source != nullptr && source->IsGeographic()) {
        Core::Ptr<ZR::Interfaces::ICrs> mercator = ZR::Spatial::Projection::CrsFromEpsg(3857);
        auto transformation = ZR::Spatial::Shape::CreateCrsTransformation(source, mercator.GetRaw());
        Extent metres = TransformBoundingBox(transformation, minX, minY, maxX, maxY);
        width = ImageSide((metres[2] - metres[0]) / resolutionX);
        height = ImageSide((metres[3] - metres[1]) / resolutionY);
        // Both sides are divisors just below, so a box smaller than one pixel has to stop here.
        if (width == 0 || height == 0)
            throw std::runtime_error("Invalid raster size!");
        // The recomputed height per pixel is positive, so the row direction asked for by the
        // caller has to be put back by hand.
        double sign = resolutionY < 0 ? -1.0 : 1.0;
        resolutionX = (maxX - minX) / width;
        resolutionY = (maxY - minY) / height * sign;
    }
    // The image must exist before the transform and the system can be set on it. The origin is the
    // upper left corner of the extent.
    NewImage(width, height);
    SetTransform(resolutionX, resolutionY, minX, maxY);
    ApplyLayerEpsg();
}

RasterObject::RasterObject(ZR::Interfaces::IRasterLayer* owner, std::int32_t width, std::int32_t height)
    : layer(owner) {
    const double* extent = LayerExtent();
    NewImage(width, height);
    // The pixel size is stretched so that the given number of pixels covers the layer's extent
    // exactly. It is negative in y because rows run down from the top edge: 50 units over 100 rows
    // give -0.5.
    SetTransform((extent[2] - extent[0]) / width, -(extent[3] - extent[1]) / height, extent[0], extent[3]);
    ApplyLayerEpsg();
}

// Rasterises a point grid whose spacing is found from the points themselves. On each axis it is
// the first step of at least 0.125 between two consecutive points, not the smallest one; shorter
// steps count as no movement. For (0,0), (1,0), (2,0), (0,1) the x spacing is found at the second
// point and the y spacing at the fourth.
RasterObject::RasterObject(ZR::Interfaces::IRasterLayer* owner, const std::vector<Geometry::Point3<double>>& points)
    : layer(owner) {
    double spacingX = 0, spacingY = 0;
    for (std::size_t i = 1; i < points.size() && (spacingX == 0 || spacingY == 0); ++i) {
        double dx = std::fabs(points[i - 1].x - points[i].x);
        double dy = std::fabs(points[i - 1].y - points[i].y);
        if (spacingX == 0 && dx >= 0.125 && std::isfinite(dx))
            spacingX = dx;
        if (spacingY == 0 && dy >= 0.125 && std::isfinite(dy))
            spacingY = dy;
    }
    // Both spacings are needed: an image with a pixel size of 0 has no georeference.
    if (points.size() < 2 || spacingX == 0 || spacingY == 0) {
        const char* message = "Unable to determine horizontal and vertical resolution!";
        Platform::Logger::Log(7, "ZR::Spatial::Raster::impl::RasterObject::RasterObject", __FILE__, 84, message);
        Platform::Logger::LogStackTrace();
        throw std::runtime_error(message);
    }
    const double* extent = LayerExtent();
    // Points sit at both ends of the extent, so there is one more column than there are steps: a
    // range of 10 with spacing 1 gives 11. The negative divisor in the height only changes a sign
    // that ImageSide drops.
    std::int32_t width = ImageSide((extent[2] - extent[0] + spacingX) / spacingX);
    std::int32_t height = ImageSide((extent[3] - extent[1] + spacingY) / -spacingY);
    NewImage(width, height);
    SetTransform(spacingX, -spacingY, extent[0], extent[3]);
    Core::Ptr<Pixmill::ITransform> transform;
    image.GetImage()->GetTransform(transform.GetAddressOf());
    auto* values = reinterpret_cast<float*>(image.GetImage()->GetData(0, 0));
    // Positive sides also keep the upper bound of the clamps below from falling under 0, which
    // std::clamp does not allow.
    if (width > 0 && height > 0 && transform && values != nullptr) {
        for (const auto& point : points) {
            double column = 0, row = 0;
            transform->WorldToPixel(point.x, point.y, point.z, &column, &row);
            // Not-a-number passes through std::clamp unchanged, and converting it to an integer is
            // undefined, so such points are skipped first.
            if (std::isnan(column) || std::isnan(row))
                continue;
            // Points outside the image land in its border cells: with a width of 11, column 15.2
            // becomes 10 and -3 becomes 0.
            auto x = static_cast<std::int64_t>(std::clamp(column, 0.0, double(width - 1)));
            auto y = static_cast<std::int64_t>(std::clamp(row, 0.0, double(height - 1)));
            float& cell = values[y * width + x];
            // Where several points fall in one cell the highest wins, whatever their order. The
            // cell is the first argument on purpose: a z that is not a number compares false and
            // leaves the cell as it was.
            cell = std::max(cell, static_cast<float>(point.z));
        }
    }
    ApplyLayerEpsg();
}

RasterObject::RasterObject(ZR::Interfaces::IRasterLayer* owner, Pixmill::ITiffImage* source, bool keepGeoreference)
    : layer(owner) {
    image.SetImage(Core::Ptr<Pixmill::ITiffImage>(source));
    AdjustFloatFormat(image.GetImage().GetRaw());
    // Keeping the georeference needs one to keep; an image without a transform is stretched over
    // the layer's extent even when the caller asked to keep it.
    if (!keepGeoreference || !image.GetImage()->HasTransform()) {
        const double* extent = LayerExtent();
        SetTransform((extent[2] - extent[0]) / image.Width(), -(extent[3] - extent[1]) / image.Height(), extent[0],
                     extent[3]);
    }
    // Runs in both cases, so a kept transform does not exempt the image from the layer's system.
    ApplyLayerEpsg();
}

RasterObject::~RasterObject() = default;

// Four values in the order minimum x, minimum y, maximum x, maximum y, read through the layer,
// which must therefore not be null.
const double* RasterObject::LayerExtent() const { return layer->GetExtentValues(); }

// Replaces the held image, and no transform or system is carried over from the old one. The
// constructors therefore call SetTransform and ApplyLayerEpsg after it, not before.
void RasterObject::NewImage(std::int32_t width, std::int32_t height) {
    Pixmill::TiffImage<float> created(width, height, 3);
    created.GetImage()->SetSampleFormat(3);
    image = created;
}

// Takes the pixel size and the world position of the upper left corner. A negative sy makes rows
// run towards smaller y.
void RasterObject::SetTransform(double sx, double sy, double ox, double oy) {
    Core::Ptr<Pixmill::ITransform> transform;
    if (!CreateTransformFromParams(sx, sy, ox, oy, 0.0, 0.0, transform.GetAddressOf()) || !transform)
        throw std::runtime_error("Invalid transform!");
    image.GetImage()->SetTransform(transform.GetRaw());
}

// The source system comes first because the extent used to place the image is treated as being in
// it; the target system is only a fallback. With neither, the image's own declaration is left
// alone.
void RasterObject::ApplyLayerEpsg() {
    if (ZR::Interfaces::ICrs* source = layer->GetSourceCrs())
        SetImageCrs(image.GetImage().GetRaw(), source);
    else if (ZR::Interfaces::ICrs* target = layer->GetTargetCrs())
        SetImageCrs(image.GetImage().GetRaw(), target);
}

void RasterObject::SetStaticColorValue(const float* rgba) {
    Core::CheckNotNull(rgba);
    std::memcpy(staticColorValue.data(), rgba, sizeof(float) * 4);
}

// The lookup uses the value as it is, without rounding or interpolation, and falls back to the
// static colour. The pointer leads into this object's own storage, so it must not outlive the
// object or a change to the colour table.
const float* RasterObject::GetIndexedColor(float value) const {
    auto found = colorIndices.find(value);
    return found != colorIndices.end() ? found->second.data() : staticColorValue.data();
}

// Throws for an empty holder, so callers in this class use the result without a null test. The
// caller gets no reference of its own.
Pixmill::ITiffImage* RasterObject::GetImage() const {
    if (image.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
    return image.GetImage().Get();
}

// An untiled image is returned as it is. A tiled one is first loaded into memory, and what the
// loaded image lacks of its transform and system is restored from the tiled one.
Pixmill::ITiffImage* RasterObject::GetWritableImage() {
    Pixmill::ITiffImage* current = GetImage();
    if (!current->IsTiled())
        return current;
    // Everything needed from the tiled image is read before LoadToMemory, which swaps the held
    // image; the WKT is copied into a string for the same reason. The old pointers are not used
    // after that.
    Core::Ptr<Pixmill::ITransform> transform;
    current->GetTransform(transform.GetAddressOf());
    // The system as declared (EPSG code or WKT), kept without building it.
    const std::int32_t epsg = current->GetEpsg();
    auto* current2 = dynamic_cast<Pixmill::ITiffImage2*>(current);
    const std::string wkt = current2 != nullptr && current2->GetCrsWkt() != nullptr ? current2->GetCrsWkt() : "";
    image.LoadToMemory();
    Pixmill::ITiffImage* loaded = GetImage();
    if (loaded->IsTiled())
        throw std::runtime_error("Pixels of a tiled image cannot be written!");
    Core::Ptr<Pixmill::ITransform> kept;
    // A transform that came through the load is kept; the saved one only fills a gap.
    if (transform && (!loaded->GetTransform(kept.GetAddressOf()) || !kept))
        loaded->SetTransform(transform.GetRaw());
    auto* loaded2 = dynamic_cast<Pixmill::ITiffImage2*>(loaded);
    // Either form of declaration counts. If there is none, the saved EPSG code is used first and
    // the WKT only when that code is 0.
    const bool declares = loaded->GetEpsg() != 0 || (loaded2 != nullptr && *loaded2->GetCrsWkt() != '\0');
    if (!declares && epsg != 0)
        loaded->SetEpsg(epsg);
    else if (!declares && loaded2 != nullptr && !wkt.empty())
        loaded2->SetCrsWkt(wkt.c_str());
    return loaded;
}

void RasterObject::Clear() {
    // Called for its effect: it may replace the image, so the accessor must be fetched afterwards.
    GetWritableImage();
    Pixmill::PixelAccessor* accessor = image.GetAccessor();
    // Negative sides are raised to 0 before the conversion, since -1 as an unsigned 64-bit value
    // would be a huge count.
    const std::uint64_t count =
        std::uint64_t(std::max(accessor->width, 0)) * std::uint64_t(std::max(accessor->height, 0));
    if (count == 0)
        return;
    if (accessor->readOnly || accessor->data == nullptr)
        throw std::runtime_error("Pixels of a tiled image cannot be written!");
    // All bytes zero reads as 0.0 in a float pixel. A 100 by 50 image with 4-byte pixels clears
    // 20000 bytes; the transform and system stay.
    std::memset(accessor->data, 0, count * accessor->pixelBytes);
}

void RasterObject::InterpolateNoData(double noDataValue, std::int32_t minimumRadius, std::int32_t maximumRadius,
                                     double threshold) {
    Pixmill::TiffImage<float> view(Core::Ptr<Pixmill::IImage>(image.GetImage()));
    // The marker is narrowed to float so that it can equal stored pixels: 0.1 as a double differs
    // from 0.1 held in a float pixel.
    RasterUtils::InterpolateNoData(view, static_cast<float>(noDataValue), minimumRadius, maximumRadius, threshold);
}

void RasterObject::SaveImageCopy() {
    // Only its exception matters here: an empty raster is refused before the existing backup is
    // touched.
    GetImage();
    backupImage.SetImage(CopyWholeImage(image));
}

// Does nothing without a backup. The backup is copied again instead of being handed over, so later
// writes to the raster do not reach it and it can be restored repeatedly.
void RasterObject::RestoreImageCopy() {
    if (backupImage.IsEmpty() || backupImage.GetImage().Get() == nullptr)
        return;
    image.SetImage(CopyWholeImage(backupImage));
}

Extent RasterObject::GetExtentValues() const {
    Core::Ptr<Pixmill::ITransform> transform;
    if (!GetImage()->GetTransform(transform.GetAddressOf()) || !transform) {
        const double* layerExtent = LayerExtent();
        return {layerExtent[0], layerExtent[1], layerExtent[2], layerExtent[3]};
    }
    // All four corners: a rotated or sheared image's diagonal does not span its footprint.
    Extent extent = EmptyExtent();
    const double w = image.Width(), h = image.Height();
    const double pixels[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (const auto& pixel : pixels) {
        double x = 0, y = 0, z = 0;
        transform->PixelToWorld(pixel[0], pixel[1], &x, &y, &z);
        ExtendExtent(extent.data(), x, y);
    }
    return extent;
}

Corners RasterObject::GetCorners() const {
    Core::Ptr<Pixmill::ITransform> transform;
    if (GetImage()->GetTransform(transform.GetAddressOf()) && transform) {
        double scale[3] = {}, model[3] = {}, rotation[3] = {};
        transform->GetParameters(scale, model, rotation);
        // A rotated or sheared image's footprint is its four pixel corners, not their box;
        // in the box's order: lower left, upper left, upper right, lower right.
        if (rotation[0] != 0.0 || rotation[1] != 0.0) {
            const double w = image.Width(), h = image.Height();
            const double pixels[4][2] = {{0, h}, {0, 0}, {w, 0}, {w, h}};
            Corners corners{};
            for (std::size_t i = 0; i < corners.size(); ++i)
                transform->PixelToWorld(pixels[i][0], pixels[i][1], &corners[i].x, &corners[i].y, &corners[i].z);
            // The footprint is flat: heights filled in by PixelToWorld must not enter the
            // transformation in GetTransformedCorners.
            for (auto& corner : corners)
                corner.z = 0.0;
            return corners;
        }
    }
    Extent extent = GetExtentValues();
    return ExtentCorners(extent.data());
}

// A system declared by the image itself takes precedence over the layer's source system. If the
// source or the target is missing, the corners come back untransformed.
Corners RasterObject::GetTransformedCorners() const {
    Corners corners = GetCorners();
    Core::Ptr<ZR::Interfaces::ICrs> source(layer->GetSourceCrs());
    if (Core::Ptr<ZR::Interfaces::ICrs> own = ImageCrs(GetImage()))
        source = own;
    ZR::Interfaces::ICrs* target = layer->GetTargetCrs();
    if (source && target != nullptr) {
        auto transformation = ZR::Spatial::Shape::CreateCrsTransformation(source.GetRaw(), target);
        transformation.Transform(corners.data(), corners.data() + corners.size());
    }
    return corners;
}

// The caller's pointer must be null on entry; a non-null one gives false and is not overwritten,
// so no reference it holds is lost. On success the caller owns the box. The two methods below keep
// the same rule.
bool RasterObject::GetExtent(ZR::Interfaces::IBoundingBox2d** out) const {
    if (out == nullptr || *out != nullptr)
        return false;
    *out = CreateBoundingBox(GetExtentValues()).Detach();
    return true;
}

// The box is taken around the corners after they are transformed, in the layer's target system,
// unlike GetExtent, which stays in the image's own coordinates.
bool RasterObject::GetTransformedExtent(ZR::Interfaces::IBoundingBox2d** out) const {
    if (out == nullptr || *out != nullptr)
        return false;
    *out = CreateBoundingBox(CornersExtent(GetTransformedCorners())).Detach();
    return true;
}

// Built from the corners and not from their box, so a rotated raster keeps its slanted outline.
bool RasterObject::GetOutlineWkb(::Data::Interfaces::IArray** out) const {
    if (out == nullptr || *out != nullptr)
        return false;
    *out = CreateOutlineWkb(GetTransformedCorners()).Detach();
    return true;
}

// The mean of the four transformed corners; x values 0, 0, 10, 10 give 5. Either pointer may be
// null when only one coordinate is wanted.
void RasterObject::GetCenter(double* x, double* y) const {
    Corners corners = GetTransformedCorners();
    double sumX = 0, sumY = 0;
    for (const auto& corner : corners) {
        sumX += corner.x;
        sumY += corner.y;
    }
    if (x != nullptr)
        *x = sumX / 4;
    if (y != nullptr)
        *y = sumY / 4;
}

bool RasterObject::SetColorMap(ZR::Interfaces::IColorMap* map, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(map);
        colorMap = ZR::Data::ColorMap(map);
        return true;
    });
}

// Builds a new colour map from the stored stops on each call and hands it to the caller, who owns
// it.
bool RasterObject::GetColorMap(ZR::Interfaces::IColorMap** out) const {
    return Core::CallBoundary(nullptr, [&] {
        Core::CheckOutPointer(out);
        const auto& stops = colorMap.GetStops();
        std::vector<float> values;
        std::vector<float> colors;
        values.reserve(stops.size());
        colors.reserve(stops.size() * 4);
        for (const auto& stop : stops) {
            values.push_back(stop.value);
            // The two lists run in parallel, one value and four colour floats per stop in the same
            // order: 3 stops give 3 values and 12 colour floats.
            colors.insert(colors.end(), {stop.color.r, stop.color.g, stop.color.b, stop.color.a});
        }
        Core::Ptr<::Data::Interfaces::IArray> valueArray, colorArray;
        if (!Data_CreateArray(valueArray.GetAddressOf()) || !Data_CreateArray(colorArray.GetAddressOf()))
            throw std::runtime_error("Cannot create an array");
        valueArray->Assign(values.data(), 1, values.size() * sizeof(float));
        colorArray->Assign(colors.data(), 1, colors.size() * sizeof(float));
        Core::Ptr<Core::IErrorCode> error;
        Core::Ptr<ZR::Interfaces::IColorMap> created;
        ZRData_CreateUserDefinedColorMap(colorMap.GetName().c_str(), colorMap.GetGroup().c_str(),
                                         static_cast<int>(stops.size()), valueArray.GetRaw(), colorArray.GetRaw(), 256,
                                         colorMap.IsInterpolated(), created.GetAddressOf(), error.GetAddressOf());
        // The error is tested before the missing result so that its own message is the one
        // reported. It is built with an explicit length, without relying on a terminator.
        if (error)
            throw std::runtime_error(std::string(error->GetMessage(), error->GetLength()));
        if (!created)
            throw std::runtime_error("Cannot create a colour map");
        *out = created.Detach();
        return true;
    });
}

bool RasterObject::Visualize(Pixmill::ITiffImage** out) {
    return Core::CallBoundary(nullptr, [&] {
        Core::CheckOutPointer(out);
        // The visualization works on this object through a counted pointer, and its image is
        // detached into the output, so the caller has to release it.
        RasterObjectVisualization visualization(Core::Ptr<ZR::Interfaces::IRasterObject>(this), false);
        *out = Core::Ptr<Pixmill::ITiffImage>(visualization.GetImage().GetImage()).Detach();
        return true;
    });
}

void RasterObject::SetCustomColorMapHandler(Handler handler) {
    // After the swap the parameter holds the former handler, which is destroyed only once the new
    // handler and its callback are both in place. An empty handler leaves the callback null.
    std::swap(customColorMapHandler, handler);
    customColorMapCallback = customColorMapHandler ? &CustomColorMapTrampoline : nullptr;
}

} // namespace ZR::Spatial::Raster::impl
