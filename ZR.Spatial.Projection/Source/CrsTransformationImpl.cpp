/*
 * Transforms coordinates in place by running them through one or two PROJ operations. The
 * constructor builds the operations for its own thread; ThreadSteps builds a set for another
 * thread the first time that thread transforms, and finds it again by context serial. Both public
 * methods only translate their memory layout into a stride and pass on to Transform, which reports
 * failure by its result and by non-finite coordinates.
 */
#include "CrsTransformationImpl.h"

#include "CrsImpl.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace ZR::Spatial::Projection::impl {

namespace {

// The operation PROJ finds best from one system to the other, with
// longitude-latitude and easting-northing order on both sides.
PjHandle CreateOperation(ThreadContext& context, PJ* source, PJ* target, const char* sourceName,
                         const char* targetName) {
    TakeLastError(context);
    PjHandle operation(proj_create_crs_to_crs_from_pj(context.context, source, target, nullptr, nullptr));
    PjHandle normalized;
    if (operation)
        normalized = PjHandle(proj_normalize_for_visualization(context.context, operation.Get()));
    // Covers both failures: no operation found, or one that could not be normalized.
    if (!normalized) {
        std::string text = std::string("Cannot create a transformation from ") + sourceName + " to " + targetName;
        std::string reason = TakeLastError(context);
        if (!reason.empty())
            text += ": " + reason;
        throw std::runtime_error(text);
    }
    return normalized;
}

const char* NameOf(const ZR::Interfaces::ICrs& crs) {
    const char* name = crs.GetDescription();
    return name != nullptr ? name : "";
}

void MarkFailed(std::int64_t count, std::size_t stride, double* x, double* y) {
    for (std::int64_t i = 0; i < count; ++i) {
        x[i * stride] = HUGE_VAL;
        y[i * stride] = HUGE_VAL;
    }
}

} // namespace

CrsTransformationImpl::CrsTransformationImpl(ZR::Interfaces::ICrs& source, ZR::Interfaces::ICrs& target, Path path)
    : m_source(&source), m_target(&target), m_path(path) {
    ThreadContext& context = CurrentContext();
    m_ownerSerial = context.serial;
    m_steps = CreateSteps(context);
}

CrsTransformationImpl::Steps CrsTransformationImpl::CreateSteps(ThreadContext& context) const {
    ThreadPj source = CrsImpl::GetThreadPj(*m_source);
    ThreadPj target = CrsImpl::GetThreadPj(*m_target);
    Steps steps;
    if (m_path == Path::Direct) {
        steps.push_back(CreateOperation(context, source.Get(), target.Get(), NameOf(*m_source), NameOf(*m_target)));
    } else {
        // Transform runs the steps in the order they are pushed, so the one into WGS 84 must come
        // first.
        PjHandle wgs84 = CreateCrsPj(context, "EPSG:4326");
        steps.push_back(CreateOperation(context, source.Get(), wgs84.Get(), NameOf(*m_source), "WGS 84"));
        steps.push_back(CreateOperation(context, wgs84.Get(), target.Get(), "WGS 84", NameOf(*m_target)));
    }
    return steps;
}

const CrsTransformationImpl::Steps& CrsTransformationImpl::ThreadSteps() {
    ThreadContext& context = CurrentContext();
    if (context.serial == m_ownerSerial)
        return m_steps;
    // m_steps needs no lock because it is not changed after construction. The lock is held while
    // CreateSteps runs, so other non-owning threads wait meanwhile. Entries are held by unique_ptr
    // so that a returned reference stays valid when the vector grows.
    std::lock_guard lock(m_othersMutex);
    for (const auto& other : m_others)
        if (other->serial == context.serial)
            return other->steps;
    auto other = std::make_unique<OtherThread>(OtherThread{context.serial, CreateSteps(context)});
    m_others.push_back(std::move(other));
    return m_others.back()->steps;
}

bool CrsTransformationImpl::Transform(std::int64_t count, std::size_t stride, double* x, double* y, double* z) {
    if (count <= 0)
        return true;
    if (x == nullptr || y == nullptr)
        return false;
    const Steps* steps = nullptr;
    try {
        steps = &ThreadSteps();
    } catch (...) {
        MarkFailed(count, stride, x, y);
        return false;
    }
    // The stride counts doubles, PROJ wants bytes: a stride of 4 becomes 32.
    const std::size_t bytes = stride * sizeof(double);
    const auto n = static_cast<std::size_t>(count);
    for (const PjHandle& step : *steps)
        proj_trans_generic(step.Get(), PJ_FWD, x, bytes, n, y, bytes, n, z, bytes, z != nullptr ? n : 0, nullptr, 0, 0);
    // One bad point makes the result false, but the others are still transformed, and the caller
    // can find the bad ones by their non-finite x or y. z is not looked at.
    bool finite = true;
    for (std::size_t i = 0; i < n; ++i)
        finite &= std::isfinite(x[i * stride]) & std::isfinite(y[i * stride]);
    return finite;
}

bool CrsTransformationImpl::TransformPoints(std::int64_t count, double* points) {
    if (points == nullptr)
        return count <= 0;
    // A point takes four doubles: x, y, z and a fourth that is left alone, so the second point
    // starts at points[4].
    return Transform(count, 4, points, points + 1, points + 2);
}

bool CrsTransformationImpl::TransformArrays(std::int64_t count, std::int32_t pointOffset, double* x, double* y,
                                            double* z) {
    // With an offset of 3, x[0], x[3] and x[6] are used; 1 or less means densely packed arrays.
    return Transform(count, pointOffset > 1 ? static_cast<std::size_t>(pointOffset) : 1, x, y, z);
}

} // namespace ZR::Spatial::Projection::impl
