#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Array.h>
#include <Data/Variant.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Data/FilterImpl.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Spatial/Shape/ShapePart.h>
#include <ZR/Structures/Style.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vector_tile {
class Tile_Feature;
class Tile_Value;
} // namespace vector_tile

namespace ZR::Spatial::Vector::impl {

namespace details {

// Inflated tiles larger than this fail: a tile is a few hundred kilobytes.
inline constexpr std::uint64_t MaxInflatedTileBytes = 64ull << 20;

// Inflates a zlib or gzip stream into output. False (with zlib's message at ERROR) for a
// broken stream or an output above MaxInflatedTileBytes; output is then empty.
bool zlib_decompress(const std::byte* data, std::uint64_t size, std::vector<std::byte>& output);

} // namespace details

// Tags of one feature in first-seen key order; a repeated key keeps its place and takes
// the last value. A few keys are searched in order; many get a hash index.
class TagMap {
public:
    void Set(const std::string& key, ::Data::Variant value);
    const ::Data::Variant* Find(const std::string& key) const;
    const std::vector<std::pair<std::string, ::Data::Variant>>& Entries() const noexcept { return m_entries; }
    void Reserve(std::size_t count) { m_entries.reserve(count); }
    // The place of the key in Entries; the entry count when it is absent.
    std::size_t IndexOf(const std::string& key) const;

private:
    static constexpr std::size_t IndexedFrom = 16;

    std::vector<std::pair<std::string, ::Data::Variant>> m_entries;
    std::unordered_map<std::string, std::size_t> m_index;
};

struct LevelWidth {
    std::int32_t level = 0;
    float width = 0.0f;
};

struct LevelColour {
    std::int32_t level = 0;
    std::array<float, 4> colour{0.0f, 0.0f, 0.0f, 0.0f};
};

struct VectorTileStyleRule {
    Core::Ptr<ZR::Data::impl::FilterImpl> filter;
    Structures::_STYLE style;
    std::vector<LevelWidth> widthStops;
    std::vector<LevelColour> lineColourStops;
    std::vector<LevelColour> fillColourStops;
};

// The rules that choose which features of a tile layer become objects and how they look.
struct VectorTileStyle {
    struct Match_ {
        Structures::_STYLE style;
        std::int32_t ruleId = 0;
    };

    // Appends a rule for a tile layer; the layer's first rule fixes its base index (the
    // rule count before it). A null filter accepts every feature.
    void AddRule(const std::string& sourceLayer, Core::Ptr<ZR::Data::impl::FilterImpl> filter,
                 const Structures::_STYLE& style, std::vector<LevelWidth> widthStops = {},
                 std::vector<LevelColour> lineColourStops = {}, std::vector<LevelColour> fillColourStops = {});
    std::optional<Match_> Match(const std::string& name, const TagMap& tags) const;
    // As Match, without copying the style: the accepting rule, its id in ruleId; null if none.
    const VectorTileStyleRule* MatchRule(const std::string& name, const TagMap& tags, std::int32_t& ruleId) const;
    void ApplyLevelStops(std::int32_t level);
    bool HasRules(const std::string& name) const { return rulesBySourceLayer.count(name) != 0; }

    std::unordered_map<std::string, std::vector<VectorTileStyleRule>> rulesBySourceLayer;
    std::unordered_map<std::string, std::int32_t> baseIndexBySourceLayer;
    std::int64_t ruleCount = 0;
    std::unordered_map<std::string, ::Data::Variant> keptAttributes;
};

// Turns Mapbox vector tiles (plain, zlib or gzip) into point, line and polygon shape
// layers of three level slots: slot k holds the tiles of level L - k.
class VectorTileLayerImpl : public Core::impl::ObjectImpl<Core::IObject> {
public:
    using ShapeLayer = ZR::Spatial::Shape::impl::ShapeLayerImpl;
    using LayerPtr = Core::Ptr<ShapeLayer>;
    using ShapeObject = ZR::Spatial::Shape::ShapeObject;
    using ShapePart = ZR::Spatial::Shape::ShapePart;
    using PointTransform = ZR::Spatial::Shape::CrsTransformationChoice;

    VectorTileLayerImpl();
    VectorTileLayerImpl(const VectorTileLayerImpl&) = delete;
    VectorTileLayerImpl& operator=(const VectorTileLayerImpl&) = delete;

    // Decodes one tile into the layers of its slot and returns the new objects; throws
    // "failed to parse protobuf" or "failed to parse compressed protobuf".
    std::vector<ShapeObject> AddData(std::span<const std::byte> data, std::int64_t x, std::int64_t y, std::int32_t z);
    std::vector<ShapeObject> AddData(const ::Data::Array& data, std::int64_t x, std::int64_t y, std::int32_t z);
    void SetTargetCrs(Core::Ptr<ZR::Interfaces::ICrs> crs);
    // [Unknowns, points, lines, polygons of slot 0] while visible, else nothing.
    std::vector<LayerPtr> GetCurrentLayers();
    void RemoveObjects(const std::vector<ShapeObject>& objects);
    void RebuildLayerList();

    // Moves the slots k positions towards the coarser end (k > 0: old slot 0 becomes slot k),
    // modulo 3.
    void RotateSlots(std::int32_t k);

    static std::vector<ShapePart> DecodeFeatureGeometry(const vector_tile::Tile_Feature& feature, double width,
                                                        double height, double west, double north, double extent,
                                                        const PointTransform& transform);
    static ::Data::Variant TileValueToVariant(const vector_tile::Tile_Value& value);
    static std::string SelectDisplayName(const TagMap& tags);

    const std::vector<LayerPtr>& GetLayerList() const noexcept { return m_layerList; }
    const LayerPtr& GetUnknownsLayer() const noexcept { return m_unknowns; }
    const LayerPtr& GetPointLayer(std::size_t slot) const { return m_pointLayers.at(slot); }
    const LayerPtr& GetLineLayer(std::size_t slot) const { return m_lineLayers.at(slot); }
    const LayerPtr& GetPolygonLayer(std::size_t slot) const { return m_polygonLayers.at(slot); }
    VectorTileStyle& Style() noexcept { return m_style; }

    std::int32_t level = -1;
    bool visible = true;

protected:
    ~VectorTileLayerImpl() override;

private:
    // One tile's decoding in AddData (VectorTiles.cpp).
    struct TileDecoder;

    Core::Ptr<ZR::Interfaces::ICrs> m_sourceCrs;
    Core::Ptr<ZR::Interfaces::ICrs> m_targetCrs;
    PointTransform m_pointTransform;
    LayerPtr m_unknowns;
    std::array<LayerPtr, 3> m_pointLayers;
    std::array<LayerPtr, 3> m_lineLayers;
    std::array<LayerPtr, 3> m_polygonLayers;
    std::vector<LayerPtr> m_layerList;
    VectorTileStyle m_style;
    std::unordered_map<ShapeLayer*, std::unordered_map<std::string, ZR::Spatial::Shape::impl::AttributeHeader*>>
        m_headerCache;
};

} // namespace ZR::Spatial::Vector::impl
