#pragma once

#include <Core/Ptr.h>
#include <Geometry/Color4.h>
#include <ZR/Interfaces/ICrs.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZR::Spatial::Lidar {

// One LAS point class: the ASPRS classification code with a key, a display name and a display colour.
struct PointClass {
    std::int32_t code = 0;
    std::int32_t kind = 0; // 0 standard class, 1 reserved, 2 user definable
    std::int32_t flag = 1;
    std::string key;
    std::string name;
    Geometry::Color4<float> colour;
};

// The 256 classes in code order, with their positions by code and by key.
struct PointClassTable {
    std::vector<PointClass> entries;
    std::unordered_map<std::int32_t, std::size_t> byCode;
    std::unordered_map<std::string, std::size_t> byKey;
};

namespace LasHelper {

// The system of the ".prj" file beside a LAS file (the LAS path with its extension replaced). Raises an error
// when there is no readable projection file or its text is no system.
Core::Ptr<ZR::Interfaces::ICrs> GetProjection(const std::filesystem::path& lasPath);
// The same, empty when there is no file or it cannot be read as a system.
Core::Ptr<ZR::Interfaces::ICrs> GetProjectionOrNull(const std::filesystem::path& lasPath);
// True when the projection file gives a system with an EPSG code above 0.
bool HasProjection(const std::filesystem::path& lasPath);

// The calling thread's point-class table.
const PointClassTable& GetClassifications();
// The entry of a code; raises std::out_of_range "invalid unordered_map<K, T> key" for a code not in the table.
const PointClass& GetClassification(const PointClassTable& table, std::int32_t code);

// The projection file of a LAS path: the extension replaced by ".prj" (appended when there is none).
std::filesystem::path ProjectionPath(const std::filesystem::path& lasPath);
// The system of a given projection file; empty when there is none, an error logged when it cannot be read.
// lasPath names the LAS file in log lines.
Core::Ptr<ZR::Interfaces::ICrs> ReadProjectionFileOrNull(const std::filesystem::path& projectionPath,
                                                         const std::filesystem::path& lasPath);

} // namespace LasHelper

} // namespace ZR::Spatial::Lidar
