/*
 * Hands the layer's extent and attribute headers to callers as newly created objects, and stores
 * geometry type and extent. The getters build the object in a local pointer and detach it into the
 * out parameter last, so a failure returns false and no half-filled object gets out. No exception
 * leaves them.
 */
#include <ZR/Spatial/Shape/ShapeLayerMetadataImpl.h>

#include <Data/Exports.h>
#include <ZR/Api/Spatial/ShapeTypes.h>
#include <ZR/Spatial/Exports.h>

namespace ZR::Spatial::Shape::impl {

bool ShapeLayerMetadataImpl::GetExtent(ZR::Interfaces::IBoundingBox3d** out) {
    try {
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IBoundingBox3d> box;
        if (!ZRSpatial_CreateBoundingBox3d(box.GetAddressOf()) || !box)
            return false;
        const ZR::Interfaces::IBoundingBox3d::Box value{ExtentMin, ExtentMax};
        box->SetBox(&value);
        *out = box.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

bool ShapeLayerMetadataImpl::GetAttributeHeaders(::Data::Interfaces::IObjectList** out) {
    try {
        Core::CheckOutPointer(out);
        Core::Ptr<::Data::Interfaces::IObjectList> list;
        if (!Data_CreateObjectList(list.GetAddressOf()) || !list)
            return false;
        for (const auto& header : Attributes.GetHeaders())
            list->Add(header.Get());
        *out = list.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

void ShapeLayerMetadataImpl::SetGeometryTypeCode(std::int32_t code) {
    GeometryType = code;
    // Derived here so that the two fields change together.
    BaseKind = Api::Spatial::GeometryTypes::BaseKindOf(code);
}

void ShapeLayerMetadataImpl::SetExtent2d(double minX, double minY, double maxX, double maxY) {
    // Both corners get z 0, which makes the extent flat and drops any earlier height range.
    ExtentMin = {minX, minY, 0.0};
    ExtentMax = {maxX, maxY, 0.0};
}

} // namespace ZR::Spatial::Shape::impl
