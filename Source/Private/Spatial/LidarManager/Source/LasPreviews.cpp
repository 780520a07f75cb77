/*
 * Renders a LAS file into preview rasters of a layer: height, intensity, colour channels and
 * selected classes. RenderPreviews settles which kinds to produce, finds or creates their raster
 * objects, and tries the cache when height, intensity and classes are wanted together. Otherwise,
 * or when the cache does not suffice, it reads the points once, lets the highest point decide each
 * pixel and saves the results. The kind number ties the steps together, as it indexes the labels,
 * the flags, the objects and the pixel pointers alike.
 */
#include <ZR/Spatial/LidarManager/LasContainerImpl.h>

#include <Core/ErrorCode.h>
#include <Outside/Las/LasFile.h>
#include <ZR/Spatial/Lidar/LasHelper.h>
#include <ZR/Spatial/Raster/RasterLayer.h>
#include <ZR/Spatial/Raster/RasterObject.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace ZR::Spatial::Lidar {

namespace {

using ZR::Spatial::Raster::impl::RasterObject;
using Container = impl::LasContainerImpl;

// The order matters: Labels follows it, and the test for colour kinds in RenderPreviews needs Red,
// Green and Blue next to each other. KindCount has to stay last, as it sizes the arrays.
enum Kind { Height, Intensity, Red, Green, Blue, Class, KindCount };
constexpr const char* Labels[KindCount] = {"Heightmap", "Intensity", "Red", "Green", "Blue", "Class"};

// Gives null for a null pointer as well as for an object of another type, so callers need one test
// for both.
RasterObject* AsObject(ZR::Interfaces::IRasterObject* object) { return dynamic_cast<RasterObject*>(object); }

// Treats the image as 32-bit floats in rows without gaps; Fill and the pixel index in
// RenderPreviews depend on that.
float* Pixels(RasterObject* object) { return reinterpret_cast<float*>(object->GetImage()->GetData(0, 0)); }

void Fill(RasterObject* object, float value) {
    auto* image = object->GetImage();
    std::fill_n(Pixels(object), static_cast<std::size_t>(image->GetWidth()) * image->GetHeight(), value);
}

// Measures the step from pixel (0, 0) to pixel (1, 1) and keeps its sign. An image without a
// transform gives 0, which matches no positive cell size, so RenderPreviews replaces the object.
std::pair<double, double> PixelSize(RasterObject* object) {
    Core::Ptr<Pixmill::ITransform> transform;
    if (!object->GetImage()->GetTransform(transform.GetAddressOf()) || !transform)
        return {0.0, 0.0};
    double x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
    transform->PixelToWorld(0, 0, &x0, &y0, &z0);
    transform->PixelToWorld(1, 1, &x1, &y1, &z1);
    return {x1 - x0, y1 - y0};
}

RasterObject* Create(ZR::Interfaces::IRasterLayer* layer, Kind kind, double cellSize) {
    auto* object = AsObject(layer->CreateRasterObjectWithResolution(cellSize));
    if (object == nullptr)
        throw std::runtime_error("Raster object cannot be created for the preview");
    object->label = Labels[kind];
    // Zero is what Fill writes into pixels that no point has reached.
    object->isShowZeroValues = false;
    switch (kind) {
    case Height: object->isAbsoluteValues = true; break;
    case Intensity:
        object->isHistogramEqualizationEnabled = true;
        object->opacity = 0.43;
        object->histogramCdfCutoff = 0.99;
        break;
    case Red:
    case Green:
    case Blue:
        object->isHistogramEqualizationEnabled = false;
        object->opacity = 1.0;
        object->histogramCdfCutoff = 0.99;
        break;
    case Class: {
        object->rasterColoring = ZR::Spatial::Raster::Indexed;
        object->staticColorValue = {0.0f, 0.0f, 0.0f, 1.0f};
        object->opacity = 0.47;
        for (const auto& entry : LasHelper::GetClassifications().entries)
            if (entry.kind == 0)
                object->colorIndices[static_cast<float>(entry.code)] = {entry.colour.r, entry.colour.g, entry.colour.b,
                                                                        entry.colour.a};
        break;
    }
    default: break;
    }
    return object;
}

} // namespace

// Sorted because the set has no fixed order and the name is part of the cache key: {6, 2, 5}
// always gives "Classes_2_5_6".
std::string ClassesPreviewName(const std::unordered_set<std::int32_t>& classes) {
    std::vector<std::int32_t> codes(classes.begin(), classes.end());
    std::sort(codes.begin(), codes.end());
    std::string name = "Classes";
    for (const auto code : codes)
        name += "_" + std::to_string(code);
    return name;
}

void RenderPreviews(const std::string& lasPath, ZR::Interfaces::IRasterLayer* layer, double cellSize,
                    const LasPreviewOptions& options) {
    Core::CheckNotNull(layer);
    const bool classes = !options.classes.empty();
    // Leaves before the layer is touched, so existing previews stay as they are when nothing is
    // asked for.
    if (!options.heightmap && !options.intensity && !classes)
        return;
    const bool full = options.heightmap && options.intensity && classes;
    bool produce[KindCount] = {options.heightmap, options.intensity, false, false, false, classes};
    if (options.intensity) {
        // Colour comes along with intensity, and just for files whose points carry it.
        LAS::File probe(lasPath, 1);
        produce[Red] = produce[Green] = produce[Blue] = probe.HasColorAttribute();
    }

    // 1-2: find, replace or create the objects; clear them and show the produced kinds only.
    RasterObject* objects[KindCount] = {};
    for (int k = 0; k < KindCount; ++k) {
        auto* found = AsObject(layer->GetRasterObjectByLabel(Labels[k]));
        if (found != nullptr && produce[k]) {
            // Sizes without sign: north-up images have a negative vertical size.
            const auto [sx, sy] = PixelSize(found);
            // An object of another resolution is removed first, so that the new one can take over
            // its label.
            if (std::abs(sx) != cellSize || std::abs(sy) != cellSize) {
                layer->RemoveRasterObject(found);
                found = nullptr;
            }
        }
        if (found == nullptr && produce[k])
            found = Create(layer, static_cast<Kind>(k), cellSize);
        objects[k] = found;
        if (found != nullptr) {
            // Objects that are not produced are emptied and hidden too, so no old preview remains
            // visible beside the new ones.
            Fill(found, 0.0f);
            found->isVisible = produce[k];
        }
    }
    // The test of produce[Red] matters when colour objects are left from an earlier run but are
    // not wanted now.
    const bool colour =
        objects[Red] != nullptr && objects[Green] != nullptr && objects[Blue] != nullptr && produce[Red];
    if (colour) {
        objects[Red]->rasterColoring = ZR::Spatial::Raster::Red;
        objects[Green]->rasterColoring = ZR::Spatial::Raster::Green;
        objects[Blue]->rasterColoring = ZR::Spatial::Raster::Blue;
    }

    // 3: the geometry of the heightmap, else of the first other object.
    RasterObject* reference = nullptr;
    for (const Kind k : {Height, Intensity, Blue, Green, Red, Class})
        if (reference == nullptr && objects[k] != nullptr)
            reference = objects[k];
    // Cannot be null here: at least one kind is produced, and Create throws rather than return
    // null.
    auto* referenceImage = reference->GetImage();
    const std::int32_t width = referenceImage->GetWidth();
    const std::int32_t height = referenceImage->GetHeight();
    Core::Ptr<Pixmill::ITransform> transform;
    if (!referenceImage->GetTransform(transform.GetAddressOf()) || !transform)
        throw std::runtime_error("Preview image has no georeference");

    const std::string classesName = ClassesPreviewName(options.classes);
    // These names identify the cached files and differ from the labels: the height entry is
    // "Heighmap", while the object is labelled "Heightmap". Changing one would make existing cache
    // entries miss. The class entry carries its codes, so each selection has an entry of its own.
    auto cacheName = [&](int k) -> std::string {
        return k == Height ? "Heighmap" : k == Class ? classesName : Labels[k];
    };

    // 4: the full variant may take every preview from the cache.
    if (full) {
        bool hit = Container::LoadFromCache(lasPath, cacheName(Height), objects[Height]->GetImage());
        // The load stands before "&& hit" so that it runs even after an earlier miss. Colour loads
        // do not count towards the hit.
        hit = Container::LoadFromCache(lasPath, cacheName(Intensity), objects[Intensity]->GetImage()) && hit;
        if (colour)
            for (const Kind k : {Red, Green, Blue})
                Container::LoadFromCache(lasPath, cacheName(k), objects[k]->GetImage());
        hit = Container::LoadFromCache(lasPath, cacheName(Class), objects[Class]->GetImage()) && hit;
        // Any force flag leads on to the pass over the points, even when the cache had everything.
        if (hit && !options.force[0] && !options.force[1] && !options.force[2])
            return;
    }

    // 5: one pass; the highest point of each pixel wins, starting from minus infinity so that points at or
    // below 0 count too.
    std::vector<double> highest(static_cast<std::size_t>(width) * height, -std::numeric_limits<double>::infinity());
    float* out[KindCount] = {};
    // A null entry in out means that the kind is neither drawn nor saved; the colour kinds are
    // taken all three or not at all.
    for (int k = 0; k < KindCount; ++k)
        if (objects[k] != nullptr && produce[k] && (k < Red || k > Blue || colour))
            out[k] = Pixels(objects[k]);
    LAS::File reader(lasPath, 1);
    reader.ReadAllPoints();
    for (auto it = reader.begin(); it != reader.end(); ++it) {
        const auto point = *it;
        const auto world = reader.TransformCoord(point.GetX(), point.GetY(), point.GetZ());
        double px = 0, py = 0;
        transform->WorldToPixel(world.x, world.y, world.z, &px, &py);
        // Written as a negation so that NaN coordinates are skipped as well, before they are cast
        // to an index.
        if (!(px >= 0 && px < width && py >= 0 && py < height))
            continue;
        const std::size_t index = static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px);
        // The new height is a double and the stored one was rounded to float, so ties depend on
        // the rounding. Two points at 0.1 keep the first, since 0.1 is stored slightly larger; two
        // at 0.7 take the second, since 0.7 is stored slightly smaller. A NaN height never wins.
        if (!(world.z > highest[index]))
            continue;
        // Compared as the heightmap stores it, a 32-bit float.
        highest[index] = static_cast<float>(world.z);
        if (out[Height] != nullptr)
            out[Height][index] = static_cast<float>(world.z);
        if (out[Intensity] != nullptr)
            out[Intensity][index] = point.GetIntensity();
        // Implies that all three pointers are set, so they are not tested one by one.
        if (colour) {
            out[Red][index] = point.GetRed();
            out[Green][index] = point.GetGreen();
            out[Blue][index] = point.GetBlue();
        }
        const std::int32_t code = point.GetClassification() & 0xFF;
        if (out[Class] != nullptr && options.classes.contains(code))
            out[Class][index] = static_cast<float>(code);
    }

    // 7: keep what was produced.
    for (int k = 0; k < KindCount; ++k)
        if (out[k] != nullptr)
            Container::SaveToCache(lasPath, cacheName(k), objects[k]->GetImage());
}

} // namespace ZR::Spatial::Lidar
