/*
 * Gathers the footprints of TIFF images as polygons in an index layer and converts between that
 * layer and a mosaic folder on disk. The methods with an error out-parameter check their pointers
 * inside Core::CallBoundary and then call the throwing overloads, which do the work. Saving works
 * on a clone of the layer: there the locations become relative to the target folder, and the
 * functions of Mosaic write the files. The constructor used decides whether stored locations are
 * absolute or start from baseFolder, and with it whether images can still be added.
 */
#include <ZR/Spatial/Raster/ImageMosaic/ImageMosaicImpl.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Variant.h>
#include <Pixmill/Exports.h>
#include <Platform/AppResult.h>
#include <Platform/Fatal.h>
#include <ZR/Spatial/Raster/ImageMosaic/MosaicFolder.h>
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonIOImpl.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>
#include <ZR/Spatial/Shape/Backends/Shapefile/ShapeFileIOImpl.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace ZR::Spatial::Raster::impl {

namespace fs = std::filesystem;
using Spatial::Shape::impl::ShapeLayerImpl;

namespace {

constexpr const char* kAddImage = "ZR::Spatial::Raster::impl::ImageMosaicImpl::AddImage";
constexpr const char* kSave = "ZR::Spatial::Raster::impl::ImageMosaicImpl::Save";
constexpr std::int32_t kPolygon = 3;
constexpr std::int32_t kStringType = 19;
constexpr std::int32_t kDateTimeType = 20;

[[noreturn]] void Fail(const char* function, std::int32_t line, const std::string& message) {
    Platform::Logger::Fatal(function, __FILE__, line, message);
}

// Throws instead of returning null, so callers can use the result unchecked. Zero gives
// 1970-01-01T00:00:00, the default for images without a time.
Core::Ptr<::Data::Interfaces::IDateTime> PosixTime(std::int64_t seconds) {
    Core::Ptr<::Data::Interfaces::IDateTime> time;
    if (!Data_CreateDateTimeFromPosixTime(seconds, time.GetAddressOf()) || !time)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IDateTime>());
    return time;
}

Core::Ptr<::Data::Interfaces::IDateTime> CopyOf(::Data::Interfaces::IDateTime* time) {
    Core::Ptr<::Data::Interfaces::IDateTime> copy;
    time->Clone(copy.GetAddressOf());
    if (!copy)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IDateTime>());
    return copy;
}

std::string IsoText(::Data::Interfaces::IDateTime* time) {
    Core::Ptr<::Data::Interfaces::IString> text;
    time->ToIso8601(text.GetAddressOf());
    const char* utf8 = text ? text->GetUtf8() : nullptr;
    return utf8 != nullptr ? utf8 : "";
}

// Reaches the concrete layer behind the interface, because cloning with shapes is asked of
// ShapeLayerImpl. The reference is borrowed: the caller's pointer must keep the layer alive.
ShapeLayerImpl& LayerImpl(ZR::Interfaces::IShapeLayer* layer) {
    auto* own = ZR::Spatial::Shape::AsMemoryLayer(layer);
    if (own == nullptr)
        Core::detail::ThrowNotAccessible(Core::TypeName<ShapeLayerImpl>());
    return *own;
}

void SetValue(ZR::Interfaces::IShapeObject* shape, ZR::Interfaces::IAttributeHeader* header,
              const ::Data::Variant& value) {
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return shape->SetAttributeValueByHeader(header, &value, error); });
}

// The index layer of a file, by its extension (compared exactly).
Core::Ptr<ShapeLayerImpl> LoadShapeLayerFromFile(const fs::path& path) {
    namespace Backends = Spatial::Shape::Backends::impl;
    const std::string text = path.string();
    const std::string extension = path.extension().string();
    auto layer = Core::MakeObject<ShapeLayerImpl>(0);
    bool loaded = false;
    const char* failure = nullptr;
    if (extension == ".gpkg") {
        layer->SetName("");
        loaded = Core::MakeObject<Spatial::Shape::Backends::Geopackage::impl::GeopackageIOImpl>()->Load(text, *layer);
        failure = "Failed to load file or table data from geopackage: %s ()";
    } else if (extension == ".shp") {
        loaded = Backends::ShapeFileIOImpl().Load(text, *layer);
        failure = "Failed to load file or table data from shapefile: %s";
    } else if (extension == ".json" || extension == ".geojson") {
        loaded = Backends::GeoJsonIOImpl().Load(text, *layer);
        failure = "Failed to load file or table data from geojson file: %s";
    } else {
        throw std::runtime_error("File is not supported! " + text);
    }
    if (!loaded)
        throw std::runtime_error(Core::StringFormat(failure, text.c_str()));
    return layer;
}

// Leading number of a text as C's atof reads it; 0 when there is none.
double LeadingNumber(const std::string& text) {
    // Blanks and one plus sign are skipped by hand, since std::from_chars accepts neither. It
    // stops at the first character that is no part of the number, so the Levels value "2.5,2.5"
    // gives 2.5. A number outside the range of double ends as 0, like a text without one.
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    if (at < text.size() && text[at] == '+')
        ++at;
    double value = 0.0;
    const auto result = std::from_chars(text.data() + at, text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0.0;
}

const std::string& Required(const std::unordered_map<std::string, std::string>& properties, const char* key) {
    const auto found = properties.find(key);
    if (found == properties.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return found->second;
}

} // namespace

// Both early returns hand back valid == false. Once valid is true, time is set, with the epoch for
// an image that offers no creation date, but transform may still be null for an image without
// georeference; AddImage reports that case separately.
ImageInfo ProbeImage(const std::string& path) {
    ImageInfo info;
    if (!fs::exists(fs::path(path)))
        return info;
    Core::Ptr<Pixmill::ITiffImage> image;
    if (!OpenTiffImage(path.c_str(), image.GetAddressOf()) || !image)
        return info;
    image->GetTransform(info.transform.GetAddressOf());
    info.width = image->GetWidth();
    info.height = image->GetHeight();
    Core::Ptr<::Data::Interfaces::IDateTime> own;
    auto* image2 = dynamic_cast<Pixmill::ITiffImage2*>(image.GetRaw());
    if (image2 != nullptr && image2->HasCreationDate())
        image2->GetCreationDate(own.GetAddressOf());
    info.time = own ? std::move(own) : PosixTime(0);
    info.valid = true;
    return info;
}

ImageMosaicImpl::ImageMosaicImpl(std::string name_, double resolution_, Core::Ptr<ZR::Interfaces::ICrs> crs_) {
    indexLayer = Core::Ptr<ZR::Interfaces::IShapeLayer>(Spatial::Shape::impl::CreateShapeLayer(kPolygon).GetRaw());
    name = std::move(name_);
    resolution = resolution_;
    crs = std::move(crs_);
    absolutePaths = true;
    // The member is passed, as crs_ has already been moved from.
    indexLayer->SetSourceCrs(crs.GetRaw());
    indexLayer->SetTargetCrs(crs.GetRaw());
    const auto add = [&](const char* attribute, std::int32_t type) {
        ZR::Interfaces::IAttributeHeader* header = Core::CallChecked(
            [&](Core::IErrorCode** error) { return indexLayer->AddAttributeHeader(attribute, type, error); });
        if (header == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IAttributeHeader>());
        return Core::Ptr<ZR::Interfaces::IAttributeHeader>(header);
    };
    // The opening constructor looks the attributes up by these names, and the template in Save
    // repeats "location" and "ingestion", so a change here must be made there too.
    locationHeader = add("location", kStringType);
    timeHeader = add("ingestion", kDateTimeType);
    updatedHeader = add("updated", kStringType);
    insertedHeader = add("inserted", kStringType);
}

// Needs a ".properties" file of the same stem beside the index. An unsupported extension, a
// missing property file, a missing key or an unusable name ends construction with an exception.
ImageMosaicImpl::ImageMosaicImpl(const fs::path& indexPath) {
    Core::Ptr<ShapeLayerImpl> loaded = LoadShapeLayerFromFile(indexPath);
    indexLayer = Core::Ptr<ZR::Interfaces::IShapeLayer>(loaded.GetRaw());
    // Stays null for an index without a projection. Opening accepts this; Save refuses it.
    crs = Core::Ptr<ZR::Interfaces::ICrs>(indexLayer->GetSourceCrs());
    locationHeader = Core::Ptr<ZR::Interfaces::IAttributeHeader>(indexLayer->GetAttributeHeader("location"));
    timeHeader = Core::Ptr<ZR::Interfaces::IAttributeHeader>(indexLayer->GetAttributeHeader("ingestion"));
    updatedHeader = Core::Ptr<ZR::Interfaces::IAttributeHeader>(indexLayer->GetAttributeHeader("updated"));
    insertedHeader = Core::Ptr<ZR::Interfaces::IAttributeHeader>(indexLayer->GetAttributeHeader("inserted"));

    fs::path propertiesPath = indexPath;
    propertiesPath.replace_extension(".properties");
    const std::optional<std::string> text = Mosaic::ReadTextFile(propertiesPath);
    if (!text)
        throw std::runtime_error("Bad optional access");
    const std::map<std::string, std::string> read = Mosaic::ReadProperties(*text);
    const std::unordered_map<std::string, std::string> properties(read.begin(), read.end());
    resolution = LeadingNumber(Required(properties, "Levels"));
    name = Required(properties, "Name");
    // The name comes from a file and later becomes part of the path that Save writes, so "../up"
    // is refused already here.
    Mosaic::CheckPathComponent(name, "The mosaic name");
    // Marks the locations as relative, which closes the mosaic to AddImage and makes Save resolve
    // them against baseFolder. That folder is made absolute so that a later change of the current
    // folder does not move it.
    absolutePaths = false;
    baseFolder = fs::absolute(indexPath).parent_path();
}

// Lets go in the reverse order of declaration, so the attribute headers are released before the
// layer they came from.
ImageMosaicImpl::~ImageMosaicImpl() {
    crs = nullptr;
    name.clear();
    insertedHeader = nullptr;
    updatedHeader = nullptr;
    timeHeader = nullptr;
    locationHeader = nullptr;
    indexLayer = nullptr;
}

bool ImageMosaicImpl::AddImage(const char* path, ::Data::Interfaces::IDateTime* time, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        // The std::string and Ptr arguments select the throwing overload rather than this one. The
        // caller's time is cloned, so the mosaic works with an object of its own.
        AddImage(std::string(path), time != nullptr ? CopyOf(time) : PosixTime(0));
        return true;
    });
}

bool ImageMosaicImpl::GetIndexLayer(ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Checked before cloning: a null out-parameter or one that already points to an object is
        // refused.
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IShapeLayer> copy(CopyIndexLayer().GetRaw());
        copy.MoveTo(out);
        return true;
    });
}

bool ImageMosaicImpl::Save(const char* folder, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(folder);
        Save(std::string(folder));
        return true;
    });
}

// Null keeps the current name. Whether the name can serve as a file name is checked by Save, not
// here.
void ImageMosaicImpl::SetName(const char* value) {
    if (value != nullptr)
        name = value;
}

// Clone(true) takes the shapes along, so changes to the copy, such as the relative locations in
// Save, do not reach indexLayer.
Core::Ptr<ShapeLayerImpl> ImageMosaicImpl::CopyIndexLayer() const { return LayerImpl(indexLayer.GetRaw()).Clone(true); }

void ImageMosaicImpl::AddImage(const std::string& path, Core::Ptr<::Data::Interfaces::IDateTime> time) {
    // Save resolves the locations of a mosaic in one way, chosen by absolutePaths, so absolute
    // ones cannot be mixed into an opened mosaic.
    if (!absolutePaths)
        Fail(kAddImage, __LINE__, "Absolute paths are not set for the layer.");
    if (!time)
        time = PosixTime(0);
    // Locations stay valid whatever the current folder is when the mosaic is saved.
    const std::string location = path.empty() ? path : fs::absolute(fs::path(path)).lexically_normal().string();
    ImageInfo info = ProbeImage(location);
    if (!info.valid) {
        // The record's Message is thrown as well, so log and error agree. An empty path ends here
        // too, because it is not made absolute and names no file.
        const Platform::Logger::LogRecord record(Platform::Logger::LevelError, kAddImage, __FILE__, __LINE__,
                                                 "Cannot open file. It might not exist: %s", path);
        throw std::runtime_error(record.Message);
    }
    if (!info.transform)
        Fail(kAddImage, __LINE__, Core::StringFormat("Transform is null for image %s.", path.c_str()));

    // The footprint spans all four corners, so that rotated images are covered too.
    double minX = std::numeric_limits<double>::max(), minY = minX;
    // The search starts from the negated maximum because numeric_limits<double>::min() is a tiny
    // positive value and would hide negative coordinates.
    double maxX = -std::numeric_limits<double>::max(), maxY = maxX;
    const double width = info.width, height = info.height;
    // Pixel coordinates of the outer edges. For 20 x 10 pixels with the upper left at (500000,
    // 150000) and the lower right at (500200, 149900), the box becomes x 500000 to 500200 and y
    // 149900 to 150000.
    const std::array<std::array<double, 2>, 4> corners{{{0, 0}, {width, 0}, {width, height}, {0, height}}};
    for (const auto& corner : corners) {
        double x = 0, y = 0, z = 0;
        info.transform->PixelToWorld(corner[0], corner[1], &x, &y, &z);
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    const std::array<Geometry::Point3<double>, 5> ring{
        {{minX, minY, 0}, {maxX, minY, 0}, {maxX, maxY, 0}, {minX, maxY, 0}, {minX, minY, 0}}};

    // The new shape is part of the layer from here on, as no later call adds it. The image is
    // therefore checked beforehand, and a refused one leaves no shape.
    ZR::Interfaces::IShapeObject* shape = indexLayer->CreateShapeObject();
    if (shape == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
    const Core::Ptr<ZR::Interfaces::IShapeObject> held(shape);
    shape->AddPartPoints(ring.data(), static_cast<std::int32_t>(ring.size()), false);
    // The image's own time goes into "updated" and "inserted" as text, while "ingestion" gets the
    // time passed in. As text the time of day survives the shapefile, whose date field keeps just
    // the day.
    const std::string own = IsoText(info.time.GetRaw());
    SetValue(shape, locationHeader.GetRaw(), ::Data::Variant::FromString(location));
    SetValue(shape, timeHeader.GetRaw(),
             ::Data::Variant::FromObject(Core::Ptr<Core::IObject>(CopyOf(time.GetRaw()).GetRaw())));
    SetValue(shape, updatedHeader.GetRaw(), ::Data::Variant::FromString(own));
    SetValue(shape, insertedHeader.GetRaw(), ::Data::Variant::FromString(own));
}

void ImageMosaicImpl::Save(const std::string& folder) {
    Core::Ptr<ShapeLayerImpl> copy = CopyIndexLayer();
    // An empty mosaic is logged but is no failure: the public Save still returns true, and no
    // folder is created.
    if (copy->GetShapeObjectCount() == 0) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, kSave, __FILE__, __LINE__,
                                    "ImageMosaic %s is empty and won't be saved.!", name);
        return;
    }
    // Everything is checked before anything is written.
    Mosaic::CheckPathComponent(name, "The mosaic name");
    // An opened index without projection has no CRS, and without its code the MosaicCRS entry
    // could not be filled.
    if (!crs)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::ICrs>());
    const std::int32_t code = crs->GetSrsId();

    const fs::path target(folder);
    // Created first so that weakly_canonical finds the whole path and can resolve symbolic links
    // in it.
    fs::create_directories(target);
    const fs::path canonicalFolder = fs::weakly_canonical(target);
    const std::int32_t count = copy->GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        auto* shape = copy->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        auto& slot = shape->GetAttributeValue("location");
        const std::string location = slot.Value.ToString();
        // An empty location stays empty; joined to baseFolder it would turn into a path to the
        // folder.
        if (location.empty())
            continue;
        // An opened mosaic's locations start from its own folder; saved elsewhere they are rebased.
        const fs::path image = absolutePaths ? fs::path(location) : baseFolder / fs::path(location);
        // lexically_relative compares the paths as text, so both sides are made canonical first.
        // An image at /r/img/a.tif seen from /r/out/m becomes ../../img/a.tif.
        const std::string relative = fs::weakly_canonical(image).lexically_relative(canonicalFolder).string();
        shape->SetAttributeValue(slot.Header.GetRaw(), ::Data::Variant::FromString(relative), false);
    }

    // The leading tabs do no harm on opening, since ReadProperties trims lines. A resolution of
    // 2.5 gives "Levels=2.5,2.5". The colon of MosaicCRS is written escaped here; of the inserted
    // values just the name needs escaping, the others being numbers.
    static constexpr std::string_view kTemplate =
        "\n"
        "\t\t\tExpandToRGB=false\n"
        "\t\t\tTypeName={1}\n"
        "\t\t\tSuggestedFormat=org.geotools.gce.geotiff.GeoTiffFormat\n"
        "\t\t\tName={1}\n"
        "\t\t\tSuggestedSPI=it.geosolutions.imageioimpl.plugins.tiff.TIFFImageReaderSpi\n"
        "\t\t\tLevelsNum=1\n"
        "\t\t\tPathType=RELATIVE\n"
        "\t\t\tHeterogeneous=false\n"
        "\t\t\tCaching=false\n"
        "\t\t\tHeterogeneousCRS=false\n"
        "\t\t\tLocationAttribute=location\n"
        "\t\t\tTimeAttribute=ingestion\n"
        "\t\t\tLevels={0},{0}\n"
        "\t\t\tCheckAuxiliaryMetadata=false\n"
        "\t\t\tMosaicCRS=EPSG\\:{2}\n"
        "\t\t";
    Mosaic::MosaicFolderFiles files;
    // The extension is appended, not replaced, so a name such as "a.b" keeps its ".b" and gives
    // a.b.shp.
    files.Index = fs::path(fs::path(folder).string() + "/" + name + ".shp");
    files.Properties = Mosaic::FillTemplate(kTemplate, {{"{0}", Mosaic::FormatShortest(resolution)},
                                                        {"{1}", Mosaic::EscapePropertyValue(name)},
                                                        {"{2}", std::to_string(code)}});
    copy->SetName(name.c_str());
    Mosaic::WriteMosaicFolderFiles(files, *copy);
}

} // namespace ZR::Spatial::Raster::impl
