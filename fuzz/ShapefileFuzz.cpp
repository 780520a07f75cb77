// The Shapefile reader. One input holds the three files of a set: a 4-byte
// little-endian length and the .shp bytes, a 4-byte length and the .shx bytes,
// and the rest as the .dbf. Bad files end in an error; a load never gives more
// features than the index or the table file can hold, and a loaded layer that
// saves reads back with as many features.
#include "FuzzSupport.h"

#include <ZR/Spatial/Shape/Backends/Shapefile/ShapeFileIOImpl.h>
#include <ZR/Spatial/Shape/ShapeLayerImpl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

using namespace ZR::Spatial::Shape;
namespace fs = std::filesystem;

// The next piece: a length, then as many bytes (fewer when the input ends).
std::string_view Piece(std::string_view& input) {
    if (input.size() < 4) {
        input = {};
        return {};
    }
    std::uint32_t length = 0;
    for (int i = 3; i >= 0; --i)
        length = (length << 8) | static_cast<unsigned char>(input[static_cast<std::size_t>(i)]);
    input.remove_prefix(4);
    const std::string_view piece = input.substr(0, length);
    input.remove_prefix(piece.size());
    return piece;
}

void Write(const fs::path& path, std::string_view bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const fs::path& Folder() { return Fuzz::RunFolder("zr-fuzz-shapefile"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = Fuzz::Text(data, size);
    const std::string_view shp = Piece(input);
    const std::string_view shx = Piece(input);
    const std::string_view dbf = input;
    const fs::path base = Folder() / "set";
    Write(base.string() + ".shp", shp);
    Write(base.string() + ".shx", shx);
    Write(base.string() + ".dbf", dbf);
    const std::string path = base.string() + ".shp";

    Core::Ptr<impl::ShapeLayerImpl> layer = impl::CreateShapeLayer(0);
    Fuzz::Try([&] {
        Backends::impl::ShapeFileIOImpl io;
        Fuzz::Try([&] { io.GetMetadata(path); });
        if (!io.Load(path, *layer))
            return;
        const auto count = static_cast<std::size_t>(layer->GetShapeObjectCount());
        Fuzz::Check(count <= std::max(shx.size() / 8, dbf.size()), "no feature beyond what the files hold");
        for (std::size_t i = 0; i < count; ++i) {
            const impl::ShapeObjectImpl& shape = *layer->GetShapeObjectAt(static_cast<std::uint64_t>(i));
            Fuzz::Check(shape.Values.size() == layer->Information().Attributes.GetCount(), "one value per column");
            for (const ShapePart& part : shape.Parts)
                Fuzz::Check(part.Flags.size() == part.Points.size(), "one flag record per point");
        }
        const std::string again = (Folder() / "again.shp").string();
        if (!io.Save(again, *layer))
            return;
        Core::Ptr<impl::ShapeLayerImpl> back = impl::CreateShapeLayer(0);
        if (io.Load(again, *back))
            Fuzz::Check(static_cast<std::size_t>(back->GetShapeObjectCount()) == count, "as many features read back");
    });
    return 0;
}
