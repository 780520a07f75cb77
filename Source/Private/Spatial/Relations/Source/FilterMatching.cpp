#include <ZR/Spatial/Relations/FilterMatching.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/VariantDictionary.h>
#include <ZR/Interfaces/IShapeObject.h>
#include <ZR/Spatial/Relations/ShapeFilters.h>

#include <exception>
#include <stdexcept>

namespace ZR::Spatial::Shape {

namespace {

using ZR::Data::impl::FilterImpl;
using ZR::Interfaces::IFilter;

FilterImpl* NodeOf(IFilter* filter) { return ZR::Data::AsFilterImpl(filter); }

bool IsSpatialNode(const FilterImpl& node) { return IsSpatialOperator(node.GetOperator()); }

// The node passes ((own xor negated) or any OR child) and every AND child, as the
// filter's own evaluation; `own` gives the node's term with its negation applied.
template <class Own>
bool EvaluateTree(FilterImpl& node, const Own& own) {
    bool result = own(node);
    for (std::size_t i = 0; !result && i < node.OrFilters().size(); ++i) {
        FilterImpl* child = NodeOf(node.OrFilters()[i].GetRaw());
        if (child == nullptr)
            Core::detail::ThrowNull(Core::TypeName<IFilter>());
        result = EvaluateTree(*child, own);
    }
    for (std::size_t i = 0; result && i < node.AndFilters().size(); ++i) {
        FilterImpl* child = NodeOf(node.AndFilters()[i].GetRaw());
        if (child == nullptr)
            Core::detail::ThrowNull(Core::TypeName<IFilter>());
        result = EvaluateTree(*child, own);
    }
    return result;
}

template <class Visit>
void VisitNodes(IFilter* filter, const Visit& visit) {
    FilterImpl* node = NodeOf(filter);
    if (node == nullptr)
        return;
    visit(*node);
    for (const auto& child : node->OrFilters())
        VisitNodes(child.GetRaw(), visit);
    for (const auto& child : node->AndFilters())
        VisitNodes(child.GetRaw(), visit);
}

// The geometry a spatial node compares against: kept by the node or the first shape of
// its operand layer.
FilterGeometry OperandGeometry(const FilterImpl& node) {
    if (const auto* spatial = dynamic_cast<const impl::SpatialFilter*>(&node))
        return spatial->Geometry;
    const Core::Ptr<ZR::Interfaces::IShapeLayer> layer = ToShapeLayer(node.Value());
    if (layer.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    ZR::Interfaces::IShapeObject* shape = layer->GetShapeObjectCount() > 0 ? layer->GetShapeObject(0) : nullptr;
    if (shape == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
    return FilterGeometryFromShapeObject(Core::Ptr<ZR::Interfaces::IShapeObject>(shape));
}

// A spatial condition whose matches lie within the extent of its operand.
bool IsBoundingCondition(const FilterImpl& node) {
    return IsSpatialNode(node) && node.GetOperator() != SpatialOperation::Disjoint && !node.IsNegated();
}

// Every record the node passes meets the operand of some bounding condition of its tree:
// its OR group ((own) or OR children) is bounded throughout, or one AND child is.
bool BoundedBySpatialOperands(const FilterImpl& node) {
    bool group = IsBoundingCondition(node);
    for (std::size_t i = 0; group && i < node.OrFilters().size(); ++i) {
        const FilterImpl* child = NodeOf(node.OrFilters()[i].GetRaw());
        group = child != nullptr && BoundedBySpatialOperands(*child);
    }
    if (group)
        return true;
    for (const auto& andChild : node.AndFilters())
        if (const FilterImpl* child = NodeOf(andChild.GetRaw()); child != nullptr && BoundedBySpatialOperands(*child))
            return true;
    return false;
}

} // namespace

bool FilterHasSpatialCondition(IFilter* filter) {
    bool found = false;
    VisitNodes(filter, [&](const FilterImpl& node) { found = found || IsSpatialNode(node); });
    return found;
}

bool FilterMatchesAttributes(IFilter* filter, const std::map<std::string, ::Data::Variant>& values) {
    if (filter == nullptr || filter->IsEmpty())
        return true;
    FilterImpl* root = NodeOf(filter);
    ::Data::VariantDictionary row;
    for (const auto& [name, value] : values)
        row.SetValue(::Data::Variant::FromString(name), value);
    ::Data::Interfaces::IVariantDictionary* raw = row.GetInterface().GetRaw();
    if (root == nullptr || !FilterHasSpatialCondition(filter)) {
        Core::ErrorCode error;
        const bool passes = filter->Evaluate(raw, error.GetAddressOf());
        if (error)
            throw std::runtime_error(std::string(error.GetMessage()));
        return passes;
    }
    try {
        return EvaluateTree(
            *root, [&](FilterImpl& node) { return IsSpatialNode(node) || node.EvaluateNode(raw) != node.IsNegated(); });
    } catch (const std::exception& failure) {
        throw std::runtime_error(failure.what());
    }
}

bool FilterMatchesGeometry(IFilter* filter, std::int32_t kind, const std::vector<ShapePart>& parts) {
    FilterImpl* root = NodeOf(filter);
    if (root == nullptr || root->IsEmpty() || !FilterHasSpatialCondition(filter))
        return true;
    const std::uint8_t valueClass = GeometryClassOfType(kind);
    return EvaluateTree(*root, [&](FilterImpl& node) {
        if (!IsSpatialNode(node))
            return true;
        const FilterGeometry operand = OperandGeometry(node);
        return EvaluateSpatialOperation(valueClass, parts, operand.Class, operand.Parts, node.GetOperator()) !=
               node.IsNegated();
    });
}

Geometry::BoundingBox<Geometry::Point2<double>> GetFilterExtent(IFilter* filter) {
    auto extent = Geometry::BoundingBox<Geometry::Point2<double>>::Empty();
    // The operands bound the matches only when every match must meet one of them: an
    // OR alternative without a spatial condition of its own may match anywhere.
    FilterImpl* root = NodeOf(filter);
    if (root == nullptr || !BoundedBySpatialOperands(*root))
        return extent;
    VisitNodes(filter, [&](const FilterImpl& node) {
        // Matches of DISJOINT and of negated conditions lie outside the operand.
        if (!IsBoundingCondition(node))
            return;
        for (const ShapePart& part : OperandGeometry(node).Parts)
            for (const auto& point : part.Points)
                extent.Extend({point.x, point.y});
    });
    return extent;
}

} // namespace ZR::Spatial::Shape
