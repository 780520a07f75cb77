/*
 * Keeps loaded products in three structures: a list in load order, buckets by acquisition day, and
 * a map by identifier. Both ways of adding end in AddProduct, which fills all three and drops the
 * cached footprint layer. That layer is built on demand from the list, one shape per product, and
 * FindLatestDate searches it by area after bringing the caller's box into the layer's CRS. Days
 * are keyed by the POSIX time of their midnight in UTC, so a date used for a lookup has to name
 * that exact instant.
 */
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/Sentinel/SafeContainerImpl.h>

#include <ZR/Spatial/Raster/RasterUtils.h>
#include <ZR/Spatial/Raster/Sentinel/SentinelRepository.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <Core/ErrorCode.h>
#include <Data/DateTime.h>
#include <Data/Exports.h>
#include <Data/ObjectList.h>
#include <Data/Variant.h>
#include <Platform/Logger.h>

#include <algorithm>
#include <stdexcept>

namespace ZR::Spatial::Raster::Sentinel::impl {

namespace {

constexpr const char* TryAddName = "ZR::Spatial::Raster::Sentinel::impl::SafeContainerImpl::TryAdd";
constexpr std::int32_t PolygonLayer = 3;

// Inverse of KeyOf: the dates GetDates hands out turn back into the same keys when given to
// GetProductsAtDate or HasDate.
Core::Ptr<::Data::Interfaces::IDateTime> DateTimeAt(std::int64_t seconds) {
    Core::Ptr<::Data::Interfaces::IDateTime> time;
    if (!Data_CreateDateTimeFromPosixTime(seconds, time.GetAddressOf()) || !time)
        Core::detail::ThrowNotAccessible(Core::TypeName<::Data::Interfaces::IDateTime>());
    return time;
}

// The time of day is kept, not cut off. A date at 10:00 UTC gives a key 36000 seconds above that
// day's midnight and so matches no bucket in m_byDay.
std::int64_t KeyOf(::Data::Interfaces::IDateTime* day) {
    if (day == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<::Data::Interfaces::IDateTime>());
    return day->ToPosixTime();
}

// The unordered-map text of a missing key.
[[noreturn]] void ThrowMissingKey() { throw std::out_of_range("invalid unordered_map<K, T> key"); }

::Data::ObjectList ListOf(const std::vector<Core::Ptr<SafeImpl>>& products) {
    ::Data::ObjectList list;
    for (const Core::Ptr<SafeImpl>& product : products)
        list.GetInterface()->Add(static_cast<ZR::Interfaces::ISafe*>(product.GetRaw()));
    return list;
}

// Year, month and day of the start time's first ten characters split at "-", or none.
bool DayParts(const std::string& startTime, int& year, int& month, int& day) {
    // "2021-06-15T10:20:21Z" is cut to "2021-06-15" and gives 2021, 6 and 15. Empty pieces are
    // dropped, so a doubled "-" does not count as a part, while "2021-06" has only two and returns
    // false with the outputs untouched.
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : startTime.substr(0, 10)) {
        if (c == '-') {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        pieces.push_back(piece);
    if (pieces.size() != 3)
        return false;
    // std::stoi throws when a piece does not begin with a number, so text in three parts that is
    // no date ends in an exception and not in false.
    year = std::stoi(pieces[0]);
    month = std::stoi(pieces[1]);
    day = std::stoi(pieces[2]);
    return true;
}

// Core::CallChecked supplies the error slot for the write, which spares BuildFootprints an error
// variable for each attribute.
void Set(ZR::Interfaces::IShapeObject& shape, ZR::Interfaces::IAttributeHeader* header, const ::Data::Variant& value) {
    Core::CallChecked([&](Core::IErrorCode** error) { return shape.SetAttributeValueByHeader(header, &value, error); });
}

} // namespace

SafeContainerImpl::SafeContainerImpl() = default;

// Products of one day share one key whatever their time: "2021-06-15T10:20:21Z" and
// "2021-06-15T23:59:59Z" both become "2021-06-15T00:00:00Z", which is 1623715200.
std::int64_t SafeContainerImpl::AcquisitionDayKey(const std::string& startTime) {
    // A date alone reads as noon: the day's midnight in UTC is named in full.
    return ::Data::DateTime::FromIso8601(startTime.substr(0, 10) + "T00:00:00Z")->ToPosixTime();
}

// Does not look for duplicates itself. With an identifier already present, the map entry moves to
// the new product, while the list and the day bucket hold both; TryAdd checks for this before it
// calls here.
void SafeContainerImpl::AddProduct(const Core::Ptr<SafeImpl>& product) {
    // The key first: a start time that is no date leaves the container as it was.
    const std::int64_t key = AcquisitionDayKey(product->GetStartTime());
    m_products.push_back(product);
    m_byDay[key].push_back(product);
    m_byIdentifier[product->GetIdentifier()] = product;
    // The layer mirrors m_products, so it is stale from here on. The next GetFootprints or
    // FindLatestDate builds a new one, and a raw pointer taken from GetFootprints earlier no
    // longer has the container's reference behind it.
    m_footprints = nullptr;
}

// A folder without a metadata file fails here: the SafeImpl constructor then has no "B02_10m"
// entry and throws before AddProduct is reached, so the container stays unchanged.
bool SafeContainerImpl::Add(const char* folder, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(folder);
        AddProduct(Core::MakeObject<SafeImpl>(std::string(folder)));
        return true;
    });
}

// Returns false with only a debug log entry in two expected cases, a folder without metadata and a
// product already held. Other failures while loading are exceptions inside the call boundary, as
// in Add.
bool SafeContainerImpl::TryAdd(const char* folder, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(folder);
        // Tested before the product is constructed, because the constructor throws for a folder
        // without metadata.
        if (FindMetadataFile(folder).empty()) {
            Platform::Logger::LogRecord(Platform::Logger::LevelDebug, TryAddName, __FILE__, __LINE__,
                                        "Folder [%s] is not safe structure. Missing .xml file!", folder);
            return false;
        }
        // The identifier comes from the metadata and not from the folder name, so the product must
        // be loaded in full before a duplicate can be recognised.
        const Core::Ptr<SafeImpl> product = Core::MakeObject<SafeImpl>(std::string(folder));
        if (m_byIdentifier.count(product->GetIdentifier()) != 0) {
            Platform::Logger::LogRecord(Platform::Logger::LevelDebug, TryAddName, __FILE__, __LINE__,
                                        "Folder [%s] is already loaded!", folder);
            return false;
        }
        AddProduct(product);
        return true;
    });
}

// Gives one date per day that has products, earliest first, each at midnight UTC.
bool SafeContainerImpl::GetDates(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        std::vector<std::int64_t> keys;
        keys.reserve(m_byDay.size());
        for (const auto& entry : m_byDay)
            keys.push_back(entry.first);
        // The map's own order is not relied on; sorting the numeric keys puts the days in time
        // order.
        std::sort(keys.begin(), keys.end());
        ::Data::ObjectList list;
        for (const std::int64_t key : keys)
            list.GetInterface()->Add(DateTimeAt(key).GetRaw());
        *out = Core::Ptr<::Data::Interfaces::IObjectList>(list.GetInterface()).Detach();
        return true;
    });
}

// A day without products is an error and not an empty list; HasDate answers the question without
// one.
bool SafeContainerImpl::GetProductsAtDate(::Data::Interfaces::IDateTime* day, ::Data::Interfaces::IObjectList** out,
                                          Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        // A lookup with find adds nothing. The index operator would leave an empty bucket behind,
        // which GetDates and HasDate would then report as a day.
        const auto found = m_byDay.find(KeyOf(day));
        if (found == m_byDay.end())
            ThrowMissingKey();
        *out = Core::Ptr<::Data::Interfaces::IObjectList>(ListOf(found->second).GetInterface()).Detach();
        return true;
    });
}

bool SafeContainerImpl::GetProducts(::Data::Interfaces::IObjectList** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = Core::Ptr<::Data::Interfaces::IObjectList>(ListOf(m_products).GetInterface()).Detach();
        return true;
    });
}

// The pointer is the container's own and is not detached for the caller. Identifiers are stored
// without ".SAFE", since SafeImpl removes it while reading the metadata, so a lookup has to leave
// it out too.
ZR::Interfaces::ISafe* SafeContainerImpl::GetProduct(const char* identifier, Core::IErrorCode** error) {
    return Core::CallBoundary(
        error,
        [&]() -> ZR::Interfaces::ISafe* {
            Core::CheckNotNull(identifier);
            const auto found = m_byIdentifier.find(identifier);
            if (found == m_byIdentifier.end())
                ThrowMissingKey();
            return found->second.GetRaw();
        },
        static_cast<ZR::Interfaces::ISafe*>(nullptr));
}

// Runs outside a call boundary, so the exception KeyOf throws for a null day goes straight to the
// caller.
bool SafeContainerImpl::HasDate(::Data::Interfaces::IDateTime* day) { return m_byDay.count(KeyOf(day)) != 0; }

Core::Ptr<ZR::Interfaces::IShapeLayer> SafeContainerImpl::BuildFootprints() const {
    auto layer = ZR::Spatial::Shape::impl::CreateShapeLayer(PolygonLayer);
    // The attribute types Integer, String, DateTime and Boolean as the layer's value types.
    using ::Data::Structures::ValueType;
    // The position in this table is the index into headers used further down: "gid" is 0, "time"
    // is 10, "epsg" is 12. A column inserted or moved here shifts every index after it.
    // FindLatestDate also reads "time" by its name.
    const struct {
        const char* name;
        ValueType type;
    } columns[] = {
        {"gid", ValueType::Int64},        {"identifier", ValueType::String}, {"processlvl", ValueType::String},
        {"prodtype", ValueType::String},  {"spacename", ValueType::String},  {"tileid", ValueType::String},
        {"gentime", ValueType::DateTime}, {"pb_major", ValueType::Int64},    {"pb_minor", ValueType::Int64},
        {"harmonized", ValueType::Bool},  {"time", ValueType::DateTime},     {"size", ValueType::Int64},
        {"epsg", ValueType::Int64}};
    std::vector<ZR::Interfaces::IAttributeHeader*> headers;
    for (const auto& column : columns)
        headers.push_back(Core::CallChecked([&](Core::IErrorCode** error) {
            return layer->AddAttributeHeader(column.name, static_cast<std::int32_t>(column.type), error);
        }));
    // Footprint points hold longitude as x and latitude as y in degrees, which is why the layer is
    // declared as EPSG:4326. FindLatestDate takes its target CRS from here.
    const Core::Ptr<ZR::Interfaces::ICrs> wgs84 = ZR::Spatial::Projection::CrsFromEpsg(4326);
    layer->SetSourceCrs(wgs84.GetRaw());
    layer->SetName("Sentinel2 Footprints");
    std::int64_t gid = 1;
    for (const Core::Ptr<SafeImpl>& product : m_products) {
        ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObject();
        if (shape == nullptr)
            Core::detail::ThrowNotAccessible(Core::TypeName<ZR::Interfaces::IShapeObject>());
        const std::size_t count = product->GetFootprintPointCount();
        // An empty footprint passes a null pointer with a count of 0, so the pointer is used only
        // when there are points behind it.
        const Geometry::Point3<double>* points = product->GetFootprintPoints();
        if (!shape->AddPartPoints(count > 0 ? points : nullptr, static_cast<std::int32_t>(count), false))
            throw std::runtime_error("Cannot add the footprint of " + std::string(product->GetIdentifier()));
        int year = 0, month = 0, day = 0;
        if (!DayParts(product->GetStartTime(), year, month, day))
            continue;
        ::Data::DateTime time = ::Data::DateTime::Minimum();
        // The time becomes midnight UTC of the acquisition day, the same instant as the day key.
        // Comparisons in FindLatestDate therefore work on whole days: a product sensed at 10:20 on
        // 15 June already qualifies for a search date of 15 June 00:00.
        time->SetTimeZone("Etc/UTC");
        // Year and month are in place before the day, so 29 February 2024 is set in a year that
        // has it.
        time->SetYear(year);
        time->SetMonth(month);
        time->SetDay(day);
        time->SetHour(0);
        time->SetMinute(0);
        time->SetSecond(0);
        time->SetNanosecond(0);
        std::int32_t major = 0, minor = 0;
        product->GetProcessingBaseline(&major, &minor);
        Set(*shape, headers[0], ::Data::Variant(gid++));
        Set(*shape, headers[1], ::Data::Variant::FromString(product->GetIdentifier()));
        Set(*shape, headers[2], ::Data::Variant::FromString(product->GetProcessingLevel()));
        Set(*shape, headers[3], ::Data::Variant::FromString(product->GetProductType()));
        Set(*shape, headers[4], ::Data::Variant::FromString(product->GetSpacecraftName()));
        Set(*shape, headers[5], ::Data::Variant::FromString(product->GetTileId()));
        Set(*shape, headers[6],
            ::Data::Variant(::Data::DateTime::FromIso8601(product->GetGenerationTime()).GetInterface()));
        Set(*shape, headers[7], ::Data::Variant(std::int64_t{major}));
        Set(*shape, headers[8], ::Data::Variant(std::int64_t{minor}));
        Set(*shape, headers[9], ::Data::Variant(product->IsHarmonized()));
        Set(*shape, headers[10], ::Data::Variant(time.GetInterface()));
        // The first request for a size reads the product's manifest from disk, so building the
        // layer can cost one file read per product.
        Set(*shape, headers[11], ::Data::Variant(static_cast<std::int64_t>(product->GetProductSize())));
        // A product whose image gave no usable CRS has none here, and its "epsg" attribute stays
        // unset.
        if (ZR::Interfaces::ICrs* crs = product->GetCrs())
            Set(*shape, headers[12], ::Data::Variant(std::int64_t{crs->GetSrsId()}));
    }
    return Core::Ptr<ZR::Interfaces::IShapeLayer>(layer.GetRaw());
}

// Builds the layer on first use and keeps it until the next product is added. The container owns
// the result.
ZR::Interfaces::IShapeLayer* SafeContainerImpl::GetFootprints() {
    if (!m_footprints) {
        // A failed build is reported as null only. m_footprints stays empty, so the next call
        // tries again.
        try {
            m_footprints = BuildFootprints();
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return m_footprints.GetRaw();
}

// Finds the latest acquisition day that is not after the given date, among products whose
// footprints the layer returns for the area.
bool SafeContainerImpl::FindLatestDate(::Data::Interfaces::IDateTime* date, ZR::Interfaces::IBoundingBox2d* area,
                                       ZR::Interfaces::ICrs* crs, ::Data::Interfaces::IDateTime** result,
                                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(date);
        Core::CheckNotNull(area);
        Core::CheckNotNull(crs);
        Core::CheckOutPointer(result);
        // Built directly and not through GetFootprints, so the reason for a failed build reaches
        // the call boundary instead of being reduced to null.
        if (!m_footprints)
            m_footprints = BuildFootprints();
        ZR::Interfaces::ICrs* target = m_footprints->GetSourceCrs();
        const std::int32_t sourceCode = crs->GetSrsId();
        const std::int32_t targetCode = target != nullptr ? target->GetSrsId() : 0;
        // The transformation is kept between calls and made anew only when one of the two codes
        // changes, so repeated searches in one CRS share it.
        if (sourceCode != m_querySource || targetCode != m_queryTarget) {
            ZR::Spatial::Shape::CreateCrsTransformation(m_queryTransformation, crs, target);
            // Stored only after the creation succeeded; if it throws, the same request tries to
            // create it again.
            m_querySource = sourceCode;
            m_queryTarget = targetCode;
        }
        // All four corners: a projected area's box is not a box in degrees.
        const ZR::Interfaces::IBoundingBox2d::Box* box = area->GetBox();
        const Extent query = m_queryTransformation.IsNoOp() ? Extent{box->min.x, box->min.y, box->max.x, box->max.y}
                                                            : TransformBoundingBox(m_queryTransformation, box->min.x,
                                                                                   box->min.y, box->max.x, box->max.y);
        Core::Ptr<::Data::Interfaces::IObjectList> hits;
        m_footprints->GetShapeObjectsInBoundingBox(query[0], query[1], query[2], query[3], hits.GetAddressOf());
        Core::Ptr<::Data::Interfaces::IDateTime> best;
        // A null hit list counts as no hits.
        for (std::size_t i = 0; hits && i < hits->GetCount(); ++i) {
            auto* shape = dynamic_cast<ZR::Interfaces::IShapeObject*>(hits->GetAt(i));
            ::Data::Variant value;
            if (shape != nullptr)
                Core::CallChecked(
                    [&](Core::IErrorCode** e) { return shape->GetAttributeVariantByNameOrAlias("time", &value, e); });
            // A hit that is no shape leaves the value empty and fails here, as does one without a
            // time: such hits are errors and are not passed over.
            auto* time = dynamic_cast<::Data::Interfaces::IDateTime*>(value.GetObject());
            if (time == nullptr)
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<::Data::Interfaces::IDateTime>());
            // With a search date of 20 June and hits on 10, 15 and 25 June, the 25th is dropped
            // here and the 15th then replaces the 10th as best.
            if (time->CompareTo(date) > 0)
                continue;
            if (!best || best->CompareTo(time) <= 0)
                best = Core::Ptr<::Data::Interfaces::IDateTime>(time);
        }
        // The caller gets a copy, not the date object found through the layer. Without a match
        // nothing is written here and the call still returns true, so callers must look at the
        // result and not only at the return value.
        if (best)
            best->Clone(result);
        return true;
    });
}

} // namespace ZR::Spatial::Raster::Sentinel::impl
