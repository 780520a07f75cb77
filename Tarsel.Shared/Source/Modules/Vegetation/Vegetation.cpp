/*
 * Fetches raster tiles through a file cache and works out which cells of a fixed national grid are
 * touched by boxes or shapes. A download names its cache files, opens the fresh ones, starts the
 * remaining requests together, then waits for them in turn and saves what arrives. The grid
 * functions all go through TouchedCells, which turns boxes into sorted, unique cell indices that
 * callers convert back to corner coordinates. CreateNationalGridLayer draws those cells as
 * polygons, and the other functions return them as a set of corners.
 */
#include <Tarsel/Modules/Vegetation/Vegetation.h>

#include <Core/ErrorCode.h>
#include <Core/StringFormat.h>
#include <Core/TypeName.h>
#include <Data/Variant.h>
#include <Pixmill/Exports.h>
#include <Platform/Fatal.h>
#include <Platform/Logger.h>
#include <Platform/Threading/AsyncTask.h>
#include <Tarsel/ITarselServices.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Spatial/Shape/Exports.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace Tarsel::Modules::Vegetation {

namespace {

constexpr const char* SourceFile = "Tarsel.Shared/Source/Modules/Vegetation/Vegetation.cpp";
constexpr const char* DownloadFunction = "Tarsel::Modules::Vegetation::DownloadRastersFromBoundingBox";
// Cell size behind the CellSet functions; CreateNationalGridLayer takes its own size from the
// caller.
constexpr std::int32_t GridCellSize = 1000;

// "%f" without the locale.
std::string FixedText(double value) {
    // Large enough for any finite double: up to 309 digits before the point, a sign, the point and
    // six decimals.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    if (error != std::errc())
        throw std::runtime_error("Number cannot be written");
    return std::string(buffer, end);
}

// A coordinate of a cache name: truncated toward zero to 32 bits.
std::string WholeText(double value) {
    // The limits lie one outside the 32-bit range because truncation follows: -2147483648.5 still
    // becomes -2147483648. The negated form also rejects NaN, for which the cast would be
    // undefined.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        throw std::runtime_error("Bounding box coordinate cannot be written in a cache name");
    return std::to_string(static_cast<std::int32_t>(value));
}

void CheckNamePart(const std::string& text, const char* what) {
    // Explicit ranges keep the test independent of the locale. Path separators fall outside them,
    // so a checked part cannot add a folder level to the cache path.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
    // "." and ".." would name folders in the server's path.
    if (!plain || text == "." || text == "..")
        throw std::runtime_error(
            Core::StringFormat("Invalid %s name: only letters, digits, '.', '_' and '-' are allowed", what));
}

// The code of "EPSG:<code>" (letters of "EPSG" in any case).
std::string EpsgCode(const std::string& crs) {
    const std::size_t colon = crs.find(':');
    const std::string authority = colon == std::string::npos ? std::string() : crs.substr(0, colon);
    const std::string code = colon == std::string::npos ? std::string() : crs.substr(colon + 1);
    // Setting bit 0x20 maps an ASCII capital to its small letter, so 'E' and 'e' both compare as
    // 'e'. The size test comes first and guards the four index accesses.
    const bool epsg = authority.size() == 4 && (authority[0] | 0x20) == 'e' && (authority[1] | 0x20) == 'p' &&
                      (authority[2] | 0x20) == 's' && (authority[3] | 0x20) == 'g';
    // "epsg:4326" yields "4326". A second colon ends up in the code and fails the digit test.
    if (!epsg || code.empty() || code.size() > 9 ||
        !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        throw std::runtime_error("Invalid CRS text: EPSG:<code> is expected");
    return code;
}

// Younger than 24 whole hours (the future counts as young).
bool IsFresh(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path))
        return false;
    const auto age = std::filesystem::file_time_type::clock::now() - std::filesystem::last_write_time(path);
    // The cast to hours drops the fraction: 23 h 59 min counts as 23 and is fresh, exactly 24 h is
    // not.
    return std::chrono::duration_cast<std::chrono::hours>(age).count() < 24;
}

// ---------------------------------------------------------------- grid arithmetic

struct Grid {
    std::int64_t size;
    std::int64_t columns;
    std::int64_t rows;
};

Grid GridOf(std::int32_t cellSize) {
    if (cellSize <= 0)
        throw std::runtime_error("Cell size must be greater than 0");
    const std::int64_t s = cellSize;
    // Rounds up so a partial cell at the far edge is included: an extent of 2500 with size 1000
    // gives (2500 + 999) / 1000 = 3 cells. The last column or row may therefore reach beyond the
    // grid's edge.
    return {s, (GridRight - GridLeft + s - 1) / s, (GridTop - GridBottom + s - 1) / s};
}

// Whether the cell [low, low + size] meets [minimum, maximum] on one axis, as the cell test
// compares them (touching edges count).
bool Meets(double minimum, double maximum, std::int64_t low, std::int64_t size) {
    // With cells of 1000 from 0, the interval [1000, 1500] meets both cell 0 and cell 1. A NaN
    // bound would make this true, which is why TouchedCells drops such boxes beforehand.
    return !(minimum > static_cast<double>(low + size) || static_cast<double>(low) > maximum);
}

// The first and last cell index on one axis that meet the interval; false when none does.
bool IndexRange(double minimum, double maximum, std::int64_t origin, std::int64_t size, std::int64_t count,
                std::int64_t& first, std::int64_t& last) {
    const double s = static_cast<double>(size);
    // Solves the cell test for the index: the cell's upper edge must reach minimum and its lower
    // edge must not pass maximum. For origin 0, size 1000 and [1000, 1500] this gives ceil(0) = 0
    // and floor(1.5) = 1.
    const double low = std::max(0.0, std::ceil((minimum - static_cast<double>(origin) - s) / s));
    const double high =
        std::min(static_cast<double>(count - 1), std::floor((maximum - static_cast<double>(origin)) / s));
    // Past this test both values lie between 0 and count - 1, so the casts below are in range even
    // for infinite or huge bounds. An interval entirely outside the grid ends here.
    if (!(low <= high))
        return false;
    first = static_cast<std::int64_t>(low);
    last = static_cast<std::int64_t>(high);
    // The division rounds: settle the ends with the cell test itself.
    auto meets = [&](std::int64_t i) { return Meets(minimum, maximum, origin + i * size, size); };
    // Each end is first widened, then narrowed, so an estimate that is off in either direction is
    // corrected.
    while (first > 0 && meets(first - 1))
        --first;
    while (first <= last && !meets(first))
        ++first;
    while (last + 1 < count && meets(last + 1))
        ++last;
    while (last >= first && !meets(last))
        --last;
    // Narrowing may have left nothing, in which case first has passed last.
    return first <= last;
}

// The indices (row x columns + column) of the cells the boxes touch, ascending; every cell
// for no boxes.
std::vector<std::int64_t> TouchedCells(const Grid& grid, const std::vector<Box2>& boxes) {
    std::vector<std::int64_t> cells;
    // Only an empty list selects the whole grid. Boxes that are all NaN or outside the grid give
    // an empty result instead.
    if (boxes.empty()) {
        cells.resize(static_cast<std::size_t>(grid.rows * grid.columns));
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i] = static_cast<std::int64_t>(i);
        return cells;
    }
    for (const Box2& box : boxes) {
        if (std::isnan(box.min.x) || std::isnan(box.min.y) || std::isnan(box.max.x) || std::isnan(box.max.y))
            continue;
        std::int64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
        if (!IndexRange(box.min.x, box.max.x, GridLeft, grid.size, grid.columns, c0, c1) ||
            !IndexRange(box.min.y, box.max.y, GridBottom, grid.size, grid.rows, r0, r1))
            continue;
        // With 300 columns, row 2 and column 5 become index 605; callers get them back by division
        // and remainder.
        for (std::int64_t r = r0; r <= r1; ++r)
            for (std::int64_t c = c0; c <= c1; ++c)
                cells.push_back(r * grid.columns + c);
    }
    // Overlapping boxes add the same cell more than once, and std::unique removes only adjacent
    // duplicates, so the sort has to come first.
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return cells;
}

// Takes the x and y extent and drops z, since the grid is flat. A shape that yields no box gives
// nullopt and is passed over by CellsOfShapes.
std::optional<Box2> BoxOf(ZR::Interfaces::IShapeObject* shape) {
    Core::Ptr<ZR::Interfaces::IBoundingBox3d> box;
    if (shape == nullptr || !shape->GetBoundingBox(box.GetAddressOf()) || box.IsEmpty() || box->GetBox() == nullptr)
        return std::nullopt;
    const auto& extent = *box->GetBox();
    return Box2{{extent.min.x, extent.min.y}, {extent.max.x, extent.max.y}};
}

CellSet CellsOfShapes(ZR::Interfaces::IShapeLayer* layer, bool modifiedOnly) {
    if (layer == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<ZR::Interfaces::IShapeLayer>());
    std::vector<Box2> boxes;
    const std::int32_t count = layer->GetShapeObjectCount();
    for (std::int32_t i = 0; i < count; ++i) {
        ZR::Interfaces::IShapeObject* shape = layer->GetShapeObjectAt(i);
        if (shape == nullptr || (modifiedOnly && !shape->IsModified()))
            continue;
        if (const auto box = BoxOf(shape))
            boxes.push_back(*box);
    }
    return GetGridCellsForBoxes(boxes);
}

} // namespace

// ---------------------------------------------------------------- raster download

std::string RasterCacheFileName(const std::string& snapshot, const std::string& layer, const Box2& box,
                                const std::string& crs) {
    // Both names are checked before use in the path. Snapshot "s1", layer "a", box (1000.9, 2000)
    // to (2000, 3000) and "EPSG:4326" give "s1_a_1000_2000_2000_3000_4326.tif".
    CheckNamePart(snapshot, "snapshot");
    CheckNamePart(layer, "layer");
    return snapshot + "_" + layer + "_" + WholeText(box.min.x) + "_" + WholeText(box.min.y) + "_" +
           WholeText(box.max.x) + "_" + WholeText(box.max.y) + "_" + EpsgCode(crs) + ".tif";
}

std::vector<Core::Ptr<Pixmill::IImage>> DownloadRastersFromBoundingBox(IModuleInstance* instance, const Box2& box,
                                                                       const std::vector<std::string>& layers,
                                                                       const std::string& snapshot,
                                                                       const std::string& crs) {
    if (instance == nullptr)
        throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                 Core::TypeName<IModuleInstance>());
    const std::size_t n = layers.size();
    // The four vectors run parallel to layers: index i means the same layer in each, and results
    // keep the caller's order.
    std::vector<Core::Ptr<Pixmill::IImage>> results(n);
    std::vector<std::optional<ITarselServices::RasterTask>> tasks(n);
    std::vector<std::filesystem::path> paths(n);
    const std::filesystem::path folder = std::filesystem::path(instance->GetTempPath()) / "vegetation";
    std::filesystem::create_directories(folder);
    // All names are built before any request starts, so an invalid name, coordinate or CRS fails
    // without a download.
    for (std::size_t i = 0; i < n; ++i)
        paths[i] = folder / RasterCacheFileName(snapshot, layers[i], box, crs);

    // Judged once: a file cached during this call is not taken for a fresh one.
    std::vector<bool> fresh(n);
    // When an uncached layer is listed twice, both entries stay downloads.
    for (std::size_t i = 0; i < n; ++i)
        fresh[i] = IsFresh(paths[i]);

    // Every download starts before any is waited for.
    Core::Ptr<ITarselServices> services;
    for (std::size_t i = 0; i < n; ++i) {
        if (fresh[i])
            continue;
        // Fetched at the first file that is not fresh, so a call served entirely from the cache
        // needs no services.
        if (services.IsEmpty()) {
            services = instance->GetServices();
            if (services.IsEmpty())
                throw std::runtime_error("Null pointer exception! Interface is not accessible: " +
                                         Core::TypeName<ITarselServices>());
        }
        tasks[i] = services->GetRasterFromBoundingBox(box, snapshot, layers[i], crs);
    }

    for (std::size_t i = 0; i < n; ++i) {
        if (fresh[i]) {
            Core::Ptr<Pixmill::IImage> opened;
            if (!OpenImageA(paths[i].string().c_str(), opened.GetAddressOf()))
                throw std::runtime_error("Invalid file!");
            results[i] = opened;
            if (results[i].IsEmpty())
                Platform::Logger::Fatal(
                    DownloadFunction, SourceFile, __LINE__,
                    Core::StringFormat("Image %s does not exist or cannot open", paths[i].string().c_str()));
            continue;
        }
        if (!tasks[i])
            continue;
        // Status and result are read only after the wait; before it the task may still be running.
        tasks[i]->WaitAlertable();
        // A task that ended without a result gives none.
        if (tasks[i]->GetStatus() == Platform::Interfaces::Completed)
            results[i] =
                Platform::Threading::AsyncTaskWithResultBase<Pixmill::IImage>::ReadResult(tasks[i]->GetResult());
        // Left empty on purpose: the last loop reports it, after the other downloads have been
        // waited for and saved.
        if (results[i].IsEmpty())
            continue;
        // Saving needs the TIFF interface, so a result of another image kind is an error even
        // though the return type would allow it.
        auto* tiff = dynamic_cast<Pixmill::ITiffImage*>(results[i].GetRaw());
        if (tiff == nullptr)
            throw std::runtime_error(
                "Cannot cast to desired interface: Interface: " + Core::TypeName<Pixmill::IImage>() +
                " Desired Interface: " + Core::TypeName<Pixmill::ITiffImage>());
        // The cache is a convenience: a file that cannot be written is logged, the image kept.
        if (!tiff->SaveToFile(paths[i].string().c_str()))
            Platform::Logger::LogRecord(Platform::Logger::LevelError, DownloadFunction, SourceFile, __LINE__,
                                        "Failed to write the raster cache file %s", paths[i].string().c_str());
    }

    // Runs once all tasks are done. Rasters that did arrive are already in the cache, so a
    // repeated call can reuse them while they are fresh.
    for (std::size_t i = 0; i < n; ++i)
        if (results[i].IsEmpty())
            Platform::Logger::Fatal(
                DownloadFunction, SourceFile, __LINE__,
                Core::StringFormat("Tile not found. Snapshot %s, layer %s, bbox [%s, %s, %s, %s], crs %s",
                                   snapshot.c_str(), layers[i].c_str(), FixedText(box.min.x).c_str(),
                                   FixedText(box.min.y).c_str(), FixedText(box.max.x).c_str(),
                                   FixedText(box.max.y).c_str(), crs.c_str()));
    return results;
}

// ---------------------------------------------------------------- national grid

Core::Ptr<ZR::Interfaces::IShapeLayer> CreateNationalGridLayer(std::int32_t cellSize, const std::vector<Box2>& boxes) {
    const Grid grid = GridOf(cellSize);
    Core::Ptr<ZR::Interfaces::IShapeLayer> layer;
    Core::CallChecked(
        [&](Core::IErrorCode** error) { return ZRSpatialShape_CreateShapeLayer(3, layer.GetAddressOf(), error); });
    layer->SetName(std::to_string(cellSize).c_str());
    // Column type for all three columns; the values are written as std::int64_t to match.
    constexpr std::int32_t Int64 = 5;
    auto column = [&](const char* name) {
        return Core::CallChecked(
            [&](Core::IErrorCode** error) { return layer->AddAttributeHeader(name, Int64, error); });
    };
    ZR::Interfaces::IAttributeHeader* sizeHeader = column("cellsize");
    // The row and col columns receive the bottom and left coordinates of the cell, not its
    // indices.
    ZR::Interfaces::IAttributeHeader* rowHeader = column("row");
    ZR::Interfaces::IAttributeHeader* columnHeader = column("col");
    const std::vector<std::int64_t> cells = TouchedCells(grid, boxes);
    Core::PtrCast<ZR::Interfaces::IShapeLayer3>(layer)->ReserveShapeObjects(cells.size());
    // Values written during the bulk insertion leave the modified marks alone.
    auto set = [](ZR::Interfaces::IShapeObject* shape, ZR::Interfaces::IAttributeHeader* header, std::int64_t value) {
        const ::Data::Variant variant(value);
        Core::CallChecked(
            [&](Core::IErrorCode** error) { return shape->SetAttributeValueByHeader(header, &variant, error); });
    };
    // Outside the try block, so that only an insertion that did begin is ended in the handler.
    Core::CallChecked([&](Core::IErrorCode** error) { return layer->BeginShapeInsertion(error); });
    try {
        for (const std::int64_t cell : cells) {
            // Undoes the index of TouchedCells: with 300 columns, cell 605 is row 605 / 300 = 2
            // and column 605 % 300 = 5, so at size 1000 its corner lies 2000 above GridBottom and
            // 5000 right of GridLeft.
            const std::int64_t y = GridBottom + (cell / grid.columns) * grid.size;
            const std::int64_t x = GridLeft + (cell % grid.columns) * grid.size;
            const double left = double(x), bottom = double(y), right = double(x + grid.size),
                         top = double(y + grid.size);
            // Five points for four corners: the first is repeated to close the ring.
            const Geometry::Point3<double> ring[5] = {
                {left, bottom, 0}, {left, top, 0}, {right, top, 0}, {right, bottom, 0}, {left, bottom, 0}};
            ZR::Interfaces::IShapeObject* shape = layer->CreateShapeObject();
            if (shape == nullptr)
                throw std::runtime_error("The grid cell cannot be created");
            shape->AddPartPoints(ring, 5, false);
            set(shape, sizeHeader, std::int64_t{cellSize});
            set(shape, rowHeader, y);
            set(shape, columnHeader, x);
        }
    } catch (...) {
        // The null error argument lets the original exception go on, whatever the end reports.
        layer->EndShapeInsertion(nullptr);
        throw;
    }
    Core::CallChecked([&](Core::IErrorCode** error) { return layer->EndShapeInsertion(error); });
    return layer;
}

CellSet GetGridCellsForBoxes(const std::vector<Box2>& boxes) {
    const Grid grid = GridOf(GridCellSize);
    CellSet set;
    const std::vector<std::int64_t> cells = TouchedCells(grid, boxes);
    set.reserve(cells.size());
    // Each entry is the lower left corner, x first and then y. The indices are already unique, so
    // the reserved size is exact.
    for (const std::int64_t cell : cells)
        set.insert({static_cast<std::int32_t>(GridLeft + (cell % grid.columns) * grid.size),
                    static_cast<std::int32_t>(GridBottom + (cell / grid.columns) * grid.size)});
    return set;
}

// Counts every shape with a bounding box, modified or not. The box decides, so a cell can be
// listed that the outline itself does not touch.
CellSet GetGridCellsForShapes(ZR::Interfaces::IShapeLayer* layer) { return CellsOfShapes(layer, false); }

CellSet GetGridCellsForModifiedShapes(ZR::Interfaces::IShapeLayer* layer) { return CellsOfShapes(layer, true); }

} // namespace Tarsel::Modules::Vegetation
