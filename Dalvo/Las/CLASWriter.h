#pragma once

#include <cstdint>
#include <functional>
#include <string>

class LASPoint;

// Stateless writes of LAS files: each operation opens the file, writes, and closes
// it before returning or throwing LASException.
class CLASWriter {
public:
    // Creates or truncates the file and writes n bytes at offset 0.
    static void WriteHeader(const std::string& path, const void* block, std::size_t n);
    // Appends n bytes.
    static void WriteVRL(const std::string& path, const void* block, std::size_t n);
    // Appends the LAS 1.0 point data start signature 0xCCDD (bytes DD CC).
    static void WriteSignature(const std::string& path);
    // Appends every point's record, recordLength bytes each (bytes past the point's
    // standard record are zero). The progress counter (may be null) is set to 0 and
    // counts on every index that is a multiple of count / 100. The records reach the
    // file after records 0, 50000, 100000, ... and at the end.
    static void WritePoints(const std::string& path, LASPoint* const* points, std::uint32_t recordLength,
                            std::uint32_t count, std::uint32_t* progress);
    // Appends n bytes of records packed as the file holds them, failing in WritePoints' words.
    static void WriteRecords(const std::string& path, const void* records, std::size_t n);
    // Opens the existing file for update and writes n bytes at offset.
    static void WritePoint(const std::string& path, const void* record, std::size_t n, std::uint64_t offset);

    // WritePoints with an observer told the number of records in the file after every flush,
    // and with the bytes past each point's standard record taken from extra (packed,
    // recordLength - the point's record length bytes each) when it is given.
    static void WritePoints(const std::string& path, LASPoint* const* points, std::uint32_t recordLength,
                            std::uint32_t count, std::uint32_t* progress,
                            const std::function<void(std::uint64_t)>& flushed, const std::uint8_t* extra = nullptr);
    // Appends n bytes of another file, read from offset.
    static void AppendFrom(const std::string& path, const std::string& sourcePath, std::uint64_t offset,
                           std::uint64_t n);
};
