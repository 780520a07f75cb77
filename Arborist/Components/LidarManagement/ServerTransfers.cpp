// The LiDAR work mode and the information-system server: uploads of local files with the
// processing of the cells they cover, downloads into the working folder, removal with the
// rebuild of the removed cells, and the forced reprocessing of selected acquisitions.

#include <Arb/Components/LidarComponent.h>

#include "LidarNames.h"

#include <Core/LogRecord.h>
#include <Outside/User/User.h>
#include <Platform/Interfaces/IHttpResponse.h>
#include <Platform/Threading/AsyncTask.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/Modules/ProcessingCommands.h>
#include <Tarsel/Modules/Vegetation/Vegetation.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace Arb::Components::impl {

namespace {

namespace fs = std::filesystem;
using Platform::Logger::LevelError;
using Platform::Logger::LevelInfo;
constexpr const char* SourceName = "Components/LidarEditor";
constexpr const char* RemovalCaption = "Odstranjevanje posnetkov iz strežnika";

template <class... Args>
void Log(std::int32_t level, const char* function, std::int32_t line, const char* format, const Args&... args) {
    Platform::Logger::LogRecord(level, function, SourceName, line, format, args...);
}

Core::Ptr<Tarsel::ITarselServices> RequireServices(const VegetationModuleInstance& instance) {
    Core::Ptr<Tarsel::ITarselServices> services = instance->GetServices();
    if (!services)
        throw std::runtime_error("The information-system client is not connected");
    return services;
}

std::vector<Data::Structures::_UUID> Values(const std::vector<Data::Uuid>& ids) {
    std::vector<Data::Structures::_UUID> values;
    values.reserve(ids.size());
    for (const Data::Uuid& id : ids)
        values.push_back(id.GetValue());
    return values;
}

Data::Uuid IdOf(ZR::Interfaces::IShapeObject& shape) { return Data::Uuid::FromString(LidarNames::Text(shape, "Uuid")); }

std::string WithoutLas(std::string name) {
    for (std::size_t at = name.find(".las"); at != std::string::npos; at = name.find(".las", at))
        name.erase(at, 4);
    return name;
}

// "<temp>/Lidar" as a real folder: created with its parents, then opened without following
// a symbolic link in its place. The descriptor closes with the object.
class DownloadFolder {
public:
    explicit DownloadFolder(const std::string& temporaryFolder) : m_path(fs::path(temporaryFolder) / "Lidar") {
        std::error_code ignored;
        fs::create_directories(m_path, ignored);
        m_descriptor = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_descriptor < 0)
            throw std::runtime_error("The download folder cannot be opened: " + m_path.string());
    }
    ~DownloadFolder() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    DownloadFolder(const DownloadFolder&) = delete;
    DownloadFolder& operator=(const DownloadFolder&) = delete;

    // The file's path beneath the folder; refused when something other than a regular file
    // (a link, a folder) already stands there.
    fs::path Target(const std::string& fileName) const {
        struct stat status {};
        if (::fstatat(m_descriptor, fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(status.st_mode))
            throw std::runtime_error("No regular file: " + (m_path / fileName).string());
        return m_path / fileName;
    }

private:
    fs::path m_path;
    int m_descriptor = -1;
};

} // namespace

bool LidarComponentImpl::IsDownloadName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    return true;
}

// ---- one file

bool LidarComponentImpl::UploadLasFile(const std::string& path, const std::string& source, const Data::Uuid& id,
                                       const Core::Ptr<ZR::Interfaces::ICrs>& crs) const {
    const char* function = "Arb::Components::impl::LidarComponentImpl::UploadLasFile";
    try {
        RequireServices(GetModuleInstance())->UploadLasFile(id, source, path, crs);
    } catch (const std::exception& error) {
        Log(LevelError, function, __LINE__, "Failed to upload file: [%s]", path);
        Log(LevelError, function, __LINE__, "%s", std::string(error.what()));
        return false;
    }
    Log(LevelInfo, function, __LINE__, "Upload of %s succeeded", path);
    return true;
}

bool LidarComponentImpl::DownloadLasFile(const std::string& path, const Data::Uuid& id) const {
    const char* function = "Arb::Components::impl::LidarComponentImpl::DownloadLasFile";
    try {
        RequireServices(GetModuleInstance())->DownloadLasFile(id, path);
    } catch (const std::exception& error) {
        Log(LevelError, function, __LINE__, "Failed to download file: [%s]", path);
        Log(LevelError, function, __LINE__, "%s", std::string(error.what()));
        return false;
    }
    Log(LevelInfo, function, __LINE__, "Download of %s succeeded", path);
    return true;
}

// ---- upload

void LidarComponentImpl::OnUploadLasFiles(const std::vector<Data::Uuid>& ids) {
    if (ids.empty()) {
        ShowMessage("Ni naloženih podatkov lidar. Prenos prekinjen!", "Brambor", MB_OK | MB_ICONERROR);
        return;
    }
    LayerPtr batch = m_lasContainer->layer->Clone(false);
    for (const Data::Uuid& id : ids)
        batch->AddShapeObject(GetLocalLasObject(id).GetRaw());

    // Named by the server's own row: the filter may hide its list row.
    std::string overwritten;
    for (const Data::Uuid& id : ids) {
        if (!IsOnServer(id))
            continue;
        const auto count = static_cast<std::uint64_t>(m_serverLidarLayer->GetShapeObjectCount());
        for (std::uint64_t i = 0; i < count; ++i)
            if (ShapeObject* shape = m_serverLidarLayer->GetShapeObjectAt(i); IdOf(*shape) == id) {
                overwritten += LidarNames::Text(*shape, "Name") + "\n";
                break;
            }
    }
    if (!overwritten.empty() && m_desktop.messageBox("Naslednji posnetki bodo prepisani na strežniku:\n" + overwritten +
                                                         "\nŽelite nadaljevati z uvozom?",
                                                     "Uvoz posnetkov na strežnik", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;

    // What the worker reads is taken here: paths, names, sources and identifiers.
    struct Item {
        std::string path, name, source;
        Data::Uuid id;
    };
    std::vector<Item> items;
    const auto count = static_cast<std::uint64_t>(batch->GetShapeObjectCount());
    for (std::uint64_t i = 0; i < count; ++i) {
        ShapeObject& shape = *batch->GetShapeObjectAt(i);
        items.push_back({LidarNames::Text(shape, "Path"), LidarNames::Text(shape, "Name"),
                         LidarNames::Text(shape, "Source"), IdOf(shape)});
    }
    const Core::Ptr<ZR::Interfaces::ICrs> defaultCrs = GetModuleInstance()->GetCrs();
    Core::Ptr<LidarComponentImpl> self(this);
    Post("Poteka uvoz podatkov lidar v strežnik", static_cast<int>(items.size()),
         [self, items = std::move(items), batch, defaultCrs](Tasks::ContextExecution context,
                                                             Concurrency::cancellation_token token) {
             self->Dispatch([self] { self->RequestLayoutUpdate(); });
             int uploaded = 0;
             std::vector<Data::Uuid> ids;
             int i = 0;
             for (const Item& item : items) {
                 if (token.is_canceled())
                     break;
                 context.SetProgress(++i);
                 Core::Ptr<ZR::Interfaces::ICrs> crs;
                 try {
                     ZR::Spatial::Lidar::impl::LasObjectImpl object(item.path);
                     if (!object.GetProjection(crs.GetAddressOf()))
                         crs.Reset();
                 } catch (const std::exception&) {
                     // Unreadable here: the client's read reports it for this file.
                     crs.Reset();
                 }
                 context.SetMessage(WithoutLas(item.name));
                 if (self->UploadLasFile(item.path, item.source, item.id, crs ? crs : defaultCrs)) {
                     ids.push_back(item.id);
                     ++uploaded;
                 }
             }
             const bool cancelled = token.is_canceled();
             self->Dispatch([self, cancelled, uploaded, ids, batch] {
                 self->RunGuarded([&] { self->OnUploadCompleted(cancelled, uploaded, ids, batch); });
             });
         });
}

void LidarComponentImpl::OnUploadCompleted(bool cancelled, int uploaded, const std::vector<Data::Uuid>& ids,
                                           const LayerPtr& batch) {
    const auto total = static_cast<std::uint64_t>(batch->GetShapeObjectCount());
    if (cancelled) {
        ShowMessage("Prenos prekinjen s strani uporabnika! Prenešenih " + std::to_string(uploaded) + "/" +
                        std::to_string(total) + " datotek.",
                    "Brambor", MB_OK | MB_ICONINFORMATION);
    } else {
        ShowMessage("Prenos končan. Prenešenih " + std::to_string(uploaded) + "/" + std::to_string(total) + " datotek.",
                    "Brambor", MB_OK | MB_ICONINFORMATION);
        if (uploaded > 0) {
            // Only what reached the server: a failed file stays local and its cells untouched.
            const std::unordered_set<Data::Uuid, UuidHash> done(ids.begin(), ids.end());
            LayerPtr stored = batch->Clone(false);
            std::vector<ShapePtr> shapes;
            for (std::uint64_t i = 0; i < total; ++i)
                if (ShapeObject* shape = batch->GetShapeObjectAt(i); done.contains(IdOf(*shape))) {
                    stored->AddShapeObject(shape);
                    shapes.emplace_back(shape);
                }
            const Tarsel::Modules::CellSet cells = Tarsel::Modules::Vegetation::GetGridCellsForShapes(stored.GetRaw());
            // An empty set is the whole area to the processing modules.
            if (!cells.empty())
                RunRemoteCommands(Tarsel::Modules::BuildProcessingCommandsFor(Values(ids), cells, std::nullopt, true));
            else
                Log(LevelError, "Arb::Components::impl::LidarComponentImpl::OnUploadCompleted", __LINE__,
                    "The uploaded files cover no grid cell: nothing is processed");
            for (const ShapePtr& shape : shapes)
                RemoveLocalLas(shape);
            OnLidarUpdated();
        }
    }
    RefreshRows();
    RequestLayoutUpdate();
    UpdateRibbonStates();
}

// ---- download

void LidarComponentImpl::OnDownloadSelectedLasFiles() {
    LayerPtr batch = m_listLayer->Clone(false);
    for (const Data::Uuid& id : GetSelectedServerLasIds())
        if (!IsLocal(id))
            batch->AddShapeObject(GetLasShape(id).GetRaw());

    struct Item {
        std::string name, source;
        Data::Uuid id;
        std::int64_t srsId = 0;
    };
    std::vector<Item> items;
    const auto count = static_cast<std::uint64_t>(batch->GetShapeObjectCount());
    for (std::uint64_t i = 0; i < count; ++i) {
        ShapeObject& shape = *batch->GetShapeObjectAt(i);
        const Data::Variant srsId =
            ZR::Api::Spatial::Shape::FindAttributeValue(shape, "SrsId").value_or(Data::Variant());
        std::int64_t code = 0;
        try {
            code = srsId.GetType() == Data::Structures::ValueType::Null ? 0 : srsId.ToInt64();
        } catch (const std::exception&) {
            code = 0;
        }
        items.push_back({LidarNames::Text(shape, "Name"), LidarNames::Text(shape, "Source"), IdOf(shape), code});
    }
    // The names the container holds now: a file of such a name would be handed back as the other.
    std::unordered_set<std::string> taken;
    ShapeLayer& footprints = *m_lasContainer->layer;
    const auto entries = static_cast<std::uint64_t>(footprints.GetShapeObjectCount());
    for (std::uint64_t i = 0; i < entries; ++i)
        taken.insert(PreviewName(*footprints.GetShapeObjectAt(i)));
    const std::string temporaryFolder = GetModuleInstance()->GetTempPath();

    Core::Ptr<LidarComponentImpl> self(this);
    Post("Poteka prenos podatkov lidar iz strežnika", static_cast<int>(items.size()),
         [self, items = std::move(items), batch, taken = std::move(taken),
          temporaryFolder](Tasks::ContextExecution context, Concurrency::cancellation_token token) mutable {
             const char* function = "Arb::Components::impl::LidarComponentImpl::OnDownloadSelectedLasFiles";
             self->Dispatch([self] { self->RequestLayoutUpdate(); });
             int downloaded = 0;
             std::vector<DownloadedLas> records;
             int k = 0;
             for (const Item& item : items) {
                 if (token.is_canceled())
                     break;
                 context.SetProgress(++k);
                 // Server data names the file: one component beneath the folder, once per batch.
                 const std::string key = LidarNames::MatchName(item.name);
                 if (!IsDownloadName(item.name) || !taken.insert(key).second) {
                     Log(LevelError, function, __LINE__, "Lidar file name refused: [%s]", item.name);
                     continue;
                 }
                 fs::path target;
                 try {
                     const DownloadFolder folder(temporaryFolder);
                     target = folder.Target(item.name + ".las");
                 } catch (const std::exception& error) {
                     Log(LevelError, function, __LINE__, "%s", std::string(error.what()));
                     continue;
                 }
                 const std::string path = target.string();
                 context.SetMessage(path);
                 if (!self->DownloadLasFile(path, item.id))
                     continue;
                 try {
                     ZR::Spatial::Lidar::impl::LasObjectImpl object(path);
                     object.BuildIndex(256);
                     // An unknown code leaves no ".prj".
                     const Core::Ptr<ZR::Interfaces::ICrs> crs =
                         item.srsId > 0 && item.srsId <= INT32_MAX
                             ? ZR::Spatial::Projection::CrsFromEpsg(static_cast<std::int32_t>(item.srsId))
                             : Core::Ptr<ZR::Interfaces::ICrs>();
                     object.SetProjection(crs.GetRaw());
                 } catch (const std::exception& error) {
                     Log(LevelError, function, __LINE__, "Failed to prepare file: [%s] %s", path,
                         std::string(error.what()));
                     continue;
                 }
                 records.push_back({item.source, item.id, path});
                 ++downloaded;
             }
             const bool cancelled = token.is_canceled();
             self->Dispatch([self, cancelled, downloaded, batch, records] {
                 self->RunGuarded([&] { self->OnDownloadCompleted(cancelled, downloaded, batch, records); });
             });
         });
}

void LidarComponentImpl::OnDownloadCompleted(bool cancelled, int downloaded, const LayerPtr& batch,
                                             const std::vector<DownloadedLas>& records) {
    const std::string counts = std::to_string(downloaded) + "/" + std::to_string(batch->GetShapeObjectCount());
    if (cancelled) {
        ShowMessage("Prenos prekinjen s strani uporabnika! Prenešenih " + counts + " datotek.", "Brambor",
                    MB_OK | MB_ICONINFORMATION);
    } else {
        ShowMessage("Prenos končan. Prenešenih " + counts + " datotek.", "Brambor", MB_OK | MB_ICONINFORMATION);
        std::vector<ShapePtr> added;
        for (const DownloadedLas& record : records) {
            try {
                // An entry of the name that came meanwhile would be handed back for this file.
                const std::string wanted = LidarNames::MatchName(fs::path(record.Path).filename().string());
                ShapeLayer& footprints = *m_lasContainer->layer;
                const auto count = static_cast<std::uint64_t>(footprints.GetShapeObjectCount());
                for (std::uint64_t i = 0; i < count; ++i)
                    if (PreviewName(*footprints.GetShapeObjectAt(i)) == wanted)
                        throw std::runtime_error("Another file of this name is open: " + record.Path);
                const ShapePtr footprint = m_lasContainer->AddLas(record.Path);
                LidarNames::SetIfPresent(*footprint, "Uuid", Data::Variant::FromString(record.Uuid.ToString()));
                LidarNames::SetIfPresent(*footprint, "Source", Data::Variant::FromString(record.Source));
                added.push_back(footprint);
            } catch (const std::exception& error) {
                Log(LevelError, "Arb::Components::impl::LidarComponentImpl::OnDownloadCompleted", __LINE__, "%s",
                    std::string(error.what()));
            }
        }
        RefreshFootprints();
        if (!added.empty() && added.size() < AutomaticPreviewLimit)
            OnPreviewLas(added);
    }
    RefreshRows();
    RequestLayoutUpdate();
    UpdateRibbonStates();
}

// ---- removal and reprocessing

void LidarComponentImpl::OnDeleteSelectedLasFilesFromServer() {
    const char* function = "Arb::Components::impl::LidarComponentImpl::OnDeleteSelectedLasFilesFromServer";
    const std::vector<Data::Uuid> ids = GetSelectedServerLasIds();
    const LayerPtr selected = GetSelectedServerLasLayer();
    LayerPtr removed = selected->Clone(false);
    if (m_desktop.messageBox("Izbrani posnetki bodo odstranjeni iz strežnika. Vsi podatki slojev v območju "
                             "odstranjenih posnetkov LiDAR bodo ponovno ustvarjeni\nŽelite nadaljevati z brisanjem?",
                             RemovalCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;

    // Every request is on its way before the first answer is awaited.
    std::vector<std::optional<Platform::Threading::AsyncTask>> requests;
    std::vector<std::string> errors(ids.size());
    Core::Ptr<Tarsel::ITarselServices> services = GetModuleInstance()->GetServices();
    for (std::size_t k = 0; k < ids.size(); ++k) {
        try {
            if (!services)
                throw std::runtime_error("The information-system client is not connected");
            requests.emplace_back(services->DeleteLasFile(ids[k]));
        } catch (const std::exception& error) {
            requests.emplace_back();
            errors[k] = error.what();
        }
    }
    std::string failures;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        bool done = false;
        if (requests[k]) {
            try {
                const Platform::Threading::AsyncTask& task = *requests[k];
                task.Wait();
                if (task.GetStatus() != Platform::Interfaces::Completed)
                    throw std::runtime_error(task.GetErrorMessage().empty() ? "The request ended without a response"
                                                                            : task.GetErrorMessage());
                const Core::Ptr<Platform::Interfaces::IHttpResponse> response =
                    Platform::Threading::AsyncTaskWithResultBase<Platform::Interfaces::IHttpResponse>::ReadResult(
                        task.GetResult());
                if (!response)
                    throw std::runtime_error("The request ended without a response");
                const std::int32_t status = response->GetStatusCode();
                if (status == 200) {
                    done = true;
                } else {
                    const std::uint64_t size = response->GetBodySize();
                    const std::string body =
                        size == 0 ? std::string()
                                  : std::string(reinterpret_cast<const char*>(response->GetBody()), size);
                    Log(LevelError, function, __LINE__, "Lidar removal failed (HTTPCode = %d): %s", status, body);
                }
            } catch (const std::exception& error) {
                errors[k] = error.what();
            }
        }
        if (!errors[k].empty())
            Log(LevelError, function, __LINE__, "Lidar removal failed: %s", errors[k]);
        if (done) {
            removed->AddShapeObject(selected->GetShapeObjectAt(k));
        } else {
            ShapeObject* row = selected->GetShapeObjectAt(k);
            failures += (row != nullptr ? LidarNames::Text(*row, "Name") : ids[k].ToString()) + "\n";
        }
    }

    // What was removed is rebuilt and dropped here, whatever else failed.
    if (removed->GetShapeObjectCount() > 0) {
        const Tarsel::Modules::CellSet cells = Tarsel::Modules::Vegetation::GetGridCellsForShapes(removed.GetRaw());
        const auto count = static_cast<std::uint64_t>(removed->GetShapeObjectCount());
        for (std::uint64_t i = 0; i < count; ++i)
            RemoveLocalLas(ShapePtr(removed->GetShapeObjectAt(i)));
        // An empty set is the whole area to the processing modules.
        if (!cells.empty())
            RunRemoteCommands(Tarsel::Modules::BuildDeleteCellsCommands(cells, std::nullopt, true));
        else
            Log(LevelError, function, __LINE__, "The removed acquisitions cover no grid cell: nothing is rebuilt");
        OnLidarUpdated();
    } else {
        Log(LevelError, function, __LINE__, "Lidar removal failed");
    }
    if (!failures.empty())
        ShowMessage("Napaka pri odstranjevanju posnetkov!\n" + failures, RemovalCaption, MB_OK | MB_ICONERROR);
    UpdateRibbonStates();
}

void LidarComponentImpl::ForceProcessingOfSelection() {
    const std::vector<Data::Uuid> ids = GetSelectedServerLasIds();
    const LayerPtr selected = GetSelectedServerLasLayer();
    const Tarsel::Modules::CellSet cells = Tarsel::Modules::Vegetation::GetGridCellsForShapes(selected.GetRaw());
    // An empty set is the whole area to the processing modules: nothing selected, nothing sent.
    if (ids.empty() || cells.empty()) {
        Log(LevelError, "Arb::Components::impl::LidarComponentImpl::ForceProcessingOfSelection", __LINE__,
            "No server acquisition with grid cells is selected: nothing is processed");
        return;
    }
    RunRemoteCommands(Tarsel::Modules::BuildProcessingCommandsFor(Values(ids), cells, std::nullopt, true));
}

} // namespace Arb::Components::impl
