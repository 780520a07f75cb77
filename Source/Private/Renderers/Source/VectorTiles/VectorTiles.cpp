// Decoding of one tile into the layer's shape layers: the geometry walk, the tags and
// the styles of every feature, on the shared pool.
#include <Core/ObjectLock.h>
#include <ZR/Renderers/VectorTiles/VectorTiles.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>

#include "vector_tile.pb.h"

#include <google/protobuf/arena.h>

#include <Platform/Threading/ParallelFor.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Data/Exports.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/Interfaces/IVariantDictionary.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>
#include <ZR/Spatial/Shape/Wkt.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <typeinfo>

namespace ZR::Spatial::Vector::impl {

namespace {

constexpr const char* SourceName = "Source/Private/Spatial/VectorTiles/VectorTiles";
constexpr double Pi = 3.14159265358979;
constexpr double DegreesPerRadian = 57.29577951308238;
constexpr double EarthRadius = 6378137.0;

double MercatorX(double lon) { return lon / DegreesPerRadian * EarthRadius; }
double MercatorY(double lat) {
    return std::log(std::tan(lat / DegreesPerRadian * 0.5 + 0.7853981633974475)) * EarthRadius;
}

std::int32_t ZigZag(std::uint32_t p) { return static_cast<std::int32_t>((p >> 1) ^ (0u - (p & 1u))); }

using ObjectLock = Core::ObjectLock<Core::IObject>;

[[noreturn]] void FailParse(const char* message, std::int32_t line) {
    Platform::Logger::Fatal("ZR::Spatial::Vector::impl::VectorTileLayerImpl::AddData", SourceName, line, message);
}

// Whether the layer's shapes already stand as SortShapes (ascending, stable) leaves them: then
// the sort would change nothing. A shape without the column counts as Null, as there. The
// shapes from `given` on are read from their values in `values` (stored as given, in the
// column's type) instead; all are read when `given` is the count.
bool InAscendingOrder(ZR::Spatial::Shape::impl::ShapeLayerImpl& layer, std::string_view column, std::uint64_t given,
                      const std::vector<::Data::Variant>& values) {
    const auto& table = layer.Information().Attributes;
    const auto* header = table.FindAttribute(column);
    if (header == nullptr)
        return false;
    const auto index = static_cast<std::size_t>(table.IndexOf(header));
    const ::Data::Variant null;
    const ::Data::Variant* previous = nullptr;
    const auto count = static_cast<std::uint64_t>(std::max(0, layer.GetShapeObjectCount()));
    for (std::uint64_t i = 0; i < std::min(given, count); ++i) {
        const ZR::Spatial::Shape::impl::ShapeObjectImpl* shape = layer.GetShapeObjectAt(i);
        const ::Data::Variant& value = index < shape->Values.size() ? shape->Values[index].Value : null;
        if (previous != nullptr && value.Compare(*previous) < 0)
            return false;
        previous = &value;
    }
    ::Data::Variant last;
    for (std::uint64_t i = given; i < count; ++i) {
        ::Data::Variant value = ZR::Spatial::Shape::ConvertToValueType(values.at(i - given), header->GetDataType());
        if (previous != nullptr && value.Compare(*previous) < 0)
            return false;
        last = std::move(value);
        previous = &last;
    }
    return true;
}

// Whether nothing but the insertion touches a new shape's values: no schema expressions, no
// attribute, insert or style listeners and no linked layers.
bool StoresValuesAsGiven(ZR::Spatial::Shape::impl::ShapeLayerImpl& layer, bool expressions) {
    const auto& links = layer.GetLayerLinks();
    return !expressions && layer.AttributeChangingHandlers.Empty() && layer.AttributeChangedHandlers.Empty() &&
           layer.ShapeChangedHandlers.Empty() && layer.StyleChangedHandlers.Empty() &&
           std::none_of(links.begin(), links.end(), [](const auto& link) { return link.Create && link.Layer; });
}

// Whether a column of the layer's schema has an insert or update expression.
bool HasExpressions(ZR::Spatial::Shape::impl::ShapeLayerImpl& layer) {
    const auto& table = layer.Information().Attributes;
    const Core::Ptr<::Data::Interfaces::ISchema>& schema = table.GetSchema();
    if (!schema || schema->GetColumnCount() == 0)
        return false;
    for (const auto& header : table.GetHeaders()) {
        const char* name = header->GetName();
        if (schema->HasInsertExpression(name) || schema->HasUpdateExpression(name))
            return true;
    }
    return false;
}

} // namespace

namespace {

// A tile's edges in Web Mercator metres.
struct TileFrame {
    double left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
};

TileFrame FrameOf(double width, double height, double west, double north) {
    return {MercatorX(west), MercatorX(west + width), MercatorY(north), MercatorY(north - height)};
}

// The positions of one feature's walk in tile units, kept from feature to feature so that
// their room is reused: every run of positions (a line, a ring) is a range of one list.
struct WalkScratch {
    enum class Role { Line, Outer, Hole };
    struct Run {
        std::size_t begin = 0, end = 0;
        Role role = Role::Line;
    };
    std::vector<std::pair<double, double>> positions;
    std::vector<std::pair<double, double>> points;
    std::vector<Run> runs;
};

std::vector<ZR::Spatial::Shape::ShapePart> DecodeParts(const vector_tile::Tile_Feature& feature, const TileFrame& frame,
                                                       double extent,
                                                       const ZR::Spatial::Shape::CrsTransformationChoice& transform,
                                                       WalkScratch& scratch) {
    using Point = Geometry::Point3<double>;
    using ZR::Spatial::Shape::ShapePart;
    using Role = WalkScratch::Role;
    const auto type = feature.type();
    std::vector<std::pair<double, double>>& positions = scratch.positions;
    std::vector<std::pair<double, double>>& points = scratch.points;
    std::vector<WalkScratch::Run>& runs = scratch.runs;
    positions.clear();
    points.clear();
    runs.clear();
    // The positions from this one on are the run being drawn.
    std::size_t current = 0;
    std::int64_t cx = 0, cy = 0;
    std::pair<double, double> lastMove{0.0, 0.0};
    int lastCommand = 0;

    const int count = feature.geometry_size();
    int i = 0;
    while (i < count) {
        const std::uint32_t c = feature.geometry(i);
        const std::uint32_t id = c & 7u;
        const std::int64_t n = c >> 3;
        if ((id == 1 || id == 2) && n > 0) {
            // A command whose parameters are cut off ends the walk.
            if (2 * n > static_cast<std::int64_t>(count - i - 1))
                break;
            if (id == 2)
                positions.reserve(positions.size() + static_cast<std::size_t>(n) + 1);
            for (std::int64_t r = 0; r < n; ++r) {
                cx += ZigZag(feature.geometry(i + 1 + static_cast<int>(2 * r)));
                cy += ZigZag(feature.geometry(i + 2 + static_cast<int>(2 * r)));
                const std::pair<double, double> position{static_cast<double>(cx), static_cast<double>(cy)};
                if (id == 1) {
                    if (type == vector_tile::Tile_GeomType_POINT)
                        points.push_back(position);
                    if (type == vector_tile::Tile_GeomType_LINESTRING && positions.size() > current) {
                        runs.push_back({current, positions.size(), Role::Line});
                        current = positions.size();
                    }
                    lastMove = position;
                    lastCommand = 1;
                } else {
                    if (lastCommand != 2)
                        positions.push_back(lastMove);
                    positions.push_back(position);
                    lastCommand = 2;
                }
            }
            i += 1 + static_cast<int>(2 * n);
            continue;
        }
        if (id == 7 && n > 0) {
            if (type == vector_tile::Tile_GeomType_POLYGON) {
                double s = 0.0;
                const std::size_t size = positions.size() - current;
                for (std::size_t j = 0; j < size; ++j) {
                    const auto& a = positions[current + j];
                    const auto& b = positions[current + (j + 1) % size];
                    s += (b.first - a.first) * (b.second + a.second);
                }
                // An outer ring opens a polygon; holes belong to the latest one.
                runs.push_back({current, positions.size(), s <= 0.0 ? Role::Outer : Role::Hole});
                current = positions.size();
                // Every repeat closes an empty ring, an outer one that is dropped and drops the
                // holes after it: one stands for them all, so memory follows the tile's size.
                if (n > 1 && size > 0)
                    runs.push_back({current, current, Role::Outer});
            }
            lastCommand = 7;
        }
        ++i;
    }
    if (type == vector_tile::Tile_GeomType_LINESTRING)
        runs.push_back({current, positions.size(), Role::Line});

    // Positions are linear in Web Mercator metres between the tile's edges.
    std::vector<ShapePart> parts;
    auto makePart = [&](const std::pair<double, double>* first, std::size_t size, bool closed) {
        ShapePart part;
        std::vector<Point>& placed = part.Points;
        placed.reserve(size + (closed ? 1 : 0));
        for (const auto* p = first; p != first + size; ++p)
            placed.push_back({frame.left + (frame.right - frame.left) * p->first / extent,
                              frame.top - (frame.top - frame.bottom) * p->second / extent, 0.0});
        if (!transform.IsNoOp()) {
            transform.Transform(placed.data(), placed.data() + placed.size());
            for (Point& point : placed)
                point.z = 0.0;
        }
        if (closed)
            placed.push_back(placed.front());
        part.Flags.assign(placed.size(), ZR::Spatial::Shape::DefaultPointFlags);
        return part;
    };
    switch (type) {
    case vector_tile::Tile_GeomType_POINT:
        if (!points.empty())
            parts.push_back(makePart(points.data(), points.size(), false));
        break;
    case vector_tile::Tile_GeomType_LINESTRING:
        parts.reserve(runs.size());
        for (const WalkScratch::Run& run : runs)
            if (run.end - run.begin >= 2)
                parts.push_back(makePart(positions.data() + run.begin, run.end - run.begin, false));
        break;
    case vector_tile::Tile_GeomType_POLYGON: {
        // A ring needs three positions (a triangle); an outer ring opens a polygon, its holes
        // follow it with ring flag 1 and go with it when it is dropped. Holes before the first
        // outer ring belong to the first polygon, after its outer ring.
        parts.reserve(runs.size());
        const auto hole = [&](const WalkScratch::Run& run) {
            if (run.end - run.begin < 3)
                return;
            parts.push_back(makePart(positions.data() + run.begin, run.end - run.begin, true));
            parts.back().MarkHole(1);
        };
        std::size_t first = 0;
        while (first < runs.size() && runs[first].role != Role::Outer)
            ++first;
        bool kept = false;
        for (std::size_t k = first; k < runs.size(); ++k) {
            const WalkScratch::Run& run = runs[k];
            if (run.role != Role::Outer) {
                if (kept)
                    hole(run);
                continue;
            }
            kept = run.end - run.begin >= 3;
            if (!kept)
                continue;
            parts.push_back(makePart(positions.data() + run.begin, run.end - run.begin, true));
            if (k == first)
                for (std::size_t h = 0; h < first; ++h)
                    hole(runs[h]);
        }
        break;
    }
    default: break;
    }
    return parts;
}

// The layers of a tile, each as its bytes: true when the tile holds nothing but layers
// (field 3, length-delimited), as a tile writer writes it.
bool SplitLayers(const std::byte* data, std::size_t size, std::vector<std::pair<const std::byte*, int>>& layers) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(data);
    const std::uint8_t* end = p + size;
    const auto varint = [&](std::uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64 && p != end; shift += 7) {
            const std::uint8_t b = *p++;
            value |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    };
    while (p != end) {
        std::uint64_t tag = 0, length = 0;
        if (!varint(tag) || tag != ((3u << 3) | 2u) || !varint(length) || length > static_cast<std::uint64_t>(end - p))
            return false;
        layers.emplace_back(reinterpret_cast<const std::byte*>(p), static_cast<int>(length));
        p += length;
    }
    return true;
}

// Parses a tile as ParseFromArray does (size at most INT_MAX). A large tile of many layers
// has them parsed side by side, each as the whole tile's parse would read it; `split` tells
// whether it was.
bool ParseTile(vector_tile::Tile& tile, const std::byte* data, std::size_t size, bool& split) {
    constexpr std::size_t SplitFrom = 64 << 10;
    std::vector<std::pair<const std::byte*, int>> layers;
    const unsigned threads = Platform::Threading::SharedThreadPoolSize() + 1;
    split = false;
    if (size < SplitFrom || threads < 2 || !SplitLayers(data, size, layers) || layers.size() < 2)
        return tile.ParseFromArray(data, static_cast<int>(size));
    split = true;
    tile.mutable_layers()->Reserve(static_cast<int>(layers.size()));
    std::vector<vector_tile::Tile_Layer*> messages;
    messages.reserve(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i)
        messages.push_back(tile.add_layers());
    std::vector<char> parsed(layers.size(), 0);
    Platform::Threading::ParallelFor(layers.size(), threads, [&](std::size_t i) {
        parsed[i] = messages[i]->ParseFromArray(layers[i].first, layers[i].second) ? 1 : 0;
    });
    return std::all_of(parsed.begin(), parsed.end(), [](char ok) { return ok != 0; });
}

// Whether evaluating the filter only reads it: plain attribute filters all the way down. A
// derived filter (a shape-side test) may keep state of its own.
bool EvaluatesByReading(ZR::Interfaces::IFilter* filter) {
    std::vector<ZR::Interfaces::IFilter*> pending{filter};
    std::vector<ZR::Interfaces::IFilter*> seen;
    while (!pending.empty()) {
        ZR::Interfaces::IFilter* next = pending.back();
        pending.pop_back();
        if (std::find(seen.begin(), seen.end(), next) != seen.end())
            continue;
        seen.push_back(next);
        auto* plain = ZR::Data::AsFilterImpl(next);
        if (plain == nullptr || typeid(*plain) != typeid(ZR::Data::impl::FilterImpl))
            return false;
        for (const auto* children : {&plain->OrFilters(), &plain->AndFilters()})
            for (const Core::Ptr<ZR::Interfaces::IFilter>& child : *children) {
                if (child.IsEmpty())
                    return false;
                pending.push_back(child.GetRaw());
            }
    }
    return true;
}

} // namespace

// One tile's decoding, step by step: each tile layer's features into groups of new shapes
// of the target layers (side by side for a large tile), the groups joined in tile order,
// the shapes inserted, what is left freed.
struct VectorTileLayerImpl::TileDecoder {
    using AttributeHeader = ZR::Spatial::Shape::impl::AttributeHeader;
    using NewShape = ShapeLayer::NewShape;
    // The shapes of each target layer, in the order the tile gives them, and their rule ids.
    struct Group {
        ShapeLayer* layer = nullptr;
        std::vector<NewShape> shapes;
        // The rule id each shape is given, as given.
        std::vector<::Data::Variant> ids;
    };

    TileDecoder(VectorTileLayerImpl& owner, const vector_tile::Tile& tile, std::int64_t x, std::int64_t y,
                std::int32_t z, std::uint32_t d, bool split)
        : owner(owner), tile(tile), x(x), y(y), z(z), d(d), split(split), frame(FrameOfTile(x, y, z)) {}

    VectorTileLayerImpl& owner;
    const vector_tile::Tile& tile;
    const std::int64_t x, y;
    const std::int32_t z;
    // The level slot of the tile.
    const std::uint32_t d;
    // Parsed side by side: two layers or more and a pool to share them with.
    const bool split;
    const TileFrame frame;
    const TagMap noTags;
    // Each tile layer's groups, then all of them joined.
    std::vector<std::vector<Group>> decoded;
    std::vector<Group> joined;

    static TileFrame FrameOfTile(std::int64_t x, std::int64_t y, std::int32_t z) {
        const double n = std::ldexp(1.0, z);
        const double west = static_cast<double>(x) / n * 360.0 - 180.0;
        const double east = static_cast<double>(x + 1) / n * 360.0 - 180.0;
        const double north = std::atan(std::sinh(Pi - static_cast<double>(y) / n * 2.0 * Pi)) * DegreesPerRadian;
        const double south = std::atan(std::sinh(Pi - static_cast<double>(y + 1) / n * 2.0 * Pi)) * DegreesPerRadian;
        return FrameOf(east - west, north - south, west, north);
    }

    // The groups of one tile layer's features. It reads the style, the header cache and the
    // transformation and writes nothing but its own groups, so that layers whose filters
    // evaluate by reading alone may be decoded side by side.
    void DecodeLayer(const vector_tile::Tile_Layer& layer, std::vector<Group>& groups, WalkScratch& scratch) const;
    // Every tile layer into decoded, in turn or side by side.
    void DecodeLayers();
    // The layers' groups joined in tile order.
    void JoinGroups();
    // The shapes into their layers; the new objects.
    std::vector<ShapeObject> Insert();
};

void VectorTileLayerImpl::TileDecoder::DecodeLayer(const vector_tile::Tile_Layer& layer, std::vector<Group>& groups,
                                                   WalkScratch& scratch) const {
    if (layer.extent() == 0)
        return;
    const std::string& name = layer.name();
    // Without a rule no feature of the layer is accepted.
    const auto rules = owner.m_style.rulesBySourceLayer.find(name);
    if (rules == owner.m_style.rulesBySourceLayer.end())
        return;
    auto groupOf = [&](ShapeLayer* target) -> Group& {
        for (Group& group : groups)
            if (group.layer == target)
                return group;
        Group& made = groups.emplace_back();
        made.layer = target;
        made.shapes.reserve(static_cast<std::size_t>(layer.features_size()));
        made.ids.reserve(static_cast<std::size_t>(layer.features_size()));
        return made;
    };
    std::vector<std::int64_t> overrides;
    // A first rule without a filter to evaluate takes every feature, as Match finds.
    const bool firstTakesAll =
        !rules->second.empty() && (!rules->second.front().filter || rules->second.front().filter->PassesEverything());
    const std::int32_t firstId = firstTakesAll ? owner.m_style.baseIndexBySourceLayer.at(name) : 0;
    // Tags are collected only for a filter or a label to read.
    bool needsTags = false;
    for (const VectorTileStyleRule& rule : rules->second) {
        const auto& label = rule.style.Symbols[Structures::_STYLE::Text];
        needsTags = needsTags || (rule.filter && !rule.filter->PassesEverything()) || (label.Enable && label.Show);
    }

    // The attributes every feature of the layer starts from; a tag of one of their keys
    // replaces the value in place. The rule id, then the display name, follow when absent.
    TagMap base;
    base.Reserve(owner.m_style.keptAttributes.size() + 6);
    for (const auto& [key, value] : owner.m_style.keptAttributes)
        base.Set(key, value);
    base.Set("X", ::Data::Variant(static_cast<std::int64_t>(x)));
    base.Set("Y", ::Data::Variant(static_cast<std::int64_t>(y)));
    base.Set("Level", ::Data::Variant(static_cast<std::int32_t>(z)));
    base.Set("source-layer", ::Data::Variant::FromString(name));
    const std::size_t baseCount = base.Entries().size();
    const std::size_t idPosition = base.IndexOf("source-layer-id");
    const std::size_t displayPosition = base.IndexOf("Display");
    const std::size_t namePosition = base.IndexOf("source-layer");
    std::vector<std::size_t> keyPositions(static_cast<std::size_t>(layer.keys_size()));
    for (int k = 0; k < layer.keys_size(); ++k)
        keyPositions[static_cast<std::size_t>(k)] = base.IndexOf(layer.keys(k));
    // Values are converted when a feature first names them. A shape gets a text (an object)
    // of its own, as each tag of each feature gave one.
    std::vector<::Data::Variant> values(static_cast<std::size_t>(layer.values_size()));
    std::vector<bool> converted(values.size(), false);
    const auto valueOf = [&](std::uint32_t v) -> const ::Data::Variant& {
        if (!converted[v]) {
            values[v] = TileValueToVariant(layer.values(static_cast<int>(v)));
            converted[v] = true;
        }
        return values[v];
    };
    const auto ownValueOf = [&](std::uint32_t v) {
        const ::Data::Variant& value = valueOf(v);
        return value.GetKind() == ::Data::Structures::ValueKind::Reference
                   ? TileValueToVariant(layer.values(static_cast<int>(v)))
                   : value;
    };
    // The columns of each target layer for the base attributes, the rule id and the name.
    // A base value is kept in the column's type when storing it makes no object of its own
    // (a number, or a kept attribute's text of the column's type, shared as before); else
    // each feature passes its own, as it did.
    struct Columns {
        ShapeLayer* target = nullptr;
        std::vector<AttributeHeader*> base;
        std::vector<::Data::Variant> baseValues;
        std::vector<bool> own;
        AttributeHeader* id = nullptr;
        AttributeHeader* display = nullptr;
        // The last rule id, in the id column's type.
        mutable std::int32_t lastId = 0;
        mutable ::Data::Variant lastIdValue;
        const ::Data::Variant& IdOf(std::int32_t raw) const {
            if (lastIdValue.GetType() == ::Data::Structures::ValueType::Null || raw != lastId) {
                const ::Data::Variant value(raw);
                lastIdValue = id != nullptr ? ZR::Spatial::Shape::ConvertToValueType(value, id->GetDataType()) : value;
                lastId = raw;
            }
            return lastIdValue;
        }
    };
    std::vector<Columns> columns;
    columns.reserve(4);
    const auto columnsOf = [&](ShapeLayer* target) -> const Columns& {
        for (const Columns& known : columns)
            if (known.target == target)
                return known;
        Columns& made = columns.emplace_back();
        made.target = target;
        made.base.assign(baseCount, nullptr);
        made.baseValues.resize(baseCount);
        made.own.assign(baseCount, true);
        auto cache = owner.m_headerCache.find(target);
        if (cache == owner.m_headerCache.end())
            return made;
        const auto headerOf = [&](const std::string& key) -> AttributeHeader* {
            auto header = cache->second.find(key);
            return header != cache->second.end() ? header->second : nullptr;
        };
        for (std::size_t p = 0; p < baseCount; ++p) {
            made.base[p] = headerOf(base.Entries()[p].first);
            if (made.base[p] == nullptr || p == namePosition)
                continue;
            const ::Data::Variant& value = base.Entries()[p].second;
            const std::int32_t type = made.base[p]->GetDataType();
            ::Data::Variant stored = ZR::Spatial::Shape::ConvertToValueType(value, type);
            if (stored.GetKind() != ::Data::Structures::ValueKind::Reference ||
                static_cast<std::int32_t>(value.GetType()) == type) {
                made.baseValues[p] = std::move(stored);
                made.own[p] = false;
            }
        }
        made.id = headerOf("source-layer-id");
        made.display = headerOf("Display");
        return made;
    };

    for (const vector_tile::Tile_Feature& feature : layer.features()) {
        ShapeLayer* target = nullptr;
        switch (feature.type()) {
        case vector_tile::Tile_GeomType_POINT: target = owner.m_pointLayers[d].GetRaw(); break;
        case vector_tile::Tile_GeomType_LINESTRING: target = owner.m_lineLayers[d].GetRaw(); break;
        case vector_tile::Tile_GeomType_POLYGON: target = owner.m_polygonLayers[d].GetRaw(); break;
        default: target = owner.m_unknowns.GetRaw(); break;
        }
        std::vector<ShapePart> parts =
            DecodeParts(feature, frame, static_cast<double>(layer.extent()), owner.m_pointTransform, scratch);
        if (parts.empty())
            continue;
        overrides.assign(baseCount, -1);
        TagMap tags;
        const int tagCount = feature.tags_size() & ~1;
        if (needsTags)
            tags.Reserve(static_cast<std::size_t>(tagCount / 2));
        for (int t = 0; t < tagCount; t += 2) {
            const std::uint32_t k = feature.tags(t);
            const std::uint32_t v = feature.tags(t + 1);
            if (k >= static_cast<std::uint32_t>(layer.keys_size()) ||
                v >= static_cast<std::uint32_t>(layer.values_size()))
                continue;
            if (keyPositions[k] < baseCount)
                overrides[keyPositions[k]] = v;
            if (needsTags)
                tags.Set(layer.keys(static_cast<int>(k)), valueOf(v));
        }
        std::int32_t ruleId = firstId;
        const VectorTileStyleRule* rule =
            firstTakesAll ? &rules->second.front() : owner.m_style.MatchRule(name, needsTags ? tags : noTags, ruleId);
        if (rule == nullptr)
            continue;
        const auto rawId = static_cast<std::int32_t>(ruleId + z * owner.m_style.ruleCount);
        const Columns& layerColumns = columnsOf(target);
        const ::Data::Variant& id = layerColumns.IdOf(rawId);
        const auto& label = rule->style.Symbols[Structures::_STYLE::Text];
        const bool named = label.Enable && label.Show;
        const ::Data::Variant display =
            named ? ::Data::Variant::FromString(SelectDisplayName(tags)) : ::Data::Variant();
        Group& group = groupOf(target);
        group.ids.push_back(id);
        NewShape& shape = group.shapes.emplace_back();
        shape.Parts = std::move(parts);
        shape.Style = &rule->style;
        shape.Values.reserve(baseCount + 2);
        for (std::size_t p = 0; p < baseCount; ++p) {
            AttributeHeader* header = layerColumns.base[p];
            if (header == nullptr)
                continue;
            if (p == idPosition)
                shape.Values.emplace_back(header, id, true);
            else if (p == displayPosition && named)
                shape.Values.emplace_back(header, display, true);
            else if (overrides[p] >= 0)
                shape.Values.emplace_back(header, ownValueOf(static_cast<std::uint32_t>(overrides[p])), true);
            else if (p == namePosition)
                shape.Values.emplace_back(header, ::Data::Variant::FromString(name), true);
            else if (layerColumns.own[p])
                shape.Values.emplace_back(header, base.Entries()[p].second, true);
            else
                shape.Values.emplace_back(header, layerColumns.baseValues[p], true);
        }
        if (idPosition == baseCount && layerColumns.id != nullptr)
            shape.Values.emplace_back(layerColumns.id, id, true);
        if (named && displayPosition == baseCount && layerColumns.display != nullptr)
            shape.Values.emplace_back(layerColumns.display, display, true);
    }
}

void VectorTileLayerImpl::TileDecoder::DecodeLayers() {
    // A large tile of many layers (parsed side by side) has them decoded side by side too,
    // but for layers with a filter that may do more than read: those follow here in turn.
    // Each layer's first failure is kept, and the first layer's in tile order is thrown, as
    // a decoding in turn would meet it.
    const auto layerCount = static_cast<std::size_t>(tile.layers_size());
    decoded.resize(layerCount);
    std::vector<std::exception_ptr> failures(layerCount);
    std::vector<char> inTurn(layerCount, 1);
    // A split tile has two layers or more and a pool to share them with.
    const unsigned threads = Platform::Threading::SharedThreadPoolSize() + 1;
    if (split) {
        std::vector<std::pair<const std::vector<VectorTileStyleRule>*, bool>> readOnly;
        for (std::size_t i = 0; i < layerCount; ++i) {
            const auto rules = owner.m_style.rulesBySourceLayer.find(tile.layers(static_cast<int>(i)).name());
            if (rules == owner.m_style.rulesBySourceLayer.end())
                continue;
            const auto known = std::find_if(readOnly.begin(), readOnly.end(),
                                            [&](const auto& entry) { return entry.first == &rules->second; });
            if (known != readOnly.end()) {
                inTurn[i] = known->second ? 0 : 1;
                continue;
            }
            bool reads = true;
            for (const VectorTileStyleRule& rule : rules->second)
                reads = reads &&
                        (!rule.filter || rule.filter->PassesEverything() || EvaluatesByReading(rule.filter.GetRaw()));
            readOnly.emplace_back(&rules->second, reads);
            inTurn[i] = reads ? 0 : 1;
        }
        // Runs of layers of about equal feature counts, several per thread, each with one scratch.
        std::size_t features = 0;
        for (const vector_tile::Tile_Layer& layer : tile.layers())
            features += static_cast<std::size_t>(layer.features_size()) + 1;
        const std::size_t runs = std::min<std::size_t>(layerCount, std::size_t{threads} * 4);
        std::vector<std::size_t> firsts{0};
        std::size_t sum = 0;
        for (std::size_t i = 0; i < layerCount; ++i) {
            sum += static_cast<std::size_t>(tile.layers(static_cast<int>(i)).features_size()) + 1;
            if (sum * runs >= features * firsts.size() && i + 1 < layerCount)
                firsts.push_back(i + 1);
        }
        firsts.push_back(layerCount);
        Platform::Threading::ParallelFor(firsts.size() - 1, threads, [&](std::size_t run) {
            WalkScratch scratch;
            for (std::size_t i = firsts[run]; i < firsts[run + 1]; ++i) {
                if (inTurn[i] != 0)
                    continue;
                try {
                    DecodeLayer(tile.layers(static_cast<int>(i)), decoded[i], scratch);
                } catch (...) {
                    // The later layers of the run would not be decoded in turn either.
                    failures[i] = std::current_exception();
                    return;
                }
            }
        });
    }
    {
        WalkScratch scratch;
        for (std::size_t i = 0; i < layerCount; ++i) {
            if (failures[i])
                std::rethrow_exception(failures[i]);
            if (inTurn[i] != 0)
                DecodeLayer(tile.layers(static_cast<int>(i)), decoded[i], scratch);
        }
    }
}

void VectorTileLayerImpl::TileDecoder::JoinGroups() {
    // The layers' groups joined in tile order: a target's group stands where the tile first
    // gave it a shape.
    std::vector<std::size_t> counts;
    for (const std::vector<Group>& layerGroups : decoded)
        for (const Group& part : layerGroups) {
            std::size_t g = 0;
            while (g < joined.size() && joined[g].layer != part.layer)
                ++g;
            if (g == joined.size()) {
                joined.emplace_back().layer = part.layer;
                counts.push_back(0);
            }
            counts[g] += part.shapes.size();
        }
    for (std::size_t g = 0; g < joined.size(); ++g) {
        joined[g].shapes.reserve(counts[g]);
        joined[g].ids.reserve(counts[g]);
    }
    for (std::vector<Group>& layerGroups : decoded)
        for (Group& part : layerGroups) {
            Group& group = *std::find_if(joined.begin(), joined.end(),
                                         [&](const Group& known) { return known.layer == part.layer; });
            std::move(part.shapes.begin(), part.shapes.end(), std::back_inserter(group.shapes));
            std::move(part.ids.begin(), part.ids.end(), std::back_inserter(group.ids));
        }
}

std::vector<VectorTileLayerImpl::ShapeObject> VectorTileLayerImpl::TileDecoder::Insert() {
    JoinGroups();
    std::vector<ShapeObject> result;
    std::size_t total = 0;
    for (const auto& group : joined)
        total += group.shapes.size();
    result.reserve(total);
    for (Group& group : joined) {
        ShapeLayer* layer = group.layer;
        ObjectLock guard(layer);
        // Checked before anything goes in, so that no error follows an insertion.
        const bool sorted = layer->GetHeaderObject("source-layer-id") != nullptr;
        // The schema's passes change nothing without an expression: then they are left out.
        const bool expressions = HasExpressions(*layer);
        const auto before = static_cast<std::uint64_t>(std::max(0, layer->GetShapeObjectCount()));
        const bool asGiven = StoresValuesAsGiven(*layer, expressions);
        for (Core::Ptr<ZR::Spatial::Shape::impl::ShapeObjectImpl>& added :
             layer->AddShapeObjects(group.shapes, expressions))
            result.emplace_back(Core::Ptr<ZR::Interfaces::IShapeObject>(std::move(added)));
        // The new shapes' ids as they went in, unless something else may have touched them.
        const std::uint64_t read = asGiven ? before : UINT64_MAX;
        if (sorted && !InAscendingOrder(*layer, "source-layer-id", read, group.ids))
            layer->SortShapes("source-layer-id", false);
    }
    // What a large tile's shapes leave behind (the room of their values, the layers' groups)
    // is freed on the pool, so that the caller has the objects sooner; without the room to
    // hand it over it is freed here, as nothing may fail once the shapes are in.
    if (split) {
        try {
            auto leftovers = std::make_shared<std::pair<std::vector<Group>, std::vector<std::vector<Group>>>>(
                std::move(joined), std::move(decoded));
            Platform::Threading::SharedThreadPool().Enqueue([leftovers]() mutable { leftovers.reset(); });
        } catch (const std::bad_alloc&) {
        }
    }
    return result;
}

std::vector<VectorTileLayerImpl::ShapeObject>
VectorTileLayerImpl::AddData(std::span<const std::byte> data, std::int64_t x, std::int64_t y, std::int32_t z) {
    ObjectLock locked(this);
    const std::uint32_t d = static_cast<std::uint32_t>(level) - static_cast<std::uint32_t>(z);
    if (level < 0 || d > 2 || z < 0 || z > 30)
        return {};
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(data[i]); };
    const bool zlib = data.size() > 2 && byte(0) == 0x78 &&
                      (byte(1) == 0x01 || byte(1) == 0x5E || byte(1) == 0x9C || byte(1) == 0xDA);
    const bool gzip = data.size() > 2 && byte(0) == 0x1F && byte(1) == 0x8B;
    // The message and its many small parts live in one arena, freed at once.
    google::protobuf::ArenaOptions arenaOptions;
    arenaOptions.start_block_size = 64 << 10;
    arenaOptions.max_block_size = 4 << 20;
    google::protobuf::Arena arena(arenaOptions);
    vector_tile::Tile& tile = *google::protobuf::Arena::CreateMessage<vector_tile::Tile>(&arena);
    bool split = false;
    if (zlib || gzip) {
        std::vector<std::byte> inflated;
        if (!details::zlib_decompress(data.data(), data.size(), inflated) || inflated.size() > INT_MAX ||
            !ParseTile(tile, inflated.data(), inflated.size(), split))
            FailParse("failed to parse compressed protobuf", 1049);
    } else if (data.size() > INT_MAX || !ParseTile(tile, data.data(), data.size(), split)) {
        FailParse("failed to parse protobuf", 1054);
    }

    TileDecoder decoder{*this, tile, x, y, z, d, split};
    decoder.DecodeLayers();
    return decoder.Insert();
}

std::vector<ZR::Spatial::Shape::ShapePart>
VectorTileLayerImpl::DecodeFeatureGeometry(const vector_tile::Tile_Feature& feature, double width, double height,
                                           double west, double north, double extent, const PointTransform& transform) {
    WalkScratch scratch;
    return DecodeParts(feature, FrameOf(width, height, west, north), extent, transform, scratch);
}

::Data::Variant VectorTileLayerImpl::TileValueToVariant(const vector_tile::Tile_Value& value) {
    if (value.has_string_value())
        return ::Data::Variant::FromString(value.string_value());
    if (value.has_int_value())
        return ::Data::Variant(static_cast<std::int64_t>(value.int_value()));
    if (value.has_double_value())
        return ::Data::Variant(value.double_value());
    if (value.has_float_value())
        return ::Data::Variant(value.float_value());
    if (value.has_bool_value())
        return ::Data::Variant(static_cast<std::int32_t>(value.bool_value() ? 1 : 0));
    if (value.has_sint_value())
        return ::Data::Variant(static_cast<std::int64_t>(value.sint_value()));
    if (value.has_uint_value())
        return ::Data::Variant(static_cast<std::uint64_t>(value.uint_value()));
    return ::Data::Variant(static_cast<std::int32_t>(0));
}

std::string VectorTileLayerImpl::SelectDisplayName(const TagMap& tags) {
    if (const ::Data::Variant* english = tags.Find("_name_en")) {
        std::string text = english->ToString();
        if (!text.empty())
            return text;
    }
    for (const auto& [key, value] : tags.Entries()) {
        if (value.GetType() != ::Data::Structures::ValueType::String)
            continue;
        if (key.find("_name_en") == std::string::npos && key.find("_name_sl") == std::string::npos)
            continue;
        std::string text = value.ToString();
        if (!text.empty())
            return text;
    }
    return {};
}

} // namespace ZR::Spatial::Vector::impl
