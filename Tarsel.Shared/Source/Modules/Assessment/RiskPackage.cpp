/*
 * Opens the vector layers of a GeoPackage file and sorts them into a RiskPackage, with styles and
 * attribute schemas applied. GetRiskPackage drives this: it lists and opens the layers, then
 * treats them in two passes. Layers with an ordinary name are looked up as data sources and filed
 * by source type; the reserved names are then handled one by one, each with its own fixed
 * treatment. The column tables and RiskSchema supply the schemas of the two risk layers, and
 * changes to a layer's style go through EditStyle. The colour ramp and labels of the risk legend
 * are made here too.
 */
#include <Tarsel/Modules/Assessment/Risk/RiskPackage.h>

#include "Modules/Assessment/RiskReading.h"

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Schema.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <Tarsel/IModuleInstance.h>
#include <Tarsel/Modules/DataSources/DataSource.h>
#include <Tarsel/Modules/DataSources/Layers.h>
#include <ZR/Spatial/Shape/Backends/Geopackage/GeopackageImpl.h>
#include <ZR/Spatial/Shape/Exports.h>
#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace Tarsel::Modules::Assessment::Risk {

namespace {

namespace Ds = Tarsel::Modules::DataSources;
using ZR::Spatial::Shape::ShapeLayer;
using ZR::Spatial::Shape::ShapeObject;
using ZR::Structures::_STYLE;
using Type = Data::Structures::ValueType;

constexpr const char* SourceFile = "Tarsel.Shared/Source/Modules/Assessment/RiskPackage.cpp";
// The reserved names are compared exactly, letter case included, with the table names in the
// package; a layer under any other spelling is taken for a data source.
constexpr const char* HighVegName = "RiskHighVeg";
constexpr const char* MidVegName = "RiskMidVeg";
constexpr const char* RestrictionsName = "Restrictions";
constexpr const char* ClearancesName = "Clearances";
constexpr const char* SpansName = "Spans";

// Keeps the reserved layers out of the data-source pass of GetRiskPackage. A name added here also
// needs its own block there, or its layer would be opened and then dropped.
bool IsReserved(const std::string& name) {
    return name == HighVegName || name == MidVegName || name == RestrictionsName || name == ClearancesName ||
           name == SpansName;
}

ZR::Data::Color ColorOf(const char* text) {
    return ZR::Data::ParseColorText(text, std::char_traits<char>::length(text));
}

// Edits a copy of the layer's style record and gives it back to the layer's style.
template <class Edit>
void EditStyle(const ShapeLayer& layer, Edit&& edit) {
    ZR::Interfaces::IShapeStyle* style = layer->GetStyle();
    if (style == nullptr)
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeStyle>());
    // The edit works on a copy, so the layer gets all the changes at once, and only if the edit
    // ends without throwing.
    _STYLE record = *style->GetStyleRecord();
    edit(record);
    Core::CallChecked([&](Core::IErrorCode** error) { return style->SetStyleRecord(&record, error); });
}

void SetLayerColor(_STYLE& style, const ZR::Data::Color& color) { style.SetColor(color.r, color.g, color.b); }

void SetSymbolColor(ZR::Structures::_SYMBOL& symbol, const ZR::Data::Color& color, float opacity) {
    symbol.Color = {color.r, color.g, color.b, opacity};
}

constexpr ZR::Data::Color OpaqueBlack{0.0f, 0.0f, 0.0f, 1.0f};

// Every source type first gets the common look; land cadastre and cost then override parts of it.
// What a branch leaves alone carries over, such as the outline size of 3.
void StyleDataSourceLayer(const ShapeLayer& layer, Ds::SourceType type) {
    EditStyle(layer, [&](_STYLE& s) {
        // The layer colour goes first, so the settings of single symbols below have the last word.
        SetLayerColor(s, ColorOf("#403171"));
        s.Symbols[_STYLE::Fill].Show = true;
        s.Symbols[_STYLE::Fill].Color.a = 0.25f;
        s.Symbols[_STYLE::Outline].Size = 3.0f;
        s.Symbols[_STYLE::TextShade].Show = true;
        SetSymbolColor(s.Symbols[_STYLE::TextShade], ColorOf("#97E144"), 0.75f);
        SetSymbolColor(s.Symbols[_STYLE::Text], OpaqueBlack, 1.0f);
        s.Symbols[_STYLE::Text].Show = true;
        // Here fill, point and text shade are switched off, and the text takes a colour of its own
        // instead of black.
        if (type == Ds::SourceType::LandCadastre) {
            SetLayerColor(s, ColorOf("#759C46"));
            s.Symbols[_STYLE::Fill].Show = false;
            s.Symbols[_STYLE::Fill].Color.a = 0.25f;
            s.Symbols[_STYLE::Point].Show = false;
            s.Symbols[_STYLE::TextShade].Show = false;
            SetSymbolColor(s.Symbols[_STYLE::Text], ColorOf("#B884F2"), 1.0f);
            s.Symbols[_STYLE::Text].Show = true;
        } else if (type == Ds::SourceType::Cost) {
            SetLayerColor(s, ColorOf("#722626"));
            s.Symbols[_STYLE::Fill].Show = true;
            // The fill stays switched on but with alpha 0, in contrast to the cadastre, where it
            // is switched off.
            s.Symbols[_STYLE::Fill].Color.a = 0.0f;
            s.Symbols[_STYLE::TextShade].Show = true;
            SetSymbolColor(s.Symbols[_STYLE::TextShade], ColorOf("#722626"), 0.75f);
            SetSymbolColor(s.Symbols[_STYLE::Text], OpaqueBlack, 1.0f);
            s.Symbols[_STYLE::Text].Show = true;
        }
    });
}

// The reserved layers "Restrictions" and "Clearances": one style but for the text shade.
void StyleSystemLayer(const ShapeLayer& layer, bool textShade) {
    EditStyle(layer, [&](_STYLE& s) {
        SetLayerColor(s, ColorOf("#97E144"));
        s.Symbols[_STYLE::Fill].Show = true;
        s.Symbols[_STYLE::Fill].Color.a = 0.25f;
        s.Symbols[_STYLE::Outline].Size = 8.0f;
        s.Symbols[_STYLE::TextShade].Show = textShade;
        if (textShade)
            SetSymbolColor(s.Symbols[_STYLE::TextShade], ColorOf("#97E144"), 0.75f);
        SetSymbolColor(s.Symbols[_STYLE::Text], OpaqueBlack, 1.0f);
        s.Symbols[_STYLE::Text].Show = true;
    });
}

void StyleRiskLayer(const ShapeLayer& layer, const char* color) {
    EditStyle(layer, [&](_STYLE& s) {
        SetLayerColor(s, ColorOf(color));
        s.Symbols[_STYLE::Outline].Show = true;
        SetSymbolColor(s.Symbols[_STYLE::Outline], OpaqueBlack, 1.0f);
    });
}

void SetSchema(const ShapeLayer& layer, Data::Interfaces::ISchema* schema) {
    // Null is refused here, so callers with an optional schema test it first, as GetRiskPackage
    // does with the metadata schemas.
    if (schema == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::ISchema>());
    Core::CallChecked([&](Core::IErrorCode** error) { return layer->SetAttributeSchema(schema, error); });
}

// Shapes of the clearances layer drawn by their planned activity ("Name", exact text).
void ColorClearancesByActivity(const ShapeLayer& layer) {
    // The two activity styles start from the layer's present style, so this must run after
    // StyleSystemLayer; run before it, they would miss the outline size of 8 and the rest of its
    // settings. That earlier call has also made sure that the style is not null.
    const _STYLE base = *layer->GetStyle()->GetStyleRecord();
    _STYLE removal = base;
    removal.SetColor(0.77f, 0.12f, 0.01f);
    _STYLE trimming = base;
    trimming.SetColor(0.9f, 0.8f, 0.0f);
    // One style object for each activity is made up front and handed to all the shapes that match,
    // rather than a new one for every shape.
    const auto removalStyle = ZR::Spatial::Shape::CreateStyleObject(removal);
    const auto trimmingStyle = ZR::Spatial::Shape::CreateStyleObject(trimming);
    for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i) {
        const ShapeObject shape(layer->GetShapeObjectAt(i));
        const std::string name = shape.GetAttributeValue("Name", Data::Variant()).ToString();
        // A missing "Name" or any other text, including another letter case, leaves the pointer
        // null, and null is then what SetStyle is given.
        ZR::Interfaces::IShapeStyle* style = nullptr;
        if (name == "Odstranjevanje")
            style = removalStyle.GetRaw();
        else if (name == "Prirezovanje")
            style = trimmingStyle.GetRaw();
        Core::CallChecked([&](Core::IErrorCode** error) { return shape->SetStyle(style, error); });
    }
}

// One attribute column, with the fields in the order in which Add hands them to the schema. The
// name is the key by which the attribute is read, as Reading::Estimates does with "Estimates";
// group and display name are its labels.
struct Column {
    const char* name;
    const char* group;
    const char* displayName;
    Type type;
    std::int32_t width;
    std::int32_t decimals;
    const char* unit;
};

constexpr const char* Codes = "Šifranti";
constexpr const char* Tree = "Drevo";
constexpr const char* Route = "Trasa";
constexpr const char* RiskGroup = "Ogroženost";
constexpr const char* Canopy = "Vegetacija";

constexpr Column IdColumn{"fid", Codes, "Identifikator objekta", Type::Int64, 9, 0, ""};
constexpr Column TreeColumns[] = {
    {"RegionId", Tree, "ID regije", Type::Int64, 9, 0, ""},
    {"MaxHeight", Tree, "Višina", Type::Int64, 9, 0, "m"},
    {"Diameter", Tree, "Premer krošnje", Type::Double, 33, 15, "m"},
    {"Radius", Tree, "Polmer krošnje", Type::Double, 33, 15, "m"},
    {"SESTOJ", Tree, "Sestoj", Type::String, 19, 0, ""},
    {"SKDV11", Tree, "Smreka %", Type::Double, 19, 0, "%"},
    {"SKDV21", Tree, "Jelka %", Type::Double, 19, 0, "%"},
    {"SKDV30", Tree, "Bor %", Type::Double, 19, 0, "%"},
    {"SKDV34", Tree, "Macesen %", Type::Double, 19, 0, "%"},
    {"SKDV39", Tree, "Ostali Iglavci %", Type::Double, 19, 0, "%"},
    {"SKDV40", Tree, "Bukev %", Type::Double, 19, 0, "%"},
    {"SKDV50", Tree, "Hrast %", Type::Double, 19, 0, "%"},
    {"SKDV60", Tree, "Plemeniti listavci %", Type::Double, 19, 0, "%"},
    {"SKDV70", Tree, "Trdi listavci %", Type::Double, 19, 0, "%"},
    {"SKDV80", Tree, "Mehki listavci %", Type::Double, 19, 0, "%"},
    {"DBH", Tree, "DBH", Type::Double, 33, 15, "m"},
};
constexpr Column RouteColumns[] = {
    {"Created", Route, "Ustvarjen", Type::DateTime, 254, 0, ""},
    {"Modified", Route, "Spremenjen", Type::DateTime, 254, 0, ""},
    {"User", Route, "Uporabnik", Type::String, 254, 0, ""},
    {"PowerlineId", Route, "Identifikator", Type::Int64, 9, 0, ""},
};
// Six measures come twice, once for the risk and once for the vegetation. The display names
// repeat, with "Volumen" for both volumes, so the group tells the labels apart while the column
// names stay unique.
constexpr Column MeasureColumns[] = {
    {"ActualRiskVolume", RiskGroup, "Volumen", Type::Double, 33, 15, "m³"},
    {"ActualRiskArea", RiskGroup, "Površina", Type::Double, 33, 15, "m²"},
    {"ActualRiskMaxHeight", RiskGroup, "Višina", Type::Double, 33, 15, "m"},
    {"ActualRiskMaxCX", RiskGroup, "CX", Type::Double, 33, 15, "m"},
    {"ActualRiskMaxCY", RiskGroup, "CY", Type::Double, 33, 15, "m"},
    {"ActualRiskMaxTime", RiskGroup, "Čas", Type::DateTime, 254, 0, ""},
    {"ActualChmVolume", Canopy, "Volumen", Type::Double, 33, 15, "m³"},
    {"ActualChmArea", Canopy, "Površina", Type::Double, 33, 15, "m²"},
    {"ActualChmMaxHeight", Canopy, "Višina", Type::Double, 33, 15, "m"},
    {"ActualChmMaxCX", Canopy, "CX", Type::Double, 33, 15, "m"},
    {"ActualChmMaxCY", Canopy, "CY", Type::Double, 33, 15, "m"},
    {"ActualChmMaxTime", Canopy, "Čas", Type::DateTime, 254, 0, ""},
};
constexpr Column CancellationColumn{"Cancellation", RiskGroup, "Potreben odkaz", Type::Bool, 0, 0, ""};
// This column is read back by Reading::Estimates, which takes null or a JSON array.
constexpr Column EstimatesColumn{"Estimates", "Napoved", "Napoved", Type::JsonDocument, 0, 0, ""};

void Add(const Data::Schema& schema, const Column& column) {
    Core::CallChecked([&](Core::IErrorCode** error) {
        // The type goes over the interface as a plain 32-bit number, and the argument between
        // decimals and unit is left empty for every column.
        return schema->AddColumn(column.name, column.group, column.displayName, static_cast<std::int32_t>(column.type),
                                 column.width, column.decimals, "", column.unit, error);
    });
}

template <std::size_t N>
void Add(const Data::Schema& schema, const Column (&columns)[N]) {
    for (const Column& column : columns)
        Add(schema, column);
}

// Columns are added in the order of these calls. High vegetation gets 1 + 16 + 4 + 12 + 1 + 1 = 35
// columns; medium lacks the tree columns and "Cancellation" and gets 1 + 4 + 12 + 1 = 18.
Data::Schema RiskSchema(bool highVegetation) {
    Data::Schema schema;
    Add(schema, IdColumn);
    if (highVegetation)
        Add(schema, TreeColumns);
    Add(schema, RouteColumns);
    Add(schema, MeasureColumns);
    if (highVegetation)
        Add(schema, CancellationColumn);
    Add(schema, EstimatesColumn);
    return schema;
}

void CheckLayer(const ShapeLayer& layer) {
    if (layer.IsEmpty())
        Core::detail::ThrowNull(Core::TypeName<ZR::Interfaces::IShapeLayer>());
}

// The vector layers of the package in the catalogue's order; its tables of attributes or
// tiles (which the shape library's listing names too) are no layers.
std::vector<std::string> ListLayers(const std::string& path) {
    const auto reader = Core::MakeObject<ZR::Spatial::Shape::Backends::Geopackage::impl::GeopackageReaderImpl>(path);
    std::vector<std::string> names;
    for (const auto& table : reader->GetTables())
        if (table.DataType == 1)
            names.push_back(table.TableName);
    return names;
}

ShapeLayer OpenLayer(const std::string& path, const std::string& name) {
    ShapeLayer layer;
    Core::CallChecked([&](Core::IErrorCode** error) {
        return ZRSpatialShape_LoadShapeLayerFromGeopackage(path.c_str(), name.c_str(), 0, Ds::AllFeatures, nullptr,
                                                           layer.GetAddressOf(), error);
    });
    // A call that reports no error but yields no layer is stopped here, before the layer is used.
    CheckLayer(layer);
    // Layer names matter beyond display: ReadRestrictions searches them for keywords to set its
    // flags.
    layer->SetName(name.c_str());
    return layer;
}

// Mode 1 asks the database, any other mode the services over the default connection. The caller
// must expect an empty optional when no source has the name.
std::optional<Ds::DataSource> FindSource(IModuleInstance* module, const std::string& name) {
    return module->GetDataAccessMode() == 1
               ? Ds::Internal::FindDataSourceByNameFromDatabase(module, name)
               : Ds::Internal::FindDataSourceByNameFromServices(module, name, Ds::DataSourceConnection::Default);
}

} // namespace

// A name that is not in the map gives an empty layer and not an error, since every reserved layer
// is optional; callers test IsEmpty.
ZR::Spatial::Shape::ShapeLayer FindPackageLayer(const PackageLayers& layers, const std::string& name) {
    const auto found = layers.find(name);
    return found != layers.end() ? found->second : ShapeLayer();
}

void SetSpanNameAsDisplayAttribute(const ShapeLayer& layer) {
    CheckLayer(layer);
    Core::Ptr<Data::Interfaces::ISchema> schema;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return layer->GetAttributeSchema(schema.GetAddressOf(), error); });
    // A layer read from a file carries no schema yet: its columns make one.
    if (schema.IsEmpty())
        Core::CallChecked([&](Core::IErrorCode** error) { return layer->CreateSchema(schema.GetAddressOf(), error); });
    Data::Interfaces::ISchema* raw = schema.GetRaw();
    if (raw == nullptr)
        Core::detail::ThrowNull(Core::TypeName<Data::Interfaces::ISchema>());
    Core::CallChecked([&](Core::IErrorCode** error) { return raw->SetDisplayAttribute("SpanName", true, error); });
    SetSchema(layer, raw);
}

void ApplyHighVegRiskSchema(const ShapeLayer& layer) {
    CheckLayer(layer);
    // The schema object is a temporary that lives until the end of this statement, so the raw
    // pointer stays valid through the call.
    SetSchema(layer, RiskSchema(true).GetInterface().GetRaw());
}

void ApplyMidVegRiskSchema(const ShapeLayer& layer) {
    CheckLayer(layer);
    SetSchema(layer, RiskSchema(false).GetInterface().GetRaw());
}

// The seven stops pair by position with the seven labels of GetRiskLegendLabels, so the two must
// change together: stop -10 and label "-10 m" both stand third, and the empty labels belong to -30
// and 0. The first two stops share one green and differ only in the last two digits, 00 and ff; 0
// and 1 have the same red.
ZR::Data::ColorMap CreateRiskHighVegRamp() {
    std::vector<ZR::Data::ColorMapStop> stops{
        {-31.0f, ColorOf("#1a964100")}, {-30.0f, ColorOf("#1a9641ff")}, {-10.0f, ColorOf("#a6d96a")},
        {-5.0f, ColorOf("#ffffbf")},    {-1.0f, ColorOf("#fdae61")},    {0.0f, ColorOf("#d7191c")},
        {1.0f, ColorOf("#d7191c")},
    };
    return ZR::Data::ColorMap("RiskHighVeg", "Risk", std::move(stops), false);
}

std::vector<std::string> GetRiskLegendLabels() { return {"🆗 < -10 m", "", "-10 m", "-5 m", "-1 m", "", "≥ 0 m ⚠"}; }

ZR::Data::ColorMap CreateAllowedHeightRamp() { return ZR::Data::ColorMap(ZR::Data::ColorMapType::Turbo); }

RiskPackage GetRiskPackage(IModuleInstance* module, const std::filesystem::path& path) {
    const std::string file = path.string();
    std::error_code missing;
    // The overload with an error code does not throw, so a directory, a missing file and a path
    // that cannot be queried all end in the same message.
    if (!std::filesystem::is_regular_file(path, missing))
        Platform::Logger::Fatal("Tarsel::Modules::Assessment::Risk::GetRiskPackage", SourceFile, __LINE__,
                                Core::StringFormat("File [%s] does not exists!", file.c_str()));
    if (module == nullptr)
        Core::detail::ThrowNull(Core::TypeName<IModuleInstance>());
    const std::vector<std::string> names = ListLayers(file);
    // Both metadata records are fetched before any layer is opened, even when the package has
    // neither layer, so an exception here ends the load early.
    const auto restrictionsMetadata =
        Ds::Internal::GetInternalDataSourceMetadata(module, Ds::InternalLayerType::Restrictions);
    const auto clearancesMetadata =
        Ds::Internal::GetInternalDataSourceMetadata(module, Ds::InternalLayerType::Clearances);

    PackageLayers layers;
    for (const std::string& name : names)
        layers[name] = OpenLayer(file, name);

    RiskPackage package;
    // Layers reach the lists of the package in the iteration order of the map, which need not be
    // the order of the file.
    for (const auto& [name, layer] : layers) {
        if (IsReserved(name))
            continue;
        const std::optional<Ds::DataSource> source = FindSource(module, name);
        if (!source) {
            Platform::Logger::LogRecord(Platform::Logger::LevelError,
                                        "Tarsel::Modules::Assessment::Risk::GetRiskPackage", SourceFile, __LINE__,
                                        "DataSource with name %s does not exists. Layer won't be loaded", name.c_str());
            // One unknown name costs only its own layer; the others still load.
            continue;
        }
        Ds::Internal::SetSourceInformationToLayer(module, *source, layer.GetInterface().GetRaw());
        StyleDataSourceLayer(layer, source->Type);
        switch (source->Type) {
        case Ds::SourceType::Restriction: package.Restrictions.push_back(layer); break;
        case Ds::SourceType::LandCadastre: package.LandCadastre.push_back(layer); break;
        case Ds::SourceType::Clearances: package.Clearances.push_back(layer); break;
        case Ds::SourceType::Cost: package.Costs.push_back(layer); break;
        // Sources of any other type are styled but put in no list, so they do not reach the caller
        // through the package.
        default: break;
        }
    }
    // The reserved layer goes in behind the restriction layers found as data sources, so the
    // caller gets both sorts in one list.
    if (const ShapeLayer restrictions = FindPackageLayer(layers, RestrictionsName); !restrictions.IsEmpty()) {
        StyleSystemLayer(restrictions, true);
        if (Data::Interfaces::ISchema* schema = restrictionsMetadata->GetSchema())
            SetSchema(restrictions, schema);
        restrictions->SetLayerKind("Restriction");
        package.Restrictions.push_back(restrictions);
    }
    if (const ShapeLayer clearances = FindPackageLayer(layers, ClearancesName); !clearances.IsEmpty()) {
        StyleSystemLayer(clearances, false);
        if (Data::Interfaces::ISchema* schema = clearancesMetadata->GetSchema())
            SetSchema(clearances, schema);
        clearances->SetLayerKind("Clearances");
        ColorClearancesByActivity(clearances);
        package.Clearances.push_back(clearances);
    }
    if (const ShapeLayer midVeg = FindPackageLayer(layers, MidVegName); !midVeg.IsEmpty()) {
        StyleRiskLayer(midVeg, "#FF7F27");
        midVeg->SetLayerKind("Risk");
        ApplyMidVegRiskSchema(midVeg);
        package.MidVegRisk = midVeg;
    }
    if (const ShapeLayer highVeg = FindPackageLayer(layers, HighVegName); !highVeg.IsEmpty()) {
        StyleRiskLayer(highVeg, "#ED1C24");
        highVeg->SetLayerKind("Risk");
        ApplyHighVegRiskSchema(highVeg);
        package.HighVegRisk = highVeg;
    }
    if (const ShapeLayer spans = FindPackageLayer(layers, SpansName); !spans.IsEmpty()) {
        SetSpanNameAsDisplayAttribute(spans);
        package.Spans = spans;
    }
    return package;
}

} // namespace Tarsel::Modules::Assessment::Risk
