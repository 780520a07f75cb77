// Raster-layer descriptions (rsx) from outside: loading one into a new layer ends in
// success or a clear error, never a crash. The images named are looked for beside the
// description, in a folder of this run's own that holds none.
#include "FuzzSupport.h"

#include <ZR/Spatial/Raster/RasterLayer.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = Fuzz::RunFolder("zr-rsx-fuzz") / "layer.rsx";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    auto layer = Core::MakeObject<ZR::Spatial::Raster::impl::RasterLayer>();
    Fuzz::Try([&] { layer->LoadFromRsx(path.string()); });
    std::filesystem::remove(path);
    return 0;
}
