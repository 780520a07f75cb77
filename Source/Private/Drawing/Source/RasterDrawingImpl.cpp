/*
 * Manages the raster layers of a drawing and passes them to a set of renderers. Initialize has to
 * supply the renderers before layers are added, because a layer is handed over just once, when it
 * is added. Adding a layer also gives it the drawing's target CRS and gathers its user-defined
 * colour maps. GetValueAt answers point queries: it finds the visible objects with a label,
 * carries the point into each layer's CRS and then to a pixel, and returns the largest sample it
 * can read.
 */
#include <ZR/Spatial/Drawing/RasterDrawingImpl.h>

#include <Core/LogRecord.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/Spatial/Raster/RasterObject.h>
#include <ZR/Spatial/Shape/CrsTransformationChoice.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace ZR::Spatial::Drawing::impl {

using Platform::Logger::AppResult;
using ZR::Renderers::Raster::MonoRasterLayerRenderer;

namespace {

constexpr const char* SourceFile = "Source/Private/Drawing/RasterDrawingImpl";

// Whether the layer is shown; layers without a visible flag always are.
bool IsVisible(ZR::Interfaces::IRasterLayer* layer) {
    // A layer of another class fails the cast and so counts as visible.
    auto* impl = dynamic_cast<ZR::Spatial::Raster::impl::RasterLayer*>(layer);
    return impl == nullptr || impl->IsVisible();
}

// The sample at a pixel of a single-band image, as a number; none for a sample layout it
// does not know. A tiled image kept in its file is read through its tile.
std::optional<double> SampleAt(Pixmill::ITiffImage& image, std::int32_t column, std::int32_t row) {
    const std::uint8_t* data = image.GetData(column, row);
    // Holds the tile the pixel lies in while it is read.
    Pixmill::ImageBase tiles;
    // The tile route is tried just when the image gives no direct address. The address found this
    // way belongs to the tile, so tiles has to live until the sample has been read.
    if (data == nullptr && image.IsTiled()) {
        tiles.SetImage(Core::Ptr<Pixmill::ITiffImage>(&image));
        data = tiles.GetPixelAddress(column, row);
    }
    if (data == nullptr)
        return std::nullopt;
    const std::uint16_t format = image.GetSampleFormat();
    // Sample format 2 is read as signed and 3 as floating point: the byte 0xFF gives -1 with
    // format 2 and 255 otherwise.
    switch (image.GetBitsPerSample()) {
    case 8: return format == 2 ? static_cast<double>(static_cast<std::int8_t>(*data)) : static_cast<double>(*data);
    case 16: {
        std::uint16_t raw;
        // Copied bytewise, since the pixel address need not be aligned for the wider type. The
        // bits 0xFFFE give -2 when signed and 65534 when not.
        std::memcpy(&raw, data, sizeof raw);
        return format == 2 ? static_cast<double>(static_cast<std::int16_t>(raw)) : static_cast<double>(raw);
    }
    case 32: {
        if (format == 3) {
            float value;
            std::memcpy(&value, data, sizeof value);
            return static_cast<double>(value);
        }
        std::uint32_t raw;
        std::memcpy(&raw, data, sizeof raw);
        return format == 2 ? static_cast<double>(static_cast<std::int32_t>(raw)) : static_cast<double>(raw);
    }
    case 64: {
        // At 64 bits just floating point is read; an integer sample counts as no value.
        if (format != 3)
            return std::nullopt;
        double value;
        std::memcpy(&value, data, sizeof value);
        return value;
    }
    default: return std::nullopt;
    }
}

} // namespace

RasterDrawingImpl::RasterDrawingImpl() { colorMaps.max_load_factor(1.0f); }

RasterDrawingImpl::~RasterDrawingImpl() = default;

std::vector<Core::Ptr<MonoRasterLayerRenderer>> RasterDrawingImpl::Renderers() const {
    // The stored list holds plain IObject pointers. A typed list is built on each call, so callers
    // loop over a list of their own.
    std::vector<Core::Ptr<MonoRasterLayerRenderer>> renderers;
    renderers.reserve(rasterRenderers.size());
    for (const Core::Ptr<Core::IObject>& renderer : rasterRenderers)
        renderers.emplace_back(renderer.GetRaw());
    return renderers;
}

void RasterDrawingImpl::Initialize(const std::vector<Core::Ptr<Core::IObject>>& renderers) {
    // A second call throws once renderers are present; a call with an empty list leaves the
    // drawing open for another.
    if (!rasterRenderers.empty())
        throw std::runtime_error("Initialization already done");
    rasterRenderers = renderers;
}

void RasterDrawingImpl::SetTargetCrs(const Core::Ptr<ZR::Interfaces::ICrs>& crs) {
    // Kept as well as passed on, so that layers added later receive the same system.
    targetCrs = crs;
    for (const LayerPtr& layer : rasterLayers)
        layer->SetTargetCrs(crs.GetRaw());
}

void RasterDrawingImpl::AddRasterLayer(const LayerPtr& layer) {
    if (!layer)
        return;
    rasterLayers.push_back(layer);
    // The target system is set before the renderers receive the layer, so they do not meet it with
    // another one.
    layer->SetTargetCrs(targetCrs.GetRaw());
    CollectColorMaps(layer);
    AddToRenderers(layer);
}

AppResult RasterDrawingImpl::RemoveRasterLayer(const LayerPtr& layer) {
    const std::int32_t i = IndexOfRasterLayer(layer);
    if (i < 0)
        return AppResult(Platform::Logger::LevelError,
                         "ZR::Spatial::Drawing::impl::RasterDrawingImpl::RemoveRasterLayer", SourceFile, __LINE__,
                         "Invalid container!");
    // Done before the erase: the caller may have passed a reference to the list's own entry, which
    // the erase would overwrite or destroy.
    RemoveFromRenderers(layer);
    rasterLayers.erase(rasterLayers.begin() + i);
    return AppResult(true);
}

void RasterDrawingImpl::RemoveAllRasterLayers() {
    // The renderers let go of each layer first, while the list still holds it.
    for (const LayerPtr& layer : rasterLayers)
        for (const auto& renderer : Renderers())
            renderer.Get()->RemoveLayerObject(layer);
    rasterLayers.clear();
}

std::int32_t RasterDrawingImpl::IndexOfRasterLayer(const LayerPtr& layer) const {
    // Compares by address, so another layer with the same name does not match. The first hit
    // counts.
    for (std::size_t i = 0; i < rasterLayers.size(); ++i)
        if (rasterLayers[i].GetRaw() == layer.GetRaw())
            return static_cast<std::int32_t>(i);
    return -1;
}

RasterDrawingImpl::LayerPtr RasterDrawingImpl::FindRasterLayerByName(const std::string& name) const {
    // The match is exact, including case, and the first layer in list order wins.
    for (const LayerPtr& layer : rasterLayers)
        if (layer->GetName() == name)
            return layer;
    return {};
}

std::vector<RasterDrawingImpl::ObjectPtr> RasterDrawingImpl::GetRasterObjectsByLabel(const std::string& label) const {
    std::vector<ObjectPtr> objects;
    for (const LayerPtr& layer : rasterLayers) {
        if (!IsVisible(layer.GetRaw()))
            continue;
        for (std::size_t i = 0; i < layer->GetRasterObjectCount(); ++i) {
            ZR::Interfaces::IRasterObject* object = layer->GetRasterObject(i);
            // The null test comes first because a std::string must not be compared with a null
            // pointer.
            if (object != nullptr && object->GetLabel() != nullptr && label == object->GetLabel())
                objects.emplace_back(object);
        }
    }
    return objects;
}

std::optional<double> RasterDrawingImpl::GetValueAt(double x, double y, double z, const std::string& label) const {
    std::optional<double> best;
    // Several objects may cover the point; with samples 3 and 7 the result is 7. It stays empty if
    // no object yields a number.
    for (const ObjectPtr& object : GetRasterObjectsByLabel(label)) {
        ZR::Interfaces::IRasterLayer* layer = object->GetRasterLayer();
        if (layer == nullptr || !IsVisible(layer))
            continue;
        // A missing image ends the whole query with an exception, whereas a missing transform
        // merely skips the object.
        Pixmill::ITiffImage* image = object->GetImage();
        if (image == nullptr)
            throw std::runtime_error(std::string("Interface is not accessible: ") + "Pixmill::ITiffImage");
        Core::Ptr<Pixmill::ITransform> transform;
        if (!image->GetTransform(transform.GetAddressOf()) || !transform)
            continue;
        // The point goes from the display CRS into the layer's.
        Geometry::Point3<double> q{x, y, z};
        try {
            ZR::Spatial::Shape::CreateCrsTransformation(targetCrs.GetRaw(), layer->GetSourceCrs()).TransformPlanar(q);
        } catch (const std::exception&) {
            // A point the projection cannot carry over lies in none of the layer's pixels.
            continue;
        }
        // The values are read as lowest x, lowest y, highest x, highest y. The edges themselves
        // still count as inside here.
        const double* extent = layer->GetExtentValues();
        if (extent == nullptr || q.x < extent[0] || q.x > extent[2] || q.y < extent[1] || q.y > extent[3])
            continue;
        double column = 0.0, row = 0.0;
        transform->WorldToPixel(q.x, q.y, 0.0, &column, &row);
        // Phrased as a negation so that NaN is rejected too. Column 512 of an image 512 wide is
        // out, and -0.3 has to be refused here because the cast below would turn it into pixel 0.
        if (!(column >= 0.0 && row >= 0.0 && column < image->GetWidth() && row < image->GetHeight()))
            continue;
        // The cast drops the fraction, so column 12.9 reads pixel 12.
        const std::optional<double> value =
            SampleAt(*image, static_cast<std::int32_t>(column), static_cast<std::int32_t>(row));
        // A NaN pixel holds no value: it would hide the larger values of the other objects.
        if (value && !std::isnan(*value) && (!best || *value > *best))
            best = value;
    }
    return best;
}

void RasterDrawingImpl::AddToRenderers(const LayerPtr& layer) {
    for (const auto& renderer : Renderers())
        renderer.Get()->AddLayerObject(layer);
}

void RasterDrawingImpl::RemoveFromRenderers(const LayerPtr& layer) {
    for (const auto& renderer : Renderers())
        renderer.Get()->RemoveLayerObject(layer);
}

void RasterDrawingImpl::CollectColorMaps(const LayerPtr& layer) {
    if (!layer)
        return;
    for (std::size_t i = 0; i < layer->GetRasterObjectCount(); ++i) {
        ZR::Interfaces::IRasterObject* object = layer->GetRasterObject(i);
        if (object == nullptr)
            continue;
        // The object's own record where it is at hand: the interface hands every map out
        // as a new user-defined one.
        std::optional<ZR::Data::ColorMap> record;
        // A foreign object offers its map through the interface instead, and is skipped if it has
        // none.
        if (auto* impl = dynamic_cast<ZR::Spatial::Raster::impl::RasterObject*>(object)) {
            record = impl->colorMap;
        } else {
            Core::Ptr<ZR::Interfaces::IColorMap> map;
            if (!object->GetColorMap(map.GetAddressOf()) || !map)
                continue;
            record.emplace(map.GetRaw());
        }
        if (record->IsUserDefined()) {
            // The name is copied first because the record is moved in the same call. A later map
            // with the same name replaces the earlier one.
            const std::string name = record->GetName();
            colorMaps.insert_or_assign(name, std::move(*record));
        }
    }
}

} // namespace ZR::Spatial::Drawing::impl
