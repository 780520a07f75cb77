#pragma once

#include "AsyncChunkManager.h"
#include "PointsHolder.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace Corvane {

// One LAS file (1.0 to 1.4) with its header in the normalised 375-byte form and
// its points reached through the chunk manager.
class LasFile {
public:
    static constexpr std::size_t HeaderBytes = 375;
    // Flag bit 1: a temporary output file beside the source, and one retry of a
    // fetch that ran out of memory.
    static constexpr std::int32_t TemporaryOutput = 2;

    LasFile(const std::string& path, std::int32_t flags);
    LasFile(const std::string& path, std::int32_t flags, details::async_chunk_manager::Options options);
    ~LasFile();
    LasFile(const LasFile&) = delete;
    LasFile& operator=(const LasFile&) = delete;

    void ReadHeader();
    // Maximum X, Y, Z, then minimum X, Y, Z.
    std::array<float, 6> GetBoundingBox() const;
    std::uint64_t GetPointCount() const;
    void LoadEntireFile();
    LASPoint::PointView GetPoint(std::uint64_t index);
    // Scales the axes whose bit is set (1 X, 2 Y, 4 Z).
    std::array<float, 3> GetPointCoordinates(const LASPoint::iPoint& point, int axes) const;

    const std::uint8_t* GetHeader() const { return m_header.get(); }
    const std::string& GetOutputPath() const { return m_outputPath; }
    details::async_chunk_manager& ChunkManager() { return *m_manager; }

    // "%Y%m%d_%H%M%S" of a UTC time.
    static std::string FormatTimestamp(std::time_t time);
    // Creates a new empty file beside path: path_<time>.tmp, else path_<time>_0.tmp,
    // path_<time>_1.tmp, ...; never opens an existing file.
    static std::string MakeTempFileName(const std::string& path);
    static std::string MakeTempFileName(const std::string& path, std::time_t time);

private:
    std::unique_ptr<std::uint8_t[]> m_header;
    std::string m_path;
    std::string m_outputPath;
    std::int32_t m_flags = 0;
    std::unique_ptr<details::async_chunk_manager> m_manager;
    details::Chunk* m_current = nullptr;
};

} // namespace Corvane
