// netCDF-4 (HDF5) files read as Sentinel-5P products: the file layer, the product's
// metadata, footprint and dataset walks, and the ground-pixel layer. Bad files end in
// an error; a layer that is built has one five-point polygon per shape.
#include "FuzzSupport.h"

#include <Core/Ptr.h>
#include <Data/Interfaces/IObjectList.h>
#include <ZR/Spatial/Raster/NetCdf.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

const std::string& Path() {
    static const std::string path = (Fuzz::RunFolder("netcdf-fuzz") / "granule.nc").string();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Fuzz::Try([&] {
        const auto product = ZR::Spatial::Raster::OpenNetCdf(Path());
        Core::Ptr<Data::Interfaces::IObjectList> names;
        product->GetDatasetNames(names.GetAddressOf(), nullptr);
        Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
        if (product->CreatePixelLayer(nullptr, nullptr, nullptr, nullptr, layer.GetAddressOf(), nullptr) &&
            !layer.IsEmpty())
            for (std::int32_t i = 0; i < layer->GetShapeObjectCount(); ++i)
                Fuzz::Check(layer->GetShapeObjectAt(i)->CountPartPoints(0) == 5, "a ground pixel has five points");
    });
    return 0;
}
