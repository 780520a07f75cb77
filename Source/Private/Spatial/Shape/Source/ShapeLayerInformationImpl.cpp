/*
 * Answers questions about a layer's metadata across an interface boundary: its extent, its
 * attribute headers and its schema. Attribute questions are passed on to the Attributes table,
 * while the extent is copied into a new box object. Results returned through an out pointer are
 * detached from their smart pointer at the end, so the reference passes to the caller. GetExtent,
 * GetAttributeHeaders and GetSchema turn exceptions into false, whereas CreateSchema runs inside
 * Core::CallBoundary with the caller's error pointer.
 */
#include <ZR/Spatial/Shape/ShapeLayerInformationImpl.h>

#include <Core/ErrorCode.h>
#include <Data/Exports.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

namespace ZR::Spatial::Shape::impl {

ShapeLayerInformationImpl::ShapeLayerInformationImpl() : Style(CreateStyleObject(Structures::_STYLE())) {}

bool ShapeLayerInformationImpl::GetExtent(ZR::Interfaces::IBoundingBox3d** out) {
    try {
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IBoundingBox3d> box;
        if (!ZRSpatial_CreateBoundingBox3d(box.GetAddressOf()) || !box)
            return false;
        // The layer extent is flat, so both corners get height 0.0: an extent from (1, 2) to (5,
        // 8) becomes (1, 2, 0) to (5, 8, 0).
        const ZR::Interfaces::IBoundingBox3d::Box value{{LayerExtent.min.x, LayerExtent.min.y, 0.0},
                                                        {LayerExtent.max.x, LayerExtent.max.y, 0.0}};
        box->SetBox(&value);
        *out = box.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

ZR::Interfaces::IAttributeHeader* ShapeLayerInformationImpl::GetAttributeHeader(const char* name) const {
    // A null name is answered here and does not reach the table.
    return name == nullptr ? nullptr : Attributes.FindAttribute(name);
}

bool ShapeLayerInformationImpl::GetAttributeHeaders(::Data::Interfaces::IObjectList** out) const {
    try {
        Core::CheckOutPointer(out);
        Core::Ptr<::Data::Interfaces::IObjectList> list;
        if (!Data_CreateObjectList(list.GetAddressOf()) || !list)
            return false;
        for (const auto& header : Attributes.GetHeaders())
            list->Add(header.GetRaw());
        *out = list.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

bool ShapeLayerInformationImpl::ContainsAttribute(const char* name) const {
    return name != nullptr && Attributes.Contains(name);
}

bool ShapeLayerInformationImpl::CreateSchema(::Data::Interfaces::ISchema** out, Core::IErrorCode** error) const {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = Attributes.CreateSchema().Detach();
        return true;
    });
}

bool ShapeLayerInformationImpl::GetSchema(::Data::Interfaces::ISchema** out) const {
    try {
        Core::CheckOutPointer(out);
        Core::Ptr<::Data::Interfaces::ISchema> schema = Attributes.GetSchema();
        *out = schema.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace ZR::Spatial::Shape::impl
