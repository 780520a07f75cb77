// The raster-layer description (rsx): a JSON document naming the image files of a
// layer and how each object is shown. The whole document is checked before the layer
// changes; then the images are opened and the settings applied entry by entry.
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterLayer.h>

#include <Data/JsonReader.h>
#include <Platform/File.h>
#include <ZR/Data/ColorMap.h>
#include <ZR/Spatial/Raster/Limits.h>
#include <ZR/Spatial/Raster/RasterObject.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZR::Spatial::Raster::impl {

namespace {

constexpr const char* kFunction = "ZR::Spatial::Raster::impl::RasterLayer::LoadFromRsx";

using Json = rapidjson::Value;
using Color = std::array<float, 4>;

// A description that does not have the required form.
struct DescriptionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One element of "rasters", already checked for type. Only category, stops and interpolate can
// keep the initial values given here, since ReadEntry demands every other key.
struct RasterEntry {
    std::string path;
    std::string colormap;
    std::string category = "User defined colormaps";
    std::vector<ZR::Data::ColorMapStop> stops;
    bool interpolate = true;
    std::string label;
    bool isAbsoluteValues = false;
    bool isHistogramEqualizationEnabled = false;
    bool isShowZeroValues = false;
    bool isTextureFilteringEnabled = false;
    bool isVisible = true;
    std::string customColormapKey;
    bool customColormap = false;
    double histogramCdfCutoff = 0;
    std::vector<std::pair<float, Color>> colorIndices;
    double minValueLimit = 0;
    double maxValueLimit = 0;
    double opacity = 1;
    std::string rasterColoring;
    Color staticColorValue{};
};

// Filled completely before the layer is touched. epsg is set only when srid starts with the
// layer's EPSG prefix; any other srid is kept as plain text and brings no system of its own.
struct Description {
    std::string name;
    std::string srid;
    Extent extent{};
    std::optional<std::int32_t> epsg;
    std::vector<RasterEntry> rasters;
};

// The object must already be known to be a JSON object, as FindMember requires. The result refers
// into the document and lives only as long as it does. The where text leads the message, as in:
// rasters[0] has no "path".
const Json& Member(const Json& object, const char* key, const std::string& where) {
    auto found = object.FindMember(key);
    if (found == object.MemberEnd())
        throw DescriptionError(where + " has no \"" + key + "\"");
    return found->value;
}

std::string Name(const std::string& where, const char* key) { return where + "." + key; }

// Like the other typed readers below, it looks for the key first and the type second, so a missing
// key and a wrong type give different messages.
const Json& ObjectOf(const Json& object, const char* key, const std::string& where) {
    const Json& value = Member(object, key, where);
    if (!value.IsObject())
        throw DescriptionError(Name(where, key) + " must be an object");
    return value;
}

const Json& ArrayOf(const Json& object, const char* key, const std::string& where) {
    const Json& value = Member(object, key, where);
    if (!value.IsArray())
        throw DescriptionError(Name(where, key) + " must be an array");
    return value;
}

std::string StringOf(const Json& object, const char* key, const std::string& where) {
    const Json& value = Member(object, key, where);
    if (!value.IsString())
        throw DescriptionError(Name(where, key) + " must be a string");
    // The length is passed along because a JSON string may contain a zero character, which would
    // otherwise cut the text short.
    return std::string(value.GetString(), value.GetStringLength());
}

bool BoolOf(const Json& object, const char* key, const std::string& where) {
    const Json& value = Member(object, key, where);
    if (!value.IsBool())
        throw DescriptionError(Name(where, key) + " must be true or false");
    return value.GetBool();
}

// Whole numbers are accepted as well: 1 is read as 1.0.
double NumberOf(const Json& object, const char* key, const std::string& where) {
    const Json& value = Member(object, key, where);
    if (!value.IsNumber())
        throw DescriptionError(Name(where, key) + " must be a number");
    return value.GetDouble();
}

// Colour components and values are kept as 32-bit floats, so they must fit one.
float FloatOf(const Json& object, const char* key, const std::string& where) {
    const double number = NumberOf(object, key, where);
    // A number such as 1e39 turns into infinity here and is refused below, while 0.1 is simply
    // rounded to the nearest float.
    const auto value = static_cast<float>(number);
    if (!std::isfinite(value))
        throw DescriptionError(Name(where, key) + " is outside the range of a 32-bit float");
    return value;
}

// All four components are required. Braces fix the evaluation from left to right, so with several
// missing the message names the first of r, g, b, a. Values are not limited to 0 to 1.
Color ColorOf(const Json& object, const std::string& where) {
    return {FloatOf(object, "r", where), FloatOf(object, "g", where), FloatOf(object, "b", where),
            FloatOf(object, "a", where)};
}

// Objects and arrays nested deeper than the limit are refused before the parse.
bool WithinDepth(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            // The flag covers exactly one character after a backslash, so an escaped quote does
            // not end the string, while a quote following an escaped backslash does.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // A depth equal to the limit still passes; the first bracket beyond it stops the scan.
            if (++depth > RasterLimits::MaximumDescriptionDepth)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The test for a depth above zero keeps a stray closing bracket from wrapping the
            // unsigned counter round to a huge value.
            --depth;
        }
    }
    return true;
}

// The decimal number at the start of the text, as the standard integer conversion reads it.
std::int32_t ToInt(const std::string& text) {
    std::size_t used = 0;
    long long number = 0;
    try {
        number = std::stoll(text, &used);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    }
    // stoll reads 64 bits, so a value such as 3000000000 gets through it and has to be refused
    // here before the cast.
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
        throw std::out_of_range("stoi argument out of range");
    return static_cast<std::int32_t>(number);
}

// Reads the keys one after another and throws at the first that is missing or has the wrong type,
// so one message names one problem. Keys it does not know are ignored.
RasterEntry ReadEntry(const Json& raster, const std::string& where) {
    if (!raster.IsObject())
        throw DescriptionError(where + " must be an object");
    RasterEntry entry;
    entry.path = StringOf(raster, "path", where);
    entry.colormap = StringOf(raster, "colormap", where);
    if (raster.HasMember("colormapCategory"))
        entry.category = StringOf(raster, "colormapCategory", where);
    // A missing member, or one that is not an array, just leaves the stops empty. Once it is an
    // array, each element must be a complete colour with a value.
    if (auto found = raster.FindMember("colormapParameters"); found != raster.MemberEnd() && found->value.IsArray()) {
        std::size_t index = 0;
        for (const Json& point : found->value.GetArray()) {
            // Gives messages the full position, for example rasters[2].colormapParameters[0].
            const std::string at = where + ".colormapParameters[" + std::to_string(index++) + "]";
            if (!point.IsObject())
                throw DescriptionError(at + " must be an object");
            const Color color = ColorOf(point, at);
            entry.stops.push_back({FloatOf(point, "value", at), {color[0], color[1], color[2], color[3]}});
        }
    }
    if (raster.HasMember("colormapInterpolate"))
        entry.interpolate = BoolOf(raster, "colormapInterpolate", where);
    entry.label = StringOf(raster, "label", where);
    entry.isAbsoluteValues = BoolOf(raster, "isAbsoluteValues", where);
    entry.isHistogramEqualizationEnabled = BoolOf(raster, "isHistogramEqualizationEnabled", where);
    entry.isShowZeroValues = BoolOf(raster, "isShowZeroValues", where);
    entry.isTextureFilteringEnabled = BoolOf(raster, "isTextureFilteringEnabled", where);
    entry.isVisible = BoolOf(raster, "isVisible", where);
    entry.customColormapKey = StringOf(raster, "customColormapKey", where);
    entry.customColormap = BoolOf(raster, "customColormap", where);
    entry.histogramCdfCutoff = NumberOf(raster, "histogramCdfCutoff", where);
    std::size_t index = 0;
    // Unlike the colormap parameters this array has to be present, though it may be empty.
    for (const Json& indexed : ArrayOf(raster, "colorIndices", where).GetArray()) {
        const std::string at = where + ".colorIndices[" + std::to_string(index++) + "]";
        if (!indexed.IsObject())
            throw DescriptionError(at + " must be an object");
        entry.colorIndices.emplace_back(FloatOf(indexed, "index", at), ColorOf(indexed, at));
    }
    entry.maxValueLimit = NumberOf(raster, "maxValueLimit", where);
    entry.minValueLimit = NumberOf(raster, "minValueLimit", where);
    entry.opacity = NumberOf(raster, "opacity", where);
    entry.rasterColoring = StringOf(raster, "rasterColoring", where);
    const std::string at = where + ".staticColorValue";
    entry.staticColorValue = ColorOf(ObjectOf(raster, "staticColorValue", where), at);
    return entry;
}

// The rest of the description once its version is known to be "1.0".
Description ReadDescription(const Json& root, const Json& layer) {
    Description description;
    description.name = StringOf(layer, "name", "layer");
    description.srid = StringOf(layer, "srid", "layer");
    const Json& box = ObjectOf(layer, "boundingBox", "layer");
    const std::string at = "layer.boundingBox";
    // All four limits are required even when the box has no area; LoadFromRsx decides later
    // whether it counts as an extent.
    description.extent = {NumberOf(box, "min_x", at), NumberOf(box, "min_y", at), NumberOf(box, "max_x", at),
                          NumberOf(box, "max_y", at)};
    std::string_view prefix = RasterLayer::epsgUrnPrefix;
    // A srid shorter than the prefix simply does not match, since compare clips the range to the
    // text. After a match the rest, such as 3857, becomes the code.
    if (description.srid.compare(0, prefix.size(), prefix) == 0)
        description.epsg = ToInt(description.srid.substr(prefix.size()));
    std::size_t index = 0;
    for (const Json& raster : ArrayOf(root, "rasters", "the description").GetArray()) {
        description.rasters.push_back(ReadEntry(raster, "rasters[" + std::to_string(index) + "]"));
        ++index;
    }
    return description;
}

const std::map<std::string, ZR::Data::ColorMapType, std::less<>>& PresetNames() {
    using ZR::Data::ColorMapType;
    // Built once, at the first call, and shared afterwards. The names are matched exactly, so
    // "jet" is not a preset.
    static const std::map<std::string, ColorMapType, std::less<>> names = {
        {"Spring", ColorMapType::Spring}, {"Summer", ColorMapType::Summer}, {"Autumn", ColorMapType::Autumn},
        {"Winter", ColorMapType::Winter}, {"Gray", ColorMapType::Gray},     {"Jet", ColorMapType::Jet},
        {"Hot", ColorMapType::Hot},       {"Cool", ColorMapType::Cool},     {"Binary", ColorMapType::Binary}};
    return names;
}

std::optional<std::int32_t> ColoringOf(const std::string& text) {
    // The position in this list is the colouring's number, for example 3 for "Red", so the order
    // has to agree with the constants the layer compares against. An unknown name gives no value.
    static const char* const names[] = {"Static", "Indexed", "Colormap", "Red", "Green", "Blue", "Alpha"};
    for (std::int32_t i = 0; i < 7; ++i)
        if (text == names[i])
            return i;
    return std::nullopt;
}

// Runs after LoadFromImage has set up the object, so it writes over the label and colouring
// derived from the plane.
void Apply(RasterObject& object, const RasterEntry& entry) {
    object.SetLabel(entry.label.c_str());
    object.isAbsoluteValues = entry.isAbsoluteValues;
    object.isHistogramEqualizationEnabled = entry.isHistogramEqualizationEnabled;
    object.isShowZeroValues = entry.isShowZeroValues;
    object.isTextureFilteringEnabled = entry.isTextureFilteringEnabled;
    object.isVisible = entry.isVisible;
    // A preset name wins: category, stops and interpolation of the entry are then ignored. They
    // matter only for a name that is not in the table.
    auto preset = PresetNames().find(entry.colormap);
    if (preset != PresetNames().end())
        object.colorMap = ZR::Data::ColorMap(preset->second);
    else
        object.colorMap = ZR::Data::ColorMap(entry.colormap, entry.category, entry.stops, entry.interpolate);
    object.customColormapKey = entry.customColormapKey;
    // JSON cannot carry a function, so the flag is turned into a registered handler that does
    // nothing.
    if (entry.customColormap)
        object.SetCustomColorMapHandler([](ZR::Interfaces::IRasterObject*, Pixmill::ITiffImage*) {});
    object.histogramCdfCutoff = entry.histogramCdfCutoff;
    // Assigned one by one onto what the object already has. An entry for an index from the image's
    // palette replaces that colour, the remaining palette colours stay, and of two entries with
    // equal index the later one holds.
    for (const auto& [value, color] : entry.colorIndices)
        object.colorIndices[value] = color;
    object.minValueLimit = entry.minValueLimit;
    object.maxValueLimit = entry.maxValueLimit;
    object.opacity = entry.opacity;
    // An unknown name leaves the colouring that the load chose.
    if (auto coloring = ColoringOf(entry.rasterColoring))
        object.rasterColoring = *coloring;
    object.staticColorValue = entry.staticColorValue;
}

// The whole file, or nothing when it cannot be read; larger files are refused.
std::optional<std::string> ReadText(const std::string& path) {
    namespace IO = Platform::IO;
    auto [file, error] = IO::ToSynchronousFile(
        IO::OpenOrCreateFile(path.c_str(), IO::GenericRead, IO::FileShareRead, IO::OpenExisting, 0));
    if (!file)
        return std::nullopt;
    Core::Ptr<Core::IErrorCode> sizeError;
    const std::uint64_t size = file->GetSize(sizeError.GetAddressOf());
    if (sizeError)
        return std::nullopt;
    // Checked before the buffer is allocated. It throws rather than returning nothing, so the
    // caller reports the size instead of an inaccessible file.
    if (size > RasterLimits::MaximumDescriptionSize)
        throw DescriptionError("the file is larger than the " + std::to_string(RasterLimits::MaximumDescriptionSize) +
                               " bytes a description may have (MaximumDescriptionSize)");
    std::string text(size, '\0');
    std::uint64_t done = 0;
    // One read may deliver fewer bytes than asked for, so reading goes on from done until the
    // reported size is reached. A read of zero bytes means the file ended early.
    while (done < size) {
        Core::Ptr<Core::IErrorCode> readError;
        const std::uint32_t read = file->Read(text.data() + done, size - done, readError.GetAddressOf());
        if (readError)
            return std::nullopt;
        if (read == 0)
            break;
        done += read;
    }
    // Cuts off the zero bytes left at the end when the file turned out shorter than its reported
    // size.
    text.resize(done);
    return text;
}

} // namespace

// Problems with the description itself, such as an unreadable file, a wrong form, another version
// or an unknown system, come back as a failed result. An image that cannot be opened or added is
// thrown instead, so callers have to handle both.
Platform::Logger::AppResult RasterLayer::LoadFromRsx(const std::string& path) {
    Description description;
    try {
        std::optional<std::string> text = ReadText(path);
        if (!text)
            return Platform::Logger::AppResult(6, kFunction, __FILE__, 272,
                                               "File %s does not exists or cannot be accessed!", path.c_str());
        // Has to come before the parse, which would otherwise already have worked through the deep
        // nesting.
        if (!WithinDepth(*text))
            throw DescriptionError("objects and arrays are nested deeper than " +
                                   std::to_string(RasterLimits::MaximumDescriptionDepth) +
                                   " levels (MaximumDescriptionDepth)");
        rapidjson::Document document;
        if (!::Data::Json::Parse(*text, document))
            throw DescriptionError("the text is not valid JSON");
        if (!document.IsObject())
            throw DescriptionError("the description must be a JSON object");
        const Json& layer = ObjectOf(document, "layer", "the description");
        // Read on its own ahead of the other members, so a document of another version is reported
        // as such and not as one with missing keys.
        const std::string version = StringOf(layer, "version", "layer");
        if (version != "1.0")
            return Platform::Logger::AppResult(6, kFunction, __FILE__, 266,
                                               "Unsupported version %s. Supported version is 1.0", version.c_str());
        description = ReadDescription(document, layer);
    } catch (const DescriptionError& e) {
        return Platform::Logger::AppResult(6, kFunction, __FILE__, __LINE__, "Invalid raster-layer description %s: %s",
                                           path.c_str(), e.what());
    }

    // Everything is checked before the layer changes: the system, then every image.
    Core::Ptr<ZR::Interfaces::ICrs> system;
    if (description.epsg) {
        system = ZR::Spatial::Projection::CrsFromEpsg(*description.epsg);
        if (!system)
            return Platform::Logger::AppResult(6, kFunction, __FILE__, __LINE__,
                                               "Invalid raster-layer description %s: layer.srid %s names no known "
                                               "reference system",
                                               path.c_str(), description.srid.c_str());
    }
    // Image paths are relative to the description's folder. An absolute path in an entry replaces
    // the folder, as the path operator / does.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::vector<Core::Ptr<Pixmill::ITiffImage>> images;
    // All images are open at the same time before the first is added, so a missing last file is
    // noticed while the layer is still unchanged.
    for (const RasterEntry& entry : description.rasters) {
        const std::filesystem::path imagePath = folder / std::filesystem::path(entry.path);
        // A description's images keep the description's own refusal.
        Core::Ptr<Pixmill::ITiffImage> image;
        try {
            image = OpenImageFile(imagePath.string());
        } catch (const std::runtime_error&) {
            // The detailed reason from OpenImageFile is replaced by this fixed text.
            throw std::runtime_error("Invalid file!");
        }
        if (!image)
            throw std::runtime_error("Invalid file!");
        images.push_back(image);
    }

    // A failure while the images are added leaves the layer as it was.
    const std::string oldName = name, oldSrid = srid;
    const Extent oldExtent = extent;
    const Core::Ptr<ZR::Interfaces::ICrs> oldNative = nativeCrs, oldSource = sourceCrs, oldTarget = targetCrs;
    // The count is enough to undo the additions, because loading only appends and never reorders
    // or replaces earlier objects.
    const std::size_t oldCount = objects.size();
    const Core::Ptr<ZR::Interfaces::IRasterObject> oldCurrent = currentObject;
    try {
        name = description.name;
        srid = description.srid;
        // A box with no area counts as none: the first image then sets the extent.
        extent = IsEmptyExtent(description.extent.data()) ? EmptyExtent() : description.extent;
        // With a usable box this system stays. When the extent is empty, LoadFromImage takes the
        // extent from a georeferenced first image and, if that image names a system, replaces both
        // members with it. targetCrs is not set here.
        if (system) {
            nativeCrs = system;
            sourceCrs = ZR::Spatial::Projection::CrsFromEpsg(*description.epsg);
        }
        for (std::size_t i = 0; i < images.size(); ++i) {
            // Returns the last object made from the image, so the entry's settings go to that one.
            ZR::Interfaces::IRasterObject* added = InsertRasterObject(images[i].GetRaw(), true);
            auto* object = dynamic_cast<RasterObject*>(added);
            // Covers both a failed insert, since casting a null pointer gives null, and an object
            // of another class.
            if (object == nullptr)
                throw std::runtime_error("Invalid file!");
            Apply(*object, description.rasters[i]);
        }
    } catch (...) {
        // Shrinks the list back to its earlier length, which drops just the objects added by this
        // call. targetCrs is restored too, because the first image may have set it.
        objects.resize(oldCount);
        currentObject = oldCurrent;
        name = oldName;
        srid = oldSrid;
        extent = oldExtent;
        nativeCrs = oldNative;
        sourceCrs = oldSource;
        targetCrs = oldTarget;
        throw;
    }
    // Reached only after every entry was applied, so a failed load keeps the earlier path.
    filePath = path;
    return Platform::Logger::AppResult(true);
}

} // namespace ZR::Spatial::Raster::impl
