/*
 * Loads the risk package of a chosen power line, turns it into map layers and a span list, and
 * keeps the user's edits to them. A package is a local file, one per power line, fetched only when
 * it is absent; without usable spans in it, the spans are built from the network layers instead.
 * Loaded layers carry the package's file name, which is how a later save finds its way back into
 * it. Selecting a line replaces the drawing's layers, so pending edits are written before the old
 * layers go. A refresh deletes the package and selects the same line again, after asking about
 * unsaved edits. The last methods work on the current selection, for the 3D view and for editing
 * restrictions.
 */
#include <Arb/Components/PrePlanningComponent.h>

#include <Arb/Components/PlanningActivities.h>
#include <Core/ObjectLock.h>
#include <Core/ReplaceFile.h>
#include <Data/Interfaces/IArray.h>
#include <Outside/Gdi/Utf16.h>
#include <Outside/User/User.h>
#include <Platform/Logger.h>
#include <Tarsel/ITarselServices.h>
#include <Tarsel/Keys.h>
#include <Tarsel/Modules/Assessment/Risk/RiskPackage.h>
#include <Tarsel/Modules/Assessment/Risk/SpanRiskLayer.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace Arb::Components::impl {

namespace {

constexpr const char* SourceFile = "Components/PrePlanningComponent";
// DownloadPackage logs under the name of the method that calls it.
constexpr const char* Function = "Arb::Components::impl::PrePlanningComponentImpl::OnPowerlineSelected";
// The first 16 bytes of every SQLite file.
constexpr char SqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

using Risk = ZR::Spatial::Shape::ShapeLayer;

// Gives null for an empty layer handle, which is how a package without spans shows up in
// OnPowerlineSelected.
MapUIComponentBaseImpl::ShapeLayer* ImplOf(const Risk& layer) {
    // The spans are kept as the shape model's class: they are saved back into their package
    // (SaveToFile) and take the planner's typed column, which no shape interface offers.
    return layer.IsEmpty() ? nullptr : ZR::Spatial::Shape::AsMemoryLayer(layer.GetInterface().GetRaw());
}

void LogError(const char* function, int line, const std::string& text) {
    // The text is passed as an argument, not as the format, so a percent sign in a server's
    // message is printed as it stands.
    Platform::Logger::LogRecord(Platform::Logger::LevelError, function, SourceFile, line, "%s", text.c_str());
}

// Edits that a save can keep: a modified layer of a file, not read-only.
bool HasUnsavedEdits(MapUIComponentBaseImpl::ShapeLayer& layer) {
    // All three must hold. The spans built from the network are set read-only in
    // OnPowerlineSelected, so they never count as unsaved.
    return layer.IsModified() && !layer.IsReadOnly() && layer.HasFileName();
}

} // namespace

std::filesystem::path PrePlanningComponentImpl::PackagePath(std::int64_t powerlineId) {
    return GetPlanningFolder() / (std::to_string(powerlineId) + ".gpkg");
}

// Returns true only once the package is on disk. A failed, cancelled, empty, oversized or foreign
// answer returns false and leaves the target file untouched; missing services or a failed write
// throw.
bool PrePlanningComponentImpl::DownloadPackage(std::int64_t powerlineId) {
    const Core::Ptr<Tarsel::ITarselServices> services = GetModuleInstance()->GetServices();
    if (services.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<Tarsel::ITarselServices>());
    const std::optional<Data::Uuid> archive = ActivityArchiveId(GetModuleInstance());
    const auto task = services->GetPowerlineRisk(archive, powerlineId);
    // The method waits here for the server, since the task's outcome is read right below.
    task.WaitAlertable(false);
    // Only a whole answer of the server becomes the package: an error page never does.
    if (task.IsFailed() || task.IsCancelled()) {
        LogError(Function, __LINE__,
                 "The risk package of power line " + std::to_string(powerlineId) +
                     " could not be fetched: " + task.GetErrorMessage());
        return false;
    }
    const Core::Ptr<Data::Interfaces::IArray> bytes = task.GetValue();
    // An answer without an array and one of zero bytes are treated alike: no package, and no entry
    // in the log.
    const std::uint64_t size = bytes.IsEmpty() ? 0 : bytes->GetSize();
    if (size == 0)
        return false;
    // An answer of exactly MaxRiskPackageBytes is still accepted.
    if (size > MaxRiskPackageBytes) {
        LogError(Function, __LINE__,
                 "The risk package of power line " + std::to_string(powerlineId) + " is larger than " +
                     std::to_string(MaxRiskPackageBytes) + " bytes (MaxRiskPackageBytes): " + std::to_string(size));
        return false;
    }
    const auto* data = static_cast<const char*>(bytes->GetData());
    // A GeoPackage is an SQLite database, so its first bytes must be that header. The size is
    // tested first, because comparing sixteen bytes of a shorter answer would read past its end.
    if (size < sizeof SqliteHeader || std::memcmp(data, SqliteHeader, sizeof SqliteHeader) != 0) {
        LogError(Function, __LINE__,
                 "The risk package of power line " + std::to_string(powerlineId) + " is no GeoPackage");
        return false;
    }
    const std::filesystem::path target = PackagePath(powerlineId);
    try {
        Core::ReplaceFile(target, std::string_view(data, static_cast<std::size_t>(size)));
    } catch (const std::system_error&) {
        throw std::runtime_error("The risk package could not be written to " + target.string());
    }
    return true;
}

void PrePlanningComponentImpl::OnYearChanged(const std::string& year) {
    int value = 0;
    const auto read = std::from_chars(year.data(), year.data() + year.size(), value);
    // The whole text must be a number: "2026" passes, while an empty text, " 2026", "2026a" or a
    // value too large for an int throws. Year is assigned only after this test, so a bad entry
    // keeps the old one.
    if (read.ec != std::errc() || read.ptr != year.data() + year.size())
        throw std::invalid_argument("invalid stoi argument");
    Year = value;
    // Without a selected power line the year is just stored; OnPowerlineSelected refreshes the
    // activities itself later.
    if (SelectedPowerline)
        RefreshActivities(IntegerAttribute(*SelectedPowerline, Tarsel::Keys::Id()), true);
}

// Replaces all that is shown for the previous power line. The order matters: find the line, make
// sure of its package, save and drop the old layers, build the new ones, then fill the lists that
// read from them.
void PrePlanningComponentImpl::OnPowerlineSelected(const std::string& name) {
    // Takes the status message down on every way out, including the exceptions thrown below.
    struct HideStatus {
        PrePlanningComponentImpl* Component;
        ~HideStatus() { Component->HidePlanningStatus(); }
    } hide{this};
    ShowPlanningStatus("📥 Nalagam podatke...");

    ObjectPtr powerline;
    if (PowerlineLayer) {
        const std::int32_t count = PowerlineLayer->GetShapeObjectCount();
        // The first line with the name wins; the loop stops as soon as one is found.
        for (std::int32_t i = 0; i < count && !powerline; ++i) {
            ShapeObject* line = PowerlineLayer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
            if (line != nullptr && TextAttribute(*line, Tarsel::Keys::Name()) == name)
                powerline = ObjectPtr(line);
        }
    }
    // Thrown before anything is replaced, so an unknown name leaves the previous power line
    // loaded.
    if (!powerline)
        throw std::out_of_range("No power line is named \"" + name + "\"");
    const std::int64_t id = IntegerAttribute(*powerline, Tarsel::Keys::Id());
    SelectedPowerline = powerline;

    const std::filesystem::path package = PackagePath(id);
    // A package already on disk is used as it is, without asking the server; RefreshPowerlineData
    // is the way to a new one.
    if (!std::filesystem::exists(package)) {
        ShowPlanningStatus("📥 Prenašam geometrijo");
        // The result is not needed: the file is looked for again below, and without it the spans
        // come from the network layers.
        DownloadPackage(id);
    }

    RiskShapeView.Clear();
    // The window's count goes to zero before the rows are cleared, so it has no reason to ask for
    // a row that is gone.
    SpanList->SetItemCount(0);
    SpanRows.clear();
    const auto drawing = GetShapeDrawing();
    // Layers of a file keep their edits there; the spans and other layers built here have none.
    for (std::int32_t i = 0; i < drawing->GetLayerCount(); ++i)
        if (ShapeLayer* layer = LayerAt(i); layer != nullptr && HasUnsavedEdits(*layer))
            layer->SaveToFile(false);
    // The spans are held beside the drawing and not among its layers, so the loop above does not
    // reach them and they are saved on their own.
    if (SelectedPowerlineSpans) {
        if (HasUnsavedEdits(*SelectedPowerlineSpans))
            SelectedPowerlineSpans->SaveToFile(false);
        SelectedPowerlineSpans.Reset();
    }
    // Only after both saves, since this removes the layers that hold the edits.
    drawing->RemoveAllShapeLayers();

    if (std::filesystem::exists(package)) {
        ShowPlanningStatus("🗺 Pripravljam sloje");
        const Tarsel::Modules::Assessment::Risk::RiskPackage risk =
            Tarsel::Modules::Assessment::Risk::GetRiskPackage(GetModuleInstance().GetPtr().GetRaw(), package);
        // A package need not have every layer; the empty ones are left out of the drawing, so
        // layer indexes differ between packages.
        const auto add = [&](const Risk& layer) {
            if (!layer.IsEmpty())
                drawing->AddShapeLayer(layer.GetInterface());
        };
        // The order of these additions is more than a matter of looks: it settles which layer has
        // index 0, the one GetSelectedShapes reads, and the order of rows in the layer list.
        for (const auto* list : {&risk.Costs, &risk.Restrictions, &risk.LandCadastre, &risk.Clearances})
            for (const Risk& layer : *list)
                add(layer);
        add(risk.MidVegRisk);
        add(risk.HighVegRisk);
        // The spans go into the member alone and are not added to the drawing; the span list shows
        // them.
        if (ShapeLayer* spans = ImplOf(risk.Spans))
            SelectedPowerlineSpans = LayerPtr(spans);
        // Lines and polygons without their vertex markers.
        for (std::int32_t i = 0; i < drawing->GetLayerCount(); ++i) {
            ShapeLayer* layer = LayerAt(i);
            // Type 1 is points, whose marker is all there is to see of them, so they keep it.
            if (layer == nullptr || layer->GetBaseGeometryType() == 1)
                continue;
            if (ZR::Structures::_STYLE* style = layer->GetStyleRecord()) {
                {
                    // The map's layer loader reads the style under the layer's lock.
                    Core::ObjectLock<ShapeLayer> hold(layer);
                    style->Symbols[ZR::Structures::_STYLE::Point].Show = false;
                }
                // Sent after the block above has released the lock, so whatever reacts to the
                // change does not run while it is held.
                layer->NotifyStyleChanged(0xFFFFFFFFu);
            }
        }
        // Each layer is written back into the package it came from, and starts unmodified.
        const std::string file = package.string();
        // Comes after the style changes, so that hiding the markers does not leave a freshly
        // loaded layer marked as edited.
        for (std::int32_t i = 0; i < drawing->GetLayerCount(); ++i)
            if (ShapeLayer* layer = LayerAt(i)) {
                layer->SetFileName(file.c_str());
                layer->SetModified(false);
            }
        if (SelectedPowerlineSpans) {
            SelectedPowerlineSpans->SetFileName(file.c_str());
            SelectedPowerlineSpans->SetModified(false);
        }
    }

    // A package whose span layer is empty is treated like no package spans at all.
    if (!SelectedPowerlineSpans || SelectedPowerlineSpans->GetShapeObjectCount() == 0) {
        // No package spans: the spans of the network within the centre, which nothing writes.
        if (!CenterLayer || !SpanLayer || !SelectedCenter)
            throw std::runtime_error("The network layers are not loaded");
        // Centre and power line are each put alone into a new layer of the same layout, so the
        // builder gets one area and one line and not the whole network. PowerlineLayer needs no
        // null test here, as the line was found in it.
        const LayerPtr center = CenterLayer->CloneLayout();
        center->AddShapeObject(SelectedCenter.GetRaw());
        const LayerPtr line = PowerlineLayer->CloneLayout();
        line->AddShapeObject(powerline.GetRaw());
        const Risk built = Tarsel::Modules::Assessment::Risk::BuildPowerlineSpansLayer(
            Risk(Core::Ptr<ZR::Interfaces::IShapeLayer>(SpanLayer)),
            ZR::Spatial::Shape::ShapeObject(
                Core::Ptr<ZR::Interfaces::IShapeObject>(line->GetShapeObjectAt(std::uint64_t{0}))),
            Risk(Core::Ptr<ZR::Interfaces::IShapeLayer>(center)));
        ShapeLayer* spans = ImplOf(built);
        if (spans == nullptr)
            Core::detail::ThrowNull(Core::TypeName<ShapeLayer>());
        // The component keeps its own clone, which does not depend on the builder's result once
        // that goes out of scope.
        SelectedPowerlineSpans = spans->Clone(true);
        Core::Ptr<Data::Interfaces::ISchema> schema;
        if (SpanLayer->GetAttributeSchema(schema.GetAddressOf(), nullptr) && schema)
            SelectedPowerlineSpans->SetAttributeSchema(schema.GetRaw(), nullptr);
        // Read-only keeps HasUnsavedEdits false for these spans, so no save tries to write them.
        SelectedPowerlineSpans->SetReadOnly(true);
    }
    // The planner's working column: adding it is no edit to write back.
    if (!SelectedPowerlineSpans->ContainsAttribute(Tarsel::Keys::SolveOwnership())) {
        // The flag is remembered and put back rather than cleared, so a layer that was already
        // modified stays so.
        const bool modified = SelectedPowerlineSpans->IsModified();
        SelectedPowerlineSpans->AddHeaderObject(Tarsel::Keys::SolveOwnership(),
                                                static_cast<std::int32_t>(Data::Structures::ValueType::Bool));
        SelectedPowerlineSpans->SetModified(modified);
    }
    HidePlanningStatus();

    // The rows must exist before they can be given their groups, and both lists read the layers
    // prepared above.
    FillSpanList();
    SetSpanRowGroups();
    RefreshLayerList();
    RefreshActivities(id, true);
    // A loaded power line starts with every span button off until a span row is selected.
    for (const auto& button : SpanButtons())
        EnableWindow(button->GetHandle(), FALSE);
    // The new layers come without a selected shape, so there is nothing to edit until
    // OnShapeSelectionChanged says otherwise.
    EnableWindow(EditRestrictionsButton->GetHandle(), FALSE);

    StatusLabel->SetText(Outside::ToUtf16("⚡ Izbran sistem: " + name));
    RequestLayoutUpdate();
    UpdateFocusOverlay();
}

// Forces a new download by deleting the local package and selecting the same power line again.
void PrePlanningComponentImpl::RefreshPowerlineData() {
    if (!SelectedPowerline) {
        ShowMessage("Najprej izberite traso", "Ocena ogroženosti", MB_OK | MB_ICONERROR, true);
        return;
    }
    // Unsaved edits are not dropped without asking.
    if (!HasNoUnsavedLayerEdits()) {
        const int answer = ShowMessage("Spremembe geoobjektov v planiranju niso shranjene!\nAli jih želite shraniti??",
                                       "Osveži podatke", MB_YESNOCANCEL | MB_ICONQUESTION, true);
        // Cancel leaves everything as it is. No goes on and gives up the edits; Yes saves first.
        if (answer == IDCANCEL)
            return;
        if (answer == IDYES) {
            SaveLayerEdits();
            // A layer that could not be written keeps its edits: no reload drops them.
            if (!HasNoUnsavedLayerEdits())
                return;
        }
    }
    // Name and id are read now, while the selection is certain to be the old one; the name is what
    // OnPowerlineSelected searches by.
    const std::string name = TextAttribute(*SelectedPowerline, Tarsel::Keys::Name());
    const std::int64_t id = IntegerAttribute(*SelectedPowerline, Tarsel::Keys::Id());
    std::error_code ignored;
    // A package that is already gone is no error. If the file cannot be removed,
    // OnPowerlineSelected finds it and loads it again instead of downloading.
    std::filesystem::remove(PackagePath(id), ignored);
    // Spans and layers are dropped before the line is selected again. Otherwise the saving step in
    // OnPowerlineSelected would write edits the user has just declined.
    SelectedPowerlineSpans.Reset();
    GetShapeDrawing()->RemoveAllShapeLayers();
    OnPowerlineSelected(name);
}

// Stops at the first layer with edits; a drawing without layers counts as having none.
bool PrePlanningComponentImpl::HasNoUnsavedLayerEdits() {
    const auto drawing = GetShapeDrawing();
    for (std::int32_t i = 0; i < drawing->GetLayerCount(); ++i)
        if (ShapeLayer* layer = LayerAt(i); layer != nullptr && HasUnsavedEdits(*layer))
            return false;
    return true;
}

bool PrePlanningComponentImpl::HasUnsavedChanges() const {
    // Only reads the drawing's layers, which the non-const walk hands out.
    return !const_cast<PrePlanningComponentImpl*>(this)->HasNoUnsavedLayerEdits();
}

// Failures are logged and not returned, so a caller that must know asks HasNoUnsavedLayerEdits
// afterwards, as RefreshPowerlineData does.
void PrePlanningComponentImpl::SaveLayerEdits() {
    const auto drawing = GetShapeDrawing();
    for (std::int32_t i = 0; i < drawing->GetLayerCount(); ++i)
        if (ShapeLayer* layer = LayerAt(i); layer != nullptr && HasUnsavedEdits(*layer)) {
            // A layer that cannot be written stays modified; the others are still saved.
            try {
                layer->SaveToFile(false);
            } catch (const std::exception& e) {
                LogError("Arb::Components::impl::PrePlanningComponentImpl::SaveLayerEdits", __LINE__, e.what());
            }
        }
}

void PrePlanningComponentImpl::OnVisualizeSpans3D() {
    const LayerPtr corridors = CreateSelectedSpanCorridors();
    if (!corridors || corridors->GetShapeObjectCount() == 0) {
        ShowMessage("Najprej izberite traso", "3D vizualizacija", MB_OK | MB_ICONERROR, false);
        return;
    }
    // One box grows around the points of all corridors together, so two short spans far apart span
    // a large area.
    Box2 box = Box2::Empty();
    for (std::int32_t i = 0; i < corridors->GetShapeObjectCount(); ++i) {
        const ShapeObject* corridor = corridors->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        if (corridor == nullptr)
            continue;
        for (std::uint64_t part = 0; part < corridor->CountParts(); ++part) {
            const auto* points = corridor->GetPartPointsConst(static_cast<std::int32_t>(part));
            const std::uint64_t count =
                points == nullptr ? 0 : corridor->CountPartPoints(static_cast<std::int32_t>(part));
            for (std::uint64_t k = 0; k < count; ++k)
                box.Extend({points[k].x, points[k].y});
        }
    }
    const double area = (box.max.x - box.min.x) * (box.max.y - box.min.y);
    // The limit is on the box's area, not its sides: 1000 by 1000 just passes, while 2000 by 600
    // makes 1200000 and is refused.
    if (area > 1000000.0) {
        ShowMessage("Vizualizacija ni mogoča, preveliko območje", "3D vizualizacija", MB_OK | MB_ICONERROR, false);
        return;
    }
    OpenViewer3DForArea(box);
}

// Reads the selection of the drawing's first layer only; shapes selected in other layers do not
// count. An empty drawing gives an empty result.
PlanningComponentBaseImpl::Objects PrePlanningComponentImpl::GetSelectedShapes() {
    ShapeLayer* first = LayerAt(0);
    if (first == nullptr)
        return {};
    Objects shapes;
    for (ShapeObject* shape : first->GetSelectedShapeObjects())
        shapes.emplace_back(shape);
    return shapes;
}

void PrePlanningComponentImpl::OnShapeSelectionChanged() {
    EnableWindow(EditRestrictionsButton->GetHandle(), GetSelectedShapes().empty() ? FALSE : TRUE);
}

void PrePlanningComponentImpl::OnEditRestrictions() {
    Objects shapes = GetSelectedShapes();
    if (shapes.empty()) {
        ShowMessage("Najprej izberite geoobjekte, katere želite urediti", "Urejanje omejitev", MB_OK | MB_ICONERROR,
                    true);
        return;
    }
    // The window opens once this command's handler has returned.
    Dispatch([this, shapes = std::move(shapes)] {
        try {
            Core::Ptr<Data::Interfaces::ISchema> schema;
            // The schema comes from the first shape's layer and serves for all of them, which fits
            // since GetSelectedShapes takes them from one layer. A shape without a layer leaves
            // the schema empty.
            if (ShapeLayer* layer = shapes.front()->GetLayer())
                layer->GetAttributeSchema(schema.GetAddressOf(), nullptr);
            // The editor is a callback that may not be set; then only the selection is refreshed.
            if (EditRestrictions)
                EditRestrictions(shapes, schema);
            RiskShapeView->RefreshSelection();
        } catch (const std::exception& error) {
            ShowMessage(std::string("Napaka pri odpiranju urejevalnika omejitev!\nPreverite ali so podatki v pravilni "
                                    "obliki\n\nNapaka: ") +
                            error.what(),
                        "Urejanje omejitev", MB_OK | MB_ICONERROR, false);
        }
    });
}

} // namespace Arb::Components::impl
