/*
 * Reads the coordinate reference system from the projection file beside a LAS file and serves the
 * table of point classes. The projection functions share one path, from the LAS path to the
 * projection path, the text and the parsed system, and differ in how they report failure: by
 * exception, by an empty pointer with a log line, or by false. The class table is built once per
 * thread and looked up by code.
 */
#include <ZR/Spatial/Lidar/LasHelper.h>
#include <ZR/Spatial/Lidar/Limits.h>

#include "SideFiles.h"

#include <Core/ErrorCode.h>
#include <Core/LogRecord.h>
#include <ZR/Spatial/Projection/Exports.h>

#include <optional>
#include <stdexcept>

namespace ZR::Spatial::Lidar::LasHelper {

namespace {

using Platform::Logger::LogRecord;

// An empty result means to the callers that there is no file; other failures reach them as
// exceptions.
std::optional<std::string> ReadProjectionText(const std::filesystem::path& projectionPath) {
    return impl::ReadSmallTextFile(projectionPath, MaxProjectionFileBytes, "MaxProjectionFileBytes");
}

// The text goes to PROJ's WKT reader only: no PROJ strings, URNs or authority codes from a file.
Core::Ptr<ZR::Interfaces::ICrs> CreateCrs(const std::string& text) {
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    Core::Ptr<Core::IErrorCode> error;
    // Both the return value and the pointer are tested, so a returned system is never null and
    // HasProjection can use it unchecked.
    if (!ZRSpatialProjection_CreateCrsFromWkt(text.c_str(), "", crs.GetAddressOf(), error.GetAddressOf()) || !crs)
        throw std::runtime_error(error ? std::string(error->GetMessage(), error->GetLength())
                                       : std::string("The projection file gives no coordinate reference system"));
    return crs;
}

// The kind comes after the names here but second in PointClass, whose braces fill the fields by
// position. Keep the two orders apart when adding a field.
PointClass Entry(std::int32_t code, const char* key, const char* name, std::int32_t kind, float r, float g, float b,
                 float a) {
    return PointClass{code, kind, 1, key, name, Geometry::Color4<float>{r, g, b, a}};
}

PointClassTable BuildTable() {
    std::vector<PointClass> entries = {
        Entry(0, "created", "Created, never classified", 0, 0.41f, 0.41f, 0.41f, 0.5f),
        Entry(1, "unclassified", "Unclassified", 0, 0, 0, 0, 0.5f),
        Entry(2, "ground", "Ground", 0, 0.72f, 0.47f, 0.34f, 1),
        Entry(3, "low_vegetation", "Low Vegetation", 0, 0, 1, 0, 0.7f),
        Entry(4, "medium_vegetation", "Medium Vegetation", 0, 0, 0.7f, 0, 1),
        Entry(5, "high_vegetation", "High Vegetation", 0, 0, 0.4f, 0, 1),
        Entry(6, "building", "Building", 0, 0.8f, 0.1f, 0, 1),
        Entry(7, "low_point", "Low Point (noise)", 0, 1, 1, 1, 1),
        Entry(8, "reserved_8", "Reserved", 1, 0, 0, 0, 1),
        Entry(9, "water", "Water", 0, 0.47f, 0.75f, 1, 1),
        Entry(10, "rail", "Rail", 0, 0.68f, 0.54f, 0.43f, 1),
        Entry(11, "road_surface", "Road Surface", 0, 0.3f, 0.33f, 0.4f, 1),
        Entry(12, "reserved_12", "Reserved", 1, 0, 0, 0, 1),
        Entry(13, "wire_guard", "Wire - Guard", 0, 0.5f, 0.5f, 0, 1),
        Entry(14, "wire_conductor", "Wire - Conductor", 0, 0.7f, 0.7f, 0, 1),
        Entry(15, "transmission_tower", "Transmission Tower", 0, 1, 0.6f, 0, 1),
        Entry(16, "wire_connector", "Wire - Structure", 0, 1, 1, 0, 1),
        Entry(17, "bridge_deck", "Bridge Deck", 0, 0, 0, 0, 1),
        Entry(18, "high_noise", "High Noise", 0, 0, 0, 0, 1),
    };
    // The loops complete the codes without a gap: 19 listed, 45 reserved and 192 user definable
    // make 256. Code 70, for example, gets the key "user_defined_70".
    for (std::int32_t code = 19; code <= 63; ++code)
        entries.push_back(PointClass{code, 1, 1, "reserved_" + std::to_string(code), "Reserved", {0, 0, 0, 1}});
    for (std::int32_t code = 64; code <= 255; ++code)
        entries.push_back(
            PointClass{code, 2, 1, "user_defined_" + std::to_string(code), "User definable", {0, 0, 0, 1}});
    PointClassTable table;
    table.entries = std::move(entries);
    // The maps hold positions, not pointers, so they stay valid when the table is moved or copied.
    // Keys must be unique, or a later entry would replace an earlier one in byKey; the generated
    // keys contain the code for that reason.
    for (std::size_t position = 0; position < table.entries.size(); ++position) {
        table.byKey[table.entries[position].key] = position;
        table.byCode[table.entries[position].code] = position;
    }
    return table;
}

} // namespace

std::filesystem::path ProjectionPath(const std::filesystem::path& lasPath) {
    // Works on a copy and replaces the last extension only: "scan.tile.las" gives "scan.tile.prj".
    return std::filesystem::path(lasPath).replace_extension(".prj");
}

Core::Ptr<ZR::Interfaces::ICrs> ReadProjectionFileOrNull(const std::filesystem::path& projectionPath,
                                                         const std::filesystem::path& lasPath) {
    // A missing file is an ordinary case and returns empty without a log line; an unreadable or
    // invalid one is logged.
    try {
        const std::optional<std::string> text = ReadProjectionText(projectionPath);
        if (!text)
            return {};
        return CreateCrs(*text);
    } catch (const std::exception& error) {
        LogRecord(Platform::Logger::LevelError, __func__, __FILE__, __LINE__,
                  "Invalid .prj file for lasfile: %s: Exception: %s", lasPath.string(), std::string(error.what()));
        return {};
    }
}

Core::Ptr<ZR::Interfaces::ICrs> GetProjection(const std::filesystem::path& lasPath) {
    const std::optional<std::string> text = ReadProjectionText(ProjectionPath(lasPath));
    if (!text) {
        // The record is named, unlike the temporaries elsewhere, because its formatted message
        // becomes the exception's text.
        LogRecord record(Platform::Logger::LevelFatal, __func__, __FILE__, __LINE__, "Projection file not found for %s",
                         lasPath.string());
        throw std::runtime_error(record.Message);
    }
    return CreateCrs(*text);
}

Core::Ptr<ZR::Interfaces::ICrs> GetProjectionOrNull(const std::filesystem::path& lasPath) {
    return ReadProjectionFileOrNull(ProjectionPath(lasPath), lasPath);
}

bool HasProjection(const std::filesystem::path& lasPath) {
    const std::filesystem::path projectionPath = ProjectionPath(lasPath);
    try {
        const std::optional<std::string> text = ReadProjectionText(projectionPath);
        if (!text)
            return false;
        return CreateCrs(*text)->GetSrsId() > 0;
    } catch (...) {
        LogRecord(Platform::Logger::LevelError, __func__, __FILE__, __LINE__, "Invalid .prj file! %s",
                  projectionPath.string());
        return false;
    }
}

const PointClassTable& GetClassifications() {
    // One table per thread, built at the thread's first call, so no lock is needed. The reference
    // ends with its thread and must not be kept by another one.
    thread_local const PointClassTable table = BuildTable();
    return table;
}

const PointClass& GetClassification(const PointClassTable& table, std::int32_t code) {
    // Uses find because the table is const and operator[] would insert. Codes such as -1 or 256
    // end in the exception.
    const auto found = table.byCode.find(code);
    if (found == table.byCode.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return table.entries[found->second];
}

} // namespace ZR::Spatial::Lidar::LasHelper
