#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Data/Structures/Uuid.h>
#include <Platform/AppResult.h>
#include <ZR/Interfaces/IRasterLayer.h>
#include <ZR/Interfaces/IRasterObject.h>
#include <ZR/Spatial/Raster/RasterUtils.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ZR::Spatial::Raster::impl {

// An ordered list of raster objects with one extent and three reference systems
// (native, source, target). The layer owns its objects.
class RasterLayer final : public Core::impl::ObjectImpl<ZR::Interfaces::IRasterLayer> {
public:
    RasterLayer();
    RasterLayer(double minX, double minY, double maxX, double maxY);

    bool GetExtent(ZR::Interfaces::IBoundingBox2d** out) const override;
    bool GetTransformedExtent(ZR::Interfaces::IBoundingBox2d** out) override;
    bool GetOutlineWkb(::Data::Interfaces::IArray** out) override;
    void GetCenter(double* x, double* y) override;
    bool ContainsImage(Pixmill::ITiffImage* image) const override;
    bool ContainsPoint(double x, double y) override;
    std::size_t GetRasterObjectCount() const override { return objects.size(); }
    ZR::Interfaces::IRasterObject* GetRasterObject(std::size_t index) const override;
    ZR::Interfaces::IRasterObject* GetLastVisibleRasterObject() const override;
    ZR::Interfaces::IRasterObject* GetRasterObjectByLabel(const char* label) const override;
    ZR::Interfaces::IRasterObject* CreateRasterObjectFromPoints(const Geometry::Point3<double>* points,
                                                                std::size_t count) override;
    ZR::Interfaces::IRasterObject* CreateRasterObject(std::int32_t width, std::int32_t height) override;
    ZR::Interfaces::IRasterObject* CreateRasterObjectWithResolution(double resolutionX, double resolutionY) override;
    ZR::Interfaces::IRasterObject* CreateRasterObjectWithResolution(double resolution) override;
    ZR::Interfaces::IRasterObject* InsertRasterObject(Pixmill::ITiffImage* image) override;
    bool RemoveRasterObject(ZR::Interfaces::IRasterObject* object) override;
    bool HasVisibleColorChannels() const override;
    ZR::Interfaces::IRasterObject* GetRedChannelObject() const override { return FindColoring(Red); }
    ZR::Interfaces::IRasterObject* GetGreenChannelObject() const override { return FindColoring(Green); }
    ZR::Interfaces::IRasterObject* GetBlueChannelObject() const override { return FindColoring(Blue); }
    ZR::Interfaces::IRasterObject* GetAlphaChannelObject() const override { return FindColoring(Alpha); }
    ZR::Interfaces::ICrs* GetNativeCrs() const override { return nativeCrs.Get(); }
    ZR::Interfaces::ICrs* GetSourceCrs() const override { return sourceCrs.Get(); }
    ZR::Interfaces::ICrs* GetTargetCrs() const override { return targetCrs.Get(); }
    void SetSourceCrs(ZR::Interfaces::ICrs* crs) override;
    void SetTargetCrs(ZR::Interfaces::ICrs* crs) override { targetCrs = crs; }
    double GetMinResolution() const override;
    double GetMaxResolution() const override;
    std::int32_t IndexOf(ZR::Interfaces::IRasterObject* object) const override;
    bool SetBounds(const double* corners, Core::IErrorCode** error) override;
    bool Visualize(Pixmill::ITiffImage** out) override;
    const char* _abi_GetName() const override { return name.c_str(); }
    const char* _abi_GetDescription() const override { return description.c_str(); }
    bool GetUuid(::Data::Structures::_UUID* out, Core::IErrorCode** error) const override;
    void _abi_SetName(const char* text) override { name = text != nullptr ? text : ""; }
    void _abi_SetDescription(const char* text) override { description = text != nullptr ? text : ""; }
    bool SetUuid(const ::Data::Structures::_UUID* value) override;
    void SetName(const char* text) override { name = text; }
    void SetDescription(const char* text) override { description = text; }
    void SetTag(const char* text) override { tag = text; }
    void SetUserFlag(bool value) override { userFlag = value; }
    std::string GetName() const override { return name; }
    std::string GetFilePath() const override { return filePath; }
    std::string GetDescription() const override { return description; }
    std::string GetTag() const override { return tag; }
    bool GetUserFlag() const override { return userFlag; }
    const double* GetExtentValues() const override { return extent.data(); }
    std::array<double, 4> GetTransformedExtentValues() override;
    std::array<Geometry::Point3<double>, 4> GetTransformedCorners() override;
    Geometry::Point3<double> GetCenterPoint() override;
    void SetCorners(const std::array<Geometry::Point3<double>, 4>& corners) override;
    std::string GetLayerName() const override { return name; }

    // Loads one image file: one object per plane, named after the file's stem.
    Platform::Logger::AppResult LoadFromFile(const std::string& path);
    // Loads every image file (".tif", ".jp2", ".bmp", ".jpg", ".png", any case) of a folder.
    Platform::Logger::AppResult LoadFromFolder(const std::string& path);
    // Reads a raster-layer description (rsx): header, then one image per entry with its
    // display settings. A description that does not have the required form changes nothing.
    Platform::Logger::AppResult LoadFromRsx(const std::string& path);
    // Adds one object per plane of the image; the first image of an empty layer sets its extent and systems.
    Platform::Logger::AppResult LoadFromImage(Pixmill::ITiffImage* image, const std::string& objectName,
                                              bool sharePlanes);
    // LoadFromImage, then the last object becomes current; null on failure.
    ZR::Interfaces::IRasterObject* InsertRasterObject(Pixmill::ITiffImage* image, bool sharePlanes);
    // Removes the object and clears the caller's pointer; a foreign object is logged and kept.
    // The caller's pointer is passed by address: a reference would make calls with a plain
    // pointer variable ambiguous against the interface operation.
    void RemoveRasterObject(ZR::Interfaces::IRasterObject** object);

    std::string GetSrid() const { return srid; }
    ZR::Interfaces::IRasterObject* GetCurrentObject() const { return currentObject.GetRaw(); }

    // The layer's visible flag; the map views draw nothing of a hidden layer.
    bool IsVisible() const noexcept { return visible; }
    void SetVisible(bool value) noexcept { visible = value; }

    static constexpr std::string_view epsgUrnPrefix = "urn:ogc:def:crs:EPSG::";

private:
    ~RasterLayer() override;
    // The image of a file as a TIFF image; throws "Invalid file!" when it cannot be
    // opened, null when it cannot be converted.
    static Core::Ptr<Pixmill::ITiffImage> OpenImageFile(const std::string& path);
    // LoadFromFile of an image already opened from the file.
    Platform::Logger::AppResult LoadOpenedFile(const std::string& path, const Core::Ptr<Pixmill::ITiffImage>& image);
    template <class... Args>
    ZR::Interfaces::IRasterObject* AddObject(Args&&... args);
    ZR::Interfaces::IRasterObject* FindColoring(std::int32_t coloring) const;
    void RemoveAt(std::size_t index);
    template <class Fold>
    double FoldResolution(double start, Fold fold) const;

    std::vector<Core::Ptr<ZR::Interfaces::IRasterObject>> objects;
    Core::Ptr<ZR::Interfaces::IRasterObject> currentObject;
    std::string filePath;
    std::string name;
    std::string description;
    std::string tag;
    ::Data::Structures::_UUID uuid{};
    Extent extent = EmptyExtent();
    std::string srid;
    bool userFlag = true;
    bool visible = true;
    Core::Ptr<ZR::Interfaces::ICrs> nativeCrs;
    Core::Ptr<ZR::Interfaces::ICrs> sourceCrs;
    Core::Ptr<ZR::Interfaces::ICrs> targetCrs;
    ZR::Spatial::Shape::CrsTransformationChoice transformation;
};

} // namespace ZR::Spatial::Raster::impl
