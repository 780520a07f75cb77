#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZR::Spatial::Shape::impl {
class ShapeLayerImpl;
}

// The folders that a map server's mosaic readers take: an index shapefile of footprints
// beside a Java property file (and a projection file), written by both the image mosaic
// and the mosaic plug-in structure of tile pyramids.
namespace ZR::Spatial::Raster::Mosaic {

// Refuses a text that is not one file or folder name: empty, ".", "..", or holding a
// separator, a NUL or a control character. `what` names the text in the message.
void CheckPathComponent(std::string_view text, std::string_view what);

// A property value as a Java property file stores it: "\", "=", ":", "#" and "!" get a
// backslash, tabs and line breaks their escapes, a leading blank "\ ".
std::string EscapePropertyValue(std::string_view value);

// Fills `${KEY}` (or `{N}`) placeholders in one pass: inserted text is not scanned again,
// and placeholders without a value stay as they are.
std::string FillTemplate(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values);

// The keys and values of a property file's text: lines split at line feeds and trimmed,
// comments ("#", "!") and lines without "=" skipped, key and value split at the first
// unescaped "=", trimmed and unescaped; a later key replaces an earlier one.
std::map<std::string, std::string> ReadProperties(std::string_view text);

// The whole file as text; none when it cannot be read. Files above
// RasterLimits::MaximumMosaicPropertiesSize are an error.
std::optional<std::string> ReadTextFile(const std::filesystem::path& path);

// Writes the text to a file beside the target and renames it over the target.
void WriteTextFile(const std::filesystem::path& path, std::string_view text);

// One index shapefile with its side files. Every file is written under a temporary name
// first and the index goes last but one: a failure leaves no index without its property
// file, and the old files whole.
struct MosaicFolderFiles {
    // The ".shp" path; the property and projection files share its stem.
    std::filesystem::path Index;
    std::string Properties;
    // Replaces the projection file of the shapefile writer when given.
    std::optional<std::string> Projection;
};
void WriteMosaicFolderFiles(const MosaicFolderFiles& files, Spatial::Shape::impl::ShapeLayerImpl& layer);

// The fixed length number forms of the property files.
std::string FormatFixed(double value);    // as "%f"
std::string FormatShortest(double value); // shortest text that reads back to the value

} // namespace ZR::Spatial::Raster::Mosaic
