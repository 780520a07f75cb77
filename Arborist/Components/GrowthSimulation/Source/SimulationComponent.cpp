/*
 * Drives a map work mode in which the user picks overlap areas of two lidar acquisitions, previews
 * products clipped to those areas and simulates growth up to a target year. The constructor builds
 * one overlap layer that the map and the shape view share, and the selection on that layer decides
 * what the ribbon commands work on. Previews and simulation take the same road: GetClippedRaster
 * loads a product as a raster layer, then clips it to the area. An area carries the attributes of
 * both acquisitions, told apart by the prefixes "Old_" and "New_". A command reports trouble by
 * throwing, and RunCommand turns the exception into a log entry and a message.
 */
#include <Arb/Components/SimulationComponent.h>
#include <Arb/FailureText.h>

#include <Arb/Components/SimulationClipping.h>

#include <Core/LogRecord.h>
#include <Core/TypeName.h>
#include <Core/Utf.h>
#include <Data/Uuid.h>
#include <Data/Variant.h>
#include <Outside/User/User.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/Modules/Lidar/LasFileEntry.h>
#include <Tarsel/Modules/Lidar/LidarAcquisitions.h>
#include <Tarsel/Modules/Lidar/LidarProducts.h>
#include <Tarsel/Modules/Simulation/SimulationAlgorithms.h>
#include <Tarsel/Modules/Vegetation/Renderer.h>
#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Spatial/Raster/RasterObject.h>
#include <ZR/Spatial/Shape/MemoryLayer.h>
#include <ZR/Spatial/Shape/ShapeLayerHelpers.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

namespace Arb::Components::impl {

namespace {

constexpr const char* Source = "Components/Simulation";
using RasterObjectPtr = Core::Ptr<ZR::Interfaces::IRasterObject>;
// The shape model's class, not IShapeObject2: the shape view's handler (IShapeViewControlHandler)
// hands its shapes and layers as the classes.
using Area = Arb::ShapeObjectClass;

// The lookup takes a name or an alias, so callers join prefix and field themselves, as in "New_" +
// "Uuid".
Data::Variant AttributeOf(ZR::Interfaces::IShapeObject* area, const std::string& name) {
    return ZR::Api::Spatial::Shape::ShapeObject(area).GetAttributeValueByNameOrAlias(name).ToVariant();
}

// Only the calendar year counts: acquisitions of 2018-06-01 and 2021-05-20 lie 3 years apart,
// although fewer than 36 months have passed.
std::int32_t YearOf(ZR::Interfaces::IShapeObject* area, const std::string& prefix) {
    const Core::Ptr<Data::Interfaces::IDateTime> date(AttributeOf(area, prefix + "Acquired").GetDateTime());
    return date->GetYear();
}

// The overlap layer's name in the shape view and the map.
constexpr const char* OverlapLayerTitle = "Prekrivanja snemanj LiDAR";

// The year of the newest of the overlaps' newer acquisitions; none without a dated one.
std::optional<std::int32_t> NewestAcquisitionYear(Arb::ShapeLayerClass& overlaps) {
    // Stays empty until the first dated area. value_or then compares that year with itself, so no
    // artificial starting year is needed: 2019, 2021 and 2018 give 2021.
    std::optional<std::int32_t> newest;
    for (std::int32_t i = 0; i < overlaps.GetShapeObjectCount(); ++i) {
        Area* area = overlaps.GetShapeObject(static_cast<std::uint64_t>(i));
        if (area == nullptr)
            continue;
        // The try block covers one area at a time, so an unreadable date skips that area and the
        // loop goes on.
        try {
            const Core::Ptr<Data::Interfaces::IDateTime> date(AttributeOf(area, "New_Acquired").GetDateTime());
            if (date)
                newest = std::max(newest.value_or(date->GetYear()), date->GetYear());
        } catch (const std::exception&) {
            // An area without a date gives no year.
        }
    }
    return newest;
}

// The acquisition's name names a product folder and cache files: one path component only.
void CheckLasName(const std::string& name) {
    // A slash would add a path component, "." and ".." would name the folder itself or its parent,
    // and a zero byte would end the path early in C file calls. "new2021" passes, "sub/dir" does
    // not.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        // The message spells a zero byte out as two visible characters, since the raw byte would
        // cut the text short wherever it is read as a C string.
        std::string shown;
        for (char c : name)
            shown += c == '\0' ? std::string("\\0") : std::string(1, c);
        Platform::Logger::Fatal("Arb::Components::impl::SimulationComponentImpl::GetClippedRaster", Source, __LINE__,
                                "Invalid LAS file name: " + shown, Platform::Logger::StackTrace::Omitted);
    }
}

// An inclusive range test, so it depends on the colour planes standing next to each other in the
// enumeration, with Red first and Alpha last.
bool IsColorPlane(ZR::Interfaces::IRasterObject* object) {
    const std::int32_t coloring = object->GetRasterColoring();
    return coloring >= ZR::Spatial::Raster::Red && coloring <= ZR::Spatial::Raster::Alpha;
}

// Pixels and value limits are not part of the look; CopyClipped carries those over itself.
void CopyLook(ZR::Interfaces::IRasterObject* from, ZR::Interfaces::IRasterObject* to) {
    to->SetRasterColoring(from->GetRasterColoring());
    to->SetLabel(from->GetLabel());
    to->SetStaticColorValue(from->GetStaticColorValue());
}

// The shape view's events: a picked area is selected on the map, then the common handler
// moves the map to it.
class AreaPickHandler final : public Core::impl::ObjectImpl<ZR::UI::Components::IShapeViewControlHandler> {
public:
    using Control = ZR::UI::Components::impl::ShapeViewControlImpl;
    using Layer = Arb::ShapeLayerClass;
    using Zoom = ZR::UI::Components::SelectionZoomType;

    // The component outlives the handler; it is not counted.
    AreaPickHandler(SimulationComponentImpl* component, Core::Ptr<ShapeViewHandler> common)
        : m_component(component), m_common(std::move(common)) {}

    // Except for OnShapeSelected, the events go to the common handler unchanged. The view is given
    // this object as its handler, so an event not forwarded here would not reach the common one.
    void OnViewEvent(Control* control) override { m_common->OnViewEvent(control); }
    void OnViewEmptied(Control* control) override { m_common->OnViewEmptied(control); }
    void OnSelectionCleared(Control* control) override { m_common->OnSelectionCleared(control); }
    // A null shape or Zoom::None skips the selection but still reaches the common handler, so the
    // forwarding must stay outside the condition.
    void OnShapeSelected(Control* control, Area* shape, Zoom zoom) override {
        if (shape != nullptr && zoom != Zoom::None)
            m_component->RunGuarded([&] { m_component->SelectArea(shape); });
        m_common->OnShapeSelected(control, shape, zoom);
    }
    void OnLayerSelected(Control* control, Layer* layer, Zoom zoom) override {
        m_common->OnLayerSelected(control, layer, zoom);
    }
    void OnShapeModified(Control* control, Area* shape) override { m_common->OnShapeModified(control, shape); }
    void OnPartSelected(Control* control, Area* shape, std::int32_t part, Zoom zoom) override {
        m_common->OnPartSelected(control, shape, part, zoom);
    }
    void OnPointSelected(Control* control, Area* shape, std::int32_t part, std::int32_t point, Zoom zoom) override {
        m_common->OnPointSelected(control, shape, part, point, zoom);
    }

private:
    // The component holds this handler in m_viewEvents, so a counted pointer back would form a
    // cycle and keep both alive.
    SimulationComponentImpl* m_component;
    Core::Ptr<ShapeViewHandler> m_common;
};

} // namespace

// The view window has to exist before InitializeOverlapLayer, which adds the layer to it and
// selects it there. The handler is attached later, in OnInitializeControls, so this first
// selection does not pass through AreaPickHandler.
SimulationComponentImpl::SimulationComponentImpl(const ComponentArguments& arguments)
    : MapUIComponentBaseImpl(arguments), m_shapeView("sl") {
    m_shapeView.Create(L"ShapeView");
    // The mask has all 32 bits set, so every style from creation is cleared and just the two added
    // next remain.
    m_shapeView->RemoveStyle(0xFFFFFFFF);
    m_shapeView->AddStyle(WS_CHILD | WS_VISIBLE);
    if (const UI::Control parent = GetParentControl())
        m_shapeView->SetParent(parent.Get());
    InitializeOverlapLayer();
}

// The handler is detached first, so that removing the layer cannot call back into a component that
// is being destroyed. The view was given a raw layer pointer, so the layer leaves the view while
// m_overlapLayer still holds it.
SimulationComponentImpl::~SimulationComponentImpl() {
    m_shapeView.SetHandler(nullptr);
    if (m_overlapLayer)
        m_shapeView.RemoveLayer(m_overlapLayer.GetRaw());
    m_overlapLayer.Reset();
    m_viewEvents.Reset();
    m_shapeViewHandler.Reset();
}

// Works on a copy, so that the new name, the read-only flag and the fill style stay off the
// module's own layer.
void SimulationComponentImpl::InitializeOverlapLayer() {
    const Core::Ptr<ZR::Interfaces::IShapeLayer> overlaps =
        Tarsel::Modules::Lidar::GetLidarOverlaps(GetModuleInstance().GetPtr().GetRaw());
    const Core::Ptr<ZR::Interfaces::IShapeLayer> copy = ZR::Spatial::Shape::CopyShapeLayer(overlaps, true, true, true);
    // The overlap layer is kept in the shape model's layer class, which the shape view lists.
    auto* layer = ZR::Spatial::Shape::AsMemoryLayer(copy.GetRaw());
    if (layer == nullptr)
        throw std::runtime_error(std::string("Interface is not accessible: ") + Core::TypeName<ShapeLayer>());
    // The local pointer ends with this function; the member keeps the layer alive for the map, the
    // view and the commands.
    m_overlapLayer = Core::Ptr<ShapeLayer>(layer);
    // The module's layer keeps its name ("Lidar Overlaps"); this copy is only shown, in Slovenian.
    m_overlapLayer->SetName(OverlapLayerTitle);
    m_overlapLayer->SetReadOnly(true);
    // An alpha of 0.1 leaves the fill a faint tint, so the areas do not hide what they cover.
    m_overlapLayer->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Fill].Color.a = 0.1f;
    // The map wants the interface and the shape view the class, but both get the same object. A
    // selection made through one is therefore the selection the other shows.
    const Core::Ptr<ZR::Interfaces::IShapeLayer> shown(m_overlapLayer.GetRaw());
    GetShapeDrawing()->AddShapeLayer(shown);
    GetShapeDrawing()->SelectLayer(shown);
    m_shapeView.AddLayer(m_overlapLayer.GetRaw(), true);
    m_shapeView.SelectLayerItem(m_overlapLayer.GetRaw());
    // The first year a run accepts on every area: that of the newest acquisition.
    if (const std::optional<std::int32_t> newest = NewestAcquisitionYear(*m_overlapLayer))
        m_targetYear = std::clamp(*newest, MinTargetYear, MaxTargetYear);
}

// The common handler must be made first, because AreaPickHandler wraps it and forwards to it.
void SimulationComponentImpl::OnInitializeControls() {
    m_shapeViewHandler = Core::MakeObject<ShapeViewHandler>(this);
    m_viewEvents = Core::MakeObject<AreaPickHandler>(this, m_shapeViewHandler);
    m_shapeView.SetHandler(m_viewEvents.GetRaw());
}

// Shapes of other layers return early and leave the selection as it was. A pick replaces the
// earlier selection, so the next command works on this area alone.
void SimulationComponentImpl::SelectArea(Area* area) {
    if (area == nullptr || area->GetLayer() != m_overlapLayer.GetRaw())
        return;
    m_overlapLayer->DeselectAllShapeObjects();
    m_overlapLayer->SelectShapeObject(area, false);
}

// Update comes last, once both windows and the view's size are known to the layout.
void SimulationComponentImpl::OnInitializeLayout(UI::StackLayout layout) {
    layout->AddWindow(m_shapeView.GetHandle());
    layout->AddWindow(GetCanvasControl()->GetHandle());
    layout->SetWindowSize(m_shapeView.GetHandle(), 3, ShapeViewWidth);
    layout->Update();
}

// Keeps exceptions derived from std::exception from passing into the ribbon's callback. The log
// gets the raw message, while the user sees what FailureForUser makes of it.
template <class F>
void SimulationComponentImpl::RunCommand(F command) {
    try {
        command();
    } catch (const std::exception& error) {
        Platform::Logger::Log(Platform::Logger::LevelError, "Arb::Components::impl::SimulationComponentImpl", Source,
                              __LINE__, error.what());
        ShowFailure(Arb::FailureForUser(error.what()));
    }
}

// Takes UTF-8 and converts it, as MessageBoxW wants UTF-16. Without a parent control the box is
// opened with no owner window.
void SimulationComponentImpl::ShowFailure(const std::string& text) {
    const UI::Control parent = GetParentControl();
    MessageBoxW(parent ? parent.GetHandle() : nullptr, Core::Utf::ToUtf16(text).c_str(), u"Brambor",
                MB_OK | MB_ICONERROR);
}

// The prefix picks the acquisition and the number the product, as LoadProduct resolves them: 3 is
// the rendered picture, 7 mid vegetation, 8 high vegetation and 9 normals.
void SimulationComponentImpl::OnSetRibbonExecuteEvents(UI::RibbonFramework ribbon) {
    namespace C = SimulationCommands;
    // The action is moved into the stored handler because the ribbon calls it after this function
    // has returned. The handler keeps a plain pointer to the component, so it may run only while
    // the component lives.
    const auto bind = [&](int command, std::function<void()> action) {
        ribbon->SetOnCommandExecute(command, [this, action = std::move(action)] { RunCommand(action); });
    };
    bind(C::ClearPreviews, [this] { ClearPreviews(); });
    bind(C::LoadLidarOld, [this] { LoadPreview("Old_", 3); });
    bind(C::LoadMidVegOld, [this] { LoadPreview("Old_", 7); });
    bind(C::LoadHighVegOld, [this] { LoadPreview("Old_", 8); });
    bind(C::LoadNormalsOld, [this] { LoadPreview("Old_", 9); });
    bind(C::LoadLidarNew, [this] { LoadPreview("New_", 3); });
    bind(C::LoadMidVegNew, [this] { LoadPreview("New_", 7); });
    bind(C::LoadHighVegNew, [this] { LoadPreview("New_", 8); });
    bind(C::LoadNormalsNew, [this] { LoadPreview("New_", 9); });
    bind(C::Run, [this] { RunSimulation(); });
    // This handler receives the typed value, which the argument-free actions of bind cannot take,
    // so it is wrapped with Guard.
    ribbon->SetOnDecimalExecute(C::TargetYear, Guard([this](double value) { SetTargetYear(value); }));
}

void SimulationComponentImpl::OnSetRibbonUpdateEvents(UI::RibbonFramework ribbon) {
    // The limits are the same constants SetTargetYear clamps to, so the spinner and the stored
    // year keep one range.
    ribbon->SetOnSpinnerValues(SimulationCommands::TargetYear, [] {
        UI::SpinnerInitValues values;
        values.minValue = MinTargetYear;
        values.maxValue = MaxTargetYear;
        values.increment = 1;
        values.decimalPlaces = 0;
        values.formatString = u"";
        // The Windows ribbon uses the representative string to size the edit field, not as its
        // content.
        values.representativeString = u"AAAAAAA";
        return values;
    });
    // The year is read when the ribbon asks, so an invalidated value brings the current one.
    ribbon->SetOnDecimalValue(SimulationCommands::TargetYear, [this] { return static_cast<double>(m_targetYear); });
}

void SimulationComponentImpl::SetTargetYear(double value) {
    // The ribbon hands over whatever was typed; the spinner's range holds.
    if (std::isnan(value))
        return;
    // The clamp comes before the cast, since converting a double outside the range of int is
    // undefined. Truncation drops the fraction, so 2030.9 counts as 2030, and an infinity ends at
    // the nearer limit.
    const double year = std::clamp(std::trunc(value), double(MinTargetYear), double(MaxTargetYear));
    m_targetYear = static_cast<int>(year);
}

// Called each time the mode comes to the front; OnDeactivate undoes the status bar part.
void SimulationComponentImpl::OnActivate() {
    // The ribbon read the spinner before the mode's providers were there: its range and the year.
    GetRibbonFramework()->InvalidateProperties(SimulationCommands::TargetYear);
    GetRibbonFramework()->InvalidateValue(SimulationCommands::TargetYear);
    // Makes the ribbon ask again whether the tab group is available, as the answer may change with
    // the active mode.
    GetRibbonFramework()->InvalidateProperties(SimulationCommands::TabGroup);
    GetStatusBar().SetItemVisible("height", true);
    m_heightShown = true;
}

// The target year and the drawn rasters are left alone, so they are still there at the next
// activation.
void SimulationComponentImpl::OnDeactivate() {
    GetRibbonFramework()->InvalidateProperties(SimulationCommands::TabGroup);
    GetStatusBar().SetItemVisible("height", false);
    m_heightShown = false;
}

// The name asked for is the label that ClipToArea and RunSimulation put on their first raster
// object. Colour pictures do not get that label from ClipToArea.
void SimulationComponentImpl::OnCursorMoved(Geometry::Point3<double> world) {
    const std::optional<double> value = GetRasterDrawing()->GetValueAt(world.x, world.y, world.z, "Values");
    // Outside the polygons the rasters hold NaN: no value, the base's text stays.
    if (!value || std::isnan(*value))
        return;
    // snprintf stops at 63 bytes and a terminator, so an extreme value shortens the text instead
    // of overrunning it. A value of 12.346 reads 12.35 m.
    char text[64];
    std::snprintf(text, sizeof text, "▲ %.2f m", *value);
    WriteHeight(text);
}

void SimulationComponentImpl::WriteHeight(const std::string& text) {
    m_heightText = text;
    GetStatusBar().SetItemText("height", text);
}

// Removes every raster layer of the drawing, simulation results as well as product previews.
void SimulationComponentImpl::ClearPreviews() { GetRasterDrawing()->RemoveAllRasterLayers(); }

// Areas whose bounding box is under 1 map unit in either direction are dropped silently. A box of
// 0.5 by 10 is skipped and one of 1 by 1 stays. The box is measured, not the shape, so a thin
// diagonal sliver can pass.
std::vector<Area*> SimulationComponentImpl::SelectedAreas() const {
    std::vector<Area*> areas;
    for (Area* area : m_overlapLayer->GetSelectedShapeObjects()) {
        const auto box = BoxOf(area);
        if (box.max.x - box.min.x >= 1.0 && box.max.y - box.min.y >= 1.0)
            areas.push_back(area);
    }
    return areas;
}

// Also throws when areas are selected but all of them are too small, because it looks at the
// filtered list.
std::vector<Area*> SimulationComponentImpl::RequireSelectedAreas() const {
    std::vector<Area*> areas = SelectedAreas();
    if (areas.empty())
        throw std::runtime_error(NoAreaText);
    return areas;
}

// The old previews go before the selection is checked, so a refused command still leaves the map
// empty. If a later area fails, the layers already added for earlier ones stay.
void SimulationComponentImpl::LoadPreview(const std::string& prefix, int productType) {
    ClearPreviews();
    // The shapes stay referenced by the layer while the command runs.
    for (Area* area : RequireSelectedAreas())
        GetRasterDrawing()->AddRasterLayer(
            Core::Ptr<ZR::Interfaces::IRasterLayer>(GetClippedRaster(area, prefix, productType).GetRaw()));
}

void SimulationComponentImpl::RunSimulation() {
    ClearPreviews();
    // Read once, so the check and the simulation of each area use the same year.
    const int targetYear = m_targetYear;
    const std::vector<Area*> areas = RequireSelectedAreas();
    // Growth runs forward: a target year before the newer acquisition is refused before anything is fetched.
    for (Area* area : areas)
        if (const std::int32_t newest = YearOf(area, "New_"); targetYear < newest)
            throw std::runtime_error("Ciljno leto " + std::to_string(targetYear) +
                                     " je pred letom novejšega snemanja (" + std::to_string(newest) +
                                     "): simulacija rasti ne teče v preteklost. Izberite ciljno leto " +
                                     std::to_string(newest) + " ali poznejše.");
    for (Area* area : areas) {
        // One fetch per acquisition: the output and the work rasters are copies of the
        // clipped newer model, with its extent, grid and NaN pixels.
        const Core::Ptr<RasterLayer> newer = GetClippedRaster(area, "New_", 8);
        const std::int32_t newerYear = YearOf(area, "New_");
        const Core::Ptr<RasterLayer> older = GetClippedRaster(area, "Old_", 8);
        const std::int32_t olderYear = YearOf(area, "Old_");
        const Core::Ptr<RasterLayer> result = CopyClipped(*newer);
        // The simulation needs two scratch rasters beside its output. Each is a separate copy, so
        // writing to one does not touch the newer model or the result.
        const Core::Ptr<RasterLayer> workA = CopyClipped(*newer);
        const Core::Ptr<RasterLayer> workB = CopyClipped(*newer);
        // The check above keeps this at zero or more: a target of 2030 after an acquisition in
        // 2021 gives 9, and a target of 2021 gives 0.
        const float years = static_cast<float>(targetYear - newerYear);

        // Tells the simulation how the heights changed between the two acquisitions. The interval
        // is in years, the unit of the span to simulate; 2018 and 2021 give 3.
        Tarsel::Modules::Simulation::LearningPair pair;
        pair.past = {RasterObjectPtr(older->GetRasterObject(0))};
        pair.interval = static_cast<float>(newerYear - olderYear);
        pair.current = RasterObjectPtr(newer->GetRasterObject(0));
        // Output, newer model and work rasters share one pointer type, so a swapped order would
        // still compile.
        Tarsel::Modules::Simulation::SimulateGrowth(
            RasterObjectPtr(result->GetRasterObject(0)), RasterObjectPtr(newer->GetRasterObject(0)),
            RasterObjectPtr(workB->GetRasterObject(0)), RasterObjectPtr(workA->GetRasterObject(0)), years, {pair});
        // OnCursorMoved asks for this label, so the status bar reads the simulated heights.
        result->GetRasterObject(0)->SetLabel("Values");
        GetRasterDrawing()->AddRasterLayer(Core::Ptr<ZR::Interfaces::IRasterLayer>(result.GetRaw()));
    }
}

// The area is checked at the entrance, because both steps below read from it. The unclipped
// product is released on return.
Core::Ptr<SimulationComponentImpl::RasterLayer>
SimulationComponentImpl::GetClippedRaster(ZR::Interfaces::IShapeObject* area, const std::string& prefix,
                                          int productType) {
    if (area == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeObject>());
    const Core::Ptr<RasterLayer> product = LoadProduct(area, prefix, productType);
    return ClipToArea(area, *product);
}

Core::Ptr<SimulationComponentImpl::RasterLayer>
SimulationComponentImpl::LoadProduct(ZR::Interfaces::IShapeObject* area, const std::string& prefix, int productType) {
    namespace Lidar = Tarsel::Modules::Lidar;
    const std::string name = AttributeOf(area, prefix + "Name").ToString();
    // Must come before the name is joined to the folder: with std::filesystem, joining an absolute
    // path would replace the folder altogether.
    CheckLasName(name);
    const Data::Uuid id = Data::Uuid::FromString(AttributeOf(area, prefix + "Uuid").ToString());
    const std::filesystem::path folder = GetModuleInstance()->GetTempPath();

    Arb::Components::LasFileEntry entry;
    entry.FileName = name;
    entry.FullPath = folder / name;
    entry.Id = id.GetValue();
    entry.Number = 0;
    entry.Text = "None";
    entry.Flag = true;
    const Lidar::LidarProductSource source(entry, GetModuleInstance().GetPtr());

    Core::Ptr<Pixmill::ITiffImage> image;
    // Only the getter of the wanted product is called. A number outside 3 to 9 ends in the fatal
    // report.
    switch (productType) {
    case 3: image = source.GetRendered().GetImage(); break;
    case 4: image = source.GetRenderedVegetation().GetImage(); break;
    case 5: image = source.GetDtm().GetImage(); break;
    case 6: image = source.GetLowVegetation().GetImage(); break;
    case 7: image = source.GetMidVegetation().GetImage(); break;
    case 8: image = source.GetHighVegetation().GetImage(); break;
    case 9: image = source.GetNormals().GetImage(); break;
    default:
        Platform::Logger::Fatal("Arb::Components::impl::SimulationComponentImpl::GetClippedRaster", Source, __LINE__,
                                "Not supported!", Platform::Logger::StackTrace::Omitted);
    }
    auto layer = Core::MakeObject<RasterLayer>();
    // Loading reports failure through its result, so it is turned into an exception here to reach
    // RunCommand.
    const Platform::Logger::AppResult loaded = layer->LoadFromImage(image.GetRaw(), "", false);
    if (!loaded.Success)
        throw std::runtime_error(loaded.Message);
    // Later steps take raster object 0 without looking, so an empty layer is refused here.
    if (layer->GetRasterObjectCount() == 0)
        throw std::runtime_error("Raster layer holds no raster object!");
    return layer;
}

// One colour plane is enough to leave the whole raster's look alone, as with an RGBA picture.
// Otherwise every raster object gets the height colouring, and the first gets the label the cursor
// readout asks for.
Core::Ptr<SimulationComponentImpl::RasterLayer> SimulationComponentImpl::ClipToArea(ZR::Interfaces::IShapeObject* area,
                                                                                    RasterLayer& product) {
    const Core::Ptr<RasterLayer> result = ClipProductToArea(product, *m_overlapLayer, area);
    bool color = false;
    for (std::size_t i = 0; i < result->GetRasterObjectCount(); ++i)
        color = color || IsColorPlane(result->GetRasterObject(i));
    if (!color) {
        for (std::size_t i = 0; i < result->GetRasterObjectCount(); ++i)
            // The height colouring works on the raster model's class, not on IRasterObject.
            if (auto* object = dynamic_cast<ZR::Spatial::Raster::impl::RasterObject*>(result->GetRasterObject(i)))
                Tarsel::Modules::Vegetation::Renderer::GetChmStyle(GetModuleInstance().GetPtr().GetRaw(), *object);
        result->GetRasterObject(0)->SetLabel("Values");
    }
    return result;
}

Core::Ptr<SimulationComponentImpl::RasterLayer> SimulationComponentImpl::CopyClipped(RasterLayer& clipped) {
    // The four values go to the constructor in the order they are stored, so the copy covers the
    // same ground.
    const double* extent = clipped.GetExtentValues();
    auto copy = Core::MakeObject<RasterLayer>(extent[0], extent[1], extent[2], extent[3]);
    copy->SetSourceCrs(clipped.GetSourceCrs());
    copy->SetTargetCrs(clipped.GetTargetCrs());
    for (std::size_t i = 0; i < clipped.GetRasterObjectCount(); ++i) {
        ZR::Interfaces::IRasterObject* from = clipped.GetRasterObject(i);
        // The new raster is made from a pixel size, not from a width and height, so its dimensions
        // are worked out anew. A span of 40 at 0.5 should give 80 pixels.
        const auto [x, y] = PixelSize(from);
        ZR::Interfaces::IRasterObject* to = copy->CreateRasterObjectWithResolution(x, y);
        const Pixmill::TiffImage<float> source{Core::Ptr<Pixmill::IImage>(from->GetImage())};
        Pixmill::TiffImage<float> target{Core::Ptr<Pixmill::IImage>(to->GetImage())};
        // The loop below uses one row and column for both images, so any difference in size must
        // end the copy before a pixel is written.
        const std::int32_t width = from->GetImage()->GetWidth(), height = from->GetImage()->GetHeight();
        if (to->GetImage()->GetWidth() != width || to->GetImage()->GetHeight() != height)
            throw std::runtime_error("Invalid raster size!");
        // Copying value by value carries the NaN pixels outside the area along with the heights.
        for (std::int32_t row = 0; row < height; ++row)
            for (std::int32_t column = 0; column < width; ++column)
                target.SetPixel(column, row, source.GetPixel(column, row));
        CopyLook(from, to);
        to->SetValueLimits(from->GetMinValueLimit(), from->GetMaxValueLimit());
        // The height colouring works on the raster model's class, not on IRasterObject.
        if (auto* object = dynamic_cast<ZR::Spatial::Raster::impl::RasterObject*>(to))
            Tarsel::Modules::Vegetation::Renderer::GetChmStyle(GetModuleInstance().GetPtr().GetRaw(), *object);
    }
    return copy;
}

} // namespace Arb::Components::impl
