/*
 * Turns a text property holding EWKT into a shape object stored under the same key. The text is
 * parsed first; its geometry code then selects the type of a new layer, its SRID prefix selects
 * the CRS, and the parsed parts are copied into a shape made by that layer. The EPSG registry
 * behind the CRS lookup is kept per thread and reused between calls. The property is written last,
 * so a failure that throws on the way leaves it as it was.
 */
#include "ShapeResolvers.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Platform/Logger.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZR/Spatial/Shape/WktParser.h>

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace ZR::Api::Extensions::Internal {

using Data::Structures::ValueType;

namespace {

// Logs at fatal level, then throws the same message. The caller passes its own function name and
// line, since taking them here would always name this helper. The "%s" format keeps percent signs
// in the message from being read as format directives.
[[noreturn]] void Fail(const char* function, int line, const std::string& message) {
    Platform::Logger::LogRecord(Platform::Logger::LevelFatal, function, __FILE__, line, "%s", message.c_str());
    throw std::runtime_error(message);
}

// The layer type of a WKT code: Z, M and ZM forms of the six simple types, else none.
std::int32_t LayerGeometryType(std::int32_t code) {
    // The thousands digit carries the dimension form and the rest the simple type: 3006 splits
    // into 3 and 6 and returns 0x3006, while 7 is outside the six types and returns 0.
    const std::int32_t base = code % 1000;
    const std::int32_t dimension = code / 1000;
    if (code < 0 || base < 1 || base > 6 || dimension > 3)
        return 0;
    return dimension * 0x1000 + base;
}

// Each thread creates its registry on first use and keeps it until the thread ends, so the
// returned reference must not be handed to something that outlives the thread.
ZR::Interfaces::IEpsg& ThreadEpsg() {
    thread_local Core::Ptr<ZR::Interfaces::IEpsg> registry;
    if (registry.IsEmpty()) {
        Core::CallChecked([&](Core::IErrorCode** error) {
            return ZRSpatialProjection_CreateDefaultEpsg(registry.GetAddressOf(), error);
        });
        if (registry.IsEmpty())
            throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                     Core::TypeName<ZR::Interfaces::IEpsg>());
    }
    return *registry.GetRaw();
}

// The CRS of an EPSG code; a code the registry does not know fails.
Core::Ptr<ZR::Interfaces::ICrs> CrsOf(std::int32_t code) {
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    // Both a false result and an empty pointer count as an unknown code, so callers never receive
    // an empty CRS.
    if (!ThreadEpsg().CreateCrs(code, crs.GetAddressOf()) || crs.IsEmpty())
        throw std::runtime_error(Core::StringFormat("Unknown EPSG code %d!", code));
    return crs;
}

// The code of an "SRID=" prefix in any letter case; 4326 for no prefix or another form.
std::int32_t SridCode(const std::string& prefix) {
    std::string head = prefix.substr(0, 5);
    // std::tolower needs a value in the unsigned char range; a negative char passed directly would
    // be undefined behaviour.
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head != "srid=")
        return 4326;
    std::int32_t code = 0;
    const char* first = prefix.data() + 5;
    // Reading stops at the first character that is not a digit, so "SRID=3857;" gives 3857.
    // Missing digits or a number too large for 32 bits raise the parse error instead of falling
    // back to 4326.
    const auto [end, error] = std::from_chars(first, prefix.data() + prefix.size(), code);
    if (error != std::errc() || end == first)
        throw std::runtime_error("Parsing failed!");
    return code;
}

} // namespace

bool ResolveShapeObjectProperty(Data::Properties& properties, const std::string& key, const Data::Variant& value,
                                const ResolvePropertiesOptions& options, KeepAlive& keepAlive) {
    // Values that are not strings, or any value while text resolving is off, go to the shared
    // fallback, whose result is returned unchanged.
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
    const Core::Ptr<ZR::Interfaces::ICrs> crs = CrsOf(SridCode(parsed.SridPrefix));
    // Source and target are the same CRS, so the layer is given no change of coordinate system for
    // the parsed points.
    layer->SetSourceCrs(crs.GetRaw());
    layer->SetTargetCrs(crs.GetRaw());
    ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObject();
    if (shape == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IShapeObject>());
    for (const Spatial::Shape::ShapePart& part : parsed.Parts) {
        // Parts without points are skipped, so a geometry with no filled part still yields a
        // stored shape.
        if (part.Points.empty())
            continue;
        if (!shape->AddPartPoints(part.Points.data(), static_cast<std::int32_t>(part.Points.size()), part.Hole != 0))
            throw std::runtime_error("Failed to add a part to the shape object!");
    }
    const Core::Ptr<Core::IObject> stored(static_cast<Core::IObject*>(shape));
    // The local layer pointer ends with this call, so the list takes its own reference to keep the
    // layer alive for the stored shape.
    keepAlive.push_back(Core::Ptr<Core::IObject>(layer));
    properties.SetValue(key, Data::Variant::FromObject(stored));
    return true;
}

} // namespace ZR::Api::Extensions::Internal
