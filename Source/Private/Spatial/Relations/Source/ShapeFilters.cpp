/*
 * Evaluates filter conditions on rows and on shapes, and builds the nodes that hold them. The row
 * nodes take their setting from the operand variant, while a spatial node decodes its query shape
 * once, when it is built, and then compares it with the value of each row. For shapes without a
 * row, one function answers the spatial nodes of a tree and another the attribute nodes, each
 * passing nodes of the other kind. A last walk over the tree widens a caller's box by the query
 * layers. Unusable operands end in exceptions.
 */
#include <ZR/Spatial/Relations/ShapeFilters.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/FilterComparison.h>
#include <ZR/Interfaces/IShapeObject.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <stdexcept>

namespace ZR::Spatial::Shape {

namespace {

using ZR::Data::impl::FilterImpl;
using ZR::Interfaces::IFilter;
using ::Data::Structures::ValueKind;
using ::Data::Structures::ValueType;

FilterImpl* NodeOf(IFilter* filter) { return ZR::Data::AsFilterImpl(filter); }

// The Bool operand: Double and Float truncated, other value kinds the 32-bit integer
// of the value area; references are refused.
std::int32_t OperandAsInteger(const ::Data::Variant& value) {
    if (value.GetKind() != ValueKind::Value)
        throw std::runtime_error("Must be value type!");
    if (value.GetType() == ValueType::Double || value.GetType() == ValueType::Float) {
        const double number = value.ToDouble();
        // The cast is undefined outside the 32-bit range, so larger numbers are clamped and NaN,
        // which fails both comparisons, gives 0. The limits lie one beyond the range because
        // fractions are cut off: -2147483648.5 still fits, 3e9 becomes 2147483647 and 0.5 becomes
        // 0, which the filters read as false.
        if (!(number > -2147483649.0 && number < 2147483648.0))
            return number != number ? 0
                                    : (number < 0 ? std::numeric_limits<std::int32_t>::min()
                                                  : std::numeric_limits<std::int32_t>::max());
        return static_cast<std::int32_t>(number);
    }
    // The bytes are copied because the value area is raw storage, not an integer object.
    std::int32_t integer = 0;
    std::memcpy(&integer, value.Value, sizeof integer);
    return integer;
}

void CheckRow(::Data::Interfaces::IVariantDictionary* row) {
    if (row == nullptr)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IVariantDictionary>());
}

bool IsNullValue(const ::Data::Structures::_VARIANT& value) {
    const auto type = ::Data::Structures::TypeOf(value);
    if (type == static_cast<std::uint16_t>(ValueType::Null))
        return true;
    // Only pointers and references hold an address here. Without the kind test a plain integer 0
    // could be taken for null.
    const auto kind = ::Data::Structures::KindOf(value);
    return kind != static_cast<std::uint16_t>(ValueKind::Value) && ::Data::Structures::HeldAddress(value) == nullptr;
}

// The first shape of the query layer as a geometry record.
FilterGeometry QueryGeometry(const Core::Ptr<ZR::Interfaces::IShapeLayer>& layer) {
    if (layer.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    // The count is checked before shape 0 is asked for, so an empty layer ends in the same error
    // as a null shape. Further shapes are not looked at.
    ZR::Interfaces::IShapeObject* shape = layer->GetShapeObjectCount() > 0 ? layer->GetShapeObject(0) : nullptr;
    if (shape == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
    return FilterGeometryFromShapeObject(Core::Ptr<ZR::Interfaces::IShapeObject>(shape));
}

} // namespace

Core::Ptr<ZR::Interfaces::IShapeLayer> ToShapeLayer(const ::Data::Variant& value) {
    // Null, a reference without an object and a pointer without an address all give an empty
    // layer, leaving it to the caller to refuse it. Plain values and pointers that hold an address
    // throw.
    if (value.GetType() == ValueType::Null)
        return {};
    if (value.GetKind() == ValueKind::Reference) {
        Core::IObject* object = value.GetObject();
        if (object == nullptr)
            return {};
        return Core::Ptr<ZR::Interfaces::IShapeLayer>(object);
    }
    if (value.GetKind() == ValueKind::Pointer && ::Data::Structures::HeldAddress(value) == nullptr)
        return {};
    throw std::runtime_error("Must be reference type! Must implement Core::IObject interface!");
}

::Data::Variant GetDictionaryValue(::Data::Interfaces::IVariantDictionary* dictionary, const ::Data::Variant& key) {
    CheckRow(dictionary);
    ::Data::Variant value;
    Core::CallChecked([&](Core::IErrorCode** error) { return dictionary->GetValue(&key, &value, error); });
    return value;
}

namespace impl {

// The class declares the layer before the geometry, so the layer is set when QueryGeometry reads
// it; swapping the two members would break this. The layer is kept because CompareValue decodes
// row values against it.
SpatialFilter::SpatialFilter(const std::string& column, std::int32_t operation, const ::Data::Variant& value)
    : FilterImpl(column, operation, value), FilterLayer(ToShapeLayer(value)), Geometry(QueryGeometry(FilterLayer)) {}

SpatialFilter::~SpatialFilter() = default;

bool SpatialFilter::CompareValue(const ::Data::Structures::_VARIANT* value) {
    // These two checks stand outside the try block so that their messages reach the caller; a
    // standard exception thrown inside it is replaced by one general message.
    if (value == nullptr)
        throw std::runtime_error("Cannot be nullptr!");
    if (::Data::Structures::TypeOf(*value) > ::Data::Structures::MaxValueType)
        throw std::runtime_error(
            "Variant type is undefined! Did you forget to zero out the VARIANT structure? It appears uninitialized!");
    try {
        Core::Ptr<ZR::Interfaces::IShapeLayer> layer = FilterLayer;
        const ::Data::Variant operand(value);
        const FilterGeometry decoded =
            FilterGeometryFromValue(layer.GetRaw(), operand, m_operator == SpatialOperation::Disjoint);
        // The row's geometry comes first and the query second. The order matters for WITHIN and
        // CONTAINS: a row point inside a query polygon is WITHIN it, and swapped operands would
        // turn that around.
        return EvaluateSpatialOperation(decoded.Class, decoded.Parts, Geometry.Class, Geometry.Parts, m_operator);
    } catch (const std::exception&) {
        throw std::runtime_error("Filter did not match any operation");
    }
}

// The row is not even checked for null, unlike in the nodes below.
bool IncludeFilter::EvaluateNode(::Data::Interfaces::IVariantDictionary*) { return OperandAsInteger(m_value) != 0; }

bool ExistsFilter::EvaluateNode(::Data::Interfaces::IVariantDictionary* row) {
    CheckRow(row);
    const auto key = ::Data::Variant::FromString(m_fieldName);
    // Asks for the key alone and does not look at the value, whereas NullFilter examines the value
    // too.
    const bool present = Core::CallChecked([&](Core::IErrorCode** error) { return row->Contains(&key, error); });
    // With operand 0 the answer is turned around, so a missing key gives true.
    return OperandAsInteger(m_value) != 0 ? present : !present;
}

bool NullFilter::EvaluateNode(::Data::Interfaces::IVariantDictionary* row) {
    CheckRow(row);
    const auto key = ::Data::Variant::FromString(m_fieldName);
    // No error slot is passed, so a lookup that yields no pointer is simply read as null: IS NULL
    // holds for it and IS NOT NULL does not.
    const ::Data::Structures::_VARIANT* value = row->GetValuePointer(&key, nullptr);
    if (OperandAsInteger(m_value) != 0)
        return value == nullptr || IsNullValue(*value);
    return value != nullptr && !IsNullValue(*value);
}

bool BboxFilter::EvaluateNode(::Data::Interfaces::IVariantDictionary* row) {
    // An operand that is no 2-D box, or a box object without a box, is refused before the row is
    // read.
    auto* boxObject = dynamic_cast<ZR::Interfaces::IBoundingBox2d*>(m_value.GetObject());
    if (boxObject == nullptr || boxObject->GetBox() == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IBoundingBox2d>());
    const auto box = *boxObject->GetBox();
    const ::Data::Variant entry = GetDictionaryValue(row, ::Data::Variant::FromString("geom"));
    Core::Ptr<ZR::Interfaces::IShapeObject> shape(entry.GetObject());
    // The box starts inside out, with the largest double as minimum and the lowest as maximum. If
    // the shape supplies no box it stays so and meets no ordinary operand box, which makes the
    // condition false.
    double minX = std::numeric_limits<double>::max(), minY = minX;
    double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
    ZR::Interfaces::IBoundingBox3d* raw = nullptr;
    if (shape->GetBoundingBox(&raw) && raw != nullptr) {
        // Takes charge of the returned box object and keeps it alive while b points into it.
        auto held = Core::Ptr<ZR::Interfaces::IBoundingBox3d>::Adopt(raw);
        if (const auto* b = raw->GetBox()) {
            minX = b->min.x;
            minY = b->min.y;
            maxX = b->max.x;
            maxY = b->max.y;
        }
    }
    return BoxesMeet(minX, minY, maxX, maxY, box.min.x, box.min.y, box.max.x, box.max.y);
}

} // namespace impl

void CreateSpatialFilter(Core::Ptr<IFilter>& target, const std::string& column, std::int32_t operation,
                         const ::Data::Variant& value) {
    // The node is built before the assignment, so target keeps its earlier filter when the
    // constructor throws for a missing layer or shape.
    target = Core::MakeObject<impl::SpatialFilter>(column, operation, value);
}

Core::Ptr<IFilter> CreateIncludeFilter(bool include) {
    // The flag is stored as a Bool operand, which EvaluateNode reads back as zero or not zero.
    return Core::MakeObject<impl::IncludeFilter>(std::string(), 0, ::Data::Variant(include));
}

Core::Ptr<IFilter> CreateBboxFilter(const std::string& field, ZR::Interfaces::IBoundingBox2d* box) {
    return Core::MakeObject<impl::BboxFilter>(field, 0,
                                              ::Data::Variant(Core::Ptr<ZR::Interfaces::IBoundingBox2d>(box)));
}

Core::Ptr<IFilter> CreateExistsFilter(const std::string& field, bool mustExist) {
    return Core::MakeObject<impl::ExistsFilter>(field, 0, ::Data::Variant(mustExist));
}

Core::Ptr<IFilter> CreateNullFilter(const std::string& field, bool isNull) {
    return Core::MakeObject<impl::NullFilter>(field, 1, ::Data::Variant(isNull));
}

bool EvaluateSpatialOnShape(IFilter* filter, std::uint32_t geometryType, const std::vector<ShapePart>& parts) {
    FilterImpl* node = NodeOf(filter);
    // A node that is not spatial answers for its whole subtree: its children are not visited.
    if (node == nullptr || node->IsEmpty() || !IsSpatialOperator(node->GetOperator()))
        return true;
    // Only the node's operator and value are used, so this works whatever the node's class. The
    // query shape is read from the layer anew on each call.
    const FilterGeometry query = QueryGeometry(ToShapeLayer(node->Value()));
    bool result = EvaluateSpatialOperation(GeometryClassOfType(static_cast<std::int32_t>(geometryType)), parts,
                                           query.Class, query.Parts, node->GetOperator());
    // The recursive call stands left of the operator, so every child is evaluated even when the
    // result is already settled, and an unusable operand in any visited child throws. OR children
    // are folded in before AND children: false, then an OR child true, then an AND child false
    // gives false.
    for (const auto& child : node->OrFilters())
        result = EvaluateSpatialOnShape(child.GetRaw(), geometryType, parts) || result;
    for (const auto& child : node->AndFilters())
        result = EvaluateSpatialOnShape(child.GetRaw(), geometryType, parts) && result;
    return result;
}

bool EvaluateAttributesOnShape(IFilter* filter, const std::map<std::string, ::Data::Variant>& attributes) {
    FilterImpl* node = NodeOf(filter);
    if (node == nullptr || node->IsEmpty() || IsSpatialOperator(node->GetOperator()))
        return true;
    bool own = true;
    // Operator 0 compares nothing, so the node's own term stays true and its children can still
    // decide.
    if (node->GetOperator() != 0) {
        // A missing attribute makes the own term false before negation is applied. A negated
        // condition on an attribute the shape lacks therefore passes.
        const auto found = attributes.find(node->GetFieldName());
        // The node's operator and value alone decide, whatever its class.
        own = found != attributes.end() && node->FilterImpl::CompareValue(&found->second);
    }
    const bool negated = node->IsNegated();
    // The own term passes when it differs from the negation flag: true and not negated, or false
    // and negated.
    bool result = own != negated;
    // OR children are asked only when the own term failed, and the first that passes ends the
    // search. The assignment inside the condition is meant: result keeps the last child's answer,
    // and stays false when there are no children.
    if (own == negated)
        for (const auto& child : node->OrFilters())
            if ((result = EvaluateAttributesOnShape(child.GetRaw(), attributes)))
                break;
    // Each AND child must pass, whether the own term or an OR child made the result true; the
    // first failure ends the loop.
    for (const auto& child : node->AndFilters()) {
        if (!result)
            break;
        result = EvaluateAttributesOnShape(child.GetRaw(), attributes);
    }
    return result;
}

void ExtendByFilterExtents(IFilter* filter, double& minX, double& minY, double& maxX, double& maxY) {
    FilterImpl* node = NodeOf(filter);
    // Leaving here skips the children too, so a spatial node below an attribute node adds nothing
    // to the box.
    if (node == nullptr || node->IsEmpty() || !IsSpatialOperator(node->GetOperator()) ||
        node->GetOperator() == SpatialOperation::Disjoint)
        return;
    const Core::Ptr<ZR::Interfaces::IShapeLayer> layer = ToShapeLayer(node->Value());
    // A missing layer is an error, while a layer that reports no extent merely leaves the box as
    // it is.
    if (layer.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    ZR::Interfaces::IBoundingBox3d* raw = nullptr;
    if (layer->GetExtent(&raw) && raw != nullptr) {
        auto held = Core::Ptr<ZR::Interfaces::IBoundingBox3d>::Adopt(raw);
        if (const auto* b = raw->GetBox()) {
            // The caller's box is only ever widened, so its starting values count: 0 to 10 with a
            // layer from 5 to 20 becomes 0 to 20. To get the layers' extent alone, start with the
            // minimum above the maximum.
            minX = std::min(minX, b->min.x);
            minY = std::min(minY, b->min.y);
            maxX = std::max(maxX, b->max.x);
            maxY = std::max(maxY, b->max.y);
        }
    }
    for (const auto& child : node->OrFilters())
        ExtendByFilterExtents(child.GetRaw(), minX, minY, maxX, maxY);
    // AND children widen the box just as OR children do; it is a union and is not narrowed to
    // where all conditions overlap.
    for (const auto& child : node->AndFilters())
        ExtendByFilterExtents(child.GetRaw(), minX, minY, maxX, maxY);
}

} // namespace ZR::Spatial::Shape
