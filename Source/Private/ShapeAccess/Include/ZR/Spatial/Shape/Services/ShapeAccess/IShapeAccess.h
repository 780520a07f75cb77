#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <Data/Variant.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Color4.h>
#include <Geometry/Point.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ZR::Spatial::Shape::Services {

// A reference system handed to a source (empty: none).
using Crs = Core::Ptr<ZR::Interfaces::ICrs>;
using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;

// A vector source that fills a display layer: loads the visible extent up to a shape
// limit, filters by one attribute and merges what arrives by a shape key.
struct ZR_INTERFACE IShapeAccess : Core::IObject {
    using ShapeMap = std::unordered_map<std::string, impl::ShapeObjectImpl*>;

    virtual ShapeLayer GetDisplayLayer() = 0;
    virtual void SetAttributeFilter(const std::string& attribute, const std::string& value) = 0;
    virtual void FilterGeometry(Box2 box) = 0;
    virtual std::vector<impl::ShapeObjectImpl*> GetSelectedShapes() = 0;
    virtual ShapeMap GetSelectedShapesByKey() = 0;
    virtual void SelectShapesByKey(std::unordered_set<std::string> keys) = 0;
    virtual std::string GetAttributeText(int index, const std::string& attribute) = 0;
    virtual std::vector<std::string> GetAttributeNames() = 0;
    virtual std::vector<std::string> GetFilterAttributeNames() = 0;
    virtual void SetLayerUpdatedCallback(std::function<void(ShapeLayer)> callback) = 0;
    virtual void SetLayerErrorCallback(std::function<void(std::string)> callback) = 0;
    virtual void SetColor(Geometry::Color4<float> color) = 0;
    virtual std::uint64_t GetShapeCount() = 0;
    virtual void SetClearOnUpdate(bool clear) = 0;
    virtual void SetShapeLimit(int limit) = 0;
    virtual void SetTargetCrs(Crs crs) = 0;
    virtual bool IsLoading() = 0;
    // Ends the running load and drops the request pending after it: what the load brings
    // is not merged and no callback reports it; IsLoading is false at once.
    virtual void CancelLoad() = 0;
    virtual ShapeMap GetShapesByAttribute(ShapeLayer layer, std::string attribute, std::string value) = 0;
    virtual void VisitLayerShapes(ShapeLayer layer, std::string attribute, ::Data::Variant value) = 0;
    virtual void UpdateLayerShapes() = 0;

protected:
    // Starts a load of the box, or records it as pending while one runs.
    virtual void UpdateLayer(Box2 box) = 0;
};

// Value type over a source.
class ShapeAccess {
public:
    ShapeAccess() = default;
    explicit ShapeAccess(Core::Ptr<IShapeAccess> access) : m_access(std::move(access)) {}

    IShapeAccess* operator->() const { return m_access.operator->(); }
    const Core::Ptr<IShapeAccess>& GetInterface() const noexcept { return m_access; }
    bool IsEmpty() const noexcept { return m_access.IsEmpty(); }
    explicit operator bool() const noexcept { return !m_access.IsEmpty(); }

private:
    Core::Ptr<IShapeAccess> m_access;
};

} // namespace ZR::Spatial::Shape::Services
