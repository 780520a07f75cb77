#pragma once

#include <Core/Ptr.h>
#include <ZR/Interfaces/INetCdf.h>
#include <ZR/Interfaces/INetCdfContainer.h>
#include <ZR/Interfaces/ISentinel5Container.h>

#include <string>

namespace ZR::Spatial::Raster {

// Opens a netCDF file as a product: only Sentinel-5P granules (root attribute "sensor"
// "TROPOMI" and a root node "PRODUCT") are read; every other file fails with
// "No reader exists for netCDF file: <path>".
Core::Ptr<ZR::Interfaces::INetCdf> OpenNetCdf(const std::string& path);
Core::Ptr<ZR::Interfaces::INetCdfContainer> CreateNetCdfContainer();
Core::Ptr<ZR::Interfaces::ISentinel5Container> CreateSentinel5Container();

} // namespace ZR::Spatial::Raster
