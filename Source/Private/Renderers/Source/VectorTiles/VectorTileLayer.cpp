// The vector tile layer's own shape layers: three slots of points, lines and polygons and
// the unknowns, their attributes, styles and systems, and the removal of decoded objects.
#include <Core/ObjectLock.h>
#include <ZR/Renderers/VectorTiles/VectorTiles.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Data/Interfaces/ISchema.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeObjectImpl.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <algorithm>
#include <array>

namespace ZR::Spatial::Vector::impl {

namespace {

using Attribute = Api::Spatial::AttributeTypes::DataType;
// Columns given to the nine slot layers, but not to the unknowns. DecodeLayer finds them by these
// exact names, so a rename has to be made there as well.
constexpr std::pair<const char*, Attribute> LevelAttributes[] = {
    {"Display", Attribute::String}, {"source-layer", Attribute::String}, {"source-layer-id", Attribute::Integer},
    {"X", Attribute::Integer},      {"Y", Attribute::Integer},           {"Level", Attribute::Integer},
};

using ObjectLock = Core::ObjectLock<Core::IObject>;

ZR::Spatial::Shape::impl::ShapeObjectImpl* ImplOf(const ZR::Spatial::Shape::ShapeObject& object) {
    return ZR::Spatial::Shape::AsMemoryShape(object.GetInterface().GetRaw());
}

} // namespace

// The order matters: the layers must exist before RebuildLayerList, and the later loops walk the
// list it fills. Until SetTargetCrs is called, the point transformation is the one made from two
// null systems.
VectorTileLayerImpl::VectorTileLayerImpl()
    : m_pointTransform(ZR::Spatial::Shape::CreateCrsTransformation(nullptr, nullptr)) {
    m_unknowns = LayerPtr::Adopt(new ShapeLayer(1));
    for (std::size_t slot = 0; slot < 3; ++slot) {
        m_pointLayers[slot] = LayerPtr::Adopt(new ShapeLayer(1));
        m_lineLayers[slot] = LayerPtr::Adopt(new ShapeLayer(2));
        m_polygonLayers[slot] = LayerPtr::Adopt(new ShapeLayer(3));
    }
    RebuildLayerList();
    m_unknowns->SetName("Unknowns");
    for (std::size_t slot = 0; slot < 3; ++slot) {
        m_pointLayers[slot]->SetName(Core::StringFormat("Points (%zu)", slot).c_str());
        m_lineLayers[slot]->SetName(Core::StringFormat("Lines (%zu)", slot).c_str());
        m_polygonLayers[slot]->SetName(Core::StringFormat("Polygons (%zu)", slot).c_str());
    }
    // EPSG 3857 is Web Mercator in metres, the system in which DecodeParts places tile positions
    // before transforming them.
    m_sourceCrs = ZR::Spatial::Projection::CrsFromEpsg(3857);
    for (const LayerPtr& layer : m_layerList) {
        layer->SetSourceCrs(m_sourceCrs.GetRaw());
        // Keyed by the layer's address, not its slot, so the cached headers stay right when
        // RotateSlots moves layers about.
        auto& headers = m_headerCache[layer.GetRaw()];
        for (const auto& [name, type] : LevelAttributes)
            headers[name] = layer->AddHeaderObject(name, type, 0, 0);
    }
    using Structures::_STYLE;
    auto styled = [](const Structures::_COLOR& colour) { return _STYLE(colour, 1.0f, 1.0f); };
    m_unknowns->SetStyleRecord(styled({1, 1, 1, 0}));
    for (std::size_t slot = 0; slot < 3; ++slot) {
        _STYLE point = styled({1, 1, 1, 0});
        point.Symbols[_STYLE::Point].Show = false;
        m_pointLayers[slot]->SetStyleRecord(point);
        _STYLE line = styled({0.8f, 0, 0, 0});
        line.Symbols[_STYLE::Point].Show = false;
        m_lineLayers[slot]->SetStyleRecord(line);
        _STYLE polygon = styled({0, 0, 0, 0});
        polygon.Symbols[_STYLE::Fill].Color.a = 1.0f;
        polygon.Symbols[_STYLE::Outline].Show = true;
        polygon.Symbols[_STYLE::Point].Show = false;
        m_polygonLayers[slot]->SetStyleRecord(polygon);
    }
    for (const LayerPtr& layer : m_layerList) {
        Core::Ptr<::Data::Interfaces::ISchema> schema;
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return layer->GetAttributeSchema(schema.GetAddressOf(), error); });
        // A schema the layer already has is kept and only gets its display attribute set; a new
        // one is made just when there is none.
        if (!schema)
            Core::CallChecked(
                [&](Core::IErrorCode** error) { return layer->CreateSchema(schema.GetAddressOf(), error); });
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return schema->SetDisplayAttribute("Display", true, error); });
        Core::CallChecked([&](Core::IErrorCode** error) { return layer->SetAttributeSchema(schema.GetRaw(), error); });
    }
}

// GetCurrentLayers hands out counted references, so a layer may outlive this object. Each is
// therefore emptied here under its own lock, shapes first and then headers.
VectorTileLayerImpl::~VectorTileLayerImpl() {
    std::vector<LayerPtr> all = m_layerList;
    // The list leaves the unknowns out, so they are added to the copy.
    all.push_back(m_unknowns);
    for (const LayerPtr& layer : all) {
        if (!layer)
            continue;
        ObjectLock guard(layer.GetRaw());
        layer->RemoveAllShapeObjects();
        // The headers are read again on each turn because a removal changes them. The breaks end
        // the loop when the list is empty or its front is not an AttributeHeader, where nothing
        // could be removed.
        while (layer->GetHeaderObjectCount() > 0) {
            std::vector<Core::Ptr<ZR::Interfaces::IAttributeHeader>> headers =
                ZR::Spatial::Shape::ShapeLayer(layer.GetRaw()).GetAttributeHeaders();
            if (headers.empty())
                break;
            auto* header = dynamic_cast<ZR::Spatial::Shape::impl::AttributeHeader*>(headers.front().GetRaw());
            if (header == nullptr)
                break;
            (void)layer->RemoveHeaderObject(header);
        }
    }
}

// Orders the list by slot, then points, lines and polygons. It is a snapshot of the slots at the
// time of the call and does not hold the unknowns.
void VectorTileLayerImpl::RebuildLayerList() {
    m_layerList.clear();
    for (std::size_t slot = 0; slot < 3; ++slot) {
        m_layerList.push_back(m_pointLayers[slot]);
        m_layerList.push_back(m_lineLayers[slot]);
        m_layerList.push_back(m_polygonLayers[slot]);
    }
}

// AddData picks the slot as level minus z, so whole layers move when the level does. A tile of z 9
// sits in slot 1 at level 10 and belongs in slot 2 at level 11, which is k = 1. Layers that wrap
// round keep their shapes.
void VectorTileLayerImpl::RotateSlots(std::int32_t k) {
    // Brings any k, negative ones too, into 0 to 2: for k = -1 the remainder is -1, plus 3 is 2,
    // so slot 0 moves to slot 2 and slot 1 to slot 0.
    const std::int32_t shift = ((k % 3) + 3) % 3;
    if (shift == 0)
        return;
    // Old slot s moves to slot (s + shift) mod 3.
    for (auto* slots : {&m_pointLayers, &m_lineLayers, &m_polygonLayers}) {
        // Filled apart from the slots, since moving in place would overwrite layers not yet moved.
        std::array<LayerPtr, 3> moved;
        for (std::size_t s = 0; s < 3; ++s)
            moved[(s + static_cast<std::size_t>(shift)) % 3] = (*slots)[s];
        *slots = moved;
    }
}

void VectorTileLayerImpl::SetTargetCrs(Core::Ptr<ZR::Interfaces::ICrs> crs) {
    m_targetCrs = std::move(crs);
    m_unknowns->SetTargetCrs(m_targetCrs.GetRaw());
    for (const LayerPtr& layer :
         {m_pointLayers[0], m_pointLayers[1], m_pointLayers[2], m_lineLayers[0], m_lineLayers[1], m_lineLayers[2],
          m_polygonLayers[0], m_polygonLayers[1], m_polygonLayers[2]})
        layer->SetTargetCrs(m_targetCrs.GetRaw());
    // DecodeLayer places the features of later tiles with this transformation, so it has to follow
    // the target system.
    if (m_sourceCrs && m_targetCrs)
        m_pointTransform = ZR::Spatial::Shape::CreateCrsTransformation(m_sourceCrs.GetRaw(), m_targetCrs.GetRaw());
}

// Only slot 0, the tiles whose z equals the level, is given out with the unknowns; slots 1 and 2
// keep their shapes but are not listed.
std::vector<VectorTileLayerImpl::LayerPtr> VectorTileLayerImpl::GetCurrentLayers() {
    if (!visible)
        return {};
    return {m_unknowns, m_pointLayers[0], m_lineLayers[0], m_polygonLayers[0]};
}

void VectorTileLayerImpl::RemoveObjects(const std::vector<ShapeObject>& objects) {
    if (objects.empty())
        return;
    // Shapes are grouped by layer so that each layer is locked once and loses its shapes in one
    // call. Objects that are not memory shapes, or no longer have a layer, are passed over.
    std::vector<std::pair<ShapeLayer*, std::vector<ZR::Spatial::Shape::impl::ShapeObjectImpl*>>> groups;
    for (const ShapeObject& object : objects) {
        auto* shape = ImplOf(object);
        if (shape == nullptr || shape->GetLayer() == nullptr)
            continue;
        auto found = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& group) { return group.first == shape->GetLayer(); });
        if (found == groups.end())
            groups.push_back({shape->GetLayer(), {shape}});
        else
            found->second.push_back(shape);
    }
    // This object is locked before any layer, the same order as in AddData; reversing it in one of
    // them could deadlock the two.
    ObjectLock locked(this);
    for (auto& [layer, shapes] : groups) {
        ObjectLock guard(layer);
        layer->RemoveShapeObjects(shapes);
    }
}

std::vector<VectorTileLayerImpl::ShapeObject> VectorTileLayerImpl::AddData(const ::Data::Array& data, std::int64_t x,
                                                                           std::int64_t y, std::int32_t z) {
    // Missing data becomes an empty span, which parses as a tile without layers and so gives no
    // objects.
    if (!data.GetInterface() || data.GetData() == nullptr)
        return AddData(std::span<const std::byte>(), x, y, z);
    return AddData(std::span<const std::byte>(static_cast<const std::byte*>(data.GetData()), data.GetSize()), x, y, z);
}

} // namespace ZR::Spatial::Vector::impl
