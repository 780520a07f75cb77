/*
 * Finds the derived products of a LiDAR file and opens the raster ones as TIFF images. In access
 * mode 1 the image is opened from the product folders; in mode 0 it is fetched from the server
 * into a cache below the temporary folder and reused until it grows too old. Paths are built from
 * the LAS name and its id, so the name is checked before a folder is made from it.
 * LidarProductSource wraps this for one LAS file and gives each raster its pixel type.
 */
#include <Core/ReplaceFile.h>
#include <Core/StringFormat.h>
#include <Data/Uuid.h>
#include <Platform/Fatal.h>
#include <Platform/File.h>
#include <Platform/Logger.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/Modules/Lidar/LidarProducts.h>

#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

namespace Tarsel::Modules::Lidar {

namespace {

namespace fs = std::filesystem;

constexpr const char* SourceFile = "Tarsel.Shared/Source/Modules/Lidar/LidarProducts.cpp";

// Guards the replaceable clock, which is read and set through Now and SetCacheClock.
std::mutex g_clockMutex;
CacheClock g_clock;

fs::file_time_type Now() {
    // The clock runs while the lock is held, so a clock set from outside must not call
    // SetCacheClock itself, or it would wait on its own lock.
    std::lock_guard lock(g_clockMutex);
    return g_clock ? g_clock() : fs::file_time_type::clock::now();
}

// The one text form of an id, used for folder names as well as for the server request, so both
// refer to the product in the same way.
std::string IdText(const Data::Structures::_UUID& id) { return Data::Uuid(id).ToString(); }

// The LAS name becomes a folder and a file name: it must be one path component.
void CheckName(const char* function, const std::string& name) {
    // A name such as "a/b" would add a folder level, ".." would climb out of the product folder,
    // and a zero byte would cut the path short where it is passed on as a C string.
    const bool bad = name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
                     name.find('\0') != std::string::npos;
    if (!bad)
        return;
    std::string shown;
    // A zero byte is written out as a backslash and a 0, so the message shows it and is not cut
    // off at that place.
    for (char c : name)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    Platform::Logger::Fatal(function, SourceFile, __LINE__, "Invalid LAS file name: " + shown);
}

// The word of a raster kind in the local file name; null for the other kinds.
const char* RasterWord(LidarProductType type) {
    // These words differ from the ToString names: DtmRaster is "DTM" in the product folder but
    // "DtmRaster" in the cache. A null result makes GetLidarProductFilePath report the kind as
    // unsupported.
    switch (type) {
    case LidarProductType::RenderedLidarRaster: return "Rendered";
    case LidarProductType::RenderedVegetationRaster: return "RenderedVegetation";
    case LidarProductType::DtmRaster: return "DTM";
    case LidarProductType::LowVegRaster: return "LowVeg";
    case LidarProductType::MidVegRaster: return "MidVeg";
    case LidarProductType::HighVegRaster: return "HigVeg";
    case LidarProductType::NormalsRaster: return "Normals";
    default: return nullptr;
    }
}

fs::path MakeFolder(const std::string& text) {
    const fs::path folder(Platform::IO::ToAbsoluteLongPath(text));
    // Folders that already exist are no error, so this can run on each path request.
    fs::create_directories(folder);
    return folder;
}

// A failed call and an empty image are handled alike, so callers get an image or a fatal report
// and need no null check of their own.
Core::Ptr<Pixmill::ITiffImage> OpenImage(const char* function, const fs::path& path) {
    Core::Ptr<Pixmill::ITiffImage> image;
    if (!OpenTiffImage(path.string().c_str(), image.GetAddressOf()) || image.IsEmpty())
        Platform::Logger::Fatal(function, SourceFile, __LINE__,
                                Core::StringFormat("Image %s does not exist or cannot open", path.string().c_str()));
    return image;
}

// The body goes to a file of its own beside the cache and replaces it whole.
void ReplaceFile(const char* function, const fs::path& target, const void* data, std::uint64_t size) {
    try {
        // A system error raised while writing is turned into a fatal report that names the target
        // file.
        Core::ReplaceFile(target, std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size)));
    } catch (const std::system_error& error) {
        Platform::Logger::Fatal(function, SourceFile, __LINE__,
                                Core::StringFormat("Failed to write the product file %s: %s", target.string().c_str(),
                                                   error.code().message().c_str()));
    }
}

} // namespace

// The text goes into cache file names and messages, so renaming an entry makes files cached under
// the old name go unnoticed. Kinds not listed give an empty text.
std::string_view ToString(LidarProductType type) {
    switch (type) {
    case LidarProductType::Index: return "Index";
    case LidarProductType::Projection: return "Projection";
    case LidarProductType::RenderedLidarRaster: return "RenderedLidarRaster";
    case LidarProductType::RenderedVegetationRaster: return "RenderedVegetationRaster";
    case LidarProductType::DtmRaster: return "DtmRaster";
    case LidarProductType::LowVegRaster: return "LowVegRaster";
    case LidarProductType::MidVegRaster: return "MidVegRaster";
    case LidarProductType::HighVegRaster: return "HighVegRaster";
    case LidarProductType::NormalsRaster: return "NormalsRaster";
    default: return {};
    }
}

// Setting an empty clock brings back the file system's own clock.
void SetCacheClock(CacheClock clock) {
    std::lock_guard lock(g_clockMutex);
    g_clock = std::move(clock);
}

// Builds the path and makes the folders on the way. For the name "A" and the id U, the projection
// is "files/A_U/A.prj" below the metadata path and the terrain raster is "lidar/A_U/A_DTM.tif"
// below the raster path. Both base paths are joined as plain text, so they must end with a
// separator.
fs::path GetLidarProductFilePath(IModuleInstance* instance, const Data::Structures::_UUID& id, const std::string& name,
                                 LidarProductType type) {
    constexpr const char* function = "Tarsel::Modules::Lidar::GetLidarProductFilePath";
    if (type == LidarProductType::Lidar)
        Platform::Logger::Fatal(function, SourceFile, __LINE__, "LidarProductType::Lidar is not supported anymore");
    // Must come before MakeFolder, which would otherwise create folders from an unchecked name.
    CheckName(function, name);
    Core::CheckNotNull(instance);
    const std::string key = name + "_" + IdText(id);
    // This folder is made for raster kinds too, since the kind is only looked at afterwards.
    const fs::path metadata = MakeFolder(instance->GetLidarMetadataPath() + "files/" + key);
    switch (type) {
    case LidarProductType::Index: return Platform::IO::ToAbsoluteLongPath(metadata.string() + "/" + name + ".rtree");
    case LidarProductType::Projection: return Platform::IO::ToAbsoluteLongPath(metadata.string() + "/" + name + ".prj");
    default: break;
    }
    // Index and projection have already returned, so only raster kinds may get past this point.
    const char* word = RasterWord(type);
    if (word == nullptr)
        Platform::Logger::Fatal(function, SourceFile, __LINE__,
                                "Unsupported LidarProductType: " + std::to_string(static_cast<std::int32_t>(type)));
    const std::string raster = instance->GetRasterPath();
    MakeFolder(raster + "lidar/" + key);
    return Platform::IO::ToAbsoluteLongPath(raster + "lidar/" + key + "/" + name + "_" + word + ".tif");
}

// Mode 1 opens the product where it is stored and mode 0 goes through the download cache. Any
// other mode is refused, because no source is defined for it.
Core::Ptr<Pixmill::ITiffImage> GetLidarProductImage(IModuleInstance* instance, const Data::Structures::_UUID& id,
                                                    const std::string& name, LidarProductType type) {
    Core::CheckNotNull(instance);
    switch (instance->GetDataAccessMode()) {
    case 1: return Internal::LoadLidarProductImage(instance, id, name, type);
    case 0: return Internal::DownloadLidarProductImage(instance, id, name, type);
    default:
        Platform::Logger::Fatal("Tarsel::Modules::Lidar::GetLidarProductImage", SourceFile, __LINE__, "Not supported");
    }
}

namespace Internal {

Core::Ptr<Pixmill::ITiffImage> LoadLidarProductImage(IModuleInstance* instance, const Data::Structures::_UUID& id,
                                                     const std::string& name, LidarProductType type) {
    return OpenImage("Tarsel::Modules::Lidar::Internal::LoadLidarProductImage",
                     GetLidarProductFilePath(instance, id, name, type));
}

// Only composes the path: it creates nothing and does not check the name, which
// DownloadLidarProductImage does first. The name "A" and the id U give "lidar/A_U/A_DtmRaster.tif"
// below the temporary folder.
fs::path GetLidarProductCachePath(IModuleInstance* instance, const Data::Structures::_UUID& id, const std::string& name,
                                  LidarProductType type) {
    Core::CheckNotNull(instance);
    const fs::path folder = fs::path(instance->GetTempPath()) / "lidar" / (name + "_" + IdText(id));
    return folder / (name + "_" + std::string(ToString(type)) + ".tif");
}

Core::Ptr<Pixmill::ITiffImage> DownloadLidarProductImage(IModuleInstance* instance, const Data::Structures::_UUID& id,
                                                         const std::string& name, LidarProductType type) {
    constexpr const char* function = "Tarsel::Modules::Lidar::Internal::DownloadLidarProductImage";
    // These two kinds are not images, so they are refused before a cache folder is made or the
    // server is asked.
    if (type == LidarProductType::Index || type == LidarProductType::Projection)
        Platform::Logger::Fatal(
            function, SourceFile, __LINE__,
            Core::StringFormat("Download not supported for %s", std::string(ToString(type)).c_str()));
    CheckName(function, name);
    const fs::path cache = GetLidarProductCachePath(instance, id, name, type);
    fs::create_directories(cache.parent_path());

    // Stays false when no cached file exists, so a missing file and an outdated one take the same
    // download path.
    bool fresh = false;
    if (fs::exists(cache)) {
        // The age is cut down to whole hours before it is compared. If the lifetime were 24 hours,
        // a file aged 23 hours and 59 minutes would count as 23 and still be used. A write time in
        // the future gives an age of zero or less, which also counts as fresh when the lifetime is
        // positive.
        const auto age = std::chrono::duration_cast<std::chrono::hours>(Now() - fs::last_write_time(cache));
        fresh = age < CacheLifetime;
    }
    // An outdated file is left in place until the new body has arrived. It is not used as a
    // fallback, since a failed download ends in a fatal report.
    if (!fresh) {
        const std::string kindName(ToString(type));
        const Core::Ptr<ITarselServices> services = instance->GetServices();
        if (services.IsEmpty())
            Core::detail::ThrowNull(Core::TypeName<ITarselServices>());
        // The kind is sent as its enum number, so those numbers are part of the agreement with the
        // server and must not be reordered on one side alone.
        const auto task = services->GetLidarProduct(IdText(id), static_cast<std::int32_t>(type));
        task.WaitAlertable(false);
        if (task.IsFailed() || task.IsCancelled())
            Platform::Logger::Fatal(function, SourceFile, __LINE__,
                                    Core::StringFormat("Product [%s]::[%s] does not exist on the server. Error: %s",
                                                       name.c_str(), kindName.c_str(), task.GetErrorMessage().c_str()));
        const Core::Ptr<Data::Interfaces::IArray> bytes = task.GetValue();
        // Checked before the cache is replaced, so an empty answer cannot overwrite an older
        // cached image.
        if (bytes.IsEmpty() || bytes->GetSize() == 0)
            Platform::Logger::Fatal(
                function, SourceFile, __LINE__,
                Core::StringFormat("Product [%s]::[%s] is empty on the server", name.c_str(), kindName.c_str()));
        // Writing the file also renews its modification time, from which the age is counted on the
        // next call.
        ReplaceFile(function, cache, bytes->GetData(), bytes->GetSize());
    }
    return OpenImage(function, cache);
}

} // namespace Internal

// The name drops the folder and the last extension, so "tile.las" becomes "tile". The key is built
// from m_name, and members are initialised in the order of their declaration, so m_name has to be
// declared before m_key.
LidarProductSource::LidarProductSource(const Arb::Components::LasFileEntry& entry, Core::Ptr<IModuleInstance> instance)
    : m_path(entry.FullPath), m_name(entry.FileName.stem().string()), m_text(entry.Text), m_id(entry.Id),
      m_key(m_name + "_" + IdText(entry.Id)), m_instance(std::move(instance)), m_flag(entry.Flag),
      m_number(entry.Number) {}

// An object without an instance can be constructed, and the missing instance is reported only when
// an image is asked for. Nothing is kept here, so each call opens the image again.
Core::Ptr<Pixmill::ITiffImage> LidarProductSource::Image(LidarProductType type) const {
    if (m_instance.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<IModuleInstance>());
    return GetLidarProductImage(m_instance.GetRaw(), m_id, m_name, type);
}

// The terrain and vegetation rasters are read with one float per pixel. The pixel type is fixed by
// the getter, so it has to match what the product of that kind holds.
Pixmill::TiffImage<float> LidarProductSource::GetDtm() const {
    return Pixmill::TiffImage<float>(Image(LidarProductType::DtmRaster));
}
Pixmill::TiffImage<float> LidarProductSource::GetLowVegetation() const {
    return Pixmill::TiffImage<float>(Image(LidarProductType::LowVegRaster));
}
Pixmill::TiffImage<float> LidarProductSource::GetMidVegetation() const {
    return Pixmill::TiffImage<float>(Image(LidarProductType::MidVegRaster));
}
Pixmill::TiffImage<float> LidarProductSource::GetHighVegetation() const {
    return Pixmill::TiffImage<float>(Image(LidarProductType::HighVegRaster));
}
// Rendered rasters are read with each pixel as one 32-bit word, unlike the normals, which come as
// separate 8-bit channels.
Pixmill::TiffImage<std::uint32_t> LidarProductSource::GetRendered() const {
    return Pixmill::TiffImage<std::uint32_t>(Image(LidarProductType::RenderedLidarRaster));
}
Pixmill::TiffImage<std::uint32_t> LidarProductSource::GetRenderedVegetation() const {
    return Pixmill::TiffImage<std::uint32_t>(Image(LidarProductType::RenderedVegetationRaster));
}
Pixmill::TiffImage<Pixmill::PixelDataRGBA8> LidarProductSource::GetNormals() const {
    return Pixmill::TiffImage<Pixmill::PixelDataRGBA8>(Image(LidarProductType::NormalsRaster));
}

} // namespace Tarsel::Modules::Lidar
