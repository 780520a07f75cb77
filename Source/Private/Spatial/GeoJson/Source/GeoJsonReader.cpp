/*
 * Loads GeoJSON into a shape layer from a file, a text or a parsed document, and derives metadata
 * by loading into a temporary layer. Each route empties the target layer first, then brings the
 * root to a feature collection, wrapping a lone Feature or bare geometry, and passes it to
 * ReadFeatureCollection. File loading adds checks of existence, size, extension and root type
 * before the content is read.
 */
#include <ZR/Spatial/Shape/Backends/GeoJson/GeoJsonIOImpl.h>

#include "GeoJsonReading.h"

#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>
#include <Data/JsonObject.h>
#include <Data/JsonReader.h>
#include <Platform/Logger.h>
#include <Platform/MappedFileView.h>
#include <ZR/Spatial/Shape/AttributeDates.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZR::Spatial::Shape::Backends {

using Spatial::Shape::impl::ShapeLayerImpl;
using impl::GeoJsonFilter;
using impl::GeoJsonIOImpl;
using impl::GeoJsonLimits;
using impl::GeoJsonMetadata;
using impl::GeoJsonReadOptions;

namespace {

using namespace GeoJsonReading;

// Refuses an input larger than the limit, before any of it is read.
void CheckInputSize(std::uint64_t size) {
    // An input of exactly the limit is still accepted.
    if (size > GeoJsonLimits::MaximumInputSize)
        throw std::runtime_error("GeoJSON input is larger than the limit GeoJsonLimits::MaximumInputSize (" +
                                 std::to_string(GeoJsonLimits::MaximumInputSize) + " bytes)");
}

// A read-only view of a whole file, refused above the input limit before it is mapped.
class MappedFile : public Platform::IO::MappedFileView {
public:
    explicit MappedFile(const std::string& path) : MappedFileView(path, CheckInputSize) {}
};

// Stops at the root's "type" member and keeps its text.
class RootTypeScanner {
public:
    // Each scalar handler returns Value(), which is false only outside any object or array: a root
    // that is a bare scalar ends the scan with nothing found.
    bool Null() { return Value(); }
    bool Bool(bool) { return Value(); }
    bool Int(int) { return Value(); }
    bool Uint(unsigned) { return Value(); }
    bool Int64(std::int64_t) { return Value(); }
    bool Uint64(std::uint64_t) { return Value(); }
    bool Double(double) { return Value(); }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        // Only a string directly under the root counts. In
        // {"features":[{"type":"Feature"}],"type":"FeatureCollection"} the inner "type" sits at
        // depth 3 and is passed over.
        if (m_depth == 1 && m_isTypeKey) {
            Type.assign(text, length);
            Found = true;
            return false;
        }
        return Value();
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        m_isTypeKey = m_depth == 1 && std::string_view(text, length) == "type";
        return true;
    }
    bool StartObject() { return ++m_depth, true; }
    // A root array brings the depth to 1 and stops the scan, since it can have no "type" member;
    // deeper arrays continue.
    bool StartArray() { return ++m_depth, m_depth > 1; }
    bool EndObject(rapidjson::SizeType) { return --m_depth, true; }
    bool EndArray(rapidjson::SizeType) { return --m_depth, true; }

    std::string Type;
    bool Found = false;

private:
    bool Value() { return m_depth >= 1; }
    std::size_t m_depth = 0;
    bool m_isTypeKey = false;
};

// Case is ignored, so "A.GeoJSON" matches. A file named just ".geojson" has no extension by
// std::filesystem rules and does not match.
bool HasGeoJsonExtension(const std::string& path) {
    const std::string extension = Core::ToLower(std::filesystem::path(path).extension().string());
    return extension == ".json" || extension == ".geojson";
}

// Removes the attribute columns as well as the shapes, so columns of an earlier load do not mix
// with the new ones.
void EmptyLayer(ShapeLayerImpl& layer) {
    layer.RemoveAllShapeObjects();
    layer.Information().Attributes.Clear();
}

bool IsGeometryType(std::string_view type) { return GeometryCode(type) != 0 || type == "GeometryCollection"; }

// An empty result means the root has no text "type"; AsCollection then wraps nothing and the
// collection reader gets the text as it is.
std::string RootType(std::string_view text) {
    RootTypeScanner scanner;
    ::Data::Json::Read(text, &scanner);
    return scanner.Found ? scanner.Type : std::string();
}

// A root that is one Feature or a bare geometry, as a collection of one feature.
std::optional<std::string> AsCollection(std::string_view text, const std::string& rootType) {
    if (rootType == "Feature")
        return std::string(R"({"type":"FeatureCollection","features":[)") + std::string(text) + "]}";
    // A bare geometry has no attributes, so it gets empty properties:
    // {"type":"Point","coordinates":[1,2]} becomes the geometry of the only feature.
    if (IsGeometryType(rootType))
        return std::string(R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{},"geometry":)") +
               std::string(text) + "}]}";
    return std::nullopt;
}

bool ReadInto(std::string_view text, ShapeLayerImpl& layer, const GeoJsonReadOptions& options) {
    CheckInputSize(text.size());
    // Recurses at most once, because the wrapped text has the root type FeatureCollection, which
    // AsCollection leaves alone. The second pass applies the size limit to the wrapped text too.
    if (const std::optional<std::string> collection = AsCollection(text, RootType(text)))
        return ReadInto(*collection, layer, options);
    ReadFeatureCollection(text, layer, options);
    return true;
}

} // namespace

// A missing file or one that fails the validity check is logged and gives false; a failed status
// query, an oversized file or unreadable content throws. The layer is emptied before any of these
// checks, so its old shapes are gone even when the load fails.
bool GeoJsonIOImpl::Load(const std::string& path, ShapeLayerImpl& layer, const GeoJsonReadOptions& options) {
    static constexpr const char* function = "ZR::Spatial::Shape::Backends::impl::GeoJsonIOImpl::Load";
    EmptyLayer(layer);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A missing file is let through here so that the existence test below can log it and return
    // false.
    if (error && error != std::errc::no_such_file_or_directory)
        throw std::filesystem::filesystem_error("Cannot query the file", path, error);
    if (!std::filesystem::exists(status)) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                    "File [%s] does not exist", path);
        return false;
    }
    // The validity check refuses a file above the size limit unread; the load names the limit.
    if (std::filesystem::is_regular_file(status) && HasGeoJsonExtension(path))
        CheckInputSize(std::filesystem::file_size(path));
    if (!IsFileValid(path)) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                    "Invalid file extension [%s]", path);
        return false;
    }
    try {
        // The text is passed on as a view of the mapping, so the file object has to live until
        // ReadInto returns.
        const MappedFile file(path);
        ReadInto(file.Text(), layer, options);
    } catch (const std::exception& failure) {
        // A feature or text that cannot be read names the file the user gave.
        throw std::runtime_error("Failed to load file or table data from geojson file: " + path + ": " +
                                 failure.what());
    }
    // A name the layer has by now is kept; otherwise "/data/roads.geojson" gives "roads".
    if (layer.Information().Name.empty())
        layer.SetName(std::filesystem::path(path).stem().string().c_str());
    return true;
}

bool GeoJsonIOImpl::Load(const std::string& path, ShapeLayerImpl& layer, std::uint64_t offset, std::uint64_t count,
                         const std::vector<Geometry::BoundingBox<Geometry::Point2<double>>>& boxes,
                         const GeoJsonFilter& filter) {
    GeoJsonReadOptions options;
    options.Offset = offset;
    options.Count = count;
    options.Boxes = boxes;
    options.Filter = filter;
    return Load(path, layer, options);
}

bool GeoJsonIOImpl::LoadFromContent(std::string_view content, ShapeLayerImpl& layer,
                                    const GeoJsonReadOptions& options) {
    // No name is set and no exception is caught here, so read errors reach the caller without a
    // file path added.
    EmptyLayer(layer);
    return ReadInto(content, layer, options);
}

bool GeoJsonIOImpl::LoadFromJson(const ::Data::JsonObject& root, ShapeLayerImpl& layer,
                                 const GeoJsonReadOptions& options) {
    EmptyLayer(layer);
    const rapidjson::Value& value = root.GetValue();
    // A root with a type other than FeatureCollection is written back to text, because the
    // wrapping works on text. If AsCollection does not know the type, the parsed value goes on to
    // the collection reader below.
    if (value.IsObject())
        if (const auto type = value.FindMember("type");
            type != value.MemberEnd() && type->value.IsString() &&
            std::string_view(type->value.GetString()) != "FeatureCollection") {
            rapidjson::StringBuffer text;
            rapidjson::Writer<rapidjson::StringBuffer> writer(text);
            value.Accept(writer);
            const std::string_view view(text.GetString(), text.GetSize());
            if (const std::optional<std::string> collection = AsCollection(view, type->value.GetString()))
                return ReadInto(*collection, layer, options);
        }
    // A parsed feature collection is read directly, without a round trip through text.
    ReadFeatureCollection(value, layer, options);
    return true;
}

GeoJsonMetadata GeoJsonIOImpl::GetMetadata(const std::string& name, std::string_view content) {
    // The content is loaded in full into a layer that serves only this call, so the cost is that
    // of a normal load.
    Core::Ptr<ShapeLayerImpl> layer = Spatial::Shape::impl::CreateShapeLayer(0);
    if (!LoadFromContent(content, *layer, {})) {
        static constexpr const char* message =
            "Cannot obtain shapelayer metadata from geojson content! Content might be invalid";
        Platform::Logger::LogRecord(Platform::Logger::LevelFatal,
                                    "ZR::Spatial::Shape::Backends::impl::GeoJsonIOImpl::GetMetadata", SourceFile,
                                    __LINE__, message);
        throw std::runtime_error(message);
    }
    GeoJsonMetadata metadata;
    metadata.Name = name;
    // Clears the bits 0x1000 and 0x2000, so 0x1003 becomes 3. This has to come first, as ShapeKind
    // is derived from the cleared value.
    metadata.GeometryType = layer->Information().GeometryType & ~0x3000;
    metadata.ShapeKind = Api::Spatial::GeometryTypes::BaseKindOf(metadata.GeometryType);
    // Without a source CRS, CrsCode keeps its default.
    if (layer->Information().SourceCrs)
        metadata.CrsCode = layer->Information().SourceCrs->GetSrsId();
    const ShapeLayerImpl::Box2 extent = layer->GetExtent();
    metadata.Extent = {{extent.min.x, extent.min.y, 0}, {extent.max.x, extent.max.y, 0}};
    metadata.FeatureCount = static_cast<std::uint64_t>(layer->GetShapeObjectCount());
    for (const auto& header : layer->Information().Attributes.GetHeaders())
        metadata.Columns.emplace_back(header->GetName(), ValueTypeToAttributeType(header->GetDataType()));
    return metadata;
}

bool GeoJsonIOImpl::IsFileValid(const std::string& path) const {
    if (!HasGeoJsonExtension(path))
        return false;
    // Judges only the extension and the root type, not the features. Any exception, including the
    // one for an oversized file, becomes a log entry and false, which is why Load checks the size
    // itself beforehand.
    try {
        const MappedFile file(path);
        RootTypeScanner scanner;
        ::Data::Json::Read(file.Text(), &scanner);
        return scanner.Found &&
               (scanner.Type == "FeatureCollection" || scanner.Type == "Feature" || IsGeometryType(scanner.Type));
    } catch (const std::exception& error) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                    "ZR::Spatial::Shape::Backends::impl::GeoJsonIOImpl::IsFileValid", SourceFile,
                                    __LINE__, "Not a geojson fileQ %s", std::string(error.what()));
        return false;
    }
}

bool GeoJsonIOImpl::Append(const std::string&, ShapeLayerImpl&) {
    // Both arguments are ignored and the call always ends in an exception, so the layer stays
    // unchanged.
    Platform::Logger::LogRecord(Platform::Logger::LevelFatal,
                                "ZR::Spatial::Shape::Backends::impl::GeoJsonIOImpl::Append", SourceFile, __LINE__,
                                "Not implemented");
    throw std::runtime_error("Not implemented");
}

} // namespace ZR::Spatial::Shape::Backends
