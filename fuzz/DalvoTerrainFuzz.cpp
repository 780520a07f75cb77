// Dalvo's terrain-model readers. The whole input is read as an ".asc" point list and
// as a ".dtm" grid; it is also split into a point shapefile set: a 4-byte
// little-endian length and the .shp bytes, a 4-byte length and the .shx bytes, and
// the rest as the .dbf. Bad files end in an error; a grid that loads is rectangular,
// has at least two rows and drawing data for every cell.
#include "FuzzSupport.h"

#include <Terrain/CDtmGrid.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

const std::string& Folder() {
    static const std::string folder = Fuzz::RunFolder("dalvo-terrain-fuzz").string() + "/";
    return folder;
}

void Write(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string_view Piece(std::string_view& input) {
    if (input.size() < 4) {
        input = {};
        return {};
    }
    std::uint32_t length = 0;
    std::memcpy(&length, input.data(), 4);
    input.remove_prefix(4);
    const std::string_view piece = input.substr(0, length);
    input.remove_prefix(piece.size());
    return piece;
}

void Load(const std::string& path) {
    CDtmGrid grid(path, {1000, 2000, 0});
    Fuzz::Try([&] {
        grid.LoadFile(nullptr, [](const std::string&, const std::string&) {});
        if (grid.m_cells.empty())
            return;
        const std::size_t columns = grid.GetColumnCount();
        Fuzz::Check(grid.m_cells.size() >= 2 && columns >= 1, "a loaded grid has two rows");
        for (const auto& row : grid.m_cells)
            Fuzz::Check(row.size() == columns, "a loaded grid is rectangular");
        Fuzz::Check(grid.m_pBuffer && grid.m_pBuffer->colours.size() == grid.GetVertexCount() * 3,
                    "a loaded grid has a colour per cell");
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = Fuzz::Text(data, size);
    Write(Folder() + "points.asc", input);
    Load(Folder() + "points.asc");
    Write(Folder() + "grid.dtm", input);
    Load(Folder() + "grid.dtm");
    std::string_view rest = input;
    const std::string_view shp = Piece(rest);
    const std::string_view shx = Piece(rest);
    Write(Folder() + "grid.shp", shp);
    Write(Folder() + "grid.shx", shx);
    Write(Folder() + "grid.dbf", rest);
    Load(Folder() + "grid.shp");
    return 0;
}
