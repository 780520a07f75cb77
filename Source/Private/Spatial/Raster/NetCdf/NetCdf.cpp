/*
 * Opens a netCDF file as a product and creates the two kinds of product container. A file passes
 * two gates: the HDF5 layer must open it and give its root, and that root must carry the sensor
 * attribute and the PRODUCT node of a TROPOMI product.
 */
#include "NetCdfAccess.h"
#include "NetCdfContainerImpl.h"
#include "ProductImpl.h"
#include "Sentinel5ContainerImpl.h"

#include <Core/StringFormat.h>
#include <ZR/Spatial/Raster/NetCdf.h>

#include <stdexcept>
#include <string_view>

namespace ZR::Spatial::Raster {

Core::Ptr<ZR::Interfaces::INetCdf> OpenNetCdf(const std::string& path) {
    Core::Ptr<ZR::Interfaces::H5::IFile> file;
    Core::Ptr<ZR::Interfaces::H5::INode> root;
    try {
        file = NetCdf::OpenH5File(path);
        root = NetCdf::RootOf(*file);
    } catch (const std::exception& e) {
        // A damaged file is said to be one, with what was found; any other is no product.
        if (std::string_view(e.what()).find("damaged") != std::string_view::npos)
            throw std::runtime_error(e.what());
        // Clearing the handle covers a file that opened but gave no root, so the test below
        // rejects both failures alike.
        file = nullptr;
    }
    // The empty handle is tested first because root may then be empty and must not be
    // dereferenced.
    if (file.IsEmpty() || NetCdf::AttributeTextOrEmpty(*root, "sensor") != "TROPOMI" || !root->HasNode("PRODUCT"))
        throw std::runtime_error(Core::StringFormat("No reader exists for netCDF file: %s", path));
    return Core::Ptr<ZR::Interfaces::INetCdf>(Core::MakeObject<Sentinel::Sentinel5::impl::ProductImpl>(*file));
}

Core::Ptr<ZR::Interfaces::INetCdfContainer> CreateNetCdfContainer() {
    return Core::Ptr<ZR::Interfaces::INetCdfContainer>(Core::MakeObject<impl::NetCdfContainerImpl>());
}

Core::Ptr<ZR::Interfaces::ISentinel5Container> CreateSentinel5Container() {
    return Core::Ptr<ZR::Interfaces::ISentinel5Container>(
        Core::MakeObject<Sentinel::Sentinel5::impl::Sentinel5ContainerImpl>());
}

} // namespace ZR::Spatial::Raster
