#pragma once

// The layers of the transmission network: the data sources of all network kinds are asked
// for once, at construction, and a kind's layer is loaded on demand, whole or by boxes.

#include <Core/Ptr.h>
#include <Tarsel/Modules/DataSources/DataSource.h>
#include <Tarsel/Modules/DataSources/ShapeAccess.h>
#include <ZR/Interfaces/IShapeLayer.h>

#include <functional>
#include <unordered_map>
#include <vector>

namespace Tarsel::Modules::DataSources {

// The kinds asked for, in the order of the request.
inline constexpr SourceType NetworkSourceTypes[] = {
    SourceType::Conductor,     SourceType::PowerlineSystemAxis,  SourceType::TransmissionTower,
    SourceType::ExclusionZone, SourceType::ElectricalSubstation, SourceType::Span,
    SourceType::ConductorSpan, SourceType::InfrastructureCenter,
};

// Keeps the first source of each kind that the lookup returned. The loaders only read, so
// threads may share one accessor; a kind without a source throws std::out_of_range
// "invalid unordered_map<K, T> key".
class NetworkSources {
public:
    // The data-source lookup the accessor asks (GetDataSources by default).
    using Lookup = std::function<std::vector<DataSource>(IModuleInstance*, const std::vector<SourceType>&)>;

    explicit NetworkSources(Core::Ptr<IModuleInstance> instance);
    NetworkSources(Core::Ptr<IModuleInstance> instance, const Lookup& lookup);

    Core::Ptr<ZR::Interfaces::IShapeLayer> LoadPowerlineSystemAxis() const;
    Core::Ptr<ZR::Interfaces::IShapeLayer> LoadTransmissionTowers() const;
    Core::Ptr<ZR::Interfaces::IShapeLayer> LoadExclusionZones() const;
    Core::Ptr<ZR::Interfaces::IShapeLayer> LoadSpans() const;
    Core::Ptr<ZR::Interfaces::IShapeLayer> LoadElectricalSubstations() const;
    // Consecutive centres alternate between two grey shades.
    Core::Ptr<ZR::Interfaces::IShapeLayer> LoadInfrastructureCenters() const;

    Core::Ptr<ZR::Interfaces::IShapeLayer> LoadPowerlineSystemAxisInBoxes(const std::vector<Box2>& boxes) const;
    Core::Ptr<ZR::Interfaces::IShapeLayer> LoadConductorsInBoxes(const std::vector<Box2>& boxes) const;

    // The source kept for a kind; throws as the loaders do.
    const DataSource& GetSource(SourceType type) const;

private:
    Core::Ptr<ZR::Interfaces::IShapeLayer> LoadWhole(SourceType type) const;
    Core::Ptr<ZR::Interfaces::IShapeLayer> LoadInBoxes(SourceType type, const std::vector<Box2>& boxes) const;

    Core::Ptr<IModuleInstance> instance;
    std::unordered_map<SourceType, DataSource> sources;
};

namespace Internal {

// The two-shade styling of the infrastructure centres, applied to a loaded layer.
void StyleInfrastructureCenters(ZR::Interfaces::IShapeLayer* layer);

} // namespace Internal

} // namespace Tarsel::Modules::DataSources
