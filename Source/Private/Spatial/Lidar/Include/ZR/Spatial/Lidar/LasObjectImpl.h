#pragma once

#include <Core/ObjectImpl.h>
#include <Geometry/BoundingBox.h>
#include <Geometry/Point.h>
#include <Geometry/RTree.h>
#include <Outside/Las/LasFile.h>
#include <ZR/Interfaces/ILasObject.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace ZR::Spatial::Lidar::impl {

// A LAS file with its projection file and its index of point patches: runs of consecutive point records,
// each keyed by the box of its points' integer coordinates.
class LasObjectImpl : public Core::impl::ObjectImpl<ZR::Interfaces::ILasObject> {
public:
    struct Patch {
        std::int64_t first = 0; // index of its first point record
        std::int64_t count = 0; // number of point records
    };
    static_assert(sizeof(Patch) == 16);

    using Index = Geometry::RTree<Patch, std::int64_t, 3, double, 8, 4>;
    using Box = Geometry::BoundingBox<Geometry::Point3<std::int64_t>>;
    using PointCallback = std::function<void(const LAS::const_Point&, std::uint64_t)>;

    // The side files are the LAS path with the extensions ".rtree" and ".prj".
    explicit LasObjectImpl(const std::filesystem::path& lasPath);
    LasObjectImpl(const std::filesystem::path& lasPath, const std::filesystem::path& indexPath,
                  const std::filesystem::path& projectionPath);
    ~LasObjectImpl() override;

    void SetProjection(ZR::Interfaces::ICrs* crs) override;
    void BuildIndex(int patchSize) override;
    bool GetProjection(ZR::Interfaces::ICrs** out) override;
    bool GetIndexPath(::Data::Interfaces::IString** out) override;
    bool GetBoundingBox(ZR::Interfaces::IBoundingBox3i64** out) override;
    bool ToWorldCoordinates(std::size_t count, const Geometry::Point3<std::int64_t>* in,
                            Geometry::Point3<double>* out) override;
    bool ToFileCoordinates(std::size_t count, const Geometry::Point3<double>* in,
                           Geometry::Point3<std::int64_t>* out) override;
    void SetKeepFileOpen(int flag) override;
    bool _abi_FilterXyz(const ZR::Interfaces::IBoundingBox3i64* box, bool flag, const int* classes,
                        std::size_t classCount, ::Data::Interfaces::IArray** out, Core::IErrorCode** error) override;

    // Calls back every point whose integer x and y lie within the box (bounds included; z is not tested) with
    // its record index: through the index when the box is small against the file, else by a scan.
    void Filter(const Box& box, bool flag, const PointCallback& callback);

    const std::string& GetFilePath() const { return m_lasPath; }
    const std::filesystem::path& GetProjectionPath() const { return m_projectionPath; }
    const Index& GetIndex() const { return m_index; }
    const Box& GetExtent() const { return m_extent; }
    // The header's scale and offset per axis: world = integer x scale + offset.
    const std::array<double, 3>& GetScale() const { return m_scale; }
    const std::array<double, 3>& GetOffset() const { return m_offset; }

private:
    void LoadIndex(std::uint64_t pointCount);
    std::unique_ptr<LAS::File> TakeReader();
    void Scan(LAS::File& reader, const Box& box, const PointCallback& callback);

    std::filesystem::path m_projectionPath;
    std::filesystem::path m_indexPath;
    std::string m_lasPath;
    Index m_index;
    Box m_extent = Box::Empty();
    std::array<double, 3> m_offset{};
    std::array<double, 3> m_scale{1, 1, 1};
    std::unique_ptr<LAS::File> m_reader;
    std::int32_t m_keepOpen = 0;
    std::uint8_t m_pointDataFormat = 0;
};

// The box query's area in x and y against the file's, computed in double; a flat file extent gives infinity.
double BoxAreaRatio(const LasObjectImpl::Box& box, const LasObjectImpl::Box& extent);

} // namespace ZR::Spatial::Lidar::impl
