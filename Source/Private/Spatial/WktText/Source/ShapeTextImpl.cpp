/*
 * Turns a text file into shapes of a layer. Load reads the whole file into one string,
 * SplitWktLines cuts it into views of that string, and KindOfLine guesses the kind from the
 * keywords before the layer parses the lines. The geometry type is therefore set twice:
 * provisionally from the keywords, then from the shapes themselves. A missing file, a wrong
 * extension or a failed read is logged and gives false, while a bad line or a failed status query
 * throws.
 */
#include <ZR/Spatial/Shape/Backends/WktText/Internal/ShapeTextImpl.h>

#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>
#include <ZR/Spatial/Shape/ShapeLayerBackends.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace ZR::Spatial::Shape::Backends::impl {

namespace {

namespace fs = std::filesystem;
using Spatial::Shape::impl::ShapeLayerImpl;

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/Backends/ShapeText";
constexpr const char* LoadFunction = "ZR::Spatial::Shape::Backends::impl::ShapeTextImpl::Load";

constexpr std::string_view Blanks = "\t\n\v\f\r ";

// The base kind (1 point, 2 line, 3 polygon) of a line's keyword; 0 when it has none.
std::int32_t KindOfLine(std::string_view line) {
    std::string_view text = line;
    const std::size_t semicolon = text.find(';');
    // Without a parenthesis this is npos, the largest value, so the prefix of "SRID=4326;POINT
    // EMPTY" is still cut off. In "SRID=4326;POINT (14.5 46)" the semicolon at 9 comes before the
    // parenthesis at 16, which leaves "POINT " as the keyword.
    const std::size_t parenthesis = text.find('(');
    if (semicolon != std::string_view::npos && semicolon < parenthesis)
        text = text.substr(semicolon + 1);
    text = text.substr(0, text.find('('));
    // "POINT EMPTY" and the like name their type before the word.
    const std::size_t empty = text.find("EMPTY");
    if (empty != std::string_view::npos)
        text = text.substr(0, empty);
    const std::int32_t code = WktGeometryTypeFromKeyword(text);
    // An unknown keyword is no error here; the parser judges the line later.
    if (code < 0)
        return 0;
    // The remainder drops whole thousands, so 1003 and 3 give the same kind.
    return Api::Spatial::GeometryTypes::BaseKindOf(code % 1000);
}

} // namespace

// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> SplitWktLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // Setting start one past the end stops the loop: for "a\nb" it goes 0, 2, 4. Start may equal
    // the size after a final line end; that empty piece is dropped below.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        // Trimming also removes the CR that a CR LF ending leaves behind.
        const std::string_view line = Core::TrimView(text.substr(start, end - start));
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool ShapeTextImpl::IsFileValid(const std::string& path) const { return HasExtension(path, ".wkt"); }

bool ShapeTextImpl::Load(const std::string& path, ShapeLayerImpl& layer) {
    using Platform::Logger::LevelError;
    using Platform::Logger::LevelWarn;
    using Platform::Logger::LogRecord;
    // Done before the file is checked, so the layer is empty even when Load returns false.
    layer.RemoveAllShapeObjects();
    layer.Information().Attributes.Clear();
    std::error_code error;
    const fs::file_status status = fs::status(fs::path(path), error);
    // A missing file is left to the check below, which logs it; other failures, such as denied
    // access, throw.
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("status", fs::path(path), error);
    if (!fs::exists(status)) {
        LogRecord(LevelError, LoadFunction, SourceFile, __LINE__, "File [%s] does not exist", path.c_str());
        return false;
    }
    if (!IsFileValid(path)) {
        LogRecord(LevelError, LoadFunction, SourceFile, __LINE__, "Invalid file extension [%s]", path.c_str());
        return false;
    }
    std::ifstream stream(path, std::ios::binary);
    std::string text;
    if (stream)
        text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    // The iterators read the buffer directly and do not set the stream's end flag, so an empty
    // file passes this check and loads as zero shapes.
    if (!stream || stream.bad()) {
        LogRecord(LevelError, LoadFunction, SourceFile, __LINE__, "Cannot read file [%s]", path.c_str());
        return false;
    }

    const std::vector<std::string_view> lines = SplitWktLines(text);
    // The layer takes the kind of its first geometry; the data decide multi and Z.
    std::int32_t kind = 0;
    // The first line with a known keyword sets the kind. A line of another kind is just warned
    // about and is still added.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::int32_t lineKind = KindOfLine(lines[i]);
        if (kind == 0)
            kind = lineKind;
        else if (lineKind != 0 && lineKind != kind)
            LogRecord(LevelWarn, LoadFunction, SourceFile, __LINE__,
                      "Line %d of [%s] holds another kind of geometry than the first line", static_cast<int>(i + 1),
                      path.c_str());
    }
    // Without any known kind the layer keeps type 3 with flag 0x1000, which a caller reads back as
    // 0x1003.
    layer.SetGeometryType(kind != 0 ? kind : 3);
    layer.SetDimensionFlags(0x1000);
    for (const std::string_view line : lines)
        layer.AddShapeObjectFromWkt(line);
    layer.BeginShapeInsertion();
    layer.EndShapeInsertion();
    // The derived type holds both parts in one number, which the mask separates: 0x1003 becomes
    // type 3 and flag 0x1000.
    if (kind != 0) {
        const std::int32_t type = DerivedGeometryType(layer);
        layer.SetGeometryType(type & ~0x3000);
        layer.SetDimensionFlags(type & 0x3000);
    }
    // A name that is already set is kept; otherwise "lines.wkt" gives "lines".
    if (layer.GetName()[0] == '\0')
        layer.SetName(fs::path(path).stem().string().c_str());
    return true;
}

bool ShapeTextImpl::Save(const std::string&, ShapeLayerImpl&) {
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, "ZR::Spatial::Shape::Backends::impl::ShapeTextImpl::Save",
                                SourceFile, __LINE__, "Method Not Implemented!");
    return false;
}

bool ShapeTextImpl::Append(const std::string&, ShapeLayerImpl&) {
    Platform::Logger::LogRecord(Platform::Logger::LevelFatal,
                                "ZR::Spatial::Shape::Backends::impl::ShapeTextImpl::Append", SourceFile, __LINE__,
                                "Not implemented");
    throw std::runtime_error("Not implemented");
}

} // namespace ZR::Spatial::Shape::Backends::impl
