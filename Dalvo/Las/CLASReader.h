#pragma once

namespace Dalvo {
class PosixFile;
}

#include <cstdint>
#include <string>
#include <vector>

// Stateless positioned reads of LAS files: each operation opens the named file
// read-only, reads, and closes it before returning or throwing LASException.
class CLASReader {
public:
    // The first n bytes (always 235 for the header block).
    static std::vector<std::uint8_t> ReadHeader(const std::string& path, std::size_t n);
    // n bytes at offset into destination.
    static void ReadPoint(const std::string& path, void* destination, std::uint64_t offset, std::size_t n);
    // count records, recordLength bytes apart in the file from offset; of each record the
    // first copyLength bytes go to destinations stride bytes apart, starting at first.
    // The progress counter (may be null) counts once per record for up to 100 records,
    // else on every record index that is a multiple of count / 100. When extra is given,
    // the rest of each record goes there, packed (recordLength - copyLength bytes each).
    static void ReadPoints(const std::string& path, std::uint8_t* first, std::uint64_t offset,
                           std::uint32_t recordLength, std::uint32_t count, std::size_t stride,
                           std::uint32_t copyLength, std::uint32_t* progress, std::uint8_t* extra = nullptr);
    // The record reading of ReadPoints on a file already open (no progress, no
    // size check): false on a short read.
    static bool ReadRecords(const Dalvo::PosixFile& file, std::uint8_t* first, std::uint64_t offset,
                            std::uint32_t recordLength, std::uint32_t count, std::size_t stride,
                            std::uint32_t copyLength, std::uint32_t* progress = nullptr, std::uint8_t* extra = nullptr);
    static std::vector<std::uint8_t> ReadVRL(const std::string& path, std::uint64_t offset, std::size_t n);
    static std::vector<std::uint8_t> ReadWavePacket(const std::string& path, std::uint64_t offset, std::size_t n);
    // Exact byte copy; the target is created or truncated. A copy onto the source itself is refused.
    static void CopyFile(const std::string& sourcePath, const std::string& targetPath);
};
