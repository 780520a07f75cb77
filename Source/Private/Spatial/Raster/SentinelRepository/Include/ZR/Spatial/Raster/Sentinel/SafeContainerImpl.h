/*
 * Keeps opened products behind shared references in a plain list, a map by day and a map by
 * identifier, next to a cached footprint layer. The three collections describe one set of
 * products, so code that changes one of them must keep the others in step. The count is taken from
 * the list alone.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <ZR/Interfaces/ISafeContainer.h>
#include <ZR/Spatial/Raster/Sentinel/SafeImpl.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::Spatial::Raster::Sentinel::impl {

class SafeContainerImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::ISafeContainer> {
public:
    SafeContainerImpl();

    bool Add(const char* folder, Core::IErrorCode** error) override;
    bool TryAdd(const char* folder, Core::IErrorCode** error) override;
    bool GetDates(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool GetProductsAtDate(::Data::Interfaces::IDateTime* day, ::Data::Interfaces::IObjectList** out,
                           Core::IErrorCode** error) override;
    bool GetProducts(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    ZR::Interfaces::ISafe* GetProduct(const char* identifier, Core::IErrorCode** error) override;
    bool HasDate(::Data::Interfaces::IDateTime* day) override;
    // Null becomes an empty name, not "Unnamed", which only stands until the first call. A pointer
    // from GetName must not be used after this assignment.
    void SetName(const char* name) override { m_name = name != nullptr ? name : ""; }
    const char* GetName() override { return m_name.c_str(); }
    ZR::Interfaces::IShapeLayer* GetFootprints() override;
    std::size_t GetCount() override { return m_products.size(); }
    bool FindLatestDate(::Data::Interfaces::IDateTime* date, ZR::Interfaces::IBoundingBox2d* area,
                        ZR::Interfaces::ICrs* crs, ::Data::Interfaces::IDateTime** result,
                        Core::IErrorCode** error) override;

    // Whole seconds since 1970 of the day the start time names (its first ten characters).
    static std::int64_t AcquisitionDayKey(const std::string& startTime);

private:
    void AddProduct(const Core::Ptr<SafeImpl>& product);
    // Being const, it cannot fill m_footprints itself; the caller has to store the returned layer
    // there.
    Core::Ptr<ZR::Interfaces::IShapeLayer> BuildFootprints() const;

    std::vector<Core::Ptr<SafeImpl>> m_products;
    // Keyed as AcquisitionDayKey computes it: a start time beginning "2021-06-01" gives
    // 1622505600, whatever the hour. Several products may share a day, hence the vector.
    std::unordered_map<std::int64_t, std::vector<Core::Ptr<SafeImpl>>> m_byDay;
    std::unordered_map<std::string, Core::Ptr<SafeImpl>> m_byIdentifier;
    std::string m_name = "Unnamed";
    Core::Ptr<ZR::Interfaces::IShapeLayer> m_footprints;
    ZR::Spatial::Shape::CrsTransformationChoice m_queryTransformation{nullptr, true};
    std::int32_t m_querySource = 0;
    std::int32_t m_queryTarget = 0;
};

} // namespace ZR::Spatial::Raster::Sentinel::impl
