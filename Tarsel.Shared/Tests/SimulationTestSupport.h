#pragma once

// Raster objects for the growth simulation's tests: layers in EPSG:3794 with one object
// each, north up, one metre pixels unless told otherwise.
#include <Core/Ptr.h>
#include <Pixmill/Interfaces.h>
#include <Tarsel/Modules/Simulation/SimulationAlgorithms.h>
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Raster/RasterLayer.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace SimulationTesting {

using Tarsel::Modules::Simulation::RasterObject;

class Rasters {
public:
    // A width x height object over (x0, y0) .. (x0 + width * pixel, y0 + height * pixel).
    RasterObject Make(std::int32_t width, std::int32_t height, const std::vector<float>& values, double x0 = 500000,
                      double y0 = 100000, double pixel = 1.0, std::int32_t epsg = 3794) {
        auto layer =
            Core::MakeObject<ZR::Spatial::Raster::impl::RasterLayer>(x0, y0, x0 + width * pixel, y0 + height * pixel);
        auto crs = ZR::Spatial::Projection::RequireCrsFromEpsg(epsg);
        layer->SetSourceCrs(crs.GetRaw());
        layer->SetTargetCrs(ZR::Spatial::Projection::RequireCrsFromEpsg(3794).GetRaw());
        RasterObject object(layer->CreateRasterObject(width, height));
        if (!values.empty())
            std::memcpy(object->GetImage()->GetData(0, 0), values.data(), values.size() * sizeof(float));
        m_layers.push_back(layer);
        return object;
    }

    static std::vector<float> Values(const RasterObject& object) {
        const auto* data = reinterpret_cast<const float*>(object->GetImage()->GetData(0, 0));
        return std::vector<float>(data, data + std::size_t(object->GetImage()->GetWidth()) *
                                                   std::size_t(object->GetImage()->GetHeight()));
    }

private:
    std::vector<Core::Ptr<ZR::Spatial::Raster::impl::RasterLayer>> m_layers;
};

} // namespace SimulationTesting
