// The cached layer: creation, paging and the operations answered without a query of
// the source. The source queries are in CachedShapeLayerQueries.cpp.

#include "CachedShapeLayerImpl.h"

#include <Core/StringFunctions.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>

#include <ZR/Spatial/Shape/Exports.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <Data/Variant.h>
#include <ZR/Spatial/Exports.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

namespace ZR::Spatial::Shape::impl {

namespace {

constexpr const char* SourceFile = "Source/ZR/Spatial/Shape/CachedShapeLayerImpl";

template <class F>
bool Boundary(Core::IErrorCode** error, F&& body) {
    return Core::CallBoundary(error, [&]() -> bool {
        body();
        return true;
    });
}

// The integer primary key of a GeoPackage table when it is the row identifier, so that
// a plain scan and a key range read rows in the same order; empty otherwise.
std::string FindRowKeyColumn(const std::string& path, const std::string& table) {
    try {
        auto reader = Core::MakeObject<Backends::Geopackage::impl::GeopackageReaderImpl>(path);
        std::string key;
        int keys = 0;
        for (const auto& column : reader->GetTableColumns(table)) {
            if (!column.PrimaryKey)
                continue;
            ++keys;
            if (Core::ToLower(column.DeclaredType) == "integer")
                key = column.Name;
        }
        return keys == 1 ? key : std::string();
    } catch (const std::exception&) {
        return std::string();
    }
}

// An integer key read as a signed 64-bit one (an unsigned 64-bit key may not fit).
bool IsInteger(const ::Data::Variant& value) {
    using ::Data::Structures::ValueType;
    const ValueType type = value.GetType();
    return ::Data::Structures::IsIntegerType(type) && type != ValueType::UInt64;
}

bool IsGeopackagePath(const std::string& path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    return Core::ToLower(path.substr(dot)) == ".gpkg";
}

} // namespace

// ---------------------------------------------------------------- creation

CachedShapeLayerImpl::CachedShapeLayerImpl(std::uint64_t pageSize, std::string path, std::string table)
    : m_pageSize(pageSize), m_path(std::move(path)), m_table(std::move(table)) {}

CachedShapeLayerImpl::~CachedShapeLayerImpl() = default;

Core::Ptr<CachedShapeLayerImpl> CachedShapeLayerImpl::Create(const std::string& path,
                                                             const std::optional<std::string>& tableName,
                                                             std::uint64_t pageSize) {
    if (pageSize == 0)
        throw std::runtime_error("CacheSize param must be greater than 0. This number means how many ShapeObjects are "
                                 "loaded in the memory at once.");
    const bool geopackage = tableName.has_value();
    const std::string table = tableName.value_or(std::string());
    Core::Ptr<CachedShapeLayerImpl> layer =
        Core::Ptr<CachedShapeLayerImpl>::Adopt(new CachedShapeLayerImpl(pageSize, path, table));

    Core::CallChecked([&](Core::IErrorCode** error) {
        return geopackage ? ZRSpatialShape_LoadShapeLayerMetadataFromGeopackage(path.c_str(), table.c_str(),
                                                                                layer->m_metadata.GetAddressOf(), error)
                          : ZRSpatialShape_LoadShapeLayerMetadataFromShapefile(path.c_str(),
                                                                               layer->m_metadata.GetAddressOf(), error);
    });
    if (!layer->m_metadata)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayerMetadata>());

    layer->m_window = geopackage ? LoadGeopackageSample(path, table, {}) : LoadShapefileSample(path, {});
    if (!layer->m_window)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    layer->m_window->Clone(false, layer->m_query.GetAddressOf());
    layer->m_window->Clone(false, layer->m_added.GetAddressOf());
    if (!layer->m_query || !layer->m_added)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());

    layer->m_windowStart = 0;
    layer->m_windowEnd = 5;
    const std::int64_t count = layer->m_metadata->GetFeatureCount();
    layer->m_sourceCount = count > 0 ? static_cast<std::uint64_t>(count) : 0;
    layer->PrepareTransformation(nullptr);

    if (geopackage && IsGeopackagePath(path)) {
        layer->m_keyColumn = FindRowKeyColumn(path, table);
        layer->RememberKeys(0, *layer->m_window);
    }
    return layer;
}

void CachedShapeLayerImpl::PrepareTransformation(ZR::Interfaces::ICrs* target) {
    ZR::Interfaces::ICrs* source = m_metadata->GetCrs();
    const std::optional<std::int32_t> from =
        target != nullptr ? std::optional<std::int32_t>(target->GetSrsId()) : std::nullopt;
    const std::optional<std::int32_t> to =
        source != nullptr ? std::optional<std::int32_t>(source->GetSrsId()) : std::nullopt;
    if (m_transformation.HasTransformation() && from == m_transformationFrom && to == m_transformationTo)
        return;
    m_transformationFrom.reset();
    m_transformationTo.reset();
    CreateCrsTransformation(m_transformation, target, source);
    m_transformationFrom = from;
    m_transformationTo = to;
}

// ---------------------------------------------------------------- Core::IObject

void CachedShapeLayerImpl::AddReference() noexcept { m_count.fetch_add(1); }

void CachedShapeLayerImpl::Release() noexcept {
    if (m_count.fetch_sub(1) - 1 > 0)
        return;
    delete this;
}

void CachedShapeLayerImpl::Lock() { m_lock.lock(); }
bool CachedShapeLayerImpl::TryLock() { return m_lock.try_lock(); }
void CachedShapeLayerImpl::Unlock() { m_lock.unlock(); }

// ---------------------------------------------------------------- paging

CachedShapeLayerImpl::LayerPtr CachedShapeLayerImpl::Fetch(std::uint64_t offset, std::uint64_t count,
                                                           const PageBoxes& boxes,
                                                           ZR::Interfaces::IFilter* filter) const {
    LayerPtr layer = LoadLayerPage(m_path, m_table, offset, count, boxes, filter);
    if (!layer)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
    return layer;
}

void CachedShapeLayerImpl::RememberKeys(std::uint64_t offset, ZR::Interfaces::IShapeLayer& run) {
    if (m_keyColumn.empty())
        return;
    const std::int32_t count = run.GetShapeObjectCount();
    if (count <= 0)
        return;
    for (const std::int32_t i : {0, count - 1}) {
        ZR::Interfaces::IShapeObject* shape = run.GetShapeObject(i);
        ::Data::Variant key;
        Core::Ptr<Core::IErrorCode> error;
        if (shape == nullptr ||
            !shape->GetAttributeVariantByNameOrAlias(m_keyColumn.c_str(), &key, error.GetAddressOf()) || error ||
            !IsInteger(key)) {
            // Keys that cannot be read: positions are read by offset from now on.
            m_keyColumn.clear();
            m_keys.clear();
            return;
        }
        m_keys[offset + static_cast<std::uint64_t>(i)] = key.ToInt64();
    }
}

CachedShapeLayerImpl::LayerPtr CachedShapeLayerImpl::FetchRun(std::uint64_t offset, std::uint64_t count) {
    LayerPtr run;
    auto anchor = m_keys.upper_bound(offset);
    if (!m_keyColumn.empty() && anchor != m_keys.begin()) {
        // Rows from the nearest known key on: no scan of every row before the window.
        --anchor;
        run = LoadGeopackageKeyPage(m_path, m_table, m_keyColumn, anchor->second, offset - anchor->first, count);
    } else {
        run = Fetch(offset, count, {}, nullptr);
    }
    RememberKeys(offset, *run);
    return run;
}

void CachedShapeLayerImpl::MoveWindow(std::uint64_t start) {
    LayerPtr page = FetchRun(start, m_pageSize);
    // The window layer may have a target CRS: the page's shapes follow it before they move.
    page->SetTargetCrs(m_window->GetTargetCrs());
    m_window->ClearShapeObjects();
    Core::CallChecked([&](Core::IErrorCode** error) { return m_window->BeginShapeInsertion(error); });
    Core::Ptr<::Data::Interfaces::IObjectList> moved;
    Core::Ptr<Core::IErrorCode> failure;
    m_window->AddShapeObjectsFromShapeLayer(page.GetRaw(), moved.GetAddressOf(), failure.GetAddressOf());
    Core::CallChecked([&](Core::IErrorCode** error) { return m_window->EndShapeInsertion(error); });
    if (failure)
        throw std::runtime_error(std::string(failure->GetMessage(), failure->GetLength()));
    m_windowStart = start;
    m_windowEnd = start + m_pageSize;
}

ZR::Interfaces::IShapeObject* CachedShapeLayerImpl::GetShapeObject(std::int32_t index) {
    const Guard guard(m_lock);
    if (index < 0)
        return nullptr;
    const auto i = static_cast<std::uint64_t>(index);
    if (i >= m_sourceCount) {
        const std::uint64_t j = i - m_sourceCount;
        return j < static_cast<std::uint64_t>(std::max(0, m_added->GetShapeObjectCount()))
                   ? m_added->GetShapeObject(static_cast<std::int32_t>(j))
                   : nullptr;
    }
    if (i >= m_windowStart && i < m_windowEnd)
        return m_window->GetShapeObject(static_cast<std::int32_t>(i - m_windowStart));
    if (i == m_windowEnd) {
        try {
            MoveWindow(m_windowEnd);
        } catch (const std::exception& exception) {
            Platform::Logger::Log(Platform::Logger::LevelError,
                                  "ZR::Spatial::Shape::impl::CachedShapeLayerImpl::_abi_GetShapeObject", SourceFile,
                                  __LINE__, ("Layer: " + LayerName() + ", Exception: " + exception.what()).c_str());
            return nullptr;
        }
    } else {
        MoveWindow(i / m_pageSize * m_pageSize);
    }
    return m_window->GetShapeObject(static_cast<std::int32_t>(i - m_windowStart));
}

ZR::Interfaces::IShapeObject* CachedShapeLayerImpl::GetShapeObjectAt(std::int32_t index) {
    return GetShapeObject(index);
}

// ---------------------------------------------------------------- refusals

std::string CachedShapeLayerImpl::LayerName() const {
    const char* name = m_metadata ? m_metadata->GetName() : nullptr;
    return name != nullptr ? name : "";
}

void CachedShapeLayerImpl::Refuse(const char* format) const {
    throw std::runtime_error(Core::StringFormat(format, LayerName()));
}

void CachedShapeLayerImpl::LogRefusal(const char* message, const std::source_location& location) const {
    Platform::Logger::Log(Platform::Logger::LevelError, location.function_name(), SourceFile,
                          static_cast<std::int32_t>(location.line()), message);
}

namespace {
constexpr const char* DataModelRefusal =
    "Unsupported operation! Cannot change data model when data is being fetched from the external data source!";
constexpr const char* ImmutableRefusal = "Layer %s is loaded as immutable. Modifications are not allowed";
} // namespace

std::int32_t CachedShapeLayerImpl::IndexOf(ZR::Interfaces::IShapeObject*) {
    LogRefusal("Unsupported operation. Will be implemented in the future!");
    return -1;
}

void CachedShapeLayerImpl::SetSourceCrs(ZR::Interfaces::ICrs*) {
    LogRefusal("Unsupported operation. Source CRS cannot be changed on the layer!");
}

void CachedShapeLayerImpl::ChangeShapeType(std::int32_t) {
    Refuse("Layer %s is loaded as cached. Geometry type modifications are not allowed");
}

void CachedShapeLayerImpl::RemoveAllAttributes() { LogRefusal(DataModelRefusal); }

ZR::Interfaces::IAttributeHeader* CachedShapeLayerImpl::AddAttributeHeader(const char*, std::int32_t,
                                                                           Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> ZR::Interfaces::IAttributeHeader* {
        Refuse("Layer %s is loaded as cached. Modifications to data model or geometry are not allowed");
    });
}

bool CachedShapeLayerImpl::RemoveAttributeHeader(const char*) {
    LogRefusal(DataModelRefusal);
    return false;
}

bool CachedShapeLayerImpl::RenameAttributeHeader(const char*, const char*, Core::IErrorCode** error) {
    return Boundary(error, [&] { Refuse(ImmutableRefusal); });
}

bool CachedShapeLayerImpl::SetAttributeHeaderType(const char*, std::int32_t, Core::IErrorCode** error) {
    return Boundary(error, [&] { Refuse(ImmutableRefusal); });
}

bool CachedShapeLayerImpl::SortShapes(const char*, bool, Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Refuse("Layer %s is loaded as immutable. Modifications are not allowed. Sorting is not supported");
    });
}

bool CachedShapeLayerImpl::RebuildSpatialIndex(Core::IErrorCode** error) {
    return Boundary(error, [&] {
        Refuse("Layer %s is loaded as immutable. Modifications are not allowed. Index cannot be rebuilt");
    });
}

// ---------------------------------------------------------------- forwarded to the added-shapes layer

ZR::Interfaces::IShapeObject* CachedShapeLayerImpl::CreateShapeObject() {
    const Guard guard(m_lock);
    return m_added->CreateShapeObject();
}

ZR::Interfaces::IShapeObject* CachedShapeLayerImpl::CreateShapeObjectFromWkb(const std::uint8_t* wkb,
                                                                             std::uint64_t size) {
    const Guard guard(m_lock);
    return m_added->CreateShapeObjectFromWkb(wkb, size);
}

ZR::Interfaces::IShapeObject* CachedShapeLayerImpl::CreateShapeObjectFromWkt(const char* text, std::uint64_t length) {
    const Guard guard(m_lock);
    return m_added->CreateShapeObjectFromWkt(text, length);
}

ZR::Interfaces::IShapeObject* CachedShapeLayerImpl::CreateShapeObjectFromText(const char* text, std::uint64_t length) {
    const Guard guard(m_lock);
    return m_added->CreateShapeObjectFromText(text, length);
}

ZR::Interfaces::IShapeObject* CachedShapeLayerImpl::AddShapeObjectCopy(ZR::Interfaces::IShapeObject* source) {
    const Guard guard(m_lock);
    return m_added->AddShapeObjectCopy(source);
}

bool CachedShapeLayerImpl::AddShapeObjectsFromShapeLayer(ZR::Interfaces::IShapeLayer* source,
                                                         ::Data::Interfaces::IObjectList** out,
                                                         Core::IErrorCode** error) {
    const Guard guard(m_lock);
    return m_added->AddShapeObjectsFromShapeLayer(source, out, error);
}

bool CachedShapeLayerImpl::RemoveShapeObject(ZR::Interfaces::IShapeObject* shape) {
    const Guard guard(m_lock);
    return m_added->RemoveShapeObject(shape);
}

void CachedShapeLayerImpl::RecalculateExtent() {
    const Guard guard(m_lock);
    m_added->RecalculateExtent();
}

bool CachedShapeLayerImpl::BeginShapeInsertion(Core::IErrorCode** error) {
    const Guard guard(m_lock);
    return m_added->BeginShapeInsertion(error);
}

bool CachedShapeLayerImpl::EndShapeInsertion(Core::IErrorCode** error) {
    const Guard guard(m_lock);
    return m_added->EndShapeInsertion(error);
}

ZR::Interfaces::ICrs* CachedShapeLayerImpl::GetSpareCrs() {
    const Guard guard(m_lock);
    return m_added->GetSpareCrs();
}

ZR::Interfaces::ICrs* CachedShapeLayerImpl::GetTargetCrs() {
    const Guard guard(m_lock);
    return m_added->GetTargetCrs();
}

ZR::Interfaces::IAttributeHeader* CachedShapeLayerImpl::GetAttributeHeader(const char* name) {
    const Guard guard(m_lock);
    return m_added->GetAttributeHeader(name);
}

bool CachedShapeLayerImpl::GetAttributeHeaders(::Data::Interfaces::IObjectList** out) {
    const Guard guard(m_lock);
    return m_added->GetAttributeHeaders(out);
}

bool CachedShapeLayerImpl::ContainsAttribute(const char* name) {
    const Guard guard(m_lock);
    return m_added->ContainsAttribute(name);
}

bool CachedShapeLayerImpl::CreateSchema(::Data::Interfaces::ISchema** out, Core::IErrorCode** error) {
    const Guard guard(m_lock);
    return m_added->CreateSchema(out, error);
}

bool CachedShapeLayerImpl::GetAttributeSchema(::Data::Interfaces::ISchema** out, Core::IErrorCode** error) {
    const Guard guard(m_lock);
    return m_added->GetAttributeSchema(out, error);
}

const char* CachedShapeLayerImpl::GetName() {
    const Guard guard(m_lock);
    return m_added->GetName();
}

const char* CachedShapeLayerImpl::GetLayerKind() {
    const Guard guard(m_lock);
    return m_added->GetLayerKind();
}

const char* CachedShapeLayerImpl::GetUuidText() {
    const Guard guard(m_lock);
    return m_added->GetUuidText();
}

const char* CachedShapeLayerImpl::GetIdentifierName() {
    const Guard guard(m_lock);
    return m_added->GetIdentifierName();
}

void CachedShapeLayerImpl::SetName(const char* name) {
    const Guard guard(m_lock);
    m_added->SetName(name);
}

void CachedShapeLayerImpl::SetLayerKind(const char* kind) {
    const Guard guard(m_lock);
    m_added->SetLayerKind(kind);
}

void CachedShapeLayerImpl::SetUuidText(const char* text) {
    const Guard guard(m_lock);
    m_added->SetUuidText(text);
}

void CachedShapeLayerImpl::SetIdentifierName(const char* name) {
    const Guard guard(m_lock);
    m_added->SetIdentifierName(name);
}

bool CachedShapeLayerImpl::ContainsAlias(const char* alias) {
    const Guard guard(m_lock);
    return m_added->ContainsAlias(alias);
}

bool CachedShapeLayerImpl::GetAliases(::Data::Interfaces::IObjectList** out) {
    const Guard guard(m_lock);
    return m_added->GetAliases(out);
}

ZR::Interfaces::IShapeStyle* CachedShapeLayerImpl::GetStyle() {
    const Guard guard(m_lock);
    return m_added->GetStyle();
}

bool CachedShapeLayerImpl::GetStyleDocument(::Data::Interfaces::IJsonDocument** out, Core::IErrorCode** error) {
    const Guard guard(m_lock);
    return m_added->GetStyleDocument(out, error);
}

ZR::Interfaces::IShapeHeader* CachedShapeLayerImpl::GetShapeHeader() {
    const Guard guard(m_lock);
    return m_added->GetShapeHeader();
}

void CachedShapeLayerImpl::SetLayerUuid(const ::Data::Structures::_UUID* uuid) {
    const Guard guard(m_lock);
    Core::PtrCast<ZR::Interfaces::IShapeLayer2>(m_added)->SetLayerUuid(uuid);
}

bool CachedShapeLayerImpl::GetLayerUuid(::Data::Structures::_UUID* out) {
    const Guard guard(m_lock);
    return Core::PtrCast<ZR::Interfaces::IShapeLayer2>(m_added)->GetLayerUuid(out);
}

void CachedShapeLayerImpl::SetModified(bool) {}
bool CachedShapeLayerImpl::IsModified() { return false; }

void CachedShapeLayerImpl::SetReadOnly(bool value) {
    const Guard guard(m_lock);
    Core::PtrCast<ZR::Interfaces::IShapeLayer2>(m_added)->SetReadOnly(value);
}

bool CachedShapeLayerImpl::IsReadOnly() {
    const Guard guard(m_lock);
    return Core::PtrCast<ZR::Interfaces::IShapeLayer2>(m_added)->IsReadOnly();
}

void CachedShapeLayerImpl::SetModificationLock(bool value) {
    const Guard guard(m_lock);
    Core::PtrCast<ZR::Interfaces::IShapeLayer2>(m_added)->SetModificationLock(value);
}

bool CachedShapeLayerImpl::IsModificationLocked() {
    const Guard guard(m_lock);
    return Core::PtrCast<ZR::Interfaces::IShapeLayer2>(m_added)->IsModificationLocked();
}

std::uint64_t CachedShapeLayerImpl::GetShapeCounter() { return 0; }

// ---------------------------------------------------------------- metadata and window layer answers

// A column of no declared kind (GEOMETRY) holds the kind its shapes have: the window's
// loader fits it to the shapes it reads.
std::int32_t CachedShapeLayerImpl::GetBaseGeometryType() {
    if (const std::int32_t kind = m_metadata->GetBaseGeometryType(); kind != 0)
        return kind;
    const Guard guard(m_lock);
    return m_window->GetBaseGeometryType();
}

std::int32_t CachedShapeLayerImpl::GetGeometryType() {
    const std::int32_t type = m_metadata->GetGeometryType();
    if (m_metadata->GetBaseGeometryType() != 0)
        return type;
    const Guard guard(m_lock);
    return m_window->GetGeometryType() | (type & 0x3000);
}
ZR::Interfaces::ICrs* CachedShapeLayerImpl::GetSourceCrs() { return m_metadata->GetCrs(); }

std::int32_t CachedShapeLayerImpl::GetEffectiveGeometryType() {
    const Guard guard(m_lock);
    return m_window->GetEffectiveGeometryType();
}

std::int32_t CachedShapeLayerImpl::GetEffectiveGeometryTypeWithZ() {
    const Guard guard(m_lock);
    return m_window->GetEffectiveGeometryTypeWithZ();
}

std::int32_t CachedShapeLayerImpl::GetZFlag() {
    const Guard guard(m_lock);
    return m_window->GetZFlag();
}

std::int32_t CachedShapeLayerImpl::GetAttributeCount() {
    const Guard guard(m_lock);
    return m_window->GetAttributeCount();
}

std::int32_t CachedShapeLayerImpl::GetShapeObjectCount() {
    const Guard guard(m_lock);
    const std::uint64_t total = m_sourceCount + static_cast<std::uint64_t>(std::max(0, m_added->GetShapeObjectCount()));
    return static_cast<std::int32_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::int32_t>::max()));
}

bool CachedShapeLayerImpl::GetExtent(ZR::Interfaces::IBoundingBox3d** out) {
    const Guard guard(m_lock);
    // Any failure is answered with false and nothing handed out.
    try {
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IBoundingBox3d> added;
        if (!m_added->GetExtent(added.GetAddressOf()) || !added || added->GetBox() == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IBoundingBox3d>());
        ZR::Interfaces::IBoundingBox3d::Box box = *added->GetBox();
        if (m_sourceCount != 0) {
            Core::Ptr<ZR::Interfaces::IBoundingBox3d> source;
            if (!m_metadata->GetExtent(source.GetAddressOf()) || !source || source->GetBox() == nullptr)
                Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IBoundingBox3d>());
            const auto& extent = *source->GetBox();
            if (extent.min.x > extent.max.x || extent.min.y > extent.max.y)
                throw std::runtime_error("The source has no extent");
            box.min.x = std::min(box.min.x, extent.min.x);
            box.min.y = std::min(box.min.y, extent.min.y);
            box.max.x = std::max(box.max.x, extent.max.x);
            box.max.y = std::max(box.max.y, extent.max.y);
        }
        box.min.z = 0.0;
        box.max.z = 0.0;
        Core::Ptr<ZR::Interfaces::IBoundingBox3d> result;
        if (!ZRSpatial_CreateBoundingBox3d(result.GetAddressOf()) || !result)
            Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IBoundingBox3d>());
        result->SetBox(&box);
        *out = result.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------- all three inner layers

void CachedShapeLayerImpl::ClearShapeObjects() {
    const Guard guard(m_lock);
    m_added->ClearShapeObjects();
    m_query->ClearShapeObjects();
    m_window->ClearShapeObjects();
    m_sourceCount = 0;
}

bool CachedShapeLayerImpl::ContainsShapeObject(ZR::Interfaces::IShapeObject* shape) {
    const Guard guard(m_lock);
    return m_added->ContainsShapeObject(shape) || m_query->ContainsShapeObject(shape) ||
           m_window->ContainsShapeObject(shape);
}

void CachedShapeLayerImpl::SetTargetCrs(ZR::Interfaces::ICrs* crs) {
    const Guard guard(m_lock);
    m_added->SetTargetCrs(crs);
    m_window->SetTargetCrs(crs);
    m_query->SetTargetCrs(crs);
    PrepareTransformation(crs);
}

bool CachedShapeLayerImpl::SetAttributeSchema(::Data::Interfaces::ISchema* schema, Core::IErrorCode** error) {
    const Guard guard(m_lock);
    m_added->SetAttributeSchema(schema, error);
    m_query->SetAttributeSchema(schema, error);
    return m_window->SetAttributeSchema(schema, error);
}

bool CachedShapeLayerImpl::AddAlias(ZR::Interfaces::IAttributeHeader* header, const char* alias) {
    const Guard guard(m_lock);
    if (header == nullptr)
        return false;
    const char* name = header->GetName();
    if (name == nullptr)
        return false;
    ZR::Interfaces::IShapeLayer* layers[] = {m_added.GetRaw(), m_window.GetRaw(), m_query.GetRaw()};
    for (ZR::Interfaces::IShapeLayer* layer : layers)
        if (!layer->ContainsAttribute(name))
            return false;
    bool result = false;
    for (ZR::Interfaces::IShapeLayer* layer : layers)
        result = layer->AddAlias(layer->GetAttributeHeader(name), alias);
    return result;
}

bool CachedShapeLayerImpl::RemoveAlias(const char* alias) {
    const Guard guard(m_lock);
    m_added->RemoveAlias(alias);
    m_window->RemoveAlias(alias);
    return m_query->RemoveAlias(alias);
}

void CachedShapeLayerImpl::RemoveAliasesOf(ZR::Interfaces::IAttributeHeader* header) {
    const Guard guard(m_lock);
    m_added->RemoveAliasesOf(header);
    m_window->RemoveAliasesOf(header);
    m_query->RemoveAliasesOf(header);
}

void CachedShapeLayerImpl::RemoveAllAliases() {
    const Guard guard(m_lock);
    m_added->RemoveAllAliases();
    m_window->RemoveAllAliases();
    m_query->RemoveAllAliases();
}

bool CachedShapeLayerImpl::ApplyStyleDocument(::Data::Interfaces::IJsonDocument* document, Core::IErrorCode** error) {
    const Guard guard(m_lock);
    m_added->ApplyStyleDocument(document, error);
    m_window->ApplyStyleDocument(document, error);
    return m_query->ApplyStyleDocument(document, error);
}

bool CachedShapeLayerImpl::ColorizeShapesWithColorMap(const char* columnName, ZR::Interfaces::IColorMap* colorMap,
                                                      Core::IErrorCode** error) {
    const Guard guard(m_lock);
    m_added->ColorizeShapesWithColorMap(columnName, colorMap, error);
    m_window->ColorizeShapesWithColorMap(columnName, colorMap, error);
    return m_query->ColorizeShapesWithColorMap(columnName, colorMap, error);
}

bool CachedShapeLayerImpl::RecolorizeShapes(ZR::Interfaces::IColorMap* colorMap, Core::IErrorCode** error) {
    const Guard guard(m_lock);
    m_added->RecolorizeShapes(colorMap, error);
    m_window->RecolorizeShapes(colorMap, error);
    return m_query->RecolorizeShapes(colorMap, error);
}

bool CachedShapeLayerImpl::ResetShapeDisplay(Core::IErrorCode** error) {
    const Guard guard(m_lock);
    m_added->ResetShapeDisplay(error);
    m_window->ResetShapeDisplay(error);
    return m_query->ResetShapeDisplay(error);
}

bool CachedShapeLayerImpl::ColorizeShapes(const char* columnName, Core::IErrorCode** error) {
    const Guard guard(m_lock);
    m_added->ColorizeShapes(columnName, error);
    m_window->ColorizeShapes(columnName, error);
    return m_query->ColorizeShapes(columnName, error);
}

bool CachedShapeLayerImpl::ColorizeShapesByValues(const char* columnName, ::Data::Interfaces::IVariantPairList* values,
                                                  Core::IErrorCode** error) {
    const Guard guard(m_lock);
    m_added->ColorizeShapesByValues(columnName, values, error);
    m_window->ColorizeShapesByValues(columnName, values, error);
    return m_query->ColorizeShapesByValues(columnName, values, error);
}

bool CachedShapeLayerImpl::RefreshColorization(Core::IErrorCode** error) {
    const Guard guard(m_lock);
    m_added->RefreshColorization(error);
    m_window->RefreshColorization(error);
    return m_query->RefreshColorization(error);
}

} // namespace ZR::Spatial::Shape::impl
