/*
 * Turns property values into text and back, and puts the files of a mosaic folder in place in a
 * fixed order. EscapePropertyValue and FillTemplate make the text; ReadProperties splits it and
 * decodes it with Unescape. Writing goes through PendingFile, which puts the text in a file beside
 * the target and renames it on Commit, so an exception before that leaves the old file.
 * WriteMosaicFolderFiles prepares its own files, has the shapefile saved, and commits them
 * afterwards.
 */
#include <ZR/Spatial/Raster/ImageMosaic/MosaicFolder.h>

#include <Core/ReplaceFile.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <ZR/Spatial/Raster/Limits.h>
#include <ZR/Spatial/Shape/Backends/Shapefile/ShapeFileIOImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace ZR::Spatial::Raster::Mosaic {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// An unknown escape stands for the character after the backslash, which covers "\\", "\=", "\:"
// and the escaped blank in one branch. A lone backslash at the end is kept.
std::string Unescape(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            result += text[i];
            continue;
        }
        // Moving past the second character keeps it from starting an escape itself: two
        // backslashes and a t give a backslash and a t, not a tab.
        const char next = text[++i];
        switch (next) {
        case 't': result += '\t'; break;
        case 'n': result += '\n'; break;
        case 'r': result += '\r'; break;
        case 'f': result += '\f'; break;
        default: result += next; break;
        }
    }
    return result;
}

// A file written beside its target, renamed over it by Commit and removed otherwise.
class PendingFile {
public:
    PendingFile(const fs::path& target, std::string_view text) : m_file(Checked(target)) { m_file.Write(text); }

    void Commit() { m_file.Commit(); }

private:
    // A folder of the target's name would refuse the rename only after the index was written.
    static const fs::path& Checked(const fs::path& target) {
        // symlink_status looks at the target itself, so a link to a folder is not taken for a
        // folder, and the error_code overload lets a target that does not exist yet pass.
        std::error_code error;
        if (fs::is_directory(fs::symlink_status(target, error)))
            throw fs::filesystem_error("rename", target, std::make_error_code(std::errc::is_a_directory));
        return target;
    }

    Core::FileBeside m_file;
};

} // namespace

// Both separators are refused on every platform. The cast keeps the bytes of non-ASCII characters
// valid: as a negative char they would count as below 0x20.
void CheckPathComponent(std::string_view text, std::string_view what) {
    bool valid = !text.empty() && text != "." && text != "..";
    for (const char c : text)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            valid = false;
    if (!valid) {
        std::string shown;
        for (const char c : text)
            shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
        throw std::runtime_error(std::string(what) + " \"" + shown +
                                 "\" is not a single file name (no separator, control character, \".\" or \"..\")");
    }
}

std::string EscapePropertyValue(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\': result += "\\\\"; break;
        case '=': result += "\\="; break;
        case ':': result += "\\:"; break;
        case '#': result += "\\#"; break;
        case '!': result += "\\!"; break;
        case '\t': result += "\\t"; break;
        case '\n': result += "\\n"; break;
        case '\r': result += "\\r"; break;
        case '\f': result += "\\f"; break;
        // ReadProperties trims blanks around a value, so a leading blank has to be escaped to
        // survive; blanks inside the text need nothing.
        case ' ': result += i == 0 ? "\\ " : " "; break;
        default: result += c; break;
        }
    }
    return result;
}

std::string FillTemplate(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values) {
    std::string result;
    result.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        bool replaced = false;
        for (const auto& [key, value] : values) {
            // An empty key would match without moving on and never end the loop. The first
            // matching key wins, and the scan goes on behind the placeholder: "{0},{0} {1}" with
            // {0} as "{1}" and {1} as "x" gives "{1},{1} x".
            if (!key.empty() && text.compare(at, key.size(), key) == 0) {
                result += value;
                at += key.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            result += text[at++];
    }
    return result;
}

std::map<std::string, std::string> ReadProperties(std::string_view text) {
    std::map<std::string, std::string> properties;
    std::size_t start = 0;
    // A last line without line feed sets end to the text's size and start one beyond it, which
    // ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = Core::TrimView(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#' || line.front() == '!')
            continue;
        std::size_t separator = std::string_view::npos;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Skips the escaped character, so a\=b=c=d splits at the second "=" into the key a=b
            // and the value c=d.
            if (line[i] == '\\')
                ++i;
            else if (line[i] == '=') {
                separator = i;
                break;
            }
        }
        if (separator == std::string_view::npos)
            continue;
        // Trimmed before decoding; the other way round an escaped leading blank would be lost.
        properties[Unescape(Core::TrimView(line.substr(0, separator)))] =
            Unescape(Core::TrimView(line.substr(separator + 1)));
    }
    return properties;
}

std::optional<std::string> ReadTextFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    if (size < 0)
        return std::nullopt;
    // Checked before the buffer is allocated.
    if (static_cast<std::uint64_t>(size) > RasterLimits::MaximumMosaicPropertiesSize)
        throw std::runtime_error(Core::StringFormat(
            "The file %s of %lld bytes is above MaximumMosaicPropertiesSize (%llu)", path.string().c_str(),
            static_cast<long long>(size), static_cast<unsigned long long>(RasterLimits::MaximumMosaicPropertiesSize)));
    stream.seekg(0, std::ios::beg);
    std::string text(static_cast<std::size_t>(size), '\0');
    stream.read(text.data(), size);
    // A file that gives fewer bytes than its size said counts as unreadable, so no partial text is
    // returned.
    if (!stream)
        return std::nullopt;
    return text;
}

void WriteTextFile(const fs::path& path, std::string_view text) {
    PendingFile file(path, text);
    file.Commit();
}

void WriteMosaicFolderFiles(const MosaicFolderFiles& files, Spatial::Shape::impl::ShapeLayerImpl& layer) {
    fs::path propertiesPath = files.Index;
    propertiesPath.replace_extension(".properties");
    // Written before the shapefile is touched: if this fails, the files of an earlier save remain.
    PendingFile properties(propertiesPath, files.Properties);
    std::optional<PendingFile> projection;
    if (files.Projection) {
        fs::path projectionPath = files.Index;
        projectionPath.replace_extension(".prj");
        projection.emplace(projectionPath, *files.Projection);
    }
    // The shapefile set replaces its old files only when all of it was written.
    if (!Spatial::Shape::Backends::impl::ShapeFileIOImpl().Save(files.Index.string(), layer)) {
        const char* name = layer.GetName();
        throw std::runtime_error(Core::StringFormat("Failed to save layer %s to the file: %s",
                                                    name != nullptr ? name : "", files.Index.string().c_str()));
    }
    // Has to follow the shapefile's save, which writes a projection file of its own that this one
    // replaces.
    if (projection)
        projection->Commit();
    // Comes last, so a failed shapefile save leaves the old property file in place and the pending
    // one is removed.
    properties.Commit();
}

std::string FormatFixed(double value) {
    // Room for the longest fixed form of a finite value: sign, 309 digits, point and six decimals
    // make 317 characters.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

std::string FormatShortest(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

} // namespace ZR::Spatial::Raster::Mosaic
