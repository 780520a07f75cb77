/*
 * Builds LAS objects and containers behind the exported functions. Each creating call runs its
 * body in Core::CallBoundary, which turns a failed check or constructor into a false return and an
 * error object. Inside, the out-pointer is checked first, then the paths; only then is the object
 * made and its reference handed to the caller through Detach.
 */
#include <ZR/Spatial/Lidar/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <ZR/Spatial/Lidar/LasObjectImpl.h>
#include <ZR/Spatial/LidarManager/LasContainerImpl.h>

#include <string>

using ZR::Spatial::Lidar::impl::LasObjectImpl;

void ZRSpatialLidar_SetLogger(void*) {}

bool ZRSpatialLidar_CreateLasObject(const char* path, ZR::Interfaces::ILasObject** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::CheckNotNull(path);
        // The null check has to precede the std::string copy, because building a std::string from
        // a null pointer is undefined behaviour.
        auto object = Core::MakeObject<LasObjectImpl>(std::string(path));
        *out = object.Detach();
        return true;
    });
}

bool ZRSpatialLidar_CreateLasObjectWithIndexAndProjection(const char* path, const char* indexPath,
                                                          const char* projectionPath, ZR::Interfaces::ILasObject** out,
                                                          Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::CheckNotNull(path);
        Core::CheckNotNull(indexPath);
        Core::CheckNotNull(projectionPath);
        auto object =
            Core::MakeObject<LasObjectImpl>(std::string(path), std::string(indexPath), std::string(projectionPath));
        *out = object.Detach();
        return true;
    });
}

bool ZRSpatialLidar_CreateLasContainer(ZR::Interfaces::ILasContainer** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        auto container = Core::MakeObject<ZR::Spatial::Lidar::impl::LasContainerImpl>();
        *out = container.Detach();
        return true;
    });
}
