/*
 * Routes GeoJSON writing and shape search through replaceable function hooks. One process-wide
 * ShapeHooks value sits behind a mutex, and callers work on a copy of it, so the lock is free
 * again while a hook runs. Using a hook that is null logs a fatal record and throws, so
 * SetShapeHooks() has to run first.
 */
#include <ZR/Spatial/Shape/ShapeHooks.h>

#include <Core/LogRecord.h>
#include <Core/TypeName.h>
#include <ZR/Api/Data/Filter.h>
#include <ZR/Data/FilterImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <mutex>
#include <stdexcept>

namespace ZR::Spatial::Shape::impl {

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeHooks";

std::mutex& HookLock() {
    static std::mutex lock;
    return lock;
}

ShapeHooks& InstalledHooks() {
    static ShapeHooks hooks;
    return hooks;
}

// The logged line is the one in this function, so the name passed in is what tells the callers
// apart.
[[noreturn]] void NotImplemented(const char* function) {
    Platform::Logger::LogRecord(Platform::Logger::LevelFatal, function, SourceFile, __LINE__, "Not implemented!");
    throw std::runtime_error("Not implemented!");
}

} // namespace

// Replaces the whole set: a member that is null in the new value unsets that hook.
void SetShapeHooks(const ShapeHooks& hooks) {
    std::lock_guard guard(HookLock());
    InstalledHooks() = hooks;
}

ShapeHooks GetShapeHooks() {
    std::lock_guard guard(HookLock());
    return InstalledHooks();
}

std::optional<std::string> WriteShapeGeoJson(const ShapeObjectImpl& shape, GeoJsonMember member) {
    const ShapeHooks hooks = GetShapeHooks();
    if (hooks.WriteGeoJson == nullptr)
        NotImplemented("ZR::Spatial::Shape::impl::WriteShapeGeoJson");
    return hooks.WriteGeoJson(shape, member);
}

Platform::Logger::AppResult ShapeLayerImpl::FindShapes(const std::string& rule, std::vector<ShapeObjectImpl*>& shapes) {
    const ShapeHooks hooks = GetShapeHooks();
    if (hooks.FindShapes == nullptr)
        NotImplemented("ZR::Spatial::Shape::impl::ShapeLayerImpl::FindShapes");
    return hooks.FindShapes(*this, rule, shapes);
}

std::vector<Core::Ptr<ShapeObjectImpl>> ShapeLayerImpl::GetShapeObjects(const ZR::Api::Data::Filter& filter) {
    return GetShapeObjects(ZR::Data::AsFilterImpl(filter.GetInterface().GetRaw()));
}

} // namespace ZR::Spatial::Shape::impl
