/*
 * Exported factories for layers, layers with a schema, shape parts and randomly coloured styles,
 * plus the logger switch and four KML and GML entries that only fail. Each factory checks the
 * out-parameter before it builds anything, then moves the new object into it as an interface
 * pointer. The schema export is a thin wrapper around CreateShapeLayerWithSchema, which C++ code
 * can also call directly.
 */
#include "ExportFrame.h"

#include <ZR/Spatial/Shape/Exports.h>

#include <ZR/Spatial/Shape/ShapePartImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZR/Spatial/Shape/TableLoaders.h>
#include <ZR/Structures/Style.h>

#include <Platform/Logger.h>

#include <random>
#include <stdexcept>

namespace Exports = ZR::Spatial::Shape::Exports;
using ZR::Spatial::Shape::impl::ShapeLayerImpl;

namespace {

// A colour channel value 0-0xFFFFFF of the calling thread's own generator.
std::uint32_t DrawColour() {
    // Both objects are thread_local, so concurrent calls need no lock, and each thread seeds its
    // own generator once, on first use.
    thread_local std::mt19937 generator{std::random_device{}()};
    thread_local std::uniform_int_distribution<std::uint32_t> distribution{0, 0xFFFFFF};
    // The low 24 bits are random and the top byte is forced to 255: a draw of 0x123456 becomes
    // 0xFF123456.
    return distribution(generator) | 0xFF000000u;
}

// Throws inside Exports::Run so that the failure takes the same route as in the other exports. The
// explicit bool is needed because a lambda that only throws would be deduced to return void.
bool NotImplemented(Core::IErrorCode** error) {
    return Exports::Run(error, []() -> bool { throw std::runtime_error("Not implemented!"); });
}

} // namespace

namespace ZR::Spatial::Shape {

Core::Ptr<impl::ShapeLayerImpl> CreateShapeLayerWithSchema(std::int32_t geometryType,
                                                           ::Data::Interfaces::ISchema* schema) {
    // Keeps the caller's schema referenced while it is applied to the layer.
    const Core::Ptr<::Data::Interfaces::ISchema> held(schema);
    auto layer = Core::MakeObject<impl::ShapeLayerImpl>(geometryType);
    ApplySchemaToLayer(*layer, held.Get());
    return layer;
}

} // namespace ZR::Spatial::Shape

ZR_EXPORT bool ZRSpatialShape_CreateShapeLayer(std::int32_t geometryType, ZR::Interfaces::IShapeLayer** out,
                                               Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IShapeLayer> layer(Core::MakeObject<ShapeLayerImpl>(geometryType));
        layer.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_CreateShapeLayerFromSchema(std::int32_t geometryType, Data::Interfaces::ISchema* schema,
                                                         ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IShapeLayer> layer(
            ZR::Spatial::Shape::CreateShapeLayerWithSchema(geometryType, schema));
        layer.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_CreateShapePart(ZR::Interfaces::IShapePart** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IShapePart> part(Core::MakeObject<ZR::Spatial::Shape::impl::ShapePartImpl>());
        part.MoveTo(out);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialShape_CreateStyle(ZR::Interfaces::IShapeStyle** out, Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckOutPointer(out);
        const std::uint32_t value = DrawColour();
        // The channels are unpacked from the lowest byte up and scaled to 0-1. For 0xFF336699 that
        // is 0x99/255 = 0.6, 0x66/255 = 0.4, 0x33/255 = 0.2 and 255/255 = 1.0; the last component
        // is 1.0 for every draw.
        const ZR::Structures::_COLOR colour{
            static_cast<float>(value & 0xFF) / 255.0f, static_cast<float>((value >> 8) & 0xFF) / 255.0f,
            static_cast<float>((value >> 16) & 0xFF) / 255.0f, static_cast<float>((value >> 24) & 0xFF) / 255.0f};
        Core::Ptr<ZR::Interfaces::IShapeStyle> style(
            Core::MakeObject<ZR::Spatial::Shape::impl::ShapeStyleImpl>(ZR::Structures::_STYLE(colour, 1.0f, 1.0f)));
        style.MoveTo(out);
        return true;
    });
}

// Has no error parameter and does not go through Exports::Run. The pointer is cast without a
// check, so it must be null or really point to an IAppLogger.
ZR_EXPORT void ZRSpatialShape_SetLogger(void* logger) {
    // The library's lines go to the caller's logger from now on (its level, console and
    // file); null keeps the library's own logger.
    Platform::Logger::InstallLogFrontEnd();
    Platform::Logger::UseAppLogger(static_cast<Platform::Interfaces::IAppLogger*>(logger));
}

// Like the three exports after it, this one ignores its first two arguments, so whatever they hold
// leads to the same failure.
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromKml(void*, void*, Core::IErrorCode** error) {
    return NotImplemented(error);
}
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromGml(void*, void*, Core::IErrorCode** error) {
    return NotImplemented(error);
}
ZR_EXPORT bool ZRSpatialShape_SaveShapeLayerToKml(void*, void*, Core::IErrorCode** error) {
    return NotImplemented(error);
}
ZR_EXPORT bool ZRSpatialShape_SaveShapeLayerToGml(void*, void*, Core::IErrorCode** error) {
    return NotImplemented(error);
}
