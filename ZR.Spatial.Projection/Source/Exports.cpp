/*
 * Wraps the implementation classes in exported functions that return a success flag. The bodies
 * run inside Core::CallBoundary, which gets the error out-parameter, so the code within can simply
 * throw. Systems by EPSG code come from a registry held per thread, while axis orders are kept in
 * one map for the whole process. Definitions, WKT and transformations make a new object at each
 * call.
 */
#include "CrsImpl.h"
#include "CrsTransformationImpl.h"
#include "EpsgImpl.h"

#include <Core/ErrorCode.h>
#include <Core/Ptr.h>
#include <ZR/Spatial/Projection/Exports.h>

#include <proj.h>

#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

using ZR::Interfaces::ICrs;
using ZR::Interfaces::ICrsTransformation;
using ZR::Interfaces::IEpsg;
using namespace ZR::Spatial::Projection::impl;

namespace {

bool CreateTransformation(ICrs* source, ICrs* target, ICrsTransformation** out, Core::IErrorCode** error,
                          CrsTransformationImpl::Path path) {
    // The two exported transformation functions differ only in path. source and target are checked
    // before they are dereferenced, and out is written only once the constructor has succeeded, so
    // a failure leaves it as it was.
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        Core::CheckNotNull(source);
        Core::CheckNotNull(target);
        *out = new CrsTransformationImpl(*source, *target, path);
        return true;
    });
}

// The calling thread's registry; made after the thread's PROJ context, so that it ends
// before it.
EpsgImpl& ThreadRegistry() {
    // Thread-local objects are destroyed in reverse order of their construction, hence the
    // CurrentContext() call before the registry is made. The returned reference must stay on this
    // thread.
    thread_local const Core::Ptr<EpsgImpl> registry = [] {
        CurrentContext();
        return Core::Ptr<EpsgImpl>::Adopt(new EpsgImpl());
    }();
    return *registry;
}

ZRSpatialProjection_AxisOrder LookUpAxisOrder(std::int32_t code) {
    ThreadContext& context = CurrentContext();
    const std::string text = std::to_string(code);
    TakeLastError(context);
    PjHandle crs(code > 0
                     ? proj_create_from_database(context.context, "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr)
                     : nullptr);
    TakeLastError(context);
    if (!crs)
        throw std::runtime_error("No coordinate reference system with the EPSG code " + text);
    ZRSpatialProjection_AxisOrder order;
    const PjHandle system(proj_crs_get_coordinate_system(context.context, crs.Get()));
    const char* direction = nullptr;
    const char* unit = nullptr;
    // If PROJ gives no coordinate system, fewer than two axes or no axis details, both flags stay
    // false and the lookup still succeeds.
    if (system && proj_cs_get_axis_count(context.context, system.Get()) >= 2 &&
        proj_cs_get_axis_info(context.context, system.Get(), 0, nullptr, nullptr, &direction, nullptr, &unit, nullptr,
                              nullptr) != 0) {
        // A first axis pointing south counts as well, since the question is whether the
        // north-south axis comes first. EPSG:4326 starts with a north axis in degrees and gives
        // true, true; EPSG:3857 starts with an east axis in metres and gives false, false.
        // Comparing six characters also accepts longer unit names that begin with "degree".
        order.NorthFirst =
            direction != nullptr && (std::strcmp(direction, "north") == 0 || std::strcmp(direction, "south") == 0);
        order.Degrees = unit != nullptr && std::strncmp(unit, "degree", 6) == 0;
    }
    TakeLastError(context);
    return order;
}

} // namespace

ZR_EXPORT bool ZRSpatialProjection_CreateCrsFromEpsg(std::int32_t code, ICrs** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        // CreateCrs reports failure by its result alone, so the message is made here.
        if (!ThreadRegistry().CreateCrs(code, out))
            throw std::runtime_error("No coordinate reference system with the EPSG code " + std::to_string(code));
        return true;
    });
}

ZR_EXPORT bool ZRSpatialProjection_GetEpsgAxisOrder(std::int32_t code, ZRSpatialProjection_AxisOrder* out,
                                                    Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(out);
        static std::mutex mutex;
        // The map is allocated once and not deleted, so no destructor takes it away from a thread
        // still running at process exit.
        static auto* known = new std::map<std::int32_t, ZRSpatialProjection_AxisOrder>();
        {
            std::lock_guard lock(mutex);
            if (auto found = known->find(code); found != known->end()) {
                *out = found->second;
                return true;
            }
        }
        // Looked up without the lock, so a slow database query does not hold up other codes. Two
        // threads may then look up the same code; emplace keeps the first entry. An unknown code
        // throws here, before anything is stored or *out is written.
        const ZRSpatialProjection_AxisOrder order = LookUpAxisOrder(code);
        std::lock_guard lock(mutex);
        known->emplace(code, order);
        *out = order;
        return true;
    });
}

ZR_EXPORT bool ZRSpatialProjection_CreateDefaultEpsg(IEpsg** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Each call makes a separate registry with empty maps. It shares nothing with
        // ThreadRegistry(), so a system added to it is not found by
        // ZRSpatialProjection_CreateCrsFromEpsg.
        Core::CheckOutPointer(out);
        *out = new EpsgImpl();
        return true;
    });
}

ZR_EXPORT bool ZRSpatialProjection_CreateCrsFromOgcWkt(const char* wkt, const char* name, ICrs** out,
                                                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = CrsImpl::FromDefinition(wkt, name);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialProjection_CreateCrsFromWkt(const char* wkt, const char* name, ICrs** out,
                                                    Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = CrsImpl::FromWkt(wkt, name);
        return true;
    });
}

ZR_EXPORT bool ZRSpatialProjection_CreateCrsTransformation(ICrs* source, ICrs* target, ICrsTransformation** out,
                                                           Core::IErrorCode** error) {
    return CreateTransformation(source, target, out, error, CrsTransformationImpl::Path::Direct);
}

ZR_EXPORT bool ZRSpatialProjection_CreateCrsTransformationWithIntermediateWgs84Transform(ICrs* source, ICrs* target,
                                                                                         ICrsTransformation** out,
                                                                                         Core::IErrorCode** error) {
    return CreateTransformation(source, target, out, error, CrsTransformationImpl::Path::ThroughWgs84);
}

ZR_EXPORT bool ZRSpatialProjection_CreateCrsNoOpTransformation(ICrs* source, ICrs* target, ICrsTransformation** out,
                                                               Core::IErrorCode** error) {
    // source and target are not checked for null here, unlike in CreateTransformation, because
    // this transformation only hands them back.
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = new NoOpCrsTransformationImpl(source, target);
        return true;
    });
}
