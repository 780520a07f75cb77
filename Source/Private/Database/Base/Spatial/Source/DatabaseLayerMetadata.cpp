/*
 * Answers questions about a table described as a layer from three values fixed at construction.
 * Name, geometry types, reference system and attribute headers are asked of the held header on
 * each call, while the row count and the extent are stored and never read again from the database.
 * The extent is handed out as a new box object per call.
 */
#include <ZR/Database/Spatial/Internal/DatabaseLayerMetadataImpl.h>

#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Spatial/Exports.h>

#include <Core/Ptr.h>

namespace ZR::Database::impl {

DatabaseLayerMetadataImpl::DatabaseLayerMetadataImpl(Core::Ptr<ZR::Interfaces::IShapeHeader> information,
                                                     std::uint64_t count, const Extent& extent)
    : m_information(std::move(information)), m_count(count), m_extent(extent) {}

std::int32_t DatabaseLayerMetadataImpl::GetBaseGeometryType() { return m_information->GetBaseGeometryType(); }

std::int32_t DatabaseLayerMetadataImpl::GetGeometryType() { return m_information->GetGeometryType(); }

std::int64_t DatabaseLayerMetadataImpl::GetFeatureCount() { return static_cast<std::int64_t>(m_count); }

bool DatabaseLayerMetadataImpl::GetExtent(ZR::Interfaces::IBoundingBox3d** out) {
    try {
        // Inside the try, so that an exception from this check also reaches the caller as false.
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IBoundingBox3d> box;
        if (!ZRSpatial_CreateBoundingBox3d(box.GetAddressOf()) || !box)
            return false;
        const ZR::Interfaces::IBoundingBox3d::Box value{{m_extent.MinX, m_extent.MinY, m_extent.MinZ},
                                                        {m_extent.MaxX, m_extent.MaxY, m_extent.MaxZ}};
        // The smart pointer owns the box until Detach hands that reference to the caller; if
        // SetBox throws, the box is released and not handed out.
        box->SetBox(&value);
        *out = box.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

ZR::Interfaces::ICrs* DatabaseLayerMetadataImpl::GetCrs() {
    try {
        ZR::Interfaces::ICrs* target = m_information->GetTargetCrs();
        return target != nullptr ? target : m_information->GetSourceCrs();
    } catch (...) {
        // A failed lookup thus looks the same to the caller as a layer with neither system set:
        // both give null.
        return nullptr;
    }
}

bool DatabaseLayerMetadataImpl::GetAttributeHeaders(::Data::Interfaces::IObjectList** out) {
    return m_information->GetAttributeHeaders(out);
}

const char* DatabaseLayerMetadataImpl::GetName() { return m_information->GetName(); }

} // namespace ZR::Database::impl
