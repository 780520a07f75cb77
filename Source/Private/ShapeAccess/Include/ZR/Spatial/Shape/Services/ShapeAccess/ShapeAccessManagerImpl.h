#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Spatial/Shape/Services/ShapeAccess/IShapeAccess.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::Spatial::Shape::Services::impl {

// The shape access sources of the program by name.
class ShapeAccessManagerImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    ShapeAccessManagerImpl();

    // Gives the source the manager's forwarder as its layer-updated callback, then
    // registers it unless the name is taken (the first source of a name stays).
    void AddSource(const std::string& name, ShapeAccess source);
    bool HasSource(const std::string& name) const;
    // The source of the name; an unknown name is logged at FATAL and thrown.
    ShapeAccess GetSource(const std::string& name) const;
    std::vector<std::string> GetSourceNames() const;

private:
    ~ShapeAccessManagerImpl() override;

    std::unordered_map<std::string, ShapeAccess> m_sources;
    std::function<void(ShapeLayer)> m_layerUpdatedCallback;
    // Shared with the forwarder, which sees only this weak reference: a report after the
    // manager is gone does nothing.
    std::shared_ptr<std::function<void(ShapeLayer)>*> m_self;
    std::function<void(ShapeLayer)> m_forwarder;
};

// A new manager with one reference owned by the caller.
Core::Ptr<ShapeAccessManagerImpl> CreateShapeAccessManager();

} // namespace ZR::Spatial::Shape::Services::impl
