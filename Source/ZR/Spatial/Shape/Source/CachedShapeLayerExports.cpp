#include "CachedShapeLayerImpl.h"
#include "ExportFrame.h"

#include <ZR/Spatial/Shape/Exports.h>

namespace Exports = ZR::Spatial::Shape::Exports;
using ZR::Spatial::Shape::impl::CachedShapeLayerImpl;

namespace {

bool HandOut(Core::Ptr<CachedShapeLayerImpl> layer, ZR::Interfaces::IShapeLayer** out) {
    Core::Ptr<ZR::Interfaces::IShapeLayer> handed(std::move(layer));
    handed.MoveTo(out);
    return true;
}

} // namespace

ZR_EXPORT bool ZRSpatialShape_LoadCachedShapeLayerFromGeopackage(const char* path, const char* table,
                                                                 std::uint64_t cacheSize,
                                                                 ZR::Interfaces::IShapeLayer** out,
                                                                 Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckNotNull(table);
        Core::CheckOutPointer(out);
        return HandOut(CachedShapeLayerImpl::Create(path, std::string(table), cacheSize), out);
    });
}

ZR_EXPORT bool ZRSpatialShape_LoadCachedShapeLayerFromShapefile(const char* path, std::uint64_t cacheSize,
                                                                ZR::Interfaces::IShapeLayer** out,
                                                                Core::IErrorCode** error) {
    return Exports::Run(error, [&] {
        Core::CheckNotNull(path);
        Core::CheckOutPointer(out);
        return HandOut(CachedShapeLayerImpl::Create(path, std::nullopt, cacheSize), out);
    });
}
