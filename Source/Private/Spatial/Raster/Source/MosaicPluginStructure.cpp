/*
 * Builds an image mosaic for GeoTools from a pyramid of map tiles, in two steps. The first copies
 * the zoom folders into a working folder, numbered from the deepest zoom as level 0, and moves
 * their files into the mosaic's level folders. The second reads those folders back from disk and
 * writes a shape index, properties and projection for each level, then a summary for the whole
 * mosaic. The steps share nothing but the folder, so the second needs the same name and output
 * folder and must run after the first. Tile names carry the data between them: zoom, column, row
 * and an optional date, joined by underscores.
 */
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/MosaicPluginStructure.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Variant.h>
#include <Pixmill/Exports.h>
#include <ZR/Spatial/Raster/ImageMosaic/MosaicFolder.h>
#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Raster/TilePyramid.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace ZR::Spatial::Raster::RasterUtils {

namespace {

namespace fs = std::filesystem;
using Spatial::Shape::impl::ShapeLayerImpl;
using Types = ZR::Api::Spatial::AttributeTypes::DataType;

// Deeper zoom levels have more tiles in a row than an integer of the tile names holds.
constexpr std::int32_t kDeepestZoom = 30;

// GeoTools' WKT of EPSG 3857, as its readers expect it.
constexpr std::string_view kWebMercatorWkt =
    "PROJCS[\"WGS 84 / Pseudo-Mercator\", \n"
    "\tGEOGCS[\"WGS 84\", \n"
    "\tDATUM[\"World Geodetic System 1984\", \n"
    "\t\tSPHEROID[\"WGS 84\", 6378137.0, 298.257223563, AUTHORITY[\"EPSG\",\"7030\"]], \n"
    "\t\tAUTHORITY[\"EPSG\",\"6326\"]], \n"
    "\tPRIMEM[\"Greenwich\", 0.0, AUTHORITY[\"EPSG\",\"8901\"]], \n"
    "\tUNIT[\"degree\", 0.017453292519943295], \n"
    "\tAXIS[\"Geodetic longitude\", EAST], \n"
    "\tAXIS[\"Geodetic latitude\", NORTH], \n"
    "\tAUTHORITY[\"EPSG\",\"4326\"]], \n"
    "\tPROJECTION[\"Popular Visualisation Pseudo Mercator\"], \n"
    "\tPARAMETER[\"semi_minor\", 6378137.0], \n"
    "\tPARAMETER[\"latitude_of_origin\", 0.0], \n"
    "\tPARAMETER[\"central_meridian\", 0.0], \n"
    "\tPARAMETER[\"scale_factor\", 1.0], \n"
    "\tPARAMETER[\"false_easting\", 0.0], \n"
    "\tPARAMETER[\"false_northing\", 0.0], \n"
    "\tUNIT[\"m\", 1.0], \n"
    "\tAXIS[\"Easting\", EAST], \n"
    "\tAXIS[\"Northing\", NORTH], \n"
    "\tAUTHORITY[\"EPSG\",\"3857\"]]\n"
    "\t";

// One level's properties; CreateMosaicShapeFile fills the placeholders. The colon of the CRS code
// is escaped because a colon can separate key and value in a properties file. The attribute name
// "location" must stay equal to the column that the index gets.
constexpr std::string_view kLevelTemplate =
    "#-Definitely not automagically created from GeoTools, but for GeoTools- \n"
    "\tExpandToRGB=false\n"
    "\tTypeName=${LEVEL}\n"
    "\tSuggestedFormat=org.geotools.gce.geotiff.GeoTiffFormat\n"
    "\tName=${LEVEL}\n"
    "\tSuggestedSPI=it.geosolutions.imageioimpl.plugins.tiff.TIFFImageReaderSpi\n"
    "\tLevelsNum=1\n"
    "\tPathType=RELATIVE\n"
    "\tHeterogeneous=false\n"
    "\tCaching=${CACHING}\n"
    "\tHeterogeneousCRS=false\n"
    "\tLocationAttribute=location\n"
    "\t${TIME_ATTRIBUTE}\n"
    "\tLevels=${RESX},${RESY}\n"
    "\tCheckAuxiliaryMetadata=false\n"
    "\tMosaicCRS=EPSG\\:3857\n"
    "\t";

// LevelsDirs and Levels are space-separated lists in the same order, so the n-th resolution pair
// belongs to the n-th folder.
constexpr std::string_view kRootTemplate = "#Automatically generated\n"
                                           "\tLevelsNum=${LEVEL_COUNT}\n"
                                           "\tLevelsDirs=${LEVEL_DIRS}\n"
                                           "\tLevels=${LEVELS}\n"
                                           "\tEnvelope2D=${ENVELOPE}\n"
                                           "\tName=${NAME}\n"
                                           "\t";

// The leading integer of a name (an optional minus and the leading digits); none without digits.
std::optional<std::int64_t> LeadingInteger(std::string_view text) {
    // Reading stops at the first character that is no digit, so "12_old" gives 12. A number too
    // large for 64 bits gives none, as do a leading space or plus sign.
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc())
        return std::nullopt;
    return value;
}

// A whole text of digits as a non-negative integer; none otherwise.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
    // Testing the first character keeps out a minus sign, which from_chars would accept.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must reach the end of the text: "12a" is refused, and so is one that overflows 64
    // bits.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The number that std::stoi reads at the start of the text.
std::int32_t Stoi(std::string_view text) {
    // Unlike std::stoi, from_chars skips no white space and takes no plus sign, so both are
    // stepped over by hand. Text after the digits is ignored.
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    if (at < text.size() && text[at] == '+')
        ++at;
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (result.ec == std::errc::invalid_argument)
        throw std::invalid_argument("invalid stoi argument");
    if (result.ec == std::errc::result_out_of_range)
        throw std::out_of_range("stoi argument out of range");
    return value;
}

// Empty parts are kept, so positions stay meaningful: "a__b" split at '_' gives "a", "" and "b".
// Even an empty text gives one part.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// The sub-folders of a folder, by name.
std::vector<fs::path> SubFolders(const fs::path& folder) {
    // A directory iterator has no defined order; sorting makes runs repeatable. Names compare as
    // text, so "10" comes before "2".
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_directory())
            folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    return folders;
}

// A new folder beside the mosaic that no one else uses.
fs::path CreateWorkingFolder(const fs::path& mosaic, const std::string& tag) {
    // One generator per thread, so concurrent calls need no lock.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The += appends to the last path component without a separator, which makes a sibling
        // such as "name_temp-123" instead of a sub-folder. Lying beside the mosaic, it is normally
        // on the same file system, which the later renames need.
        fs::path candidate = mosaic;
        candidate += "_" + tag + "-" + std::to_string(random() % 1000000000);
        // create_directory returns true just for the call that made the folder, so a name that
        // already exists leads to another attempt.
        if (fs::create_directory(candidate))
            return candidate;
    }
    throw std::runtime_error("No working folder name beside " + mosaic.string());
}

// One tile's place in the grid, where x and y run from 0 to 2^z - 1. The date is the raw text of
// the file name and has not been checked as a date.
struct Tile {
    std::int32_t z = 0;
    std::int64_t x = 0, y = 0;
    std::optional<std::string> date;
};

// A tile file name's zoom, column and row, and its fourth part; none when it names no tile.
std::optional<Tile> ParseTileName(const fs::path& path) {
    // "3_4_2_2020-05-01.tif" gives zoom 3, column 4, row 2 and the date "2020-05-01". Names with
    // fewer than three parts or with other text in the first three are skipped, not reported.
    const std::vector<std::string> parts = Split(path.stem().string(), '_');
    if (parts.size() < 3)
        return std::nullopt;
    const auto z = WholeNumber(parts[0]), x = WholeNumber(parts[1]), y = WholeNumber(parts[2]);
    if (!z || !x || !y)
        return std::nullopt;
    // At zoom 3 columns and rows run from 0 to 7. The zoom is tested first so that the shifts are
    // not evaluated for large values, where shifting by 64 or more would be undefined. Numbers
    // outside the grid throw, because such a name does look like a tile.
    if (*z > kDeepestZoom || *x >= (std::int64_t{1} << *z) || *y >= (std::int64_t{1} << *z))
        throw std::runtime_error(
            Core::StringFormat("The tile file %s lies outside the tile grid of its zoom level", path.string().c_str()));
    Tile tile{static_cast<std::int32_t>(*z), *x, *y, std::nullopt};
    // Parts after the fourth are ignored.
    if (parts.size() > 3)
        tile.date = parts[3];
    return tile;
}

// The day of a year-month-day text at 00:00:00 UTC; none when it does not split in three.
std::optional<::Data::Variant> IngestionDate(const std::string& text) {
    // A text that splits in three but holds no numbers does not give none: Stoi throws.
    const std::vector<std::string> parts = Split(text, '-');
    if (parts.size() != 3)
        return std::nullopt;
    const std::int32_t year = Stoi(parts[0]), month = Stoi(parts[1]), day = Stoi(parts[2]);
    // The padding makes valid ISO 8601 from short parts: "2020-5-1" becomes 2020-05-01T00:00:00Z.
    const std::string iso = Core::StringFormat("%04d-%02d-%02dT00:00:00Z", year, month, day);
    Core::Ptr<::Data::Interfaces::IDateTime> date;
    Core::CallChecked(
        [&](Core::IErrorCode** out) { return Data_CreateDateTimeFromIso8601(iso.c_str(), date.GetAddressOf(), out); });
    if (!date)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IDateTime>());
    date->SetTimeZone("Etc/UTC");
    return ::Data::Variant::FromObject(Core::Ptr<Core::IObject>(date.GetRaw()));
}

// The absolute pixel width and height of a tile's georeference.
std::pair<double, double> TileResolution(const fs::path& path) {
    Core::Ptr<Pixmill::IImage> opened;
    Core::Ptr<Pixmill::ITiffImage> image;
    if (!OpenImageA(path.string().c_str(), opened.GetAddressOf()) || !opened ||
        !ConvertImageToTiffImage(opened.GetRaw(), image.GetAddressOf()) || !image)
        throw std::runtime_error("Invalid file!");
    Core::Ptr<Pixmill::ITransform> transform;
    if (!image->GetTransform(transform.GetAddressOf()) || !transform)
        Core::detail::ThrowNull(Core::TypeName<Pixmill::ITransform>());
    double scale[3] = {}, model[3] = {}, rotation[3] = {};
    transform->GetParameters(scale, model, rotation);
    return {std::fabs(scale[0]), std::fabs(scale[1])};
}

} // namespace

// Adds the tiles of a pyramid to a mosaic folder, which may already exist. The pyramid is copied,
// not moved, so it stays as it was. The copy is completed in the working folder before the first
// file moves, so a failed copy leaves no partial tiles in the mosaic. Runs with different suffixes
// can fill the same mosaic side by side, since the suffix becomes part of each file name.
void CreateMosaicPluginStructure(const std::string& name, const std::string& pyramidFolder,
                                 const std::string& outputFolder, const std::optional<std::string>& suffix) {
    // Both texts become parts of file and folder names, so they are checked before anything is
    // created.
    Mosaic::CheckPathComponent(name, "The mosaic name");
    if (suffix)
        Mosaic::CheckPathComponent(*suffix, "The suffix");

    // Zoom folders and their numbers are gathered first, because a level number depends on the
    // deepest zoom: folders 10, 11 and 12 become levels 2, 1 and 0. Folders without a leading
    // number are passed over.
    std::map<fs::path, std::int64_t> zooms;
    std::int64_t deepest = -1;
    for (const fs::path& folder : SubFolders(fs::path(pyramidFolder))) {
        const auto zoom = LeadingInteger(folder.filename().string());
        if (!zoom || *zoom < 0)
            continue;
        zooms[folder] = *zoom;
        deepest = std::max(deepest, *zoom);
    }

    const fs::path mosaic = fs::path(outputFolder) / name;
    fs::create_directories(mosaic);
    const fs::path working = CreateWorkingFolder(mosaic, suffix ? *suffix : "temp");
    try {
        // Each zoom folder goes straight to its level's name: the working folder is new, so no
        // name can clash.
        for (const auto& [folder, zoom] : zooms)
            fs::copy(folder, working / std::to_string(deepest - zoom),
                     fs::copy_options::recursive | fs::copy_options::update_existing);
        // The levels move into the mosaic, their tiles stamped with the suffix.
        for (const fs::path& level : SubFolders(working)) {
            // The level folder may be there from an earlier run; create_directories accepts that
            // and its files stay.
            const fs::path target = mosaic / level.filename();
            fs::create_directories(target);
            for (const fs::directory_entry& entry : fs::directory_iterator(level)) {
                // Only files directly in the level folder move, so tiles must not lie in deeper
                // folders.
                if (!entry.is_regular_file())
                    continue;
                const fs::path& file = entry.path();
                // With the suffix "2020-05-01", "5_3_7.tif" becomes "5_3_7_2020-05-01.tif", and
                // ParseTileName later reads that fourth part as the date.
                const std::string moved = suffix ? file.stem().string() + "_" + *suffix + file.extension().string()
                                                 : file.filename().string();
                // A file of the same name in the mosaic is replaced.
                fs::rename(file, target / moved);
            }
        }
    } catch (...) {
        // The overload with an error code does not throw for a failed removal, so the caller gets
        // the exception that stopped the work.
        std::error_code ignored;
        fs::remove_all(working, ignored);
        throw;
    }
    // Here there is no earlier error to protect, so a failed removal is reported by an exception.
    fs::remove_all(working);
}

// Indexes the tiles found in the mosaic folder. Each sub-folder is taken as a level and gets its
// own shape layer with one rectangle per tile; the resolutions, folder numbers and joint envelope
// gathered on the way go into the root files at the end. Tile positions come from the file names,
// not from the images.
void CreateMosaicShapeFile(const std::string& name, const std::string& outputFolder, bool timeEnabled) {
    Mosaic::CheckPathComponent(name, "The mosaic name");
    const fs::path mosaic = fs::path(outputFolder) / name;
    const Core::Ptr<ZR::Interfaces::ICrs> mercator = ZR::Spatial::Projection::CrsFromEpsg(3857);
    const Core::Ptr<ZR::Interfaces::ICrs> geographic = ZR::Spatial::Projection::CrsFromEpsg(4326);
    if (!mercator || !geographic)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::ICrs>());
    // Tile edges are calculated in longitude and latitude, while the envelope is written in EPSG
    // 3857; one transformation serves the tiles of all levels.
    const Spatial::Shape::CrsTransformationChoice toMercator =
        Spatial::Shape::CreateCrsTransformation(geographic.GetRaw(), mercator.GetRaw());

    // Declared outside the loop because it grows over the tiles of every level.
    Extent envelope = EmptyExtent();
    std::int32_t levelCount = 0;
    std::string levelDirs, levels;
    for (const fs::path& levelFolder : SubFolders(mosaic)) {
        const std::string level = levelFolder.filename().string();
        ++levelCount;
        Core::Ptr<ShapeLayerImpl> layer = Spatial::Shape::impl::CreateShapeLayer(3);
        if (!layer)
            Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Interfaces::IShapeLayer>());
        layer->SetName(level.c_str());
        layer->SetSourceCrs(mercator.GetRaw());
        layer->SetTargetCrs(geographic.GetRaw());
        // The column names are a contract with the properties: "location" matches
        // LocationAttribute, and "ingestion" matches the TimeAttribute filled in below.
        auto* location = layer->AddHeaderObject("location", Types::String);
        auto* ingestion = timeEnabled ? layer->AddHeaderObject("ingestion", Types::DateTime) : nullptr;

        std::vector<fs::path> files;
        // Index files of an earlier run may be found here too. A name such as "0.shp" has no three
        // parts, so the loop below skips it.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(levelFolder))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());

        double resolutionX = 0, resolutionY = 0;
        bool first = true;
        layer->BeginShapeInsertion();
        for (const fs::path& file : files) {
            const std::optional<Tile> tile = ParseTileName(file);
            if (!tile)
                continue;
            if (first) {
                // One tile stands for the whole level, which assumes that its tiles share one
                // pixel size. Without tiles both resolutions stay 0.
                std::tie(resolutionX, resolutionY) = TileResolution(file);
                first = false;
            }
            // n is the number of tiles along a side, 4 at zoom 2. A tile's far edges are the near
            // edges of its neighbours x + 1 and y + 1. Rows count from the north, so y gives the
            // northern edge.
            const double n = std::pow(2.0, tile->z);
            const double west = TileLongitude(double(tile->x), n), east = TileLongitude(double(tile->x + 1), n);
            const double north = TileLatitude(double(tile->y), n), south = TileLatitude(double(tile->y + 1), n);
            // The ring starts in the south-west, runs counter-clockwise and repeats its first
            // point to close.
            const std::vector<Geometry::Point3<double>> ring = {
                {west, south, 0}, {east, south, 0}, {east, north, 0}, {west, north, 0}, {west, south, 0}};
            auto* shape =
                layer->AddShapeObject(std::vector<Spatial::Shape::ShapePart>{Spatial::Shape::ShapePart(ring)}, {});
            if (shape == nullptr)
                Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Interfaces::IShapeObject>());
            // Just the file name is stored, which fits PathType=RELATIVE for tiles lying beside
            // the index.
            shape->SetAttributeValue(location, ::Data::Variant::FromString(file.filename().string()), false);
            if (ingestion != nullptr) {
                // Without a date the value stays empty, not the column's default day.
                const std::optional<::Data::Variant> date = tile->date ? IngestionDate(*tile->date) : std::nullopt;
                shape->SetAttributeValue(ingestion, date ? *date : ::Data::Variant(), false);
            }
            const Extent box = TransformBoundingBox(toMercator, west, south, east, north);
            // Two opposite corners are enough to extend an axis-parallel envelope by a box.
            ExtendExtent(envelope.data(), box[0], box[1]);
            ExtendExtent(envelope.data(), box[2], box[3]);
        }
        layer->EndShapeInsertion();

        // Formatted once, so the level's properties and the root list hold the same text.
        const std::string resX = Mosaic::FormatFixed(resolutionX), resY = Mosaic::FormatFixed(resolutionY);
        Mosaic::MosaicFolderFiles levelFiles;
        // The index takes the folder's name, so level folder "3" gets "3.shp".
        levelFiles.Index = levelFolder / (level + ".shp");
        levelFiles.Properties = Mosaic::FillTemplate(
            kLevelTemplate, {{"${LEVEL}", Mosaic::EscapePropertyValue(level)},
                             {"${CACHING}", "false"},
                             {"${RESX}", resX},
                             {"${RESY}", resY},
                             {"${TIME_ATTRIBUTE}", timeEnabled ? "TimeAttribute=ingestion" : "${TIME_ATTRIBUTE}"}});
        levelFiles.Projection = std::string(kWebMercatorWkt);
        Mosaic::WriteMosaicFolderFiles(levelFiles, *layer);

        // The lists grow by one entry per folder, including folders without tiles. A name without
        // a leading number is listed as -1.
        const auto number = LeadingInteger(level);
        levelDirs += std::to_string(number ? *number : -1) + " ";
        levels += resX + "," + resY + " ";
    }

    // Written as "minX,minY maxX,maxY".
    const std::string envelopeText = Mosaic::FormatFixed(envelope[0]) + "," + Mosaic::FormatFixed(envelope[1]) + " " +
                                     Mosaic::FormatFixed(envelope[2]) + "," + Mosaic::FormatFixed(envelope[3]);
    // TrimEnd removes the separator that the loop leaves after the last entry.
    const std::string root = Mosaic::FillTemplate(kRootTemplate, {{"${LEVEL_COUNT}", std::to_string(levelCount)},
                                                                  {"${LEVEL_DIRS}", Core::TrimEnd(levelDirs)},
                                                                  {"${LEVELS}", Core::TrimEnd(levels)},
                                                                  {"${ENVELOPE}", envelopeText},
                                                                  {"${NAME}", Mosaic::EscapePropertyValue(name)}});
    // These lie beside the level folders as plain files, so a later run does not take them for
    // levels.
    Mosaic::WriteTextFile(mosaic / (name + ".properties"), root);
    Mosaic::WriteTextFile(mosaic / (name + ".prj"), kWebMercatorWkt);
}

} // namespace ZR::Spatial::Raster::RasterUtils
