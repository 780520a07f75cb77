#pragma once

#include "ProjContext.h"

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/ICrsTransformation.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ZR::Spatial::Projection::impl {

// A transformation by PROJ: one operation from source to target, or two
// through WGS 84. The operations are PROJ objects of the creating thread's
// context; any other thread that transforms gets its own, made the same way.
class CrsTransformationImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::ICrsTransformation> {
public:
    enum class Path { Direct, ThroughWgs84 };

    // Throws with PROJ's reason when no transformation can be made.
    CrsTransformationImpl(ZR::Interfaces::ICrs& source, ZR::Interfaces::ICrs& target, Path path);

    ZR::Interfaces::ICrs* GetSourceCrs() const override { return m_source.GetRaw(); }
    ZR::Interfaces::ICrs* GetTargetCrs() const override { return m_target.GetRaw(); }
    bool TransformPoints(std::int64_t count, double* points) override;
    bool TransformArrays(std::int64_t count, std::int32_t pointOffset, double* x, double* y, double* z) override;

private:
    using Steps = std::vector<PjHandle>;

    Steps CreateSteps(ThreadContext& context) const;
    // The operations for the calling thread; throws only when they cannot be made.
    const Steps& ThreadSteps();
    bool Transform(std::int64_t count, std::size_t stride, double* x, double* y, double* z);

    Core::Ptr<ZR::Interfaces::ICrs> m_source;
    Core::Ptr<ZR::Interfaces::ICrs> m_target;
    Path m_path;
    std::uint64_t m_ownerSerial;
    Steps m_steps;

    struct OtherThread {
        std::uint64_t serial;
        Steps steps;
    };
    std::mutex m_othersMutex;
    std::vector<std::unique_ptr<OtherThread>> m_others;
};

// Leaves every coordinate as it is.
class NoOpCrsTransformationImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::ICrsTransformation> {
public:
    NoOpCrsTransformationImpl(ZR::Interfaces::ICrs* source, ZR::Interfaces::ICrs* target)
        : m_source(source), m_target(target) {}

    ZR::Interfaces::ICrs* GetSourceCrs() const override { return m_source.GetRaw(); }
    ZR::Interfaces::ICrs* GetTargetCrs() const override { return m_target.GetRaw(); }
    bool TransformPoints(std::int64_t, double*) override { return true; }
    bool TransformArrays(std::int64_t, std::int32_t, double*, double*, double*) override { return true; }

private:
    Core::Ptr<ZR::Interfaces::ICrs> m_source;
    Core::Ptr<ZR::Interfaces::ICrs> m_target;
};

} // namespace ZR::Spatial::Projection::impl
