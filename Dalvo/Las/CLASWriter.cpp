/*
 * Builds a LAS file front to back: WriteHeader creates or empties it, and the signature, VLR,
 * record and AppendFrom writes add at its end, so they must be called in file order on a file that
 * already exists. WritePoints gathers records in memory and writes them in batches. WritePoint is
 * the exception and overwrites bytes in place. Failures to open or write are thrown as
 * LASException.
 */
#include "CLASWriter.h"

#include "LASException.h"
#include "LASPoint.h"
#include <Common/PosixFile.h>

#include <algorithm>
#include <cstring>
#include <vector>

using Dalvo::PosixFile;

namespace {

// A flush follows a record whose index is a multiple of this, so the first batch is record 0 alone
// and a later full batch has 50000 records. With 120000 records the observer is told 1, 50001,
// 100001 and 120000.
constexpr std::uint32_t FlushEvery = 50000;

// The failures of writing points, whether as point objects or as packed records.
constexpr const char* PointsOpenError = "CLASWriter::WritePoints - File could not be open.";
constexpr const char* PointsWriteError = "CLASWriter::WritePoints - Write LAS Point";

// Without O_CREAT a missing file is an open error, so WriteHeader has to come first.
void Append(const std::string& path, const void* block, std::size_t n, const char* openError, const char* writeError) {
    PosixFile file(path, O_WRONLY | O_APPEND);
    if (!file.IsOpen())
        throw LASException(openError);
    if (!file.Write(block, n))
        throw LASException(writeError);
}

} // namespace

void CLASWriter::WriteHeader(const std::string& path, const void* block, std::size_t n) {
    PosixFile file(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!file.IsOpen())
        throw LASException("CLASWriter::WriteHeader - File Open");
    if (!file.Write(block, n))
        throw LASException("CLASWriter::WriteHeader - LAS Header");
}

void CLASWriter::WriteVRL(const std::string& path, const void* block, std::size_t n) {
    Append(path, block, n, "CLASWriter::WriteVRL - File could not be open.", "CLASWriter::WriteVRL - Write VRL");
}

void CLASWriter::WriteSignature(const std::string& path) {
    const std::uint8_t signature[2] = {0xDD, 0xCC};
    Append(path, signature, sizeof signature, "CLASWriter::WriteSignature - File could not be open.",
           "CLASWriter::WriteSignature - Write LAS Signature");
}

void CLASWriter::WritePoints(const std::string& path, LASPoint* const* points, std::uint32_t recordLength,
                             std::uint32_t count, std::uint32_t* progress) {
    WritePoints(path, points, recordLength, count, progress, {});
}

void CLASWriter::WritePoints(const std::string& path, LASPoint* const* points, std::uint32_t recordLength,
                             std::uint32_t count, std::uint32_t* progress,
                             const std::function<void(std::uint64_t)>& flushed, const std::uint8_t* extra) {
    PosixFile file(path, O_WRONLY | O_APPEND);
    if (!file.IsOpen())
        throw LASException(PointsOpenError);
    if (progress != nullptr)
        *progress = 0;
    const std::uint32_t progressStep = count / 100;
    // Records gather in memory and reach the file at each flush.
    std::vector<std::uint8_t> pending;
    pending.reserve(static_cast<std::size_t>(std::min(count, FlushEvery)) * recordLength);
    std::uint64_t written = 0;
    auto flush = [&] {
        if (!file.Write(pending.data(), pending.size()))
            throw LASException(PointsWriteError);
        written += recordLength == 0 ? 0 : pending.size() / recordLength;
        pending.clear();
        if (flushed)
            flushed(written);
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        const LASPoint& point = *points[i];
        std::size_t at = pending.size();
        pending.resize(at + recordLength, 0);
        // A point's record may be longer or shorter than the file's. A longer one is cut to
        // recordLength; for a shorter one the zeros from resize stay unless extra replaces them.
        const std::size_t standard =
            std::min<std::size_t>(recordLength, static_cast<std::size_t>(point.GetRecordLength()));
        std::memcpy(pending.data() + at, point.Record(), standard);
        // The index into extra relies on the points sharing one record length: with 34-byte
        // records and 28-byte points, point 3 takes its 6 bytes from extra + 18.
        if (extra != nullptr && recordLength > standard)
            std::memcpy(pending.data() + at + standard, extra + static_cast<std::size_t>(i) * (recordLength - standard),
                        recordLength - standard);
        // Below 100 records the step is 0 and just the first record counts, unlike ReadRecords,
        // where such a run counts each record.
        if (progress != nullptr && (progressStep == 0 ? i == 0 : i % progressStep == 0))
            ++*progress;
        if (i % FlushEvery == 0)
            flush();
    }
    // Writes what the last flush in the loop left. It runs even when nothing is pending, such as
    // after a count of 0 or 1.
    flush();
}

void CLASWriter::WriteRecords(const std::string& path, const void* records, std::size_t n) {
    Append(path, records, n, PointsOpenError, PointsWriteError);
}

void CLASWriter::WritePoint(const std::string& path, const void* record, std::size_t n, std::uint64_t offset) {
    // Opened without truncation or append, so the bytes around the written range stay.
    PosixFile file(path, O_RDWR);
    if (!file.IsOpen())
        throw LASException("CLASWriter::WritePoint - File could not be open.");
    if (!file.WriteAt(record, n, offset))
        throw LASException("CLASWriter::WritePoint - Write LAS Point");
}

void CLASWriter::AppendFrom(const std::string& path, const std::string& sourcePath, std::uint64_t offset,
                            std::uint64_t n) {
    const char* openError = "CLASWriter::WriteVRL - File could not be open.";
    const char* writeError = "CLASWriter::WriteVRL - Write VRL";
    PosixFile source(sourcePath, O_RDONLY);
    PosixFile file(path, O_WRONLY | O_APPEND);
    if (!source.IsOpen() || !file.IsOpen())
        throw LASException(openError);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 20)));
    // Copies at most 1 MiB at a time: 2.5 MiB go in parts of 1, 1 and 0.5 MiB. When n is 0 the
    // block is empty and the loop is skipped.
    for (std::uint64_t done = 0; done < n;) {
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), n - done));
        if (!source.ReadAt(block.data(), part, offset + done) || !file.Write(block.data(), part))
            throw LASException(writeError);
        done += part;
    }
}
