/*
 * Declares the container that holds netCDF products together with a name and the time span
 * covering them. The adding methods feed one shared routine, which keeps the product list and the
 * span in step, and the queries read from those two.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/DateTime.h>
#include <ZR/Interfaces/INetCdfContainer.h>

#include <string>
#include <vector>

namespace ZR::Spatial::Raster::impl {

// netCDF products in the order added; the time span only widens.
class NetCdfContainerImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::INetCdfContainer> {
public:
    NetCdfContainerImpl();

    bool AddFile(const char* path, Core::IErrorCode** error) override;
    bool Add(ZR::Interfaces::INetCdf* product, Core::IErrorCode** error) override;
    bool TryAdd(const char* path) override;
    bool GetTimeRange(::Data::Interfaces::IDateTime** start, ::Data::Interfaces::IDateTime** end,
                      Core::IErrorCode** error) override;
    bool GetProductsAt(::Data::Interfaces::IDateTime* time, ::Data::Interfaces::IObjectList** out,
                       Core::IErrorCode** error) override;
    bool GetProducts(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) override;
    bool ContainsTime(::Data::Interfaces::IDateTime* time) override;
    void SetName(const char* name) override { m_name = name != nullptr ? name : ""; }
    const char* GetName() override { return m_name.c_str(); }
    std::uint64_t GetCount() override { return m_products.size(); }

    // Throws on failure instead of filling an error pointer, and is the shared last step of the
    // three adding methods.
    void AddProduct(ZR::Interfaces::INetCdf& product);

private:
    // Holds a counted reference to each product; adding the same product twice lists it twice.
    std::vector<Core::Ptr<ZR::Interfaces::INetCdf>> m_products;
    // Never null to callers: SetName turns a null name into an empty one.
    std::string m_name = "Unnamed";
    ::Data::DateTime m_start;
    ::Data::DateTime m_end;
};

} // namespace ZR::Spatial::Raster::impl
