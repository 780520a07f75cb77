#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/IShapeHeader.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>

#include <cstdint>

namespace ZR::Database::impl {

// A table described as a layer: the layer information of a layer built from the
// table, the table's row count and the extent of its geometries.
class DatabaseLayerMetadataImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::IShapeLayerMetadata> {
public:
    struct Extent {
        double MinX, MinY, MinZ, MaxX, MaxY, MaxZ;
    };

    DatabaseLayerMetadataImpl(Core::Ptr<ZR::Interfaces::IShapeHeader> information, std::uint64_t count,
                              const Extent& extent);

    std::int32_t GetBaseGeometryType() override;
    std::int32_t GetGeometryType() override;
    std::int64_t GetFeatureCount() override;
    bool GetExtent(ZR::Interfaces::IBoundingBox3d** out) override;
    // The target CRS of the layer information when set, else its source CRS.
    ZR::Interfaces::ICrs* GetCrs() override;
    bool GetAttributeHeaders(::Data::Interfaces::IObjectList** out) override;
    const char* GetName() override;

private:
    ~DatabaseLayerMetadataImpl() override = default;

    Core::Ptr<ZR::Interfaces::IShapeHeader> m_information;
    std::uint64_t m_count;
    Extent m_extent;
};

} // namespace ZR::Database::impl
