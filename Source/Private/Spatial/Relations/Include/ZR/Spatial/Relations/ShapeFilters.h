#pragma once

#include <Core/Ptr.h>
#include <Data/Interfaces/IVariantDictionary.h>
#include <Data/Variant.h>
#include <ZR/Data/FilterImpl.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/IFilter.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Relations/SpatialPredicates.h>
#include <ZR/Spatial/Shape/ShapePart.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Filter nodes for predicates that are not plain comparisons (spatial relations,
// INCLUDE and EXCLUDE, existence, IS NULL, the bounding-box test) and the functions
// with which the file back ends apply a filter tree to shapes.

namespace ZR::Spatial::Shape::impl {

// The row's geometry against the first shape of a query layer.
class SpatialFilter : public ZR::Data::impl::FilterImpl {
public:
    // Throws when the value holds no layer or the layer has no shape.
    SpatialFilter(const std::string& column, std::int32_t operation, const ::Data::Variant& value);
    bool CompareValue(const ::Data::Structures::_VARIANT* value) override;

    Core::Ptr<ZR::Interfaces::IShapeLayer> FilterLayer;
    ZR::Spatial::Shape::FilterGeometry Geometry;

protected:
    ~SpatialFilter() override;
};

// INCLUDE (operand 1) or EXCLUDE (operand 0); the row is not looked at.
class IncludeFilter : public ZR::Data::impl::FilterImpl {
public:
    using FilterImpl::FilterImpl;
    bool EvaluateNode(::Data::Interfaces::IVariantDictionary* row) override;
};

// The attribute is present (operand 1) or absent (operand 0).
class ExistsFilter : public ZR::Data::impl::FilterImpl {
public:
    using FilterImpl::FilterImpl;
    bool EvaluateNode(::Data::Interfaces::IVariantDictionary* row) override;
};

// IS NULL (operand 1) or IS NOT NULL (operand 0); operator code 1.
class NullFilter : public ZR::Data::impl::FilterImpl {
public:
    using FilterImpl::FilterImpl;
    bool EvaluateNode(::Data::Interfaces::IVariantDictionary* row) override;
};

// The row's "geom" shape box meets the operand box (touching counts; z ignored).
class BboxFilter : public ZR::Data::impl::FilterImpl {
public:
    using FilterImpl::FilterImpl;
    bool EvaluateNode(::Data::Interfaces::IVariantDictionary* row) override;
};

} // namespace ZR::Spatial::Shape::impl

namespace ZR::Spatial::Shape {

// Codes 4096 to 8191 are spatial.
constexpr bool IsSpatialOperator(std::int32_t code) noexcept { return code >= 4096 && code <= 8191; }

void CreateSpatialFilter(Core::Ptr<ZR::Interfaces::IFilter>& target, const std::string& column, std::int32_t operation,
                         const ::Data::Variant& value);
Core::Ptr<ZR::Interfaces::IFilter> CreateIncludeFilter(bool include);
Core::Ptr<ZR::Interfaces::IFilter> CreateBboxFilter(const std::string& field, ZR::Interfaces::IBoundingBox2d* box);
Core::Ptr<ZR::Interfaces::IFilter> CreateExistsFilter(const std::string& field, bool mustExist);
Core::Ptr<ZR::Interfaces::IFilter> CreateNullFilter(const std::string& field, bool isNull);

// The spatial nodes of the tree on a shape (type code, parts); attribute nodes count as true.
bool EvaluateSpatialOnShape(ZR::Interfaces::IFilter* filter, std::uint32_t geometryType,
                            const std::vector<ShapePart>& parts);
// The attribute nodes of the tree on a shape's attributes; spatial nodes count as true.
bool EvaluateAttributesOnShape(ZR::Interfaces::IFilter* filter,
                               const std::map<std::string, ::Data::Variant>& attributes);
// Grows the extent by the extent of every query layer in the tree (DISJOINT nodes and
// their children are left out).
void ExtendByFilterExtents(ZR::Interfaces::IFilter* filter, double& minX, double& minY, double& maxX, double& maxY);
// The layer a value holds; none for Null or an empty reference.
Core::Ptr<ZR::Interfaces::IShapeLayer> ToShapeLayer(const ::Data::Variant& value);
::Data::Variant GetDictionaryValue(::Data::Interfaces::IVariantDictionary* dictionary, const ::Data::Variant& key);

} // namespace ZR::Spatial::Shape
