#pragma once

// A power line's risk package (a GeoPackage the server prepares) opened as the styled
// layers of pre-planning, the two risk-layer schemas and the legends of the risk and
// allowed-height rasters.

#include <ZR/Api/Spatial/Shape.h>
#include <ZR/Data/ColorMap.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Tarsel {
struct IModuleInstance;
}

namespace Tarsel::Modules::Assessment::Risk {

// Layers of the package; an empty wrapper is a layer the file did not hold.
struct RiskPackage {
    ZR::Spatial::Shape::ShapeLayer HighVegRisk;
    ZR::Spatial::Shape::ShapeLayer MidVegRisk;
    ZR::Spatial::Shape::ShapeLayer Spans;
    std::vector<ZR::Spatial::Shape::ShapeLayer> Restrictions;
    std::vector<ZR::Spatial::Shape::ShapeLayer> Clearances;
    std::vector<ZR::Spatial::Shape::ShapeLayer> Costs;
    std::vector<ZR::Spatial::Shape::ShapeLayer> LandCadastre;
};

// The package's layers by name, in byte order of the names.
using PackageLayers = std::map<std::string, ZR::Spatial::Shape::ShapeLayer>;

RiskPackage GetRiskPackage(IModuleInstance* module, const std::filesystem::path& path);

// The layer stored under the name; an empty wrapper when there is none.
ZR::Spatial::Shape::ShapeLayer FindPackageLayer(const PackageLayers& layers, const std::string& name);

// Marks "SpanName" as the display attribute of the layer's schema.
void SetSpanNameAsDisplayAttribute(const ZR::Spatial::Shape::ShapeLayer& layer);

void ApplyHighVegRiskSchema(const ZR::Spatial::Shape::ShapeLayer& layer);
void ApplyMidVegRiskSchema(const ZR::Spatial::Shape::ShapeLayer& layer);

// The stepped ramp of the risk raster (metres to the clearance) and its seven labels.
ZR::Data::ColorMap CreateRiskHighVegRamp();
std::vector<std::string> GetRiskLegendLabels();
// The preset "Turbo" of 256 colours.
ZR::Data::ColorMap CreateAllowedHeightRamp();

} // namespace Tarsel::Modules::Assessment::Risk
