/*
 * Downloads features of an ArcGIS layer over HTTP and turns their JSON into shapes of an in-memory
 * layer. A LayerContainer reads the layer's description and feature count when it is built;
 * GetLayer then checks the filter columns and picks one of two download paths by the description's
 * pagination flag. Both paths count the matching features first, turn the wanted page into a
 * window and pass each answer to ParseFeatures, which appends to the same result layer. Errors
 * travel as exceptions, so a failure midway discards the partly filled layer. GetLayerAsync runs
 * the same work on the container's worker, through a client that can be cancelled by itself.
 */
#include <ZR/Spatial/Shape/Services/ShapeAccess/ArcGisFeatureService.h>

#include "ArcGisJson.h"

#include <ZR/Spatial/Shape/Services/ArcGis/ServiceRequests.h>

#include <Core/LogRecord.h>
#include <Core/ObjectImpl.h>
#include <Data/Exports.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Variant.h>
#include <Platform/Threading/CancellingTask.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ZR::Spatial::Shape::Services::ArcGis {

namespace {

constexpr const char* SourceFile = "Source/Private/ShapeAccess/Source/ArcGisFeatureDownload.cpp";
using Point = Geometry::Point3<double>;

// Reads a flag loosely: a missing value, null, a string or an array counts as false, a number as
// true unless it is 0. So a hasZ of 1 turns z on, while the text "true" does not.
bool ConvertsToTrue(const Json::Value* value) {
    if (value == nullptr)
        return false;
    if (value->IsBool())
        return value->GetBool();
    if (value->IsNumber())
        return value->GetDouble() != 0;
    return false;
}

// A list of coordinate arrays; x and y, and z when asked for, must be finite numbers.
std::vector<Point> ReadPoints(const Json::Value& list, bool withZ, const char* name) {
    // WrongType must leave by exception here and below: the lines after it use the value as an
    // array without testing again.
    if (!list.IsArray())
        Json::WrongType(name, "an array of coordinate arrays");
    std::vector<Point> points;
    points.reserve(list.Size());
    for (const Json::Value& coordinates : list.GetArray()) {
        // Two numbers are the minimum, three with z. Surplus entries are ignored, so [1, 2, 9]
        // read without z gives the point (1, 2, 0).
        if (!coordinates.IsArray() || coordinates.Size() < (withZ ? 3u : 2u))
            Json::WrongType(name, withZ ? "an array of coordinates with z" : "an array of coordinates");
        points.push_back({Json::ToDouble(coordinates[0], name), Json::ToDouble(coordinates[1], name),
                          withZ ? Json::ToDouble(coordinates[2], name) : 0.0});
    }
    return points;
}

// The shape of a feature's geometry, or none for a geometry that names none.
Shape::impl::ShapeObjectImpl* ParseGeometry(const Json::Value& geometry, Shape::impl::ShapeLayerImpl& layer) {
    if (!geometry.IsObject())
        return nullptr;
    const Json::Value* rings = Json::Member(geometry, "rings");
    // Rings win: paths are looked up just when there are no rings, so a geometry with both becomes
    // a polygon.
    const Json::Value* paths = rings == nullptr ? Json::Member(geometry, "paths") : nullptr;
    if (rings != nullptr || paths != nullptr) {
        const bool polygon = rings != nullptr;
        const char* key = polygon ? "rings" : "paths";
        const Json::Value& parts = polygon ? *rings : *paths;
        if (!parts.IsArray())
            Json::WrongType(key, "an array");
        const Json::Value* hasZ = Json::Member(geometry, "hasZ");
        // The two kinds read the flag differently: for rings a nonzero number also means z, for
        // paths nothing but a literal true does.
        const bool withZ = polygon ? ConvertsToTrue(hasZ) : (hasZ != nullptr && hasZ->IsBool() && hasZ->GetBool());
        // The parts are collected before the shape is inserted. A malformed part then throws while
        // the layer has no half-built shape for this feature.
        std::vector<ShapePart> read;
        read.reserve(parts.Size());
        for (const Json::Value& part : parts.GetArray()) {
            ShapePart shapePart(ReadPoints(part, withZ, key));
            // A first marking by position: the first ring gets 0, each later ring 1, so three
            // rings start as 0, 1, 1. Parts of a line get 0.
            shapePart.MarkHole(polygon && !read.empty() ? 1 : 0);
            read.push_back(std::move(shapePart));
        }
        Shape::impl::ShapeObjectImpl* shape = layer.InsertShapeObject();
        shape->GetExtras().Name = polygon ? "Object" : "Line";
        for (const ShapePart& part : read)
            shape->AddPart(part);
        // Position alone does not settle which rings are holes, so a polygon of several rings is
        // classified once its parts are all in the shape. A single ring keeps its 0.
        if (polygon && read.size() > 1)
            shape->ClassifyPolygonParts();
        return shape;
    }
    if (const Json::Value* points = Json::Member(geometry, "points"); points != nullptr) {
        // A multipoint: one part per point.
        const std::vector<Point> read = ReadPoints(*points, ConvertsToTrue(Json::Member(geometry, "hasZ")), "points");
        Shape::impl::ShapeObjectImpl* shape = layer.InsertShapeObject();
        for (const Point& point : read)
            shape->AddPart(ShapePart(&point, 1));
        return shape;
    }
    const Json::Value* x = Json::Member(geometry, "x");
    const Json::Value* y = Json::Member(geometry, "y");
    if (x != nullptr && y != nullptr) {
        // Tested before the conversion, which demands numbers: null coordinates mean a feature to
        // leave out, not an error that ends the download.
        if (x->IsNull() || y->IsNull())
            return nullptr; // an empty point
        // A single point takes z as 0 even if the geometry carries one.
        const Point point{Json::ToDouble(*x, "x"), Json::ToDouble(*y, "y"), 0.0};
        Shape::impl::ShapeObjectImpl* shape = layer.InsertShapeObject();
        shape->AddPart(ShapePart(&point, 1));
        return shape;
    }
    return nullptr;
}

::Data::Variant ParseValue(const Json::Value& value, const FieldDescription& field) {
    // The JSON type decides the variant's type. The declared field type matters in one case, an
    // integer in a date field.
    if (value.IsBool())
        return ::Data::Variant(value.GetBool());
    if (value.IsString())
        return ::Data::Variant::FromString(std::string_view(value.GetString(), value.GetStringLength()));
    if (value.IsInt64()) {
        // The value counts milliseconds: 1500 becomes second 1 and -1500 becomes second -1. A date
        // written as a JSON floating-point number does not come this way and stays a plain number;
        // a date that cannot be built becomes null.
        if (field.Type == "esriFieldTypeDate") {
            // Whole seconds, the fraction dropped toward zero.
            Core::Ptr<::Data::Interfaces::IDateTime> date;
            if (!Data_CreateDateTimeFromPosixTime(value.GetInt64() / 1000, date.GetAddressOf()) || !date)
                return ::Data::Variant();
            return ::Data::Variant(date);
        }
        return ::Data::Variant(static_cast<std::int64_t>(value.GetInt64()));
    }
    if (value.IsDouble())
        return ::Data::Variant(value.GetDouble());
    return ::Data::Variant(); // null, arrays, objects, integers beyond 64 bits
}

// One value per field, in field order; null where the feature has none.
std::vector<::Data::Variant> ParseAttributes(const std::vector<FieldDescription>& fields, const Json::Value& feature) {
    // Sized to the fields up front, so the result lines up with the field list even when the
    // feature has no attributes; ParseFeatures indexes both with the same number.
    std::vector<::Data::Variant> values(fields.size());
    const Json::Value* attributes = Json::Member(feature, "attributes");
    if (attributes == nullptr || !attributes->IsObject())
        return values;
    // The lookup goes from field to attribute, so an attribute that is not in the field list is
    // dropped.
    for (std::size_t f = 0; f < fields.size(); ++f)
        if (const Json::Value* value = Json::Member(*attributes, fields[f].Name.c_str()))
            values[f] = ParseValue(*value, fields[f]);
    return values;
}

// The range of features to fetch, as zero-based positions in the server's result. Last is
// inclusive: offset 500 with 1200 features ends at 1699.
struct Window {
    std::int64_t Offset = 0;
    std::int64_t Count = 0; // n
    std::int64_t Last = 0;  // offset + n - 1
    bool All = false;
};

// The wanted window of c features, checked against the count.
Window MakeWindow(Page page, std::int32_t count) {
    if (page.Offset < 0 || page.Count < 0)
        throw std::runtime_error("The page has a negative offset or count");
    Window window;
    // Offset 0 with count 0 stands for everything. This is noted before the count is replaced,
    // because the download later asks for pages differently in that case.
    window.All = page.Offset == 0 && page.Count == 0;
    if (window.All)
        page.Count = count;
    window.Offset = page.Offset;
    // A count above what exists is cut down: 1000 wanted of 10 features gives 10, with Last at 9.
    window.Count = std::min<std::int64_t>(count, page.Count);
    window.Last = window.Offset + window.Count - 1;
    // The cut above ignores the offset, so a page reaching well past the end is refused, not
    // shortened: offset 5 and count 10 over 10 features gives Last 14 and throws.
    if (std::max<std::int64_t>(0, window.Last) > count)
        throw std::runtime_error("Pagination exceeds object count limit on the server!");
    return window;
}

// Asks the server how many features match the box and filters, then clamps the answer into 32
// bits: a negative count becomes 0, three billion becomes 2147483647.
std::int32_t CountOf(const LayerDescription& description, const HttpClientPtr& client, const BearerToken& token,
                     const FeatureBox& box, const AttributeFilters& filters) {
    const std::int64_t count = GetFeatureCount(description.LayerUrl, description.IdAttribute, description.Culture,
                                               client, token, box, filters);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::int32_t>::max()));
}

// Builds the layout from the description alone, so an empty result still has its name, fields and
// reference system.
ShapeLayer EmptyLayerOf(const LayerDescription& description) {
    return CreateEmptyLayer(description.Name, description.GeometryType, description.Fields, description.EpsgCode(),
                            description.IdAttribute);
}

// The reference points into the layer that was passed, so the caller must hold that layer for as
// long as it uses the reference.
Shape::impl::ShapeLayerImpl& ImplOf(const ShapeLayer& layer) {
    auto* impl = ZR::Spatial::Shape::AsMemoryLayer(layer.operator->());
    if (impl == nullptr)
        throw std::runtime_error("The layer is not an in-memory shape layer");
    return *impl;
}

// Treats an empty body as a failed request, so that a lost page ends the download and does not
// pass for a page without features.
std::string Download(const std::string& url, const HttpClientPtr& client, const BearerToken& token) {
    std::string body = HttpGet(url, client, token);
    if (body.empty())
        throw std::runtime_error("Failed to download items from arcgis!");
    return body;
}

// The client of one download: its requests go out through the shared client, and Cancel
// ends those in flight and refuses any later one.
class CancellableClient final : public Core::impl::ObjectImpl<Platform::Interfaces::IHttpClient> {
public:
    explicit CancellableClient(HttpClientPtr inner) : m_inner(std::move(inner)) {}

    // May run on another thread than the download. The flag is never reset, so a client serves one
    // download and refuses requests for good afterwards.
    void Cancel() {
        std::vector<Core::Ptr<Core::IObject>> running;
        {
            // The flag and the list change under the lock that request creation also takes. A
            // request is therefore either in the swapped list or refused; none slips between.
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
            running.swap(m_requests);
        }
        // The requests are cancelled outside the lock, so a Cancel that calls back into this
        // client cannot deadlock on the mutex. The swapped list keeps them referenced meanwhile.
        for (const Core::Ptr<Core::IObject>& request : running) {
            if (auto* buffered = dynamic_cast<Platform::Interfaces::IHttpRequest*>(request.GetRaw()))
                buffered->Cancel();
            else if (auto* streamed = dynamic_cast<Platform::Interfaces::IHttpRequestStream*>(request.GetRaw()))
                streamed->Cancel();
        }
    }

    // Apart from the two methods that create requests, calls go straight to the inner client. A
    // timeout or connection changed here thus changes it for the other users of that client too.
    bool Open(const char* userAgent, std::int32_t proxyKind) override { return m_inner->Open(userAgent, proxyKind); }
    void Close() override { m_inner->Close(); }
    bool Connect(const char* host, std::int32_t port) override { return m_inner->Connect(host, port); }
    bool ConnectUrl(const char* url) override { return m_inner->ConnectUrl(url); }
    void Disconnect() override { m_inner->Disconnect(); }
    void SetSecure(bool secure) override { m_inner->SetSecure(secure); }
    bool IsSecure() override { return m_inner->IsSecure(); }
    bool CreateRequest(const char* path, Platform::Interfaces::IAcceptTypes* acceptTypes,
                       Platform::Interfaces::RequestMethod method,
                       Platform::Interfaces::IHttpRequest** request) override {
        // Held across the inner call as well: were it released between the test and the recording,
        // Cancel could miss a request that was just created.
        std::lock_guard lock(m_mutex);
        if (m_cancelled || !m_inner->CreateRequest(path, acceptTypes, method, request))
            return false;
        // The list keeps a request until Cancel or the end of this client, so Cancel can also
        // reach requests that have already finished.
        if (request != nullptr && *request != nullptr)
            m_requests.emplace_back(static_cast<Core::IObject*>(*request));
        return true;
    }
    void SetResolveTimeout(std::int32_t milliseconds) override { m_inner->SetResolveTimeout(milliseconds); }
    void SetConnectTimeout(std::int32_t milliseconds) override { m_inner->SetConnectTimeout(milliseconds); }
    void SetSendTimeout(std::int32_t milliseconds) override { m_inner->SetSendTimeout(milliseconds); }
    void SetReceiveTimeout(std::int32_t milliseconds) override { m_inner->SetReceiveTimeout(milliseconds); }
    std::int32_t GetResolveTimeout() override { return m_inner->GetResolveTimeout(); }
    std::int32_t GetConnectTimeout() override { return m_inner->GetConnectTimeout(); }
    std::int32_t GetSendTimeout() override { return m_inner->GetSendTimeout(); }
    std::int32_t GetReceiveTimeout() override { return m_inner->GetReceiveTimeout(); }
    const char* GetUserAgent() override { return m_inner->GetUserAgent(); }
    const char* GetBaseUrl() override { return m_inner->GetBaseUrl(); }
    bool CreateRequestStream(const char* path, Platform::Interfaces::IAcceptTypes* acceptTypes,
                             Platform::Interfaces::RequestMethod method,
                             Platform::Interfaces::IHttpRequestStream** request, Core::IErrorCode** error) override {
        std::lock_guard lock(m_mutex);
        // A refusal after Cancel returns false without touching the error output.
        if (m_cancelled || !m_inner->CreateRequestStream(path, acceptTypes, method, request, error))
            return false;
        if (request != nullptr && *request != nullptr)
            m_requests.emplace_back(static_cast<Core::IObject*>(*request));
        return true;
    }

private:
    ~CancellableClient() override = default;

    HttpClientPtr m_inner;
    std::mutex m_mutex;
    bool m_cancelled = false;
    std::vector<Core::Ptr<Core::IObject>> m_requests;
};

} // namespace

// Appends the features of one answer to the layer, so it can be called once per page. A body
// without a features array throws, while an empty array adds nothing.
void ParseFeatures(const std::string& layerName, const std::vector<FieldDescription>& fields, std::string_view body,
                   Shape::impl::ShapeLayerImpl& layer) {
    layer.SetName(layerName.c_str());
    rapidjson::Document document;
    Json::ParseDocument(body, document);
    const Json::Value* features = Json::Member(document, "features");
    if (features == nullptr || !features->IsArray())
        throw std::runtime_error("Key features does not exist!");
    // Headers are looked up once per answer, not per feature. A field the layer has no header for
    // stays null here and its values are skipped below.
    std::vector<Shape::impl::AttributeHeader*> headers;
    headers.reserve(fields.size());
    for (const FieldDescription& field : fields)
        headers.push_back(layer.Information().Attributes.FindAttribute(field.Name));
    // Brackets the insertion of the whole answer. If a feature throws, End is not reached and the
    // scope's destructor takes over.
    Shape::impl::ShapeInsertionScope insertion(layer);
    std::size_t index = 0;
    for (const Json::Value& feature : features->GetArray()) {
        // A geometry that is null or of no known kind skips its feature with a warning; a
        // malformed one throws and ends the parse.
        const Json::Value& geometry = Json::Required(feature, "geometry");
        Shape::impl::ShapeObjectImpl* shape = ParseGeometry(geometry, layer);
        if (shape == nullptr) {
            Platform::Logger::LogRecord(Platform::Logger::LevelWarn,
                                        "ZR::Spatial::Shape::Services::ArcGis::ParseFeatures", SourceFile, __LINE__,
                                        "ArcGis: feature %d of layer %s has no geometry and is left out",
                                        static_cast<int>(index), layerName.c_str());
            // The index also counts features left out, so the warning names the position in this
            // answer. It starts at 0 again for each page.
            ++index;
            continue;
        }
        std::vector<::Data::Variant> values = ParseAttributes(fields, feature);
        for (std::size_t f = 0; f < fields.size(); ++f)
            if (headers[f] != nullptr)
                shape->SetAttributeValue(headers[f], values[f], true);
        ++index;
    }
    insertion.End();
}

ShapeLayer GetLayerPagination(const LayerDescription& description, const HttpClientPtr& client,
                              const BearerToken& token, const FeatureBox& box, const AttributeFilters& filters,
                              Page page) {
    // Checked before any request goes out; GetLayer picks this path by the same flag.
    if (!description.SupportsPagination)
        throw std::runtime_error("Pagination is not supported by the server! Call GetLayerNoPagination!");
    const std::int32_t count = CountOf(description, client, token, box, filters);
    constexpr const char* Function = "ZR::Spatial::Shape::Services::ArcGis::GetLayerPagination";
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, Function, SourceFile, __LINE__, "ArcGis: Page(%d, %d)",
                                page.Offset, page.Count);
    Platform::Logger::LogRecord(Platform::Logger::LevelDebug, Function, SourceFile, __LINE__,
                                "ArcGis: Total number of features: %d", count);
    // Must come before MakeWindow, which would refuse some pages over an empty result, such as
    // offset 5 with count 10.
    if (count == 0)
        return EmptyLayerOf(description);
    const Window window = MakeWindow(page, count);
    ShapeLayer result = EmptyLayerOf(description);
    Shape::impl::ShapeLayerImpl& layer = ImplOf(result);
    const std::int64_t m = description.MaxRecordCount;
    const std::int64_t end = std::max<std::int64_t>(0, window.Last);
    // Without a page size the loop below could not advance, since it steps by m.
    if (m <= 0) {
        // No page size known: the whole window at once.
        const std::int32_t wanted = window.All ? 0 : static_cast<std::int32_t>(window.Count);
        const std::string url = GetFeaturesUrl(box, description.LayerUrl, description.IdAttribute, filters,
                                               description.Culture, static_cast<std::int32_t>(window.Offset), wanted);
        ParseFeatures(description.Name, description.Fields, Download(url, client, token), layer);
        return result;
    }
    // With m at 1000, offset 500 and count 1200, the requests start at 500 for 1000 features and
    // at 1500 for the remaining 200. For all of 2500 features they start at 0, 1000 and 2000 and
    // each ask for 1000.
    for (std::int64_t p = window.Offset; p <= end; p += m) {
        // A window of all features asks full pages; a smaller one stops at its last feature.
        const std::int64_t wanted = window.All ? std::min(window.Count, m) : std::min(m, window.Last - p + 1);
        Platform::Logger::LogRecord(Platform::Logger::LevelDebug, Function, SourceFile, __LINE__,
                                    "ArcGis: Downloading paged from %d to %d)", static_cast<int>(p),
                                    static_cast<int>(p + wanted));
        const std::string url =
            GetFeaturesUrl(box, description.LayerUrl, description.IdAttribute, filters, description.Culture,
                           static_cast<std::int32_t>(p), static_cast<std::int32_t>(wanted));
        ParseFeatures(description.Name, description.Fields, Download(url, client, token), layer);
    }
    return result;
}

// For servers that cannot page: fetches the ids of all matching features, cuts the window out of
// that list here, and posts the ids in batches to get the features.
ShapeLayer GetLayerNoPagination(const LayerDescription& description, const HttpClientPtr& client,
                                const BearerToken& token, const FeatureBox& box, const AttributeFilters& filters,
                                Page page) {
    const std::int32_t count = CountOf(description, client, token, box, filters);
    if (count == 0)
        return EmptyLayerOf(description);
    const Window window = MakeWindow(page, count);
    const std::string body =
        Download(GetObjectIdsUrl(box, description.LayerUrl, description.IdAttribute, filters, description.Culture),
                 client, token);
    rapidjson::Document document;
    Json::ParseDocument(body, document);
    const Json::Value& list = Json::Required(document, "objectIds");
    // Null in place of the list is read as no matches, unlike any other type that is not an array,
    // which throws.
    if (list.IsNull())
        return EmptyLayerOf(description);
    if (!list.IsArray())
        throw std::runtime_error("objectIds is not array!");
    std::vector<std::int32_t> ids;
    ids.reserve(list.Size());
    for (const Json::Value& id : list.GetArray())
        ids.push_back(Json::ToInt32(id, "objectIds"));
    ShapeLayer result = EmptyLayerOf(description);
    Shape::impl::ShapeLayerImpl& layer = ImplOf(result);
    const std::int64_t end = std::max<std::int64_t>(0, window.Last);
    // The count and the id list come from separate requests and may disagree. With 10 counted but
    // 5 ids listed, Last is 9 and the load fails.
    if (end > static_cast<std::int64_t>(ids.size()))
        throw std::runtime_error("Pagination exceeds object count limit on the server!");
    // Derives the post address by swapping the text in place: a tail of "0/?f=json" becomes
    // "0/query". The slash has to be there already, as none is added.
    std::string queryUrl = description.LayerUrl;
    for (std::size_t at = queryUrl.find("?f=json"); at != std::string::npos; at = queryUrl.find("?f=json", at))
        queryUrl.replace(at, 7, "query");
    // Without a page size every id of the window goes in one post.
    const std::int64_t m = description.MaxRecordCount > 0 ? description.MaxRecordCount : end + 1;
    for (std::int64_t p = window.Offset; p <= end; p += m) {
        // The exclusive end of the batch, held inside both the id list and the window so that the
        // iterators below stay in range. For m at 1000 and a window from 500 to 1699, the batches
        // are 500 to 1499 and 1500 to 1699.
        const std::int64_t stop = std::min({static_cast<std::int64_t>(ids.size()), p + m, end + 1});
        if (stop <= p)
            break;
        const std::vector<std::int32_t> batch(ids.begin() + p, ids.begin() + stop);
        // One failed batch fails the whole load; batches parsed earlier are not returned.
        std::string answer = HttpPostObjectIds(queryUrl, client, batch, token);
        if (answer.empty())
            throw std::runtime_error("Failed to download items from arcgis!");
        ParseFeatures(description.Name, description.Fields, answer, layer);
    }
    return result;
}

LayerContainer::LayerContainer(HttpClientPtr client, const LayerInfo& info, const std::string& culture,
                               BearerToken token)
    : m_client(std::move(client)), m_token(std::move(token)) {
    m_worker = Platform::Threading::GetThreadWorker("Arcgis Parser Worker");
    // Sends its requests on the constructing thread and lets their exceptions out, so a container
    // that exists has its description.
    Initialize(GetLayerUrl(info.ServiceUrl, info.Id), culture);
}

void LayerContainer::Initialize(const std::string& layerUrl, const std::string& culture) {
    // The description comes first because the count request needs its identifier attribute. The
    // address and culture are filled in by hand, for the later requests to use.
    LayerDescription description = ParseLayerDescription(HttpGet(layerUrl, m_client, m_token));
    description.LayerUrl = layerUrl;
    description.Culture = culture;
    const std::int64_t count =
        GetFeatureCount(layerUrl, description.IdAttribute, culture, m_client, m_token, FeatureBox::Empty(), {});
    // A count taken once, at construction. The downloads do not rely on it: they count again for
    // their own box and filters.
    description.FeatureCount =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::int32_t>::max()));
    m_description = std::move(description);
}

ShapeLayer LayerContainer::GetLayer(const FeatureBox& box, const AttributeFilters& filters, Page page) const {
    // Names are compared exactly, including case, and before any request, so a misspelt column
    // fails here and never reaches the server.
    for (const auto& filter : filters) {
        const std::string& column = std::get<0>(filter);
        const bool known = std::any_of(m_description.Fields.begin(), m_description.Fields.end(),
                                       [&](const FieldDescription& field) { return field.Name == column; });
        if (!known)
            throw std::runtime_error("The filter column " + PercentEncode(column) + " is not a field of the layer");
    }
    if (m_description.SupportsPagination)
        return GetLayerPagination(m_description, m_client, m_token, box, filters, page);
    return GetLayerNoPagination(m_description, m_client, m_token, box, filters, page);
}

Platform::Threading::AsyncTaskWithResultBase<ZR::Interfaces::IShapeLayer>
LayerContainer::GetLayerAsync(const FeatureBox& box, const AttributeFilters& filters, Page page) const {
    // The work holds its own copy: the container may be gone before it runs. Its requests
    // go through a client of their own, which the task's cancel ends.
    LayerContainer container = *this;
    // A wrapper per call, so cancelling this task leaves other downloads through the shared client
    // running.
    const auto client = Core::MakeObject<CancellableClient>(m_client);
    container.m_client = HttpClientPtr(client.GetRaw());
    // Box, filters and page are captured by value, as the caller's references may have ended when
    // the worker gets to them.
    Platform::Threading::AsyncTask work = m_worker->PostValue([container = std::move(container), box, filters, page] {
        ShapeLayer layer = container.GetLayer(box, filters, page);
        return ::Data::Variant(Core::Ptr<Core::IObject>(layer.GetInterface().GetRaw()));
    });
    // The cancel handler holds its own reference to the client, so it can be called even after the
    // work has finished and dropped its container.
    return Platform::Threading::AsyncTaskWithResultBase<ZR::Interfaces::IShapeLayer>(
        Platform::Threading::impl::WithCancel(std::move(work), [client] { client->Cancel(); }));
}

} // namespace ZR::Spatial::Shape::Services::ArcGis
