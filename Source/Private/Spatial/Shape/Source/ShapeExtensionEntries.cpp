// The entries of ZR::Interfaces::IShapeLayer3 and IShapeObject2 on the in-memory layer and
// its shapes: argument checks and error conventions over the model's own operations.

#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Core/TypeName.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IString.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ZR::Spatial::Shape::impl {

namespace {

// Lets a body without a result serve as an entry: reaching its end means success, and failure is
// signalled only by throwing.
template <class F>
bool Boundary(Core::IErrorCode** error, F&& body) {
    return Core::CallBoundary(error, [&]() -> bool {
        body();
        return true;
    });
}

// A failed result of the model as an error of the entry.
void Check(const Platform::Logger::AppResult& result) {
    if (!result.Success)
        throw std::runtime_error(result.Message);
}

Core::Ptr<::Data::Interfaces::IObjectList> NewList() {
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    // Both the result and the pointer are checked, so callers can use the list without a test of
    // their own.
    if (!Data_CreateObjectList(list.GetAddressOf()) || !list)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IObjectList>());
    return list;
}

} // namespace

// ---------------------------------------------------------------- IShapeLayer3

ShapeObjectImpl* ShapeLayerImpl::OwnShape(ZR::Interfaces::IShapeObject* shape) const {
    // The cast gives null for a null pointer as well as for a shape of another implementation, so
    // both end in the same exception as a shape of another layer, whose position is negative.
    auto* own = dynamic_cast<ShapeObjectImpl*>(shape);
    if (own == nullptr || PositionOf(own) < 0)
        throw std::runtime_error("Shape does not belong in this layer!");
    return own;
}

// Null is a valid argument here and clears the whole selection. The inner call, without the error
// argument, reaches the model's own overload and not this entry.
bool ShapeLayerImpl::SelectShapeObject(ZR::Interfaces::IShapeObject* shape, bool toggle, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        if (shape == nullptr)
            DeselectAllShapeObjects();
        else
            Check(SelectShapeObject(OwnShape(shape), toggle));
    });
}

bool ShapeLayerImpl::DeselectShapeObject(ZR::Interfaces::IShapeObject* shape, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        // Unlike in SelectShapeObject, null is an error here.
        Core::CheckNotNull(shape);
        Check(DeselectShapeObject(OwnShape(shape)));
    });
}

// Has no error to report through: null and shapes of another implementation are simply not
// selected.
bool ShapeLayerImpl::IsShapeObjectSelected(ZR::Interfaces::IShapeObject* shape) {
    auto* own = dynamic_cast<ShapeObjectImpl*>(shape);
    return own != nullptr && IsSelected(own);
}

bool ShapeLayerImpl::GetSelectedShapeObjects(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckOutPointer(out);
        // The list is handed over only once it is filled. If something throws earlier, the smart
        // pointer releases it.
        Core::Ptr<::Data::Interfaces::IObjectList> list = NewList();
        for (ShapeObjectImpl* shape : m_selection.Shapes())
            list->Add(shape);
        *out = list.Detach();
    });
}

bool ShapeLayerImpl::SetStyleRecord(const Structures::_STYLE* record, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckNotNull(record);
        SetStyleRecord(*record);
    });
}

bool ShapeLayerImpl::AddShapeObjectToGroup(const char* columnName, const ::Data::Structures::_VARIANT* value,
                                           const Structures::_STYLE* style, ZR::Interfaces::IShapeObject* shape,
                                           Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckNotNull(columnName);
        Core::CheckNotNull(value);
        Core::CheckNotNull(style);
        // Checked before the group is looked up, so a shape that is not in this layer cannot leave
        // a new, empty group behind.
        ShapeObjectImpl* own = OwnShape(shape);
        // The style is required even when the group already exists.
        ShapeGroup* group = GetOrCreateGroup(columnName, ::Data::Variant(value), *style);
        if (group == nullptr)
            throw std::runtime_error(std::string("Group of ") + columnName + " cannot be created");
        Check(group->AddShapeToGroup(own));
    });
}

// The result holds each shape once, in layer order. A box with swapped or NaN limits matches
// neither branch and gives an empty list, not an error.
bool ShapeLayerImpl::GetShapeObjectsMeetingBox(double minX, double minY, double maxX, double maxY,
                                               ::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckOutPointer(out);
        std::vector<ShapeObjectImpl*> found;
        // Only equality on both axes makes a point; a box with width zero but some height takes
        // the second branch.
        if (minX == maxX && minY == maxY) {
            // A point: the shapes it meets, by the box search's rule for a point.
            GetShapesInBoundingBox(Box2{{minX, minY}, {maxX, maxY}}, found);
        } else if (minX <= maxX && minY <= maxY && !m_shapes.empty()) {
            // The shapes' boxes alone: the box test would also read the layer's fill style.
            const double low[2] = {minX, minY};
            const double high[2] = {maxX, maxY};
            Index().Search(low, high, [&](ShapeObjectImpl* const& shape) {
                found.push_back(shape);
                // True keeps the search going, as every hit is wanted.
                return true;
            });
        }
        // Keeps the first occurrence of each shape, whichever search delivered it.
        std::unordered_set<ShapeObjectImpl*> seen;
        std::vector<std::pair<std::int64_t, ShapeObjectImpl*>> ordered;
        for (ShapeObjectImpl* shape : found)
            if (seen.insert(shape).second)
                ordered.emplace_back(PositionOf(shape), shape);
        // Pairs sort by position first, which makes the order independent of how the index happens
        // to visit its entries.
        std::sort(ordered.begin(), ordered.end());
        Core::Ptr<::Data::Interfaces::IObjectList> list = NewList();
        for (const auto& entry : ordered)
            list->Add(entry.second);
        *out = list.Detach();
    });
}

// ---------------------------------------------------------------- IShapeObject2

bool ShapeObjectImpl::GetLabelText(::Data::Interfaces::IString** out, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Core::CheckOutPointer(out);
        // The overload without arguments builds the text; this entry only wraps it.
        const std::string text = GetLabelText();
        Core::Ptr<::Data::Interfaces::IString> string;
        Data_CreateString(string.GetAddressOf());
        // Success is judged by the pointer and not by the call's result.
        if (!string)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IString>());
        // The length is passed along, so the text is not measured by a terminating zero.
        string->SetUtf8(text.data(), text.size());
        *out = string.Detach();
    });
}

bool ShapeObjectImpl::SetAttributeValueUnmarked(const char* name, const ::Data::Structures::_VARIANT* value,
                                                Core::IErrorCode** error) {
    // Calls CallBoundary directly because the body has a result of its own: an unknown attribute
    // name returns false without throwing, while a null name or value is an error.
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(value);
        AttributeHeader* header = Information().Attributes.FindAttribute(name);
        return header != nullptr && SetAttributeValue(header, ::Data::Variant(value), false);
    });
}

} // namespace ZR::Spatial::Shape::impl
