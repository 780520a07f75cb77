/*
 * Keeps a list of netCDF products and the time span that covers them all. Files are opened through
 * OpenNetCdf, and AddFile, Add and TryAdd all end in AddProduct, the one place where the list and
 * the span change together. Time queries work at two levels: ContainsTime looks at the overall
 * span alone, while GetProductsAt asks each product in turn.
 */
#include "NetCdfContainerImpl.h"

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Data/Exports.h>
#include <ZR/Spatial/Raster/NetCdf.h>

#include <filesystem>
#include <stdexcept>

namespace ZR::Spatial::Raster::impl {

namespace {

::Data::DateTime MakeDateTime(bool (*create)(::Data::Interfaces::IDateTime**)) {
    Core::Ptr<::Data::Interfaces::IDateTime> made;
    if (!create(made.GetAddressOf()))
        throw std::runtime_error("Cannot create a date-time");
    return ::Data::DateTime(std::move(made));
}

Core::Ptr<::Data::Interfaces::IObjectList> NewList() {
    Core::Ptr<::Data::Interfaces::IObjectList> list;
    if (!Data_CreateObjectList(list.GetAddressOf()))
        throw std::runtime_error("Cannot create an object list");
    return list;
}

} // namespace

// The span starts inverted, from the latest to the earliest date-time, so the first product's
// start and end replace both bounds and an empty container contains no time.
NetCdfContainerImpl::NetCdfContainerImpl()
    : m_start(MakeDateTime(&Data_CreateMaximumDateTime)), m_end(MakeDateTime(&Data_CreateMinimumDateTime)) {}

void NetCdfContainerImpl::AddProduct(ZR::Interfaces::INetCdf& product) {
    Core::Ptr<::Data::Interfaces::IDateTime> start;
    Core::Ptr<::Data::Interfaces::IDateTime> end;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { product.GetTimeRange(start.GetAddressOf(), end.GetAddressOf(), error); });
    // Everything that can fail is done before the container changes.
    ::Data::DateTime newStart = m_start;
    ::Data::DateTime newEnd = m_end;
    // A start equal to or before the current one replaces it; the clone keeps the span apart from
    // the product's own date-time object.
    if (m_start->CompareTo(start.GetRaw()) >= 0)
        newStart = ::Data::DateTime(start).Clone();
    // A product without an end leaves the current end as it is.
    if (!(end.IsEmpty() ? true : end->CompareTo(m_end.GetInterface().GetRaw()) < 0))
        newEnd = ::Data::DateTime(end).Clone();
    // The append can still throw when memory runs out, so it comes before the span is assigned.
    m_products.emplace_back(&product);
    m_start = std::move(newStart);
    m_end = std::move(newEnd);
}

bool NetCdfContainerImpl::AddFile(const char* path, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(path);
        AddProduct(*OpenNetCdf(path));
        return true;
    });
}

bool NetCdfContainerImpl::Add(ZR::Interfaces::INetCdf* product, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(product);
        AddProduct(*product);
        return true;
    });
}

bool NetCdfContainerImpl::TryAdd(const char* path) {
    Core::CheckNotNull(path);
    if (!std::filesystem::exists(std::filesystem::path(path))) {
        Platform::Logger::LogRecord(Platform::Logger::LevelDebug, __func__, __FILE__, __LINE__,
                                    "File [%s] does not exists!", std::string(path));
        return false;
    }
    Core::Ptr<ZR::Interfaces::INetCdf> product;
    try {
        // A file that exists but that OpenNetCdf rejects, for instance one from another sensor,
        // gives false and leaves the container as it was.
        product = OpenNetCdf(path);
    } catch (const std::exception&) {
        return false;
    }
    AddProduct(*product);
    return true;
}

bool NetCdfContainerImpl::GetTimeRange(::Data::Interfaces::IDateTime** start, ::Data::Interfaces::IDateTime** end,
                                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        // Callers get clones, so changing a returned date-time cannot move the container's span.
        // Both are made before either output is written.
        Core::Ptr<::Data::Interfaces::IDateTime> first = m_start.Clone().GetInterface();
        Core::Ptr<::Data::Interfaces::IDateTime> last = m_end.Clone().GetInterface();
        *start = first.Detach();
        *end = last.Detach();
        return true;
    });
}

bool NetCdfContainerImpl::GetProductsAt(::Data::Interfaces::IDateTime* time, ::Data::Interfaces::IObjectList** out,
                                        Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        auto list = NewList();
        for (const auto& product : m_products) {
            // The test sits inside the loop, so a null time is an error only when there is a
            // product to ask; an empty container returns an empty list.
            if (time == nullptr)
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<::Data::Interfaces::IDateTime>());
            const bool contains =
                Core::CallChecked([&](Core::IErrorCode** inner) { return product->ContainsTime(time, inner); });
            if (contains)
                list->Add(product.GetRaw());
        }
        *out = list.Detach();
        return true;
    });
}

bool NetCdfContainerImpl::GetProducts(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        auto list = NewList();
        for (const auto& product : m_products)
            list->Add(product.GetRaw());
        *out = list.Detach();
        return true;
    });
}

bool NetCdfContainerImpl::ContainsTime(::Data::Interfaces::IDateTime* time) {
    if (time == nullptr)
        return false;
    try {
        // Both ends are inclusive. Gaps between products count as inside: with products on days 1
        // and 3, a time on day 2 gives true here although no product may cover it.
        return m_start->CompareTo(time) <= 0 && m_end->CompareTo(time) >= 0;
    } catch (...) {
        return false;
    }
}

} // namespace ZR::Spatial::Raster::impl
