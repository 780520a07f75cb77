/*
 * Locates a product's metadata XML on disk, pulls GML text out of a binary image file and turns
 * that text into a georeference. ReadEmbeddedGml loads the head of the file and hands it to
 * ExtractXmlText; ExtractGeoInfoFromGML parses such text into a spatial reference name and a
 * transform. Input that is absent or holds no XML gives an empty result, while a GML document
 * lacking a required element is logged and thrown as std::runtime_error.
 */
#include <ZR/Spatial/Raster/Sentinel/SentinelRepository.h>

#include <Data/Xml/XmlNode.h>
#include <Pixmill/Exports.h>
#include <Platform/AppResult.h>
#include <Platform/Logger.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZR::Spatial::Raster::Sentinel {

namespace {

constexpr const char* GmlFunction = "ZR::Spatial::Raster::Sentinel::ExtractGeoInfoFromGML";

// The caller passes its own __LINE__, so the log points at the check that failed and not at this
// helper. The exception carries the message as stored in the logged result.
[[noreturn]] void FailGml(std::int32_t line, const char* message) {
    Platform::Logger::AppResult result(7, GmlFunction, __FILE__, line, "%s", message);
    Platform::Logger::LogStackTrace();
    throw std::runtime_error(result.Message);
}

// The two numbers of a GML coordinate text; anything but two numbers is refused.
std::array<double, 2> TwoNumbers(const std::string& text, std::int32_t line, const char* message) {
    std::vector<std::string> pieces = ::Data::Xml::SplitText(text, " ");
    // Doubled or trailing spaces may leave empty pieces; without this step "500000  5100000" could
    // count as three.
    pieces.erase(std::remove(pieces.begin(), pieces.end(), std::string()), pieces.end());
    if (pieces.size() != 2)
        FailGml(line, message);
    return {::Data::Xml::ToDouble(pieces[0]), ::Data::Xml::ToDouble(pieces[1])};
}

} // namespace

// Walks all subfolders and returns the first match in directory order, which the standard leaves
// unspecified. An empty string means no match; a folder that cannot be opened throws
// std::filesystem::filesystem_error.
std::string FindMetadataFile(const std::string& folder) {
    static const char* const prefixes[] = {"MTD_MSIL2A", "MTD_MSIL2Ap", "MTD_MSIL1C", "MTD_MSIL1B", "MTD_MSIL1A"};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(folder))) {
        std::filesystem::file_status status = entry.status();
        // The extension comparison is case-sensitive, so a file ending in ".XML" is passed over.
        if (!std::filesystem::is_regular_file(status) || entry.path().extension().string() != ".xml")
            continue;
        std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match only at the start of the name. The order
        // of the prefixes gives no priority: the first file that fits one of them wins.
        for (const char* prefix : prefixes)
            if (name.rfind(prefix, 0) == 0)
                return entry.path().string();
    }
    return std::string();
}

std::string ReadEmbeddedGml(const char* path) {
    if (path == nullptr)
        return std::string();
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    if (!file)
        return std::string();
    file.seekg(0, std::ios::end);
    std::streamoff end = file.tellg();
    file.seekg(0, std::ios::beg);
    // tellg reports -1 on failure, so this covers an unreadable size as well as an empty file, and
    // keeps the cast to unsigned below from wrapping.
    if (end <= 0)
        return std::string();
    // Only the first EmbeddedGmlBytes are loaded, so a large raster is not read whole; XML whose
    // closing NUL lies beyond that is not found.
    std::string buffer(static_cast<std::size_t>(
                           std::min<std::uint64_t>(static_cast<std::uint64_t>(end), SentinelLimits::EmbeddedGmlBytes)),
                       '\0');
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    return ExtractXmlText(buffer);
}

// The XML must be followed by a NUL byte, otherwise nothing is returned. That NUL is part of the
// result: a start of 100 and a NUL at 350 give 251 characters.
std::string ExtractXmlText(std::string_view buffer) {
    std::size_t start = buffer.find("<?xml version=");
    if (start == std::string_view::npos)
        return std::string();
    std::size_t end = buffer.find('\0', start);
    if (end == std::string_view::npos)
        return std::string();
    return std::string(buffer.substr(start, end - start + 1));
}

GeoInfo ExtractGeoInfoFromGML(std::string text) {
    ::Data::Xml::XmlDocument document(text, SentinelLimits::DocumentXml);
    ::Data::Xml::XmlNode root = document.Root();
    GeoInfo info;
    if (root.IsEmpty())
        return info;
    ::Data::Xml::XmlNode grid =
        root.Child("gml:featureMember/gml:FeatureCollection/gml:featureMember/gml:RectifiedGridCoverage/"
                   "gml:rectifiedGridDomain/gml:RectifiedGrid");
    if (grid.IsEmpty())
        FailGml(__LINE__, "Rectified grid information not present in GML!");
    std::vector<::Data::Xml::XmlNode> axes = grid.Children("gml:axisName");
    if (axes.empty())
        FailGml(__LINE__, "AxisName (1) information not present in GML!");
    if (axes.size() < 2)
        FailGml(__LINE__, "AxisName (2) information not present in GML!");
    // Any labels other than "x" then "y" are read as y before x. The position "5100000 500000"
    // then yields originX 500000 and originY 5100000.
    bool xy = axes[0].TextEquals("x") && axes[1].TextEquals("y");
    ::Data::Xml::XmlNode point = grid.Child("gml:origin/gml:Point");
    if (point.IsEmpty())
        FailGml(__LINE__, "Point information not present in GML!");
    std::vector<::Data::Xml::XmlNode> offsets = grid.Children("gml:offsetVector");
    if (offsets.size() < 2)
        FailGml(__LINE__, "OffsetVector information not present in GML!");
    ::Data::Xml::XmlNode position = point.Child("gml:pos");
    if (position.IsEmpty())
        FailGml(__LINE__, "Position information not present in GML!");

    auto origin = TwoNumbers(position.TextOr(""), __LINE__, "Position information not present in GML!");
    double originX = xy ? origin[0] : origin[1];
    double originY = xy ? origin[1] : origin[0];
    info.srsName = offsets[0].FirstAttributeText("srsName").value_or("");
    // One component of each vector is used. With x first, "10 0" and "0 -10" give pixelX 10 and
    // pixelY -10; with y first, "0 10" and "-10 0" give the same pair.
    auto first = TwoNumbers(offsets[0].TextOr(""), __LINE__, "OffsetVector information not present in GML!");
    auto second = TwoNumbers(offsets[1].TextOr(""), __LINE__, "OffsetVector information not present in GML!");
    double pixelX = xy ? first[0] : first[1];
    double pixelY = xy ? second[1] : second[0];
    if (!CreateTransformFromParams(pixelX, pixelY, originX, originY, 0, 0, info.transform.GetAddressOf()) ||
        !info.transform)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<Pixmill::ITransform>());
    // Set last, so a result marked here has a transform.
    info.valid = true;
    return info;
}

std::unordered_map<std::string, std::string> GetBandIdNames() {
    static const char* const names[] = {"B01", "B02", "B03", "B04", "B05", "B06", "B07",
                                        "B08", "B8A", "B09", "B10", "B11", "B12"};
    std::unordered_map<std::string, std::string> table;
    // The keys are list positions, not band numbers: "0" is B01, "7" is B08, "8" is B8A and "9" is
    // B09. Inserting a name shifts the keys after it.
    for (std::size_t i = 0; i < std::size(names); ++i)
        table.emplace(std::to_string(i), names[i]);
    return table;
}

} // namespace ZR::Spatial::Raster::Sentinel
