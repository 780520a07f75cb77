/*
 * Fills the ribbon's galleries for LiDAR years, archives and growth predictions, applies what the
 * user picks there, and orders processing. InitDataCommands ties the ribbon's callbacks to methods
 * of the window. Items and selections share the string values that SelectArchive and
 * SelectPrediction take back, with "tarsel" and "default" for the current state. SelectArchive
 * passes on the archive id and then reloads maps and layers, and RefreshLocalData reloads them
 * without changing the archive. OrderProcessing and CreateArchive collect areas or routes from the
 * map's layers, ask the user and hand over one list of commands.
 */
#include <Arb/Components/PrePlanningComponent.h>
#include <Arb/Controls/PlanningControls.h>
#include <Arb/FailureText.h>
#include <Arb/MainInstance.h>
#include <Arb/MainWindow/RibbonCommands.h>
#include <Arb/VegetationModuleInstanceImpl.h>
#include <Core/LogRecord.h>
#include <Core/StringFunctions.h>
#include <Core/Utf.h>
#include <Data/DateTime.h>
#include <Data/Variant.h>
#include <MapServices/IWmsFetcher.h>
#include <Outside/User/User.h>
#include <Tarsel/Modules/Lidar/LidarAcquisitions.h>
#include <Tarsel/Modules/ProcessingCommands.h>
#include <Tarsel/Modules/Vegetation/Vegetation.h>
#include <Tarsel/Products/RasterProduct.h>
#include <ZR/Api/Spatial/Shape.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <functional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace Arb {

using Platform::Logger::LevelError;
using Platform::Logger::LogRecord;
namespace Modules = Tarsel::Modules;
using Box2 = Geometry::BoundingBox<Geometry::Point2<double>>;

namespace {

constexpr const char* SourceFile = "Arborist/MainWindow/MainWindowArchives";
constexpr int LidarYearGallery = 95;   // IDC_CMD_RASTER_PRODUCTS_LIDAR_TIME
constexpr int PredictionGallery = 101; // IDC_CMD_RASTER_PRODUCTS_VEGETATION_TIME
constexpr int ArchiveGallery = 171;    // IDC_CMD_SNAPSHOT_SELECT
constexpr int RunPipeline = 173;       // IDC_CMD_SNAPSHOT_RUN_PIPELINE
constexpr int CreateSnapshot = 182;    // IDC_CMD_SNAPSHOT_CREATE

// The start and end years of a fetcher's "time" dimension; none with fewer than two values.
// The years a layer's time dimension offers, newest first: those of a list of values ("2021,2025"),
// or those from the start to the end of an interval, by its period where that is whole years
// ("2017/2025/P4Y"), else every year ("2021-01-01/2021-11-30/P1M"). None without a time dimension.
std::vector<int> TimeYears(const Core::Ptr<MainInstance::TileFetcher>& fetcher) {
    auto* wms = dynamic_cast<MapServices::Interfaces::IWmsFetcher*>(fetcher.GetRaw());
    if (wms == nullptr)
        throw std::runtime_error("Cannot cast to desired interface: struct MapServices::Interfaces::ITileFetcher -> "
                                 "class MapServices::Wms::impl::WmsFetcher");
    const std::optional<MapServices::Wms::Dimension> time = wms->FindTimeDimension();
    std::vector<int> years;
    if (!time)
        return years;
    // An Interval of 0 marks a list of separate values. Several dates in one year become one
    // entry: std::unique drops just neighbours, so the sort has to come first. "2021-03-01",
    // "2021-09-01" and "2025-05-01" give 2025, 2021.
    if (time->Interval == 0) {
        for (const std::string& value : time->Values)
            if (const std::string text = Core::Trim(value); !text.empty())
                years.push_back(Data::DateTime::FromIso8601(text)->GetYear());
        std::sort(years.begin(), years.end(), std::greater<>());
        years.erase(std::unique(years.begin(), years.end()), years.end());
        return years;
    }
    if (time->Values.size() < 2)
        return years;
    const int start = Data::DateTime::FromIso8601(time->Values[0])->GetYear();
    const int end = Data::DateTime::FromIso8601(time->Values[1])->GetYear();
    // Stays 1 unless the period is a plain number of years. "P4Y" gives 4, "P1M" ends in another
    // letter, and in "P2M1Y" the reading stops at the M, short of the final Y. "P0Y" fails the
    // test for a value above zero; a step of 0 would keep the loop below from ending.
    int step = 1;
    if (time->Values.size() > 2) {
        const std::string_view period = Core::TrimView(time->Values[2]);
        int value = 0;
        if (period.size() > 2 && period.front() == 'P' && period.back() == 'Y' &&
            std::from_chars(period.data() + 1, period.data() + period.size() - 1, value).ptr ==
                period.data() + period.size() - 1 &&
            value > 0)
            step = value;
    }
    // A start of 2017, an end of 2025 and a step of 4 give 2017, 2021, 2025, turned round below to
    // put the newest first. An interval inside one year gives that year once, and an end before
    // the start gives nothing.
    for (int year = start; year <= end; year += step)
        years.push_back(year);
    std::reverse(years.begin(), years.end());
    return years;
}

UI::RibbonItem Item(const std::string& label, const std::string& id, std::int32_t category) {
    UI::RibbonItem item;
    // The value has to be the same text that the matching GetSelected... method returns, as that
    // text is what tells the items apart.
    item.label = Core::Utf::ToUtf16(label);
    item.value = Core::Utf::ToUtf16(id);
    item.categoryId = category;
    return item;
}

std::string TextOf(ZR::Interfaces::IShapeObject* shape, const char* name) {
    Data::Variant value;
    if (!shape->GetAttributeVariantByNameOrAlias(name, &value, nullptr))
        return {};
    return value.ToString();
}

Box2 Box2Of(ZR::Interfaces::IShapeObject* shape) {
    const std::array<double, 6> box = ZR::Spatial::Shape::ShapeObject(shape).GetBoundingBox();
    // The six numbers are x, y, z of the lower corner and then of the upper one; z, at indexes 2
    // and 5, is left out.
    return {{box[0], box[1]}, {box[3], box[4]}};
}

Box2 Union(const std::vector<Box2>& boxes) {
    // An empty list gives this empty box back unchanged. Boxes from (0, 0) to (1, 1) and from (4,
    // 2) to (5, 3) give one from (0, 0) to (5, 3), with the gap between them included.
    Box2 all = Box2::Empty();
    for (const Box2& box : boxes) {
        all.min.x = std::min(all.min.x, box.min.x);
        all.min.y = std::min(all.min.y, box.min.y);
        all.max.x = std::max(all.max.x, box.max.x);
        all.max.y = std::max(all.max.y, box.max.y);
    }
    return all;
}

const char* YesNo(bool value) { return value ? "DA" : "NE"; }

} // namespace

void MainInstance::InitDataCommands() {
    using namespace RibbonCommands;
    // Every handler logs its failure: nothing leaves into the ribbon.
    auto guarded = [](const char* function, auto action) {
        // function is captured as a plain pointer, so it must be a string literal or live as long
        // as the callback. The wrapper is a generic lambda, which lets it serve callbacks with and
        // without arguments.
        return [function, action](auto&&... arguments) {
            try {
                return action(arguments...);
            } catch (const std::exception& error) {
                LogRecord(LevelError, function, SourceFile, __LINE__, "%s", error.what());
                // Gives an empty value of the callback's own return type, such as an empty string
                // for a selection. For an action that returns void this is a plain return.
                return decltype(action(arguments...))();
            }
        };
    };
    ribbon->SetOnGalleryCategories(LidarYearGallery, [](std::vector<UI::RibbonCategory>&) {});
    ribbon->SetOnGalleryItems(LidarYearGallery,
                              guarded("Arb::MainInstance::GetLidarYearItems",
                                      [this](std::vector<UI::RibbonItem>& items) { items = GetLidarYearItems(); }));
    ribbon->SetOnGallerySelection(LidarYearGallery, guarded("Arb::MainInstance::GetSelectedLidarYear",
                                                            [this] { return GetSelectedLidarYear(); }));
    ribbon->SetOnGalleryExecute(LidarYearGallery,
                                guarded("Arb::MainInstance::SetWmsTime", [this](const std::u16string& id) {
                                    SetWmsTime({"lidar", "vegetation"}, Core::Utf::ToUtf8(id));
                                }));

    ribbon->SetOnGalleryCategories(ArchiveGallery, [](std::vector<UI::RibbonCategory>& categories) {
        categories = {{0, u"Aktualni produkti"}, {1, u"Zgodovina produktov"}};
    });
    ribbon->SetOnGalleryItems(ArchiveGallery,
                              guarded("Arb::MainInstance::GetArchiveItems",
                                      [this](std::vector<UI::RibbonItem>& items) { items = GetArchiveItems(); }));
    ribbon->SetOnGallerySelection(ArchiveGallery, [this] { return GetSelectedArchive(); });
    ribbon->SetOnGalleryExecute(ArchiveGallery,
                                guarded("Arb::MainInstance::SelectArchive",
                                        [this](const std::u16string& id) { SelectArchive(Core::Utf::ToUtf8(id)); }));

    // Ids 0 and 1 are the category numbers that GetPredictionItems gives its items: 0 for the
    // current state, 1 for a predicted year.
    ribbon->SetOnGalleryCategories(PredictionGallery, [](std::vector<UI::RibbonCategory>& categories) {
        categories = {{0, u"Aktualno stanje vegetacije"}, {1, u"Napovedi rasti vegetacije"}};
    });
    ribbon->SetOnGalleryItems(PredictionGallery,
                              guarded("Arb::MainInstance::GetPredictionItems",
                                      [this](std::vector<UI::RibbonItem>& items) { items = GetPredictionItems(); }));
    ribbon->SetOnGallerySelection(PredictionGallery, [this] { return GetSelectedPrediction(); });
    ribbon->SetOnGalleryExecute(PredictionGallery,
                                guarded("Arb::MainInstance::SelectPrediction",
                                        [this](const std::u16string& id) { SelectPrediction(Core::Utf::ToUtf8(id)); }));

    // A refresh that fails says why; the connection item follows at once.
    ribbon->SetOnCommandExecute(RefreshData, [this] {
        // RefreshLocalData takes its progress mark away and rethrows when a load fails, so the
        // failure is told to the user here. The guarded wrapper would write the log and show
        // nothing.
        try {
            RefreshLocalData();
        } catch (const std::exception& error) {
            LogRecord(LevelError, "Arb::MainInstance::RefreshLocalData", SourceFile, __LINE__, "%s", error.what());
            CheckTarselConnectionSoon();
            ShowMessageBox(window->GetHandle(), "Osvežitev podatkov ni uspela.\n" + Arb::FailureForUser(error.what()),
                           "Osveževanje podatkov", MB_OK | MB_ICONERROR);
        }
    });
    ribbon->SetOnCommandExecute(RunPipeline,
                                guarded("Arb::MainInstance::OrderProcessing", [this] { OrderProcessing(); }));
    ribbon->SetOnCommandExecute(CreateSnapshot,
                                guarded("Arb::MainInstance::CreateArchive", [this] { CreateArchive(); }));
}

std::vector<UI::RibbonItem> MainInstance::GetLidarYearItems() const {
    std::vector<UI::RibbonItem> items;
    const std::vector<Core::Ptr<TileFetcher>> lidar = GetRasterMaps("lidar");
    if (lidar.empty())
        return items;
    // The first fetcher speaks for the whole group. TimeYears throws if it is no WMS fetcher; the
    // guarded callback then logs that and leaves the ribbon's list as it was.
    for (const int year : TimeYears(lidar.front()))
        items.push_back(Item("Snemanje " + std::to_string(year), std::to_string(year), 0));
    return items;
}

std::u16string MainInstance::GetSelectedLidarYear() const {
    const std::vector<Core::Ptr<TileFetcher>> lidar = GetRasterMaps("lidar");
    if (lidar.empty())
        return {};
    auto* wms = dynamic_cast<MapServices::Interfaces::IWmsFetcher*>(lidar.front().GetRaw());
    // No exception here, unlike in TimeYears: without a WMS fetcher, a time dimension or a current
    // value there is just no selected item.
    if (wms == nullptr)
        return {};
    const std::optional<MapServices::Wms::Dimension> time = wms->FindTimeDimension();
    if (!time || time->CurrentValue().empty())
        return {};
    // Cuts a full date down to its year so that it equals an item's value: "2021-06-15" becomes
    // "2021".
    return Core::Utf::ToUtf16(std::to_string(Data::DateTime::FromIso8601(time->CurrentValue())->GetYear()));
}

std::vector<UI::RibbonItem> MainInstance::GetArchiveItems() const { return archives.GalleryItems(); }

std::u16string MainInstance::GetSelectedArchive() const {
    const std::optional<Data::Uuid> archive = GetOpenArchive();
    // "tarsel" is the value that SelectArchive reads as no archive, so the two places must change
    // together.
    return Core::Utf::ToUtf16(archive ? archive->ToString() : std::string("tarsel"));
}

std::vector<UI::RibbonItem> MainInstance::GetPredictionItems() const {
    // This entry is there even when no prediction map is loaded, so the user can go back to the
    // current state.
    std::vector<UI::RibbonItem> items{Item("Aktualna vegetacija (snemanja, posegi)", "default", 0)};
    const Tarsel::Products::RasterProduct product = Tarsel::Products::CreateVegetationPredictionProduct(
        moduleInstance.GetPtr(), Tarsel::Products::Raster::Vegetation::Type::HighVeg);
    const std::vector<Core::Ptr<TileFetcher>> fetchers = GetRasterMaps(product.name);
    if (fetchers.empty())
        return items;
    for (const int year : TimeYears(fetchers.front()))
        items.push_back(Item("Napoved za leto " + std::to_string(year), std::to_string(year), 1));
    return items;
}

std::u16string MainInstance::GetSelectedPrediction() const {
    return Core::Utf::ToUtf16(predictionYear ? std::to_string(*predictionYear) : std::string("default"));
}

void MainInstance::SelectArchive(const std::string& value) {
    std::optional<Data::Uuid> chosen;
    if (value != "tarsel") {
        // Blanks, braces and an "urn:uuid:" prefix around the identifier are ignored.
        std::string text = value;
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
        while (!text.empty() && blank(text.front()))
            text.erase(text.begin());
        while (!text.empty() && blank(text.back()))
            text.pop_back();
        // The prefix goes before the braces are looked at, so "urn:uuid:{...}" loses both and
        // leaves the bare identifier. 9 is the length of the prefix.
        if (text.rfind("urn:uuid:", 0) == 0)
            text.erase(0, 9);
        if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
            text = text.substr(1, text.size() - 2);
        const Data::Uuid parsed = Data::Uuid::FromString(text);
        // A text that gives no identifier is refused before any state changes, so the open archive
        // and its maps stay as they are.
        if (parsed.IsEmpty()) {
            LogRecord(LevelError, "Arb::MainInstance::SelectArchive", SourceFile, __LINE__, "Invalid archive: %s",
                      value.c_str());
            return;
        }
        chosen = parsed;
    }
    // An empty id is passed on when no archive was chosen, in place of the id of the archive that
    // was open before.
    const Data::Structures::_UUID id = chosen ? chosen->GetValue() : Data::Structures::_UUID{};
    // The archive, user and addresses are kept by the program's own instance only; the interface does not
    // carry them (a test's instance names its archive by its optional id).
    if (auto* program = Arb::AsVegetationModuleInstanceImpl(moduleInstance.GetPtr().GetRaw()))
        program->SetArchiveId(id);
    else if (m_context.setArchive)
        m_context.setArchive(id);
    if (!chosen) {
        SetStatusVisible(false, "snapshot", false);
    } else {
        SetStatusVisible(false, "snapshot", true);
        SetStatusText(false, "snapshot", archives.StatusText(*chosen, value));
    }
    statusBar.Render();
    // The reload follows the change of id, so whatever asks for the open archive during it gets
    // the new one.
    InitWmsCapabilities();
    LoadRasterMaps();
    LoadLayerData();
    // A prediction year picked earlier is dropped, as the newly opened archive need not offer it.
    // SelectPrediction does not touch the gallery itself, so the gallery is told separately that
    // its properties have changed.
    SelectPrediction("default");
    ribbon->InvalidateProperties(PredictionGallery);
}

void MainInstance::SelectPrediction(const std::string& value) {
    if (value == "default") {
        predictionYear.reset();
        UpdateComponentRasters();
        RefreshComponentLayers();
        SetStatusText(false, "predictChm", "🌲 Aktualno stanje vegetacije");
        statusBar.Render();
        return;
    }
    // The year is read first: a text that is no year changes nothing.
    std::int32_t year = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), year);
    // The whole text has to be used up: "2030" passes, "2030a" stops early, and "+2030" or " 2030"
    // is refused because from_chars takes no plus sign or leading blank.
    if (error != std::errc() || end != value.data() + value.size() || value.empty()) {
        LogRecord(LevelError, "Arb::MainInstance::SelectPrediction", SourceFile, __LINE__,
                  "Invalid prediction year: %s", value.c_str());
        return;
    }
    predictionYear = year;
    UpdateViewerPrediction();
    std::vector<std::string> names;
    // Collects the products marked as predictions from all the raster commands, so the time is set
    // by name for those alone and not for every raster map.
    for (const auto& [command, entries] : GetRasterProductCommands())
        for (const ProductVisualizationEntry& entry : entries)
            if (entry.prediction)
                names.push_back(entry.productName);
    if (!names.empty())
        SetWmsTime(names, value);
    SetStatusText(false, "predictChm", "🌲 📅 Napoved za leto " + value);
    statusBar.Render();
}

void MainInstance::RefreshLocalData() {
    using namespace RibbonCommands;
    const char* caption = "Osveževanje podatkov";
    // The command is off while this runs, so each return below and the catch block call finish;
    // without that the button would stay disabled.
    ribbon->SetCommandEnabled(RefreshData, false);
    const auto finish = [this] {
        ribbon->SetCommandEnabled(RibbonCommands::RefreshData, true);
        for (int gallery : {ArchiveGallery, PredictionGallery, LidarYearGallery})
            ribbon->InvalidateItemsSource(gallery);
    };
    if (ShowMessageBox(window->GetHandle(),
                       "Osvežitev podatkov zna trajati nekaj časa, vklopljeni sloji bodo ponastavljeni na privzete "
                       "vrednosti. Obveščeni boste tudi za vse neshranjene spremembe.\n Želite nadaljevati?",
                       caption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        finish();
        return;
    }
    // An operation of this work mode's own class, which IUIComponent does not carry.
    auto* planning = Components::AsPrePlanningComponentImpl(m_components[Components::PrePlanningMode].GetRaw());
    if (planning != nullptr && !planning->HasNoUnsavedLayerEdits()) {
        const int answer = ShowMessageBox(
            window->GetHandle(), "Spremembe geoobjektov v planiranju niso shranjene!\nAli jih želite shraniti??",
            caption, MB_YESNOCANCEL | MB_ICONQUESTION);
        // A layer that could not be written is still unsaved: the reload would drop its edits.
        if (answer == IDYES)
            planning->SaveLayerEdits();
        // No goes on and lets the reload drop the edits. Yes goes on if the save left nothing
        // unsaved. Cancel, which closing the box also gives, ends here.
        if ((answer == IDYES && !planning->HasNoUnsavedLayerEdits()) || (answer != IDYES && answer != IDNO)) {
            ShowMessageBox(window->GetHandle(), "Osveževanje podatkov je bilo preklicano.", caption,
                           MB_OK | MB_ICONINFORMATION);
            finish();
            return;
        }
    }
    SetStatusText(true, "refreshLocalData", "⟳");
    SetStatusVisible(true, "refreshLocalData", true);
    taskStatusBar.Render();
    try {
        predictionYear.reset();
        LoadBaseMaps();
        LoadSnapshots();
        LoadRasterMaps();
        shapeLayers.clear();
        LoadLayerData();
    } catch (...) {
        SetStatusVisible(true, "refreshLocalData", false);
        taskStatusBar.Render();
        finish();
        throw;
    }
    SetStatusVisible(true, "refreshLocalData", false);
    taskStatusBar.Render();
    finish();
}

void MainInstance::OrderProcessing() {
    const std::optional<Data::Uuid> archive = GetOpenArchive();
    // Without an archive the id holds nullopt, for the current state. The same id goes into each
    // command below, so they all work on one set of data.
    const Modules::ProcessingId id =
        archive ? Modules::ProcessingId(archive->GetValue()) : Modules::ProcessingId(std::nullopt);
    if (updateLidar && archive) {
        ShowMessageBox(window->GetHandle(),
                       "Obdelava podatkov lidar ni podprta v arhivu! Odznačite Lidar in poskusite ponovno.",
                       "Obdelava podatkov v arhivu", MB_OK | MB_ICONINFORMATION);
        return;
    }
    std::string area = "Celotno";
    // One selection is read into three lists: cells limit the vegetation and risk steps, lidarIds
    // the LiDAR steps, and routeIds name the routes for the risk extraction.
    Modules::CellSet cells;
    std::vector<Data::Structures::_UUID> lidarIds;
    std::vector<std::int32_t> routeIds;

    // The LiDAR acquisitions whose areas meet the box, each once.
    const auto lidarIn = [&](const Box2& box) {
        const Core::Ptr<ZR::Interfaces::IShapeLayer> loaded =
            m_context.loadLidarAcquisitions ? m_context.loadLidarAcquisitions()
                                            : Modules::Lidar::GetLidarAcquisitions(moduleInstance.GetPtr().GetRaw());
        // The acquisitions meet the box by the shape model's geometry test, which IShapeObject lacks.
        auto* layer = dynamic_cast<ShapeLayer*>(loaded.GetRaw());
        if (layer == nullptr)
            return;
        // Holds identifiers in the form that Data::Uuid writes, so two spellings of one
        // identifier, such as upper and lower case, count once.
        std::set<std::string> seen;
        const std::int32_t count = layer->GetShapeObjectCount();
        for (std::int32_t i = 0; i < count; ++i) {
            auto* shape = layer->GetShapeObject(static_cast<std::uint64_t>(i));
            if (shape == nullptr || !shape->IntersectsBoundingBox(box))
                continue;
            const std::string text = TextOf(shape, "Uuid");
            const Data::Uuid uuid = Data::Uuid::FromString(text);
            // A shape whose Uuid is absent or cannot be read is left out, as a command could not
            // name it.
            if (!uuid.IsEmpty() && seen.insert(uuid.ToString()).second)
                lidarIds.push_back(uuid.GetValue());
        }
    };

    const std::vector<Core::Ptr<ShapeLayer>> routes = GetShapeLayerGroup("PowerlineSystemAxis");
    const std::vector<Core::Ptr<ShapeLayer>> timemap = GetShapeLayerGroup("Timemap");
    // Selected routes win over selected cells: when both are there, the selection of cells is not
    // looked at.
    if (!routes.empty() && routes.front() && routes.front()->GetSelectedShapeObjectCount() > 0) {
        area = "Izbrane trase\n";
        std::vector<Box2> boxes;
        for (ZR::Interfaces::IShapeObject* shape : routes.front()->GetSelectedShapeObjects()) {
            area += "\t" + TextOf(shape, "Name") + "\n";
            Data::Variant value;
            // A route without an Id still counts for the cells and the LiDAR acquisitions, but
            // gets no risk extraction of its own.
            if (shape->GetAttributeVariantByNameOrAlias("Id", &value, nullptr))
                routeIds.push_back(value.ToInt32());
            boxes.push_back(Box2Of(shape));
        }
        cells = Modules::Vegetation::GetGridCellsForBoxes(boxes);
        // One box goes round the whole selection, so an acquisition lying between two selected
        // routes is taken too. With routes at x from 0 to 1 and from 9 to 10, the box runs from 0
        // to 10.
        lidarIn(Union(boxes));
    } else if (!timemap.empty() && timemap.front()) {
        area = "Izbrane celice\n";
        std::vector<Box2> boxes;
        for (ZR::Interfaces::IShapeObject* shape : timemap.front()->GetSelectedShapeObjects()) {
            area += "\t" + TextOf(shape, "name") + "\n";
            const Box2 box = Box2Of(shape);
            // The lower left corner, cut to whole numbers, is the cell's key: a box that starts at
            // (462000, 101000) gives {462000, 101000}.
            cells.insert({static_cast<std::int32_t>(box.min.x), static_cast<std::int32_t>(box.min.y)});
            boxes.push_back(box);
        }
        if (!boxes.empty())
            lidarIn(Union(boxes));
    }

    const std::string question =
        "Ali želite posodobiti naslednje sklope produktov?\n" +
        (archive ? std::string("Arhiv: ") + archive->ToString() : std::string("Aktualno stanje")) +
        "\nLidar: " + YesNo(updateLidar) + "\nVegetacija in napoved: " + YesNo(updateVegetation) +
        "\nOcena ogroženosti: " + YesNo(updateAssessment) + "\nPrepis vseh podatkov: " + YesNo(overwriteAll) +
        "\nObmočje: " + area;
    if (ShowMessageBox(window->GetHandle(), question, "Obdelava podakov", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;

    std::vector<Tarsel::CommandItem> commands;
    const auto add = [&](std::string command) { commands.push_back({std::move(command), false}); };
    if (updateLidar) {
        add(Modules::BuildDatabaseFixCommand(id));
        add(Modules::BuildCreateRastersCommand(overwriteAll, lidarIds, id));
        add(Modules::BuildRenderAllLidarCommand(overwriteAll, lidarIds, id));
    }
    // The status map is set to "Processing" ahead of the vegetation and risk steps and to "None"
    // by the last command. The two calls frame that work and must be given the same cells.
    add(Modules::BuildCreateStatusmapCommand("Processing", cells, id));
    if (updateVegetation) {
        // The mask is overwritten just when no cells limit the order. With overwriteAll on and
        // five cells selected the flag is false here, while BuildCreateDtmCommand below still gets
        // true.
        add(Modules::BuildCreateMaskCommand(overwriteAll && cells.empty(), cells, id));
        add(Modules::BuildCreateDtmCommand(overwriteAll, cells, id));
        add(Modules::BuildUpdateDtmCommand(cells, id));
        add(Modules::BuildCreateNormalsCommand(overwriteAll, cells, id));
        add(Modules::BuildCreateChmCommand(overwriteAll, cells, id));
        add(Modules::BuildUpdateChmCommand(cells, id));
        add(Modules::BuildRenderAllVegetationCommand(overwriteAll, cells, id));
        // The prediction comes after the commands for the present vegetation and is made for the
        // year from NextYear. The rendering that follows it passes false for overwriting;
        // overwriteAll already went into the rendering before it.
        if (!skipPrediction) {
            add(Modules::BuildPredictChmCommand(Modules::NextYear(), overwriteAll, cells, id));
            add(Modules::BuildRenderAllVegetationCommand(false, cells, id));
        }
    }
    if (updateAssessment) {
        add(Modules::BuildCreateFilterCommand(overwriteAll, cells, id));
        add(Modules::BuildCreateRiskCommand(overwriteAll, cells, id));
        add(Modules::BuildRenderAllCommand(overwriteAll, cells, id));
        // One extraction for each selected route. An order by cells or for the whole area has no
        // route ids and adds none.
        for (const std::int32_t route : routeIds)
            add(Modules::BuildExtractRiskCommand(id, route));
    }
    add(Modules::BuildCreateTimemapCommand(id));
    add(Modules::BuildCreateStatusmapCommand("None", cells, id));
    if (m_context.runRemoteCommands)
        m_context.runRemoteCommands(commands);
    else
        static_cast<void>(RunRemoteCommands(commands));
}

void MainInstance::CreateArchive() {
    const std::vector<Core::Ptr<ShapeLayer>> timemap = GetShapeLayerGroup("Timemap");
    const std::vector<Core::Ptr<ShapeLayer>> routes = GetShapeLayerGroup("PowerlineSystemAxis");
    // Both layers are needed, the cells to test against and the routes to offer. The exception
    // ends in the guarded callback, which logs it, and no dialog opens.
    if (timemap.empty() || !timemap.front() || routes.empty() || !routes.front())
        throw std::runtime_error("invalid vector subscript");
    ShapeLayer& cells = *timemap.front();
    ShapeLayer& lines = *routes.front();

    // The routes with a part that meets a cell, each once, in layer order.
    const Core::Ptr<ShapeLayer> offered = lines.CreateEmptyCopy();
    // Null cells are skipped, so an index into cellBoxes is not an index into the layer. order
    // therefore holds positions in cellBoxes.
    std::vector<Box2> cellBoxes;
    const std::int32_t cellCount = cells.GetShapeObjectCount();
    for (std::int32_t i = 0; i < cellCount; ++i)
        if (ZR::Interfaces::IShapeObject* cell = cells.GetShapeObjectAt(i))
            cellBoxes.push_back(Box2Of(cell));
    std::vector<std::size_t> order(cellBoxes.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return cellBoxes[a].min.x < cellBoxes[b].min.x; });
    // With a widest cell of 1000 and a part from 5200 to 5600, the search in meets starts at a
    // left edge of 4200: a cell starting at 4100 ends at 5100 at the latest. It stops at the first
    // left edge past 5600.
    double widest = 0;
    for (const Box2& box : cellBoxes)
        widest = std::max(widest, box.max.x - box.min.x);
    const auto meets = [&](const Box2& part) {
        // Cells sorted by their left edge: only those that start before the part ends and
        // no more than the widest cell before it starts can meet it.
        auto first = std::lower_bound(order.begin(), order.end(), part.min.x - widest,
                                      [&](std::size_t i, double x) { return cellBoxes[i].min.x < x; });
        for (auto at = first; at != order.end() && cellBoxes[*at].min.x <= part.max.x; ++at) {
            const Box2& cell = cellBoxes[*at];
            // Edges that just touch count as meeting. What is tested is the bounding box of the
            // part, not its line.
            if (cell.max.x >= part.min.x && cell.min.y <= part.max.y && cell.max.y >= part.min.y)
                return true;
        }
        return false;
    };
    offered->BeginShapeInsertion();
    const std::int32_t routeCount = lines.GetShapeObjectCount();
    for (std::int32_t i = 0; i < routeCount; ++i) {
        ZR::Interfaces::IShapeObject* route = lines.GetShapeObjectAt(i);
        if (route == nullptr)
            continue;
        const auto parts = static_cast<std::int32_t>(route->CountParts());
        for (std::int32_t p = 0; p < parts; ++p) {
            const Geometry::Point3<double>* points = route->GetPartPointsConst(p);
            const auto n = static_cast<std::int64_t>(route->CountPartPoints(p));
            if (points == nullptr || n <= 0)
                continue;
            Box2 box = Box2::Empty();
            for (std::int64_t k = 0; k < n; ++k) {
                box.min.x = std::min(box.min.x, points[k].x);
                box.min.y = std::min(box.min.y, points[k].y);
                box.max.x = std::max(box.max.x, points[k].x);
                box.max.y = std::max(box.max.y, points[k].y);
            }
            if (meets(box)) {
                offered->InsertShapeObject(route);
                // One matching part is enough, and leaving the loop here keeps a route with
                // several such parts from being inserted twice.
                break;
            }
        }
    }
    offered->EndShapeInsertion();
    const ZR::Spatial::Shape::ShapeLayer layer(Core::Ptr<ZR::Interfaces::IShapeLayer>(offered.GetRaw()));
    const std::optional<Controls::PlanningInformation> information =
        m_context.newArchiveDialog ? m_context.newArchiveDialog(layer)
                                   : Controls::ShowNewPlanningInformationDialog(UI::Control(window), layer);
    if (!information)
        return;
    // The archive's id comes from the dialog, and the commands carry it along with the name, the
    // target year and the chosen routes. skipPrediction, which OrderProcessing reads as well,
    // applies here too.
    const std::vector<Tarsel::CommandItem> commands = Modules::BuildSnapshotProcessingCommands(
        information->Id.GetValue(), information->Name, information->GetTargetYear(), information->PowerlineIds,
        skipPrediction);
    if (m_context.runRemoteCommands)
        m_context.runRemoteCommands(commands);
    else
        static_cast<void>(RunRemoteCommands(commands));
}

} // namespace Arb
