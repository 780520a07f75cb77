#include <Data/TextForms.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>

#include <ZR/Spatial/Shape/ShapeHooks.h>

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <Data/Exports.h>
#include <ZR/Spatial/Exports.h>
#include <ZR/Spatial/Shape/GeometryInstance.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapePartImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace ZR::Spatial::Shape::impl {

using Platform::Logger::AppResult;

namespace {

constexpr const char* SourceFile = "Source/Private/Spatial/Shape/ShapeObjectImpl";
constexpr double Largest = std::numeric_limits<double>::max();

bool InRange(std::int32_t index, std::size_t count) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(index)) < count && index >= 0;
}

// 2-D segments for the box test.
struct Segment {
    double ax, ay, bx, by;
};

bool PointOnSegment(const Segment& s, double px, double py) {
    const double dx = s.bx - s.ax, dy = s.by - s.ay;
    const double length = dx * dx + dy * dy;
    double t = length == 0.0 ? 0.0 : ((px - s.ax) * dx + (py - s.ay) * dy) / length;
    t = std::clamp(t, 0.0, 1.0);
    const double cx = s.ax + t * dx - px, cy = s.ay + t * dy - py;
    return cx * cx + cy * cy == 0.0;
}

bool SegmentsIntersect(const Segment& a, const Segment& b) {
    const double rx = a.bx - a.ax, ry = a.by - a.ay, sx = b.bx - b.ax, sy = b.by - b.ay;
    const double denominator = rx * sy - ry * sx;
    if (denominator != 0.0) {
        const double qx = b.ax - a.ax, qy = b.ay - a.ay;
        const double t = (qx * sy - qy * sx) / denominator;
        const double u = (qx * ry - qy * rx) / denominator;
        if (t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0)
            return true;
    }
    return PointOnSegment(b, a.ax, a.ay) || PointOnSegment(b, a.bx, a.by) || PointOnSegment(a, b.ax, b.ay) ||
           PointOnSegment(a, b.bx, b.by);
}

// Even-odd crossing test; a point on a vertex or an edge counts as inside.
bool RingContainsPoint(const std::vector<Geometry::Point3<double>>& ring, double px, double py) {
    const std::size_t n = ring.size();
    if (n == 0)
        return false;
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const auto& a = ring[i];
        const auto& b = ring[j];
        if (PointOnSegment({a.x, a.y, b.x, b.y}, px, py))
            return true;
        if ((a.y > py) != (b.y > py) && px < (b.x - a.x) * (py - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

bool InBox(const ShapeObjectImpl::Box2& box, double x, double y) {
    return x >= box.min.x && x <= box.max.x && y >= box.min.y && y <= box.max.y;
}

// A ring meets the box: a box corner inside the ring, a ring vertex inside the box, or
// a ring edge crossing the box outline.
bool RingMeetsBox(const std::vector<Geometry::Point3<double>>& ring, const ShapeObjectImpl::Box2& box) {
    const double corners[4][2] = {
        {box.min.x, box.min.y}, {box.max.x, box.min.y}, {box.max.x, box.max.y}, {box.min.x, box.max.y}};
    for (const auto& corner : corners) {
        if (RingContainsPoint(ring, corner[0], corner[1]))
            return true;
    }
    for (const auto& point : ring) {
        if (InBox(box, point.x, point.y))
            return true;
    }
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const Segment edge{ring[i].x, ring[i].y, ring[i + 1].x, ring[i + 1].y};
        for (int k = 0; k < 4; ++k) {
            const Segment side{corners[k][0], corners[k][1], corners[(k + 1) % 4][0], corners[(k + 1) % 4][1]};
            if (SegmentsIntersect(edge, side))
                return true;
        }
    }
    return false;
}

} // namespace

ShapeObjectImpl::ShapeObjectImpl(ShapeLayerImpl* layer, Core::Ptr<MutableShapeLayerInformationImpl> information,
                                 Core::Ptr<ZR::Interfaces::IShapeStyle> style)
    : Style(std::move(style)), Layer(layer), LayerInformation(std::move(information)) {}

ShapeObjectImpl::~ShapeObjectImpl() = default;

void ShapeObjectImpl::AddReference() noexcept { m_count.fetch_add(1, std::memory_order_relaxed); }

void ShapeObjectImpl::Release() noexcept {
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void ShapeObjectImpl::Lock() {
    if (Layer == nullptr) {
        static constexpr const char* message =
            "Standalone ShapeObject cannot be locked! ShapeLayer lifetime already ended";
        Platform::Logger::LogRecord(Platform::Logger::LevelFatal, "ZR::Spatial::Shape::impl::ShapeObjectImpl::Lock",
                                    SourceFile, __LINE__, "%s", message);
        throw std::runtime_error(message);
    }
    Layer->Lock();
}

bool ShapeObjectImpl::TryLock() { return Layer != nullptr && Layer->TryLock(); }

void ShapeObjectImpl::Unlock() {
    if (Layer == nullptr) {
        static constexpr const char* message =
            "Standalone ShapeObject cannot be unlocked! ShapeLayer lifetime already ended! If you see this message "
            "then application is already beyond reliable state and should be terminated!";
        Platform::Logger::LogRecord(Platform::Logger::LevelFatal, "ZR::Spatial::Shape::impl::ShapeObjectImpl::Unlock",
                                    SourceFile, __LINE__, "%s", message);
        throw std::runtime_error(message);
    }
    Layer->Unlock();
}

MutableShapeLayerInformationImpl& ShapeObjectImpl::Information() const {
    if (!LayerInformation)
        Core::detail::ThrowNotAccessible(Core::TypeName<ShapeLayerInformationImpl>());
    return *LayerInformation;
}

std::int32_t ShapeObjectImpl::LayerBaseKind() const {
    return Api::Spatial::GeometryTypes::BaseKindOf(Information().GeometryType);
}

// ---------------------------------------------------------------- parts

ZR::Interfaces::IShapeLayer* ShapeObjectImpl::GetShapeLayer() { return Layer; }

bool ShapeObjectImpl::GetPart(std::int32_t index, ZR::Interfaces::IShapePart** out) {
    if (out == nullptr || *out != nullptr || !InRange(index, Parts.size()))
        return false;
    *out = new ShapePartImpl(Parts[static_cast<std::size_t>(index)]);
    return true;
}

const ShapeObjectImpl::Point* ShapeObjectImpl::GetPartPoints(std::int32_t index) { return GetPartPointsConst(index); }

bool ShapeObjectImpl::IsOuterPart(std::int32_t index) const {
    return InRange(index, Parts.size()) && Parts[static_cast<std::size_t>(index)].Hole != 1;
}

const ShapeObjectImpl::Point* ShapeObjectImpl::GetPartPointsConst(std::int32_t index) const {
    if (!InRange(index, Parts.size()))
        return nullptr;
    const auto& points = Parts[static_cast<std::size_t>(index)].Points;
    return points.empty() ? nullptr : points.data();
}

std::uint64_t ShapeObjectImpl::CountPartPoints(std::int32_t index) const {
    return InRange(index, Parts.size()) ? Parts[static_cast<std::size_t>(index)].Points.size() : 0;
}

bool ShapeObjectImpl::AddPartPoints(const Point* points, std::int32_t count, bool innerRing) {
    if (points == nullptr || count < 1)
        return false;
    if (Layer != nullptr)
        Layer->MarkModified();
    ShapePart part(points, static_cast<std::size_t>(count));
    if (innerRing)
        part.MarkHole(1);
    if (Layer != nullptr && Layer->IsInsertionInProgress()) {
        Parts.push_back(std::move(part));
        Layer->MarkModified();
        return true;
    }
    AddPart(part);
    return true;
}

bool ShapeObjectImpl::SetPartPoints(std::int32_t partIndex, const Point* points, std::int32_t n3DPoints,
                                    Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (static_cast<std::uint32_t>(partIndex) >= Parts.size())
            throw std::runtime_error(Core::StringFormat("Part index %u out of bounds %zu",
                                                        static_cast<std::uint32_t>(partIndex), Parts.size()));
        if (n3DPoints <= 0)
            throw std::runtime_error(Core::StringFormat("n3DPoints %d must be positive", n3DPoints));
        Core::CheckNotNull(points);
        const bool indexed = Layer != nullptr && !Layer->IsInsertionInProgress();
        if (indexed)
            Layer->RemoveFromSpatialIndex(this);
        ShapePart& part = Parts[static_cast<std::size_t>(partIndex)];
        part.SetPoints(points, static_cast<std::size_t>(n3DPoints));
        // Box and index follow the new points.
        UpdateBoundingBox();
        if (indexed)
            Layer->InsertIntoSpatialIndex(this);
        if (Layer != nullptr)
            Layer->MarkModified();
        return true;
    });
}

bool ShapeObjectImpl::AddPartObject(ZR::Interfaces::IShapePart* part) {
    Core::CheckNotNull(part);
    return AddPartPoints(part->GetPointsConst(), static_cast<std::int32_t>(part->GetPointCount()), part->IsInnerRing());
}

bool ShapeObjectImpl::RemovePart(std::int32_t index) {
    if (index < 0)
        return RemovePart(static_cast<std::size_t>(Parts.size())).Success;
    return RemovePart(static_cast<std::size_t>(index)).Success;
}

AppResult ShapeObjectImpl::RemovePart(std::size_t index) {
    if (index >= Parts.size())
        return AppResult(Platform::Logger::LevelError, "ZR::Spatial::Shape::impl::ShapeObjectImpl::RemovePart",
                         SourceFile, __LINE__, "Index out of bounds!");
    const bool indexed = Layer != nullptr && !Layer->IsInsertionInProgress();
    if (indexed)
        Layer->RemoveFromSpatialIndex(this);
    Parts.erase(Parts.begin() + static_cast<std::ptrdiff_t>(index));
    UpdateBoundingBox();
    if (indexed)
        Layer->InsertIntoSpatialIndex(this);
    MarkModifiedAndUpdate();
    NotifyGeometryChanged(-1);
    return AppResult(true);
}

void ShapeObjectImpl::AddPart(const ShapePart& part) {
    Parts.push_back(part);
    GeometryBookkeeping();
    NotifyGeometryChanged(static_cast<std::int32_t>(Parts.size() - 1));
}

void ShapeObjectImpl::GeometryBookkeeping() {
    const bool indexed = Layer != nullptr && !Layer->IsInsertionInProgress();
    if (indexed)
        Layer->RemoveFromSpatialIndex(this);
    UpdateBoundingBox();
    if (indexed)
        Layer->InsertIntoSpatialIndex(this);
    GeometryDirty = 1;
    MarkModifiedAndUpdate();
}

void ShapeObjectImpl::MarkModifiedAndUpdate() {
    Modified = true;
    if (Layer != nullptr)
        Layer->MarkModified();
    if (AutoUpdate && !Computing)
        ApplyUpdateExpressions();
}

void ShapeObjectImpl::RemoveAllParts() {
    if (Layer != nullptr && !Layer->IsInsertionInProgress())
        Layer->RemoveFromSpatialIndex(this);
    Box = Box3::Empty();
    Parts.clear();
    MarkModifiedAndUpdate();
}

bool ShapeObjectImpl::HasPoints() const noexcept {
    for (const ShapePart& part : Parts) {
        if (!part.Points.empty())
            return true;
    }
    return false;
}

std::size_t ShapeObjectImpl::CountPointsOfKind(std::int32_t kind) const {
    if (kind < 0 || kind > 2)
        return 0;
    std::size_t count = 0;
    for (const ShapePart& part : Parts) {
        if (kind == 2) {
            count += part.Points.size();
            continue;
        }
        for (const PointFlags& flags : part.Flags) {
            if ((flags[0] != 0) == (kind == 1))
                ++count;
        }
    }
    return count;
}

bool ShapeObjectImpl::MarkHeightProfileViolations(bool descending) {
    constexpr double tolerance = static_cast<double>(0.01f);
    bool marked = false;
    for (ShapePart& part : Parts) {
        if (part.Points.size() < 2)
            continue;
        double reference = part.Points[0].z;
        for (std::size_t i = 1; i < part.Points.size(); ++i) {
            const double z = part.Points[i].z;
            const bool keeps = descending ? z <= reference + tolerance : z >= reference + tolerance;
            part.Flags[i][4] = keeps ? 0 : 1;
            if (keeps)
                reference = z;
            else
                marked = true;
        }
    }
    return marked;
}

void ShapeObjectImpl::UpdateBoundingBox() {
    Box.min = {Largest, Largest, 0.0};
    Box.max = {-Largest, -Largest, 0.0};
    for (const ShapePart& part : Parts) {
        for (const Point& point : part.Points) {
            if (point.x < Box.min.x)
                Box.min.x = point.x;
            if (point.y < Box.min.y)
                Box.min.y = point.y;
            if (point.x > Box.max.x)
                Box.max.x = point.x;
            if (point.y > Box.max.y)
                Box.max.y = point.y;
            if (Layer != nullptr)
                Layer->ExtendExtentByPoint({point.x, point.y});
        }
    }
    if (Layer != nullptr)
        Layer->ExtendExtentByBox({{Box.min.x, Box.min.y}, {Box.max.x, Box.max.y}});
}

bool ShapeObjectImpl::QuickIntersectsBoundingBox(const Box2& box) const {
    if (InBox(box, Box.min.x, Box.min.y) && InBox(box, Box.max.x, Box.max.y))
        return true;
    for (const ShapePart& part : Parts) {
        for (const Point& point : part.Points) {
            if (InBox(box, point.x, point.y))
                return true;
        }
    }
    return false;
}

bool ShapeObjectImpl::IntersectsBoundingBox(const Box2& box) const {
    if (QuickIntersectsBoundingBox(box))
        return true;
    const std::int32_t kind = LayerBaseKind();
    if (kind == 3) {
        const Structures::_SYMBOL& fill = Information().Style->GetStyleRecord()->Symbols[Structures::_STYLE::Fill];
        if (fill.Enable && fill.Show) {
            bool found = false;
            bool holeCovers = false;
            for (const ShapePart& part : Parts) {
                if (part.Hole != 1) {
                    if (RingMeetsBox(part.Points, box))
                        found = true;
                } else if (RingContainsPoint(part.Points, box.min.x, box.min.y) &&
                           RingContainsPoint(part.Points, box.max.x, box.min.y) &&
                           RingContainsPoint(part.Points, box.max.x, box.max.y) &&
                           RingContainsPoint(part.Points, box.min.x, box.max.y)) {
                    holeCovers = true;
                    break;
                }
            }
            if (found && !holeCovers)
                return true;
        }
    }
    if (kind == 2 || kind == 3) {
        const Segment tests[6] = {
            {box.min.x, box.min.y, box.max.x, box.min.y}, {box.min.x, box.min.y, box.max.x, box.max.y},
            {box.min.x, box.min.y, box.min.x, box.max.y}, {box.min.x, box.max.y, box.max.x, box.max.y},
            {box.min.x, box.max.y, box.max.x, box.min.y}, {box.max.x, box.min.y, box.max.x, box.max.y}};
        for (const ShapePart& part : Parts) {
            for (std::size_t i = 0; i + 1 < part.Points.size(); ++i) {
                const Segment edge{part.Points[i].x, part.Points[i].y, part.Points[i + 1].x, part.Points[i + 1].y};
                for (const Segment& test : tests) {
                    if (SegmentsIntersect(edge, test))
                        return true;
                }
            }
        }
    }
    return false;
}

void ShapeObjectImpl::NotifyGeometryChanged(std::int32_t partIndex) {
    if (Layer != nullptr)
        Layer->PointChangedHandlers.Invoke(this, partIndex, -1);
}

void ShapeObjectImpl::NotifyShapeInserted() {
    if (Layer != nullptr)
        Layer->ShapeChangedHandlers.Invoke(this);
}

// ---------------------------------------------------------------- measures and types

std::uint32_t ShapeObjectImpl::GetGeometryType() const {
    const bool multi = IsMulti();
    switch (LayerBaseKind()) {
    case 1: return multi ? 4 : 1;
    case 2: return multi ? 5 : 2;
    case 3: return multi ? 6 : 3;
    default: return 0;
    }
}

std::uint32_t ShapeObjectImpl::GetZFlag() const {
    const double maxZ = GetMaxZ(), minZ = GetMinZ();
    return !(maxZ == 0.0) || !(minZ == 0.0) ? 0x1000u : 0u;
}

std::uint32_t ShapeObjectImpl::GetGeometryTypeWithZ() const { return GetGeometryType() + GetZFlag(); }

bool ShapeObjectImpl::IsMulti() const {
    switch (LayerBaseKind()) {
    case 1: {
        std::size_t points = 0;
        for (const ShapePart& part : Parts)
            points += part.Points.size();
        return points > 1;
    }
    case 3: {
        std::size_t outer = 0;
        for (const ShapePart& part : Parts)
            outer += part.Hole != 1 ? 1 : 0;
        return outer > 1;
    }
    default: return Parts.size() > 1;
    }
}

double ShapeObjectImpl::GetArea() const {
    if (LayerBaseKind() != 3)
        return 0.0;
    double area = 0.0;
    for (const ShapePart& part : Parts) {
        const auto& p = part.Points;
        // Only closed rings of more than two points count.
        if (p.size() <= 2 || !(p.front() == p.back()))
            continue;
        double sum = 0.0;
        for (std::size_t i = 1; i < p.size(); ++i)
            sum += p[i - 1].x * p[i].y - p[i - 1].y * p[i].x;
        const double ring = std::fabs(sum) / 2.0;
        area += part.Hole == 0 ? ring : -ring;
    }
    return area;
}

double ShapeObjectImpl::GetMaxZ() const {
    if (Parts.empty() || Parts[0].Points.empty())
        return 0.0;
    double value = -Largest;
    for (const ShapePart& part : Parts) {
        for (const Point& point : part.Points) {
            if (point.z > value)
                value = point.z;
        }
    }
    return value;
}

double ShapeObjectImpl::GetMinZ() const {
    if (Parts.empty() || Parts[0].Points.empty())
        return 0.0;
    double value = Largest;
    for (const ShapePart& part : Parts) {
        for (const Point& point : part.Points) {
            if (point.z < value)
                value = point.z;
        }
    }
    return value;
}

double ShapeObjectImpl::GetMeanZ() const {
    if (Parts.empty() || Parts[0].Points.empty())
        return 0.0;
    double sum = 0.0;
    std::size_t count = 0;
    for (const ShapePart& part : Parts) {
        for (const Point& point : part.Points)
            sum += point.z;
        count += part.Points.size();
    }
    return sum / static_cast<double>(count);
}

std::int32_t ShapeObjectImpl::GetIndex() const {
    return Layer == nullptr ? -1 : static_cast<std::int32_t>(Layer->PositionOf(this));
}

bool ShapeObjectImpl::GetBoundingBox(ZR::Interfaces::IBoundingBox3d** out) {
    try {
        Core::CheckOutPointer(out);
        Core::Ptr<ZR::Interfaces::IBoundingBox3d> box;
        if (!ZRSpatial_CreateBoundingBox3d(box.GetAddressOf()) || !box)
            return false;
        box->SetBox(&Box);
        *out = box.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------- outputs of later modules

bool ShapeObjectImpl::GetWkb(::Data::Interfaces::IArray** out) {
    return Core::CallBoundary(nullptr, [&]() -> bool {
        Core::CheckOutPointer(out);
        Core::Ptr<::Data::Interfaces::IArray> array;
        if (!Data_CreateArray(array.GetAddressOf()) || !array)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IArray>());
        if (!Parts.empty()) {
            const std::int32_t coordinates = GetZFlag() != 0 ? 3 : 2;
            const auto type = static_cast<std::int32_t>(GetGeometryType());
            const std::size_t size = GetWkbSize(coordinates);
            array->Resize(1, size);
            GeometryInstance view(static_cast<std::uint8_t*>(array->GetBuffer()), size);
            WriteWkb(view, type, Parts, coordinates);
        }
        *out = array.Detach();
        return true;
    });
}

std::size_t ShapeObjectImpl::GetWkbSize(std::int32_t coordinates) const {
    return Shape::GetWkbSize(static_cast<std::int32_t>(GetGeometryType()), Parts, coordinates);
}

std::string ShapeObjectImpl::GetWkt(ZR::Interfaces::ICrsTransformation* transformation,
                                    std::uint32_t typeOverride) const {
    const std::uint32_t code = typeOverride != 0 ? typeOverride : GetGeometryType() | GetZFlag();
    const std::uint32_t base = code & ~0x3000u, dimension = (code & 0x3000u) >> 12;
    const std::int32_t wktCode = base >= 1 && base <= 6 ? static_cast<std::int32_t>(dimension * 1000 + base) : -1;
    if (transformation == nullptr)
        return WriteWkt(wktCode, Parts);
    const CrsTransformationChoice choice(Core::Ptr<ZR::Interfaces::ICrsTransformation>(transformation), false);
    return WriteWkt(wktCode, Parts, &choice);
}

std::string ShapeObjectImpl::GetEwkt(ZR::Interfaces::ICrsTransformation* transformation,
                                     std::uint32_t typeOverride) const {
    ZR::Interfaces::ICrs* crs = nullptr;
    if (transformation != nullptr)
        crs = transformation->GetTargetCrs();
    else if (Information().TargetCrs)
        crs = Information().TargetCrs.GetRaw();
    else
        crs = Information().SourceCrs.GetRaw();
    return "SRID=" + std::to_string(crs != nullptr ? crs->GetSrsId() : 0) + ";" + GetWkt(transformation, typeOverride);
}

namespace {

Core::Ptr<::Data::Interfaces::IString> NewString(const std::string& text) {
    Core::Ptr<::Data::Interfaces::IString> string;
    Data_CreateString(string.GetAddressOf());
    if (!string)
        Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IString>());
    string->SetUtf8(text.data(), text.size());
    return string;
}

} // namespace

bool ShapeObjectImpl::GetWktString(ZR::Interfaces::ICrsTransformation* transformation, std::uint32_t geometryType,
                                   ::Data::Interfaces::IString** out) {
    return Core::CallBoundary(nullptr, [&] {
        Core::CheckOutPointer(out);
        *out = NewString(GetWkt(transformation, geometryType)).Detach();
        return true;
    });
}

bool ShapeObjectImpl::GetEwktString(ZR::Interfaces::ICrsTransformation* transformation, std::uint32_t geometryType,
                                    ::Data::Interfaces::IString** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        *out = NewString(GetEwkt(transformation, geometryType)).Detach();
        return true;
    });
}

std::string ShapeObjectImpl::GetGmlAsString() const {
    if (LayerBaseKind() != 3) {
        Platform::Logger::LogRecord record(
            Platform::Logger::LevelFatal, "ZR::Spatial::Shape::impl::ShapeObjectImpl::GetGmlAsString", SourceFile,
            __LINE__, "%s",
            std::string("Currently only polygon objects can be represented as GML! Support for other types is comming "
                        "soon..."));
        throw std::runtime_error(record.Message);
    }
    const bool z = GetZFlag() != 0;
    auto ringElement = [&](const ShapePart& part, const char* role) {
        std::string list;
        for (const Point& point : part.Points) {
            list.append(WktNumber(point.x)).push_back(' ');
            list.append(WktNumber(point.y)).push_back(' ');
            if (z)
                list.append(WktNumber(point.z)).push_back(' ');
        }
        while (!list.empty() && list.back() == ' ')
            list.pop_back();
        return std::string("<gml:") + role + "><gml:LinearRing><gml:posList>" + list +
               "</gml:posList></gml:LinearRing></gml:" + role + ">";
    };
    const MutableShapeLayerInformationImpl& information = Information();
    const ZR::Interfaces::ICrs* crs =
        information.TargetCrs ? information.TargetCrs.GetRaw() : information.SourceCrs.GetRaw();
    const std::string srsName =
        crs != nullptr ? "urn:ogc:def:crs:EPSG::" + std::to_string(crs->GetSrsId()) : std::string();
    // Without an identifier value (an empty text counts as none, so that gml:id stays
    // unique) the shape's position from 1 stands in.
    ::Data::Variant identifier = const_cast<ShapeObjectImpl*>(this)->GetIdentifierValue();
    std::string identifierText = ::Data::Structures::IsNullOrEmpty(identifier) ? std::string() : identifier.ToString();
    if (identifierText.empty())
        identifierText = std::to_string(GetIndex() + 1);
    // Names and identifiers are outside text: escaped for the attribute values.
    const std::string id = ::Data::EscapeXml(information.Name) + "." + ::Data::EscapeXml(identifierText);
    std::string gml = "<gml:MultiSurface srsName=\"";
    gml.append(::Data::EscapeXml(srsName)).append("\" srsDimension=\"").append(z ? "3" : "2");
    gml.append("\" gml:id=\"").append(id).append(".geom\">");
    // One surface member per polygon: an outer ring with the holes that follow it.
    const std::vector<PolygonRings> polygons = GroupPolygonRings(Parts);
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        gml.append("<gml:surfaceMember><gml:Polygon gml:id=\"").append(id).append(".geom.");
        gml.append(std::to_string(i + 1)).append("\">").append(ringElement(*polygons[i].Outer, "exterior"));
        for (const ShapePart* hole : polygons[i].Holes)
            gml.append(ringElement(*hole, "interior"));
        gml.append("</gml:Polygon></gml:surfaceMember>");
    }
    gml.append("</gml:MultiSurface>");
    return gml;
}

bool ShapeObjectImpl::GetGml(::Data::Interfaces::IXmlDocument** out, std::int32_t, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckOutPointer(out);
        const std::string text = GetGmlAsString();
        Core::Ptr<::Data::Interfaces::IXmlDocument> document;
        if (!Data_CreateXmlDocument(document.GetAddressOf()) || !document)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IXmlDocument>());
        document->SetText(text.data(), text.size());
        *out = document.Detach();
        return true;
    });
}

namespace {

// Parses compact GeoJSON text into a new JSON document; a parse failure throws its text.
bool ToJsonDocument(const std::optional<std::string>& text, ::Data::Interfaces::IJsonDocument** out) {
    Core::CheckOutPointer(out);
    if (!text)
        return false;
    Core::ErrorCode error;
    if (!Data_CreateJsonDocument1(text->data(), text->size(), true, out, error.GetAddressOf()))
        throw std::runtime_error(error ? std::string(error.GetMessage()) : std::string("Invalid JSON"));
    return true;
}

} // namespace

bool ShapeObjectImpl::GetGeoJson(::Data::Interfaces::IJsonDocument** out) {
    return Core::CallBoundary(
        nullptr, [&]() -> bool { return ToJsonDocument(WriteShapeGeoJson(*this, GeoJsonMember::Feature), out); });
}

bool ShapeObjectImpl::GetGeoJsonGeometry(::Data::Interfaces::IJsonDocument** out) {
    return ToJsonDocument(WriteShapeGeoJson(*this, GeoJsonMember::Geometry), out);
}

bool ShapeObjectImpl::GetGeoJsonProperties(::Data::Interfaces::IJsonDocument** out) {
    return ToJsonDocument(WriteShapeGeoJson(*this, GeoJsonMember::Properties), out);
}

bool ShapeObjectImpl::GetGeoJsonCrs(::Data::Interfaces::IJsonDocument** out) {
    return ToJsonDocument(WriteShapeGeoJson(*this, GeoJsonMember::Crs), out);
}

std::int32_t ShapeObjectImpl::GetTriangles(::Data::Interfaces::IArray** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> std::int32_t {
        Core::CheckOutPointer(out);
        const std::vector<Point> points = ComputeTriangles();
        Core::Ptr<::Data::Interfaces::IArray> array;
        if (!Data_CreateArray(array.GetAddressOf()) || !array)
            Core::detail::ThrowNull(Core::TypeName<::Data::Interfaces::IArray>());
        array->Assign(points.data(), 1, points.size() * sizeof(Point));
        *out = array.Detach();
        return static_cast<std::int32_t>(points.size() / 3);
    });
}

bool ShapeObjectImpl::Simplify(double tolerance, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&]() -> bool {
        Simplify(tolerance);
        return true;
    });
}

// ---------------------------------------------------------------- modification

void ShapeObjectImpl::SetModified(bool value) {
    Modified = value;
    if (Layer != nullptr)
        Layer->MarkModified();
    if (value && AutoUpdate && !Computing)
        ApplyUpdateExpressions();
}

void ShapeObjectImpl::InitializeAttributeValues() {
    ApplyDefaultValues();
    ApplyInsertExpressions();
    MarkModifiedAndUpdate();
}

ZR::Interfaces::IShapeHeader* ShapeObjectImpl::GetShapeHeader() { return &Information(); }

// ---------------------------------------------------------------- attribute values

bool ShapeObjectImpl::GetAttributeValueByHeader(ZR::Interfaces::IAttributeHeader* header,
                                                ZR::Interfaces::IAttributeValue** out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(header);
        Core::CheckOutPointer(out);
        AttributeObject& table = Information().Attributes;
        AttributeHeader* resolved = table.ResolveHeaderObject(header);
        const std::int32_t index = table.IndexOf(resolved);
        *out = new AttributeValueImpl(Values.at(static_cast<std::size_t>(index)));
        return true;
    });
}

bool ShapeObjectImpl::SetAttributeValueByHeader(ZR::Interfaces::IAttributeHeader* header,
                                                const ::Data::Structures::_VARIANT* value, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(header);
        Core::CheckNotNull(value);
        return SetAttributeValueAt(header, ::Data::Variant(value));
    });
}

bool ShapeObjectImpl::GetAttributeValueByNameOrAlias(const char* name, ZR::Interfaces::IAttributeValue** out,
                                                     Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckOutPointer(out);
        AttributeObject& table = Information().Attributes;
        AttributeHeader* header = table.FindAttribute(name);
        if (header == nullptr) {
            Platform::Logger::LogRecord record(Platform::Logger::LevelFatal,
                                               "ZR::Spatial::Shape::impl::ShapeObjectImpl::_abi_"
                                               "GetAttributeValueByNameOrAlias::<lambda_1>::operator ()",
                                               SourceFile, __LINE__, "Attribute with name or alias %s does not exists",
                                               std::string(name));
            throw std::runtime_error(record.Message);
        }
        *out = new AttributeValueImpl(Values.at(static_cast<std::size_t>(table.IndexOf(header))));
        return true;
    });
}

bool ShapeObjectImpl::SetAttributeValueByNameOrAlias(const char* name, const ::Data::Structures::_VARIANT* value,
                                                     Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(value);
        if (AttributeHeader* header = Information().Attributes.FindAttribute(name))
            SetAttributeValue(header, ::Data::Variant(value), true);
        return true;
    });
}

bool ShapeObjectImpl::GetAttributeVariantByHeader(ZR::Interfaces::IAttributeHeader* header,
                                                  ::Data::Structures::_VARIANT* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(header);
        Core::CheckNotNull(out);
        AttributeObject& table = Information().Attributes;
        const std::int32_t index = table.IndexOf(table.ResolveHeaderObject(header));
        Values.at(static_cast<std::size_t>(index)).Value.CopyTo(out);
        return true;
    });
}

bool ShapeObjectImpl::GetAttributeVariantByNameOrAlias(const char* name, ::Data::Structures::_VARIANT* out,
                                                       Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(name);
        Core::CheckNotNull(out);
        GetAttributeValue(name).Value.CopyTo(out);
        return true;
    });
}

bool ShapeObjectImpl::GetIdentifier(::Data::Structures::_VARIANT* out, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        Core::CheckNotNull(out);
        GetIdentifierValue().CopyTo(out);
        return true;
    });
}

::Data::Variant ShapeObjectImpl::GetIdentifierValue() {
    const MutableShapeLayerInformationImpl& information = Information();
    if (information.Attributes.FindAttribute(information.IdentifierName) != nullptr)
        return GetAttributeValue(information.IdentifierName).Value;
    if (Properties && Properties->Exists("id")) {
        ::Data::Variant value;
        Core::CallChecked([&](Core::IErrorCode** error) { return Properties->GetValue("id", &value, error); });
        return value;
    }
    return ::Data::Variant();
}

std::string ShapeObjectImpl::GetAttributeValueText(const ZR::Interfaces::IAttributeHeader* header) {
    if (header == nullptr)
        return std::string();
    AttributeObject& table = Information().Attributes;
    const std::int32_t index = table.IndexOf(table.ResolveHeaderObject(header));
    return Values.at(static_cast<std::size_t>(index)).Value.ToString();
}

bool ShapeObjectImpl::SetAttributeValueAt(const ZR::Interfaces::IAttributeHeader* header,
                                          const ::Data::Variant& value) {
    AttributeObject& table = Information().Attributes;
    AttributeHeader* resolved = table.ResolveHeaderObject(header);
    if (resolved == nullptr)
        return false;
    AttributeValueSlot& slot = Values.at(static_cast<std::size_t>(table.IndexOf(resolved)));
    return ValidateAndSetAttributeValue(resolved, slot, value, true);
}

bool ShapeObjectImpl::SetAttributeValue(AttributeHeader* header, const ::Data::Variant& value, bool notify) {
    const std::int32_t index = Information().Attributes.IndexOf(header);
    return ValidateAndSetAttributeValue(header, Values.at(static_cast<std::size_t>(index)), value, notify);
}

bool ShapeObjectImpl::ValidateAndSetAttributeValue(AttributeHeader* header, AttributeValueSlot& slot,
                                                   const ::Data::Variant& value, bool notify) {
    const bool plain = Layer == nullptr || Validating ||
                       (Layer->AttributeChangingHandlers.Empty() && Layer->AttributeChangedHandlers.Empty());
    if (plain) {
        if (Group != nullptr)
            Group->RemoveShapeFromGroup(this);
        slot.Set(value);
    } else {
        struct Guard {
            bool& flag;
            ~Guard() { flag = false; }
        } guard{Validating};
        Validating = true;
        const std::string name = header != nullptr ? header->GetLowerCaseName() : std::string();
        const ::Data::Variant current = slot.Value;
        if (!Layer->AttributeChangingHandlers.Invoke(this, name, value, current))
            return false;
        if (Group != nullptr)
            Group->RemoveShapeFromGroup(this);
        slot.Set(value);
        const ::Data::Variant stored = slot.Value;
        Layer->AttributeChangedHandlers.Invoke(this, name, value, stored);
    }
    if (Layer != nullptr)
        Layer->GroupObject(this);
    if (notify && Layer != nullptr && !Computing && !Layer->IsInsertionInProgress())
        SetModified(true);
    return true;
}

void ShapeObjectImpl::AddAttributeValue(AttributeHeader* header, const ::Data::Variant& value) {
    AttributeValueSlot slot(header);
    if (header == nullptr || header->CheckValueType(value).first)
        slot.Value = value;
    else
        slot.Value = ConvertToValueType(value, header->GetDataType());
    slot.Changed = true;
    Values.push_back(std::move(slot));
    MarkModifiedAndUpdate();
}

void ShapeObjectImpl::RemoveAttributeValue(AttributeHeader* header) {
    const std::int32_t index = Information().Attributes.IndexOf(header);
    if (index < 0 || static_cast<std::size_t>(index) >= Values.size())
        throw std::runtime_error("Header does not exists. There is logical bug in code if this happens!");
    Values.erase(Values.begin() + index);
    MarkModifiedAndUpdate();
}

void ShapeObjectImpl::CopyAttributesFrom(const ZR::Interfaces::IShapeObject* other) {
    if (other == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
    auto* source = const_cast<ZR::Interfaces::IShapeObject*>(other);
    ZR::Interfaces::IShapeHeader* otherHeader = source->GetShapeHeader();
    const auto headers = Information().Attributes.GetHeaders();
    for (const auto& header : headers) {
        if (otherHeader == nullptr || !otherHeader->ContainsAttribute(header->GetName()))
            continue;
        ::Data::Variant value;
        Core::CallChecked([&](Core::IErrorCode** error) {
            return source->GetAttributeVariantByNameOrAlias(header->GetName(), &value, error);
        });
        SetAttributeValueAt(header.GetRaw(), value);
    }
    if (Layer != nullptr && !Computing && !Layer->IsInsertionInProgress())
        MarkModifiedAndUpdate();
}

AttributeValueSlot& ShapeObjectImpl::GetAttributeValue(std::string_view name) {
    AttributeObject& table = Information().Attributes;
    AttributeHeader* header = table.FindAttribute(name);
    if (header == nullptr) {
        Platform::Logger::LogRecord record(Platform::Logger::LevelFatal,
                                           "ZR::Spatial::Shape::impl::ShapeObjectImpl::GetAttributeValue", SourceFile,
                                           __LINE__, "Layer %s does not contain any attribute or alias with name %s",
                                           Information().Name, std::string(name));
        throw std::runtime_error(record.Message);
    }
    return Values.at(static_cast<std::size_t>(table.IndexOf(header)));
}

void ShapeObjectImpl::ApplyDefaultValues() {
    AttributeObject& table = Information().Attributes;
    const Core::Ptr<::Data::Interfaces::ISchema> schema = table.GetSchema();
    if (!schema || schema->GetColumnCount() == 0)
        return;
    const auto headers = table.GetHeaders();
    for (const auto& header : headers) {
        if (!schema->HasDefaultValue(header->GetName()))
            continue;
        ::Data::Variant value;
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return schema->GetDefaultValue(header->GetName(), &value, error); });
        SetAttributeValue(header.GetRaw(), value, false);
    }
}

void ShapeObjectImpl::ApplyInsertExpressions() { ApplyExpressions(true); }

void ShapeObjectImpl::ApplyUpdateExpressions() { ApplyExpressions(false); }

void ShapeObjectImpl::ApplyExpressions(bool insert) {
    if (!LayerInformation)
        return;
    AttributeObject& table = Information().Attributes;
    const Core::Ptr<::Data::Interfaces::ISchema>& schema = table.GetSchema();
    if (!schema || schema->GetColumnCount() == 0)
        return;
    struct Restore {
        bool& flag;
        bool saved;
        ~Restore() { flag = saved; }
    } restore{Computing, Computing};
    Computing = true;
    const auto headers = table.GetHeaders();
    for (const auto& header : headers) {
        const char* name = header->GetName();
        if (!(insert ? schema->HasInsertExpression(name) : schema->HasUpdateExpression(name)))
            continue;
        const char* text = Core::CallChecked([&](Core::IErrorCode** error) {
            return insert ? schema->GetInsertExpression(name, error) : schema->GetUpdateExpression(name, error);
        });
        ::Data::Variant result = EvaluateExpression(text != nullptr ? text : "");
        if (::Data::Structures::IsNullOrEmpty(result))
            continue;
        const std::int32_t index = table.IndexOf(header.GetRaw());
        ValidateAndSetAttributeValue(header.GetRaw(), Values.at(static_cast<std::size_t>(index)), result, false);
    }
}

::Data::Variant ShapeObjectImpl::EvaluateExpression(const std::string& expression) {
    // Expressions are evaluated by the expression language through its hook; a text it
    // cannot compile or evaluate gives Null, and so does every text without the hook.
    if (expression.empty() || Layer == nullptr)
        return ::Data::Variant();
    const ShapeHooks hooks = GetShapeHooks();
    return hooks.EvaluateExpression != nullptr ? hooks.EvaluateExpression(*this, expression) : ::Data::Variant();
}

// ---------------------------------------------------------------- style binding

ZR::Interfaces::IShapeStyle* ShapeObjectImpl::GetStyle() {
    if (!Style)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeStyle>());
    return Style.GetRaw();
}

bool ShapeObjectImpl::SetStyle(ZR::Interfaces::IShapeStyle* style, Core::IErrorCode** error) {
    return Core::CallBoundary(error, [&] {
        if (style != nullptr) {
            const Core::Ptr<ZR::Interfaces::IShapeStyle> held(style);
            SetStyle(held);
        } else {
            RefreshStyle();
        }
        return true;
    });
}

void ShapeObjectImpl::SetStyle(const Core::Ptr<ZR::Interfaces::IShapeStyle>& style) {
    const std::uint32_t flags = Structures::SymbolChanges(StyleRecordOf(style), StyleRecordOf(Style));
    Style = style;
    if (Layer != nullptr)
        Layer->m_styleChanged = true;
    NotifySymbolChanged(flags);
}

void ShapeObjectImpl::RefreshStyle() {
    const Core::Ptr<ZR::Interfaces::IShapeStyle> kept = Style;
    Style = Group != nullptr ? Group->Style : Information().Style;
    if (Style.GetRaw() != kept.GetRaw()) {
        const std::uint32_t flags = Structures::SymbolChanges(StyleRecordOf(kept), StyleRecordOf(Style));
        if (Layer != nullptr)
            Layer->m_styleChanged = true;
        NotifySymbolChanged(flags);
    }
}

bool ShapeObjectImpl::HasOwnStyle() const { return Style.GetRaw() != Information().Style.GetRaw(); }

void ShapeObjectImpl::NotifySymbolChanged(std::uint32_t flags) {
    if (Layer != nullptr)
        Layer->StyleChangedHandlers.Invoke(Layer, Group, this, flags);
}

void ShapeObjectImpl::SetVisible(bool value) {
    if (value != Visible && Layer != nullptr)
        Layer->VisibilityHandlers.Invoke(Layer, this, value);
    Visible = value;
}

namespace {

// "#rrggbb": each component times 255, clamped and truncated; the alpha digits are cut.
std::string ColorText(const Structures::_COLOR& color) {
    auto component = [](float value) {
        const float scaled = value * 255.0f;
        return static_cast<unsigned>(std::clamp(scaled, 0.0f, 255.0f));
    };
    const std::string text = Core::StringFormat("#%02x%02x%02x%02x", component(color.r), component(color.g),
                                                component(color.b), component(color.a));
    return text.substr(0, 7);
}

// Rounded to three decimals (halves away from zero), then narrowed to single precision.
float Rounded(float value) { return static_cast<float>(std::round(static_cast<double>(value) * 1000.0) / 1000.0); }

} // namespace

std::optional<::Data::JsonObject> ShapeObjectImpl::GetStyleJson() const {
    if (!Style)
        return std::nullopt;
    const Structures::_STYLE& own = *Style->GetStyleRecord();
    if (Structures::SymbolChanges(own, StyleRecordOf(Information().Style)) == 0)
        return std::nullopt;
    ::Data::JsonObject json = ::Data::JsonObject::CreateObject();
    const auto& point = own.Symbols[Structures::_STYLE::Point];
    const auto& line = own.Symbols[Structures::_STYLE::Outline];
    const auto& fill = own.Symbols[Structures::_STYLE::Fill];
    switch (LayerBaseKind()) {
    case 1:
        json.AddMember("color", ColorText(point.Color));
        json.AddMember("opacity", Rounded(point.Color.a));
        break;
    case 2:
        json.AddMember("color", ColorText(line.Color));
        json.AddMember("opacity", Rounded(line.Color.a));
        json.AddMember("stroke-width", Rounded(line.Size));
        json.AddMember("weight", Rounded(line.Size));
        break;
    case 3:
        json.AddMember("fill", ColorText(fill.Color));
        json.AddMember("color", ColorText(line.Color));
        json.AddMember("fill-opacity", Rounded(fill.Color.a));
        json.AddMember("opacity", Rounded(line.Color.a));
        json.AddMember("weight", Rounded(line.Size));
        break;
    default: break;
    }
    return json;
}

// ---------------------------------------------------------------- links

ShapeObjectImpl* ShapeObjectImpl::GetLinkObject(const ShapeLayerImpl* linkLayer) {
    static constexpr const char* function = "ZR::Spatial::Shape::impl::ShapeObjectImpl::GetLinkObject";
    if (linkLayer == nullptr) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                    "Given layer is nullptr");
        return nullptr;
    }
    if (linkLayer->GetParentLayer() == nullptr) {
        Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                    "Given layer is parent [%s]", linkLayer->Information().Name);
        return nullptr;
    }
    if (linkLayer->GetParentLayer() == Layer) {
        for (ShapeObjectImpl* shape : linkLayer->m_shapes) {
            if (shape->LinkSource == this)
                return shape;
        }
        return nullptr;
    }
    Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, __LINE__,
                                "Link layer does not belong to the parent layer! Link[%s], Parent[%s]",
                                linkLayer->Information().Name, Information().Name);
    return nullptr;
}

void ShapeObjectImpl::UpdateLinkedShapes() {
    std::vector<Core::Ptr<ShapeObjectImpl>> linked(LinkedShapes.begin(), LinkedShapes.end());
    std::vector<const ShapeLayerImpl*> updated;
    if (Layer == nullptr)
        return;
    for (const auto& shape : linked) {
        if (!shape || shape->Layer == nullptr || shape->Layer->GetParentLayer() != Layer)
            continue;
        for (const LayerLink& link : Layer->GetLayerLinks()) {
            if (link.Layer.GetRaw() == shape->Layer) {
                updated.push_back(shape->Layer);
                if (link.Update)
                    link.Update(this, shape.GetRaw());
                break;
            }
        }
    }
    for (const LayerLink& link : Layer->GetLayerLinks()) {
        if (std::find(updated.begin(), updated.end(), link.Layer.GetRaw()) != updated.end() || !link.Create)
            continue;
        if (ShapeObjectImpl* created = link.Create(this, link.Layer.GetRaw())) {
            created->LinkSource = this;
            LinkedShapes.push_back(created);
        }
    }
}

} // namespace ZR::Spatial::Shape::impl
