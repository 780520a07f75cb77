/*
 * Keeps a list of raster objects over one shared extent and answers questions about that area in a
 * target reference system. File, folder and image loads all end in LoadFromImage, which settles
 * the extent while it is still empty, splits the image into planes and appends one object for
 * each. Centre, outline, hit test and transformed box start from GetTransformedCorners, which
 * works from the current extent and systems at each call. SetCorners runs the other way: it takes
 * corners in the target system, projects them back and gives every object's image a new transform.
 * Removal keeps currentObject either null or on an object of the list.
 */
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterLayer.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>
#include <Data/Exports.h>
#include <Pixmill/ImageBase.h>
#include <Platform/Threading/ParallelFor.h>
#include <ZR/Spatial/Algorithm/GeometryCore.h>
#include <ZR/Spatial/Raster/RasterObject.h>
#include <ZR/Spatial/Raster/RasterVisualization.h>
#include <ZR/Spatial/Raster/RowParallelism.h>

#include <Eigen/Dense>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace ZR::Spatial::Raster::impl {

namespace {

constexpr double kMax = std::numeric_limits<double>::max();
// Files of a folder read at once: each read is mostly waiting for the file and GDAL.
constexpr unsigned kFolderReadThreads = 8;
// The most negative double, not numeric_limits::min(), which is the smallest positive one and
// would be a wrong start for a maximum.
constexpr double kLowest = std::numeric_limits<double>::lowest();

// Without a precision, to_chars writes the fewest digits that read back as the same double, so two
// side lengths that differ only in the last digits still print differently. It writes no
// terminating zero, hence the string is built up to result.ptr.
std::string ShortestText(double value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The file name without its extension; "." and ".." stay whole.
std::string Stem(const std::filesystem::path& path) {
    std::filesystem::path normal = path;
    // A path ending in a separator has an empty file name, so its parent is used: "data/tiles/"
    // gives "tiles". Only the last extension is cut: "scene.v2.tif" gives "scene.v2".
    if (!normal.has_filename())
        normal = normal.parent_path();
    return normal.stem().string();
}

// A, B, C, D (eight values) form a parallelogram when A + C = B + D: the diagonals
// halve each other. Compared within a tolerance relative to the shape and to the
// coordinates' rounding, so that corners read back from a layer pass while a crossed
// or flat quadrilateral does not. The message names the pair of sides that differ.
void CheckParallelogram(const double* c) {
    auto length = [c](int from, int to) {
        return std::hypot(c[2 * to] - c[2 * from], c[2 * to + 1] - c[2 * from + 1]);
    };
    // Opposite sides are paired: a1 is AB and a2 is CD, b1 is BC and b2 is DA.
    const double a1 = length(0, 1), a2 = length(2, 3), b1 = length(1, 2), b2 = length(3, 0);
    double magnitude = 0;
    for (int i = 0; i < 8; ++i)
        magnitude = std::max(magnitude, std::fabs(c[i]));
    const double size = std::max({a1, a2, b1, b2});
    // With sides of 1000 and coordinates near 5,000,000 the first term is 1e-6 and the second
    // about 9e-9. The second takes over for small shapes far from the origin, where rounding of
    // the coordinates outweighs the relative part.
    const double tolerance = 1e-9 * size + 8 * std::numeric_limits<double>::epsilon() * magnitude;
    // A + C - B - D, zero for a closed parallelogram. For A(0,0), B(0,2), C(3,2), D(3,0) dx is 0 +
    // 3 - 0 - 3 = 0 and dy is 0 + 2 - 2 - 0 = 0, while the area below comes to -6; its sign
    // depends only on the direction of travel.
    const double dx = c[0] + c[4] - c[2] - c[6], dy = c[1] + c[5] - c[3] - c[7];
    // The signed area of the parallelogram spanned by A to B and A to D.
    const double area = (c[2] - c[0]) * (c[7] - c[1]) - (c[3] - c[1]) * (c[6] - c[0]);
    const bool closes = std::hypot(dx, dy) <= tolerance;
    // An area is a length squared, so the tolerance is multiplied by a length before the
    // comparison. The negated form makes a NaN area count as flat.
    const bool flat = !(std::fabs(area) > tolerance * size);
    if (closes && !flat)
        return;
    const char* text = "Invalid bounds passed. Bounds must be restricted to the parallelogram shape otherwise "
                       "transfrom is not defined properly! Line lengths: ";
    // The a pair is reported when its lengths differ; everything else that was refused, flat
    // shapes included, is reported with the b pair.
    if (!(std::fabs(a1 - a2) <= tolerance))
        throw std::runtime_error(std::string(text) + "a1: " + ShortestText(a1) + ", a2: " + ShortestText(a2));
    throw std::runtime_error(std::string(text) + "b1: " + ShortestText(b1) + ", b2: " + ShortestText(b2));
}

Platform::Logger::AppResult Success() { return Platform::Logger::AppResult(true); }

// A failure while a file's planes are taken, its text led by the file's path.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

// The transformation starts out built from two null systems and is set up again by
// GetTransformedCorners once the layer has both a source and a target.
RasterLayer::RasterLayer() : transformation(ZR::Spatial::Shape::CreateCrsTransformation(nullptr, nullptr)) {
    Data_NewUuid(&uuid);
}

// A box given here that does not count as empty is kept by LoadFromImage, which then places the
// first object on it instead of taking the image's own footprint.
RasterLayer::RasterLayer(double minX, double minY, double maxX, double maxY) : RasterLayer() {
    extent = {minX, minY, maxX, maxY};
}

RasterLayer::~RasterLayer() = default;

// Arguments after the layer pointer go straight to a RasterObject constructor. The new object is
// both appended and made current; the caller gets a raw pointer while the layer's own members keep
// hold of the object.
template <class... Args>
ZR::Interfaces::IRasterObject* RasterLayer::AddObject(Args&&... args) {
    auto created = Core::MakeObject<RasterObject>(this, std::forward<Args>(args)...);
    Core::Ptr<ZR::Interfaces::IRasterObject> object(created.GetRaw());
    objects.push_back(object);
    currentObject = object;
    return object.GetRaw();
}

// The out-pointer must be non-null and must point at null. Otherwise nothing is written and the
// result is false, so a reference the caller already holds there is not overwritten. Detach hands
// the new box over to the caller.
bool RasterLayer::GetExtent(ZR::Interfaces::IBoundingBox2d** out) const {
    if (out == nullptr || *out != nullptr)
        return false;
    *out = CreateBoundingBox(extent).Detach();
    return true;
}

bool RasterLayer::GetTransformedExtent(ZR::Interfaces::IBoundingBox2d** out) {
    if (out == nullptr || *out != nullptr)
        return false;
    *out = CreateBoundingBox(GetTransformedExtentValues()).Detach();
    return true;
}

// Built from the four projected corners themselves, so a rotated footprint keeps its shape here,
// whereas GetTransformedExtent returns the upright box around it.
bool RasterLayer::GetOutlineWkb(::Data::Interfaces::IArray** out) {
    if (out == nullptr || *out != nullptr)
        return false;
    *out = CreateOutlineWkb(GetTransformedCorners()).Detach();
    return true;
}

// Either pointer may be null when only one coordinate is wanted.
void RasterLayer::GetCenter(double* x, double* y) {
    Geometry::Point3<double> center = GetCenterPoint();
    if (x != nullptr)
        *x = center.x;
    if (y != nullptr)
        *y = center.y;
}

// Compares pointers, not pixels: a second image with equal content is not found.
bool RasterLayer::ContainsImage(Pixmill::ITiffImage* image) const {
    return std::any_of(objects.begin(), objects.end(),
                       [image](const auto& object) { return object->GetImage() == image; });
}

// Tested against the projected quadrilateral rather than its box, so a point in a corner of the
// box but beside a rotated image is outside.
bool RasterLayer::ContainsPoint(double x, double y) {
    Corners corners = GetTransformedCorners();
    return ZR::Spatial::Shape::Algorithm::RingContainsPoint(corners, {x, y},
                                                            ZR::Spatial::Shape::Algorithm::BoundaryRule::Inside);
}

ZR::Interfaces::IRasterObject* RasterLayer::GetRasterObject(std::size_t index) const {
    return index < objects.size() ? objects[index].GetRaw() : nullptr;
}

// Walks from the back, so among several visible objects the one added last wins.
ZR::Interfaces::IRasterObject* RasterLayer::GetLastVisibleRasterObject() const {
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        if ((*it)->IsVisible())
            return it->GetRaw();
    return nullptr;
}

// An exact, case-sensitive match, and the first hit wins. Labels need not be unique: loading two
// images with the same plane names gives repeated labels.
ZR::Interfaces::IRasterObject* RasterLayer::GetRasterObjectByLabel(const char* label) const {
    if (label == nullptr)
        return nullptr;
    for (const auto& object : objects)
        if (std::strcmp(object->GetLabel(), label) == 0)
            return object.GetRaw();
    return nullptr;
}

// A null pointer is treated as an empty list whatever the count says, and an object is still
// added.
ZR::Interfaces::IRasterObject* RasterLayer::CreateRasterObjectFromPoints(const Geometry::Point3<double>* points,
                                                                         std::size_t count) {
    std::vector<Geometry::Point3<double>> copy;
    if (points != nullptr)
        copy.assign(points, points + count);
    return AddObject(copy);
}

ZR::Interfaces::IRasterObject* RasterLayer::CreateRasterObject(std::int32_t width, std::int32_t height) {
    return AddObject(width, height);
}

ZR::Interfaces::IRasterObject* RasterLayer::CreateRasterObjectWithResolution(double resolutionX, double resolutionY) {
    return AddObject(resolutionX, resolutionY);
}

// One value serves both axes, with y negated as for a north-up image: 0.5 becomes 0.5 and -0.5.
ZR::Interfaces::IRasterObject* RasterLayer::CreateRasterObjectWithResolution(double resolution) {
    return AddObject(resolution, -resolution);
}

// A caller's image is loaded without sharing its planes; the loaders that open the image
// themselves pass true.
ZR::Interfaces::IRasterObject* RasterLayer::InsertRasterObject(Pixmill::ITiffImage* image) {
    return InsertRasterObject(image, false);
}

// An image with several planes adds several objects. Only the last of them is returned and made
// current; the others are reached through the list.
ZR::Interfaces::IRasterObject* RasterLayer::InsertRasterObject(Pixmill::ITiffImage* image, bool sharePlanes) {
    if (image == nullptr) {
        Platform::Logger::Log(6, "ZR::Spatial::Raster::impl::RasterLayer::InsertRasterObject", __FILE__, 704,
                              "pImage == nullptr");
        return nullptr;
    }
    Platform::Logger::AppResult result = LoadFromImage(image, std::string(), sharePlanes);
    if (!result.Success || objects.empty())
        return nullptr;
    currentObject = objects.back();
    return currentObject.GetRaw();
}

// The index must be below objects.size(); both callers get it from IndexOf and check it first.
void RasterLayer::RemoveAt(std::size_t index) {
    // Asked before the erase, because afterwards the same index names the next object. With a, b,
    // c and b current, removing b makes c current, while removing a leaves b current.
    const bool wasCurrent = objects[index] == currentObject;
    objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(index));
    if (wasCurrent)
        currentObject = objects.empty() ? nullptr : objects.back();
}

bool RasterLayer::RemoveRasterObject(ZR::Interfaces::IRasterObject* object) {
    std::int32_t index = IndexOf(object);
    if (index < 0)
        return false;
    RemoveAt(static_cast<std::size_t>(index));
    return true;
}

// Does the same as the other overload but also clears the caller's pointer. For an object that is
// not in the list the pointer is left as it was and the call is only logged.
void RasterLayer::RemoveRasterObject(ZR::Interfaces::IRasterObject** object) {
    std::int32_t index = object != nullptr ? IndexOf(*object) : -1;
    if (index < 0) {
        Platform::Logger::Log(6, "ZR::Spatial::Raster::impl::RasterLayer::RemoveRasterObject", __FILE__, 750,
                              "Raster object does not belong to the current layer");
        return;
    }
    RemoveAt(static_cast<std::size_t>(index));
    *object = nullptr;
}

bool RasterLayer::HasVisibleColorChannels() const {
    return std::any_of(objects.begin(), objects.end(), [](const auto& object) {
        // The range test relies on Red, Green, Blue and Alpha having consecutive values; a new
        // colouring placed between them would count as a colour channel.
        std::int32_t coloring = object->GetRasterColoring();
        return object->IsVisible() && coloring >= Red && coloring <= Alpha;
    });
}

ZR::Interfaces::IRasterObject* RasterLayer::FindColoring(std::int32_t coloring) const {
    for (const auto& object : objects)
        if (object->GetRasterColoring() == coloring)
            return object.GetRaw();
    return nullptr;
}

// Only the meaning of the coordinates changes: the numbers in extent stay as they are and are read
// in the new system from now on. The images are given the same system so that they agree with the
// layer.
void RasterLayer::SetSourceCrs(ZR::Interfaces::ICrs* crs) {
    sourceCrs = crs;
    for (const auto& object : objects)
        SetImageCrs(object->GetImage(), sourceCrs.GetRaw());
}

// Runs both pixel sizes of each image through the fold. Magnitudes are used because the y scale is
// often negative: scales of 0.5 and -2 give a minimum of 0.5 and a maximum of 2.
template <class Fold>
double RasterLayer::FoldResolution(double start, Fold fold) const {
    double result = start;
    for (const auto& object : objects) {
        Core::Ptr<Pixmill::ITransform> transform;
        Pixmill::ITiffImage* image = object->GetImage();
        // An object without an image is an error and throws, whereas an image without a transform
        // is merely skipped below.
        if (image == nullptr)
            Core::detail::ThrowNull(Core::TypeName<Pixmill::ITiffImage>());
        if (!image->GetTransform(transform.GetAddressOf()) || !transform)
            continue;
        double scale[3] = {}, model[3] = {}, rotation[3] = {};
        transform->GetParameters(scale, model, rotation);
        result = fold(fold(result, std::fabs(scale[0])), std::fabs(scale[1]));
    }
    return result;
}

// With no georeferenced image in the layer the start value comes back unchanged: the largest
// double here, the lowest one from GetMaxResolution.
double RasterLayer::GetMinResolution() const {
    return FoldResolution(kMax, [](double a, double b) { return std::min(a, b); });
}

double RasterLayer::GetMaxResolution() const {
    return FoldResolution(kLowest, [](double a, double b) { return std::max(a, b); });
}

std::int32_t RasterLayer::IndexOf(ZR::Interfaces::IRasterObject* object) const {
    if (object == nullptr)
        return -1;
    for (std::size_t i = 0; i < objects.size(); ++i)
        if (objects[i].GetRaw() == object)
            return static_cast<std::int32_t>(i);
    return -1;
}

// Takes eight doubles, x and y of A, B, C and D, in the target system. SetCorners ties them to the
// image's bottom-left, top-left, top-right and bottom-right, so the order decides how the image is
// turned or mirrored. The shape is checked before anything is changed.
bool RasterLayer::SetBounds(const double* corners, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(corners);
        CheckParallelogram(corners);
        SetCorners({{{corners[0], corners[1], 0.0},
                     {corners[2], corners[3], 0.0},
                     {corners[4], corners[5], 0.0},
                     {corners[6], corners[7], 0.0}}});
        return true;
    });
}

bool RasterLayer::Visualize(Pixmill::ITiffImage** out) {
    return Core::CallBoundary(nullptr, [&] {
        Core::CheckOutPointer(out);
        RasterLayerVisualization visualization{Core::Ptr<ZR::Interfaces::IRasterLayer>(this)};
        visualization.swapRedBlue = false;
        visualization.useObjectLimits = true;
        visualization.rgbMode = true;
        visualization.Visualize();
        // Nothing visible leaves the out-parameter empty.
        if (!visualization.GetImage().IsEmpty())
            *out = Core::Ptr<Pixmill::ITiffImage>(visualization.GetImage().GetImage()).Detach();
        return true;
    });
}

bool RasterLayer::GetUuid(::Data::Structures::_UUID* out, Core::IErrorCode** error) const {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(out);
        std::memcpy(out, &uuid, sizeof uuid);
        return true;
    });
}

bool RasterLayer::SetUuid(const ::Data::Structures::_UUID* value) {
    return Core::CallBoundary(nullptr, [&] {
        Core::CheckNotNull(value);
        std::memcpy(&uuid, value, sizeof uuid);
        return true;
    });
}

// The box is drawn around the corners after projection, so its sides need not be edges of the
// layer.
std::array<double, 4> RasterLayer::GetTransformedExtentValues() { return CornersExtent(GetTransformedCorners()); }

// Starts from the extent's corners, swaps in the objects' common footprint where there is one,
// then projects. The extent itself is not touched. Without both systems the corners come back in
// source coordinates.
std::array<Geometry::Point3<double>, 4> RasterLayer::GetTransformedCorners() {
    Corners corners = ExtentCorners(extent.data());
    // A layer over one rotated image has that image's footprint, not its box.
    const auto cornersOf = [](const Core::Ptr<ZR::Interfaces::IRasterObject>& object) -> std::optional<Corners> {
        if (auto* own = dynamic_cast<RasterObject*>(object.GetRaw()))
            return own->GetCorners();
        return std::nullopt;
    };
    if (!objects.empty()) {
        // The first object supplies the candidate footprint, which all the others must equal
        // exactly. An object that is not a RasterObject yields no corners and so rules the swap
        // out.
        const std::optional<Corners> own = cornersOf(objects.front());
        // The same box within the rounding of the corners' coordinates.
        const auto sameBox = [](const Extent& a, const Extent& b) {
            double magnitude = 0;
            for (std::size_t i = 0; i < a.size(); ++i)
                magnitude = std::max({magnitude, std::fabs(a[i]), std::fabs(b[i])});
            // The limit grows with the coordinates: at 500,000 it is 0.0005. Below 1 it stays at
            // 1e-9, so boxes around the origin do not need to match bit for bit. A NaN fails the
            // negated comparison and counts as different.
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!(std::fabs(a[i] - b[i]) <= 1e-9 * std::max(magnitude, 1.0)))
                    return false;
            return true;
        };
        // A footprint of (0,1), (1,2), (2,1), (1,0) has the box 0, 0, 2, 2. If that is also the
        // layer's extent, the diamond is returned instead of the square. An extent that differs
        // from the box keeps its own four corners.
        if (own && *own != corners && sameBox(CornersExtent(*own), CornersExtent(corners)) &&
            std::all_of(objects.begin(), objects.end(), [&](const auto& object) { return cornersOf(object) == own; }))
            corners = *own;
    }
    if (sourceCrs && targetCrs) {
        // Both systems are handed over at each call, so the transformation follows any change of
        // sourceCrs or targetCrs made in between.
        ZR::Spatial::Shape::CreateCrsTransformation(transformation, sourceCrs.Get(), targetCrs.Get());
        transformation.Transform(corners.data(), corners.data() + corners.size());
    }
    return corners;
}

// The mean of the four projected corners: (0,0), (0,2), (4,2), (4,0) give 8 / 4 = 2 and 4 / 4 = 1.
Geometry::Point3<double> RasterLayer::GetCenterPoint() {
    Corners corners = GetTransformedCorners();
    Geometry::Point3<double> center{0, 0, 0};
    for (const auto& corner : corners) {
        center.x += corner.x;
        center.y += corner.y;
        center.z += corner.z;
    }
    return {center.x / 4, center.y / 4, center.z / 4};
}

void RasterLayer::SetCorners(const std::array<Geometry::Point3<double>, 4>& input) {
    Corners points = input;
    // Target and source are swapped compared with GetTransformedCorners, since the input is in the
    // system the layer is shown in while extent is kept in the source system.
    auto back = ZR::Spatial::Shape::CreateCrsTransformation(targetCrs.GetRaw(), sourceCrs.GetRaw());
    back.Transform(points.data(), points.data() + points.size());
    Extent bounds = CornersExtent(points);
    // The solve runs on coordinates relative to this centre. Map coordinates in the millions
    // multiplied by pixel positions would otherwise fill the matrix with huge terms and cost
    // digits.
    const double cx = bounds[0] + (bounds[2] - bounds[0]) * 0.5;
    const double cy = bounds[1] + (bounds[3] - bounds[1]) * 0.5;
    // Every object's transform first; the layer changes only when all succeed.
    std::vector<Core::Ptr<Pixmill::ITransform>> transforms;
    for (const auto& object : objects) {
        Pixmill::ITiffImage* image = object->GetImage();
        const double w = image->GetWidth(), h = image->GetHeight();
        // Pixel rows count downwards, so the order is bottom-left, top-left, top-right,
        // bottom-right, matching points[0] to points[3].
        const double pixels[4][2] = {{0, h}, {0, 0}, {w, 0}, {w, h}};
        Eigen::Matrix<double, 8, 8> a;
        Eigen::Matrix<double, 8, 1> b;
        for (int i = 0; i < 4; ++i) {
            const double u = pixels[i][0], v = pixels[i][1];
            const double x = points[static_cast<std::size_t>(i)].x - cx, y = points[static_cast<std::size_t>(i)].y - cy;
            // Each corner gives two equations of the form x * (s6*u + s7*v + 1) = s0*u + s1*v +
            // s2, so four corners fix the eight unknowns. For a 100 by 50 image on the box 0, 0,
            // 200, 100 the centred result is s0 = 2, s2 = -100, s4 = -2, s5 = 50 and zero for the
            // rest.
            a.row(2 * i) << u, v, 1, 0, 0, 0, -u * x, -v * x;
            b(2 * i) = x;
            a.row(2 * i + 1) << 0, 0, 0, u, v, 1, -u * y, -v * y;
            b(2 * i + 1) = y;
        }
        Eigen::Matrix<double, 8, 1> s = a.fullPivHouseholderQr().solve(b);
        // Corners on one line leave the mapping undefined: refused before anything changes.
        if (!s.allFinite() || !std::isfinite(points[1].x) || !std::isfinite(points[1].y))
            throw std::runtime_error("Invalid transform!");
        // Pixel (0, 0) lands on points[1], so the translation is read from that corner in full
        // coordinates; s(2) and s(5) hold only its centred value and are not used.
        const double matrix[16] = {s(0), s(1), 0, points[1].x, s(3), s(4), 0, points[1].y,
                                   s(6), s(7), 1, 0,           0,    0,    0, 1};
        Core::Ptr<Pixmill::ITransform> transform;
        if (!CreateTransformFromMatrix4d(matrix, 16, transform.GetAddressOf()) || !transform)
            throw std::runtime_error("Invalid transform!");
        transforms.push_back(transform);
    }
    extent = bounds;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        Pixmill::ITiffImage* image = objects[i]->GetImage();
        std::int32_t type = image->GetPixelDataType();
        if (type == 3 || type == 10)
            image->SetSampleFormat(3);
        image->SetTransform(transforms[i].GetRaw());
    }
}

// Throws when the file cannot be opened, but returns an empty pointer when the opened image yields
// no TIFF image, so callers have to test the result as well.
Core::Ptr<Pixmill::ITiffImage> RasterLayer::OpenImageFile(const std::string& path) {
    // As stored: a paletted band is read as its indices, its palette kept for display.
    Core::Ptr<Pixmill::ITiffImage> opened;
    if (!Pixmill_OpenImageAsStored(path.c_str(), opened.GetAddressOf()) || !opened) {
        // The image library's reason names the file when it comes from the file's reader.
        std::string reason;
        Core::Ptr<Core::IErrorCode> error;
        if (Pixmill_GetLastError(error.GetAddressOf()) && error && error->GetLength() > 0)
            reason.assign(error->GetMessage(), error->GetLength());
        if (reason.empty())
            throw std::runtime_error("Invalid file! " + path);
        // The path is put in front only when the reason does not already contain it, which avoids
        // naming the file twice.
        throw std::runtime_error(reason.find(path) == std::string::npos ? path + ": " + reason : reason);
    }
    Core::Ptr<Pixmill::ITiffImage> image;
    if (auto* tiff = dynamic_cast<Pixmill::ITiffImage*>(opened.GetRaw()))
        image = tiff;
    else
        ConvertImageToTiffImage(opened.GetRaw(), image.GetAddressOf());
    if (image) {
        // SetCorners makes the same adjustment for the same two pixel types; the two places belong
        // together.
        std::int32_t type = image->GetPixelDataType();
        if (type == 3 || type == 10)
            image->SetSampleFormat(3);
    }
    return image;
}

Platform::Logger::AppResult RasterLayer::LoadFromFile(const std::string& path) {
    return LoadOpenedFile(path, OpenImageFile(path));
}

Platform::Logger::AppResult RasterLayer::LoadOpenedFile(const std::string& path,
                                                        const Core::Ptr<Pixmill::ITiffImage>& image) {
    if (!image)
        return Platform::Logger::AppResult(6, "ZR::Spatial::Raster::impl::RasterLayer::LoadFromFile", __FILE__, 28,
                                           "Invalid image file: %s", path.c_str());
    // Set before the planes are taken, so the name has changed even if the load then fails.
    name = Stem(std::filesystem::path(path));
    Platform::Logger::AppResult result(false);
    try {
        result = LoadFromImage(image.GetRaw(), std::string(), true);
    } catch (const std::exception& e) {
        // The distinct type tells LoadFromFolder that the path is already part of the text.
        throw FileError(path + ": " + e.what());
    }
    std::string report = "\n" + Pixmill::ImageBase(Core::Ptr<Pixmill::IImage>(image.GetRaw())).Describe();
    Platform::Logger::Log(4, "ZR::Spatial::Raster::impl::RasterLayer::LoadFromFile", __FILE__, 40, report.c_str());
    return result;
}

Platform::Logger::AppResult RasterLayer::LoadFromFolder(const std::string& path) {
    // Compared with the lower-cased extension including its dot: "A.TIF" is taken, ".tiff" is not.
    static const char* const accepted[] = {".tif", ".jp2", ".bmp", ".jpg", ".png"};
    // Regular files of the folder itself only: a symbolic link is not followed out of it.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path))) {
        // The error_code overloads do not throw. An entry whose type cannot be found out reports
        // false for a regular file and is skipped.
        std::error_code ignored;
        if (entry.is_symlink(ignored) || !entry.is_regular_file(ignored))
            continue;
        std::string extension = Core::ToLower(entry.path().extension().string());
        if (std::find_if(std::begin(accepted), std::end(accepted),
                         [&extension](const char* e) { return extension == e; }) == std::end(accepted))
            continue;
        files.push_back(entry.path().string());
    }
    // The files are read side by side and added in the folder's order.
    std::vector<Core::Ptr<Pixmill::ITiffImage>> images(files.size());
    std::vector<std::exception_ptr> failures(files.size());
    // Only the reading runs in parallel. Each worker writes nothing but its own slot of images and
    // failures, so no lock is needed, and an exception is carried back in its slot instead of
    // escaping from a worker.
    Platform::Threading::ParallelFor(files.size(), std::min(kFolderReadThreads, GetRowParallelism()),
                                     [&](std::size_t i) {
                                         try {
                                             images[i] = OpenImageFile(files[i]);
                                         } catch (...) {
                                             failures[i] = std::current_exception();
                                         }
                                     });
    // Adding stays on one thread and in order because LoadFromImage changes shared state: the
    // first image that loads settles the extent and the system for those after it.
    for (std::size_t i = 0; i < files.size(); ++i) {
        // A file that cannot be read is logged and the others are still loaded.
        try {
            if (failures[i])
                std::rethrow_exception(failures[i]);
            LoadOpenedFile(files[i], images[i]);
        } catch (const FileError& e) {
            // FileError has to be caught ahead of its base std::exception; the general handler
            // below would put the path in front a second time.
            Platform::Logger::Log(6, "ZR::Spatial::Raster::impl::RasterLayer::LoadFromFolder", __FILE__, __LINE__,
                                  e.what());
        } catch (const std::exception& e) {
            Platform::Logger::Log(6, "ZR::Spatial::Raster::impl::RasterLayer::LoadFromFolder", __FILE__, __LINE__,
                                  (files[i] + ": " + e.what()).c_str());
        }
        // Drops this reference before the next file is added instead of holding every opened image
        // until the loop ends.
        images[i] = nullptr;
        // LoadOpenedFile has just set the name to that of the single file, so the folder's name is
        // put back each time.
        name = Stem(std::filesystem::path(path));
    }
    if (objects.empty())
        return Platform::Logger::AppResult(6, "ZR::Spatial::Raster::impl::RasterLayer::LoadFromFolder", __FILE__, 67,
                                           "Folder does not contain any valid data");
    return Success();
}

Platform::Logger::AppResult RasterLayer::LoadFromImage(Pixmill::ITiffImage* image, const std::string& objectName,
                                                       bool sharePlanes) {
    if (image == nullptr)
        return Platform::Logger::AppResult(6, "ZR::Spatial::Raster::impl::RasterLayer::LoadFromImage", __FILE__, 81,
                                           "pImage == nullptr");
    // An extent taken from the image's own footprint keeps every plane on the image's own
    // transform (rotated, sheared and south-up ones too); a preset extent places the first object on it.
    bool extentFromImage = false;
    if (IsEmptyExtent(extent.data())) {
        Core::Ptr<Pixmill::ITransform> transform;
        if (image->GetTransform(transform.GetAddressOf()) && transform) {
            extentFromImage = true;
            const double w = image->GetWidth(), h = image->GetHeight();
            const double pixels[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
            // Pushing all four corners through the transform covers rotation too. A 100 by 50
            // image with its origin at (1000, 500) and pixels of 2 and -2 gives the extent 1000,
            // 400, 1200, 500.
            for (const auto& pixel : pixels) {
                double x = 0, y = 0, z = 0;
                transform->PixelToWorld(pixel[0], pixel[1], &x, &y, &z);
                ExtendExtent(extent.data(), x, y);
            }
            // The image's own system, by EPSG code or by WKT; one that cannot be built fails
            // the load rather than leave the layer without a system.
            if (Core::Ptr<ZR::Interfaces::ICrs> system = ImageCrs(image)) {
                // SetSourceCrs later changes only sourceCrs, so nativeCrs goes on naming the
                // system that came with the image.
                nativeCrs = system;
                sourceCrs = system;
                // Shown in its own system until a caller chooses another.
                if (!targetCrs)
                    targetCrs = system;
                // Without a positive EPSG code, as for a system known only by its WKT, srid keeps
                // its earlier value.
                if (std::int32_t code = image->GetEpsg(); code > 0)
                    srid = std::string(epsgUrnPrefix) + std::to_string(code);
            }
        } else {
            // Without a transform the layer lies on the pixel grid, from 0, 0 to width, height,
            // and extentFromImage stays false.
            ExtendExtent(extent.data(), 0, 0);
            ExtendExtent(extent.data(), image->GetWidth(), image->GetHeight());
        }
    }
    auto planes = RasterUtils::ExtractPlanesF32(Core::Ptr<Pixmill::IImage>(image), sharePlanes);
    for (auto& [planeName, plane] : planes) {
        // Worked out again for every plane: with a preset extent and an empty layer, three planes
        // get false, true, true.
        const bool keepGeoreference = extentFromImage || !objects.empty();
        auto created = Core::MakeObject<RasterObject>(this, plane.GetImage().GetRaw(), keepGeoreference);
        // A given objectName is used for every plane, so the planes of one image then share a
        // label.
        created->SetLabel(objectName.empty() ? planeName.c_str() : objectName.c_str());
        const std::string lower = Core::ToLower(planeName);
        if (lower == "red")
            created->rasterColoring = Red;
        else if (lower == "green")
            created->rasterColoring = Green;
        else if (lower == "blue")
            created->rasterColoring = Blue;
        else if (lower == "alpha")
            created->rasterColoring = Alpha;
        // The values of a paletted band are its indices, shown in the palette's colours; an
        // entry of alpha 0 is transparent.
        if (auto* image2 = dynamic_cast<Pixmill::ITiffImage2*>(image);
            image2 != nullptr && image2->GetPaletteSize() > 0 && planes.size() == 1) {
            const std::uint8_t* palette = image2->GetPalette();
            for (std::int32_t k = 0; k < image2->GetPaletteSize(); ++k) {
                // Four bytes per entry, alpha last: entry 3 starts at byte 12. Dividing by 255
                // maps 0 to 0 and 255 to 1.
                const std::uint8_t* entry = palette + std::size_t(k) * 4;
                // The index becomes a float key because the planes hold 32-bit floats; whole
                // numbers of this size are exact, so a pixel value finds its entry.
                created->colorIndices[static_cast<float>(k)] = {entry[0] / 255.0f, entry[1] / 255.0f, entry[2] / 255.0f,
                                                                entry[3] / 255.0f};
            }
            // Overrides a colouring chosen from the plane's name above.
            created->rasterColoring = Indexed;
        }
        // currentObject is left alone here; InsertRasterObject moves it after the load.
        objects.emplace_back(created.GetRaw());
    }
    return Success();
}

} // namespace ZR::Spatial::Raster::impl
