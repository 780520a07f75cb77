#pragma once

// The products the server derives from one LAS file: where each lives on the local disk,
// and its image, read from the local product folders (data access mode 1) or downloaded
// through the server into a cache under the temporary folder that is kept 24 hours.

#include <Core/Ptr.h>
#include <Data/Structures/Uuid.h>
#include <Pixmill/ImageBase.h>
#include <Pixmill/Interfaces.h>
#include <Tarsel/Modules/Lidar/LasFileEntry.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace Tarsel {
struct IModuleInstance;
}

namespace Tarsel::Modules::Lidar {

enum class LidarProductType : std::int32_t {
    Lidar = 0,
    Index = 1,
    Projection = 2,
    RenderedLidarRaster = 3,
    RenderedVegetationRaster = 4,
    DtmRaster = 5,
    LowVegRaster = 6,
    MidVegRaster = 7,
    HighVegRaster = 8,
    NormalsRaster = 9,
};

// The enumerator's name as cache names and messages carry it; Lidar and values outside the
// list give the empty text.
std::string_view ToString(LidarProductType type);

// The absolute local path of a product file; makes "<metadata>files/<name>_<id>" first
// and, for the rasters, "<raster>lidar/<name>_<id>". Throws "LidarProductType::Lidar is not
// supported anymore" for Lidar and "Invalid LAS file name: <name>" before making a folder,
// "Unsupported LidarProductType: <n>" for a value outside the list after the metadata folder.
std::filesystem::path GetLidarProductFilePath(IModuleInstance* instance, const Data::Structures::_UUID& id,
                                              const std::string& name, LidarProductType type);

// The product's image by the data access mode: 1 the local file, 0 the cached download;
// any other mode throws "Not supported".
Core::Ptr<Pixmill::ITiffImage> GetLidarProductImage(IModuleInstance* instance, const Data::Structures::_UUID& id,
                                                    const std::string& name, LidarProductType type);

// The clock the download cache compares file times with; tests set their own (an empty
// function restores the system's).
using CacheClock = std::function<std::filesystem::file_time_type()>;
void SetCacheClock(CacheClock clock);

namespace Internal {

// The cache is kept this long (counted in whole hours).
inline constexpr std::chrono::hours CacheLifetime{24};

Core::Ptr<Pixmill::ITiffImage> LoadLidarProductImage(IModuleInstance* instance, const Data::Structures::_UUID& id,
                                                     const std::string& name, LidarProductType type);
// "<temp>lidar/<name>_<id>/<name>_<enumerator>.tif", requested again once 24 hours old.
// The answer replaces the cache through a temporary file beside it; a failed request, an
// empty answer or a failed write leaves an older cache file as it was and throws.
Core::Ptr<Pixmill::ITiffImage> DownloadLidarProductImage(IModuleInstance* instance, const Data::Structures::_UUID& id,
                                                         const std::string& name, LidarProductType type);
// The download cache file of a product.
std::filesystem::path GetLidarProductCachePath(IModuleInstance* instance, const Data::Structures::_UUID& id,
                                               const std::string& name, LidarProductType type);

} // namespace Internal

// The image products of one LAS file.
class LidarProductSource {
public:
    LidarProductSource(const Arb::Components::LasFileEntry& entry, Core::Ptr<IModuleInstance> instance);

    Pixmill::TiffImage<float> GetDtm() const;
    Pixmill::TiffImage<float> GetLowVegetation() const;
    Pixmill::TiffImage<float> GetMidVegetation() const;
    Pixmill::TiffImage<float> GetHighVegetation() const;
    Pixmill::TiffImage<std::uint32_t> GetRendered() const;
    Pixmill::TiffImage<std::uint32_t> GetRenderedVegetation() const;
    Pixmill::TiffImage<Pixmill::PixelDataRGBA8> GetNormals() const;

    const std::filesystem::path& GetPath() const noexcept { return m_path; }
    const std::string& GetName() const noexcept { return m_name; }
    const Data::Structures::_UUID& GetId() const noexcept { return m_id; }
    const std::string& GetKey() const noexcept { return m_key; }

private:
    Core::Ptr<Pixmill::ITiffImage> Image(LidarProductType type) const;

    std::filesystem::path m_path;
    std::string m_name;
    std::string m_text;
    Data::Structures::_UUID m_id{};
    std::string m_key;
    Core::Ptr<IModuleInstance> m_instance;
    bool m_flag = false;
    std::int32_t m_number = 0;
};

} // namespace Tarsel::Modules::Lidar
