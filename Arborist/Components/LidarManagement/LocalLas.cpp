#include <Arb/Components/LidarComponent.h>

#include "LidarNames.h"

#include <Core/LogRecord.h>
#include <Data/Exports.h>
#include <Outside/Las/FileUtils.h>
#include <Outside/User/User.h>
#include <Platform/Fatal.h>
#include <Tarsel/LidarDataSource.h>
#include <Tarsel/Modules/Vegetation/Renderer.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterObject.h>

#include <filesystem>
#include <stdexcept>
#include <utility>

namespace Arb::Components::impl {

namespace {

namespace fs = std::filesystem;
using Platform::Logger::LevelError;
constexpr const char* SourceName = "Components/LidarEditor";

[[noreturn]] void InvalidName(const char* function) {
    Platform::Logger::Fatal(function, SourceName, __LINE__,
                            "Invalid lidar name! If this line is reached, then there is a bug in the code!",
                            Platform::Logger::StackTrace::Omitted);
}

// The preview settings: heightmap and intensity of the ground, buildings and the other
// classified points (never classified, unclassified, low and medium vegetation left out).
ZR::Spatial::Lidar::LasPreviewOptions PreviewOptions() {
    ZR::Spatial::Lidar::LasPreviewOptions options;
    options.heightmap = true;
    options.intensity = true;
    options.classes = {2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    options.force = {false, false, true};
    return options;
}
constexpr double PreviewCellSize = 1.0;

std::string NewIdText() {
    Data::Structures::_UUID id{};
    if (!Data_NewUuid(&id))
        throw std::runtime_error("No new identifier could be drawn");
    return Data::Uuid(id).ToString();
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return a == b || fs::equivalent(a, b, ec);
}

} // namespace

std::string LidarComponentImpl::PreviewName(ShapeObject& shape) {
    return LidarNames::MatchName(LidarNames::FileNameOf(LidarNames::Text(shape, "Name")));
}

// ---- local files

void LidarComponentImpl::OpenLocalLasFiles() {
    const std::optional<std::vector<std::string>> chosen = m_desktop.chooseLasFiles();
    std::vector<ShapePtr> imported;
    for (const std::string& path : chosen ? *chosen : std::vector<std::string>()) {
        try {
            // Refused before anything is added: another file of an open file's name would share its row.
            const std::string wanted = LidarNames::MatchName(LidarNames::FileNameOf(path));
            ShapeLayer& footprints = *m_lasContainer->layer;
            const auto count = static_cast<std::uint64_t>(footprints.GetShapeObjectCount());
            for (std::uint64_t i = 0; i < count; ++i) {
                ShapeObject* entry = footprints.GetShapeObjectAt(i);
                if (LidarNames::MatchName(LidarNames::FileNameOf(LidarNames::Text(*entry, "Name"))) == wanted &&
                    !SameFile(LidarNames::Text(*entry, "Path"), path))
                    throw std::runtime_error("Another file of this name is open: " + LidarNames::Text(*entry, "Path"));
            }
            {
                LAS::File file(path, LAS::OpenRead);
                static_cast<void>(LAS::FileUtils::GuestimateFileRecordingTime(file));
            }
            const std::vector<Tarsel::LidarDataSource> sources = GetModuleInstance()->GetLidarDataSources();
            if (sources.empty())
                throw std::runtime_error("The system has no LiDAR data source");
            const bool known = !m_lasContainer->FindLas(path).IsEmpty();
            const ShapePtr footprint = m_lasContainer->AddLas(path);
            try {
                LidarNames::SetIfPresent(*footprint, "Uuid", Data::Variant::FromString(NewIdText()));
                LidarNames::SetIfPresent(*footprint, "Source", Data::Variant::FromString(sources.front().name));
            } catch (...) {
                if (!known)
                    m_lasContainer->RemoveLas(footprint.GetRaw());
                throw;
            }
            imported.push_back(footprint);
        } catch (const std::exception& error) {
            Platform::Logger::LogRecord(LevelError, "Arb::Components::impl::LidarComponentImpl::OpenLocalLasFiles",
                                        SourceName, __LINE__, "%s", std::string(error.what()));
            ShowMessage("Napaka pri branju datuma snemanja iz posnetka:\n" + path +
                            "\n\nPosnetek ne bo uvožen v sistem.",
                        "Napaka pri branju datoteke", MB_OK | MB_ICONWARNING);
        }
    }
    RefreshFootprints();
    if (!imported.empty()) {
        ZoomToShapeObject(imported.back(), false);
        if (imported.size() < AutomaticPreviewLimit)
            OnPreviewLas(imported);
    }
    UpdateLasList("");
}

LidarComponentImpl::ShapePtr LidarComponentImpl::GetLasShape(const Data::Uuid& id) const {
    const auto count = static_cast<std::uint64_t>(m_listLayer->GetShapeObjectCount());
    for (std::uint64_t i = 0; i < count; ++i) {
        ShapeObject* shape = m_listLayer->GetShapeObjectAt(i);
        if (Data::Uuid::FromString(LidarNames::Text(*shape, "Uuid")) == id)
            return ShapePtr(shape);
    }
    InvalidName("Arb::Components::impl::LidarComponentImpl::GetLasShape");
}

LidarComponentImpl::ShapePtr LidarComponentImpl::GetLocalLasObject(const Data::Uuid& id) const {
    ShapeLayer& footprints = *m_lasContainer->layer;
    const auto count = static_cast<std::uint64_t>(footprints.GetShapeObjectCount());
    for (std::uint64_t i = 0; i < count; ++i) {
        ShapeObject* shape = footprints.GetShapeObjectAt(i);
        if (Data::Uuid::FromString(LidarNames::Text(*shape, "Uuid")) == id)
            return ShapePtr(shape);
    }
    InvalidName("Arb::Components::impl::LidarComponentImpl::GetLocalLasObject");
}

void LidarComponentImpl::SetLocalLasSourceCrs(const Data::Uuid& id, const Core::Ptr<ZR::Interfaces::ICrs>& crs) {
    ShapeLayer& footprints = *m_lasContainer->layer;
    const auto count = static_cast<std::uint64_t>(footprints.GetShapeObjectCount());
    for (std::uint64_t i = 0; i < count; ++i) {
        ShapeObject* shape = footprints.GetShapeObjectAt(i);
        if (Data::Uuid::FromString(LidarNames::Text(*shape, "Uuid")) == id) {
            m_lasContainer->SetLasCrs(LidarNames::Text(*shape, "Name").c_str(), crs.GetRaw());
            return;
        }
    }
    InvalidName("Arb::Components::impl::LidarComponentImpl::SetLocalLasSourceCrs");
}

void LidarComponentImpl::RefreshFootprints() {
    if (const Core::Ptr<ShapeRenderer> renderer = GetShapeRenderer())
        if (auto* object = renderer->FindLayerObject(m_lasContainer->layer.GetRaw()))
            object->ClearPending();
}

// ---- previews

void LidarComponentImpl::OnPreviewLas(const std::vector<ShapePtr>& shapes) {
    // Everything the task reads is taken here, on the user-interface thread: the entries'
    // names, paths and empty raster layers; the worker never looks at the container.
    struct Item {
        std::string name;
        std::string path;
        Core::Ptr<ZR::Interfaces::IRasterLayer> layer;
        std::string error;
    };
    std::vector<Item> items;
    items.reserve(shapes.size());
    for (const ShapePtr& shape : shapes) {
        Item item{LidarNames::Text(*shape, "Name"), LidarNames::Text(*shape, "Path"), {}, {}};
        try {
            item.layer = m_lasContainer->CreateLasRasterLayer(shape.GetRaw());
            item.layer->SetName(PreviewName(*shape).c_str());
        } catch (const std::exception& error) {
            item.error = error.what();
        }
        items.push_back(std::move(item));
    }
    Core::Ptr<LidarComponentImpl> self(this);
    Post("Priprava predogledov posnetkov", static_cast<int>(items.size()),
         [self, items = std::move(items)](Tasks::ContextExecution context, Concurrency::cancellation_token token) {
             self->Dispatch([self] { self->RequestLayoutUpdate(); });
             const ZR::Spatial::Lidar::LasPreviewOptions options = PreviewOptions();
             int k = 0;
             for (const Item& item : items) {
                 if (token.is_canceled())
                     break;
                 context.SetMessage(item.name);
                 if (!item.layer)
                     throw std::runtime_error(item.error);
                 ZR::Spatial::Lidar::RenderPreviews(item.path, item.layer.GetRaw(), PreviewCellSize, options);
                 // The terrain shading works on the raster model's class, not on IRasterObject.
                 if (auto* heightmap =
                         dynamic_cast<ZR::Spatial::Raster::impl::RasterObject*>(item.layer->GetRasterObject(0)))
                     Tarsel::Modules::Vegetation::Renderer::RenderDtm(self->GetModuleInstance().GetPtr().GetRaw(),
                                                                      *heightmap);
                 context.SetProgress(k++);
                 const Core::Ptr<ZR::Interfaces::IRasterLayer> layer = item.layer;
                 self->Dispatch([self, layer] {
                     const Core::Ptr<RasterDrawing> drawing = self->GetRasterDrawing();
                     if (const auto old = drawing->FindRasterLayerByName(layer->GetName()))
                         drawing->RemoveRasterLayer(old);
                     drawing->AddRasterLayer(layer);
                 });
             }
             self->Dispatch([self] { self->RequestLayoutUpdate(); });
         });
}

void LidarComponentImpl::RemoveLocalLas(const ShapePtr& shape) {
    const std::string wanted = PreviewName(*shape);
    const Core::Ptr<RasterDrawing> drawing = GetRasterDrawing();
    if (const auto preview = drawing->FindRasterLayerByName(wanted))
        drawing->RemoveRasterLayer(preview);
    std::vector<ShapeObject*> doomed;
    ShapeLayer& footprints = *m_lasContainer->layer;
    const auto count = static_cast<std::uint64_t>(footprints.GetShapeObjectCount());
    for (std::uint64_t i = 0; i < count; ++i)
        if (PreviewName(*footprints.GetShapeObjectAt(i)) == wanted)
            doomed.push_back(footprints.GetShapeObjectAt(i));
    for (ShapeObject* entry : doomed)
        m_lasContainer->RemoveLas(entry);
    RefreshFootprints();
    UpdateRibbonStates();
}

// ---- local commands

void LidarComponentImpl::PreviewSelectedLas() {
    std::vector<ShapePtr> shapes = GetSelectedLocalLasShapes();
    if (shapes.empty()) {
        ShapeLayer& footprints = *m_lasContainer->layer;
        const auto count = static_cast<std::uint64_t>(footprints.GetShapeObjectCount());
        for (std::uint64_t i = 0; i < count; ++i)
            shapes.emplace_back(footprints.GetShapeObjectAt(i));
    }
    OnPreviewLas(shapes);
}

void LidarComponentImpl::ClearLocalLas() {
    m_lasContainer->Clear();
    RefreshFootprints();
    GetRasterDrawing()->RemoveAllRasterLayers();
    UpdateLasList("");
}

void LidarComponentImpl::ChangeProjectionOfSelection() {
    std::vector<Core::Ptr<ZR::Interfaces::ICrs>> offered;
    for (const std::int32_t code : {3794, 3912})
        offered.push_back(ZR::Spatial::Projection::RequireCrsFromEpsg(code));
    if (const std::optional<std::int32_t> code = m_desktop.pickProjection(offered)) {
        const Core::Ptr<ZR::Interfaces::ICrs> crs = ZR::Spatial::Projection::RequireCrsFromEpsg(*code);
        for (const Data::Uuid& id : GetSelectedLocalLasIds())
            SetLocalLasSourceCrs(id, crs);
        RefreshFootprints();
        const std::vector<ShapePtr> shapes = GetSelectedLocalLasShapes();
        for (const ShapePtr& shape : shapes)
            m_lasContainer->DeletePreviews(shape.GetRaw());
        OnPreviewLas(shapes);
    }
    UpdateRibbonStates();
}

void LidarComponentImpl::OpenSelectionInViewer() {
    const std::vector<ShapePtr> shapes = GetSelectedLocalLasShapes();
    if (!shapes.empty())
        m_desktop.openInViewer(LidarNames::Text(*shapes.front(), "Path"));
    UpdateRibbonStates();
}

void LidarComponentImpl::DiscardSelectedLocalLas() {
    for (const ShapePtr& shape : GetSelectedLocalLasShapes())
        RemoveLocalLas(shape);
    UpdateRibbonStates();
}

void LidarComponentImpl::DeleteSelectedDrawnObjects() {
    for (const auto& object : GetShapeDrawing()->GetSelectedObjects())
        if (ZR::Interfaces::IShapeLayer* layer = object ? object->GetShapeLayer() : nullptr)
            static_cast<void>(layer->RemoveShapeObject(object.GetRaw()));
    GetShapeDrawing()->UpdateAllLayers();
}

Geometry::Point3<double> LidarComponentImpl::PostProcessInputPoint(Geometry::Point3<double> point) {
    const Core::Ptr<ShapeDrawing> drawing = GetShapeDrawing();
    const auto drawn = drawing->GetDrawnObject();
    ZR::Interfaces::IShapeObject* shape = drawn.GetRaw();
    if (shape == nullptr || shape->CountParts() == 0 || shape->CountPartPoints(0) != 2)
        return point;
    drawing->ClearSelection(true);
    if (auto* layer = dynamic_cast<ZR::Interfaces::IShapeLayer3*>(shape->GetShapeLayer()))
        static_cast<void>(layer->SelectShapeObject(shape, false, nullptr));
    drawing->FinishObject();
    OnSelectionChanged();
    return point;
}

void LidarComponentImpl::OnReclassifiedFiles(const std::vector<LasObjectPtr>& objects) {
    std::vector<ShapePtr> found;
    for (const LasObjectPtr& object : objects) {
        if (!object)
            continue;
        ShapePtr footprint = m_lasContainer->FindLasByPath(object->GetFilePath());
        if (!footprint) {
            Platform::Logger::LogRecord(LevelError, "Arb::Components::impl::LidarComponentImpl::OnReclassifiedFiles",
                                        SourceName, __LINE__, "Lasfile is not loaded! %s", object->GetFilePath());
            continue;
        }
        found.push_back(std::move(footprint));
    }
    OnPreviewLas(found);
}

} // namespace Arb::Components::impl
