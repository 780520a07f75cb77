#include "ShapeResolvers.h"

#include "InputDataSources.h"
#include "ResolverDownloads.h"
#include "ResolverSupport.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/StringFunctions.h>
#include <Data/ObjectList.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <string_view>

namespace ZR::Api::Extensions::Internal {

using Data::Structures::ValueType;

namespace {

[[noreturn]] void Fail(const char* function, int line, const std::string& message) {
    Platform::Logger::Fatal(function, __FILE__, line, message, Platform::Logger::StackTrace::Omitted);
}

// The layer type of a WKT code: Z, M and ZM forms of the six simple types, else none.
std::int32_t LayerGeometryType(std::int32_t code) {
    const std::int32_t base = code % 1000;
    const std::int32_t dimension = code / 1000;
    if (code < 0 || base < 1 || base > 6 || dimension > 3)
        return 0;
    return dimension * 0x1000 + base;
}

// The code of an "SRID=" prefix in any letter case; 4326 for no prefix or another form.
std::int32_t SridCode(const std::string& prefix) {
    if (Core::ToLower(prefix.substr(0, 5)) != "srid=")
        return 4326;
    std::int32_t code = 0;
    const char* first = prefix.data() + 5;
    const auto [end, error] = std::from_chars(first, prefix.data() + prefix.size(), code);
    if (error != std::errc() || end == first)
        throw std::runtime_error("Parsing failed!");
    return code;
}

} // namespace

bool ResolveShapeObjectProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                                const ResolvePropertiesOptions& options, KeepAlive& keepAlive) {
    if (!options.ResolveText || value.GetType() != ValueType::String)
        return HandleNotResolved(properties, key, value, options);
    const std::string text = value.ToString();
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, __func__, __FILE__, __LINE__,
                                "Creating ShapeObject from key %s with value %s", key.c_str(), text.c_str());
    const Spatial::Shape::WktParseResult parsed = Spatial::Shape::ParseWktGeometry(text);
    if (!parsed.Success)
        Fail(__func__, __LINE__,
             Core::StringFormat("Failed to to parse EWKT and construct ShapeObject: %s", parsed.Message.c_str()));
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRSpatialShape_CreateShapeLayer(LayerGeometryType(parsed.Type), layer.GetAddressOf(), error);
    });
    if (layer.IsEmpty())
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IShapeLayer>());
    const std::int32_t code = SridCode(parsed.SridPrefix);
    const Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::CrsFromEpsg(code);
    if (crs.IsEmpty())
        throw std::runtime_error(Core::StringFormat("Unknown EPSG code %d!", code));
    layer->SetSourceCrs(crs.GetRaw());
    layer->SetTargetCrs(crs.GetRaw());
    ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObject();
    if (shape == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IShapeObject>());
    for (const Spatial::Shape::ShapePart& part : parsed.Parts) {
        if (part.Points.empty())
            continue;
        if (!shape->AddPartPoints(part.Points.data(), static_cast<std::int32_t>(part.Points.size()), part.Hole != 0))
            throw std::runtime_error("Failed to add a part to the shape object!");
    }
    const Core::Ptr<Core::IObject> stored(static_cast<Core::IObject*>(shape));
    keepAlive.push_back(Core::Ptr<Core::IObject>(layer));
    properties.SetValue(key, Data::Variant::FromObject(stored));
    return true;
}

bool ResolveShapeLayerProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                               const ResolvePropertiesOptions& options) {
    const std::string text = value.ToString();
    const auto logCreating = [&](int line) {
        Platform::Logger::LogRecord(Platform::Logger::LevelDebug, "ResolveShapeLayerProperty", __FILE__, line,
                                    "Creating ShapeLayer from key %s with value %s", key.c_str(), text.c_str());
    };
    const auto store = [&](const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer) {
        StoreObject(properties, key, Core::Ptr<Core::IObject>(static_cast<Core::IObject*>(layer.GetRaw())));
        return true;
    };
    if (options.ResolveJson && (value.GetType() == ValueType::String || value.GetType() == ValueType::JsonDocument)) {
        const Data::JsonDocument document = LoadJson(text);
        if (document.IsValid() && JsonRootIs(text, true, false)) {
            logCreating(__LINE__);
            return store(LoadShapeLayerFromJsonDocument(*document.GetInterface()));
        }
    }
    const DataSourcePtr source = CreateInputDataSource(value, options);
    if (source.IsEmpty())
        return HandleNotResolved(properties, key, value, options);
    if (IsFileDataSource(*source)) {
        const ParsedUrl url = ParseUrl(GetDataSourceFilePath(*source));
        if (url.Scheme == "file") {
            if (!PathExists(url.Path))
                ZR_RESOLVER_FAIL(Core::StringFormat("Path does not exists: %s", url.Url.ToString().c_str()));
            logCreating(__LINE__);
            return store(LoadShapeLayerFromFile(url.Path.string(), ""));
        }
    }
    if (IsUrlDataSource(*source)) {
        const ParsedUrl url = ParseUrl(GetDataSourceUrl(*source));
        if (IsWebScheme(url.Scheme)) {
            logCreating(__LINE__);
            const DownloadResult downloaded = Download(url.Url, AcceptJson, DownloadBody::Json);
            if (downloaded.Failed())
                ZR_RESOLVER_FAIL(
                    Core::StringFormat("Failed to download ShapeLayer content: %s", downloaded.Error.c_str()));
            auto* document = dynamic_cast<Data::Interfaces::IJsonDocument*>(downloaded.Value.GetObject());
            if (document == nullptr)
                ThrowNotAccessible<Data::Interfaces::IJsonDocument>();
            return store(LoadShapeLayerFromJsonDocument(*document));
        }
    }
    return HandleNotResolved(properties, key, value, options);
}

namespace {

// The extension of the last path element: from its last "."; none for ".", ".." or a leading-only dot.
std::string ExtensionOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..")
        return {};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot);
}

Core::Ptr<ZR::Interfaces::IShapeLayer> Checked(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer) {
    if (layer.IsEmpty())
        ThrowNotAccessible<ZR::Interfaces::IShapeLayer>();
    return layer;
}

} // namespace

namespace {

Core::Ptr<ZR::Interfaces::IShapeLayer> LoadLayerFile(const std::string& path, const std::string& table) {
    constexpr std::uint64_t CacheSize = 1000;
    const std::string extension = ExtensionOf(path);
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
    if (extension == ".gpkg") {
        Core::CallChecked([&](Core::IErrorCode** error) {
            return ZRSpatialShape_LoadCachedShapeLayerFromGeopackage(path.c_str(), table.c_str(), CacheSize,
                                                                     layer.GetAddressOf(), error);
        });
        return Checked(layer);
    }
    if (extension == ".shp") {
        Core::CallChecked([&](Core::IErrorCode** error) {
            return ZRSpatialShape_LoadCachedShapeLayerFromShapefile(path.c_str(), CacheSize, layer.GetAddressOf(),
                                                                    error);
        });
        return Checked(layer);
    }
    if (extension == ".json" || extension == ".geojson")
        return LoadShapeLayerWithBoundingBoxes(&ZRSpatialShape_LoadShapeLayerFromGeoJson, path, -1, {});
    throw std::runtime_error("File is not supported! " + path);
}

} // namespace

Core::Ptr<ZR::Interfaces::IShapeLayer> LoadShapeLayerFromFile(const std::string& path, const std::string& table) {
    try {
        return LoadLayerFile(path, table);
    } catch (const std::exception& e) {
        // A reader's own words rarely name the file it was reading.
        const std::string message = e.what();
        if (message.find(path) != std::string::npos)
            throw;
        throw std::runtime_error("The layer " + path + " cannot be read: " + message);
    }
}

Core::Ptr<ZR::Interfaces::IShapeLayer>
LoadShapeLayerWithBoundingBoxes(GeoJsonLoader loader, const std::string& text, std::int64_t count,
                                const std::vector<std::array<double, 4>>& boxes) {
    Data::ObjectList list;
    for (const std::array<double, 4>& box : boxes) {
        Core::Ptr<ZR::Interfaces::IBoundingBox2d> object;
        if (!ZRSpatial_CreateBoundingBox2d(object.GetAddressOf()) || object.IsEmpty())
            ThrowNotAccessible<ZR::Interfaces::IBoundingBox2d>();
        const ZR::Interfaces::IBoundingBox2d::Box value{{box[0], box[1]}, {box[2], box[3]}};
        object->SetBox(&value);
        list.GetInterface()->Add(object.GetRaw());
    }
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return loader(text.c_str(), 0, static_cast<std::uint64_t>(count), list.GetInterface().GetRaw(),
                      layer.GetAddressOf(), error);
    });
    return Checked(layer);
}

Core::Ptr<ZR::Interfaces::IShapeLayer> LoadShapeLayerFromJsonDocument(Data::Interfaces::IJsonDocument& document) {
    Data::Interfaces::IString* text = document.GetText();
    if (text == nullptr)
        ThrowNotAccessible<Data::Interfaces::IString>();
    const std::string content(text->GetUtf8() != nullptr ? text->GetUtf8() : "", text->GetLength());
    return LoadShapeLayerWithBoundingBoxes(&ZRSpatialShape_LoadShapeLayerFromGeoJsonContent, content, -1, {});
}

} // namespace ZR::Api::Extensions::Internal
