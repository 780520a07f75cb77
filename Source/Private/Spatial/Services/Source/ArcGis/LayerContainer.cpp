/*
 * Downloads the features of one ArcGIS layer over HTTP and collects them in a shape layer.
 * MakeDownloadSource first turns a server and a loaded layer into a self-contained source, which
 * the downloads then use. Both downloads ask for the feature count, turn offset and count into a
 * window inside that total, and append the answers page by page to one layer. They differ in who
 * cuts the pages: the server by start and size, or this code from a full list of ids. A filter is
 * applied after the download, so offset and count refer to unfiltered features.
 */
#include <ZR/Spatial/Shape/Services/ArcGis/LayerContainer.h>

#include "JsonAccess.h"

#include <Core/LogRecord.h>
#include <Core/TypeName.h>
#include <ZR/Data/FilterImpl.h>
#include <ZR/Spatial/Shape/Services/ArcGis/Features.h>

#include <algorithm>
#include <stdexcept>

namespace ZR::Spatial::Shape::Services::ArcGis {

using JsonAccess::JsonValue;

namespace {

constexpr const char* PaginationFunction = "ZR::Spatial::Shape::Services::ArcGis::GetLayerPagination";
constexpr const char* SourceFile = "Private/Spatial/Shape/Services/ArcGis/LayerContainer";

[[noreturn]] void ThrowExceeds() { throw std::runtime_error("Pagination exceeds object count limit on the server!"); }

// Tests for an empty body and nothing else; what the body holds is left to the code that parses
// it.
void CheckBody(const std::string& body) {
    if (body.empty())
        throw std::runtime_error("Failed to download items from arcgis!");
}

// Stands for "no features", and is also the target the downloads fill, so an empty result has the
// same name, geometry type, fields and id attribute as a filled one.
Core::Ptr<impl::ShapeLayerImpl> EmptyLayer(const DownloadSource& source) {
    return CreateFeatureLayer(source.Name, source.GeometryType, source.Fields, source.Wkid, source.IdAttribute);
}

// The window of a download: features [offset, offset + k) of the total, or a failure.
struct Window {
    // Zero-based. After MakeWindow, Offset + Size never passes the total.
    std::int64_t Offset = 0;
    std::int64_t Size = 0;
};

// Needs a total of zero or more, which GetFeatureCount ensures. With a total of 2500, offset 1000
// and count 0 give {1000, 1500}, and offset 2500 with count 0 gives an empty window, not a
// failure.
Window MakeWindow(std::int64_t total, std::int64_t offset, std::int64_t count) {
    offset = std::max<std::int64_t>(offset, 0);
    if (offset > total)
        ThrowExceeds();
    // Count 0 (or negative) asks for everything from the offset.
    const std::int64_t remaining = total - offset;
    // Asking for too much is an error only with a positive offset. From the start it is cut down:
    // total 2500, offset 0, count 4000 gives {0, 2500}, while offset 1000 with count 2000 throws
    // because 1500 remain.
    if (count > remaining && offset > 0)
        ThrowExceeds();
    return {offset, count > 0 ? std::min(count, remaining) : remaining};
}

// The download loops advance by this value, so a limit of zero or less must be replaced: a step of
// zero would never reach the end.
std::int64_t PageSize(const DownloadSource& source) {
    return source.MaxRecordCount > 0 ? source.MaxRecordCount : DefaultMaxRecordCount;
}

} // namespace

// Copies what the queries need, so the download functions no longer touch the server or layer
// objects. The layer's information must have been loaded before; otherwise this throws with the
// layer's name.
DownloadSource MakeDownloadSource(const ArcGisMapServer& server, const ArcGisLayer& layer) {
    // Comes before the server's client and token are paired with the layer's URL.
    CheckSameServer(server, layer.Url);
    if (!layer.Properties || !layer.Properties->Information)
        throw std::runtime_error("The information of layer '" + layer.Name + "' is not loaded");
    const FeatureLayerInfo& info = *layer.Properties->Information;
    DownloadSource source;
    source.Client = server.GetHttpClient();
    source.Token = server.GetToken();
    source.LayerUrl = layer.Url;
    source.Name = layer.Name;
    source.GeometryType = layer.GeometryType;
    source.Wkid = info.Wkid;
    source.MaxRecordCount = info.MaxRecordCount > 0 ? info.MaxRecordCount : DefaultMaxRecordCount;
    source.IdAttribute = info.IdAttributeName;
    source.Culture = server.GetInformation().Get("Culture");
    // The field list as the layer's attributes give it: the id field as the OID, the
    // others by their value type.
    for (const FieldInfo& field : info.Fields) {
        // Leaves out the geometry column by its exact name. Another spelling such as "Shape"
        // passes here, but its type "esriFieldTypeGeometry" matches no attribute type and is
        // dropped just below.
        if (field.Name == "shape" || field.Name == "SHAPE")
            continue;
        // Going from text to value type and back narrows the set of types:
        // "esriFieldTypeSmallInteger" becomes Int64 and returns as "esriFieldTypeBigInteger", and
        // "esriFieldTypeSingle" returns as "esriFieldTypeDouble".
        const auto type = ValueTypeOfAttributeType(AttributeTypeFromText(field.Type));
        if (type == ::Data::Structures::ValueType::Null)
            continue;
        // Name and type are carried over; alias, length and domain keep their defaults.
        FieldInfo rebuilt;
        rebuilt.Name = field.Name;
        rebuilt.Type = field.Name == info.IdAttributeName ? "esriFieldTypeOID" : ArcGisFieldTypeOf(type);
        source.Fields.push_back(std::move(rebuilt));
    }
    // The id name becomes part of the queries, so it is checked once here, before a request is
    // built from it.
    CheckIdentifier(source.IdAttribute);
    return source;
}

// Both downloads and the metadata start from this number. A missing "count" or an error answer
// throws; a whole double such as 2500.0 is accepted by AsInt64.
std::int64_t GetFeatureCount(const DownloadSource& source, const Envelope& envelope) {
    const std::string body = SendGetRequest(
        source.Client, MakeCountQuery(envelope, source.LayerUrl, source.IdAttribute, source.Culture), source.Token);
    rapidjson::Document document;
    JsonAccess::ParseJson(body, document, "Json content is not valid!");
    const std::int64_t count = JsonAccess::AsInt64(JsonAccess::Required(document, "count"), "count");
    // MakeWindow subtracts from this total, and a negative one would break its range checks.
    if (count < 0)
        JsonAccess::WrongType("count", "a count of zero or more");
    return count;
}

// Lets the server cut the pages by start and size. The paging flag is the caller's statement that
// the server can do so; false throws before a request is sent.
Core::Ptr<impl::ShapeLayerImpl> GetLayerPagination(bool paging, const DownloadSource& source, const Envelope& envelope,
                                                   std::int64_t offset, std::int64_t count) {
    if (!paging)
        throw std::runtime_error("Pagination is not supported by the server! Call GetLayerNoPagination!");
    const std::int64_t total = GetFeatureCount(source, envelope);
    // The casts match the %d in the format; the download itself keeps working with the 64-bit
    // values.
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, PaginationFunction, SourceFile, __LINE__,
                                "ArcGis: Page(%d, %d)", static_cast<std::int32_t>(offset),
                                static_cast<std::int32_t>(count));
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, PaginationFunction, SourceFile, __LINE__,
                                "ArcGis: Total number of features: %d", static_cast<std::int32_t>(total));
    // Returns before MakeWindow, so a positive offset into an empty result gives an empty layer
    // and not the "exceeds" error.
    if (total == 0)
        return EmptyLayer(source);
    const Window window = MakeWindow(total, offset, count);
    Core::Ptr<impl::ShapeLayerImpl> layer = EmptyLayer(source);
    const std::int64_t page = PageSize(source);
    const std::int64_t end = window.Offset + window.Size;
    // One request per page; each asks only for what remains of the window.
    for (std::int64_t start = window.Offset; start < end; start += page) {
        const std::int64_t size = std::min(page, end - start);
        Platform::Logger::LogRecord(Platform::Logger::LevelDebug, PaginationFunction, SourceFile, __LINE__,
                                    "ArcGis: Downloading paged from %d to %d)", static_cast<std::int32_t>(start),
                                    static_cast<std::int32_t>(start + size));
        const std::string body = SendGetRequest(
            source.Client, MakePageQuery(envelope, source.LayerUrl, source.IdAttribute, source.Culture, start, size),
            source.Token);
        CheckBody(body);
        // Each answer is added to the same layer, so the result grows in request order.
        AddFeatures(source.Name, source.Fields, body, *layer);
    }
    return layer;
}

// For servers without paging: fetches the ids of the matching features, cuts the window out of
// that list and requests the features batch by batch by id. The order of the ids in the answer
// decides which features an offset refers to.
Core::Ptr<impl::ShapeLayerImpl> GetLayerNoPagination(const DownloadSource& source, const Envelope& envelope,
                                                     std::int64_t offset, std::int64_t count) {
    const std::int64_t total = GetFeatureCount(source, envelope);
    if (total == 0)
        return EmptyLayer(source);
    const Window window = MakeWindow(total, offset, count);
    const std::string body = SendGetRequest(
        source.Client, MakeIdsQuery(envelope, source.LayerUrl, source.IdAttribute, source.Culture), source.Token);
    CheckBody(body);
    rapidjson::Document document;
    JsonAccess::ParseJson(body, document, "Json content is not valid!");
    const JsonValue& list = JsonAccess::Required(document, "objectIds");
    // Required rejects a missing key but lets null through; null is taken as no matching features.
    if (list.IsNull())
        return EmptyLayer(source);
    if (!list.IsArray())
        throw std::runtime_error("objectIds is not array!");
    std::vector<std::int64_t> ids;
    ids.reserve(list.Size());
    for (const JsonValue& id : list.GetArray())
        ids.push_back(JsonAccess::AsInt64(id, "objectIds"));
    Core::Ptr<impl::ShapeLayerImpl> layer = EmptyLayer(source);
    const auto available = static_cast<std::int64_t>(ids.size());
    // The ids come from a second request and can be fewer than the count said. With a window of
    // {40, 60} and 90 ids, end becomes 90; with 30 ids the offset lies past the list and this
    // throws.
    if (window.Offset > available)
        ThrowExceeds();
    const std::int64_t end = std::min(window.Offset + window.Size, available);
    // The query operation of the layer's resource, without its query keys.
    std::string postUrl = AddQueryPath(source.LayerUrl);
    // AddQueryPath must return a URL containing '?': without one, find gives npos and erase throws
    // std::out_of_range.
    postUrl.erase(postUrl.find('?'));
    const std::int64_t page = PageSize(source);
    for (std::int64_t start = window.Offset; start < end; start += page) {
        const std::int64_t stop = std::min(end, start + page);
        // The bounds stay inside the list because end was limited to its size. A window of 2500
        // ids with a page of 1000 gives batches of 1000, 1000 and 500.
        const std::vector<std::int64_t> batch(ids.begin() + start, ids.begin() + stop);
        const std::string answer = SendFormRequest(source.Client, postUrl, batch, source.Token);
        CheckBody(answer);
        AddFeatures(source.Name, source.Fields, answer, *layer);
    }
    return layer;
}

// Describes the layer without downloading features; the one query sent by this code is for the
// count.
ArcGisLayerMetadata LoadShapeLayerMetadataFromArcGisLayer(ZR::Interfaces::IEpsg* epsg, const ArcGisMapServer& server,
                                                          const ArcGisLayer& layer) {
    if (epsg == nullptr)
        throw std::runtime_error("Pointer of " + Core::TypeName<ZR::Interfaces::IEpsg>() + " must not be null!");
    const DownloadSource source = MakeDownloadSource(server, layer);
    // MakeDownloadSource has already thrown if Properties or Information is missing, so this
    // access relies on running after it.
    const FeatureLayerInfo& info = *layer.Properties->Information;
    ArcGisLayerMetadata metadata;
    // The same default envelope that a load without boxes uses, so the two cover the same
    // features.
    metadata.FeatureCount = GetFeatureCount(source, Envelope{});
    // The corners are sorted, so min never exceeds max even if the server gives them swapped. Z is
    // flat at 0.
    metadata.Extent.min = {std::min(info.XMin, info.XMax), std::min(info.YMin, info.YMax), 0.0};
    metadata.Extent.max = {std::max(info.XMin, info.XMax), std::max(info.YMin, info.YMax), 0.0};
    metadata.Name = layer.Name;
    epsg->CreateCrs(info.Wkid, metadata.Crs.GetAddressOf());
    metadata.GeometryType = GeometryTypeFromText(layer.GeometryType);
    metadata.BaseGeometryType = metadata.GeometryType >= 1 && metadata.GeometryType <= 3 ? metadata.GeometryType : 0;
    return metadata;
}

// Chooses the download by the layer's paging flag, then applies the filter. A null or empty list
// of boxes leaves the default envelope.
Core::Ptr<impl::ShapeLayerImpl> LoadShapeLayerFromArcGisLayer(ZR::Interfaces::IEpsg* epsg,
                                                              const ArcGisMapServer& server, const ArcGisLayer& layer,
                                                              std::int64_t offset, std::int64_t count,
                                                              const std::vector<Envelope>* boxes,
                                                              ZR::Interfaces::IFilter* filter) {
    if (epsg == nullptr)
        throw std::runtime_error("Pointer of " + Core::TypeName<ZR::Interfaces::IEpsg>() + " must not be null!");
    const DownloadSource source = MakeDownloadSource(server, layer);
    Envelope envelope;
    if (boxes != nullptr)
        for (const Envelope& box : *boxes) {
            // The boxes merge into one envelope, so features lying between two boxes are loaded
            // too. Both corners go into min and max, so a box may name them in either order.
            envelope.XMin = std::min({envelope.XMin, box.XMin, box.XMax});
            envelope.YMin = std::min({envelope.YMin, box.YMin, box.YMax});
            envelope.XMax = std::max({envelope.XMax, box.XMin, box.XMax});
            envelope.YMax = std::max({envelope.YMax, box.YMin, box.YMax});
        }
    if (offset < 0)
        offset = 0;
    // Must stay before the change of negative counts to 0: offset 0 with count 0 means no
    // features, while count -1 means everything. With a positive offset, count 0 also means
    // everything from there on.
    if (offset == 0 && count == 0)
        return EmptyLayer(source);
    if (count < 0)
        count = 0;
    Core::Ptr<impl::ShapeLayerImpl> downloaded = layer.Properties->Information->SupportsPagination
                                                     ? GetLayerPagination(true, source, envelope, offset, count)
                                                     : GetLayerNoPagination(source, envelope, offset, count);
    if (filter == nullptr)
        return downloaded;
    auto* conditions = ZR::Data::AsFilterImpl(filter);
    if (conditions == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Data::impl::FilterImpl>());
    // The filter sees just the downloaded window, so a count of 100 can yield fewer than 100
    // shapes even if more would match on the server.
    const std::vector<Core::Ptr<impl::ShapeObjectImpl>> passing = downloaded->GetShapeObjects(conditions);
    Core::Ptr<impl::ShapeLayerImpl> filtered = downloaded->CreateEmptyCopy();
    // The source CRS and the identifier name are set explicitly, so the filtered layer agrees with
    // the downloaded one.
    filtered->SetSourceCrs(downloaded->GetSourceCrs());
    filtered->SetIdentifierName(downloaded->GetIdentifierName());
    filtered->BeginShapeInsertion(nullptr);
    for (const Core::Ptr<impl::ShapeObjectImpl>& shape : passing) {
        if (filtered->AddShapeObjectCopy(shape.GetRaw()) == nullptr) {
            // Closes the insertion begun above before leaving through the exception.
            filtered->EndShapeInsertion(nullptr);
            throw std::runtime_error("A shape passing the filter cannot be copied");
        }
    }
    filtered->EndShapeInsertion(nullptr);
    return filtered;
}

} // namespace ZR::Spatial::Shape::Services::ArcGis
