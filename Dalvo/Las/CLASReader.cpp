/*
 * Reads byte ranges of a file named by path and turns failures to open or read into LASException,
 * with a text that names the operation. ReadHeader, ReadVRL and ReadWavePacket share ReadBlock,
 * which allocates the result. ReadPoints tests the whole range against the file size and leaves
 * the copying to ReadRecords, which reports failure as false so that a caller with an open file
 * can choose its own error. CopyFile stands apart and streams one file into another. No state is
 * kept between calls.
 */
#include "CLASReader.h"

#include "LASException.h"
#include <Common/PosixFile.h>

#include <algorithm>
#include <cstring>

using Dalvo::PosixFile;

namespace {

// Reads n bytes at offset, checked against the bytes present before allocating.
std::vector<std::uint8_t> ReadBlock(const std::string& path, std::uint64_t offset, std::size_t n, const char* openError,
                                    const char* readError) {
    PosixFile file(path, O_RDONLY);
    if (!file.IsOpen())
        throw LASException(openError);
    std::int64_t size = file.Size();
    // The offset is tested first so that the subtraction cannot wrap. In a file of 1000 bytes,
    // offset 900 with n = 200 fails, since 200 exceeds the 100 bytes left; offset 1000 with n = 0
    // passes both tests.
    if (size < 0 || offset > static_cast<std::uint64_t>(size) || n > static_cast<std::uint64_t>(size) - offset)
        throw LASException(readError);
    std::vector<std::uint8_t> block(n);
    if (!file.ReadAt(block.data(), n, offset))
        throw LASException(readError);
    return block;
}

} // namespace

std::vector<std::uint8_t> CLASReader::ReadHeader(const std::string& path, std::size_t n) {
    return ReadBlock(path, 0, n, "CLASReader::ReadHeader - File could not be open.",
                     "CLASReader::ReadHeader - Read Header");
}

// Makes no size test of its own: destination must have room for n bytes, and a range past the end
// is left to ReadAt to report.
void CLASReader::ReadPoint(const std::string& path, void* destination, std::uint64_t offset, std::size_t n) {
    PosixFile file(path, O_RDONLY);
    if (!file.IsOpen())
        throw LASException("CLASReader::ReadPoint - File could not be open.");
    if (!file.ReadAt(destination, n, offset))
        throw LASException("CLASReader::ReadPoint - Read LAS Point");
}

void CLASReader::ReadPoints(const std::string& path, std::uint8_t* first, std::uint64_t offset,
                            std::uint32_t recordLength, std::uint32_t count, std::size_t stride,
                            std::uint32_t copyLength, std::uint32_t* progress, std::uint8_t* extra) {
    const char* readError = "CLASReader::ReadPoints - Read LAS Points";
    PosixFile file(path, O_RDONLY);
    if (!file.IsOpen())
        throw LASException("CLASReader::ReadPoints - File could not be open.");
    if (recordLength == 0 || copyLength > recordLength)
        throw LASException(readError);
    std::int64_t size = file.Size();
    // Widened before multiplying: the product of two 32-bit factors fits in 64 bits, so a large
    // count cannot wrap to a small total and pass the test below.
    std::uint64_t total = static_cast<std::uint64_t>(recordLength) * count;
    if (size < 0 || offset > static_cast<std::uint64_t>(size) || total > static_cast<std::uint64_t>(size) - offset)
        throw LASException(readError);

    if (!ReadRecords(file, first, offset, recordLength, count, stride, copyLength, progress, extra))
        throw LASException(readError);
}

bool CLASReader::ReadRecords(const PosixFile& file, std::uint8_t* first, std::uint64_t offset,
                             std::uint32_t recordLength, std::uint32_t count, std::size_t stride,
                             std::uint32_t copyLength, std::uint32_t* progress, std::uint8_t* extra) {
    if (recordLength == 0 || copyLength > recordLength)
        return false;
    // Records packed at their own length are read in place.
    if (stride == recordLength && copyLength == recordLength && progress == nullptr && extra == nullptr)
        return file.ReadAt(first, static_cast<std::size_t>(count) * recordLength, offset);
    // Else in blocks of whole records, copied out one by one.
    const std::uint32_t perBlock = std::max<std::uint32_t>(1, (4u << 20) / recordLength);
    // Room for one block, or for the whole run when that is shorter; with 28-byte records a block
    // holds 4194304 / 28 = 149796 of them. A count of 0 still gets a buffer of one record, and the
    // loop then does not run.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(perBlock, std::max<std::uint32_t>(count, 1))) *
                                    recordLength);
    const std::uint32_t progressStep = count / 100;
    std::uint32_t index = 0;
    while (index < count) {
        std::uint32_t records = std::min(perBlock, count - index);
        if (!file.ReadAt(block.data(), static_cast<std::size_t>(records) * recordLength,
                         offset + static_cast<std::uint64_t>(index) * recordLength))
            return false;
        for (std::uint32_t k = 0; k < records; ++k, ++index) {
            const std::uint8_t* record = block.data() + static_cast<std::size_t>(k) * recordLength;
            std::memcpy(first + static_cast<std::size_t>(index) * stride, record, copyLength);
            // With records of 34 bytes and a copyLength of 28, record 2 puts its last 6 bytes at
            // extra + 12.
            if (extra != nullptr)
                std::memcpy(extra + static_cast<std::size_t>(index) * (recordLength - copyLength), record + copyLength,
                            recordLength - copyLength);
            // The zero test has to come first, as a step of 0 would make the remainder divide by
            // zero. For 250 records the step is 2 and the counter rises 125 times.
            if (progress != nullptr && (progressStep == 0 || index % progressStep == 0))
                ++*progress;
        }
    }
    return true;
}

std::vector<std::uint8_t> CLASReader::ReadVRL(const std::string& path, std::uint64_t offset, std::size_t n) {
    return ReadBlock(path, offset, n, "CLASReader::ReadVRL - File could not be open.",
                     "CLASReader::ReadVRL - Read VRL");
}

std::vector<std::uint8_t> CLASReader::ReadWavePacket(const std::string& path, std::uint64_t offset, std::size_t n) {
    return ReadBlock(path, offset, n, "CLASReader::ReadWavePacket - File could not be open.",
                     "CLASReader::ReadWavePacket - Read Wave Packet");
}

void CLASReader::CopyFile(const std::string& sourcePath, const std::string& targetPath) {
    const char* openError = "CLASReader::CopyFile - File could not be open.";
    PosixFile source(sourcePath, O_RDONLY);
    if (!source.IsOpen())
        throw LASException(openError);
    // Truncating the target would destroy the source when both are one file.
    struct stat sourceStat {
    }, targetStat{};
    // A target that does not exist makes stat fail, which lets the copy go on. Device and inode
    // are compared rather than paths, so a link to the source is caught too.
    if (::fstat(source.Fd(), &sourceStat) == 0 && ::stat(targetPath.c_str(), &targetStat) == 0 &&
        sourceStat.st_dev == targetStat.st_dev && sourceStat.st_ino == targetStat.st_ino)
        throw LASException("CLASReader::CopyFile - Source and target are the same file.");
    PosixFile target(targetPath, O_WRONLY | O_CREAT | O_TRUNC);
    if (!target.IsOpen())
        throw LASException(openError);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t got = ::read(source.Fd(), buffer.data(), buffer.size());
        // A read broken off by a signal has moved no data and is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw LASException("CLASReader::CopyFile - Copy File");
        if (got == 0)
            break;
        if (!target.Write(buffer.data(), static_cast<std::size_t>(got)))
            throw LASException("CLASReader::CopyFile - Copy File");
    }
}
