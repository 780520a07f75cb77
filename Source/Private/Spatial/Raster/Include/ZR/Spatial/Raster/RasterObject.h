#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/Point.h>
#include <Pixmill/ImageBase.h>
#include <ZR/Data/ColorMap.h>
#include <ZR/Interfaces/IRasterLayer.h>
#include <ZR/Interfaces/IRasterObject.h>
#include <ZR/Spatial/Raster/RasterUtils.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::Spatial::Raster::impl {

// One georeferenced float image of a layer and how it is shown. Created only by its
// layer, which owns it; it keeps a plain pointer back to the layer.
class RasterObject final : public Core::impl::ObjectImpl<ZR::Interfaces::IRasterObject> {
public:
    using Color = std::array<float, 4>;
    using Handler = std::function<void(ZR::Interfaces::IRasterObject*, Pixmill::ITiffImage*)>;

    // An empty image over the layer extent with the given pixel size.
    RasterObject(ZR::Interfaces::IRasterLayer* layer, double resolutionX, double resolutionY);
    // An empty image of the given size over the layer extent.
    RasterObject(ZR::Interfaces::IRasterLayer* layer, std::int32_t width, std::int32_t height);
    // The points gridded over the layer extent, the highest z per cell.
    RasterObject(ZR::Interfaces::IRasterLayer* layer, const std::vector<Geometry::Point3<double>>& points);
    // An existing image; without keepGeoreference (or a transform) it is placed on the layer extent.
    RasterObject(ZR::Interfaces::IRasterLayer* layer, Pixmill::ITiffImage* image, bool keepGeoreference);

    void SetShowZeroValues(bool value) override { isShowZeroValues = value; }
    bool IsShowZeroValues() const override { return isShowZeroValues; }
    void SetAbsoluteValues(bool value) override { isAbsoluteValues = value; }
    bool IsAbsoluteValues() const override { return isAbsoluteValues; }
    void SetHistogramEqualizationEnabled(bool value) override { isHistogramEqualizationEnabled = value; }
    bool IsHistogramEqualizationEnabled() const override { return isHistogramEqualizationEnabled; }
    bool IsVisible() const override { return isVisible; }
    void SetVisible(bool value) override { isVisible = value; }
    void SetOpacity(double value) override { opacity = value; }
    double GetOpacity() const override { return opacity; }
    double GetHistogramCdfCutoff() const override { return histogramCdfCutoff; }
    void SetStaticColorValue(const float* rgba) override;
    const float* GetStaticColorValue() const override { return staticColorValue.data(); }
    std::int32_t GetRasterColoring() const override { return rasterColoring; }
    const float* GetIndexedColor(float value) const override;
    const char* GetLabel() const override { return label.c_str(); }
    void SetLabel(const char* text) override { label = text != nullptr ? text : ""; }
    void Clear() override;
    bool IsReserved() const override { return false; }
    ZR::Interfaces::IRasterLayer* GetRasterLayer() const override { return layer; }
    Pixmill::ITiffImage* GetImage() const override;
    Pixmill::ITiffImage* GetWritableImage() override;
    void SetValueLimits(double minimum, double maximum) override {
        minValueLimit = minimum;
        maxValueLimit = maximum;
    }
    double GetMinValueLimit() const override { return minValueLimit; }
    double GetMaxValueLimit() const override { return maxValueLimit; }
    void InterpolateNoData(double noDataValue, std::int32_t minimumRadius, std::int32_t maximumRadius,
                           double threshold) override;
    void SaveImageCopy() override;
    void RestoreImageCopy() override;
    bool GetExtent(ZR::Interfaces::IBoundingBox2d** out) const override;
    bool GetTransformedExtent(ZR::Interfaces::IBoundingBox2d** out) const override;
    bool GetOutlineWkb(::Data::Interfaces::IArray** out) const override;
    void GetCenter(double* x, double* y) const override;
    bool SetColorMap(ZR::Interfaces::IColorMap* map, Core::IErrorCode** error) override;
    bool GetColorMap(ZR::Interfaces::IColorMap** out) const override;
    ZR::Interfaces::CustomColorMapCallback GetCustomColorMapCallback() const override { return customColorMapCallback; }
    void* GetCustomColorMapContext() override {
        return customColorMapCallback != nullptr ? static_cast<Core::IObject*>(this) : nullptr;
    }
    bool Visualize(Pixmill::ITiffImage** out) override;
    void SetRasterColoring(std::int32_t coloring) override { rasterColoring = coloring; }

    // Stores the hook that colours this object; an empty one removes it.
    void SetCustomColorMapHandler(Handler handler);

    // The extent of the image (the layer extent when the image has no transform).
    Extent GetExtentValues() const;
    // The corners of the image's footprint in its own system: its four pixel corners when it
    // is rotated or sheared, else those of its extent.
    Corners GetCorners() const;
    // The corners of the footprint in the layer's target system.
    Corners GetTransformedCorners() const;

    // Read and written directly by the layer's loaders and the raster-layer description.
    Pixmill::ImageBase backupImage;
    Pixmill::ImageBase image;
    ZR::Interfaces::IRasterLayer* layer;
    std::int32_t rasterColoring = Colormap;
    bool isShowZeroValues = false;
    bool isHistogramEqualizationEnabled = false;
    bool isTextureFilteringEnabled = false;
    bool isAbsoluteValues = false;
    bool isVisible = true;
    double opacity = 1.0;
    double histogramCdfCutoff = 0.0;
    double minValueLimit = 0.0;
    double maxValueLimit = 0.0;
    std::string label = "RasterObject";
    std::string customColormapKey;
    ZR::Data::ColorMap colorMap{ZR::Data::ColorMapType::Gray};
    Color staticColorValue{0.0f, 0.0f, 0.0f, 1.0f};
    std::unordered_map<float, Color> colorIndices;
    Handler customColorMapHandler;
    ZR::Interfaces::CustomColorMapCallback customColorMapCallback = nullptr;

private:
    ~RasterObject() override;
    void NewImage(std::int32_t width, std::int32_t height);
    void SetTransform(double sx, double sy, double ox, double oy);
    void ApplyLayerEpsg();
    const double* LayerExtent() const;
};

} // namespace ZR::Spatial::Raster::impl
