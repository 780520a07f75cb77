/*
 * Implements the LAS catalogue on top of a shape layer, which is the store of the entries: count,
 * order, names and attribute values are read back from it rather than mirrored. Interface calls
 * that take raw pointers check them and hand on to overloads working with strings and counted
 * pointers. Height queries share one grid builder, which PrepareGridBuilder aims at a new window
 * each time. The preview cache functions are static: they depend on the LAS file's path and state,
 * not on the container.
 */
#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Geometry/BoundingBox.h>
#include <Pixmill/Interfaces.h>
#include <ZR/Interfaces/ILasContainer.h>
#include <ZR/Spatial/LidarManager/LasGrid.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>
#include <ZR/Structures/Style.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace ZR::Spatial::Lidar {

// Which previews to draw; colour channels go with the intensity.
struct LasPreviewOptions {
    bool heightmap = false;
    bool intensity = false;
    std::unordered_set<std::int32_t> classes;
    std::array<bool, 3> force{};
};

// The preview-cache name of a class set: "Classes" then "_<code>" per code, codes in ascending order.
std::string ClassesPreviewName(const std::unordered_set<std::int32_t>& classes);

// Draws a LAS file into the raster layer: per pixel the attributes of the highest point mapping into it.
void RenderPreviews(const std::string& lasPath, ZR::Interfaces::IRasterLayer* layer, double cellSize,
                    const LasPreviewOptions& options);

namespace impl {

class LasContainerImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::ILasContainer> {
public:
    using Shape = ZR::Spatial::Shape::impl::ShapeObjectImpl;
    using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;

    LasContainerImpl();

    ZR::Interfaces::IShapeObject* AddLas(const char* path) override;
    bool RemoveLas(ZR::Interfaces::IShapeObject* entry) override;
    bool LoadFromFile(const char* path) override;
    void Clear() override;
    ZR::Interfaces::IShapeLayer* GetLayer() override;
    bool CreateLasRasterLayer(ZR::Interfaces::IShapeObject* entry, ZR::Interfaces::IRasterLayer** out) override;
    bool BuildIndex(ZR::Interfaces::IShapeObject* entry) override;
    std::uint64_t GetCount() override;
    ZR::Interfaces::IShapeObject* GetLasByIndex(int index) override;
    ZR::Interfaces::IShapeObject* GetLasByName(const char* name) override;
    int GetLasIndex(ZR::Interfaces::IShapeObject* entry) override;
    bool GetLasInBox(ZR::Interfaces::IBoundingBox2d* box, ::Data::Interfaces::IObjectList** out) override;
    bool GetLasPath(const char* name, ::Data::Interfaces::IString** out) override;
    bool HasLas(const char* name) override;
    void SetCrs(ZR::Interfaces::ICrs* crs) override;
    ZR::Interfaces::ICrs* GetCrs() override;
    bool SetSourceCrs(const char* name, const char* projectionPath, ZR::Interfaces::ICrs* crs,
                      Core::IErrorCode** error) override;
    void SetLasCrs(const char* name, ZR::Interfaces::ICrs* crs) override;
    bool GetLasCrs(const char* name, ZR::Interfaces::ICrs** out) override;
    bool GetHeightInWindow(double x, double y, const int* classes, std::size_t count, double startHalfSize,
                           double maximumHalfSize, Geometry::Point3<double>* out) override;
    bool GetHeight(double x, double y, const int* classes, std::size_t count, Geometry::Point3<double>* out) override;
    bool GetNearestPoint(double x, double y, const int* classes, std::size_t count,
                         Geometry::Point3<double>* out) override;

    Core::Ptr<Shape> AddLas(const std::string& path);
    // Names that match no entry are ignored; an empty list removes every entry.
    void RemoveAllExcept(const std::vector<std::string>& names);
    Core::Ptr<Shape> FindLas(const std::string& name);
    // Ignores case, unlike FindLas, and compares the paths as text without normalising either of
    // them.
    Core::Ptr<Shape> FindLasByPath(const std::string& path);
    std::string GetLasPathFromName(const std::string& name);
    Core::Ptr<ZR::Interfaces::ICrs> GetLasCrs(const std::string& name);
    // The raster's extent is in the file's own system when that is known. Throws
    // std::runtime_error for an entry without geometry.
    Core::Ptr<ZR::Interfaces::IRasterLayer> CreateLasRasterLayer(Shape* entry);
    // Finds the entry by the raster's name and does nothing when no entry bears it.
    void CreatePreviews(ZR::Interfaces::IRasterLayer* layer, double cellSize, const LasPreviewOptions& options);
    void DeletePreviews(Shape* entry);
    // The window is in the container's system. The result is the shared member, so use it before
    // the next call replaces its files and box.
    LasGridBuilder& PrepareGridBuilder(const Box2& window);

    // The folder of a LAS file's previews: beneath "Previews" of the application data folder, named from a
    // hash of the file's normalised absolute path, size and modification time.
    static std::filesystem::path PreviewFolder(const std::string& lasPath);
    static std::filesystem::path PreviewCachePath(const std::string& lasPath, const std::string& previewName);
    // The image must already be allocated in the expected size and format; a cached file that
    // differs is not used.
    static bool LoadFromCache(const std::string& lasPath, const std::string& previewName, Pixmill::ITiffImage* image);
    static bool SaveToCache(const std::string& lasPath, const std::string& previewName, Pixmill::ITiffImage* image);

    std::array<Structures::_STYLE, 4> entryStyles;
    Structures::_STYLE baseStyle;
    // Holds the entries and, in its Information, the container's target system.
    Core::Ptr<ZR::Spatial::Shape::impl::ShapeLayerImpl> layer;
    // Serves as the kind of the shape layer and as the description of rasters made from entries.
    std::string layerKey = "LAS_CONTAINER";
    // Outlives the single query, so files it holds open can serve the next one.
    LasGridBuilder gridBuilder;

private:
    // Gives null for a shape outside this layer, so a foreign object is refused.
    Shape* Owned(ZR::Interfaces::IShapeObject* entry) const;
    void DefineAttributes(ZR::Spatial::Shape::impl::ShapeLayerImpl& target);
    // `backward` says that the footprint is now in the container's system and must return to the
    // file's before it goes to the target.
    void ReprojectFootprint(Shape* entry, ZR::Interfaces::ICrs* target, bool backward);
    std::vector<Geometry::Point3<double>> CollectPoints(double x, double y, double halfSize, const int* classes,
                                                        std::size_t count);
};

} // namespace impl

} // namespace ZR::Spatial::Lidar
