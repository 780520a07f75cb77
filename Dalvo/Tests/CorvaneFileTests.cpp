// Corvane::LasFile and its chunk manager: header normalisation, temporary names,
// chunk layout, release and reuse of holders, the output file and the whole-file switch.
#include "LasTestSupport.h"

#include <Corvane/LasFile.h>
#include <Corvane/narrowing_from_cast.h>

#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace DalvoTesting;
using Corvane::LasFile;
using Corvane::details::async_chunk_manager;

namespace {

// Copies the bytes because offsets such as 227 are not aligned for an 8-byte read. The header must
// hold sizeof(T) bytes from the offset on.
template <class T>
T Field(const std::uint8_t* header, std::size_t offset) {
    T value;
    std::memcpy(&value, header + offset, sizeof value);
    return value;
}

// A file of count points of format 0 whose X is the record index.
std::string IndexedFile(const ZrTesting::TempFolder& folder, const std::string& name, int count, int format = 0) {
    std::string path = folder / name;
    // X identifies the record, so a read from the wrong place shows up at once. A record takes 20
    // bytes in format 0, 28 in format 1 and 34 in format 3, the sizes from which the tests build
    // their chunk budgets.
    MakeLas(path, "lw.write_las(out, [dict(X=i, Y=-i, Z=7) for i in range(" + std::to_string(count) +
                      ")], version=(1, 2), point_format=" + std::to_string(format) + ")");
    return path;
}

// A header-only LAS file claiming count records of the format, its point data a hole.
std::string SparseFile(const ZrTesting::TempFolder& folder, const std::string& name, int format, std::uint64_t count) {
    std::string path = folder / name;
    MakeLas(path, "lw.write_las(out, [], version=(1, 4), point_format=" + std::to_string(format) +
                      ", header_overrides={'point_count': " + std::to_string(count) + "})");
    // 375 bytes is the version 1.4 header. Extending the file by truncate writes no data, and the
    // added part reads as zeros, so a claimed record decodes with X = 0.
    std::uint64_t size = 375 + count * static_cast<std::uint64_t>(Corvane::LASPoint::RecordLength(format));
    EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    return path;
}

std::vector<std::string> Fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; in >> field;)
        fields.push_back(field);
    return fields;
}

} // namespace

// The version 1.2 header ends at byte 227 and the 1.3 header at 235, so the bytes from there to
// 375 belong to whatever follows. Filling them with 9s shows whether the reader clears them or
// takes them for header fields.
TEST(CorvaneFile, HeaderIsNormalisedByVersion) {
    ZrTesting::TempFolder folder;
    std::string v12 = folder / "v12.las", v13 = folder / "v13.las", v14 = folder / "v14.las";
    const char* tail = "d = bytearray(open(out, 'rb').read())\n"
                       "d[227:375] = b'\\x09' * 148\n"
                       "open(out, 'wb').write(bytes(d))\n";
    MakeLas(v12, std::string("lw.write_las(out, lw.random_points(300, 1), version=(1, 2), point_format=1)\n") + tail);
    MakeLas(v13, std::string("lw.write_las(out, lw.random_points(300, 1), version=(1, 3), point_format=1)\n") + tail);
    MakeLas(v14, "lw.write_las(out, lw.random_points(300, 1), version=(1, 4), point_format=1)\n");

    LasFile f12(v12, 0);
    const std::uint8_t* h = f12.GetHeader();
    EXPECT_EQ(f12.GetPointCount(), 300u);
    EXPECT_EQ(Field<std::uint64_t>(h, 227), 0u);
    EXPECT_EQ(Field<std::uint64_t>(h, 235), 0u);
    EXPECT_EQ(Field<std::uint32_t>(h, 243), 0u);
    // The five 32-bit counts by return at 111 to 127 are widened into the 64-bit ones from 255 on:
    // the fifth goes from 127 to 287, and the sixth, at 295, has no source and is 0.
    EXPECT_EQ(Field<std::uint64_t>(h, 255), Field<std::uint32_t>(h, 111));
    EXPECT_EQ(Field<std::uint64_t>(h, 287), Field<std::uint32_t>(h, 127));
    EXPECT_EQ(Field<std::uint64_t>(h, 295), 0u);
    NumpyPoints expected = DecodeWithNumpy(v12, 100);
    EXPECT_EQ(LineOf(*f12.GetPoint(200)), expected.lines[2]);

    LasFile f13(v13, 0);
    // These eight bytes are part of the 1.3 header and must survive, unlike in 1.2.
    EXPECT_EQ(Field<std::uint64_t>(f13.GetHeader(), 227), 0x0909090909090909u);
    EXPECT_EQ(Field<std::uint64_t>(f13.GetHeader(), 235), 0u);
    EXPECT_EQ(f13.GetPointCount(), 300u);

    LasFile f14(v14, 0);
    EXPECT_EQ(std::memcmp(f14.GetHeader(), FileBytes(v14).data(), 375), 0);
}

TEST(CorvaneFile, OpenErrors) {
    ZrTesting::TempFolder folder;
    std::string missing = folder / "missing.las";
    DALVO_EXPECT_THROW_MESSAGE(LasFile(missing, 0), "ReadHeader - Can not open file " + missing);
    std::string wrong = folder / "wrong.las";
    WriteBytes(wrong, std::vector<std::uint8_t>{'L', 'A', 'S', 'X', 0, 0});
    DALVO_EXPECT_THROW_MESSAGE(LasFile(wrong, 0), "ReadHeader - Wrong file signature on file " + wrong);

    // Record length 0 would divide; more records than bytes cannot be read.
    std::string zero = folder / "zero.las";
    MakeLas(zero, "lw.write_las(out, lw.random_points(3, 0), version=(1, 2), point_format=0,\n"
                  "             header_overrides={'point_data_record_length': 0})");
    DALVO_EXPECT_THROW_MESSAGE(LasFile(zero, 0), "Point data record length of 0 in LAS File!");
    std::string shortRecord = folder / "short.las";
    // Format 3 needs 34 bytes, so with a length of 20 the later fields of a record would run into
    // the next one.
    MakeLas(shortRecord, "lw.write_las(out, lw.random_points(3, 3), version=(1, 2), point_format=3,\n"
                         "             header_overrides={'point_data_record_length': 20})");
    DALVO_EXPECT_THROW_MESSAGE(LasFile(shortRecord, 0),
                               "Point data record length shorter than the point format in LAS File!");
    std::string claims = folder / "claims.las";
    MakeLas(claims, "lw.write_las(out, lw.random_points(3, 0), version=(1, 2), point_format=0,\n"
                    "             header_overrides={'legacy_point_count': 4})");
    DALVO_EXPECT_THROW_MESSAGE(LasFile(claims, 0), "Point records exceed the size of LAS File " + claims);
    std::string eleven = folder / "eleven.las";
    MakeLas(eleven, "lw.write_las(out, lw.random_points(3, 0), version=(1, 4), point_format=0,\n"
                    "             header_overrides={'point_data_format': 11})");
    // A format number without a known layout passes the constructor; the error comes with the
    // first point.
    LasFile unknown(eleven, 0);
    DALVO_EXPECT_THROW_MESSAGE(unknown.GetPoint(0), "Unknown point format in LAS File!");
}

TEST(CorvaneFile, BoundingBoxAndCoordinates) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "box.las";
    // The minimum of 9 lies above the maximum of 1, and the point itself is at x = 60, so the box
    // can only have come from the header, neither sorted nor recomputed. Elements 0, 3 and 5 hold
    // the smallest x, the largest x and the smallest z.
    MakeLas(path, "lw.write_las(out, [dict(X=100, Y=200, Z=300)], version=(1, 2), point_format=0, scale=0.5,\n"
                  "             offset=(10, 20, 30), header_overrides={'min_x': 9.0, 'max_x': 1.0, 'min_z': -4.0})");
    LasFile file(path, 0);
    auto box = file.GetBoundingBox();
    EXPECT_EQ(box[0], 9.0f);
    EXPECT_EQ(box[3], 1.0f);
    EXPECT_EQ(box[5], -4.0f);
    auto point = file.GetPoint(0);
    // The 5 asks for scaled x and z: 100 * 0.5 + 10 = 60 and 300 * 0.5 + 30 = 180. Y stays the raw
    // 200; scaled it would be 120.
    auto xz = file.GetPointCoordinates(*point, 5);
    EXPECT_EQ(xz[0], 60.0f);
    EXPECT_EQ(xz[1], 200.0f);
    EXPECT_EQ(xz[2], 180.0f);
}

TEST(CorvaneFile, TemporaryNamesAreNewFiles) {
    ZrTesting::TempFolder folder;
    std::string path = folder / "a.las";
    // A fixed time makes the names predictable, and the expected text is in UTC, so the result
    // must not depend on the machine's time zone.
    const std::time_t when = 1383661381; // 2013-11-05 14:23:01 UTC
    EXPECT_EQ(LasFile::FormatTimestamp(when), "20131105_142301");
    // The call also creates the file, which is why asking again with the same time yields another
    // name, ending in _0.
    EXPECT_EQ(LasFile::MakeTempFileName(path, when), path + "_20131105_142301.tmp");
    EXPECT_TRUE(std::filesystem::exists(path + "_20131105_142301.tmp"));
    EXPECT_EQ(LasFile::MakeTempFileName(path, when), path + "_20131105_142301_0.tmp");
    // A dangling link takes a name too: it is never followed.
    std::filesystem::create_symlink(folder / "elsewhere", path + "_20131105_142301_1.tmp");
    // A plain existence test would follow the link and find nothing; the name still has to be
    // passed over, which leaves _2 as the next one.
    EXPECT_EQ(LasFile::MakeTempFileName(path, when), path + "_20131105_142301_2.tmp");
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
}

// 34-byte records: a chunk holds the whole part of 31457280 / 34 points.
TEST(CorvaneChunks, LayoutOfFormatThree) {
    ZrTesting::TempFolder folder;
    // 925214 points, or 31457276 bytes; the 4 bytes left over hold no part of a record.
    const std::uint64_t perChunk = 31457280 / 34;
    std::string exact = SparseFile(folder, "exact.las", 3, perChunk);
    LasFile one(exact, 0);
    EXPECT_EQ(one.ChunkManager().PointsPerChunk(), perChunk);
    EXPECT_EQ(one.ChunkManager().ChunkSize(), perChunk * 34);
    EXPECT_EQ(one.ChunkManager().ChunkCount(), 1u);
    std::string more = SparseFile(folder, "more.las", 3, perChunk + 1);
    LasFile two(more, 0);
    EXPECT_EQ(two.ChunkManager().ChunkCount(), 2u);
    // GetChunk takes a point index, while IsLoaded and IsInOutput take a chunk number.
    EXPECT_EQ(two.ChunkManager().GetChunk(perChunk)->pointCount, 1u);
}

TEST(CorvaneChunks, PointsInOrderAcrossChunkBorders) {
    ZrTesting::TempFolder folder;
    std::string path = IndexedFile(folder, "indexed.las", 1000, 1);
    NumpyPoints expected = DecodeWithNumpy(path);
    // 64 records of 28 bytes fill a chunk, so 1000 points make 15 full chunks and one of 40.
    LasFile file(path, 0, {.chunkBudget = 28 * 64});
    EXPECT_EQ(file.ChunkManager().ChunkCount(), 16u);
    for (std::uint64_t i = 0; i < 1000; ++i)
        ASSERT_EQ(LineOf(*file.GetPoint(i)), expected.lines[i]) << "point " << i;
    DALVO_EXPECT_THROW_MESSAGE(file.GetPoint(1000), "GetChunk - Point index beyond the point count of the LAS File");
}

// After the pass that follows the fetch of chunk 3, chunk 0 is released to the spares.
TEST(CorvaneChunks, FarChunksAreReleasedToTheSpares) {
    ZrTesting::TempFolder folder;
    std::string path = IndexedFile(folder, "indexed.las", 100);
    // Declared before the manager and so destroyed after it, which keeps the header pointer usable
    // for the manager's whole life.
    LasFile file(path, 0);
    async_chunk_manager manager(file.GetHeader(), path, "", {.chunkBudget = 20 * 10});
    for (std::uint64_t chunk = 0; chunk < 4; ++chunk) {
        EXPECT_EQ(manager.GetChunk(chunk * 10)->holder->At(0)->GetX(), static_cast<std::int32_t>(chunk * 10));
        // Without the wait the next fetch could overtake the worker, and the state checked below
        // would vary from run to run.
        manager.WaitForWorker();
    }
    EXPECT_FALSE(manager.IsLoaded(0));
    EXPECT_TRUE(manager.IsLoaded(1) && manager.IsLoaded(2) && manager.IsLoaded(3));
    EXPECT_EQ(manager.SpareCount(), 1u);
    // The next chunk reuses the spare, zeroed and then read.
    EXPECT_EQ(manager.GetChunk(95)->holder->At(5)->GetX(), 95);
    manager.WaitForWorker();
    // Chunk 9 took the one spare, and the pass after it released chunks 1, 2 and 3.
    EXPECT_EQ(manager.SpareCount(), 3u);
}

TEST(CorvaneChunks, AtMostSevenSpareHolders) {
    ZrTesting::TempFolder folder;
    std::string path = IndexedFile(folder, "indexed.las", 200);
    LasFile file(path, 0);
    // With no worker started, nothing is released until the single pass made on this thread. That
    // pass releases chunks 0 to 7, eight holders, of which only seven are kept as spares.
    async_chunk_manager manager(file.GetHeader(), path, "", {.chunkBudget = 20 * 10, .startWorker = false});
    for (std::uint64_t chunk = 0; chunk <= 10; ++chunk)
        manager.GetChunk(chunk * 10);
    manager.RunWorkerPass();
    EXPECT_EQ(manager.SpareCount(), 7u);
    for (std::uint32_t chunk = 0; chunk <= 7; ++chunk)
        EXPECT_FALSE(manager.IsLoaded(chunk));
    EXPECT_TRUE(manager.IsLoaded(8));
}

// Releasing modified chunk 5 first copies chunks 0 to 4 to the output, then writes 5.
TEST(CorvaneChunks, OutputFillsFrontToBack) {
    ZrTesting::TempFolder folder;
    std::string path = IndexedFile(folder, "indexed.las", 100);
    std::string output;
    {
        // The inner block destroys the file object before its output is decoded, so the comparison
        // sees the finished file and not one the worker may still be writing.
        LasFile file(path, LasFile::TemporaryOutput, {.chunkBudget = 20 * 10});
        output = file.GetOutputPath();
        for (std::uint64_t i = 0; i < 5; ++i)
            file.GetPoint(i * 10);
        file.ChunkManager().WaitForWorker();
        file.GetPoint(55)->SetIntensity(5555);
        // Fetching chunk 9 leaves chunk 5 far behind, which makes the worker write it out and
        // release it.
        file.GetPoint(95);
        file.ChunkManager().WaitForWorker();
        for (std::uint32_t chunk = 0; chunk <= 5; ++chunk)
            EXPECT_TRUE(file.ChunkManager().IsInOutput(chunk)) << chunk;
        EXPECT_FALSE(file.ChunkManager().IsInOutput(6));
        EXPECT_FALSE(file.ChunkManager().IsLoaded(5));
        // Chunk 5 comes back from the output file, with its change.
        EXPECT_EQ(file.GetPoint(55)->GetIntensity(), 5555);
        file.ChunkManager().FreeQueuedBuffers();
    }
    NumpyPoints source = DecodeWithNumpy(path);
    NumpyPoints written = DecodeWithNumpy(output);
    ASSERT_EQ(written.count, 100u);
    std::vector<std::uint8_t> in = FileBytes(path), out = FileBytes(output);
    ASSERT_GE(out.size(), 227u + 60u * 20u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 227, in.begin()));
    for (int i = 0; i < 100; ++i) {
        std::vector<std::string> fields = Fields(source.lines[i]);
        if (i == 55)
            fields[3] = "5555";
        EXPECT_EQ(Fields(written.lines[i]), fields) << "point " << i;
    }
}

TEST(CorvaneChunks, WholeFileInOneChunk) {
    ZrTesting::TempFolder folder;
    std::string path = IndexedFile(folder, "indexed.las", 500, 3);
    NumpyPoints expected = DecodeWithNumpy(path);
    LasFile file(path, 0, {.chunkBudget = 34 * 16});
    file.GetPoint(100);
    file.LoadEntireFile();
    EXPECT_EQ(file.ChunkManager().ChunkCount(), 1u);
    EXPECT_EQ(file.ChunkManager().ChunkSize(), 500u * 34u);
    for (std::uint64_t i = 0; i < 500; ++i)
        ASSERT_EQ(LineOf(*file.GetPoint(i)), expected.lines[i]) << "point " << i;

    std::string empty = folder / "empty.las";
    MakeLas(empty, "lw.write_las(out, [], version=(1, 2), point_format=0)");
    LasFile none(empty, 0);
    none.LoadEntireFile();
    EXPECT_EQ(none.GetPointCount(), 0u);
}

// Point data beyond 4 GiB cannot be one chunk; chunked access goes on.
TEST(CorvaneChunks, WholeFileBeyondFourGiBIsRefused) {
    ZrTesting::TempFolder folder;
    // 214748365 records of 20 bytes are 4294967300 bytes, just over what 32 bits can count.
    std::string path = SparseFile(folder, "huge.las", 0, (std::uint64_t{1} << 32) / 20 + 1);
    LasFile file(path, 0);
    DALVO_EXPECT_THROW_MESSAGE(file.LoadEntireFile(), "Not possible to load entire file into memory!");
    EXPECT_THROW(file.ChunkManager().LoadEntireFile(), Corvane::narrowing_from_cast);
    EXPECT_GT(file.ChunkManager().ChunkCount(), 100u);
    EXPECT_EQ(file.GetPoint(3)->GetX(), 0);
}

// A chunk read that fails (the file shrank after opening) is reported.
TEST(CorvaneChunks, FailedChunkReadIsReported) {
    ZrTesting::TempFolder folder;
    std::string path = IndexedFile(folder, "indexed.las", 100);
    LasFile file(path, 0, {.chunkBudget = 20 * 10});
    EXPECT_EQ(file.GetPoint(5)->GetX(), 5);
    // 50 of the 100 records remain: chunk 7, points 70 to 79, is gone, while chunk 4, points 40 to
    // 49, is still whole.
    ASSERT_EQ(::truncate(path.c_str(), 227 + 20 * 50), 0);
    DALVO_EXPECT_THROW_MESSAGE(file.GetPoint(75), "ReadChunk - Can not read points from " + path);
    EXPECT_FALSE(file.ChunkManager().IsLoaded(7));
    EXPECT_EQ(file.GetPoint(45)->GetX(), 45);
    // A whole-file switch whose read fails leaves no view of a freed chunk.
    DALVO_EXPECT_THROW_MESSAGE(file.LoadEntireFile(), "ReadChunk - Can not read points from " + path);
    // Point 45 was readable before the switch. Now the one chunk spans all 100 records, so the
    // fetch has to read the file anew and fails, instead of returning the old chunk's memory.
    DALVO_EXPECT_THROW_MESSAGE(file.GetPoint(45), "ReadChunk - Can not read points from " + path);
}

// Random fetches on the owner's thread while the worker writes and releases chunks;
// run under ThreadSanitizer by the tsan preset.
TEST(CorvaneChunks, RandomAccessWithTheWorker) {
    ZrTesting::TempFolder folder;
    std::string path = IndexedFile(folder, "indexed.las", 2000);
    std::string output;
    {
        // 50 points a chunk make 40 chunks, so random fetches jump widely and keep the worker
        // releasing.
        LasFile file(path, LasFile::TemporaryOutput, {.chunkBudget = 20 * 50});
        output = file.GetOutputPath();
        std::mt19937 random(7);
        std::uniform_int_distribution<std::uint64_t> index(0, 1999);
        for (int step = 0; step < 3000; ++step) {
            std::uint64_t i = index(random);
            auto point = file.GetPoint(i);
            ASSERT_EQ(point->GetX(), static_cast<std::int32_t>(i));
            // The new Z depends on the index alone, so it does not matter how often a point is
            // drawn.
            point->SetZ(static_cast<std::int32_t>(i) * 2);
        }
        file.ChunkManager().FreeQueuedBuffers();
        for (std::uint64_t i = 0; i < 2000; i += 37)
            EXPECT_EQ(file.GetPoint(i)->GetY(), -static_cast<std::int32_t>(i));
    }
    NumpyPoints written = DecodeWithNumpy(output, 10);
    // Every tenth of 2000 points gives 200 lines, each starting with X, which is the point's
    // index.
    ASSERT_EQ(written.lines.size(), 200u);
    for (std::size_t j = 0; j < written.lines.size(); ++j)
        EXPECT_EQ(written.lines[j].substr(0, written.lines[j].find(' ')), std::to_string(j * 10));
}
