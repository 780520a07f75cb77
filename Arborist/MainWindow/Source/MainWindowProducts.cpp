/*
 * Ties ribbon commands to raster products, vector groups and legends, and keeps the buttons, the
 * visibility state and the map components in step. A press goes through an Execute method to a Set
 * method, which stores the new state, passes fresh layer lists to the components and invalidates
 * the button's value. Visibility is kept by product or group name, while pins are kept by command
 * and let products survive the reset of a pane change. The raster catalogue is rebuilt on each
 * request from the module's parameters, so several methods have an overload that takes one already
 * built.
 */
#include <Arb/MainInstance.h>
#include <Arb/MainWindow/Products.h>
#include <Tarsel/Modules/Assessment/Risk/RiskPackage.h>
#include <Tarsel/Modules/Lidar/LidarAcquisitions.h>
#include <Tarsel/Modules/Vegetation/ColorMaps.h>
#include <Tarsel/PipelineConfiguration.h>
#include <Tarsel/Products/RasterProduct.h>

#include <Core/LogRecord.h>

#include <charconv>
#include <set>
#include <unordered_set>

namespace Arb {

namespace {

// The raster toggles, in catalogue order.
constexpr int RasterProductCommandIds[] = {97,  98,  114, 115, 116, 117, 103, 104, 110,
                                           111, 112, 106, 107, 108, 122, 124, 123};

using Tarsel::Products::Type;
namespace Products = Tarsel::Products;
namespace Vegetation = Tarsel::Modules::Vegetation;

ZR::Data::ColorMap FromInterface(const Core::Ptr<ZR::Interfaces::IColorMap>& map) {
    return ZR::Data::ColorMap(map.GetRaw());
}

// "{:.0f} m": no decimals, without the locale.
std::string Metres(double value) {
    char buffer[64];
    // to_chars writes no terminating zero, so the text is cut at result.ptr. For example, 24.6
    // becomes "25 m".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    return std::string(buffer, result.ptr) + " m";
}

// The legends of the catalogue, built once per request.
struct Legends {
    // RasterRow picks one of these by pointer to member, so many products can share a legend;
    // currency alone serves the date rows of four commands.
    ProductVisualization lidar, currency, growth, terrain, normals, midVeg, highVeg, allowed, risk;
};

// The designated initialisers below must keep the field order of Legends, or the code does not
// compile. The time is used for the currency labels alone.
Legends BuildLegends(const Tarsel::PipelineConfiguration& parameters, std::chrono::system_clock::time_point now) {
    // Sets both ends of the growth legend and feeds the high vegetation labels: 30 gives "-30 m",
    // "0 m" and "30 m" for growth.
    const double maxHeight = parameters.GetValue<double>("Lidar.Visualization.MaxChmHeight");
    const double outerRadius = parameters.GetValue<double>("Assessment.SpatialFilter.OuterRadius");
    const std::int32_t years = parameters.GetValue<std::int32_t>("Vegetation.TimeMap.Years");

    const ZR::Data::ColorMapDescription classes = Tarsel::Modules::Lidar::GetClassificationColorMap();
    // Made in place: a default legend would build a colour map only to drop it.
    return Legends{
        .lidar = {ZR::Data::ColorMap(classes.name, classes.group, classes.stops, classes.interpolated),
                  Tarsel::Modules::Lidar::GetClassificationLabels(), "Lidar"},
        .currency = {FromInterface(Vegetation::CreateRedYellowGreenRamp()), DataCurrencyLabels(years, now), "Ažurnost"},
        .growth = {FromInterface(Vegetation::CreateRedBlackGreenRamp()),
                   {Metres(-maxHeight), "0 m", Metres(maxHeight)},
                   "Prirastek"},
        .terrain = {FromInterface(Vegetation::CreateDtmColorRamp()), Vegetation::GetDirectionLabels(), "Teren"},
        .normals = {FromInterface(Vegetation::CreateNormalsColorRamp()), Vegetation::GetDirectionLabels(), "Normale"},
        .midVeg = {FromInterface(Vegetation::CreateChmMidVegRamp()), Vegetation::GetChmMidVegLabels(),
                   "Srednja vegetacije"},
        .highVeg = {FromInterface(Vegetation::CreateChmRamp()), Vegetation::GetHeightLabels(maxHeight),
                    "Visoka vegetacija"},
        .allowed = {Tarsel::Modules::Assessment::Risk::CreateAllowedHeightRamp(),
                    Vegetation::GetHeightLabels(outerRadius), "Dovoljene višine"},
        .risk = {Tarsel::Modules::Assessment::Risk::CreateRiskHighVegRamp(),
                 Tarsel::Modules::Assessment::Risk::GetRiskLegendLabels(), "Ogroženost"},
    };
}

} // namespace

// Gives three labels from the oldest year to the current one. With 5 years in 2024 they are 2019,
// 2022 and 2024, since 5 / 2 drops the half. The date is taken in UTC, so close to New Year it can
// differ from the local one.
std::vector<std::string> DataCurrencyLabels(std::int32_t years, std::chrono::system_clock::time_point now) {
    const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(now)};
    const int year = static_cast<int>(today.year());
    // Shifting a date by whole years keeps its calendar year arithmetic exact.
    return {std::to_string(year - years), std::to_string(year - years / 2), std::to_string(year)};
}

namespace {

// One product of the raster catalogue: its command, legend, builder and prediction flag.
struct RasterRow {
    int command;
    ProductVisualization Legends::*legend;
    // A plain function pointer keeps the table constexpr; builders that also want a Type are
    // wrapped in Typed.
    Products::RasterProduct (*build)(const Products::Instance&);
    // Marks the row drawn when a prediction year is set. The unmarked row of the same command is
    // drawn otherwise.
    bool prediction = false;
};

// Fixes the Type at compile time, so each instantiation is a function of its own with the
// one-argument signature that RasterRow::build expects.
template <Products::RasterProduct (*Builder)(const Products::Instance&, Type), Type T>
Products::RasterProduct Typed(const Products::Instance& module) {
    return Builder(module, T);
}

// The catalogue in order; a command's rows stand together.
constexpr RasterRow RasterRows[] = {
    {97, &Legends::lidar, Products::CreateLidarAcquisitionsProduct},
    {98, &Legends::highVeg, Products::CreateLidarVegetationProduct},
    {114, &Legends::currency, Typed<Products::CreateVegetationDateMapProduct, Type::Dtm>},
    {115, &Legends::currency, Typed<Products::CreateVegetationDateMapProduct, Type::LowVeg>},
    {116, &Legends::currency, Typed<Products::CreateVegetationDateMapProduct, Type::MidVeg>},
    {116, &Legends::currency, Typed<Products::CreateVegetationPredictionDateProduct, Type::MidVeg>, true},
    {117, &Legends::currency, Typed<Products::CreateVegetationDateMapProduct, Type::HighVeg>},
    {117, &Legends::currency, Typed<Products::CreateVegetationPredictionDateProduct, Type::HighVeg>, true},
    {103, &Legends::terrain, Typed<Products::CreateVegetationModelProduct, Type::Dtm>},
    {104, &Legends::normals, Products::CreateTerrainNormalsProduct},
    {110, &Legends::growth, Typed<Products::CreateVegetationGrowthProduct, Type::LowVeg>},
    {111, &Legends::growth, Typed<Products::CreateVegetationGrowthProduct, Type::MidVeg>},
    {112, &Legends::growth, Typed<Products::CreateVegetationGrowthProduct, Type::HighVeg>},
    {106, &Legends::midVeg, Typed<Products::CreateVegetationModelProduct, Type::LowVeg>},
    {107, &Legends::midVeg, Typed<Products::CreateVegetationModelProduct, Type::MidVeg>},
    {107, &Legends::midVeg, Typed<Products::CreateVegetationPredictionProduct, Type::MidVeg>, true},
    {108, &Legends::highVeg, Typed<Products::CreateVegetationModelProduct, Type::HighVeg>},
    {108, &Legends::highVeg, Typed<Products::CreateVegetationPredictionProduct, Type::HighVeg>, true},
    {122, &Legends::allowed, Products::CreateAllowedVegetationHeightProduct},
    {124, &Legends::risk, Typed<Products::CreateVegetationRiskAreasProduct, Type::MidVeg>},
    {124, &Legends::risk, Typed<Products::CreatePredictedRiskAreasProduct, Type::MidVeg>, true},
    {123, &Legends::risk, Typed<Products::CreateVegetationRiskAreasProduct, Type::HighVeg>},
    {123, &Legends::risk, Typed<Products::CreatePredictedRiskAreasProduct, Type::HighVeg>, true},
};

} // namespace

// Folds the flat table into one item per command, in table order. A new command needs its row and
// also its id in RasterProductCommandIds, because the ribbon handlers are wired from that list.
std::vector<RasterProductCommand> BuildRasterProductCommands(const VegetationModuleInstance& instance,
                                                             std::chrono::system_clock::time_point now) {
    const Legends l = BuildLegends(instance->GetParameters(), now);
    const Products::Instance& module = instance.GetPtr();
    std::vector<RasterProductCommand> catalogue;
    catalogue.reserve(std::size(RasterProductCommandIds));
    for (const RasterRow& row : RasterRows) {
        // Looking at the last item is enough because a command's rows are adjacent. Rows 115, 116,
        // 116 give one entry for 115 and two for 116; a row moved elsewhere would open a second
        // item under the same id.
        if (catalogue.empty() || catalogue.back().first != row.command)
            catalogue.emplace_back(row.command, std::vector<ProductVisualizationEntry>{});
        // The product is built here just to read its name, the key under which visibility and map
        // layers are looked up.
        catalogue.back().second.push_back({l.*row.legend, row.prediction, row.build(module).name});
    }
    return catalogue;
}

// Scans the whole table, so the result does not rely on adjacent rows. An id without a row gives
// an empty list, which IsRasterProductCommandOn reports as off.
std::vector<std::string> BuildRasterProductNames(const VegetationModuleInstance& instance, int command) {
    std::vector<std::string> names;
    for (const RasterRow& row : RasterRows)
        if (row.command == command)
            names.push_back(row.build(instance.GetPtr()).name);
    return names;
}

// Each group name is the key into both shapeLayers and vectorGroupVisibility. InitProductCommands
// wires its handlers straight from this list, so a new row needs no second id table.
std::vector<VectorProductCommand> BuildVectorProductCommands() {
    return {{126, "InfrastructureCenter"},
            {99, "Lidar"},
            {118, "Timemap"},
            {119, "UpdateMap"},
            {127, "ExclusionZone"},
            {128, "ElectricalSubstation"},
            {130, "TransmissionTower"},
            {129, "PowerlineSystemAxis"},
            {132, "LandCadastre"}};
}

std::vector<RasterProductCommand> MainInstance::GetRasterProductCommands() const {
    return BuildRasterProductCommands(moduleInstance, std::chrono::system_clock::now());
}

std::vector<VectorProductCommand> MainInstance::GetVectorProductCommands() const {
    return BuildVectorProductCommands();
}

bool MainInstance::IsRasterProductVisible(const std::string& name) const { return rasterProductVisibility.IsOn(name); }

bool MainInstance::IsVectorProductVisible(const std::string& name) const { return vectorGroupVisibility.IsOn(name); }

// Builds a full catalogue for the one call, legends included; code that switches several products
// can build it once and use the other overload.
void MainInstance::SetRasterProductVisible(const std::string& name, bool visible, bool refresh) {
    SetRasterProductVisible(GetRasterProductCommands(), name, visible, refresh);
}

void MainInstance::SetRasterProductVisible(const std::vector<RasterProductCommand>& catalogue, const std::string& name,
                                           bool visible, bool refresh) {
    // Stored before the refresh, because GetVisibleRasterLayers reads it back; the other way round
    // the components would get the previous selection.
    rasterProductVisibility.Set(name, visible);
    if (refresh)
        UpdateComponentRasters(catalogue);
    for (const auto& [command, entries] : catalogue)
        for (const ProductVisualizationEntry& entry : entries)
            if (entry.productName == name) {
                // One match is enough to invalidate this command. The break leaves the inner loop
                // only, so another command listing the same product is still reached.
                ribbon->InvalidateValue(command);
                break;
            }
}

void MainInstance::SetVectorProductVisible(const std::string& name, bool visible, bool refresh) {
    // The state is kept by group name even when the group has no layers yet.
    vectorGroupVisibility.Set(name, visible);
    // Uses find, since operator[] would add an empty group for an unknown name.
    if (const auto group = shapeLayers.find(name); group != shapeLayers.end())
        for (const Core::Ptr<ShapeLayer>& layer : group->second)
            if (layer)
                layer->SetVisible(visible);
    // Comes after the layers' own flags are set, because GetVisibleVectorLayers checks the group's
    // flag and each layer's.
    if (refresh)
        UpdateComponentVectorLayers();
    for (const auto& [command, group] : GetVectorProductCommands())
        if (group == name)
            ribbon->InvalidateValue(command);
}

void MainInstance::ExecuteRasterProductCommand(int command) {
    // One catalogue request serves the whole press.
    const std::vector<RasterProductCommand> catalogue = GetRasterProductCommands();
    for (const auto& [id, entries] : catalogue) {
        if (id != command || entries.empty())
            continue;
        // The first entry decides for the whole command and is read before the loop changes it, so
        // all entries end in the same state. Command 107 has two, and both are switched although
        // the prediction mode lets only one be drawn at a time.
        const bool visible = IsRasterProductVisible(entries.front().productName);
        for (const ProductVisualizationEntry& entry : entries) {
            SetRasterProductVisible(catalogue, entry.productName, !visible, true);
            // The pin follows the press: switching on pins the command, so the next pane's reset
            // skips it, and switching off removes the pin.
            pinnedProducts.Set(command, !visible);
        }
        return;
    }
}

// One visible product is enough to show the button as on.
bool MainInstance::IsRasterProductCommandOn(int command) const {
    // The state asks only for the command's products, not for the legends.
    for (const std::string& name : BuildRasterProductNames(moduleInstance, command))
        if (IsRasterProductVisible(name))
            return true;
    return false;
}

void MainInstance::ExecuteVectorProductCommand(int command) {
    for (const auto& [id, group] : GetVectorProductCommands()) {
        if (id != command)
            continue;
        // Holds the new state, whereas the raster counterpart keeps the old one under the same
        // name and negates it at each use.
        const bool visible = !IsVectorProductVisible(group);
        SetVectorProductVisible(group, visible, true);
        pinnedProducts.Set(command, visible);
        return;
    }
}

std::vector<MainInstance::VisibleRaster> MainInstance::GetVisibleRasterLayers() const {
    return GetVisibleRasterLayers(GetRasterProductCommands());
}

std::vector<MainInstance::VisibleRaster>
MainInstance::GetVisibleRasterLayers(const std::vector<RasterProductCommand>& catalogue) const {
    // A raster is drawn when it has a map layer, is switched on and is selected for the current
    // mode. The result follows the order of rasterMapLayers, not that of the catalogue.
    const bool predictionMode = predictionYear.has_value();
    std::unordered_set<std::string> selected;
    // Points into the catalogue passed in, which therefore has to stay unchanged for the whole
    // call.
    std::map<std::string, const ProductVisualization*> legends;
    for (const auto& [command, entries] : catalogue) {
        // Whether a command has a prediction entry is known only after all its entries are seen,
        // hence the two passes. With a prediction year set, 107 keeps just its prediction entry,
        // while 97, which has none, keeps its single entry in either mode.
        bool anyPrediction = false;
        for (const ProductVisualizationEntry& entry : entries)
            anyPrediction = anyPrediction || entry.prediction;
        for (const ProductVisualizationEntry& entry : entries) {
            if (!anyPrediction || entry.prediction == predictionMode)
                selected.insert(entry.productName);
            // Done for unselected entries too, so the at() below finds every selected name. If a
            // name repeats, emplace keeps its first legend.
            legends.emplace(entry.productName, &entry.visualization);
        }
    }
    std::vector<VisibleRaster> visible;
    for (const auto& [name, layer] : rasterMapLayers) {
        if (!IsRasterProductVisible(name) || selected.count(name) == 0)
            continue;
        visible.push_back({name, layer, *legends.at(name)});
    }
    return visible;
}

std::vector<Core::Ptr<MainInstance::ShapeLayer>> MainInstance::GetVisibleVectorLayers() const {
    std::vector<Core::Ptr<ShapeLayer>> visible;
    for (const auto& [group, layers] : shapeLayers) {
        // A group switched off drops out whatever its layers' own flags say, so clearing the group
        // flag, as ResetVectorProducts does, takes its layers off the list.
        if (!IsVectorProductVisible(group))
            continue;
        for (const Core::Ptr<ShapeLayer>& layer : layers)
            if (layer && layer->IsVisible())
                visible.push_back(layer);
    }
    return visible;
}

void MainInstance::UpdateComponentRasters() { UpdateComponentRasters(GetRasterProductCommands()); }

void MainInstance::UpdateComponentRasters(const std::vector<RasterProductCommand>& catalogue) {
    std::vector<Components::RasterProductLayer> list;
    for (const VisibleRaster& raster : GetVisibleRasterLayers(catalogue)) {
        Components::RasterProductLayer layer;
        layer.visualization.colorMap = raster.visualization.colorMap;
        // Interpolated maps show as a colour bar, stepped ones as their stops.
        layer.visualization.kind = raster.visualization.colorMap.IsInterpolated() ? 0 : 1;
        layer.labels = raster.visualization.legendLabels;
        layer.name = raster.visualization.legendTitle;
        layer.source = raster.layer;
        list.push_back(std::move(layer));
    }
    // All components get the same list. An empty one is passed as well, so switching off the last
    // product also reaches them.
    for (const Components::MapComponent& component : ComponentsInOrder())
        component->SetRasterProductLayers(list);
}

void MainInstance::UpdateComponentVectorLayers() {
    const std::vector<Core::Ptr<ShapeLayer>> list = GetVisibleVectorLayers();
    for (const Components::MapComponent& component : ComponentsInOrder())
        component->SetVectorProductLayers(list);
}

// Changes the stored state and the buttons but not the components; the caller refreshes them
// afterwards, as ApplyPanePreset does once its preset is in place.
void MainInstance::ResetRasterProducts() {
    for (const auto& [command, entries] : GetRasterProductCommands()) {
        if (pinnedProducts.IsOn(command))
            continue;
        for (const ProductVisualizationEntry& entry : entries)
            rasterProductVisibility.Set(entry.productName, false);
        ribbon->InvalidateValue(command);
    }
}

void MainInstance::ResetVectorProducts() {
    for (const auto& [command, group] : GetVectorProductCommands()) {
        if (pinnedProducts.IsOn(command))
            continue;
        vectorGroupVisibility.Set(group, false);
    }
}

// Unlike ResetRasterProducts, this ignores pins and refreshes the components itself. The pins stay
// set, so IsProductPinned can be true for a hidden product.
void MainInstance::HideAllRasterProducts() {
    const std::vector<RasterProductCommand> catalogue = GetRasterProductCommands();
    for (const auto& [command, entries] : catalogue) {
        for (const ProductVisualizationEntry& entry : entries)
            rasterProductVisibility.Set(entry.productName, false);
        ribbon->InvalidateValue(command);
    }
    UpdateComponentRasters(catalogue);
}

bool MainInstance::IsProductPinned(int command) const { return pinnedProducts.IsOn(command); }

// Replaces the group's former layers as a whole. The components are not told here; they see the
// change at the next UpdateComponentVectorLayers.
void MainInstance::SetShapeLayerGroup(const std::string& group, std::vector<Core::Ptr<ShapeLayer>> layers) {
    shapeLayers[group] = std::move(layers);
}

// The ribbon must exist before this call. The handlers capture the window as a bare pointer, so
// they may run only while it lives.
void MainInstance::InitProductCommands() {
    // A handler never lets an error out into the ribbon: a catalogue that cannot be built (a
    // processing parameter missing) is logged and the press does nothing.
    auto guarded = [](const char* function, auto action) {
        // Keeps the function name as a pointer, so callers must pass a literal or other text that
        // outlives the handler. The action is copied in.
        return [function, action] {
            try {
                return action();
            } catch (const std::exception& error) {
                Platform::Logger::LogRecord(Platform::Logger::LevelError, function, "Arborist/MainWindow/Products",
                                            __LINE__, "%s", error.what());
                // Yields a value-initialised result of the action's type: false for a state query,
                // so the button reads as off, and nothing for a command.
                return decltype(action())();
            }
        };
    };
    // Wiring from the fixed ids needs no catalogue, so handlers are set even when a missing
    // parameter would keep the catalogue from being built.
    for (int command : RasterProductCommandIds) {
        ribbon->SetOnCommandExecute(command, guarded("Arb::MainInstance::ExecuteRasterProductCommand",
                                                     [this, command] { ExecuteRasterProductCommand(command); }));
        ribbon->SetOnBooleanValue(command, guarded("Arb::MainInstance::IsRasterProductCommandOn",
                                                   [this, command] { return IsRasterProductCommandOn(command); }));
    }
    // This list is a temporary that ends with the loop, so the id and the group name are copied
    // into the lambdas by init captures.
    for (const auto& [command, group] : GetVectorProductCommands()) {
        ribbon->SetOnCommandExecute(command, [this, command = command] { ExecuteVectorProductCommand(command); });
        ribbon->SetOnBooleanValue(command, [this, group = group] { return IsVectorProductVisible(group); });
    }
}

} // namespace Arb
