// Dalvo's raster images and drawn-shape import: the input is written as an image
// (TIFF, BMP or whatever its bytes are), as its world file and as a shapefile whose
// index and attribute table are missing. Nothing may crash; the program log lands in
// a private folder.
#include "FuzzSupport.h"

#include <Terrain/CRasterImage.h>
#include <Terrain/CShapeDrawing.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        const std::filesystem::path& path = Fuzz::RunFolder("dalvo-raster-fuzz");
        std::filesystem::current_path(path);
        return path.string() + "/";
    }();
    return folder;
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string image = Folder() + "image.tif";
    Write(image, data, size);
    Write(Folder() + "image.tfw", data, size);
    {
        CRasterImage raster(image.c_str());
        if (raster.Load()) {
            CBoundingBox box;
            raster.GetGeoreference(box);
        }
        raster.Unload();
    }
    const std::string shapes = Folder() + "shapes.shp";
    Write(shapes, data, size);
    CShapeDrawing drawing;
    drawing.Import(shapes, 0, 0, 0);
    std::filesystem::remove(Folder() + "LOGFile.log");
    return 0;
}
